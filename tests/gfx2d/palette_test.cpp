// The palette natives of 8-bit bitmaps: the grey ramp of a new bitmap, a
// replaced palette recolouring the pixels, an installed one remapping them
// to the nearest entries, and the size and destroyed cases.
#include "palette.h"

#include "bitmap_fixture.h"

namespace {

class PaletteTest : public BitmapTest {
 protected:
  // A palette argument: entry i from `entry`.
  static Arg Palette(int32_t size, int32_t (*entry)(int32_t value_index)) {
    std::vector<Arg> values;
    for (int32_t i = 0; i < size; i++) values.push_back(I(entry(i)));
    return T(values);
  }
};
INSTANTIATE_NATIVE_TEST(PaletteTest);

TEST_P(PaletteTest, NewBitmapsHaveTheGreyRamp) {
  int32_t b = Make8(2, 2);
  std::string expected = "(";
  for (int32_t i = 0; i < 768; i++) expected += std::to_string(i / 3) + (i < 767 ? " " : ")");
  EXPECT_EQ(Call("_GETbitmapPalette", {Arg::Held(b)}), expected);
  EXPECT_EQ(Call("_GETbitmapPalette", {kNilArg}), "nil");
}

TEST_P(PaletteTest, ReplacedPaletteRecolours) {
  int32_t b = Make8(3, 1);
  Call("_PUTpixel8", {Arg::Held(b), I(1), I(0), I(5)});
  // Entry i = (255 - i, i, 300 + i): values modulo 256.
  ExpectReturnsHeld("_SETbitmapPalette",
                    {Arg::Held(b), Palette(768,
                                           [](int32_t v) {
                                             int32_t i = v / 3, c = v % 3;
                                             return c == 0 ? 255 - i : c == 1 ? i : 300 + i;
                                           })},
                    b);
  EXPECT_EQ(*Pixel(b, 1, 0), 5);
  EXPECT_EQ(Call("_GETpixel8", {Arg::Held(b), I(1), I(0)}), std::to_string((305 % 256) << 16 | 5 << 8 | 250));
  LogCapture log;
  ExpectReturnsHeld("_SETbitmapPalette", {Arg::Held(b), Palette(767, [](int32_t) { return 0; })}, b);
  EXPECT_EQ(log.at(LogInfo), "The Palette Array haven't the good size\n");
  ExpectReturnsHeld("_SETbitmapPalette", {Arg::Held(b), kNilArg}, b);
  EXPECT_EQ(Call("_SETbitmapPalette", {kNilArg, kNilArg}), "nil");
}

TEST_P(PaletteTest, InstalledPaletteRemapsToTheNearest) {
  int32_t b = Make8(4, 1);
  for (int32_t x = 0; x < 4; x++) Call("_PUTpixel8", {Arg::Held(b), I(x), I(0), I(x * 60)});
  std::string before = Bytes(b);
  // Its own palette: every entry nearest to itself.
  ExpectReturnsHeld("_AFFbitmapPalette", {Arg::Held(b), Palette(768, [](int32_t v) { return v / 3; })}, b);
  EXPECT_EQ(Bytes(b), before);
  // All black but entry 7, white: of the greys 0, 60, 120 and 180 only the
  // last is nearer white.
  ExpectReturnsHeld("_AFFbitmapPalette", {Arg::Held(b), Palette(768, [](int32_t v) { return v / 3 == 7 ? 255 : 0; })},
                    b);
  EXPECT_EQ(Bytes(b).substr(0, 4), std::string("\0\0\0\7", 4));
  LogCapture log;
  ExpectReturnsHeld("_AFFbitmapPalette", {Arg::Held(b), Palette(12, [](int32_t) { return 0; })}, b);
  EXPECT_EQ(log.at(LogInfo), "The Palette Array haven't the good size == 12\n");
  int32_t id = Record(b)[BitmapId];
  Call("_DSbitmap8", {Arg::Held(b)});
  log.clear();
  EXPECT_EQ(Call("_AFFbitmapPalette", {Arg::Held(b), kNilArg}), "nil");
  char text[64];
  std::snprintf(text, sizeof text, "AffBitmapPalette : Bitmap already destroyed %x\n", id);
  EXPECT_TRUE(log.contains(text));
}

TEST(NearestPaletteIndex, LowestOfEqualDistances) {
  uint8_t planes[768] = {};
  planes[3] = planes[9] = 100;  // entries 3 and 9 equally red
  EXPECT_EQ(NearestPaletteIndex(90, 0, 0, planes), 3);
  EXPECT_EQ(NearestPaletteIndex(0, 0, 0, planes), 0);
  uint8_t table[256];
  BuildPaletteRemap(planes, planes, table);
  EXPECT_EQ(table[9], 3);
  EXPECT_EQ(table[255], 0);
}

}  // namespace
