/*
 * Runs the natives that combine, scale, shade, blur and split 24-bit bitmaps, and compares the
 * resulting bytes. A case makes bitmaps that are named by slots, passes them to a native as held
 * arguments, and reads the pixels back through Pixel, Bgr or Bytes. Pixels lie in memory as blue,
 * green, red, while colours passed as integers are 0xBBGGRR, so red is the lowest byte of the
 * number but the third byte in memory. Refused calls are checked by their result and by the exact
 * text in a LogCapture, which gathers until it is cleared.
 */
#include <cmath>
#include <random>

#include "bitmap_fixture.h"
#include "pixel_ops.h"

namespace {

class PixelOpsTest : public BitmapTest {
 protected:
  // A 1 x 1 bitmap whose pixel bytes are (b, g, r).
  int32_t Pixel1(int b, int g, int r) {
    // The bytes are written straight into the pixel memory, so the cases don't depend on a native
    // for their input.
    int32_t s = Make24(1, 1);
    uint8_t* p = Pixel(s, 0, 0);
    p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(r);
    return s;
  }
  std::string Bgr(int32_t slot, int x, int y) {
    const uint8_t* p = Pixel(slot, x, y);
    return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
  }
};
INSTANTIATE_NATIVE_TEST(PixelOpsTest);

TEST_P(PixelOpsTest, RasterOperationsByteByByte) {
  // Values are in byte order b, g, r. _PLUSbitmap wraps, 200 + 100 = 300 giving 44, where
  // _SPLUSbitmap stops at 255. 10 - 20 wraps to 246. For the bit operations 0xF0 and 0x3C give
  // 0x30 = 48, 0xFC = 252 and 0xCC = 204.
  const struct {
    const char* native;
    int d[3], s[3];
    const char* expected;
  } cases[] = {
      {"_PLUSbitmap", {200, 200, 200}, {100, 0, 255}, "44 200 199"},
      {"_SPLUSbitmap", {200, 200, 200}, {100, 0, 255}, "255 200 255"},
      {"_MINUSbitmap", {10, 10, 10}, {20, 0, 10}, "246 10 0"},
      {"_SMINUSbitmap", {10, 10, 10}, {20, 0, 10}, "246 10 0"},
      {"_ANDbitmap", {0xF0, 0x0F, 0xFF}, {0x3C, 0x3C, 0x00}, "48 12 0"},
      {"_ORbitmap", {0xF0, 0x0F, 0xFF}, {0x3C, 0x3C, 0x00}, "252 63 255"},
      {"_XORbitmap", {0xF0, 0x0F, 0xFF}, {0x3C, 0x3C, 0x00}, "204 51 255"},
  };
  for (const auto& c : cases) {
    int32_t d = Pixel1(c.d[0], c.d[1], c.d[2]), s = Pixel1(c.s[0], c.s[1], c.s[2]);
    // The arguments are the destination, its area as x, y, width and height, then the source and
    // the source's corner. The result is the destination itself.
    ExpectReturnsHeld(c.native, {Arg::Held(d), I(0), I(0), I(1), I(1), Arg::Held(s), I(0), I(0)}, d);
    EXPECT_EQ(Bgr(d, 0, 0), c.expected) << c.native;
  }
  int32_t d = Pixel1(1, 2, 3), gone = Pixel1(0, 0, 0);
  Call("_DSbitmap", {Arg::Held(gone)});
  LogCapture log;
  // A destroyed source gives nil, while a nil source below gives the destination back with its
  // pixels unchanged. The log isn't cleared between the two, so the exact match at LogInfo also
  // shows that the first message went to another level.
  EXPECT_EQ(Call("_XORbitmap", {Arg::Held(d), I(0), I(0), I(1), I(1), Arg::Held(gone), I(0), I(0)}), "nil");
  EXPECT_TRUE(log.contains("OPcopy : Source Bitmap already destroyed")) << log.all();
  ExpectReturnsHeld("_ANDbitmap", {Arg::Held(d), I(0), I(0), I(1), I(1), kNilArg, I(0), I(0)}, d);
  EXPECT_EQ(log.at(LogInfo), "Source or Destination is NIL in _ANDbitmap\n");
  EXPECT_EQ(Bgr(d, 0, 0), "1 2 3");
}

TEST_P(PixelOpsTest, InvertAndScale) {
  int32_t b = Make24(3, 3);
  Pattern(b, 4);
  std::string before = Bytes(b);
  // The area covers columns 1 to 9 and rows -5 to 3, which clips to columns 1 and 2 of all three
  // rows. Column 0 keeps its bytes.
  Call("_NOTbitmap", {Arg::Held(b), I(1), I(-5), I(9), I(9)});
  // Byte 3 is the blue of pixel (1, 0), the first one inside the area; byte 0 belongs to pixel (0,
  // 0), outside it.
  EXPECT_EQ(255 - static_cast<uint8_t>(before[3]), *Pixel(b, 1, 0));
  EXPECT_EQ(before[0], static_cast<char>(*Pixel(b, 0, 0)));
  // Inverting twice restores every byte, as 255 - (255 - v) = v.
  Call("_NOTbitmap", {Arg::Held(b), I(1), I(-5), I(9), I(9)});
  EXPECT_EQ(Bytes(b), before);

  int32_t s = Pixel1(200, 100, 100);
  // The factors come as red, green, blue, against the byte order: red 100 * 2 = 200, green 100 * 1
  // = 100, blue 200 * 0.5 = 100.
  Call("_MULbitmap", {Arg::Held(s), I(0), I(0), I(1), I(1), F(2.0f), F(1.0f), F(0.5f), kNilArg});
  EXPECT_EQ(Bgr(s, 0, 0), "100 100 200");
  // The key (0xBBGGRR) is untouched; nil factors are 1; negative and NaN give 0.
  Call("_MULbitmap", {Arg::Held(s), I(0), I(0), I(1), I(1), F(0.0f), F(0.0f), F(0.0f), I(0x6464C8)});
  EXPECT_EQ(Bgr(s, 0, 0), "100 100 200");
  Call("_MULbitmap", {Arg::Held(s), I(0), I(0), I(1), I(1), F(-3.0f), kNilArg, F(std::nanf("")), kNilArg});
  EXPECT_EQ(Bgr(s, 0, 0), "0 100 0");
  // A product beyond the byte range stops at 255 instead of wrapping. Blue stays 0, since the call
  // before already made it 0.
  Call("_MULbitmap", {Arg::Held(s), I(0), I(0), I(1), I(1), F(1.0f), F(1e30f), F(1.0f), kNilArg});
  EXPECT_EQ(Bgr(s, 0, 0), "0 255 0");
}

TEST_P(PixelOpsTest, GradientsByAngle) {
  int32_t b = Make24(256, 2);
  // 256 columns span 255 steps of red, so column x holds exactly x and the last column reaches
  // colour 2 in full. Angle 0 runs left to right, so both rows are alike.
  Call("_DRAWgradient", {Arg::Held(b), I(0), I(0), I(256), I(2), I(0), I(0x0000FF), I(0)});
  for (int x = 0; x < 256; x++)
    for (int y = 0; y < 2; y++) ASSERT_EQ(Bgr(b, x, y), "0 0 " + std::to_string(x));
  int32_t v = Make24(1, 4), w = Make24(1, 4);
  // -90 is 270: rows run from the bottom up.
  Call("_DRAWgradient", {Arg::Held(v), I(0), I(0), I(1), I(4), I(0), I(0x0000FF), I(-90)});
  Call("_DRAWgradient", {Arg::Held(w), I(0), I(0), I(1), I(4), I(0), I(0x0000FF), I(270)});
  EXPECT_EQ(Bytes(v), Bytes(w));
  EXPECT_EQ(Bgr(v, 0, 3), "0 0 0");
  // The far end may fall one short through rounding; the starting row is exact.
  EXPECT_GE(Pixel(v, 0, 0)[2], 254);
  // An area at x = 10 starts with colour 1; one column wide takes colour 1.
  int32_t c = Make24(20, 1);
  // The gradient spans its area, not the bitmap: width 5 from x = 10 ends at 14, which holds
  // 0x405060 as bytes 64, 80, 96. Column 9 lies just outside and stays black.
  Call("_DRAWgradient", {Arg::Held(c), I(10), I(0), I(5), I(1), I(0x102030), I(0x405060), I(0)});
  EXPECT_EQ(Bgr(c, 10, 0), "16 32 48");
  EXPECT_EQ(Bgr(c, 14, 0), "64 80 96");
  EXPECT_EQ(Bgr(c, 9, 0), "0 0 0");
  Call("_DRAWgradient", {Arg::Held(c), I(0), I(0), I(1), I(1), I(0x102030), I(0x405060), I(45)});
  EXPECT_EQ(Bgr(c, 0, 0), "16 32 48");
  LogCapture log;
  EXPECT_EQ(Call("_DRAWgradient", {kNilArg, I(0), I(0), I(1), I(1), I(0), I(0), I(0)}), "nil");
  EXPECT_EQ(log.at(LogInfo), "_DRAWgradient : Bitmap object is NIL\n");
}

TEST_P(PixelOpsTest, BlurKeepsUniformAreasAndRadiusZero) {
  int32_t b = Make24(40, 30);
  Pattern(b, 2);
  std::string before = Bytes(b);
  // Radius 0 both ways must copy each pixel exactly, so the whole bitmap is compared without
  // tolerance.
  Call("_BLURbitmap", {Arg::Held(b), I(0), I(0), I(40), I(30), I(0), I(0)});
  EXPECT_EQ(Bytes(b), before);
  int32_t u = Make24(40, 30);
  Call("_FILLbitmap", {Arg::Held(u), I(0x80C040)});
  // The area starts outside the bitmap and runs past it. If pixels beyond the edge counted as
  // black, the borders would darken by more than the one level allowed for rounding.
  Call("_BLURbitmap", {Arg::Held(u), I(-3), I(-3), I(100), I(100), I(6), I(3)});
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++) {
      const uint8_t* p = Pixel(u, x, y);
      ASSERT_NEAR(p[0], 0x80, 1);
      ASSERT_NEAR(p[1], 0xC0, 1);
      ASSERT_NEAR(p[2], 0x40, 1);
    }
  // A blurred step is smooth and stays between its two levels.
  int32_t s = Make24(40, 1);
  Call("_FILLbitmap", {Arg::Held(s), I(0)});
  for (int x = 20; x < 40; x++) Call("_PUTpixel24", {Arg::Held(s), I(x), I(0), I(0xFFFFFF)});
  // Only the horizontal radius is set, which is enough for a single row. The step lies between
  // columns 19 and 20, so 19 has to gain some white and 20 has to lose some.
  Call("_BLURbitmap", {Arg::Held(s), I(0), I(0), I(40), I(1), I(4), I(0)});
  for (int x = 1; x < 40; x++) ASSERT_GE(Pixel(s, x, 0)[0], Pixel(s, x - 1, 0)[0]) << x;
  EXPECT_GT(Pixel(s, 19, 0)[0], 0);
  EXPECT_LT(Pixel(s, 20, 0)[0], 255);
  // Areas beyond the bitmap are clipped; huge ones too.
  Call("_BLURbitmap",
       {Arg::Held(s), I(INT32_MAX / 2), I(INT32_MAX / 2), I(INT32_MAX / 2), I(INT32_MAX / 2), I(50), I(50)});
  LogCapture log;
  EXPECT_EQ(Call("_BLURbitmap", {kNilArg, I(0), I(0), I(1), I(1), I(1), I(1)}), "nil");
  EXPECT_EQ(log.at(LogInfo), "_BLURimage : Bitmap object is NIL\n");
}

