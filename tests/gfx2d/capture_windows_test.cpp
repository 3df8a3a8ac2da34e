// VIDEO.pkg's capture windows on the synthetic source through scripts:
// frames one at a time at the size asked, drops while one waits, a window
// destroyed while streaming; the source's frames against ffmpeg's (YUYV and
// motion JPEG without Huffman tables, by PSNR); V4L2 against a fake of its
// system calls.
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "gfx2d/loop_scripts.h"
#include "kernel/log.h"
#include "kernel/toplevel/script.h"
#include "platform/capture/capture.h"
#include "platform/capture/frames.h"
#include "platform/capture/stream.h"
#include "platform/display/compose.h"
#include "platform/messages/window_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The pattern's frame n at its size (320 x 240 unless chosen), scaled as
// the window scales it.
std::string PatternFrame(uint32_t n, int32_t width, int32_t height, int32_t source_width = 320,
                         int32_t source_height = 240) {
  // The pattern is made at the source's size and then scaled, as a captured frame is, so the
  // result can be compared byte for byte with one a script kept.
  Bytes source(CaptureFrameBytes(source_width, source_height)), out(CaptureFrameBytes(width, height));
  CaptureTestPattern(n, source_width, source_height, source.data());
  CaptureScale(source.data(), source_width, source_height, out.data(), width, height);
  return std::string(out.begin(), out.end());
}

// The pattern frame number a frame shows (the pattern repeats every 80).
int PatternNumber(const std::string& frame, int32_t width, int32_t height) {
  // Compares the frame with each of the 80 patterns in turn and returns the first that is equal,
  // or -1. It assumes the default 320 x 240 source, so frames from another source size need
  // PatternFrame itself.
  for (uint32_t n = 0; n < 80; n++)
    if (PatternFrame(n, width, height) == frame) return static_cast<int>(n);
  return -1;
}

// Runs scripts against the synthetic source. The tests pump the message queue by hand, because a
// frame reaches its reflex only when its message is dispatched; finished frames are collected in
// Kept().
class CaptureScripts : public LoopScripts {
 protected:
  CaptureScripts() : LoopScripts("capture") {}
  void SetUp() override {
    // Set before the base sets up and cleared only after it has torn down, so the source stays
    // chosen for as long as a script can open a capture window.
    setenv("VESK_CAPTURE", "pattern", 1);
    LoopScripts::SetUp();
  }
  void TearDown() override {
    LoopScripts::TearDown();
    unsetenv("VESK_CAPTURE");
  }
  // Dispatches what is queued now (a marker ends it); the count dispatched.
  int DispatchQueued() {
    // Posted messages come out in order, so everything queued before the marker is dispatched
    // first. The marker itself is taken off the queue but neither dispatched nor counted.
    constexpr uint32_t kMarker = kMsgUser + 0x3fe;
    EXPECT_TRUE(WndPost(window_, kMarker, 0, 0));
    int n = 0;
    for (Msg msg; MsgGet(&msg) && msg.message != kMarker; n++) MsgDispatch(msg);
    return n;
  }
  // Dispatches until the scripts kept n frames (bounded).
  void PumpUntilKept(size_t n) {
    // The bound is on messages, not on time, and the loop ends as soon as enough frames are kept.
    // It can therefore stop with more messages still queued.
    for (int i = 0; i < 100000 && Kept().size() < n; i++) {
      Msg msg;
      ASSERT_TRUE(MsgGet(&msg));
      MsgDispatch(msg);
    }
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(Kept().size(), n);
  }
  // What the capture window shows as a frame of its client size (rows
  // bottom first, blue, green, red); empty without one.
  static std::string Previewed(int32_t width, int32_t height) {
    // Looks through the top-level windows for the one with the capture window's class name, and
    // uses the first it meets.
    for (WndHandle w : WndChildren(0)) {
      char name[64];
      if (WndGetClassName(w, name, sizeof name) <= 0 || std::string(name) != "VESKCaptureWindow") continue;
      EXPECT_EQ(WndText(w), "VESK Video Monitor");
      Surface* pixels = WndClientPixels(w);
      // A window without pixels or of another size counts as showing nothing, so callers can
      // simply compare the result.
      if (pixels == nullptr || pixels->width() != width || pixels->height() != height) return "";
      std::string frame(CaptureFrameBytes(width, height), '\0');
      for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
          uint32_t c = pixels->At(x, y);
          // Turns the rows round to match the kept frames: at 40 x 30 the window's top row goes to
          // row 29, byte 29 * 40 * 3 = 3480.
          char* p = frame.data() + ((height - 1 - y) * width + x) * 3;
          // The pixel holds blue in its lowest byte, then green, then red, the order in which a
          // frame stores them.
          p[0] = static_cast<char>(c & 0xFF);
          p[1] = static_cast<char>((c >> 8) & 0xFF);
          p[2] = static_cast<char>((c >> 16) & 0xFF);
        }
      return frame;
    }
    return "";
  }
};

