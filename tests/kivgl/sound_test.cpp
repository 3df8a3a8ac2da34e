// The sound engine and the packages Sound and SDSound deprecated:
// conversions, memory and file sounds, and sounds played into a WAV file on
// the device's virtual clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "kernel/env.h"
#include "kernel/natives.h"
#include "kernel/veskobj.h"
#include "kivgl/kivgl_fixture.h"
#include "natives/conventions.h"
#include "platform/sound/sound.h"
#include "sound/memory_sound.h"
#include "sound/mp3_file_sound.h"
#include "sound/notify_thread.h"
#include "sound/pcm_stream_sound.h"
#include "sound/sound_manager.h"
#include "sound/sound_package.h"
#include "sound/sound_recorder.h"
#include "sound/sound_voice.h"
#include "sound/wav_file_sound.h"
#include "support/native_call.h"
#include "support/sound_files.h"

namespace {

// The channel on which the tests create their objects. SoundTest::TearDown destroys whatever is
// still on it, so a test need not destroy its sounds itself.
const Arg kChannel = I(7);

TEST(SoundFormatsTest, ConversionsVolumesAndPans) {
  PcmFormat f = MakePcmFormat(2, 16, 22050);
  // One millisecond is 22.05 frames here, cut to 22 whole frames of 4 bytes, hence 88 both for the
  // fade and for MsToBytes(1). A negative time converts to 0 bytes instead of wrapping to a huge
  // unsigned count.
  EXPECT_EQ(FadeBytes(f), 88u);
  EXPECT_EQ(MsToBytes(1000, f), 88200u);
  EXPECT_EQ(MsToBytes(1, f), 88u);
  EXPECT_EQ(MsToBytes(-5, f), 0u);
  // A second is 88200 bytes, and 441 more are exactly 5 ms.
  EXPECT_EQ(BytesToMs(88200 + 441, f), 1005u);
  // The expected values follow 5000 * log10(volume * master / 10000), cut to an integer and never
  // below -10000. For 100 and 50 that is 5000 * log10(0.5) = -1505; for 99 and 1 it would fall
  // just under the floor and stays at -10000.
  struct Case {
    int32_t volume, master, attenuation;
  } volumes[] = {{100, 100, 0}, {100, 50, -1505}, {10, 100, -5000}, {1, 100, -10000}, {99, 1, -10000}};
  for (const Case& c : volumes) EXPECT_EQ(VoiceAttenuation(c.volume, c.master), c.attenuation) << c.volume;
  // The pan curve is symmetric but not linear: half way gives 3215, more than half of 5827.
  EXPECT_EQ(VoicePan(100), 5827);
  EXPECT_EQ(VoicePan(50), 3215);
  EXPECT_EQ(VoicePan(-100), -5827);
  EXPECT_EQ(PrimaryFormat({true, true}).channels, 2u);
  EXPECT_EQ(PrimaryFormat({false, false}).channels, 1u);
  EXPECT_EQ(PrimaryFormat({false, false}).bits_per_sample, 8u);
}

TEST(SoundFormatsTest, FadesFallAndRise) {
  PcmFormat f = MakePcmFormat(1, 16, 8000);
  // Two pieces of four 16-bit mono frames stand for one region that wraps around the end of a ring
  // buffer, 16 bytes in all.
  std::vector<uint8_t> a(8, 0), b(8, 0);
  for (size_t i = 0; i < 8; i += 2) a[i + 1] = b[i + 1] = 0x40;  // 16384 each
  FadeOut(f, {a.data(), 8, b.data(), 8});
  // Gains 16/16, 14/16 ... across both pieces: continuous over the wrap.
  auto s = [](const std::vector<uint8_t>& v, size_t i) { return static_cast<int16_t>(v[2 * i] | v[2 * i + 1] << 8); };
  EXPECT_EQ(s(a, 0), 16384);
  // The gain is the share of bytes still to come. Frame 3 starts at byte 6 of 16, so 10/16 remain
  // and 16384 becomes 10240. The second piece goes on at 8/16 and does not start again at full
  // level.
  EXPECT_EQ(s(a, 3), 16384 * 10 / 16);
  EXPECT_EQ(s(b, 0), 16384 * 8 / 16);
  EXPECT_EQ(s(b, 3), 16384 * 2 / 16);
  std::vector<uint8_t> c(8, 0);
  for (size_t i = 0; i < 8; i += 2) c[i + 1] = 0x40;
  // A region that does not wrap has a null second piece of length 0. The rise mirrors the fall:
  // frame 2 starts at byte 4 of 8, so its gain is one half, and frame 0 is silent.
  FadeIn(f, {c.data(), 8, nullptr, 0});
  EXPECT_EQ(s(c, 0), 0);
  EXPECT_EQ(s(c, 2), 8192);
}

TEST(SoundFormatsTest, Mp3Headers) {
  Mp3FileSound sound(false);
  // The leading zero byte is not part of the header, so the parser has to search forward for the
  // sync bits.
  const uint8_t frame[] = {0x00, 0xFF, 0xFB, 0x90, 0x00};  // MPEG-1 layer III, 128 kbit/s, 44100 Hz, stereo
  // The frame length is 144 * 128000 / 44100 = 417.96, cut to 417 because the padding bit is
  // clear.
  EXPECT_EQ(sound.ParseFrameHeader(frame, sizeof frame), 417u);
  EXPECT_EQ(sound.info.channels, 2u);
  EXPECT_EQ(sound.info.sampleRate, 44100u);
  EXPECT_EQ(sound.info.bitrate, 128000u);
  const uint8_t none[] = {0xFF, 0xFD, 0x90, 0x00};  // layer II
  EXPECT_EQ(sound.ParseFrameHeader(none, sizeof none), 0u);
  // The duration is worked out while a header is parsed, so dataBytes has to be set before the
  // second call. It counts frames of the truncated length: 4000000 / 417 frames of 1152 samples at
  // 44100 Hz give 250575 ms, where the plain bit rate would give 250000.
  sound.info.dataBytes = 4000000;
  sound.ParseFrameHeader(frame, sizeof frame);
  EXPECT_EQ(sound.info.durationMs, 250575u);
  EXPECT_TRUE(IsFrameHeader(0xFFFB9000u));
  // The sync and layer bits are the same as above, but bitrate index 15 is not allowed in a frame
  // header.
  EXPECT_FALSE(IsFrameHeader(0xFFFBF000u));
}

TEST(SoundFormatsTest, XingAndTagsMeasureAFile) {
  // The process id keeps test processes that run at the same time from sharing a file.
  auto path = std::filesystem::temp_directory_path() / ("vesk-xing-" + std::to_string(getpid()) + ".mp3");
  // An ID3v2 tag has a 10-byte header whose last four bytes give the size of what follows, here
  // 10. The audio therefore starts at byte 20, which dataStart must report.
  std::vector<uint8_t> bytes = {'I', 'D', '3', 2, 0, 0, 0, 0, 0, 10};
  bytes.resize(20, 0);
  std::vector<uint8_t> frame(417, 0);
  frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90, frame[3] = 0x00;
  // For MPEG-1 stereo the Xing tag comes after the 4-byte frame header and 32 bytes of side
  // information, so at byte 36. Its flags, frame count and byte count follow as big-endian words
  // at 40, 44 and 48.
  std::copy_n("Xing", 4, frame.begin() + 36);
  frame[43] = 3;                       // frames and bytes
  frame[46] = 0x03, frame[47] = 0xE8;  // 1000 frames
  frame[50] = 0x01, frame[51] = 0x00;  // 256 bytes
  bytes.insert(bytes.end(), frame.begin(), frame.end());
  WriteBytes(path, bytes);
  FILE* f = std::fopen(path.c_str(), "rb");
  Mp3Info info;
  XingHeader xing;
  ASSERT_TRUE(ParseMp3Info(f, &info, &xing));
  std::fclose(f);
  EXPECT_EQ(info.dataStart, 20u);
  // 1000 frames of 1152 samples at 44100 Hz last 26122.4 ms, cut to 26122. The duration comes from
  // the tag's frame count, although the file holds a single frame.
  EXPECT_EQ(info.durationMs, 26122u);
  EXPECT_EQ(info.isVbr, 1u);
  // The tag's byte count wins over the 417 bytes that are really there.
  EXPECT_EQ(info.dataBytes, 256u);
  std::filesystem::remove(path);
}

TEST(SoundFormatsTest, TheRecordersNoiseGate) {
  SoundRecorder r;
  ASSERT_EQ(r.Init(1, 16, 22050, 50), 0);
  // The threshold is a squared level: 67108864 is 8192 * 8192. The loud samples of 12288 square to
  // 150994944 and lie above it.
  EXPECT_FLOAT_EQ(r.gateThreshold, 67108864.0f);
  std::vector<uint8_t> loud(400), quiet(400, 0);
  // The high bytes 0x30 and 0xD0 alternate, so the samples average to zero and only a measure that
  // ignores the sign can find them loud.
  for (size_t i = 0; i < loud.size(); i += 2) loud[i + 1] = i % 4 == 0 ? 0x30 : 0xD0;  // +-12288
  EXPECT_TRUE(r.NoiseGate(loud.data(), 400));
  // Once opened, the gate holds for ten quiet blocks so that the tail of a sound is not cut off;
  // the eleventh is refused.
  for (int i = 0; i < 10; i++) EXPECT_TRUE(r.NoiseGate(quiet.data(), 400)) << i;
  EXPECT_FALSE(r.NoiseGate(quiet.data(), 400));
  // Init can be called again on the same recorder. With level 0 the gate lets the block through,
  // and three channels or 12 bits are answered with 1.
  ASSERT_EQ(r.Init(1, 8, 22050, 0), 0);
  EXPECT_TRUE(r.NoiseGate(quiet.data(), 400));
  EXPECT_EQ(r.Init(3, 16, 22050, 0), 1);
  EXPECT_EQ(r.Init(1, 12, 22050, 0), 1);
}

// Fixture that gives each test its own directory: sound files go to data, and what the device
// plays is collected in out.wav. Tests create sounds through the natives, hold them by stack slot,
// and look at the C++ voice behind them to check state that the natives do not show.
class SoundTest : public KivGlTest {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("vesk-sound-" + std::to_string(getpid()));
    std::filesystem::create_directories(root_ / "data");
    // Set before the base set-up and removed after the base teardown, so the output path is in
    // place for as long as the machine exists.
    setenv("VESK_SOUND_OUT", (root_ / "out.wav").c_str(), 1);
    KivGlTest::SetUp();
  }
  void TearDown() override {
    // The channel's objects must go first, while the machine they belong to still exists. The
    // directory is removed last, when the sounds no longer need their files.
    ObjectDestroyChannelObjects(m, kChannel.word);
    KivGlTest::TearDown();
    unsetenv("VESK_SOUND_OUT");
    std::filesystem::remove_all(root_);
  }
  // Pushes the value on the machine's stack and answers its slot. Tests pass the slot as Arg::Held
  // and read the value back through StackGetAt, so they carry no raw reference from one native
  // call to the next.
  int32_t Keep(Value v) {
    EXPECT_EQ(StackPush(m, v), 0);
    return StackGetTop(m);
  }
  // Creates a sound without data: it has no size or frequency until asSndLoad or asSndInit gives
  // it a buffer.
  int32_t NewSound(int32_t flags) {
    Value s = CallNative(m, N("asSndCreate"), {kChannel, I(flags)});
    EXPECT_TRUE(ValueIsRef(s));
    return Keep(s);
  }
  // Looks the voice up again on each call. The answer is null once the sound is destroyed, and
  // some tests rely on that, so do not keep the pointer across a destroy.
  SoundVoice* Voice(int32_t slot) { return SoundFromAsSnd(m, StackGetAt(m, slot, 0)); }
  // A 16-bit stereo 44100 Hz ramp of n frames.
  std::vector<uint8_t> Ramp(size_t frames) {
    std::vector<uint8_t> d(frames * 4);
    for (size_t i = 0; i < frames; i++) {
      // Starts at -10000 and climbs by 7 a frame, wrapping after 2858 frames. As 7 and 20000 share
      // no factor, the pattern repeats only after 20000 frames, so a lost or doubled block shows
      // up in a comparison. The subtraction wraps in unsigned arithmetic and the cast brings back
      // the negative value.
      auto v = static_cast<int16_t>(i * 7 % 20000 - 10000);
      d[4 * i] = d[4 * i + 2] = static_cast<uint8_t>(v);
      d[4 * i + 1] = d[4 * i + 3] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
    return d;
  }
  // Waits (without limit of its own: ctest's timeout holds) until it stops.
  void PlayToEnd(int32_t slot) {
    // New sounds start at volume 75. Full volume means an attenuation of 0, which the tests need
    // to compare the output with the source byte by byte.
    ASSERT_NE(ShowCall(m, N("asSndSetVolume"), {Arg::Held(slot), I(100)}), "nil");
    // The flag 0 plays once; a looping sound would keep the loop below waiting for ever.
    ASSERT_NE(ShowCall(m, N("asSndPlay"), {Arg::Held(slot), I(0)}), "nil");
    while (Voice(slot)->buffer->IsPlaying()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // The result is not needed: reading the position is also how this thread notices that the
      // sound has reached its end.
      Voice(slot)->buffer->GetPlayPosition();
    }
  }
  // A path value as the kernel makes it: the full name.
  std::string P(const std::string& name) { return (root_ / "data" / name).string(); }
  // Skips the 44-byte WAV header, so out.wav must already hold at least that much. The file grows
  // over the whole test, and a second sound is found behind the first.
  std::vector<uint8_t> Played() {
    std::vector<uint8_t> all = ReadBytes(root_ / "out.wav");
    return std::vector<uint8_t>(all.begin() + 44, all.end());
  }
  std::filesystem::path root_;
};

TEST_P(SoundTest, NewSoundsAndTheirSettings) {
  // With the flag 64 the sound has a pan that can be read; the sound created with 0 further down
  // answers nil to the same question.
  int32_t s = NewSound(64);
  // asSetVolume answers the 150 it was given, yet asGetVolume then reads 100: the master volume is
  // clamped when stored, not in the answer.
  CheckNativeCases(m, {
                          {"asSndGetVolume", N("asSndGetVolume"), {Arg::Held(s)}, "75"},
                          {"asSndGetPan", N("asSndGetPan"), {Arg::Held(s)}, "0"},
                          {"asSetVolume", N("asSetVolume"), {I(150)}, "150"},
                          {"asGetVolume", N("asGetVolume"), {}, "100"},
                          {"asSndGetSize", N("asSndGetSize"), {Arg::Held(s)}, "nil"},
                          {"asSndIsPlaying", N("asSndIsPlaying"), {Arg::Held(s)}, "0"},
                          {"asSndGetFrequency", N("asSndGetFrequency"), {Arg::Held(s)}, "nil"},
                          {"asSndLoad", N("asSndLoad"), {Arg::Held(s), P("none.wav"), I(0)}, "nil"},
                      });
  ShowCall(m, N("asSndSetVolume"), {Arg::Held(s), I(150)});
  ShowCall(m, N("asSndSetPan"), {Arg::Held(s), I(-300)});
  // The voice clamps its settings as well: 150 becomes 100, and -300 becomes -100.
  EXPECT_EQ(Voice(s)->volume, 100);
  EXPECT_EQ(Voice(s)->pan, -100);
  int32_t plain = NewSound(0);
  EXPECT_EQ(ShowCall(m, N("asSndGetPan"), {Arg::Held(plain)}), "nil");
  EXPECT_EQ(ShowCall(m, N("asSndDestroy"), {Arg::Held(plain)}), "0");
  // The slot still holds the old value, but the sound behind it is gone, so a second destroy gets
  // nil.
  EXPECT_EQ(ShowCall(m, N("asSndDestroy"), {Arg::Held(plain)}), "nil");
}

TEST_P(SoundTest, MemorySoundsFeedCutAndLoop) {
  int32_t s = NewSound(0);
  EXPECT_NE(ShowCall(m, N("asSndInit"), {Arg::Held(s), I(1), I(22050), I(16), I(1)}), "nil");
  SoundBuffer* b = Voice(s)->buffer.get();
  // The format uses 44100 bytes a second. A block is 1/32 of that, 1378.125 cut to 1378, and the
  // buffer holds eight blocks: 11024 bytes.
  EXPECT_EQ(b->blockBytes, 1378u);
  EXPECT_EQ(b->bufferBytes, 11024u);
  std::string data(1000, 'x');
  EXPECT_NE(ShowCall(m, N("asSndFeed"), {Arg::Held(s), data, I(500)}), "nil");
  // The 500 ms count as 22050 bytes on top of the 1000 bytes of data.
  EXPECT_EQ(b->dataLength, 22050u + 1000u);
  // A negative time without data cuts from the sound. 5000 ms would be 220500 bytes, far more than
  // the 23050 stored, so the length stops at 0 and does not wrap.
  EXPECT_NE(ShowCall(m, N("asSndFeed"), {Arg::Held(s), kNilArg, I(-5000)}), "nil");
  EXPECT_EQ(b->dataLength, 0u);
  // With neither data nor a time there is nothing to do, and the call is refused.
  EXPECT_EQ(ShowCall(m, N("asSndFeed"), {Arg::Held(s), kNilArg, kNilArg}), "nil");
  EXPECT_EQ(ShowCall(m, N("asSndInit"), {Arg::Held(s), I(1), I(4000), I(16), I(1)}), "nil");
  EXPECT_EQ(ShowCall(m, N("asSndInit"), {Arg::Held(s), I(1), I(8000), I(24), I(1)}), "nil");
  int32_t c = NewSound(0);
  ShowCall(m, N("asSndInit"), {Arg::Held(c), I(1), I(8000), I(8), I(2)});
  ShowCall(m, N("asSndFeed"), {Arg::Held(c), "abcd", I(0)});
  ShowCall(m, N("asSndPlay"), {Arg::Held(c), I(1)});
  // While the sound plays in a loop it takes no more data: the feed gets nil and the length stays
  // at the four bytes of the first one.
  EXPECT_EQ(ShowCall(m, N("asSndFeed"), {Arg::Held(c), "efgh", I(0)}), "nil");
  EXPECT_EQ(Voice(c)->buffer->dataLength, 4u);
  ShowCall(m, N("asSndStop"), {Arg::Held(c)});
}

TEST_P(SoundTest, AStaticWavPlaysItsSamples) {
  std::vector<uint8_t> ramp = Ramp(4410);
  WriteWav(root_ / "data" / "tone.wav", 2, 44100, 16, ramp);
  int32_t s = NewSound(0);
  ASSERT_NE(ShowCall(m, N("asSndLoad"), {Arg::Held(s), P("tone.wav"), I(1)}), "nil");
  EXPECT_FALSE(Voice(s)->buffer->streaming);  // shorter than eight blocks
  // The size is in milliseconds: 4410 frames at 44100 Hz.
  EXPECT_EQ(ShowCall(m, N("asSndGetSize"), {Arg::Held(s)}), "100");
  // A quarter of a second at 176400 bytes a second. Eight such blocks hold two seconds, and this
  // file of 17640 bytes fits without streaming.
  EXPECT_EQ(Voice(s)->buffer->blockBytes, 44100u);
  PlayToEnd(s);
  std::vector<uint8_t> played = Played();
  // The device may write more than the sound itself, so only the beginning of the output is
  // compared.
  ASSERT_GE(played.size(), ramp.size());
  EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), played.begin()));
}

