// The MCI window class on clips that ffmpeg makes at the start: lengths as
// ffprobe reads them, modes and their notifications, the picture after a
// seek and the sound played against ffmpeg's own decoding, rectangles, and
// the names it must not open. Sound goes to the file device.
#include "platform/media/mci_window.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/display/compose.h"
#include "platform/handles/address_table.h"
#include "platform/messages/window_state.h"
#include "support/sound_files.h"
#include "tests/platform/loop_fixture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFlags = 0xC10A;  // no play bar, no menu, notify mode, no error dialog, no open
// The size of the picture in clip.avi. One frame is 160 * 120 * 4 = 76800 bytes as bgr0.
constexpr int kWidth = 160, kHeight = 120;

// Runs a shell command and returns its standard output, zero bytes included. The exit status is
// dropped, so a caller notices a failure by the text alone: an empty result makes std::stol or
// std::stod throw. pclose waits for the command to end, which FfmpegFrame needs before it reads
// the file.
std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
  pclose(p);
  return out;
}

// player_ is the window under test and window_ its parent, so the modes it posts land in seen_
// among other messages. A test issues Command, which sets mark_, then waits in PumpUntilMode,
// which looks at seen_ from mark_ on.
class Media : public LoopTest {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps two runs on one machine out of each other's files.
    dir_ = fs::temp_directory_path() / ("media_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // The clip has 25 * 2 = 50 frames, numbered 0 to 49, and lasts 2000 ms. Tests below have these
    // numbers written in.
    std::string ff = "ffmpeg -v error -y -f lavfi -i ";
    // Pictures with key frames 10 apart, so that a seek decodes forward.
    std::system((ff +
                 "testsrc=size=160x120:rate=25:duration=2 -f lavfi -i "
                 "sine=frequency=440:sample_rate=22050:duration=2 -c:v mpeg4 -g 10 -q:v 2 -c:a pcm_s16le '" +
                 Path("clip.avi") + "'")
                    .c_str());
    // One second of mono 16-bit sound: 22050 samples, 44100 bytes.
    std::system(
        (ff + "sine=frequency=330:sample_rate=22050:duration=1 -c:a pcm_s16le '" + Path("tone.wav") + "'").c_str());
    std::system((ff + "testsrc=size=16x16 -frames:v 1 '" + Path("still.png") + "'").c_str());
    Bytes clip = ReadBytes(dir_ / "clip.avi");
    // The minimum keeps the end iterator inside the vector when the clip is shorter than 600
    // bytes.
    WriteBytes(dir_ / "cut.avi", Bytes(clip.begin(), clip.begin() + std::min<size_t>(clip.size(), 600)));
    std::FILE* list = std::fopen(Path("list.m3u8").c_str(), "w");
    // The list names a clip that exists beside it, so its refusal cannot come from a missing
    // target.
    std::fputs("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nclip.avi\n#EXT-X-ENDLIST\n", list);
    std::fclose(list);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // The base goes first because it creates window_, the parent that Open passes. The variable must
  // be set before a player opens its sound device, so that the samples end up in played.wav.
  void SetUp() override {
    LoopTest::SetUp();
    setenv("VESK_WAVE_OUT", Path("played.wav").c_str(), 1);
  }
  // The player goes before its parent window. A test that has already destroyed it sets player_ to
  // 0 to skip this step.
  void TearDown() override {
    if (player_ != 0) WndDestroy(player_);
    unsetenv("VESK_WAVE_OUT");
    LoopTest::TearDown();
  }

  static std::string Path(const char* name) { return (dir_ / name).string(); }

  // Overwrites player_ without destroying the window it named, so a test that opens a second file
  // destroys the first player itself.
  WndHandle Open(const std::string& name) {
    player_ = MciWndCreate(window_, kFlags, name.c_str());
    return player_;
  }
  intptr_t Send(uint32_t message, intptr_t lparam = 0) { return WndSend(player_, message, 0, lparam); }
  // A message whose mode changes PumpUntilMode waits for.
  intptr_t Command(uint32_t message, intptr_t lparam = 0) {
    // Posted messages are taken before a due timer, so by the time the round timer has ticked, the
    // modes posted by earlier commands are in seen_ and fall before the mark.
    Settle(1);
    // Taken before the send, so that a mode posted while the command runs already counts. It is an
    // index because seen_ may reallocate as it grows.
    mark_ = seen_.size();
    return Send(message, lparam);
  }
  intptr_t SendText(uint32_t message, const char* text) {
    // The message carries a 32-bit table entry in place of the pointer. The send returns only
    // after the window has answered, so the entry can be removed right after it.
    uint32_t h = AddressTableAdd(const_cast<char*>(text));
    intptr_t r = Send(message, h);
    AddressTableRemove(h);
    return r;
  }
  // Serves both directions: the Put messages read the rectangle, the Get messages fill it in.
  intptr_t SendRect(uint32_t message, Rect* rect) {
    uint32_t h = AddressTableAdd(rect);
    intptr_t r = Send(message, h);
    AddressTableRemove(h);
    return r;
  }
  // The modes posted to the parent since the first message seen.
  std::vector<intptr_t> Notified(size_t first = 0) const {
    std::vector<intptr_t> modes;
    for (size_t i = first; i < seen_.size(); i++)
      if (seen_[i].message == kMciWndNotifyMode && seen_[i].wparam == player_) modes.push_back(seen_[i].lparam);
    return modes;
  }
  // Until the last mode posted since the last command is this one.
  bool PumpUntilMode(intptr_t mode) {
    // Checked again after each dispatched message, so the wait ends as soon as the wanted mode is
    // the newest. With nothing posted since the mark it goes on waiting, even if the player is
    // already in that mode.
    return PumpUntil([&] {
      std::vector<intptr_t> modes = Notified(mark_);
      return !modes.empty() && modes.back() == mode;
    });
  }

  static inline fs::path dir_;
  WndHandle player_ = 0;
  size_t mark_ = 0;
};

TEST_F(Media, LengthsAreFfprobes) {
  std::string probe = "ffprobe -v error -of default=nw=1:nk=1 ";
  // ffprobe counts the frames by decoding them. std::stol stops at the newline after the number.
  long frames = std::stol(Output(probe + "-select_streams v:0 -count_frames -show_entries stream=nb_read_frames '" +
                                 Path("clip.avi") + "'"));
  double seconds = std::stod(Output(probe + "-show_entries format=duration '" + Path("tone.wav") + "'"));
  ASSERT_NE(Open(Path("clip.avi")), 0u);
  ASSERT_EQ(Send(kMciWndGetError), 0);
  EXPECT_EQ(Send(kMciWndGetTimeFormat), kMciFormatFrames);
  EXPECT_EQ(Send(kMciWndGetLength), frames);
  EXPECT_EQ(Send(kMciWndGetEnd), frames);
  EXPECT_EQ(Send(kMciWndGetStart), 0);
  EXPECT_EQ(SendText(kMciWndSetTimeFormat, "ms"), 0);
  // 50 frames at 25 a second are 2000 ms, the same length in another unit.
  EXPECT_EQ(Send(kMciWndGetLength), 2000);
  WndDestroy(player_);
  ASSERT_NE(Open(Path("tone.wav")), 0u);
  EXPECT_EQ(Send(kMciWndGetTimeFormat), kMciFormatMilliseconds);
  EXPECT_EQ(Send(kMciWndGetLength), std::lround(seconds * 1000));
  EXPECT_EQ(SendText(kMciWndSetTimeFormat, "samples"), 0);
  EXPECT_EQ(Send(kMciWndGetLength), std::lround(seconds * 22050));
}

TEST_F(Media, TimeFormatsTheMediaDoesNotOfferAreRefused) {
  ASSERT_NE(Open(Path("tone.wav")), 0u);
  for (const char* name : {"frames", "track", "tmsf", "nonsense"}) {
    EXPECT_EQ(SendText(kMciWndSetTimeFormat, name), kMciErrBadTimeFormat) << name;
    // A refused format must leave the current one in force.
    EXPECT_EQ(Send(kMciWndGetTimeFormat), kMciFormatMilliseconds) << name;
  }
  // The upper-case name shows that case does not matter here.
  EXPECT_EQ(SendText(kMciWndSetTimeFormat, "BYTES"), 0);
  EXPECT_EQ(Send(kMciWndGetTimeFormat), kMciFormatBytes);
  EXPECT_EQ(Send(kMciWndGetLength), 22050 * 2);
}

TEST_F(Media, ModesAndTheirNotificationsThroughPlayPauseSeekAndEnd) {
  ASSERT_NE(Open(Path("clip.avi")), 0u);
  EXPECT_EQ(Send(kMciWndGetMode), kMciModeStop);
  EXPECT_EQ(Command(kMciPlay), 0);
  EXPECT_EQ(Send(kMciWndGetMode), kMciModePlay);
  EXPECT_EQ(Send(kMciPause), 0);
  EXPECT_EQ(Send(kMciWndGetMode), kMciModePause);
  // How far the play got depends on timing, so only the range 0 to 49 is checked.
  intptr_t paused_at = Send(kMciWndGetPosition);
  EXPECT_GE(paused_at, 0);
  EXPECT_LT(paused_at, 50);
  // A seek from a pause shows its picture and pauses again.
  EXPECT_EQ(Command(kMciSeek, 30), 0);
  // No message has been dispatched since the command, so the seek is still under way.
  EXPECT_EQ(Send(kMciWndGetMode), kMciModeSeek);
  ASSERT_TRUE(PumpUntilMode(kMciModePause));
  EXPECT_EQ(Send(kMciWndGetPosition), 30);
  // Played from there to the end, where it stops at the length.
  EXPECT_EQ(Command(kMciPlay), 0);
  ASSERT_TRUE(PumpUntilMode(kMciModeStop));
  EXPECT_EQ(Send(kMciWndGetPosition), 50);
  // Read from the first message, not from the mark, so this checks the whole history: no mode
  // missing, doubled or out of order.
  EXPECT_EQ(Notified(), (std::vector<intptr_t>{kMciModePlay, kMciModePause, kMciModeSeek, kMciModePause, kMciModePlay,
                                               kMciModeStop}));
  // A play at the end starts from the start; a stop keeps the position.
  EXPECT_EQ(Send(kMciPlay), 0);
  EXPECT_LT(Send(kMciWndGetPosition), 50);
  EXPECT_EQ(Send(kMciStop), 0);
  EXPECT_EQ(Send(kMciWndGetMode), kMciModeStop);
  // The play and stop just above posted modes too. Command drains them before it sets the mark, so
  // the stop awaited next belongs to this seek.
  EXPECT_EQ(Command(kMciSeek, kMciSeekStart), 0);
  ASSERT_TRUE(PumpUntilMode(kMciModeStop));
  EXPECT_EQ(Send(kMciWndGetPosition), 0);
  EXPECT_EQ(Command(kMciWndPlayTo, 5), 0);
  ASSERT_TRUE(PumpUntilMode(kMciModeStop));
  EXPECT_EQ(Send(kMciWndGetPosition), 5);
  // Without an end given, the play runs from 45 to the length, 50.
  EXPECT_EQ(Command(kMciWndPlayFrom, 45), 0);
  ASSERT_TRUE(PumpUntilMode(kMciModeStop));
  EXPECT_EQ(Send(kMciWndGetPosition), 50);
}

TEST_F(Media, SettingsReadBack) {
  ASSERT_NE(Open(Path("clip.avi")), 0u);
  Rect source{10, 20, 110, 70};
  EXPECT_EQ(SendRect(kMciWndPutSource, &source), 0);
  Rect read;
  EXPECT_EQ(SendRect(kMciWndGetSource, &read), 0);
  EXPECT_EQ((std::vector<int>{read.left, read.top, read.right, read.bottom}), (std::vector<int>{10, 20, 110, 70}));
  // The movie fills the client area the window was sized to.
  EXPECT_EQ(SendRect(kMciWndGetDest, &read), 0);
  EXPECT_EQ((std::vector<int>{read.left, read.top, read.right, read.bottom}),
            (std::vector<int>{0, 0, kWidth, kHeight}));
  EXPECT_EQ(Send(kMciWndSetRepeat, 5), 0);
  // Repeat is a flag: any nonzero value, here 5, reads back as 1.
  EXPECT_EQ(Send(kMciWndGetRepeat), 1);
  EXPECT_EQ(Send(kMciWndGetVolume), 1000);
  EXPECT_EQ(Send(kMciWndSetVolume, 500), 0);
  EXPECT_EQ(Send(kMciWndGetVolume), 500);
  EXPECT_EQ(Send(kMciWndGetSpeed), 1000);
  EXPECT_EQ(Send(kMciWndGetZoom), 100);
  EXPECT_EQ(Send(kMciWndSetZoom, 50), 0);
  EXPECT_EQ(Send(kMciWndGetZoom), 50);
  // Zoom applies to the source rectangle, not the whole picture: it is 110 - 10 = 100 wide, and 50
  // percent of that is 50.
  EXPECT_EQ(WndClientRect(player_).width(), 50);
  EXPECT_EQ(Send(kMciWndCanPlay), 1);
  EXPECT_EQ(Send(kMciWndCanEject), 0);
  EXPECT_EQ(Send(kMciWndEject), kMciErrUnsupported);
  // Closed, it plays nothing and answers as not ready.
  EXPECT_EQ(Send(kMciClose), 0);
  EXPECT_EQ(Send(kMciWndGetMode), kMciModeNotReady);
  EXPECT_EQ(Send(kMciWndCanPlay), 0);
  EXPECT_EQ(Send(kMciPlay), kMciErrNotReady);
}

// Peak signal-to-noise ratio in decibels over blue, green and red; the fourth byte is ignored.
// With each channel off by 1 the mean square is 1 and the result about 48; the limit of 35 used
// below allows a mean square of about 20. Nothing to compare gives 0, which fails such a limit,
// and equal pictures give 99 instead of a division by zero.
double Psnr(const std::vector<uint32_t>& a, const Bytes& bgr0) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size() && i * 4 + 3 < bgr0.size(); i++) {
    for (int c = 0; c < 3; c++) {
      double d = static_cast<double>((a[i] >> (8 * c)) & 0xFF) - bgr0[i * 4 + static_cast<size_t>(c)];
      sum += d * d;
      n++;
    }
  }
  if (n == 0) return 0;
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

