/*
 * Runs the copying, stretching and quad-mapping natives on small bitmaps and compares the pixel
 * memory with what the given rectangles call for, then tests two clipping functions directly. A
 * test fills its bitmaps, calls a native and reads the bytes back through the bitmap's record.
 * Bitmaps are named by stack slot because a record pointer lasts only until the next allocation,
 * so pixels are turned into strings before another native runs. Copies take a position and a size,
 * while stretches take two inclusive corners. Random rectangles come from fixed seeds, so a
 * failure can be repeated.
 */
#include <random>

#include "bitmap_copy.h"
#include "bitmap_fixture.h"

namespace {

class BitmapCopyTest : public BitmapTest {};
INSTANTIATE_NATIVE_TEST(BitmapCopyTest);

// The length is explicit because pixels may contain zero bytes, and the result is a copy that
// later allocations cannot disturb.
std::string PixelBytes(const uint8_t* p, int n) { return std::string(reinterpret_cast<const char*>(p), n); }

TEST_P(BitmapCopyTest, CopiesClipAndLeaveKeyPixelsOut) {
  int32_t dst = Make24(8, 4), src = Make24(8, 4);
  Pattern(src, 1);
  std::string before = Bytes(dst);
  // dx = -3 copies from sx + 3, three columns fewer.
  Call("_CPbitmap24", {Arg::Held(dst), I(-3), I(0), Arg::Held(src), I(0), I(0), I(8), I(4), kNilArg});
  // Five columns of three bytes arrive: destination columns 0 to 4 hold source columns 3 to 7.
  EXPECT_EQ(PixelBytes(Pixel(dst, 0, 2), 15), PixelBytes(Pixel(src, 3, 2), 15));
  // Columns 5 to 7 have no source left and keep their cleared bytes.
  EXPECT_EQ(PixelBytes(Pixel(dst, 5, 2), 9), std::string(9, '\0'));
  // At dx = width nothing is copied.
  std::string now = Bytes(dst);
  ExpectReturnsHeld("_CPbitmap24", {Arg::Held(dst), I(8), I(0), Arg::Held(src), I(0), I(0), I(8), I(4), kNilArg}, dst);
  EXPECT_EQ(Bytes(dst), now);

  // Key 0x0000FF leaves pure red (bytes 0, 0, 255) out.
  int32_t red = Make24(2, 1);
  Call("_FILLbitmap", {Arg::Held(red), I(0x0000FF)});
  // Differs from the key by one in red alone, so it shows that the key must match exactly.
  Call("_PUTpixel24", {Arg::Held(red), I(1), I(0), I(0x0000FE)});
  // A background unlike both source pixels tells a skipped pixel from a copied one.
  Call("_FILLbitmap", {Arg::Held(dst), I(0x111111)});
  Call("_CPbitmap16", {Arg::Held(dst), I(0), I(0), Arg::Held(red), I(0), I(0), I(2), I(1), I(0x0000FF)});
  EXPECT_EQ(Call("_GETpixel24", {Arg::Held(dst), I(0), I(0)}), std::to_string(0x111111));
  EXPECT_EQ(Call("_GETpixel24", {Arg::Held(dst), I(1), I(0)}), std::to_string(0x0000FE));
}

TEST_P(BitmapCopyTest, IndexedCopiesGoThroughThePalette) {
  int32_t dst = Make24(4, 1), src = Make8(4, 1);
  // Four pixels of one byte fill the four-byte pitch exactly, so the string needs no padding.
  Call("_SETbitmap8", {Arg::Held(src), std::string("\x05\x06\x07\x05", 4)});
  Call("_FILLbitmap", {Arg::Held(dst), I(0x010203)});
  // The key is compared with the index, not the colour: pixels 0 and 3 hold index 5 and leave the
  // background standing.
  Call("_CPbitmap", {Arg::Held(dst), I(0), I(0), Arg::Held(src), I(0), I(0), I(4), I(1), I(5)});
  // The palette here turns index 6 into the bytes 6, 6, 6 and index 7 into 7, 7, 7.
  EXPECT_EQ(Bytes(dst), std::string("\x01\x02\x03\x06\x06\x06\x07\x07\x07\x01\x02\x03", 12));
  int32_t dst8 = Make8(4, 1);
  // Shifted right by one, the fourth source pixel falls off the edge and column 0 keeps its zero.
  Call("_CPbitmap8", {Arg::Held(dst8), I(1), I(0), Arg::Held(src), I(0), I(0), I(4), I(1), kNilArg});
  EXPECT_EQ(Bytes(dst8), std::string("\x00\x05\x06\x07", 4));
  // An 8-bit destination with a 24-bit source is not a copy it makes.
  std::string before = Bytes(dst8);
  Call("_CPbitmap8", {Arg::Held(dst8), I(0), I(0), Arg::Held(dst), I(0), I(0), I(4), I(1), kNilArg});
  EXPECT_EQ(Bytes(dst8), before);
}

TEST_P(BitmapCopyTest, NilAndDestroyedArguments) {
  int32_t b = Make24(2, 2), gone = Make24(2, 2);
  Call("_DSbitmap", {Arg::Held(gone)});
  // The record outlives the pixels, so the id for the expected messages can still be read after
  // the destruction.
  int32_t id = Record(gone)[BitmapId];
  char source[80], dest[80];
  LogCapture log;
  // A nil source gives back the destination unchanged in identity, whereas a nil destination gives
  // nil. The stretch below follows the same rule for its source.
  ExpectReturnsHeld("_CPbitmap24", {Arg::Held(b), I(0), I(0), kNilArg, I(0), I(0), I(1), I(1), kNilArg}, b);
  EXPECT_EQ(Call("_CPbitmap24", {kNilArg, I(0), I(0), Arg::Held(b), I(0), I(0), I(1), I(1), kNilArg}), "nil");
  EXPECT_EQ(log.at(LogInfo), "PaintBuffer : Buffer object is NIL\nPaintBuffer : Window object is NIL\n");
  std::snprintf(source, sizeof source, "COPYbitmap : Source Bitmap already destroyed %x\n", id);
  std::snprintf(dest, sizeof dest, "COPYbitmap : Dest Bitmap already destroyed %x\n", id);
  EXPECT_EQ(Call("_CPbitmap24", {Arg::Held(b), I(0), I(0), Arg::Held(gone), I(0), I(0), I(1), I(1), kNilArg}), "nil");
  EXPECT_TRUE(log.contains(std::string("bitmap is _CRbitmap\n") + source)) << log.all();
  EXPECT_EQ(Call("_CPbitmap24", {Arg::Held(gone), I(0), I(0), Arg::Held(b), I(0), I(0), I(1), I(1), kNilArg}), "nil");
  EXPECT_TRUE(log.contains(dest));
  // The stretch messages are compared in full, so those of the copies have to go first.
  log.clear();
  ExpectReturnsHeld("_SCPbitmap", {Arg::Held(b), I(0), I(0), I(1), I(1), kNilArg, I(0), I(0), I(1), I(1), kNilArg}, b);
  EXPECT_EQ(
      Call("_SCPbitmap", {Arg::Held(gone), I(0), I(0), I(1), I(1), Arg::Held(gone), I(0), I(0), I(1), I(1), kNilArg}),
      "nil");
  // Holds although the second call logs as well, because the message about a destroyed bitmap is
  // not written at LogInfo.
  EXPECT_EQ(log.at(LogInfo), "stretch _bitmap source or destination bitrmap is NIL\n");
  std::snprintf(source, sizeof source, "STRETCHbitmap : Source Bitmap already destroyed %x\n", id);
  EXPECT_TRUE(log.contains(source));
  log.clear();
  // The arguments are the destination, eight corner coordinates, the source, four source
  // coordinates and the key, fifteen in all; the native expects them in this order.
  std::vector<Arg> map = {kNilArg};
  for (int i = 0; i < 8; i++) map.push_back(I(0));
  map.push_back(Arg::Held(b));
  for (int i = 0; i < 5; i++) map.push_back(I(0));
  EXPECT_EQ(Call("_MAPbitmap", map), "nil");
  EXPECT_EQ(log.at(LogInfo), "Source or Destination bitmap is NIL\n");
}

TEST_P(BitmapCopyTest, StretchesTakeNearestPixels) {
  int32_t src = Make24(4, 4);
  Pattern(src, 3);
  int32_t big = Make24(4, 4);
  // Corners are inclusive, so 0 to 3 is four pixels and 0 to 1 is two. Each source pixel covers a
  // 2 by 2 block: destination x = 3 takes source x = 3 / 2 = 1.
  Call("_SCPbitmap", {Arg::Held(big), I(0), I(0), I(3), I(3), Arg::Held(src), I(0), I(0), I(1), I(1), kNilArg});
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(PixelBytes(Pixel(big, x, y), 3), PixelBytes(Pixel(src, x / 2, y / 2), 3));
  int32_t small = Make24(2, 2);
  // Shrinking picks single pixels and does not average: destination x = 1 takes source x = 2.
  Call("_SCPbitmap", {Arg::Held(small), I(0), I(0), I(1), I(1), Arg::Held(src), I(0), I(0), I(3), I(3), kNilArg});
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 2; x++) EXPECT_EQ(PixelBytes(Pixel(small, x, y), 3), PixelBytes(Pixel(src, 2 * x, 2 * y), 3));
  std::string before = Bytes(small);
  // The left edge 1 lies beyond the right edge 0, and such a reversed rectangle draws nothing.
  Call("_SCPbitmap", {Arg::Held(small), I(1), I(0), I(0), I(1), Arg::Held(src), I(0), I(0), I(3), I(3), kNilArg});
  EXPECT_EQ(Bytes(small), before);
}