TEST_P(SoundTest, AStreamingWavIsRefilledToItsEnd) {
  // Three seconds are 529200 bytes, twelve blocks of 44100, while the buffer holds eight. At least
  // four blocks must be refilled during play, and a late or misplaced refill breaks the comparison
  // below.
  std::vector<uint8_t> ramp = Ramp(44100 * 3);
  WriteWav(root_ / "data" / "long.wav", 2, 44100, 16, ramp);
  int32_t s = NewSound(0);
  ASSERT_NE(ShowCall(m, N("asSndLoad"), {Arg::Held(s), P("long.wav"), I(1)}), "nil");
  ASSERT_TRUE(Voice(s)->buffer->streaming);
  PlayToEnd(s);
  std::vector<uint8_t> played = Played();
  ASSERT_GE(played.size(), ramp.size());
  EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), played.begin()));
}

TEST_P(SoundTest, PausedSoundsStartWhenResumed) {
  WriteWav(root_ / "data" / "tone.wav", 2, 44100, 16, Ramp(4410));
  int32_t s = NewSound(0);
  ASSERT_NE(ShowCall(m, N("asSndLoad"), {Arg::Held(s), P("tone.wav"), I(0)}), "nil");
  EXPECT_EQ(ShowCall(m, N("asDisableAllSnd"), {}), "0");
  // While sounds are disabled, play answers nil but is remembered together with its loop flag.
  // asEnableAllSnd then starts the sound, and it loops.
  EXPECT_EQ(ShowCall(m, N("asSndPlay"), {Arg::Held(s), I(1)}), "nil");
  EXPECT_EQ(ShowCall(m, N("asSndIsPlaying"), {Arg::Held(s)}), "0");
  EXPECT_EQ(ShowCall(m, N("asEnableAllSnd"), {}), "0");
  EXPECT_EQ(ShowCall(m, N("asSndIsPlaying"), {Arg::Held(s)}), "1");
  EXPECT_TRUE(Voice(s)->buffer->looping);
  ShowCall(m, N("asSndStop"), {Arg::Held(s)});
  // Any flag above zero loops; zero, negative numbers and nil play once. The sound is stopped
  // after each case so that the next play starts afresh.
  struct Case {
    Arg flag;
    bool loops;
  } plays[] = {{I(1), true}, {I(0), false}, {I(-1), false}, {kNilArg, false}, {I(7), true}};
  for (const Case& c : plays) {
    ShowCall(m, N("asSndPlay"), {Arg::Held(s), c.flag});
    EXPECT_EQ(Voice(s)->buffer->looping, c.loops) << Show(m, c.flag.word);
    ShowCall(m, N("asSndStop"), {Arg::Held(s)});
  }
  // A time before the start is clamped to 0 rather than refused. The position can be set and read
  // back although the sound is stopped.
  EXPECT_NE(ShowCall(m, N("asSndSetTime"), {Arg::Held(s), I(-500), I(0)}), "nil");
  EXPECT_EQ(ShowCall(m, N("asSndGetTime"), {Arg::Held(s)}), "0");
  EXPECT_NE(ShowCall(m, N("asSndSetTime"), {Arg::Held(s), I(50), I(0)}), "nil");
  EXPECT_EQ(ShowCall(m, N("asSndGetTime"), {Arg::Held(s)}), "50");
}

