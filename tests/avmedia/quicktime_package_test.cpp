// QuickTime-1.0.pkg's natives on the clips: the bitmaps and names a movie
// is made with, frames drawn only when the script processes the movie, one
// 1 per batch of frames, times in milliseconds, the movie's own size and
// what a destroyed movie answers.
#include "avmedia/quicktime/quicktime_package.h"

#include <gtest/gtest.h>

#include "avmedia/avmedia_fixture.h"
#include "avmedia/pixels.h"
#include "avmedia/plugin.h"
#include "support/log_capture.h"
#include "win/machine_interface.h"
#include "win/mainwnd.h"

namespace {

class QuickTimeTest : public AvMediaTest {
 protected:
  // A bitmap with its DIB section made (the test machine's system
  // environment has no _DIBbitmap for the natives to call).
  int32_t Bitmap(int width, int height) {
    int32_t slot = Keep(CallNative(m, N("_CRbitmap"), {I(kChannel), I(width), I(height)}));
    CallNative(m, N("_DIBbitmap"), {Arg::Held(slot)});
    return slot;
  }
  int32_t Movie(int32_t bitmap, const char* native = "_QTCreateMovieBmp", std::string name = "") {
    if (name.empty()) name = ClipPath("columns.avi");
    return Keep(CallNative(m, N(native), {I(kChannel), name, Arg::Held(bitmap), I(0)}));
  }
  // Processes the movie until it answers 1 (bounded).
  bool ProcessUntilDrawn(int32_t movie) {
    return PumpUntil([&] { return Call("_QTProcessMovie", {Arg::Held(movie)}) == "1"; });
  }
};

TEST(QuickTimeRules, VolumesAndUrlSchemes) {
  EXPECT_EQ(QuickTimeVolume(100), 25);
  EXPECT_EQ(QuickTimeVolume(1000), 256);
  for (const char* url : {"http://a/b.mov", "HTTP://a/b.mov", "RTSP://a/b", "ftp://a/b", "file:///x.mov"})
    EXPECT_TRUE(QuickTimeUrlAccepted(url)) << url;
  for (const char* url : {"/x.mov", "mms://a/b", "htp://a", ""}) EXPECT_FALSE(QuickTimeUrlAccepted(url)) << url;
}

TEST_P(QuickTimeTest, OnlyLive24BitBitmapsTakeAMovie) {
  int32_t eight = Keep(CallNative(m, N("_CRbitmap8"), {I(kChannel), I(4), I(4)}));
  LogCapture log;
  EXPECT_EQ(Call("_QTCreateMovieBmp", {I(kChannel), ClipPath("columns.avi"), Arg::Held(eight), I(0)}), "nil");
  EXPECT_EQ(Call("_QTCreateMovieBmp", {I(kChannel), ClipPath("columns.avi"), kNilArg, I(0)}), "nil");
  EXPECT_FALSE(log.contains("Good bitmap handler"));
  int32_t bitmap = Bitmap(8, 4);
  EXPECT_EQ(Call("_QTCreateMovieBmp", {I(kChannel), kNilArg, Arg::Held(bitmap), I(0)}), "nil");
  EXPECT_EQ(Call("_QTCreateStreamMovieBmp", {I(kChannel), ClipPath("columns.avi"), Arg::Held(bitmap), I(0)}), "nil");
  EXPECT_EQ(Call("_QTCreateStreamMovieBmp", {I(kChannel), "http://example.com/a.mov", Arg::Held(bitmap), I(0)}), "nil");
  int32_t url = Movie(bitmap, "_QTCreateStreamMovieBmp", "file:///" + ClipPath("columns.avi"));
  EXPECT_NE(Show(m, StackGetAt(m, url, 0)), "nil");
}

TEST_P(QuickTimeTest, FramesAreDrawnIntoTheBitmapWhenProcessed) {
  int32_t bitmap = Bitmap(2 * kClipWidth, kClipHeight / 2);
  int32_t movie = Movie(bitmap);
  ASSERT_TRUE(ProcessUntilDrawn(movie));
  EXPECT_EQ(Call("_QTProcessMovie", {Arg::Held(movie)}), "0");  // nothing new since
  BitmapView view;
  ASSERT_EQ(ReadBitmapBuffer(m, &view, StackGetAt(m, bitmap, 0)), 0);
  for (int x = 0; x < view.width; x += 7) {
    uint8_t bgr[3];
    ClipColor(x / 2, 0, bgr);
    EXPECT_EQ(view.pixels[3 * x], bgr[0]) << x;
  }
  // The movie's own size, not the bitmap's.
  EXPECT_EQ(Call("_QTGetMovieSize", {Arg::Held(movie)}),
            "(" + std::to_string(kClipWidth) + " " + std::to_string(kClipHeight) + ")");
  EXPECT_EQ(Call("_QTGetMovieDuration", {Arg::Held(movie)}), "(1000 1000)");
}

TEST_P(QuickTimeTest, TimesStepsAndTheEnd) {
  int32_t bitmap = Bitmap(8, 4);
  int32_t movie = Movie(bitmap);
  Call("_QTStopMovie", {Arg::Held(movie)});
  Call("_QTSetMovieTime", {Arg::Held(movie), I(300)});
  EXPECT_EQ(Call("_QTGetMovieTime", {Arg::Held(movie)}), "(300 1000)");
  for (int mode : {0, 1}) Call("_QTForwardOneFrame", {Arg::Held(movie), I(mode)});
  EXPECT_EQ(Call("_QTGetMovieTime", {Arg::Held(movie)}), "(500 1000)");
  EXPECT_EQ(Call("_QTIsMovieDone", {Arg::Held(movie)}), "0");
  Call("_QTSetMovieTime", {Arg::Held(movie), I(1000)});
  EXPECT_EQ(Call("_QTIsMovieDone", {Arg::Held(movie)}), "1");
}

TEST_P(QuickTimeTest, ADestroyedMovieAnswersNilOrItself) {
  int32_t bitmap = Bitmap(8, 4);
  int32_t movie = Movie(bitmap);
  std::string shown = Show(m, StackGetAt(m, movie, 0));
  LogCapture log;
  EXPECT_EQ(Call("_QTDestroyMovie", {Arg::Held(movie)}), shown);
  EXPECT_TRUE(log.contains("Destroy QuickTime\n"));
  for (const char* native :
       {"_QTProcessMovie", "_QTIsMovieDone", "_QTGetMovieDuration", "_QTGetMovieTime", "_QTGetMovieSize"})
    EXPECT_EQ(Call(native, {Arg::Held(movie)}), "nil") << native;
  for (const char* native : {"_QTStopMovie", "_QTPlayMovie", "_QTDestroyMovie"})
    EXPECT_EQ(Call(native, {Arg::Held(movie)}), shown) << native;
  EXPECT_EQ(Call("_QTSetMovieVolume", {Arg::Held(movie), I(100)}), shown);
}

TEST_P(QuickTimeTest, AMovieStopsDrawingWhenItsBitmapGoes) {
  int32_t bitmap = Bitmap(8, 4);
  int32_t movie = Movie(bitmap);
  EXPECT_EQ(Call("_DSbitmap", {Arg::Held(bitmap)}), "0");
  PumpQueued();
  EXPECT_EQ(Call("_QTProcessMovie", {Arg::Held(movie)}), "0");
}

INSTANTIATE_NATIVE_TEST(QuickTimeTest);

}  // namespace

namespace {

// From a script: the movie's bitmap gets its DIB section through the
// system's _DIBbitmap.
TEST(QuickTimeScript, AScriptsBitmapGetsItsDibAndTheMovie) {
  const std::string source = R"(
fun open(path)=
	let _CRbitmap _channel 8 4 -> b in
	let _QTCreateStreamMovieBmp _channel strcat "file:///" path b 0 -> movie in
	(
		_fooS strcat "movie " if movie == nil then "nil" else "made";
		_fooS strcat "size " let _QTGetMovieSize movie -> [w h] in strcat itoa w strcat " " itoa h;
		_QTDestroyMovie movie;
		0
	);;
)";
  AvMediaScript media(source);
  Gfx2DScript& s = media.script();
  ASSERT_EQ(s.Run("open \"" + ClipPath("columns.avi") + "\""), 0);
  EXPECT_EQ(s.Printed(),
            "_QTCreateStreamMovieBmp : Good bitmap handler...\nmovie made\nsize 32 16\nDestroy QuickTime\n");
}

}  // namespace