// ffmpeg's picture of the clip's frame n (after the filters), as bytes
// blue, green, red, 0.
Bytes FfmpegFrame(const std::string& clip, const std::string& raw, int n, const std::string& filters = "") {
  // The comma inside eq() is escaped because a bare one would end the filter. For the same reason
  // the extra filters must begin with a comma. The picture goes to the raw file, so the text
  // Output returns is not used.
  Output("ffmpeg -v error -y -i '" + clip + "' -vf 'select=eq(n\\," + std::to_string(n) + ")" + filters +
         "' -vsync 0 -frames:v 1 -pix_fmt bgr0 -f rawvideo '" + raw + "'");
  return ReadBytes(raw);
}

// Returns a copy, so later drawing does not change it. No surface or an unexpected size gives an
// empty vector, which Psnr rates 0.
std::vector<uint32_t> ClientPixels(WndHandle window) {
  Surface* pixels = WndClientPixels(window);
  if (pixels == nullptr || pixels->width() != kWidth || pixels->height() != kHeight) return {};
  return std::vector<uint32_t>(pixels->data(), pixels->data() + kWidth * kHeight);
}

TEST_F(Media, ThePictureAfterASeekIsFfmpegsFrame) {
  ASSERT_NE(Open(Path("clip.avi")), 0u);
  // The first frame, one that is decoded forward from key frame 10, one that is itself a key
  // frame, and the last.
  for (int frame : {0, 17, 40, 49}) {
    SCOPED_TRACE(frame);
    ASSERT_EQ(Command(kMciSeek, frame), 0);
    ASSERT_TRUE(PumpUntilMode(kMciModeStop));
    Bytes want = FfmpegFrame(Path("clip.avi"), Path("frame.raw"), frame);
    ASSERT_EQ(want.size(), static_cast<size_t>(kWidth * kHeight * 4));
    EXPECT_GT(Psnr(ClientPixels(player_), want), 35);
  }
}