TEST_P(SoundTest, SeeksAndUnsupportedFiles) {
  WriteWav(root_ / "data" / "tone.wav", 2, 44100, 16, Ramp(44100));
  WriteBytes(root_ / "data" / "junk.wav", {1, 2, 3});
  int32_t s = NewSound(0);
  ASSERT_NE(ShowCall(m, N("asSndLoad"), {Arg::Held(s), P("tone.wav"), I(0)}), "nil");
  // The last argument is required: nil fails even for a file that has just been loaded.
  EXPECT_EQ(ShowCall(m, N("asSndLoad"), {Arg::Held(s), P("tone.wav"), kNilArg}), "nil");
  SoundBuffer* b = Voice(s)->buffer.get();
  // From the start, the offset counts by its size only, so -1000 lands on byte 1000.
  b->SeekTo(-1000, 0);
  EXPECT_EQ(b->GetPlayPosition(), 1000u);
  // Measured from the end, 16777216 bytes reach far past the start of the 176400 bytes of data, so
  // the position stops at 0.
  b->SeekTo(1 << 24, 2);
  EXPECT_EQ(b->GetPlayPosition(), 0u);
  // A file that cannot be read must not cost the sound what it already has: the load fails before
  // the old buffer is given up.
  EXPECT_EQ(ShowCall(m, N("asSndLoad"), {Arg::Held(s), P("junk.wav"), I(0)}), "nil");
  EXPECT_NE(Voice(s)->buffer, nullptr);  // keeps its data
}

