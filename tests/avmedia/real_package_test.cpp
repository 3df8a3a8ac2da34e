// REAL-1.0.pkg from a script on the platform's stand-in core: creation from
// a local clip (remote and missing ones answer nil), the controls' states
// through the state reflex, volume and mute, the image before any frame,
// and what a destroyed stream answers.
#include <gtest/gtest.h>

#include "avmedia/avmedia_fixture.h"

namespace {

const char kRealScript[] = R"(
fun name(state)=
	match state with
	(RealOnBegin -> "begin")
	| (RealOnPause -> "pause")
	| (RealOnStop -> "stop")
	| (_ -> "other");;
fun onState(s, p, state)=
	_fooS strcat "state " name state;
	0;;
fun show(label, s)=
	_fooS strcat label if s == nil then " nil" else " made";
	s;;
fun run(path)=
	show "remote" REALcreate _channel "http://example.org/clip.rm";
	show "missing" REALcreate _channel "file:///no-such-clip.rm";
	show "no path" REALcreateFromFile _channel nil;
	let show "local" REALcreate _channel strcat "file://" path -> s in
	(
		REALcbState s @onState 0;
		REALpause s;
		REALstop s;
		_fooS strcat "done " itoa REALisDone s;
		REALplay s;
		_fooS strcat "done " itoa REALisDone s;
		_fooS strcat "live " itoa REALisLive s;
		REALsetVolume s 250;
		_fooS strcat "volume " itoa REALgetVolume s;
		REALsetVolume s nil;
		_fooS strcat "volume " itoa REALgetVolume s;
		REALsetMute s 7;
		_fooS strcat "mute " itoa REALgetMute s;
		REALsetMute s 0;
		_fooS strcat "mute " itoa REALgetMute s;
		let REALgetImage s -> [w h data] in
			_fooS strcat "image " strcat itoa w strcat " " strcat itoa h if data == nil then " nil" else " data";
		_fooS strcat "destroy " itoa REALdestroy s;
		_fooS strcat "after " if (REALisDone s) == nil then "nil" else "value";
		0
	);;
)";

TEST(RealScript, LocalStreamControlsAndADestroyedStream) {
  AvMediaScript media(kRealScript);
  Gfx2DScript& s = media.script();
  ASSERT_EQ(s.Run("run \"" + ClipPath("columns.avi") + "\""), 0);
  PumpQueued();
  EXPECT_EQ(
      s.Printed(),
      "remote nil\nmissing nil\nno path nil\nlocal made\nstate pause\nstate stop\ndone 1\nstate begin\ndone 0\nlive 0\n"
      "volume 100\nvolume 0\nmute 1\nmute 0\nimage 0 0 nil\ndestroy 0\nafter nil\n");
}

}  // namespace