TEST_F(CaptureScripts, FramesComeOneAtATimeAtTheSizeAsked) {
  LogCapture log;
  std::string path = LoadPackage("frames.pkg");
  ASSERT_EQ(ScriptRun(m, "main"), 0) << log.all();
  // Streaming starts once the format dialog has closed.
  PumpUntilLogged(log, LogDebug, "capture dialog cancelled: no display and no queued answer\n");
  ASSERT_EQ(ScriptRun(m, "start"), 0) << log.all();
  // Runs until the script itself reports the window's end, since it decides how many frames it
  // takes.
  PumpUntil(log, "destroyed\n");
  ExpectPrinted(path, log);
  ASSERT_EQ(Kept().size(), 3u);
  int last = -1;
  for (const std::string& frame : Kept()) {
    // The frames come at 80 x 60 and must equal a scaled pattern exactly. Numbers may be skipped,
    // so each only has to differ from the one before.
    int n = PatternNumber(frame, 80, 60);
    EXPECT_GE(n, 0) << "a frame of the pattern";
    EXPECT_NE(n, last) << "a later one than before";
    last = n;
  }
  EXPECT_EQ(DispatchQueued(), 0) << "nothing comes after the window's end";
}

TEST_F(CaptureScripts, FramesAreDroppedWhileOneWaits) {
  LoadSource("wait.pkg",
             "typeof V = Video;;\n"
             "fun frame(v, u, bytes)= _keepS bytes; 0;;\n"
             "fun main()= set V = _CRcapWindow _channel nil 0 0 0 40 30 0 10000; _SETcapVideoStart V @frame nil; 0;;\n"
             "fun destroy()= _DScapWindow V; 0;;\n");
  ASSERT_EQ(ScriptRun(m, "main"), 0);
  PumpUntilKept(1);
  // Nothing was waiting when streaming began, so the first frame delivered is the pattern's number
  // 0.
  EXPECT_EQ(PatternNumber(Kept()[0], 40, 30), 0);
  // However many frames come meanwhile, at most one is posted.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LE(DispatchQueued(), 1);
  EXPECT_LE(Kept().size(), 2u);
  PumpUntilKept(3);
  // Kept()[1] is the frame that waited through the sleep and Kept()[2] the next one to come after
  // it was delivered.
  int before = PatternNumber(Kept()[1], 40, 30), after = PatternNumber(Kept()[2], 40, 30);
  // The pattern repeats every 80 frames; 200 ms make some 20 at this period.
  EXPECT_GT(before, 0);
  // Adding 80 before the remainder allows for the pattern starting over: from 78 to 18 is (18 - 78
  // + 80) % 80 = 20 frames.
  EXPECT_GT((after - before + 80) % 80, 1) << "the frames made while one waited were dropped";
  // Destroyed while streaming: the thread ends first, a frame posted for it
  // finds nothing.
  ASSERT_EQ(ScriptRun(m, "destroy"), 0);
  // Counted after the window is destroyed; dispatching whatever is still queued must add nothing.
  size_t kept = Kept().size();
  DispatchQueued();
  EXPECT_EQ(Kept().size(), kept);
}

TEST_F(CaptureScripts, AVisibleWindowPreviewsTheFrames) {
  // The reflex stops streaming at the first frame, so exactly one is kept. The 1 after the
  // window's size makes it visible.
  LoadSource("preview.pkg",
             "typeof V = Video;;\n"
             "fun frame(v, u, bytes)= _keepS bytes; _SETcapVideoStop v; 0;;\n"
             "fun main()= set V = _CRcapWindow _channel nil 0 0 0 40 30 1 1000; _SETcapVideoStart V @frame nil; 0;;\n");
  ASSERT_EQ(ScriptRun(m, "main"), 0);
  PumpUntilKept(1);
  ASSERT_EQ(Kept().size(), 1u);
  // The frame's rows come bottom first; the window's top first.
  EXPECT_EQ(Previewed(40, 30), Kept()[0]);
}