TEST_P(SoundTest, WaveReaders) {
  std::vector<uint8_t> data(30000);
  // The pattern repeats every 256 bytes, and 30000 is not a multiple of that, so a read that wraps
  // at the wrong byte does not match.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 13);
  WriteWav(root_ / "data" / "r.wav", 1, 22050, 8, data);
  int32_t w = Keep(CallNative(m, N("asWaveCreate"), {kChannel, P("r.wav")}));
  // The bytes a looping reader should deliver: n of them from a given offset, starting over at the
  // end of the data.
  auto bytes = [&](size_t from, size_t n) {
    std::string t;
    for (size_t i = 0; i < n; i++) t += static_cast<char>(data[(from + i) % data.size()]);
    return t;
  };
  EXPECT_EQ(ShowCall(m, N("asWaveGetInfo"), {Arg::Held(w)}), "(30000 1 22050 8)");
  auto read = [&](Arg n, Arg loop) { return StringBytes(m, CallNative(m, N("asWaveRead"), {Arg::Held(w), n, loop})); };
  EXPECT_EQ(read(I(15000), I(0)), bytes(0, 15000));
  // A nil count means the rest of the data, here the second 15000 bytes. Even with the loop flag
  // set it does not go round.
  EXPECT_EQ(read(kNilArg, I(1)), bytes(15000, 15000));
  ShowCall(m, N("asWaveSeek"), {Arg::Held(w), I(0), I(0)});
  // Three full passes of 30000 bytes and 10000 of a fourth, all in one read.
  EXPECT_EQ(read(I(100000), I(1)), bytes(0, 100000));
  // Offset 0 from the end leaves nothing to read. That gives an empty string, not nil; nil is the
  // answer of a destroyed reader, as the last check shows.
  ShowCall(m, N("asWaveSeek"), {Arg::Held(w), I(0), I(2)});
  EXPECT_EQ(ShowCall(m, N("asWaveRead"), {Arg::Held(w), kNilArg, kNilArg}), "\"\"");
  EXPECT_EQ(ShowCall(m, N("asWaveCreate"), {kChannel, P("none.wav")}), "nil");
  EXPECT_EQ(ShowCall(m, N("asWaveDestroy"), {Arg::Held(w)}), "0");
  EXPECT_EQ(ShowCall(m, N("asWaveRead"), {Arg::Held(w), I(1), I(0)}), "nil");
}

// An MP3 that ffmpeg encodes: seconds of a tone, 44100 Hz stereo at
// 128 kbit/s, without tags or a Xing frame.
std::vector<uint8_t> MakeMp3(const std::filesystem::path& path, int seconds) {
  // Needs ffmpeg on the search path. The path is put in single quotes for the shell, so it must
  // not contain one itself.
  std::string command =
      "ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds) +
      "' -ac 2 "
      "-b:a 128k -id3v2_version 0 -write_xing 0 '" +
      path.string() + "'";
  // std::system returns when ffmpeg has finished, so the file is complete when it is read. EXPECT
  // is used because ASSERT cannot return from a function that has a result.
  EXPECT_EQ(std::system(command.c_str()), 0);
  return ReadBytes(path);
}

TEST_P(SoundTest, Mp3FramesAndFiles) {
  std::vector<uint8_t> file = MakeMp3(root_ / "data" / "tone.mp3", 1);
  ASSERT_GT(file.size(), 1000u);
  std::string bytes(file.begin(), file.end());
  EXPECT_EQ(ShowCall(m, N("asMp3GetFrameInfo"), {bytes.substr(0, 8)}), "(2 44100 16 128000)");
  EXPECT_EQ(ShowCall(m, N("asMp3GetFrameInfo"), {"no frame"}), "nil");
  int32_t d = Keep(CallNative(m, N("asMp3Create"), {kChannel}));
  // 200 bytes are less than one frame of about 417, so nothing can be decoded yet. The decoder
  // must keep them, since the next call goes on at byte 200.
  EXPECT_EQ(ShowCall(m, N("asMp3Decode"), {Arg::Held(d), bytes.substr(0, 200)}), "nil");
  Value pcm = CallNative(m, N("asMp3Decode"), {Arg::Held(d), bytes.substr(200)});
  ASSERT_TRUE(ValueIsRef(pcm));
  // One call answers one frame, however much it was fed: 1152 samples of 2 channels and 2 bytes
  // are 4608 bytes.
  EXPECT_EQ(BlockGetField0(m, RefBlock(pcm)), 4608);
  int32_t s = NewSound(0);
  ASSERT_NE(ShowCall(m, N("asSndLoad"), {Arg::Held(s), P("tone.mp3"), I(1)}), "nil");
  SoundBuffer* b = Voice(s)->buffer.get();
  EXPECT_TRUE(b->isMp3);
  EXPECT_EQ(b->blockBytes, 4u * 4608u * 4u);  // block align x frame bytes x 4
  PlayToEnd(s);
  std::vector<uint8_t> played = Played();
  // About a second of sound, not silent.
  EXPECT_GE(played.size(), 4u * 44100u * 9 / 10);
  int32_t peak = 0;
  for (size_t i = 0; i + 1 < played.size(); i += 2)
    peak = std::max(peak, std::abs(static_cast<int16_t>(played[i] | played[i + 1] << 8)));
  EXPECT_GT(peak, 1000);
  // Five seconds stream through eight blocks that the decoder refills.
  MakeMp3(root_ / "data" / "long.mp3", 5);
  ASSERT_NE(ShowCall(m, N("asSndLoad"), {Arg::Held(s), P("long.mp3"), I(1)}), "nil");
  // Eight blocks of 73728 bytes hold about 3.3 seconds. The one-second file fits into them; five
  // seconds, 882000 bytes, do not.
  EXPECT_TRUE(Voice(s)->buffer->streaming);
  // out.wav still contains the first tone, so the second one is measured by how much the file
  // grows.
  size_t before = Played().size();
  PlayToEnd(s);
  EXPECT_GE(Played().size() - before, 4u * 44100u * 49 / 10);
}

