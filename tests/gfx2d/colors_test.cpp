/*
 * Checks the _color_convert native, which turns a colour from one packing into another, or to and
 * from an index in a palette of 256 RGB entries. Each test fetches the native by name, runs it on
 * m and compares the shown result. The palette and refusal tests also compare the captured log, so
 * both the answer and the message count.
 */
#include <vector>

#include "bitmap_fixture.h"

namespace {

class ColorsTest : public BitmapTest {};
INSTANTIATE_NATIVE_TEST(ColorsTest);

// A palette whose entry i is (i, 255 - i, i / 2); entry 5 is unique.
Arg Palette(int entries = 256) {
  // The array is flat, three ints an entry: 256 entries give the 768 values the native asks for,
  // while 255 give 765 and are refused.
  std::vector<Arg> ints;
  for (int i = 0; i < entries; i++) {
    ints.push_back(I(i));
    ints.push_back(I(255 - i));
    ints.push_back(I(i / 2));
  }
  return T(ints);
}

constexpr const char* kNeedPalette = "\n!! _color_convert : 8 bits conversions need a 256 RGB palette !!\n";
constexpr const char* kWrongSize =
    "\n!! _color_convert : The Palette Array haven't the good size (need a 256 RGB palette <=> 768 values)!!\n";
constexpr const char* kNoMatch =
    "\n!! _color_convert : couldn't find ant correspondance between the color value and the palette given as "
    "parameter!!\n";

TEST_P(ColorsTest, ConvertsBetweenPackings) {
  NativeFunction f = N("_color_convert");
  // The 16-bit packings hold five bits a channel. Widening shifts them up by three and leaves the
  // low bits zero, so 0x1F becomes 0xF8, not 0xFF.
  CheckNativeCases(m, {
                          {"rgb24 to bgr24", f, {I(0x123456), I(2), I(4), kNilArg}, "5649426"},  // 0x563412
                          {"bgr24 to rgb24", f, {I(0x563412), I(4), I(2), kNilArg}, "1193046"},  // 0x123456
                          {"rgb16 to rgb24", f, {I(0x7FFF), I(1), I(2), kNilArg}, "16316664"},   // 0xF8F8F8
                          {"rgb24 to rgb16", f, {I(0xFFFFFF), I(2), I(1), kNilArg}, "32767"},
                          {"rgb16 to bgr16", f, {I(0x7C00), I(1), I(3), kNilArg}, "31"},
                          {"bgr16 to rgb24", f, {I(0x001F), I(3), I(2), kNilArg}, "16252928"},  // 0xF80000
                          {"rgb24 to bgr16", f, {I(0xF80000), I(2), I(3), kNilArg}, "31"},
                          {"identity", f, {I(77), I(2), I(2), kNilArg}, "77"},
                      });
}

TEST_P(ColorsTest, PaletteConversionsFindEntries) {
  NativeFunction f = N("_color_convert");
  LogCapture log;
  // Entry 5 is (5, 250, 2): 0x05FA02.
  EXPECT_EQ(ShowCall(m, f, {I(5), I(0), I(2), Palette()}), "391682");
  // Entries 0 to 7 all share this colour's top five bits in each channel, so the answer 5 shows
  // that an exact match wins over an earlier near one.
  EXPECT_EQ(ShowCall(m, f, {I(0x05FA02), I(2), I(0), Palette()}), "5");
  // bgr24 of the same colour, and a colour agreeing only in its top five bits.
  EXPECT_EQ(ShowCall(m, f, {I(0x02FA05), I(4), I(0), Palette()}), "5");
  // (41, 210, 22) is no entry. Its channels shifted right by three give 5, 26, 2, as do those of
  // entries 40 to 47, and the first of these is returned.
  EXPECT_EQ(ShowCall(m, f, {I(0x29D216), I(2), I(0), Palette()}), "40");
  EXPECT_EQ(ShowCall(m, f, {I(5), I(0), I(4), Palette()}), "195077");  // 0x02FA05
  EXPECT_EQ(log.at(LogInfo), "");
  // A miss returns 0, just as a match on entry 0 would; only the message tells the two apart.
  EXPECT_EQ(ShowCall(m, f, {I(0x0000FF), I(2), I(0), Palette()}), "0");
  EXPECT_EQ(log.at(LogInfo), kNoMatch);
}

TEST_P(ColorsTest, RefusalsGiveNilWithTheirMessage) {
  NativeFunction f = N("_color_convert");
  const struct {
    std::vector<Arg> args;
    std::string message;
  } cases[] = {
      {{I(3), I(0), I(2), kNilArg}, kNeedPalette},
      {{I(0x123456), I(2), I(0), kNilArg}, kNeedPalette},
      {{I(3), I(0), I(2), Palette(255)}, kWrongSize},
      {{I(300), I(0), I(2), Palette()}, "\n!! _color_convert : palette index 300 outside 0..255 !!\n"},
      {{I(-1), I(0), I(2), Palette()}, "\n!! _color_convert : palette index -1 outside 0..255 !!\n"},
      {{kNilArg, I(2), I(4), kNilArg}, "_color_convert : nil value or format outside 0..4\n"},
      {{I(1), I(5), I(4), kNilArg}, "_color_convert : nil value or format outside 0..4\n"},
      {{I(1), I(2), I(-1), kNilArg}, "_color_convert : nil value or format outside 0..4\n"},
      {{I(-5), I(2), I(2), kNilArg}, ""},
  };
  for (const auto& c : cases) {
    LogCapture log;
    EXPECT_EQ(ShowCall(m, f, c.args), "nil") << c.message;
    EXPECT_EQ(log.at(LogInfo), c.message);
  }
}

}  // namespace