TEST_P(PixelOpsTest, MasksAndPlanes) {
  int32_t b = Make24(3, 2);
  Call("_FILLbitmap", {Arg::Held(b), I(0xFFFFFF)});
  Call("_PUTpixel24", {Arg::Held(b), I(2), I(1), I(0x123456)});
  int32_t mask = Keep(CallNative(m, N("_CRmaskFromBitmap"), {kChannel, Arg::Held(b), kNilArg, kNilArg}));
  // Rows of 8-bit bitmaps are padded to four bytes, so bytes 3 and 7 are padding. Without a colour
  // the white pixels give 0 and the odd one 0xff; with white given as the colour, further down, it
  // is the other way round.
  EXPECT_EQ(Bytes(mask), std::string("\0\0\0\0\0\0\xff\0", 8));
  EXPECT_NE(Record(mask)[BitmapDib], 0);
  // The pixel is read back as a colour: index 255 goes through the grey palette to white.
  EXPECT_EQ(Call("_GETpixel8", {Arg::Held(mask), I(2), I(1)}), std::to_string(0xFFFFFF));
  int32_t keyed = Keep(CallNative(m, N("_CRmaskFromBitmap"), {kChannel, Arg::Held(b), I(0xFFFFFF), kNilArg}));
  EXPECT_EQ(Bytes(keyed), std::string("\xff\xff\xff\0\xff\xff\0\0", 8));

  int32_t picture = Make24(5, 3);
  Pattern(picture, 6);
  std::string before = Bytes(picture);
  // The result is a tuple of three 8-bit bitmaps in the order blue, green, red, so field 2 is the
  // red one. It has to be tested for nil before its block is read.
  int32_t planes = Keep(CallNative(m, N("_GETbitmapBGR"), {kChannel, Arg::Held(picture)}));
  ASSERT_NE(At(planes), kNil);
  Value red = BlockGetField(m, RefBlock(At(planes)), 2);
  int32_t red_slot = Keep(red);
  EXPECT_EQ(*Pixel(red_slot, 4, 2), Pixel(picture, 4, 2)[2]);
  // Blackening the picture first shows that the planes hold copies: all the bytes come back from
  // them alone.
  Call("_FILLbitmap", {Arg::Held(picture), I(0)});
  ExpectReturnsHeld("_SETbitmapBGR", {Arg::Held(picture), Arg::Held(planes)}, picture);
  EXPECT_EQ(Bytes(picture), before);

  LogCapture log;
  EXPECT_EQ(Call("_SETbitmapBGR", {Arg::Held(b), Arg::Held(planes)}), "nil");
  EXPECT_EQ(log.at(LogAlways),
            "\n_SETbitmapBGR error : all bitmap objects must have the same size!! \n sizes : (3 x 2) [(5 x 3) (5 x 3) "
            "(5 x 3)]\n");
  // The comparison below takes the whole LogAlways text, so the size error has to go before the
  // three nil cases add theirs in call order.
  log.clear();
  EXPECT_EQ(Call("_SETbitmapBGR", {Arg::Held(b), T({Arg::Held(red_slot), kNilArg, Arg::Held(red_slot)})}), "nil");
  EXPECT_EQ(Call("_SETbitmapBGR", {Arg::Held(b), kNilArg}), "nil");
  EXPECT_EQ(Call("_GETbitmapBGR", {kChannel, kNilArg}), "nil");
  EXPECT_EQ(log.at(LogAlways),
            "\n_SETbitmapBGR : at least one of the ObjBitmap8 objects is NIL!\n"
            "\n_SETbitmapBGR : ObjBitmap8 tuple is NIL!\n\n_GETbitmapBGR : bitmap is NIL!\n");
}