// The machine's thread restarts a stream and meets its end while the
// notification thread refills its blocks from the same decoder: one reads
// the source at a time.
TEST_P(SoundTest, AStreamRestartsWhileItsBlocksAreRefilled) {
  // Four seconds are 705600 bytes, more than the 589824 of the eight blocks, so the sound has to
  // stream and the notification thread has work to do.
  MakeMp3(root_ / "data" / "long.mp3", 4);
  int32_t s = NewSound(0);
  ASSERT_NE(ShowCall(m, N("asSndLoad"), {Arg::Held(s), P("long.mp3"), I(1)}), "nil");
  SoundBuffer* b = Voice(s)->buffer.get();
  ASSERT_TRUE(b->streaming);
  ASSERT_NE(ShowCall(m, N("asSndPlay"), {Arg::Held(s), I(1)}), "nil");
  // Each reset makes this thread start the source over while refills may be under way. Many rounds
  // give the two threads a chance to meet, and a position beyond the data would show that they got
  // in each other's way.
  for (int round = 0; round < 50; round++) {
    ASSERT_NE(ShowCall(m, N("asSndReset"), {Arg::Held(s)}), "nil");
    EXPECT_LE(b->GetPlayPosition(), b->dataLength);
  }
  // Then its end, met by this thread's readings and the end marker at once.
  ASSERT_NE(ShowCall(m, N("asSndPlay"), {Arg::Held(s), I(0)}), "nil");
  while (b->IsPlaying()) EXPECT_LE(b->GetPlayPosition(), b->dataLength);
  // A sound that has ended is back at its start.
  EXPECT_EQ(b->GetPlayPosition(), 0u);
}

// A WAV of a constant level, 44100 Hz 16-bit stereo.
std::vector<uint8_t> Level(size_t frames, int16_t v) {
  // With a constant level, every change in the output comes from a fade and can be worked out
  // frame by frame.
  std::vector<uint8_t> d(frames * 4);
  for (size_t i = 0; i < d.size(); i += 2) {
    d[i] = static_cast<uint8_t>(v);
    d[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  }
  return d;
}

TEST_P(SoundTest, AQueuedFileFollowsWithFades) {
  // Two and a half seconds, 441000 bytes a file, which is more than the buffer's 352800, so the
  // change from one file to the next happens while streaming.
  const size_t frames = 44100 * 5 / 2;
  WriteWav(root_ / "data" / "a.wav", 2, 44100, 16, Level(frames, 8000));
  WriteWav(root_ / "data" / "b.wav", 2, 44100, 16, Level(frames, -8000));
  WriteWav(root_ / "data" / "mono.wav", 1, 44100, 16, Level(frames, 1));
  int32_t s = NewSound(0);
  ASSERT_NE(ShowCall(m, N("asSndLoad"), {Arg::Held(s), P("a.wav"), I(1)}), "nil");
  // The queued file has to match the format of the one playing, and a mono file cannot follow a
  // stereo one.
  EXPECT_EQ(ShowCall(m, N("asSndNext"), {Arg::Held(s), kNilArg, kNilArg, P("mono.wav")}), "nil");
  ASSERT_NE(ShowCall(m, N("asSndNext"), {Arg::Held(s), kNilArg, kNilArg, P("b.wav")}), "nil");
  PlayToEnd(s);
  std::vector<uint8_t> out = Played();
  auto left = [&](size_t frame) { return static_cast<int16_t>(out[4 * frame] | out[4 * frame + 1] << 8); };
  // The files follow each other without overlap or gap: two times frames, 4 bytes each.
  ASSERT_GE(out.size(), 8 * frames);
  // 1 ms is 44 frames: the first of them at full level, falling by 4/176 a frame.
  EXPECT_EQ(left(frames - 45), 8000);
  EXPECT_EQ(left(frames - 44), 8000);
  // The last frame of the fade has 4 of its 176 bytes left: 8000 * 4 / 176 is 181, not yet zero.
  EXPECT_EQ(left(frames - 1), 8000 * 4 / 176);
  EXPECT_EQ(left(frames), 0);
  // The second file rises from silence over its first 44 frames. At frame 22 it is 88 bytes in,
  // half way, so the level is -4000.
  EXPECT_EQ(left(frames + 22), -8000 * 88 / 176);
  EXPECT_EQ(left(frames + 44), -8000);
  // The second file has no successor, so its end keeps the full level.
  EXPECT_EQ(left(2 * frames - 1), -8000);
}

TEST_P(SoundTest, MarkersJoinTheirEntries) {
  // The extra 100 frames put the end of the data 400 bytes past a block boundary, so the end
  // marker cannot share the entry of a block.
  WriteWav(root_ / "data" / "long.wav", 2, 44100, 16, Level(44100 * 3 + 100, 0));
  int32_t s = NewSound(0);
  ASSERT_NE(ShowCall(m, N("asSndLoad"), {Arg::Held(s), P("long.wav"), I(1)}), "nil");
  SoundBuffer* b = Voice(s)->buffer.get();
  NotifyThread* t = b->notifyThread.get();
  ASSERT_NE(t, nullptr);
  // The thread works with the entries, so it must be stopped before this test reads and changes
  // them.
  t->Stop();
  // Eight block entries, then the end marker's.
  ASSERT_EQ(t->entries.size(), 9u);
  EXPECT_EQ(t->entries[8].markers, std::vector<uint32_t>{b->dataLength - 1});
  // The last byte of the second block, which is the position entry 1 already watches.
  t->AddMarker(b->blockBytes * 2 - 1, false);
  // One buffer length further on is the same place in the ring, so this marker joins entry 1 too.
  // Entries are matched by position within the buffer, markers keep their position in the data.
  t->AddMarker(b->blockBytes * 2 - 1 + b->bufferBytes, false);
  // No entry watches byte 1000, so this marker gets one of its own, the tenth.
  t->AddMarker(1000, false);
  EXPECT_EQ(t->entries[1].markers.size(), 2u);
  EXPECT_EQ(t->entries.size(), 10u);
  // Removes the added markers and the entry made for one of them, but keeps the eight block
  // entries and the end marker, without which the stream could not be refilled or ended.
  t->ClearMarkers();
  EXPECT_EQ(t->entries.size(), 9u);
  EXPECT_TRUE(t->entries[1].markers.empty());
  EXPECT_EQ(t->entries[8].endIndex, 0);
  // The positions are installed again before the thread starts, so that it is running as usual
  // when the sound is torn down.
  EXPECT_EQ(t->InstallPositions(), 0);
  EXPECT_EQ(t->Start(), 0);
}

TEST_P(SoundTest, SoundsAndTheListenerInAScene) {
  int32_t s3d = Keep(CallNative(m, N("M3create"), {kChannel, I(0), I(0), I(0), I(0), I(0)}));
  WriteWav(root_ / "data" / "tone.wav", 1, 22050, 16, std::vector<uint8_t>(44100, 0));
  int32_t plain = NewSound(0);
  // A sound created without the 3D flags cannot be placed in a scene.
  EXPECT_EQ(ShowCall(m, N("as3dSndCreate"), {Arg::Held(s3d), Arg::Held(plain), I(0)}), "nil");
  int32_t s = NewSound(131088);
  ASSERT_NE(ShowCall(m, N("asSndLoad"), {Arg::Held(s), P("tone.wav"), I(0)}), "nil");
  int32_t node = Keep(CallNative(m, N("as3dSndCreate"), {Arg::Held(s3d), Arg::Held(s), I(0)}));
  ASSERT_TRUE(ValueIsRef(StackGetAt(m, node, 0)));
  // A sound has one node in the scene: creating it again answers the same node.
  EXPECT_EQ(CallNative(m, N("as3dSndCreate"), {Arg::Held(s3d), Arg::Held(s), I(0)}), StackGetAt(m, node, 0));
  auto call = [&](const char* name, std::vector<Arg> more) {
    std::vector<Arg> a = {Arg::Held(s3d), Arg::Held(node)};
    a.insert(a.end(), more.begin(), more.end());
    return ShowCall(m, N(name), a);
  };
  // Both distances are written on each call, so nil does not mean unchanged. In the second call
  // nil puts the first one back to 100, and -3 is clamped to 0.
  call("as3dSndSetDistance", {I(150), kNilArg});
  EXPECT_EQ(call("as3dSndGetDistance", {}), "(150 nil)");
  call("as3dSndSetDistance", {kNilArg, I(-3)});
  EXPECT_EQ(call("as3dSndGetDistance", {}), "(100 0)");
  // Cone angles are clamped to 0 through 360 here, where the SDSound natives refuse a bad angle.
  call("as3dSndSetCone", {T({I(400), I(-5)}), I(50)});
  EXPECT_EQ(call("as3dSndGetCone", {}), "(360 0 50)");
  int32_t listener = Keep(CallNative(m, N("as3dListenerCreate"), {Arg::Held(s3d)}));
  ASSERT_TRUE(ValueIsRef(StackGetAt(m, listener, 0)));
  EXPECT_EQ(ShowCall(m, N("as3dListenerGetRollOff"), {Arg::Held(s3d), Arg::Held(listener)}), "100");
  ShowCall(m, N("as3dListenerSetRollOff"), {Arg::Held(s3d), Arg::Held(listener), I(2500)});
  EXPECT_EQ(ShowCall(m, N("as3dListenerGetRollOff"), {Arg::Held(s3d), Arg::Held(listener)}), "1000");
  // A sound node is an object of the same session but not a listener, so the listener natives
  // refuse it.
  EXPECT_EQ(ShowCall(m, N("as3dListenerGetRollOff"), {Arg::Held(s3d), Arg::Held(node)}), "nil");
  ShowCall(m, N("as3dListenerSetActive"), {Arg::Held(s3d), Arg::Held(listener)});
  EXPECT_EQ(SessionFromS3d(m, StackGetAt(m, s3d, 0))->listener, ObjectFromH3d(m, StackGetAt(m, listener, 0)));
  // Destroying the sound deletes its node.
  EXPECT_EQ(ShowCall(m, N("asSndDestroy"), {Arg::Held(s)}), "0");
  EXPECT_EQ(ObjectFromH3d(m, StackGetAt(m, node, 0)), nullptr);
  // A linked sound goes with its deleted node.
  int32_t linked = NewSound(131088);
  // The last argument ties the sound to its node: with 1 the sound is destroyed when the node is
  // deleted. No file is loaded here; the flags alone allow the node.
  int32_t other = Keep(CallNative(m, N("as3dSndCreate"), {Arg::Held(s3d), Arg::Held(linked), I(1)}));
  EXPECT_EQ(ShowCall(m, N("M3delObj"), {Arg::Held(s3d), Arg::Held(other)}), "0");
  EXPECT_EQ(Voice(linked), nullptr);
}

INSTANTIATE_NATIVE_TEST(SoundTest);

}  // namespace

