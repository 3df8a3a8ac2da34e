// WMP-1.0.pkg's natives on clips that ffmpeg made: the load, creation and
// its ids, the names taken for network addresses, volume and mute, seeking
// and positions, frames copied into bitmaps at other sizes, and what a
// missing or destroyed stream answers.
#include <gtest/gtest.h>

#include <algorithm>

#include "avmedia/avmedia_fixture.h"
#include "avmedia/pixels.h"
#include "avmedia/plugin.h"
#include "avmedia/wmp/wmp_package.h"
#include "kernel/records2d.h"
#include "platform/handles/address_table.h"
#include "platform/media/filter_graph.h"
#include "support/log_capture.h"
#include "win/machine_interface.h"
#include "win/mainwnd.h"

namespace {

class WmpTest : public AvMediaTest {
 protected:
  int32_t Create(const std::string& name) { return Keep(CallNative(m, N("wmpCreate"), {I(kChannel), name})); }
  WmpStreamRecord* Record(int32_t slot) {
    Value v = StackGetAt(m, slot, 0);
    if (!ValueIsRef(v)) return nullptr;
    return AddressTableGetAs<WmpStreamRecord>(*reinterpret_cast<uint32_t*>(BlockData(m, RefBlock(v))));
  }
  // Until the stream's first frame was converted and its message handled.
  void WaitForFrame(int32_t slot) {
    ASSERT_TRUE(PumpUntil([&] { return Record(slot)->frame_pending == 0 && FrameFilled(slot); }));
  }
  bool FrameFilled(int32_t slot) {
    WmpStreamRecord* r = Record(slot);
    return r->frame_buffer != nullptr && r->has_frame;
  }
  // A bitmap of the size, black.
  int32_t Bitmap(int width, int height) {
    int32_t slot = Keep(CallNative(m, N("_CRbitmap"), {I(kChannel), I(width), I(height)}));
    BitmapView view;
    EXPECT_EQ(ReadBitmapBuffer(m, &view, StackGetAt(m, slot, 0)), 0);
    std::fill(view.pixels, view.pixels + view.pitch * view.height, 0);
    return slot;
  }
  // The bitmap's pixel (x, y) as blue, green, red.
  std::vector<uint8_t> Pixel(int32_t bitmap, int x, int y) {
    BitmapView view;
    EXPECT_EQ(ReadBitmapBuffer(m, &view, StackGetAt(m, bitmap, 0)), 0);
    const uint8_t* p = view.pixels + y * view.pitch + 3 * x;
    return {p[0], p[1], p[2]};
  }
  // The clip's pixel as the blit writes it.
  static std::vector<uint8_t> Expected(int x, int y) {
    uint8_t bgr[3];
    ClipColor(x, y, bgr);
    return {static_cast<uint8_t>(bgr[0] & 0xF8), static_cast<uint8_t>(bgr[1] & 0xF8),
            static_cast<uint8_t>(bgr[2] & 0xF8)};
  }
};

TEST(AvMediaPixels, TheFifteenBitSplit) {
  struct Case {
    uint16_t color;
    uint8_t red, green, blue;
  } cases[] = {
      {0x7FFF, 248, 248, 248}, {0x0000, 0, 0, 0},   {0x7C00, 248, 0, 0},
      {0x001F, 0, 0, 248},     {0x83E0, 0, 248, 0}, {0xFFFF, 248, 248, 248},
  };
  for (const Case& c : cases) {
    uint8_t r, g, b;
    SplitRgb555(c.color, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.red, c.green, c.blue})) << c.color;
  }
}

TEST(AvMediaVolume, PercentToAttenuation) {
  std::vector<std::pair<int, int>> cases = {{0, -10000}, {1, -10000}, {10, -5000}, {50, -1505}, {75, -624}, {100, 0}};
  for (auto [percent, attenuation] : cases) EXPECT_EQ(GraphAttenuation(percent), attenuation) << percent;
}

TEST_P(WmpTest, StreamsPlayFromTheStartWithIdsThatCountUp) {
  LogCapture log;
  int32_t a = Create(ClipPath("columns.avi"));
  int32_t b = Keep(CallNative(m, N("wmpCreateFromFile"), {I(kChannel), ClipPath("columns.avi")}));
  ASSERT_NE(Record(a), nullptr);
  ASSERT_NE(Record(b), nullptr);
  EXPECT_EQ(Record(a)->id, 248);
  EXPECT_EQ(Record(b)->id, 249);
  EXPECT_TRUE(log.contains("wmp started 248\n"));
  EXPECT_EQ(Record(b)->remote, 0);
  EXPECT_EQ(Call("wmpIsSeekable", {Arg::Held(b)}), "1");
  EXPECT_EQ(Call("wmpDestroy", {Arg::Held(a)}), "0");
  int32_t c = Create(ClipPath("columns.avi"));
  EXPECT_EQ(Record(c)->id, 250);  // ids are not given back
}