TEST_F(CaptureScripts, AVisibleWindowPreviewsWhetherStreamingOrNot) {
  LoadSource("previewing.pkg",
             "typeof V = Video;;\n"
             "fun frame(v, u, bytes)= _keepS bytes; _SETcapVideoStop v; 0;;\n"
             "fun main()= set V = _CRcapWindow _channel nil 0 0 0 40 30 1 1000; 0;;\n"
             "fun start()= _SETcapVideoStart V @frame nil; 0;;\n");
  ASSERT_EQ(ScriptRun(m, "main"), 0);
  // Pattern frames, each replacing the one before, before streaming and
  // after it stopped.
  auto pump_until_shown_other_than = [&](int other) {
    int shown = -1;
    std::string last;
    for (int i = 0; i < 100000 && (shown < 0 || shown == other); i++) {
      Msg msg;
      if (!MsgGet(&msg)) break;
      MsgDispatch(msg);
      std::string now = Previewed(40, 30);
      // The search through the pattern can make 80 frames, so it runs only when the picture has
      // changed. An empty preview matches no pattern and gives -1.
      if (now != last) shown = PatternNumber(now, 40, 30);
      last = now;
    }
    EXPECT_GE(shown, 0);
    EXPECT_NE(shown, other);
    return shown;
  };
  int first = pump_until_shown_other_than(-1);
  // A second, different number shows that the preview moves on and is not one still picture.
  pump_until_shown_other_than(first);
  // The window previews by itself, but the script gets nothing until it has set its reflex.
  EXPECT_TRUE(Kept().empty());
  ASSERT_EQ(ScriptRun(m, "start"), 0);
  PumpUntilKept(1);
  ASSERT_EQ(Kept().size(), 1u);
  // Starts from the frame the script kept, so a different picture must have been shown after
  // streaming was stopped.
  pump_until_shown_other_than(PatternNumber(Kept()[0], 40, 30));
  EXPECT_EQ(Kept().size(), 1u) << "stopped streaming, still previewing";
}

TEST_F(CaptureScripts, TheFormatDialogChoosesTheSourcesSize) {
  // Stands in for the dialog program: it prints the chosen line as if the user had picked it, and
  // its arguments end up in args.txt.
  FakeZenity("printf '160 x 120 BGR\\n'");
  LoadSource("format.pkg",
             "typeof V = Video;;\n"
             "fun frame(v, u, bytes)= _keepS bytes; _SETcapVideoStop v; 0;;\n"
             "fun main()= set V = _CRcapWindow _channel nil 0 0 0 40 30 0 10000; _DLGcapFormat V; 0;;\n"
             "fun start()= _fooS if (_SETcapVideoStart V @frame nil) == nil then \"busy\" else \"started\"; 0;;\n");
  LogCapture log;
  ASSERT_EQ(ScriptRun(m, "main"), 0);
  // Streaming waits until the dialog's answer has come.
  for (int i = 0; i < 1000 && log.at(LogInfo).find("started") == std::string::npos; i++) {
    ASSERT_EQ(ScriptRun(m, "start"), 0);
    Msg msg;
    // The log is checked again so that no message is taken once streaming has started; the first
    // frame is then left for PumpUntilKept.
    if (log.at(LogInfo).find("started") == std::string::npos && MsgGet(&msg)) MsgDispatch(msg);
  }
  EXPECT_NE(log.at(LogInfo).find("bmiHeader.biWidth:        160\n"), std::string::npos);
  std::ifstream args(dir_ / "args.txt");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(args)), {}),
            "--title=Video Format\n--list\n--hide-header\n--column=\n--text=Size and format\n320 x 240 BGR\n"
            "160 x 120 BGR\n640 x 480 BGR\n");
  PumpUntilKept(1);
  ASSERT_EQ(Kept().size(), 1u);
  // The dialog changes the source's size, not the window's: the frame is the 160 x 120 pattern
  // scaled to the window's 40 x 30.
  EXPECT_EQ(Kept()[0], PatternFrame(0, 40, 30, 160, 120));
}