TEST_P(SoundTest, EasySoundPlayerBlocks) {
  // Each of these is refused before a player exists. 1 << 30 frames of 4 bytes are 2^32 bytes,
  // which would be 0 in 32 bits, so the size has to be checked without overflow.
  struct Case {
    const char* label;
    int32_t rate, frames, bits, channels;
    const char* answer;
  } cases[] = {
      {"rate too low", 4000, 1024, 16, 1, "nil"},    {"24 bits", 22050, 1024, 24, 1, "nil"},
      {"no frames", 22050, 0, 16, 1, "nil"},         {"blocks beyond a buffer", 22050, 1 << 30, 16, 2, "nil"},
      {"three channels", 22050, 1024, 16, 3, "nil"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShowCall(m, N("_sndPlayStart"), {kChannel, I(c.rate), I(c.frames), I(c.bits), I(c.channels)}), c.answer)
        << c.label;
  EXPECT_EQ(ShowCall(m, N("_sndPlayStart"), {kChannel, kNilArg, I(1024), I(16), I(1)}), "nil");
  // Stopping is allowed when nothing plays.
  EXPECT_EQ(ShowCall(m, N("_sndPlayStop"), {}), "1");
  EXPECT_EQ(ShowCall(m, N("_sndPlayStart"), {kChannel, I(22050), I(1024), I(16), I(1)}), "1");
  // A second player replaces the first.
  EXPECT_EQ(ShowCall(m, N("_sndPlayStart"), {kChannel, I(8000), I(100), I(8), I(2)}), "1");
  EXPECT_EQ(ShowCall(m, N("_sndSetPending"), {}), "1");
  EXPECT_EQ(ShowCall(m, N("_sndPlayStop"), {}), "1");
}

TEST_P(SoundTest, APcmStreamBlockIsPaddedWithSilence) {
  ASSERT_TRUE(GetSoundManager());
  for (int32_t bits : {8, 16}) {
    PcmStreamSound s;
    // The block is given in frames: 4096 at 8 bits and 2048 at 16, so both formats have blocks of
    // 4096 bytes and share the offsets below.
    ASSERT_EQ(s.SetFormat(1, bits, 22050, 4096 * 8 / bits), 0);
    ASSERT_EQ(s.blockBytes, 4096u);
    ASSERT_EQ(s.CreateStreamingBuffer(0x18180), 0);
    // 8-bit samples are unsigned with their middle at 128, while 16-bit samples are signed and
    // rest at 0.
    uint8_t silence = bits == 8 ? 128 : 0;
    std::vector<uint8_t> data(100, '@');
    // Into the last block and past it: the padding wraps to the start.
    s.WriteBlock(7 * 4096 + 50, 4096, data.data(), data.size());
    PcmPieces p;
    s.dsBuffer->Region(0, s.bufferBytes, &p.first, &p.firstBytes, &p.second, &p.secondBytes);
    ASSERT_EQ(p.firstBytes, 8u * 4096u);
    std::vector<uint8_t> all(p.first, p.first + p.firstBytes);
    EXPECT_EQ(std::count(all.begin(), all.end(), '@'), 100) << bits;
    EXPECT_EQ(all[7 * 4096 + 149], '@');
    EXPECT_EQ(all[7 * 4096 + 150], silence);
    EXPECT_EQ(all[49], silence);
    // Not playing, a read is silence of the whole length.
    std::vector<uint8_t> block(64, 7);
    EXPECT_EQ(s.Read(block.data(), 64), 64);
    EXPECT_EQ(std::count(block.begin(), block.end(), silence), 64);
    EXPECT_EQ(s.GetDurationMs(), 0u);
  }
}

// The buffers of SDSound are voices like those of Sound, so the helpers of SoundTest work on their
// slots as well.
class SDSoundTest : public SoundTest {
 protected:
  int32_t Device() {
    Value ds = CallNative(m, N("_CreateDirectSound"), {kChannel, I(0), I(0), I(0), I(0), kNilArg});
    EXPECT_TRUE(ValueIsRef(ds));
    return Keep(ds);
  }
  // A buffer of (channels, rate, bits, frames, flags) or nil.
  Value Buffer(const char* name, int32_t ds, std::vector<int32_t> p) {
    std::vector<Arg> a = {kChannel, Arg::Held(ds)};
    for (int32_t v : p) a.push_back(I(v));
    return CallNative(m, N(name), a);
  }
  // The text of untyped float answers: one, or their tuple.
  std::string Fl(std::vector<float> v) {
    if (v.size() == 1) return Show(m, FloatValue(v[0]));
    std::string t = "(";
    for (float f : v) t += (t.size() > 1 ? " " : "") + Show(m, FloatValue(f));
    return t + ")";
  }
  // For buffers known to exist: neither the voice nor its buffer is checked for null.
  SoundOutBuffer* Out(int32_t slot) { return Voice(slot)->buffer->dsBuffer.get(); }
  // Copies the whole buffer memory. A region that starts at 0 does not wrap, so the first piece
  // holds all of it.
  std::vector<uint8_t> Memory(int32_t slot) {
    PcmPieces p;
    Out(slot)->Region(0, Out(slot)->bytes(), &p.first, &p.firstBytes, &p.second, &p.secondBytes);
    return std::vector<uint8_t>(p.first, p.first + p.firstBytes);
  }
};

TEST_P(SDSoundTest, StaticBuffersAreCheckedAndWrittenAcrossTheirEnd) {
  int32_t ds = Device();
  struct Case {
    const char* label;
    std::vector<int32_t> params;
  } refused[] = {
      {"three channels", {3, 22050, 16, 100, 0}}, {"12 bits", {1, 22050, 12, 100, 0}},
      {"rate 4000", {1, 4000, 16, 100, 0}},       {"no frames", {1, 22050, 16, 0, 0}},
      {"negative frames", {1, 22050, 16, -5, 0}},
  };
  for (const Case& c : refused) EXPECT_EQ(Buffer("_CreateSoundBuffer", ds, c.params), kNil) << c.label;
  EXPECT_EQ(ShowCall(m, N("_CreateSoundBuffer"), {kChannel, kNilArg, I(1), I(22050), I(16), I(10), I(0)}), "nil");
  int32_t b = Keep(Buffer("_CreateSoundBuffer", ds, {2, 22050, 16, 22050, 1}));
  ASSERT_NE(Voice(b), nullptr);
  EXPECT_EQ(Out(b)->bytes(), 88200u);
  EXPECT_FALSE(Out(b)->spatial());
  std::string data(200, 'a');
  data += std::string(200, 'b');
  // 400 bytes written 200 before the end of 88200: the a's fill the end and the b's go on at the
  // start. Byte 200 is then the first one not written, still 0.
  EXPECT_NE(ShowCall(m, N("_SETSoundBuffer"), {Arg::Held(b), data, I(88000)}), "nil");
  std::vector<uint8_t> mem = Memory(b);
  EXPECT_EQ(std::count(mem.end() - 200, mem.end(), 'a'), 200);
  EXPECT_EQ(std::count(mem.begin(), mem.begin() + 200, 'b'), 200);
  EXPECT_EQ(mem[200], 0);
  // The device refuses a region past the buffer or longer than it.
  EXPECT_EQ(ShowCall(m, N("_SETSoundBuffer"), {Arg::Held(b), "x", I(88200)}), "nil");
  EXPECT_EQ(ShowCall(m, N("_SETSoundBuffer"), {Arg::Held(b), std::string(88201, 'x'), I(0)}), "nil");
  EXPECT_EQ(ShowCall(m, N("_SETSoundBuffer"), {Arg::Held(b), kNilArg, I(0)}), "nil");
  // A nil offset writes at the start.
  EXPECT_NE(ShowCall(m, N("_SETSoundBuffer"), {Arg::Held(b), "zz", kNilArg}), "nil");
  EXPECT_EQ(Memory(b)[0], 'z');
  // A copy shares the memory.
  int32_t copy = Keep(CallNative(m, N("_CopySoundBuffer"), {kChannel, Arg::Held(ds), Arg::Held(b)}));
  ShowCall(m, N("_SETSoundBuffer"), {Arg::Held(copy), "q", I(5)});
  EXPECT_EQ(Memory(b)[5], 'q');
  CheckNativeCases(m, {
                          {"stream", N("_CreateSoundStream"), {kChannel, Arg::Held(ds), "x", I(0)}, "nil"},
                          {"volume", N("_GETVolume"), {Arg::Held(b)}, "75"},
                          {"pan", N("_GETPan"), {Arg::Held(b)}, "0"},
                          {"frequency", N("_GETFrequency"), {Arg::Held(b)}, "22050"},
                          {"play position", N("_GETPlayPosition"), {Arg::Held(b)}, "0"},
                          {"set position", N("_SETPlayPosition"), {Arg::Held(b), I(88200)}, "nil"},
                          {"not 3D", N("_GETPosition3D"), {Arg::Held(b)}, "nil"},
                      });
  EXPECT_NE(ShowCall(m, N("_SETPlayPosition"), {Arg::Held(b), I(400)}), "nil");
  // While the buffer is stopped, the write position is the play position.
  EXPECT_EQ(ShowCall(m, N("_GETWritePosition"), {Arg::Held(b)}), "400");
  // The buffers are children of the device object.
  EXPECT_EQ(ShowCall(m, N("_ReleaseDirectSound"), {Arg::Held(ds)}), "0");
  EXPECT_EQ(Voice(b), nullptr);
  EXPECT_EQ(Voice(copy), nullptr);
  // The released device still sits in its slot but can no longer make buffers.
  EXPECT_EQ(Buffer("_CreateSoundBuffer", ds, {1, 22050, 16, 100, 0}), kNil);
}

TEST_P(SDSoundTest, AWrittenBufferPlaysAndLoops) {
  int32_t ds = Device();
  std::vector<uint8_t> ramp = Ramp(4410);
  // The buffer has exactly as many frames as the ramp, so one pass plays all of it.
  int32_t b = Keep(Buffer("_CreateSoundBuffer", ds, {2, 44100, 16, 4410, 1}));
  ShowCall(m, N("_SETSoundBuffer"), {Arg::Held(b), std::string(ramp.begin(), ramp.end()), I(0)});
  PlayToEnd(b);
  std::vector<uint8_t> played = Played();
  ASSERT_GE(played.size(), ramp.size());
  EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), played.begin()));
  EXPECT_NE(ShowCall(m, N("_PLAYSoundBuffer"), {Arg::Held(b), I(1)}), "nil");
  EXPECT_TRUE(Voice(b)->buffer->looping);
  EXPECT_TRUE(Out(b)->Playing());
  EXPECT_NE(ShowCall(m, N("_STOPSoundBuffer"), {Arg::Held(b)}), "nil");
  EXPECT_FALSE(Out(b)->Playing());
}

