// AudioCmp.pkg's natives on a loaded plug-in: nil arguments, results in place
// or new, GSM coders and the noise level.
#include "gfx2d/gfx2d_fixture.h"

namespace {

class AudioCmp : public Gfx2DTest {};

// Samples of 8 bits lie around 0x80, those of 16 bits are signed and little-endian. The 4-bit
// crunch keeps high nibbles: 0x12 0x34 packs to 0x13 and unpacks to 0x10 0x30, shown as \x100
// because 0x30 prints as the digit 0. The 2-bit crunch keeps the top two bits, so 11, 10, 01 and
// 00 make 0xE4. Interpolation puts the mean between neighbours and repeats the last sample, 10, 20
// giving 10, 15, 20, 20; its inverse keeps the first of each full pair, so the e of abcde is lost.
TEST_P(AudioCmp, Transforms) {
  // Strings holding a zero byte are given with their length, or they would end there. Normalising
  // stretches the largest deviation to full scale: 0x8a and 0x76 lie 10 either side of 0x80 and
  // become 0xff and 0x01, 127 away. The level of 0x80 0x7f 0x01 is 85, twice the deviations 0 + 1
  // + 127 over three samples, rounded down. A lone byte holds no 16-bit sample and has level 0.
  CheckNativeCases(m,
                   {
                       {"_AudioCrunch4bit", N("_AudioCrunch4bit"), {"\x12\x34"}, "\"\\x13\""},
                       {"_AudioDecrunch4bit", N("_AudioDecrunch4bit"), {"\x13"}, "\"\\x100\""},
                       {"_AudioCrunch2bit", N("_AudioCrunch2bit"), {std::string("\xC0\x80\x40\x00", 4)}, "\"\\xe4\""},
                       {"_AudioDecrunch2bit", N("_AudioDecrunch2bit"), {"\xE4"}, "\"\\xc0\\x80@\\x00\""},
                       {"_AudioUninterpol2", N("_AudioUninterpol2"), {"abcde"}, "\"ac\""},
                       {"_AudioInterpol2", N("_AudioInterpol2"), {"\x0a\x14"}, "\"\\n\\x0f\\x14\\x14\""},
                       {"_AudioInterpol2", N("_AudioInterpol2"), {""}, "\"\""},
                       {"_AudioCrunch4bit", N("_AudioCrunch4bit"), {kNilArg}, "nil"},
                       {"_AudioNoiseGate8",
                        N("_AudioNoiseGate8"),
                        {"\xC8\x80\x81\x7F\x80\xC8", I(2), I(3)},
                        "\"\\xc8\\x80\\x80\\x80\\x80\\xc8\""},
                       {"_AudioNoiseGate8", N("_AudioNoiseGate8"), {kNilArg, I(2), I(3)}, "nil"},
                       {"_AudioNoiseGate16",
                        N("_AudioNoiseGate16"),
                        {std::string("\x00\x80\x05\x00\xff\x7f", 6), I(5), I(1)},
                        "\"\\x00\\x80\\x00\\x00\\xff\\x7f\""},
                       {"_AudioNormalyse8", N("_AudioNormalyse8"), {"\x80\x8a\x76"}, "\"\\x80\\xff\\x01\""},
                       {"_AudioNormalyse16", N("_AudioNormalyse16"), {std::string("\x64\x00", 2)}, "\"\\xff\\x7f\""},
                       {"_AudioGetLevel8", N("_AudioGetLevel8"), {""}, "0"},
                       {"_AudioGetLevel8", N("_AudioGetLevel8"), {"\x80\x7f\x01"}, "85"},
                       {"_AudioGetLevel16", N("_AudioGetLevel16"), {"x"}, "0"},
                       {"_AudioGetLevel16", N("_AudioGetLevel16"), {kNilArg}, "nil"},
                       {"_AudioGsmSetNoiseLevel", N("_AudioGsmSetNoiseLevel"), {kNilArg}, "-1"},
                       {"_AudioGsmSetNoiseLevel", N("_AudioGsmSetNoiseLevel"), {I(50)}, "50"},
                   });
}

TEST_P(AudioCmp, GsmCoders) {
  // Found before the coder goes on the stack over the environment.
  NativeFunction encode = N("_AudioGsmEncode"), encode16 = N("_AudioGsmEncode16"), decode = N("_AudioGsmDecode"),
                 decode16 = N("_AudioGsmDecode16"), destroy = N("_AudioGsmDestroy"),
                 noise_level = N("_AudioGsmSetNoiseLevel");
  Value codec = CallNative(m, N("_AudioGsmInit"), {});
  ASSERT_TRUE(ValueIsRef(codec));
  ASSERT_EQ(StackPush(m, codec), 0);  // kept across the calls' allocations
  // Peeks at the stack top afresh for each call, so nothing may be left pushed above the coder.
  auto coder = [&] { return Arg::Word(StackPeek(m, 0)); };
  std::string silence(320, '\x80');
  // A frame is 160 samples and a silent one codes to a single zero byte; 159 samples fill no frame
  // and give an empty string.
  EXPECT_EQ(ShowCall(m, encode, {silence, coder()}), "\"\\x00\\x00\"");
  EXPECT_EQ(ShowCall(m, encode, {silence.substr(0, 159), coder()}), "\"\"");
  Value quiet = CallNative(m, decode16, {std::string(1, '\0'), coder()});
  ASSERT_TRUE(ValueIsRef(quiet));
  // One zero byte decodes to a silent frame: 160 samples of two bytes.
  EXPECT_EQ(std::string(StringData(m, RefBlock(quiet)), StringLength(m, RefBlock(quiet))), std::string(320, '\0'));
  EXPECT_EQ(ShowCall(m, noise_level, {I(0)}), "0");
  Value coded = CallNative(m, encode16, {std::string(640, '\x01'), coder()});
  ASSERT_TRUE(ValueIsRef(coded));
  // 640 bytes are 320 samples, so two frames of 34 bytes each.
  EXPECT_EQ(StringLength(m, RefBlock(coded)), 68);
  EXPECT_EQ(ShowCall(m, encode, {kNilArg, coder()}), "nil");
  EXPECT_EQ(ShowCall(m, destroy, {coder()}), "1");
  // The destroyed coder is still a value on the stack, but destroying it again answers 0 and
  // coding with it answers nil.
  EXPECT_EQ(ShowCall(m, destroy, {coder()}), "0");
  EXPECT_EQ(ShowCall(m, destroy, {kNilArg}), "0");
  EXPECT_EQ(ShowCall(m, encode, {silence, coder()}), "nil");
  EXPECT_EQ(ShowCall(m, decode, {"\x01", coder()}), "nil");
  EXPECT_EQ(ShowCall(m, decode, {"\x01", kNilArg}), "nil");
  StackPull(m);
}

INSTANTIATE_NATIVE_TEST(AudioCmp);

}  // namespace