// ffmpeg's test source as raw frames of the format, and as the reference:
// blue, green, red, the bottom row first.
class CaptureFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    dir_ = std::filesystem::temp_directory_path() / ("capture_files_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    const std::string source = "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -frames:v 3 ";
    // Makes three frames of 64 x 48 in each format. The JPEG encoder is told to use the default
    // Huffman tables, so a decoder that supplies the standard tables can still read the frames
    // after the test removes them.
    ok_ = std::system((source + "-pix_fmt yuyv422 -f rawvideo " + Quoted("yuyv")).c_str()) == 0 &&
          std::system((source + "-pix_fmt yuvj422p -huffman default -q:v 2 -f mjpeg " + Quoted("mjpeg")).c_str()) == 0;
    // The references: ffmpeg's own reading of those files.
    const std::string to_bgr = " -pix_fmt bgr24 -vf vflip -f rawvideo ";
    // The references are flipped and in blue, green, red order, the layout the capture functions
    // produce. A failure of any of the commands leaves ok_ false, and the test is skipped.
    ok_ =
        ok_ &&
        std::system(("ffmpeg -v error -y -f rawvideo -pix_fmt yuyv422 -s 64x48 -i " + Quoted("yuyv") + to_bgr +
                     Quoted("yuyv.bgr"))
                        .c_str()) == 0 &&
        std::system(("ffmpeg -v error -y -f mjpeg -i " + Quoted("mjpeg") + to_bgr + Quoted("mjpeg.bgr")).c_str()) == 0;
  }
  // The single quotes keep a path with spaces together as one word for the shell.
  std::string Quoted(const char* name) { return "'" + (dir_ / name).string() + "'"; }
  void TearDown() override {
    unsetenv("VESK_CAPTURE");
    std::filesystem::remove_all(dir_);
  }
  Bytes Read(const char* name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
  }
  // The first `count` frames the source delivers, as they came.
  std::vector<Bytes> Stream(const std::string& source, size_t count) {
    // The source is chosen through the environment, so it must be set before CaptureOpen.
    setenv("VESK_CAPTURE", source.c_str(), 1);
    std::unique_ptr<CaptureStream> stream = CaptureOpen(0);
    std::vector<Bytes> frames;
    if (stream == nullptr) return frames;
    std::mutex mu;
    std::condition_variable done;
    EXPECT_TRUE(stream->Start(
        [&](const uint8_t* bytes, size_t length, const CaptureMode&) {
          std::lock_guard<std::mutex> lock(mu);
          // The source may deliver more before it is stopped; frames beyond the count are ignored.
          if (frames.size() < count) frames.emplace_back(bytes, bytes + length);
          done.notify_all();
        },
        1000));
    {
      std::unique_lock<std::mutex> lock(mu);
      // The frames arrive on another thread, so the wait checks the count under the same lock the
      // callback takes.
      done.wait(lock, [&] { return frames.size() >= count; });
    }
    // The callback refers to the locals above, so the stream must be stopped before they go out of
    // scope. After this the frames can be read without the lock.
    stream->Stop();
    return frames;
  }
  std::filesystem::path dir_;
  bool ok_ = false;
};

// Higher is closer. If each byte is off by 2 the result is about 42.1, and by 3 about 38.6, so the
// limit of 40 used below lies between those.
double Psnr(const Bytes& a, const Bytes& b) {
  // Frames of different sizes, or empty ones, count as entirely different.
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); i++) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  // Equal frames would divide by zero, so they get 99. One byte off by 1 in a 32 x 24 frame gives
  // about 82, so asking for 99 there asks for identical bytes.
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