TEST_P(SDSoundTest, ThreeDParametersAndTheListener) {
  int32_t ds = Device();
  int32_t b = Keep(Buffer("_CreateSoundBuffer3D", ds, {1, 22050, 16, 1000, 4}));
  ASSERT_NE(Voice(b), nullptr);
  EXPECT_TRUE(Out(b)->spatial());
  // The 3D variant adds 0x10 and 0x20000 to the flags, the same bits as the 131088 that the scene
  // test passes to asSndCreate.
  EXPECT_EQ(Voice(b)->creationFlags, 0x180E8 | 0x10 | 0x20000);
  auto on = [&](const char* name, std::vector<Arg> more) {
    std::vector<Arg> a = {Arg::Held(b)};
    a.insert(a.end(), more.begin(), more.end());
    return ShowCall(m, N(name), a);
  };
  // taken tells whether the setter answers something other than nil. The order of the rows
  // matters: a refused value comes before an accepted one, and the getters afterwards must show
  // the accepted one.
  struct Case {
    const char* set;
    std::vector<Arg> args;
    bool taken;
  } sets[] = {
      {"_SETOperationMode", {I(3)}, false},
      {"_SETOperationMode", {I(1)}, true},
      {"_SETConeOutsideVolume", {I(1)}, false},
      {"_SETConeOutsideVolume", {I(-600)}, true},
      {"_SETMinDistance", {F(0)}, false},
      {"_SETMinDistance", {F(2.5f)}, true},
      {"_SETMaxDistance", {F(50)}, true},
      {"_SETPosition3D", {F(1), F(std::nanf("")), F(3)}, false},
      {"_SETPosition3D", {F(1), F(-2), F(3)}, true},
      {"_SETVelocity3D", {F(0.5f), F(0), F(0)}, true},
      {"_SETConeOrientation", {F(0), F(1), F(0)}, true},
      {"_SETConeAngles", {I(30), I(361)}, false},
      {"_SETConeAngles", {I(30), I(90)}, true},
  };
  for (const Case& c : sets) EXPECT_EQ(on(c.set, c.args) != "nil", c.taken) << c.set;
  struct Answer {
    const char* native;
    int32_t on;
    std::string expected;
  };
  auto check = [&](const std::vector<Answer>& answers) {
    for (const Answer& c : answers) EXPECT_EQ(ShowCall(m, N(c.native), {Arg::Held(c.on)}), c.expected) << c.native;
  };
  check({
      {"_GETOperationMode", b, "1"},
      {"_GETConeOutsideVolume", b, "-600"},
      {"_GETMinDistance", b, Fl({2.5f})},
      {"_GETMaxDistance", b, Fl({50})},
      {"_GETPosition3D", b, Fl({1, -2, 3})},
      {"_GETVelocity3D", b, Fl({0.5f, 0, 0})},
      {"_GETConeOrientation", b, Fl({0, 1, 0})},
      {"_GETConeAngles", b, "(90 30)"},  // outside first
  });
  // Mode 2 switches the spatial calculation off.
  on("_SETOperationMode", {I(2)});
  EXPECT_FALSE(Out(b)->Spatial().enabled);
  int32_t l = Keep(CallNative(m, N("_CreateListener3D"), {kChannel, Arg::Held(ds)}));
  ASSERT_TRUE(ValueIsRef(StackGetAt(m, l, 0)));
  auto at = [&](const char* name, std::vector<Arg> more) {
    std::vector<Arg> a = {Arg::Held(l)};
    a.insert(a.end(), more.begin(), more.end());
    return ShowCall(m, N(name), a);
  };
  Case listener[] = {
      {"_SETDistanceFactor", {F(0)}, false},
      {"_SETDistanceFactor", {F(2)}, true},
      {"_SETDopplerFactor", {F(11)}, false},
      {"_SETDopplerFactor", {F(0)}, true},
      {"_SETRollOffFactor", {F(-1)}, false},
      {"_SETRollOffFactor", {F(3)}, true},
      {"_SETListenerPosition3D", {F(4), F(5), F(6)}, true},
      {"_SETListenerVelocity3D", {F(1), F(1), kNilArg}, false},
      {"_SETListenerOrientation", {F(1), F(0), F(0), F(0), F(0), F(1)}, true},
  };
  // One nil or value out of range refuses the whole call: the velocity with a nil third part
  // leaves all three parts at 0.
  for (const Case& c : listener) EXPECT_EQ(at(c.set, c.args) != "nil", c.taken) << c.set;
  check({
      {"_GETDistanceFactor", l, Fl({2})},
      {"_GETDopplerFactor", l, Fl({0})},
      {"_GETRollOffFactor", l, Fl({3})},
      {"_GETListenerPosition3D", l, Fl({4, 5, 6})},
      {"_GETListenerVelocity3D", l, Fl({0, 0, 0})},
      {"_GETListenerOrientation3D", l, "(" + Fl({1, 0, 0}) + " " + Fl({0, 0, 1}) + ")"},
      {"_COMMITSoundSettings", l, "1"},
  });
  // The listener's settings belong to the device, not to the object that set them, so they can be
  // read without it.
  EXPECT_EQ(SoundGetListener().rolloff, 3.0f);
  EXPECT_EQ(ShowCall(m, N("_DSListener3D"), {Arg::Held(l)}), "0");
  EXPECT_EQ(ShowCall(m, N("_COMMITSoundSettings"), {Arg::Held(l)}), "nil");
}

