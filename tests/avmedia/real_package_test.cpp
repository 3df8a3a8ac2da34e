// REAL-1.0.pkg from a script on the platform's stand-in core: creation from
// a local clip (remote and missing ones answer nil), the controls' states
// through the state reflex, volume and mute, the image before any frame,
// what a destroyed stream answers, a clip's frames blitted into a bitmap,
// its stop at its end, and the opening, buffering and positions the core
// reports as the clip plays and after a seek.
#include <gtest/gtest.h>

#include <sstream>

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

// The first frame blitted at the clip's size, some pixels printed, then
// the stream destroyed inside its own frame reflex.
const char kBlitScript[] = R"(
var Shown = 0;;
fun pixel(bitmap, x, y)=
	_fooS strcatn "pixel " :: (itoa x) :: " " :: (itoa y) :: " " :: (itoa _GETpixel24 bitmap x y) :: nil;
	0;;
fun onFrame(s, bitmap)=
	if Shown then 0 else (
		set Shown = 1;
		REALblit bitmap s;
		pixel bitmap 0 0;
		pixel bitmap 31 0;
		pixel bitmap 0 15;
		pixel bitmap 17 9;
		let REALgetImage s -> [w h data] in
			_fooS strcat "image " strcat itoa w strcat " " itoa h;
		_fooS strcat "destroyed " itoa REALdestroy s;
		0
	);;
fun play(path)=
	let _CRbitmap _channel 32 16 -> bitmap in
	let REALcreate _channel strcat "file://" path -> s in
		REALcbImage s @onFrame bitmap;
	0;;
)";

TEST(RealScript, PlayedFramesBlitIntoABitmap) {
  AvMediaScript media(kBlitScript);
  Gfx2DScript& s = media.script();
  ASSERT_EQ(s.Run("play \"" + ClipPath("columns.avi") + "\""), 0);
  const std::string printed = media.PrintedThrough("destroyed");
  std::istringstream lines(printed);
  std::string word;
  int pixels = 0;
  while (lines >> word) {
    if (word == "image") {
      int w = 0, h = 0;
      lines >> w >> h;
      EXPECT_EQ(w, kClipWidth);
      EXPECT_EQ(h, kClipHeight);
    } else if (word == "pixel") {
      int x = 0, y = 0, value = 0;
      lines >> x >> y >> value;
      uint8_t want[3];
      ClipColor(x, y, want);
      // Blue, green and red through I420 and back, chroma shared by 2 x 2 pixels.
      const int got[3] = {value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF};
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 20) << "pixel " << x << "," << y << " channel " << c;
      ++pixels;
    }
  }
  EXPECT_EQ(pixels, 4) << printed;
  EXPECT_NE(printed.find("destroyed 0\n"), std::string::npos) << printed;
}

// A clip that plays to its end stops by itself; the state reflex destroys
// its stream there.
const char kEndScript[] = R"(
fun onState(s, p, state)=
	match state with
	(RealOnStop -> (
		_fooS strcat "stopped, done " itoa REALisDone s;
		_fooS strcat "destroyed " itoa REALdestroy s;
		0))
	| (_ -> 0);;
fun play(path)=
	let REALcreate _channel strcat "file://" path -> s in
	(
		REALcbState s @onState 0;
		_fooS strcat "done " itoa REALisDone s;
		0
	);;
)";

TEST(RealScript, AClipPlayedToItsEndStops) {
  AvMediaScript media(kEndScript);
  ASSERT_EQ(media.script().Run("play \"" + ClipPath("columns.avi") + "\""), 0);
  EXPECT_EQ(media.PrintedThrough("destroyed"), "done 0\nstopped, done 1\ndestroyed 0\n");
}

// The states of a clip played through twice (played again from its close):
// positions only go forward, each of the clip's length, some told while it
// plays; the last is the end, told before the stop.
const char kProgressScript[] = R"(
var Last = -1;;
var Playing = 0;;
var Plays = 1;;
fun onState(s, p, state)=
	match state with
	(RealOnOpened -> (_fooS "opened"; 0))
	| (RealBuffering percent -> (_fooS strcat "buffering " itoa percent; 0))
	| (RealOnBegin -> (_fooS "begin"; 0))
	| (RealPosition [position length] -> (
		if length != 1000 then _fooS strcat "length " itoa length else nil;
		if position < Last then _fooS strcat "back to " itoa position else nil;
		if position > Last && position < length then set Playing = Playing + 1 else nil;
		set Last = position;
		0))
	| (RealOnStop -> (
		_fooS strcat "stop at " itoa Last;
		if Playing >= 2 then _fooS "positions told while playing" else nil;
		0))
	| (RealOnClosed -> (
		_fooS "closed";
		if Plays == 2 then (_fooS strcat "destroyed " itoa REALdestroy s; 0)
		else (
			set Plays = 2;
			set Last = -1;
			set Playing = 0;
			REALplay s
		);
		0))
	| (_ -> (_fooS "other"; 0));;
fun play(path)=
	REALcbState REALcreate _channel strcat "file://" path @onState 0;
	0;;
)";

// What the script prints through its stream's destruction after it ran
// `play` on the clip.
std::string PlayedUntilDestroyed(const char* source) {
  AvMediaScript media(source);
  EXPECT_EQ(media.script().Run("play \"" + ClipPath("columns.avi") + "\""), 0);
  return media.PrintedThrough("destroyed");
}

TEST(RealScript, AClipReportsItsOpeningAndPositionsAsItPlays) {
  EXPECT_EQ(PlayedUntilDestroyed(kProgressScript),
            "opened\nbuffering 100\nbegin\nstop at 1000\npositions told while playing\nclosed\n"
            "begin\nstop at 1000\npositions told while playing\nclosed\ndestroyed 0\n");
}

// A stream paused and sought before its opening is told: the seek's
// position comes at once, the opening then without a begin, and a seek past
// the end goes to the end.
const char kSeekScript[] = R"(
fun onState(s, p, state)=
	match state with
	(RealOnOpened -> (_fooS "opened"; 0))
	| (RealBuffering percent -> (_fooS strcat "buffering " itoa percent; 0))
	| (RealOnBegin -> (_fooS "begin"; 0))
	| (RealOnPause -> (_fooS "pause"; 0))
	| (RealPosition [position length] -> (
		_fooS strcatn "position " :: (itoa position) :: " of " :: (itoa length) :: nil;
		if p then (_fooS strcat "destroyed " itoa REALdestroy s; 0) else 0))
	| (_ -> (_fooS "other"; 0));;
fun play(path)=
	let REALcreate _channel strcat "file://" path -> s in
	(
		REALcbState s @onState 0;
		REALpause s;
		REALseek s 500;
		REALseek s 4000;
		REALseek s 300;
		REALcbState s @onState 1;
		0
	);;
)";

TEST(RealScript, SeeksReportTheirPosition) {
  EXPECT_EQ(PlayedUntilDestroyed(kSeekScript),
            "pause\nposition 500 of 1000\nposition 1000 of 1000\nposition 300 of 1000\n"
            "opened\nbuffering 100\nposition 300 of 1000\ndestroyed 0\n");
}

}  // namespace