// Drops the Huffman table segments (DHT), as motion-JPEG cameras send them.
Bytes WithoutHuffmanTables(const Bytes& jpeg) {
  Bytes out;
  size_t i = 0;
  // Walks the segments up to the start of the scan (0xDA), after which compressed data follows
  // that has no such lengths. Asking for four bytes keeps the marker and its length within the
  // data.
  for (; i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA;) {
    // The start-of-image marker has no length field. Other lengths include their own two bytes but
    // not the marker, so a length of 418 moves on by 420.
    size_t length = jpeg[i + 1] == 0xD8 ? 0 : (size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
    size_t end = i + 2 + length;
    if (jpeg[i + 1] != 0xC4) out.insert(out.end(), jpeg.begin() + i, jpeg.begin() + end);
    i = end;
  }
  // Copies the scan and everything after it unchanged.
  out.insert(out.end(), jpeg.begin() + i, jpeg.end());
  return out;
}

TEST_F(CaptureFiles, FramesOfYuyvAndMotionJpegAreCloseToFfmpegs) {
  if (!ok_) GTEST_SKIP() << "ffmpeg cannot make the test frames";
  const size_t frame = CaptureFrameBytes(64, 48);
  const struct {
    std::string source;
    CapturePixels pixels;
    Bytes reference;
  } cases[] = {
      {"yuyv:64x48:" + (dir_ / "yuyv").string(), CapturePixels::kYuyv, Read("yuyv.bgr")},
      {"mjpeg:64x48:" + (dir_ / "mjpeg").string(), CapturePixels::kMjpeg, Read("mjpeg.bgr")},
  };
  for (const auto& c : cases) {
    // The reference holds three frames one after another, 64 * 48 * 3 = 9216 bytes each.
    ASSERT_EQ(c.reference.size(), 3 * frame) << c.source;
    const Bytes& reference = c.reference;
    // Four frames: the file's three, then its first again.
    std::vector<Bytes> frames = Stream(c.source, 4);
    ASSERT_EQ(frames.size(), 4u) << c.source;
    for (size_t n = 0; n < frames.size(); n++) {
      Bytes input = c.pixels == CapturePixels::kMjpeg ? WithoutHuffmanTables(frames[n]) : frames[n];
      // Makes sure that tables really were removed; otherwise the decoder would not have to supply
      // its own.
      if (c.pixels == CapturePixels::kMjpeg) {
        EXPECT_LT(input.size(), frames[n].size());
      }
      Bytes out(frame);
      int32_t rows = c.pixels == CapturePixels::kMjpeg
                         ? CaptureFromMjpeg(input.data(), input.size(), 64, 48, out.data())
                         : CaptureFromYuyv(input.data(), input.size(), 64, 48, out.data());
      EXPECT_EQ(rows, 48);
      // The fourth frame delivered has n = 3 and is compared with the first reference again.
      size_t at = (n % 3) * frame;
      Bytes want(reference.begin() + at, reference.begin() + at + frame);
      EXPECT_GT(Psnr(out, want), 40) << c.source << " frame " << n;
    }
  }
  // A frame larger than the buffer fills only the buffer.
  std::vector<Bytes> frames = Stream("mjpeg:64x48:" + (dir_ / "mjpeg").string(), 1);
  ASSERT_EQ(frames.size(), 1u);
  // Room for 16 x 8 pixels is 384 bytes; the 3 marked bytes after it show whether the decoder
  // writes beyond the size it was given.
  Bytes small(CaptureFrameBytes(16, 8) + 3, 0xAB);
  EXPECT_EQ(CaptureFromMjpeg(frames[0].data(), frames[0].size(), 16, 8, small.data()), 8);
  EXPECT_EQ(Bytes(small.end() - 3, small.end()), Bytes(3, 0xAB));
  EXPECT_EQ(CaptureFromMjpeg(frames[0].data(), 10, 16, 8, small.data()), 0) << "a cut image is no frame";
}

// Each format replayed from a file reaches the script as ffmpeg reads the
// file, scaled to the window's size.
TEST_F(CaptureScripts, FramesOfEveryFileFormatReachTheScript) {
  const std::string source = "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48 -frames:v 1 ";
  const struct {
    const char* format;
    std::string make, read;
    // The smallest PSNR accepted. Raw RGB only has its bytes reordered and must match exactly; the
    // other two go through a colour conversion that may round differently.
    double psnr;
  } cases[] = {
      {"yuyv", "-pix_fmt yuyv422 -f rawvideo", "-f rawvideo -pix_fmt yuyv422 -s 64x48", 40},
      {"rgb24", "-pix_fmt rgb24 -f rawvideo", "-f rawvideo -pix_fmt rgb24 -s 64x48", 99},
      {"mjpeg", "-pix_fmt yuvj422p -q:v 2 -f mjpeg", "-f mjpeg", 40},
  };
  for (const auto& c : cases) {
    std::string file = (dir_ / c.format).string(), reference = file + ".bgr";
    if (std::system((source + c.make + " '" + file + "'").c_str()) != 0 ||
        std::system(("ffmpeg -v error -y " + c.read + " -i '" + file + "' -pix_fmt bgr24 -vf vflip -f rawvideo '" +
                     reference + "'")
                        .c_str()) != 0)
      GTEST_SKIP() << "ffmpeg cannot make the test frames";
    std::ifstream in(reference, std::ios::binary);
    Bytes full((std::istreambuf_iterator<char>(in)), {}), want(CaptureFrameBytes(32, 24));
    ASSERT_EQ(full.size(), CaptureFrameBytes(64, 48)) << c.format;
    // The window scales each frame to its own size, so the reference goes through the same scaling
    // before the two are compared.
    CaptureScale(full.data(), 64, 48, want.data(), 32, 24);
    // Replaces the pattern chosen by the fixture; it has to be in place before main creates the
    // window.
    setenv("VESK_CAPTURE", (std::string(c.format) + ":64x48:" + file).c_str(), 1);
    // Without this, the frame kept for the previous format would satisfy PumpUntilKept at once.
    Kept().clear();
    LoadSource((std::string(c.format) + ".pkg").c_str(),
               "typeof V = Video;;\n"
               "fun frame(v, u, bytes)= _keepS bytes; _DScapWindow v; 0;;\n"
               "fun main()= set V = _CRcapWindow _channel nil 0 0 0 32 24 0 2000; _SETcapVideoStart V @frame nil; "
               "0;;\n");
    ASSERT_EQ(ScriptRun(m, "main"), 0) << c.format;
    PumpUntilKept(1);
    ASSERT_EQ(Kept().size(), 1u) << c.format;
    EXPECT_GE(Psnr(Bytes(Kept()[0].begin(), Kept()[0].end()), want), c.psnr) << c.format;
  }
}

// A V4L2 device of the test: two formats of 4 x 2, two inputs, buffers in
// memory whose frames count up, rows `pitch` bytes apart (a YUYV row holds
// 8), the frame period settable when `timeperframe` says so.
struct FakeDevice {
  static constexpr int kFd = 1000;
  // Enough for two rows at the widest pitch used below, 16 bytes.
  static constexpr uint32_t kLength = 32;
  static constexpr uint32_t kRow = 8;
  // The stream's own thread makes the system calls while the test reads and changes the fields, so
  // both sides take this lock while streaming.
  std::mutex mu;
  uint32_t pixelformat = V4L2_PIX_FMT_YUYV;
  uint32_t pitch = kRow;
  // Whether the padding after the last row counts towards the bytes a frame reports.
  bool last_row_padded = true;
  bool timeperframe = true;
  v4l2_fract period = {0, 0};
  int input = 0;
  bool streaming = false;
  uint32_t buffers = 0, mapped = 0, unmapped = 0, sequence = 0;
  // The buffers handed to the device and not yet filled, in the order they will be returned.
  std::deque<uint32_t> queued;
  uint8_t memory[4][kLength] = {};
};
// The calls are plain function pointers and carry no context, so they find the device here. It has
// to be set before the first call and stay valid until the last.
FakeDevice* fake = nullptr;

int FakeOpen(const char* path, int) { return std::string(path) == "/dev/video3" ? FakeDevice::kFd : -1; }
int FakeClose(int) { return 0; }
// The offset identifies the buffer, as VIDIOC_QUERYBUF gives it out: buffer 2 is at 8192. Other
// lengths and offsets fail as a real mapping would.
void* FakeMmap(void*, size_t length, int, int, int fd, off_t offset) {
  std::lock_guard<std::mutex> lock(fake->mu);
  if (fd != FakeDevice::kFd || length != FakeDevice::kLength || offset / 4096 >= 4) return MAP_FAILED;
  fake->mapped++;
  return fake->memory[offset / 4096];
}
int FakeMunmap(void*, size_t) {
  std::lock_guard<std::mutex> lock(fake->mu);
  fake->unmapped++;
  return 0;
}
// A frame is ready whenever the device is streaming and has a buffer to fill; otherwise the call
// reports a timeout.
int FakePoll(pollfd* fds, nfds_t, int) {
  {
    std::lock_guard<std::mutex> lock(fake->mu);
    if (fake->streaming && !fake->queued.empty()) {
      fds[0].revents = POLLIN;
      return 1;
    }
  }
  // The sleep comes after the lock is released, so the other calls are not held up by a poll that
  // waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;
}
int FakeIoctl(int fd, unsigned long request, void* argument) {
  std::lock_guard<std::mutex> lock(fake->mu);
  if (fd != FakeDevice::kFd) return -1;
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* c = static_cast<v4l2_capability*>(argument);
      std::strcpy(reinterpret_cast<char*>(c->card), "Fake camera");
      c->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* d = static_cast<v4l2_fmtdesc*>(argument);
      // Failing beyond the last index is how a V4L2 driver ends an enumeration; the sizes and
      // inputs below end the same way.
      if (d->index > 2) return -1;
      d->pixelformat = d->index == 0 ? V4L2_PIX_FMT_YUYV : d->index == 1 ? V4L2_PIX_FMT_NV12 : V4L2_PIX_FMT_MJPEG;
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* s = static_cast<v4l2_frmsizeenum*>(argument);
      if (s->index > 0) return -1;
      s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
      s->discrete = {4, 2};
      return 0;
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT: {
      auto* f = static_cast<v4l2_format*>(argument);
      // Only the pixel format can be chosen. Size and pitch are always the device's own, and the
      // caller learns them from the filled-in structure.
      if (request == VIDIOC_S_FMT) fake->pixelformat = f->fmt.pix.pixelformat;
      f->fmt.pix.width = 4;
      f->fmt.pix.height = 2;
      f->fmt.pix.pixelformat = fake->pixelformat;
      f->fmt.pix.bytesperline = fake->pitch;
      return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
      auto* p = static_cast<v4l2_streamparm*>(argument);
      // The period is stored even where the device does not offer to set one, so a caller that
      // asks regardless is noticed.
      if (request == VIDIOC_S_PARM) fake->period = p->parm.capture.timeperframe;
      p->parm.capture.capability = fake->timeperframe ? V4L2_CAP_TIMEPERFRAME : 0;
      p->parm.capture.timeperframe = fake->period;
      return 0;
    }
    case VIDIOC_ENUMINPUT: {
      auto* in = static_cast<v4l2_input*>(argument);
      if (in->index > 1) return -1;
      std::strcpy(reinterpret_cast<char*>(in->name), in->index == 0 ? "Lens" : "Scope");
      return 0;
    }
    case VIDIOC_S_INPUT: fake->input = *static_cast<int*>(argument); return 0;
    case VIDIOC_REQBUFS: {
      auto* r = static_cast<v4l2_requestbuffers*>(argument);
      // Grants at most 3 buffers whatever was asked for. Asking for 0 gives them back, which the
      // test checks through the buffers field.
      r->count = std::min<uint32_t>(r->count, 3);
      fake->buffers = r->count;
      return 0;
    }
    case VIDIOC_QUERYBUF: {
      auto* b = static_cast<v4l2_buffer*>(argument);
      if (b->index >= fake->buffers) return -1;
      b->length = FakeDevice::kLength;
      b->m.offset = b->index * 4096;
      return 0;
    }
    case VIDIOC_QBUF: fake->queued.push_back(static_cast<v4l2_buffer*>(argument)->index); return 0;
    case VIDIOC_DQBUF: {
      if (fake->queued.empty()) return -1;
      auto* b = static_cast<v4l2_buffer*>(argument);
      b->index = fake->queued.front();
      // A buffer taken out comes round again only when the caller queues it anew.
      fake->queued.pop_front();
      // Frame k: every pixel byte k, the padding 0xEE.
      uint8_t* memory = fake->memory[b->index];
      std::memset(memory, 0xEE, FakeDevice::kLength);
      // Only the first 8 bytes of each row get the frame's number, so padding copied along with a
      // row would show as 0xEE.
      for (uint32_t row = 0; row < 2; row++)
        std::memset(memory + row * fake->pitch, static_cast<int>(fake->sequence), FakeDevice::kRow);
      fake->sequence++;
      // With a pitch of 16 and the last row not padded this is 16 + 8 = 24 bytes, less than two
      // full rows.
      b->bytesused = fake->pitch + (fake->last_row_padded ? fake->pitch : FakeDevice::kRow);
      return 0;
    }
    case VIDIOC_STREAMON: fake->streaming = true; return 0;
    case VIDIOC_STREAMOFF:
      fake->streaming = false;
      // As in V4L2, stopping the stream takes all buffers away from the device.
      fake->queued.clear();
      return 0;
    default: return -1;
  }
}
constexpr V4l2Calls kFakeCalls = {FakeOpen, FakeClose, FakeIoctl, FakeMmap, FakeMunmap, FakePoll};

