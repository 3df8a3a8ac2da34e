// The sound transforms, and GSM coding against libgsm's own tools (toast and
// untoast) on speech from espeak-ng.
#include "audio_compression.h"

#include <gsm/gsm.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/sound_files.h"

namespace {

using Transform = Bytes (*)(const uint8_t*, size_t);

TEST(AudioCompression, Transforms) {
  // Crunching keeps the top bits of each sample, the first sample highest: 0xC0, 0x80, 0x40, 0x00
  // give 3, 2, 1, 0, packed as 0xE4. Decrunching returns them with the lost low bits as zeros.
  // Samples that do not fill an output byte are dropped.
  struct Case {
    const char* what;
    Transform f;
    Bytes in, out;
  };
  // Halving keeps the first sample of each full pair. Doubling puts the mean of two neighbours
  // between them and repeats the last sample. The mean of 255 and 1 is 128, so the bytes are added
  // as unsigned values.
  const std::vector<Case> cases = {
      {"crunch 4", AudioCrunch4, {0x12, 0x34}, {0x13}},
      {"crunch 4 drops an odd byte", AudioCrunch4, {0x12, 0x34, 0xFF}, {0x13}},
      {"decrunch 4", AudioDecrunch4, {0x13}, {0x10, 0x30}},
      {"crunch 2", AudioCrunch2, {0xC0, 0x80, 0x40, 0x00}, {0xE4}},
      {"crunch 2 drops three bytes", AudioCrunch2, {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}, {0xFF}},
      {"decrunch 2", AudioDecrunch2, {0xE4}, {0xC0, 0x80, 0x40, 0x00}},
      {"halve", AudioHalveRate, {1, 2, 3, 4, 5}, {1, 3}},
      {"double", AudioDoubleRate, {10, 20}, {10, 15, 20, 20}},
      {"double unsigned", AudioDoubleRate, {255, 1}, {255, 128, 1, 1}},
      {"double empty", AudioDoubleRate, {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.f(c.in.data(), c.in.size()), c.out) << c.what;
}

Bytes Le16(std::initializer_list<int> samples) {
  Bytes out;
  for (int s : samples) {
    out.push_back(static_cast<uint8_t>(s));
    // Converted to unsigned before the shift, so a negative sample gives its two's complement
    // bytes: -3 becomes FD FF.
    out.push_back(static_cast<uint8_t>(static_cast<unsigned>(s) >> 8));
  }
  return out;
}

TEST(AudioCompression, GatesNormalisationAndLevels) {
  Bytes gated8 = {200, 128, 129, 127, 128, 200};
  // 8-bit samples rest at 128: 129 and 127 lie one step away and are set to 128, while both 200s
  // pass.
  AudioNoiseGate8(gated8.data(), gated8.size(), 2, 3);
  EXPECT_EQ(gated8, (Bytes{200, 128, 128, 128, 128, 200}));
  // The count starts full: a quiet start is silenced too; N <= 0 silences
  // nothing.
  Bytes start8 = {130, 126, 129, 131}, untouched = start8;
  AudioNoiseGate8(start8.data(), start8.size(), 3, 3);
  EXPECT_EQ(start8, (Bytes{128, 128, 128, 131}));
  AudioNoiseGate8(untouched.data(), untouched.size(), 3, 0);
  EXPECT_EQ(untouched, (Bytes{130, 126, 129, 131}));

  // 16-bit: signed around 0, the loudest samples stay loud.
  Bytes gated16 = Le16({-32768, 5, -3, 2, 32767});
  // The size is in bytes, not samples. -32768 is the edge case, as its magnitude does not fit in a
  // signed 16-bit value and must still count as loud.
  AudioNoiseGate16(gated16.data(), gated16.size(), 5, 3);
  EXPECT_EQ(gated16, Le16({-32768, 0, 0, 0, 32767}));

  Bytes norm8 = {128, 138, 118, 128};
  AudioNormalise8(norm8.data(), norm8.size());
  // The peak lies 10 from the middle and is scaled to 127, so 138 and 118 become 255 and 1.
  EXPECT_EQ(norm8, (Bytes{128, 255, 1, 128}));
  Bytes silence8 = {128, 128};
  // Silence has a peak of 0, which gives no scale to divide by, so it must come back unchanged.
  AudioNormalise8(silence8.data(), silence8.size());
  EXPECT_EQ(silence8, (Bytes{128, 128}));
  Bytes norm16 = Le16({100, -200, 50});
  AudioNormalise16(norm16.data(), norm16.size());
  // Scaled by 32767 / 200 and cut towards zero: 100 gives 16383.5 and so 16383, 50 gives 8191.
  EXPECT_EQ(norm16, Le16({16383, -32767, 8191}));

  const Bytes level8 = {0x80, 0x7F, 0x01};
  // The bytes count as 128, 127 and 1, not as distances from 128, so the mean is 256 / 3 = 85.
  EXPECT_EQ(AudioLevel8(level8.data(), 3), (128 + 127 + 1) / 3);
  EXPECT_EQ(AudioLevel8(nullptr, 0), 0);
  const Bytes level16 = Le16({-32768, 32767, 1});
  EXPECT_EQ(AudioLevel16(level16.data(), level16.size()), (32768 + 32767 + 1) / 3);
  // One byte holds no whole 16-bit sample, so there is nothing to average and the level is 0.
  EXPECT_EQ(AudioLevel16(level16.data(), 1), 0);
}

// Owns one libgsm state. It must not be copied, since both copies would destroy the same state.
// Encoder and decoder each need their own, because the state carries over from frame to frame.
struct Coder {
  gsm state = gsm_create();
  ~Coder() { gsm_destroy(state); }
};

TEST(AudioCompression, GsmSilenceAndShortInput) {
  Coder enc, dec;
  // 320 samples are two frames of 160.
  Bytes silence(320, 128);
  Bytes stream = AudioGsmEncode(enc.state, silence.data(), silence.size(), 1, 50);
  // A frame below the noise level is stored as a single 0 byte.
  EXPECT_EQ(stream, (Bytes{0, 0}));
  EXPECT_EQ(AudioGsmDecode(dec.state, stream.data(), stream.size(), 1), silence);
  EXPECT_EQ(AudioGsmDecode(dec.state, stream.data(), 1, 2), Bytes(320, 0));
  // One sample short of a frame, so nothing is written.
  EXPECT_TRUE(AudioGsmEncode(enc.state, silence.data(), 159, 1, 50).empty());
  // Noise level 0 codes every frame.
  Bytes coded = AudioGsmEncode(enc.state, silence.data(), silence.size(), 1, 0);
  // Two records of 34 bytes: the record byte 1 and a 33-byte GSM frame, whose high four bits are
  // the magic checked below.
  ASSERT_EQ(coded.size(), 68u);
  EXPECT_EQ(coded[0], 1);
  EXPECT_EQ(coded[1] >> 4, GSM_MAGIC);
  // A record cut short decodes from zeros (a refused frame, so silence) and
  // reads nothing past the input; a record of a wrong magic is silence.
  const Bytes lone = {1};
  EXPECT_EQ(AudioGsmDecode(dec.state, lone.data(), lone.size(), 1), Bytes(160, 128));
  Bytes cut = {1, 0xD4, 0x21}, padded = cut;
  padded.resize(34);
  // Both decoders start fresh, because an earlier frame would change the output and spoil the
  // comparison.
  Coder fresh, fresh_padded;
  EXPECT_EQ(AudioGsmDecode(fresh.state, cut.data(), cut.size(), 2),
            AudioGsmDecode(fresh_padded.state, padded.data(), padded.size(), 2));
  // 0x55 is not zero, so it starts a coded record, but the frame behind it has 5 where the magic
  // belongs.
  Bytes bad(34, 0x55);
  EXPECT_EQ(AudioGsmDecode(dec.state, bad.data(), bad.size(), 2), Bytes(320, 0));
  // Any non-zero first byte starts a coded record.
  Bytes two = {7, 0, 0};
  EXPECT_EQ(AudioGsmDecode(dec.state, two.data(), two.size(), 1).size(), 160u);
}

// Every 34th byte, the record byte, removed.
Bytes Frames(const Bytes& stream) {
  Bytes out;
  for (size_t i = 0; i < stream.size(); ++i) {
    // Drops bytes 0, 34, 68 and so on. This holds for streams coded with noise level 0; a one-byte
    // silent record would shift what follows.
    if (i % 34 != 0) out.push_back(stream[i]);
  }
  return out;
}

// Makes the speech samples in a directory of its own, named after the process so that parallel
// runs stay apart, and removes it afterwards.
class GsmAgainstToast : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v toast && command -v untoast && command -v sox && command -v espeak-ng") != 0) {
      GTEST_FAIL() << "toast, untoast (libgsm-tools), sox and espeak-ng are needed: ./vesk setup";
    }
    dir_ = std::filesystem::temp_directory_path() / ("gsm_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    Run("espeak-ng -w speech.wav 'Scripts send live pictures and voice over channels.' && "
        "sox speech.wav -t raw -r 8000 -c 1 -b 16 -e signed-integer -L speech.raw");
    speech_ = ReadBytes(dir_ / "speech.raw");
    // Cut to whole frames of 320 bytes, 160 samples of two bytes, because the encoder drops an
    // incomplete one.
    speech_.resize(speech_.size() / 320 * 320);
    ASSERT_GT(speech_.size(), 320u * 50);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Run(const std::string& command) {
    // Commands run inside the directory, so they can use bare file names. A failure here ends Run
    // but not its caller.
    ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && " + command).c_str()), 0) << command;
  }
  // toast's frames of the 16-bit samples, and untoast's samples of them.
  void Toast(const Bytes& samples, Bytes* frames, Bytes* decoded) {
    WriteBytes(dir_ / "in.raw", samples);
    Run("toast -c -l in.raw > in.gsm && untoast -c -l in.gsm > out.raw");
    *frames = ReadBytes(dir_ / "in.gsm");
    *decoded = ReadBytes(dir_ / "out.raw");
  }
  std::filesystem::path dir_;
  Bytes speech_;
};

TEST_F(GsmAgainstToast, SixteenBit) {
  Bytes frames, decoded;
  Toast(speech_, &frames, &decoded);
  // Two calls: the coder's state carries across them.
  Coder enc, dec;
  // About half, rounded down to a whole frame: 2880 bytes are 9 frames and split into 1280 and
  // 1600. A cut inside a frame would lose samples in both calls.
  size_t half = speech_.size() / 640 * 320;
  Bytes stream = AudioGsmEncode(enc.state, speech_.data(), half, 2, 0);
  Bytes rest = AudioGsmEncode(enc.state, speech_.data() + half, speech_.size() - half, 2, 0);
  stream.insert(stream.end(), rest.begin(), rest.end());
  EXPECT_EQ(Frames(stream), frames);
  EXPECT_EQ(AudioGsmDecode(dec.state, stream.data(), stream.size(), 2), decoded);
}

TEST_F(GsmAgainstToast, EightBit) {
  Bytes eight(speech_.size() / 2), widened(speech_.size());
  for (size_t i = 0; i < eight.size(); ++i) {
    // The high byte is the signed 8-bit sample, and adding 128 moves it to the unsigned form:
    // 0xFF, which is -1, becomes 127.
    eight[i] = static_cast<uint8_t>(speech_[2 * i + 1] + 128);
    // The low byte is zeroed so that toast gets exactly what the 8-bit samples can express.
    // Otherwise the frames would differ.
    widened[2 * i] = 0;
    widened[2 * i + 1] = speech_[2 * i + 1];
  }
  Bytes frames, decoded;
  Toast(widened, &frames, &decoded);
  Coder enc, dec;
  Bytes stream = AudioGsmEncode(enc.state, eight.data(), eight.size(), 1, 0);
  EXPECT_EQ(Frames(stream), frames);
  Bytes ours = AudioGsmDecode(dec.state, stream.data(), stream.size(), 1);
  ASSERT_EQ(ours.size() * 2, decoded.size());
  // untoast's 16-bit output is reduced in the same way as the input was, and its low bytes are
  // ignored.
  for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], static_cast<uint8_t>(decoded[2 * i + 1] + 128)) << i;
}

TEST_F(GsmAgainstToast, NoiseLevelQuietensFrames) {
  Coder enc, dec;
  Bytes stream = AudioGsmEncode(enc.state, speech_.data(), speech_.size(), 2, 1000);
  size_t frames = speech_.size() / 320, quiet = 0;
  // Records differ in length, so the walk steps 1 byte over a silent one and 34 over a coded one.
  for (size_t at = 0; at < stream.size(); at += stream[at] == 0 ? 1 : 34) quiet += stream[at] == 0;
  EXPECT_GT(quiet, 0u);
  EXPECT_LT(quiet, frames);
  // Silent records decode to full frames, so the length comes back unchanged.
  EXPECT_EQ(AudioGsmDecode(dec.state, stream.data(), stream.size(), 2).size(), speech_.size());
}

}  // namespace