TEST_P(SDSoundTest, WavesFillBuffersAndMp3FramesAreMeasured) {
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7 + 1);
  WriteWav(root_ / "data" / "w.wav", 1, 8000, 8, data);
  WriteBytes(root_ / "data" / "junk.wav", {1, 2, 3});
  std::string all(data.begin(), data.end());
  // Without a frame, _GetMP3FrameInfo answers a tuple of zeros and nils where asMp3GetFrameInfo
  // answers nil. The header string is built with its length because it ends in a zero byte.
  CheckNativeCases(
      m, {
             {"info", N("_GETwaveInfo"), {P("w.wav")}, "(1000 1 8000 8)"},
             {"no wave", N("_GETwaveInfo"), {P("junk.wav")}, "nil"},
             {"no data", N("_GETwaveData"), {P("junk.wav")}, "nil"},
             {"frame", N("_GetMP3FrameInfo"), {std::string("\xFF\xFB\x90\x00", 4)}, "(2 nil nil 44100 417 128000)"},
             {"no frame", N("_GetMP3FrameInfo"), {"no frame"}, "(0 nil nil 0 0 0)"},
         });
  EXPECT_EQ(StringBytes(m, CallNative(m, N("_GETwaveData"), {P("w.wav")})), all);
  // _READwave reads from the wave objects of the Sound package.
  int32_t w = Keep(CallNative(m, N("asWaveCreate"), {kChannel, P("w.wav")}));
  auto read = [&](Arg n, Arg position, Arg loop) {
    return StringBytes(m, CallNative(m, N("_READwave"), {Arg::Held(w), n, position, loop}));
  };
  EXPECT_EQ(read(I(10), I(100), I(0)), all.substr(100, 10));
  EXPECT_EQ(read(I(10), I(110), I(0)), all.substr(110, 10));  // where it is: no seek
  // Ten bytes are left at 990, and the loop takes the other ten from the start.
  EXPECT_EQ(read(I(20), I(990), I(1)), all.substr(990) + all.substr(0, 10));
  // With a nil count the whole wave is read from its start, and the position 500 has no effect.
  EXPECT_EQ(read(kNilArg, I(500), I(1)), all);
  EXPECT_EQ(ShowCall(m, N("_READwave"), {Arg::Held(w), I(5), I(2000), I(0)}), "nil");
  int32_t ds = Device();
  int32_t b = Keep(Buffer("_CreateSoundBuffer", ds, {1, 8000, 8, 1500, 0}));
  auto fill = [&](Arg offset, Arg n, Arg position, Arg loop) {
    return ShowCall(m, N("_SETSoundBufferFromWave"), {Arg::Held(b), offset, Arg::Held(w), n, position, loop});
  };
  // Without loop the rest is silence; wrapping over the buffer's end.
  ASSERT_NE(fill(I(1000), I(1000), I(500), I(0)), "nil");
  std::vector<uint8_t> mem = Memory(b);
  EXPECT_TRUE(std::equal(data.begin() + 500, data.end(), mem.begin() + 1000));
  EXPECT_EQ(std::count(mem.begin(), mem.begin() + 500, 0x80), 500);
  EXPECT_FALSE(Voice(b)->buffer->looping);
  // A nil loop reads on from the start of the wave.
  ASSERT_NE(fill(kNilArg, I(1500), I(600), kNilArg), "nil");
  mem = Memory(b);
  EXPECT_TRUE(std::equal(data.begin() + 600, data.end(), mem.begin()));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), mem.begin() + 400));
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 100, mem.begin() + 1400));
  // The loop flag of the fill also decides whether the buffer itself loops; the fill with 0 above
  // left it off.
  ASSERT_NE(fill(I(0), I(10), kNilArg, I(1)), "nil");
  EXPECT_TRUE(Voice(b)->buffer->looping);
  // More bytes than the buffer holds are refused, not cut, and the count may not be nil.
  EXPECT_EQ(fill(I(0), I(1501), I(0), I(0)), "nil");
  EXPECT_EQ(fill(I(0), kNilArg, I(0), I(0)), "nil");
}

INSTANTIATE_NATIVE_TEST(SDSoundTest);