TEST(CaptureV4l2, StreamsThroughMappedBuffersOfTheDevice) {
  FakeDevice device;
  fake = &device;
  // Has to come before the device is first opened, or the real system calls would be used.
  CaptureSetV4l2Calls(&kFakeCalls);
  std::string name;
  EXPECT_TRUE(CaptureDriverName(3, &name));
  EXPECT_EQ(name, "Fake camera");
  // The fake opens only /dev/video3, so device 4 has no name to give.
  EXPECT_FALSE(CaptureDriverName(4, &name));
  std::unique_ptr<CaptureStream> stream = CaptureOpen(3);
  ASSERT_NE(stream, nullptr);
  // NV12 is not a format frames are made from.
  EXPECT_EQ(stream->Modes(), (std::vector<CaptureMode>{{4, 2, CapturePixels::kYuyv}, {4, 2, CapturePixels::kMjpeg}}));
  EXPECT_EQ(stream->Inputs(), (std::vector<std::string>{"Lens", "Scope"}));
  EXPECT_TRUE(stream->SetInput(1));
  EXPECT_EQ(device.input, 1);
  EXPECT_TRUE(stream->SetMode({4, 2, CapturePixels::kMjpeg}));
  EXPECT_EQ(stream->Mode(), (CaptureMode{4, 2, CapturePixels::kMjpeg}));
  // Goes back to YUYV, since the frames checked below are rows of that format.
  EXPECT_TRUE(stream->SetMode({4, 2, CapturePixels::kYuyv}));
  // Rows come packed whatever the device's padding; the period is asked of
  // the device only where it lets one be set (and one is given).
  const struct {
    uint32_t pitch;
    bool last_row_padded, timeperframe;
    uint32_t period_us;
    // The period the device should have been asked for, as a fraction of a second: 40000
    // microseconds are reduced to 1/25, while 33333 has no common factor with a million. 0/0 means
    // it was not asked.
    v4l2_fract asked;
  } cases[] = {
      {FakeDevice::kRow, true, true, 0, {0, 0}},
      {12, true, true, 40000, {1, 25}},
      {16, false, true, 33333, {33333, 1000000}},
      {12, false, false, 40000, {0, 0}},
  };
  for (const auto& c : cases) {
    {
      // Each case starts with fresh counters and with frame numbers from 0; the stream is stopped
      // at this point.
      std::lock_guard<std::mutex> lock(device.mu);
      device.pitch = c.pitch;
      device.last_row_padded = c.last_row_padded;
      device.timeperframe = c.timeperframe;
      device.period = {0, 0};
      device.sequence = device.mapped = device.unmapped = 0;
    }
    std::mutex mu;
    std::condition_variable more;
    std::vector<Bytes> frames;
    ASSERT_TRUE(stream->Start(
        [&](const uint8_t* bytes, size_t length, const CaptureMode& mode) {
          EXPECT_EQ(mode, (CaptureMode{4, 2, CapturePixels::kYuyv}));
          std::lock_guard<std::mutex> lock(mu);
          frames.emplace_back(bytes, bytes + length);
          more.notify_all();
        },
        c.period_us));
    EXPECT_FALSE(stream->SetMode({4, 2, CapturePixels::kMjpeg})) << "not while streaming";
    {
      std::unique_lock<std::mutex> lock(mu);
      // Five frames are more than the three buffers, so the stream must have queued buffers again
      // after using them.
      more.wait(lock, [&] { return frames.size() >= 5; });
    }
    // Ends the callbacks before the locals they refer to go out of scope, and lets the checks
    // below read the device's fields without its lock.
    stream->Stop();
    // Each frame must be 16 bytes of its own number, without padding, whatever the pitch.
    for (size_t k = 0; k < 5; k++)
      EXPECT_EQ(frames[k], Bytes(2 * FakeDevice::kRow, static_cast<uint8_t>(k))) << c.pitch << " frame " << k;
    EXPECT_EQ(device.period.numerator, c.asked.numerator) << c.period_us;
    EXPECT_EQ(device.period.denominator, c.asked.denominator) << c.period_us;
    EXPECT_FALSE(device.streaming);
    // Each buffer granted is mapped once and released once per run, so starting again does not
    // pile up mappings.
    EXPECT_EQ(device.mapped, 3u);
    EXPECT_EQ(device.unmapped, 3u);
    EXPECT_EQ(device.buffers, 0u) << "the buffers are given back";
  }
  // The stream must go while the fake calls are still in place, since closing it uses them. Only
  // then can the calls be restored and the device pointer cleared.
  stream.reset();
  CaptureSetV4l2Calls(nullptr);
  fake = nullptr;
}

TEST(CaptureV4l2, ARealDeviceWhereOneIsPresent) {
  // Runs with the real system calls. What the device offers is unknown, so only a plausible size
  // is asked for.
  std::unique_ptr<CaptureStream> stream = CaptureOpen(0);
  if (stream == nullptr) GTEST_SKIP() << "no V4L2 capture device at /dev/video0 here";
  CaptureMode mode = stream->Mode();
  EXPECT_GT(mode.width, 0);
  EXPECT_GT(mode.height, 0);
}

}  // namespace
