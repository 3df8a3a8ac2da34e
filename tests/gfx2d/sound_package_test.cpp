// sound.pkg through scripts: each package of tests/gfx2d/sound runs on a
// machine with the plug-in loaded and the kernel's main window, whose loop
// delivers the wave devices' messages to the hooks; its printed lines must be
// its "// expect: " lines. The devices are the file devices of the platform.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gfx2d/gfx2d_fixture.h"
#include "gfx2d/loop_scripts.h"
#include "kernel/env.h"
#include "kernel/log.h"
#include "kernel/toplevel/loadpak.h"
#include "kernel/toplevel/registration.h"
#include "kernel/toplevel/script.h"
#include "kernel/veskobj.h"
#include "packages.h"
#include "plugin.h"
#include "support/log_capture.h"
#include "support/script_machine.h"
#include "support/sound_files.h"
#include "win/machine_interface.h"
#include "win/mainwnd.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs script packages against wave devices picked by environment variables, then judges them by
// the audio file they leave or by the lines they print and log. A test sets its device variable
// before Run, since the package opens its device during the run, and reads the file only
// afterwards. The last two player tests go on using the machine after Run: they stop a player in
// mid-play and call the script again to see whether a new one can start. The natives' argument
// checks at the end use a separate fixture and need no device.
class SoundScripts : public LoopScripts {
 protected:
  SoundScripts() : LoopScripts("sound") {}
  void TearDown() override {
    // The environment belongs to the whole process, so a variable left set would choose the device
    // of the next test too.
    for (const char* name : {"VESK_WAVE_OUT", "VESK_WAVE_IN", "SDL_AUDIODRIVER"}) unsetenv(name);
    LoopScripts::TearDown();
  }
};

// Asks sox for one header field and returns its output with the line end, which is why the callers
// compare with "2\n" and not "2". A pipe that cannot be opened gives "", and at most 63 bytes are
// kept.
std::string Sox(const std::string& option, const std::filesystem::path& wav) {
  std::string command = "sox --i " + option + " '" + wav.string() + "'";
  FILE* p = popen(command.c_str(), "r");
  char text[64] = {};
  if (p == nullptr) return "";
  size_t n = std::fread(text, 1, sizeof text - 1, p);
  pclose(p);
  return std::string(text, n);
}

// The WAV holds the silent buffers of the start, then a buffer of the
// answer padded with silence.
void ExpectPlayed(const std::filesystem::path& wav, size_t buffer, size_t silent, uint8_t silence,
                  const std::string& answer) {
  Bytes file = ReadBytes(wav);
  // Guards the iterator arithmetic below: 44 bytes of WAV header, the silent buffers and one
  // answer buffer must be there. For play16.pkg that is 44 + 9 * 4096 = 36908 bytes.
  ASSERT_GE(file.size(), 44 + (silent + 1) * buffer);
  auto data = file.begin() + 44;
  EXPECT_EQ(Bytes(data, data + static_cast<ptrdiff_t>(silent * buffer)), Bytes(silent * buffer, silence));
  Bytes want(buffer, silence);
  // The copy has no bound of its own, so the answer must not be longer than a buffer.
  std::copy(answer.begin(), answer.end(), want.begin());
  auto next = data + static_cast<ptrdiff_t>(silent * buffer);
  EXPECT_EQ(Bytes(next, next + static_cast<ptrdiff_t>(buffer)), want);
}

TEST_F(SoundScripts, SixteenBitPlayerWritesSilenceThenTheReflexStrings) {
  auto wav = dir_ / "play.wav";
  setenv("VESK_WAVE_OUT", wav.c_str(), 1);
  Run("play16.pkg");
  EXPECT_EQ(Sox("-c", wav), "2\n");
  EXPECT_EQ(Sox("-b", wav), "16\n");
  EXPECT_EQ(Sox("-r", wav), "8000\n");
  // Silence is 0 in signed 16-bit samples, but 128, the middle of the range, in the unsigned 8-bit
  // samples of the next test.
  ExpectPlayed(wav, 4096, 8, 0, "first");
}

TEST_F(SoundScripts, EightBitAnswersArePaddedAndPendingDrains) {
  auto wav = dir_ / "play8.wav";
  setenv("VESK_WAVE_OUT", wav.c_str(), 1);
  Run("play8_pending.pkg");
  // The restarted player's file: two buffers of silence, then the answers.
  EXPECT_EQ(Sox("-b", wav), "8\n");
  ExpectPlayed(wav, 1024, 2, 128, "0123456789");
}

TEST_F(SoundScripts, RecorderGetsEveryBufferInOrder) {
  Bytes samples(500);
  // Byte i holds i modulo 256, so neighbouring samples differ and the last one, 499, holds 243.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i);
  WriteWav(dir_ / "in.wav", 1, 8000, 8, samples);
  setenv("VESK_WAVE_IN", (dir_ / "in.wav").c_str(), 1);
  Run("record.pkg");
}