// Takes the corners as x, y pairs in winding order and uses the whole source rectangle from (0, 0)
// to (w, h), with no key.
std::vector<Arg> MapArgs(int32_t dst, const std::vector<int32_t>& corners, int32_t src, int32_t w, int32_t h) {
  std::vector<Arg> args = {Arg::Held(dst)};
  for (int32_t c : corners) args.push_back(I(c));
  args.push_back(Arg::Held(src));
  for (int32_t c : {0, 0, w, h}) args.push_back(I(c));
  args.push_back(kNilArg);
  return args;
}

TEST_P(BitmapCopyTest, MapsAQuadSkippingRowAndColumnZero) {
  int32_t src = Make24(6, 5), dst = Make24(6, 5);
  Pattern(src, 9);
  // Corners 0 to 3 take (u1, v1), (u1, v2), (u2, v2), (u2, v1).
  ExpectReturnsHeld("_MAPbitmap", MapArgs(dst, {0, 0, 0, 5, 6, 5, 6, 0}, src, 6, 5), dst);
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 6; x++) {
      // The quad has the size of the source, so pixel (4, 2) must equal source pixel (4, 2). Row 0
      // and column 0 are left undrawn and stay cleared.
      std::string want = x == 0 || y == 0 ? std::string(3, '\0') : PixelBytes(Pixel(src, x, y), 3);
      EXPECT_EQ(PixelBytes(Pixel(dst, x, y), 3), want) << x << "," << y;
    }
  // Wrongly wound: after the first edges one goes up again.
  int32_t other = Make24(6, 5);
  LogCapture log;
  // The corner heights run 0, 4, 1, 4, down, up and down again. The native logs this but still
  // returns the destination.
  ExpectReturnsHeld("_MAPbitmap", MapArgs(other, {0, 0, 2, 4, 5, 1, 6, 4}, src, 6, 5), other);
  EXPECT_TRUE(log.contains("Polygone concave")) << log.all();
}