TEST_P(PixelOpsTest, StereoTakesRedFromTheSecond) {
  int32_t d = Pixel1(0, 0, 0), a = Pixel1(1, 2, 3), b = Pixel1(4, 5, 6);
  ExpectReturnsHeld("_STEREObitmap", {Arg::Held(d), Arg::Held(a), Arg::Held(b)}, d);
  // Blue and green, 1 and 2, come from the first source and red, 6, from the second.
  EXPECT_EQ(Bgr(d, 0, 0), "1 2 6");
  int32_t wide = Make24(2, 1);
  LogCapture log;
  EXPECT_EQ(Call("_STEREObitmap", {Arg::Held(d), Arg::Held(wide), Arg::Held(b)}), "nil");
  EXPECT_EQ(Call("_STEREObitmap", {Arg::Held(d), Arg::Held(a), kNilArg}), "nil");
  EXPECT_EQ(log.at(LogAlways),
            "\n_STEREObitmap  error : all bitmap objects must have the same size!!\nsizes : (1 x 1) (2 x 1) (1 x 1)\n"
            "\n_STEREObitmap  : second source bitmap is NIL!\n");
}

// Random and huge areas: nothing is written outside either bitmap (asan
// watches); the area outside a raster operation's clipped area keeps its
// pixels.
TEST_P(PixelOpsTest, RandomAreasStayInside) {
  int32_t a = Make24(7, 5), b = Make24(5, 6);
  Pattern(a, 1);
  Pattern(b, 2);
  // The seed is fixed and a braced list evaluates its calls from left to right, so a failing round
  // comes again with the same arguments.
  std::mt19937 rng(5);
  for (int i = 0; i < 200; i++) {
    // Every third round draws from nearly half the int range, where a start plus a size comes
    // close to overflowing. The others stay within 12, near the bitmaps' own sizes, so that many
    // areas overlap an edge.
    int32_t span = i % 3 == 0 ? INT32_MAX / 2 : 12;
    auto v = [&] { return I(std::uniform_int_distribution<int32_t>(-span, span)(rng)); };
    for (const char* op : {"_ANDbitmap", "_PLUSbitmap", "_SPLUSbitmap", "_MINUSbitmap"})
      Call(op, {Arg::Held(a), v(), v(), v(), v(), Arg::Held(b), v(), v()});
    Call("_NOTbitmap", {Arg::Held(b), v(), v(), v(), v()});
    Call("_MULbitmap", {Arg::Held(a), v(), v(), v(), v(), F(1.5f), F(0.5f), F(2.0f), kNilArg});
    Call("_DRAWgradient", {Arg::Held(b), v(), v(), v(), v(), I(0x123456), I(0x654321), v()});
    Call("_BLURbitmap", {Arg::Held(a), v(), v(), v(), v(), I(i % 5), I(i % 7)});
  }
  // One raster operation on a known area: only that area changes.
  int32_t d = Make24(6, 4), s = Make24(6, 4);
  Call("_FILLbitmap", {Arg::Held(d), I(0x010101)});
  Call("_FILLbitmap", {Arg::Held(s), I(0x020202)});
  // Columns 4 to 8 and rows -1 to 1 clip to columns 4 and 5 of rows 0 and 1, where 1 + 2 = 3. The
  // source is one colour, so clipping can't change which value is added.
  Call("_PLUSbitmap", {Arg::Held(d), I(4), I(-1), I(5), I(3), Arg::Held(s), I(0), I(0)});
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 6; x++) EXPECT_EQ(Bgr(d, x, y), x >= 4 && y < 2 ? "3 3 3" : "1 1 1") << x << "," << y;
}

// Natives that do not report destroyed bitmaps give nil and change nothing.
TEST_P(PixelOpsTest, DestroyedBitmapsAreLeftAlone) {
  // The slot still holds the object after _DSbitmap, so these calls get a destroyed bitmap and not
  // nil, a separate path from the nil checks in the cases above.
  int32_t gone = Make24(2, 2), live = Make24(2, 2);
  Call("_DSbitmap", {Arg::Held(gone)});
  EXPECT_EQ(Call("_DRAWgradient", {Arg::Held(gone), I(0), I(0), I(2), I(2), I(0), I(0xFF), I(0)}), "nil");
  EXPECT_EQ(Call("_BLURbitmap", {Arg::Held(gone), I(0), I(0), I(2), I(2), I(3), I(3)}), "nil");
  EXPECT_EQ(Call("_CRmaskFromBitmap", {kChannel, Arg::Held(gone), kNilArg, kNilArg}), "nil");
  EXPECT_EQ(Call("_GETbitmapBGR", {kChannel, Arg::Held(gone)}), "nil");
  EXPECT_EQ(Call("_STEREObitmap", {Arg::Held(live), Arg::Held(gone), Arg::Held(live)}), "nil");
}

}  // namespace