TEST_F(SoundScripts, WaveInOpenErrorsAreLogged) {
  // Only the stereo file is written. The other case names a file that does not exist, so one open
  // fails on the device and the other on its format.
  WriteWav(dir_ / "stereo.wav", 2, 8000, 8, Bytes(16, 128));
  const struct {
    const char* file;
    const char* logged;
  } cases[] = {{"missing.wav", "Bad device ID\n"}, {"stereo.wav", "Bad Format\n"}};
  for (const auto& c : cases) {
    setenv("VESK_WAVE_IN", (dir_ / c.file).c_str(), 1);
    // A fresh capture for each case keeps the first case's lines from satisfying the second.
    LogCapture log;
    Run("record_fails.pkg");
    EXPECT_NE(log.at(LogDebug).find(c.logged), std::string::npos) << c.file;
  }
}

TEST_F(SoundScripts, PlayerWithoutADeviceGivesNil) {
  setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
  Run("play_fails.pkg");
}

TEST_F(SoundScripts, SdlPlaysInRealTime) {
  auto raw = dir_ / "sdl.raw";
  // SDL's disk driver writes the bare samples to the named file, without a header.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  Run("play_sdl.pkg");
  // TearDown does not clear this variable, so the test does it itself.
  unsetenv("SDL_DISKAUDIOFILE");
  // Two buffers of silence, then the answers, padded.
  Bytes played = ReadBytes(raw);
  // The answer is found by its first 255 byte, as silence is 128. Without such a byte the distance
  // checked next is 0 and the test stops before it forms the ranges after it.
  auto first = std::find(played.begin(), played.end(), 255);
  ASSERT_GE(played.end() - first, 8000);
  EXPECT_EQ(Bytes(first, first + 4), Bytes(4, 255));
  EXPECT_EQ(Bytes(first + 4, first + 1000), Bytes(996, 128));
}

TEST_F(SoundScripts, UnloadingStopsThePlayerAtOnce) {
  setenv("VESK_WAVE_OUT", (dir_ / "forever.wav").c_str(), 1);
  Run("play_forever.pkg");
  // Closes the streams without pumping any messages, so the script has to find the player idle
  // straight away.
  CloseSoundStreams();
  LogCapture log;
  ASSERT_EQ(ScriptRun(m, "again"), 0);
  EXPECT_EQ(log.at(LogInfo), "idle again\n");
  CloseSoundStreams();
}

TEST_F(SoundScripts, ClosingTheChannelResetsThePlayer) {
  setenv("VESK_WAVE_OUT", (dir_ / "forever.wav").c_str(), 1);
  Run("play_forever.pkg");
  LogCapture log;
  ASSERT_EQ(ObjectDestroyChannelObjects(m, MachineGetRoot(m, RootChannel)), 0);
  // The buffers come back and the device closes; the close reflex is gone
  // with its object.
  for (int i = 0; i < 100 && log.at(LogInfo).find("idle again") == std::string::npos; ++i) {
    // Buffers come back as messages, so each pass pumps before it asks the script again; a pass
    // that comes too early just leads to another, up to 100.
    PumpUntilQuiet();
    ASSERT_EQ(ScriptRun(m, "again"), 0);
  }
  // The new player drains (pending) and closes.
  PumpUntil(log, "close reflex\n");
  // Passes that came too early may have printed other lines, so only the end of the log is
  // compared. The size check keeps the subtraction in substr from wrapping below zero.
  const std::string printed = log.at(LogInfo), tail = "idle again\nclose reflex\n";
  ASSERT_GE(printed.size(), tail.size());
  EXPECT_EQ(printed.substr(printed.size() - tail.size()), tail);
}

// The natives' arguments, without a device.
class SoundNatives : public Gfx2DTest {};

TEST_P(SoundNatives, CountsFlagsAndUncheckedArguments) {
  // Each row is a label, the native, its arguments and the expected result. Counts of 0, 33 and
  // nil give 8, while 1 and 32 are taken as they are.
  CheckNativeCases(m, {
                          {"_sndSetPlayBuffersN", N("_sndSetPlayBuffersN"), {I(0)}, "8"},
                          {"_sndSetPlayBuffersN", N("_sndSetPlayBuffersN"), {I(33)}, "8"},
                          {"_sndSetPlayBuffersN", N("_sndSetPlayBuffersN"), {I(32)}, "32"},
                          {"_sndSetRecBuffersN", N("_sndSetRecBuffersN"), {kNilArg}, "8"},
                          {"_sndSetRecBuffersN", N("_sndSetRecBuffersN"), {I(1)}, "1"},
                          {"_sndSetPending", N("_sndSetPending"), {}, "1"},
                          {"_sndUnsetPending", N("_sndUnsetPending"), {}, "1"},
                          {"_sndPlayStop", N("_sndPlayStop"), {}, "1"},
                          {"_sndRecStop", N("_sndRecStop"), {}, "1"},
                          {"_sndPlayStart", N("_sndPlayStart"), {kNilArg, I(8000), I(0), I(8), I(1)}, "nil"},
                          {"_sndPlayStart", N("_sndPlayStart"), {kNilArg, I(8000), I(1024), I(8), I(0)}, "nil"},
                          {"_sndRecStart", N("_sndRecStart"), {kNilArg, I(-1), I(1024), I(8), I(1)}, "nil"},
                          {"_sndRecStart", N("_sndRecStart"), {kNilArg, I(8000), I(0x40000000), I(16), I(2)}, "nil"},
                          {"_sndSetRflxPlayBuf", N("_sndSetRflxPlayBuf"), {I(2), kNilArg, kNilArg}, "2"},
                      });
}

INSTANTIATE_NATIVE_TEST(SoundNatives);

}  // namespace