// Clipping by the rules, against the pairs of pixels inside both bitmaps.
TEST(ClipCopyRectTest, KeepsExactlyThePairsInsideBoth) {
  std::mt19937 rng(7);
  // One past the largest 32-bit integer, so the huge rounds go beyond what a 32-bit argument can
  // hold.
  const int64_t big = int64_t{1} << 31;
  for (int i = 0; i < 20000; i++) {
    bool huge = i % 4 == 0;
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    int64_t W = pick(1, 9), H = pick(1, 9), SW = pick(1, 9), SH = pick(1, 9);
    // 14 is somewhat more than the largest side of 9, which mixes overlapping, partly clipped and
    // wholly outside rectangles. Sizes can come out negative as well, and then no pair may be
    // copied.
    int64_t span = huge ? big : 14;
    CopyRect r{pick(-span, span), pick(-span, span), pick(-span, span),
               pick(-span, span), pick(-span, span), pick(-span, span)};
    // Clipping works in place, so r keeps the request that the pairs below are judged by.
    CopyRect c = r;
    bool any = ClipCopyRect(W, H, SW, SH, c);
    for (int64_t y = 0; y < H; y++)
      for (int64_t x = 0; x < W; x++) {
        // Offset of this destination pixel within the unclipped rectangle. With W = 5, SW = 4, dx
        // = -1, sx = 0 and w = 3, x = 0 gives offset 1 and x = 1 gives 2, while x = 2 gives 3 and
        // is outside. The clipped row must then have dx = 0, sx = 1 and w = 2.
        int64_t i = x - r.dx, j = y - r.dy;
        bool pair =
            i >= 0 && i < r.w && j >= 0 && j < r.h && r.sx + i >= 0 && r.sx + i < SW && r.sy + j >= 0 && r.sy + j < SH;
        bool copied = any && x >= c.dx && x < c.dx + c.w && y >= c.dy && y < c.dy + c.h;
        ASSERT_EQ(pair, copied) << i;
        if (copied) {
          // Cutting the left or top edge has to move source and destination together, or the right
          // pixels would receive the wrong colours.
          ASSERT_TRUE(c.sx + (x - c.dx) == r.sx + i && c.sy + (y - c.dy) == r.sy + j);
        }
      }
  }
}