TEST_F(Media, TheSourceRectangleIsScaledIntoTheDestination) {
  ASSERT_NE(Open(Path("clip.avi")), 0u);
  ASSERT_EQ(Command(kMciSeek, 12), 0);
  ASSERT_TRUE(PumpUntilMode(kMciModeStop));
  // 80 by 60 pixels at 40, 30, the same cut as the crop filter below, shown at twice its size.
  Rect quarter{40, 30, 120, 90};
  ASSERT_EQ(SendRect(kMciWndPutSource, &quarter), 0);
  Bytes want = FfmpegFrame(Path("clip.avi"), Path("frame.raw"), 12, ",crop=80:60:40:30,scale=160:120:flags=bicubic");
  // The limit is lower than for an unscaled frame, since two scalers need not agree exactly.
  EXPECT_GT(Psnr(ClientPixels(player_), want), 30);
  // A destination far larger than the window draws only what shows.
  Rect huge{-1000000000, -1000000000, 1000000000, 1000000000};
  ASSERT_EQ(SendRect(kMciWndPutDest, &huge), 0);
  std::vector<uint32_t> pixels = ClientPixels(player_);
  // std::all_of holds for an empty range, so an empty picture would otherwise pass.
  ASSERT_FALSE(pixels.empty());
  // It shows one source pixel, all over.
  auto near = [&](uint32_t p) {
    for (int c = 0; c < 24; c += 8)
      if (std::abs(static_cast<int>((p >> c) & 0xFF) - static_cast<int>((pixels[0] >> c) & 0xFF)) > 16) return false;
    return true;
  };
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), near));
}

