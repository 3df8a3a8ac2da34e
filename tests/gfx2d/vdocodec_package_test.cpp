// VDOCODEC.pkg's natives on a loaded plug-in: arguments, failures and their
// log lines, and the encoder's own table.
#include <string>

#include "gfx2d/gfx2d_fixture.h"
#include "kernel/log.h"
#include "support/log_capture.h"

namespace {

class VdoCodec : public Gfx2DTest {};

std::string Grey(int width, int height, char grey) {
  std::string image(static_cast<size_t>(width) * height * 4, grey);
  return image;
}

TEST_P(VdoCodec, CompBeforeInitAndBadFramesGiveNilAndSayWhy) {
  struct Case {
    std::vector<Arg> args;
    const char* logged;
  };
  LogCapture log;
  EXPECT_EQ(ShowCall(m, N("_JComp"), {Grey(8, 8, 1), I(8), I(8)}), "nil");
  EXPECT_TRUE(log.contains("_JCompInit")) << log.all();
  EXPECT_EQ(ShowCall(m, N("_JCompInit"), {I(0)}), "0");
  const std::vector<Case> cases = {
      {{kNilArg, I(8), I(8)}, "\n_JComp : image is nil\n"},
      {{Grey(8, 8, 1), I(0), I(8)}, "_JComp : Image nulle\n"},
      {{Grey(12, 8, 1), I(12), I(8)}, "_JComp : La largeur des images n'est pas un multiple de 8\n"},
      {{Grey(8, 12, 1), I(8), I(12)}, "_JComp : La hauteur des images n'est pas un multiple de 8\n"},
      {{Grey(8, 8, 1), I(-8), I(8)}, "_JComp : image too large\n"},
      {{Grey(8, 8, 1), I(32768), I(16384)}, "_JComp : image too large\n"},
      {{Grey(8, 7, 1), I(8), I(8)}, "_JComp : image shorter than width x height x 4 bytes\n"},
  };
  for (const Case& c : cases) {
    log.clear();
    EXPECT_EQ(ShowCall(m, N("_JComp"), c.args), "nil") << c.logged;
    // (The collector's own debug lines come between under stress.)
    EXPECT_NE(log.at(LogDebug).find(c.logged), std::string::npos) << log.all();
  }
}

TEST_P(VdoCodec, InitAnswersItsArgumentAndTheEncoderKeepsItsTable) {
  EXPECT_EQ(ShowCall(m, N("_JCompInit"), {I(100)}), "100");
  EXPECT_EQ(ShowCall(m, N("_JCompInit"), {I(50)}), "50");
  // Two flat blocks of grey 200, 16 x 8.
  const char* stream = "\"B\\x00\\x00\\x00\\x00B\\x00\\x00\\x00\\x00\"";
  EXPECT_EQ(ShowCall(m, N("_JComp"), {Grey(16, 8, static_cast<char>(200)), I(16), I(8)}), stream);
  // A peer's frame decoded at another quality between init and comp.
  EXPECT_EQ(ShowCall(m, N("_JDecomp"), {"B", I(8), I(8), I(10)}).size(), 2u + 8 * 8 * 4 * 4);
  EXPECT_EQ(ShowCall(m, N("_JComp"), {Grey(16, 8, static_cast<char>(200)), I(16), I(8)}), stream);
}

TEST_P(VdoCodec, DecompTakesHeightBeforeWidth) {
  Value image = CallNative(m, N("_JDecomp"), {"B\0\0\0\0B", I(8), I(16), I(50)});
  ASSERT_TRUE(ValueIsRef(image));
  int32_t block = RefBlock(image);
  ASSERT_EQ(StringLength(m, block), 16 * 8 * 4);
  const uint8_t* px = reinterpret_cast<const uint8_t*>(StringData(m, block));
  // Block 0 is grey 200 in 5-6-5; block 1 (pixel columns 8 to 15) read only
  // one byte of its record, so its planes are all 0: grey 128.
  EXPECT_EQ(px[1], 200);
  EXPECT_EQ(px[8 * 4 + 1], 128);
  EXPECT_EQ(ShowCall(m, N("_JDecomp"), {kNilArg, I(8), I(8), I(50)}), "nil");
  EXPECT_EQ(ShowCall(m, N("_JDecomp"), {"B", I(8), I(12), I(50)}), "nil");
  EXPECT_EQ(ShowCall(m, N("_JDecomp"), {"B", I(0), I(8), I(50)}), "nil");
  EXPECT_EQ(ShowCall(m, N("_JDecomp"), {"", I(8), I(8), I(50)}).size(), 2u + 8 * 8 * 4 * 4);
}

INSTANTIATE_NATIVE_TEST(VdoCodec);

}  // namespace