TEST_P(WmpTest, NamesThatDoNotOpenGiveNil) {
  struct Case {
    std::string name;
    const char* logged;
  } cases[] = {
      {"/no/such/movie.avi", "VFW_E_NOT_FOUND (hr=0x80040216)"},
      {"http://user:secret@example.com/movie.avi", "Only local files are played"},
      {"file://host/movie.avi", "VFW_E_UNSUPPORTED_STREAM (hr=0x80040265)"},
      {std::string(300, 'a'), "Name too long for the filter graph (300 bytes)"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(Call("wmpCreate", {I(kChannel), c.name}), "nil") << c.name;
    EXPECT_TRUE(log.contains(c.logged)) << log.all();
    EXPECT_FALSE(log.contains("secret")) << log.all();  // a URL's password stays out of the log
  }
  EXPECT_EQ(Call("wmpCreate", {I(kChannel), kNilArg}), "nil");
  EXPECT_EQ(Call("wmpCreateFromFile", {I(kChannel), kNilArg}), "nil");
}

TEST_P(WmpTest, ANetworkNameIsRemoteUnlessDriveOrFile) {
  struct Case {
    const char* name;
    int remote;
  } cases[] = {{"c:/movie.avi", 0}, {"file:///x", 0}, {"FiLe:x", 0}, {"FILE:x", 0},
               {"http://a/b", 1},   {"mms://a/b", 1}, {"fi", 1},     {"", 1}};
  for (const Case& c : cases) EXPECT_EQ(WmpNameIsRemote(c.name), c.remote != 0) << c.name;
}

TEST_P(WmpTest, VolumeIsClampedAndMuteRestoresTheLastAttenuation) {
  int32_t s = Create(ClipPath("columns.avi"));
  WmpStreamRecord* r = Record(s);
  EXPECT_EQ(Call("wmpGetVolume", {Arg::Held(s)}), "75");
  EXPECT_EQ(r->attenuation, -624);
  struct Case {
    Arg percent;
    const char* stored;
    int32_t attenuation;
  } cases[] = {{I(150), "100", 0}, {I(-5), "0", -10000}, {kNilArg, "0", -10000}, {I(50), "50", -1505}};
  for (const Case& c : cases) {
    EXPECT_EQ(Call("wmpSetVolume", {Arg::Held(s), c.percent}), "0");
    EXPECT_EQ(Call("wmpGetVolume", {Arg::Held(s)}), c.stored);
    EXPECT_EQ(r->attenuation, c.attenuation);
  }
  EXPECT_EQ(Call("wmpSetMute", {Arg::Held(s), I(1)}), "0");
  EXPECT_EQ(Call("wmpGetMute", {Arg::Held(s)}), "1");
  EXPECT_EQ(Call("wmpSetMute", {Arg::Held(s), I(0)}), "0");
  EXPECT_EQ(Call("wmpGetMute", {Arg::Held(s)}), "0");
  EXPECT_EQ(r->attenuation, -1505);
  EXPECT_EQ(Call("wmpSetMute", {Arg::Held(s), kNilArg}), "0");  // nil mutes
  EXPECT_EQ(Call("wmpSetVolume", {Arg::Held(s), I(10)}), "0");
  EXPECT_EQ(Call("wmpGetMute", {Arg::Held(s)}), "0");
}

TEST_P(WmpTest, SeeksStayInsideTheClip) {
  int32_t s = Create(ClipPath("columns.avi"));
  ASSERT_EQ(Call("wmpPause", {Arg::Held(s)}), "0");
  // Playing starts at the create: the position depends on how long the pause took to come.
  const std::string posLength = Call("wmpGetPosLength", {Arg::Held(s)});
  EXPECT_EQ(posLength.substr(posLength.find(' ')), " 1000)");
  LogCapture log;
  EXPECT_EQ(Call("wmpSeek", {Arg::Held(s), I(-1)}), "nil");
  EXPECT_EQ(Call("wmpSeek", {Arg::Held(s), I(1001)}), "nil");
  EXPECT_FALSE(log.contains("WARNING"));
  EXPECT_EQ(Call("wmpSeek", {Arg::Held(s), I(500)}), "0");
  EXPECT_EQ(Call("wmpGetPosLength", {Arg::Held(s)}), "(500 1000)");
  EXPECT_EQ(Call("wmpStop", {Arg::Held(s)}), "0");
  EXPECT_EQ(Call("wmpGetPosLength", {Arg::Held(s)}), "(0 1000)");
  EXPECT_EQ(Call("wmpPlay", {Arg::Held(s)}), "0");
  EXPECT_EQ(Call("wmpPlay", {Arg::Held(s)}), "0");  // already running
}

TEST_P(WmpTest, BlitsScaleTheFrameByNearestPixels) {
  int32_t s = Create(ClipPath("columns.avi"));
  int32_t wide = Bitmap(2 * kClipWidth, kClipHeight);
  int32_t half = Bitmap(kClipWidth / 2, kClipHeight / 2);
  // Before the first frame the bitmap stays as it was.
  EXPECT_EQ(Call("wmpBlit", {Arg::Held(wide), Arg::Held(s)}), Show(m, StackGetAt(m, wide, 0)));
  EXPECT_EQ(Pixel(wide, 0, 0), (std::vector<uint8_t>{0, 0, 0}));
  WaitForFrame(s);
  CallNative(m, N("wmpBlit"), {Arg::Held(wide), Arg::Held(s)});
  // Every source column twice, then every second one.
  for (int x = 0; x < 2 * kClipWidth; x++)
    for (int y = 0; y < kClipHeight; y += 5) EXPECT_EQ(Pixel(wide, x, y), Expected(x / 2, y)) << x << " " << y;
  CallNative(m, N("wmpBlit"), {Arg::Held(half), Arg::Held(s)});
  for (int x = 0; x < kClipWidth / 2; x++)
    for (int y = 0; y < kClipHeight / 2; y += 3) EXPECT_EQ(Pixel(half, x, y), Expected(2 * x, 2 * y)) << x << " " << y;
}

TEST_P(WmpTest, ADestroyedStreamAnswersNil) {
  int32_t s = Create(ClipPath("columns.avi"));
  int32_t bitmap = Bitmap(4, 2);
  WaitForFrame(s);
  EXPECT_EQ(Call("wmpDestroy", {Arg::Held(s)}), "0");
  EXPECT_EQ(Record(s), nullptr);
  for (const char* native : {"wmpPause", "wmpPlay", "wmpStop", "wmpIsSeekable", "wmpGetVolume", "wmpGetMute",
                             "wmpGetPosLength", "wmpDestroy"})
    EXPECT_EQ(Call(native, {Arg::Held(s)}), native == std::string("wmpDestroy") ? "0" : "nil") << native;
  for (const char* native : {"wmpSeek", "wmpSetVolume", "wmpSetMute"})
    EXPECT_EQ(Call(native, {Arg::Held(s), I(10)}), "nil") << native;
  EXPECT_EQ(Call("wmpBlit", {Arg::Held(bitmap), Arg::Held(s)}), Show(m, StackGetAt(m, bitmap, 0)));
  EXPECT_EQ(Pixel(bitmap, 0, 0), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(Call("wmpDestroy", {kNilArg}), "nil");
  EXPECT_EQ(Call("wmpGetVolume", {kNilArg}), "nil");
  // Messages still queued for it find nothing.
  PumpQueued();
}

TEST_P(WmpTest, ASoundOnlyStreamPlaysWithoutFrames) {
  int32_t s = Create(ClipPath("tone.wav"));
  ASSERT_NE(Record(s), nullptr);
  EXPECT_EQ(Record(s)->frame_buffer, nullptr);
  EXPECT_EQ(Call("wmpStop", {Arg::Held(s)}), "0");
  EXPECT_EQ(Call("wmpGetPosLength", {Arg::Held(s)}), "(0 500)");
}

INSTANTIATE_NATIVE_TEST(WmpTest);

}  // namespace

namespace {

// From a script: the states of the controls reach the state reflex, and a
// frame reflex that destroys its stream ends it cleanly (its later frame
// and graph messages find nothing).
const char kStatesScript[] = R"(
var Seen = 0;;
fun name(state)=
	match state with
	(WMP_ONPAUSE -> "pause")
	| (WMP_ONSTOP -> "stop")
	| (WMP_ONOPENED -> "opened")
	| (WMP_CONTACTING -> "contacting")
	| (_ -> "other");;
fun onState(s, p, state)=
	_fooS strcat "state " name state;
	set Seen = Seen + 1;
	0;;
fun onFrame(s, p)=
	if Seen >= 4 then (_fooS strcat "destroyed " itoa wmpDestroy s; 0) else 0;;
fun open(path)=
	let wmpCreate _channel path -> s in
	(
		wmpSetCbState s @onState 0;
		wmpSetCbImage s @onFrame 0;
		wmpPause s;
		wmpStop s;
		wmpPlay s;
		0
	);;
)";

TEST(WmpScript, ControlStatesAndAFrameReflexThatDestroysItsStream) {
  {
    AvMediaScript media(kStatesScript);
    Gfx2DScript& s = media.script();
    ASSERT_EQ(s.Run("open \"" + ClipPath("columns.avi") + "\""), 0);
    const std::string printed = media.PrintedThrough("destroyed");
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = printed.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(printed.substr(at, end - at));
    // The stop is posted by the native, the pause comes through the graph.
    ASSERT_EQ(lines.size(), 5u) << printed;
    std::sort(lines.begin() + 2, lines.begin() + 4);
    EXPECT_EQ(lines, (std::vector<std::string>{"state contacting", "state opened", "state pause", "state stop",
                                               "destroyed 0"}));
  }
}

}  // namespace