TEST_F(Media, AReversePlayRunsBackToTheFirstFrame) {
  ASSERT_NE(Open(Path("clip.avi")), 0u);
  ASSERT_EQ(Command(kMciSeek, 8), 0);
  ASSERT_TRUE(PumpUntilMode(kMciModeStop));
  ASSERT_EQ(Command(kMciWndPlayReverse), 0);
  EXPECT_EQ(Send(kMciWndGetMode), kMciModePlay);
  // The play may already have stepped back, but it must not have gone forward.
  EXPECT_LE(Send(kMciWndGetPosition), 8);
  ASSERT_TRUE(PumpUntilMode(kMciModeStop));
  EXPECT_EQ(Send(kMciWndGetPosition), 0);
  EXPECT_GT(Psnr(ClientPixels(player_), FfmpegFrame(Path("clip.avi"), Path("frame.raw"), 0)), 35);
  // From the start there is nothing to play back.
  EXPECT_EQ(Command(kMciWndPlayReverse), 0);
  EXPECT_EQ(Send(kMciWndGetMode), kMciModeStop);
}

TEST_F(Media, TheSoundPlayedIsFfmpegsDecoding) {
  ASSERT_NE(Open(Path("tone.wav")), 0u);
  ASSERT_EQ(Command(kMciPlay), 0);
  ASSERT_TRUE(PumpUntilMode(kMciModeStop));
  WndDestroy(player_);  // closes the device and so the file
  player_ = 0;
  std::string want = Output("ffmpeg -v error -i '" + Path("tone.wav") + "' -f s16le -ac 1 -ar 22050 -");
  Bytes played = ReadBytes(dir_ / "played.wav");
  ASSERT_GT(played.size(), 44u);
  // The sound follows a 44-byte WAV header; the check above keeps this start inside the vector.
  Bytes got(played.begin() + 44, played.end());
  // The sizes must match first, because std::equal takes its length from got alone.
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), reinterpret_cast<const uint8_t*>(want.data())));
}