// Random and huge rectangles for every walker: nothing is written outside
// either bitmap (asan watches), and stretches stay inside their rectangles.
TEST_P(BitmapCopyTest, RandomRectanglesStayInside) {
  // The sides differ so that a mix-up of width and height, or of source and destination, leads
  // outside one of the bitmaps.
  int32_t a = Make24(7, 5), b = Make24(5, 6), g = Make8(7, 5), h = Make8(5, 6);
  std::mt19937 rng(11);
  auto any = [&](bool huge) {
    // Half the range keeps the sum of two such values within 32 bits: twice 1073741823 is
    // 2147483646.
    int32_t span = huge ? INT32_MAX / 2 : 12;
    return std::uniform_int_distribution<int32_t>(-span, span)(rng);
  };
  for (int i = 0; i < 300; i++) {
    bool huge = i % 3 == 0;
    auto v = [&] { return I(any(huge)); };
    Call("_CPbitmap24", {Arg::Held(a), v(), v(), Arg::Held(b), v(), v(), v(), v(), kNilArg});
    Call("_CPbitmap", {Arg::Held(a), v(), v(), Arg::Held(h), v(), v(), v(), v(), I(3)});
    Call("_CPbitmap8", {Arg::Held(g), v(), v(), Arg::Held(h), v(), v(), v(), v(), kNilArg});
    Call("_SCPbitmap", {Arg::Held(a), v(), v(), v(), v(), Arg::Held(b), v(), v(), v(), v(), kNilArg});
    Call("_SCPbitmap8", {Arg::Held(h), v(), v(), v(), v(), Arg::Held(g), v(), v(), v(), v(), I(1)});
    std::vector<Arg> map = {Arg::Held(a)};
    // Corners reach 100000 either way in the huge rounds and 10 either way in the others, near the
    // 7 by 5 destination. The source coordinates are not scaled down and mostly lie far outside.
    for (int k = 0; k < 8; k++)
      map.push_back(I(std::uniform_int_distribution<int32_t>(-100000, 100000)(rng) / (huge ? 1 : 10000)));
    map.push_back(Arg::Held(b));
    for (int k = 0; k < 4; k++) map.push_back(I(std::uniform_int_distribution<int32_t>(-100000, 100000)(rng)));
    map.push_back(kNilArg);
    Call("_MAPbitmap", map);
  }
}

TEST(ClipStretchRectTest, CorrectionsScaleByTheWholeBitmaps) {
  StretchRect r{-2, 0, 3, 3, 0, 0, 7, 7};
  ASSERT_TRUE(ClipStretchRect(4, 4, 8, 8, r));
  // The cut is subtracted from the old edge: 0 - (-4) = 4. Scaling by the rectangles, 8 source
  // pixels over 6, would have given about 2 instead.
  EXPECT_EQ(r.sx1, 4);  // 8 * -2 / 4 = -4
  EXPECT_EQ(r.dx1, 0);
  StretchRect huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  // Either answer is accepted for the extreme corners; if something is left, its columns must lie
  // within the inclusive limits 0 to 3 and 0 to 7.
  if (ClipStretchRect(4, 4, 8, 8, huge)) {
    EXPECT_GE(huge.dx1, 0);
    EXPECT_LE(huge.dx2, 3);
    EXPECT_GE(huge.sx1, 0);
    EXPECT_LE(huge.sx2, 7);
  }
}

}  // namespace