TEST_F(Media, AtAnotherSpeedThePlayIsSilent) {
  ASSERT_NE(Open(Path("tone.wav")), 0u);
  // Normal speed reads as 1000, so this is four times as fast.
  EXPECT_EQ(Send(kMciWndSetSpeed, 4000), 0);
  EXPECT_EQ(Send(kMciWndGetSpeed), 4000);
  ASSERT_EQ(Command(kMciPlay), 0);
  ASSERT_TRUE(PumpUntilMode(kMciModeStop));
  // The position still runs through the whole second although nothing is heard.
  EXPECT_EQ(Send(kMciWndGetPosition), 1000);
  WndDestroy(player_);
  player_ = 0;
  // The header alone: the file was made, but no sample was written.
  EXPECT_EQ(ReadBytes(dir_ / "played.wav").size(), 44u);
}

TEST_F(Media, OnlyAMediaFileOpens) {
  const std::string names[] = {
      Path("cut.avi"),
      Path("list.m3u8"),
      Path("still.png"),
      Path("missing.avi"),
      "concat:" + Path("clip.avi") + "|" + Path("clip.avi"),
      "http://127.0.0.1:9/clip.avi",
      "CDAUDIO",
      "VCR",
      "videodisc",
      "",
  };
  for (const std::string& name : names) {
    // The window is created even when the medium is refused; the failure shows in its error and
    // mode.
    ASSERT_NE(Open(name), 0u) << name;
    char text[256] = {};
    uint32_t h = AddressTableAdd(text);
    // Goes through WndSend directly because wparam has to carry the buffer size, and Send passes
    // 0.
    EXPECT_NE(WndSend(player_, kMciWndGetError, sizeof text, h), 0) << name;
    AddressTableRemove(h);
    EXPECT_NE(text[0], 0) << name;
    EXPECT_EQ(Send(kMciWndGetMode), kMciModeNotReady) << name;
    WndDestroy(player_);
    player_ = 0;
  }
}

}  // namespace
