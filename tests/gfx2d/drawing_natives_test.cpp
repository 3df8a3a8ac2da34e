// The figure and transfer natives: pen and brush rules, the pixel facts on
// 24- and 8-bit bitmaps, the nil and size lines; windows as a script sees
// them, read back through _BLTwindow.
#include <string>
#include <vector>

#include "bitmap_fixture.h"
#include "bitmap_record.h"
#include "platform/messages/window_state.h"
#include "window_composition.h"

namespace {

constexpr int32_t kInvisible = 2;
constexpr int32_t kRed = 0x0000FF;  // 0xBBGGRR
constexpr int32_t kBlue = 0xFF0000;

class DrawingTest : public BitmapTest {
 protected:
  // The bitmap's pixels as rows of '#' (the colour) and '.'.
  std::vector<std::string> Drawn(int32_t slot, int32_t colour) {
    // Only an exact colour match gives '#': a blended shade, or the other test colour, shows as
    // '.'.
    std::vector<std::string> rows;
    for (int32_t y = 0; y < Record(slot)[BitmapHeight]; y++) {
      std::string row;
      for (int32_t x = 0; x < Record(slot)[BitmapWidth]; x++) row += PixelBgr(Pixel(slot, x, y)) == colour ? '#' : '.';
      rows.push_back(row);
    }
    return rows;
  }
  static Arg Points(const std::vector<std::pair<int32_t, int32_t>>& points) {
    std::vector<Arg> items;
    for (auto [x, y] : points) items.push_back(T({I(x), I(y)}));
    return T(items);
  }
};
INSTANTIATE_NATIVE_TEST(DrawingTest);

using Rows = std::vector<std::string>;

TEST_P(DrawingTest, RectanglesFollowThePenAndBrushRules) {
  const struct {
    int32_t line_style, line_width, fill_style;
    Rows rows;
  } cases[] = {
      {1, 1, kInvisible, {"......", ".####.", ".#..#.", ".####.", "......"}},
      {1, 1, 1, {"......", ".####.", ".####.", ".####.", "......"}},
      {1, 0, 1, {"......", ".###..", ".###..", "......", "......"}},           // no outline, one smaller
      {kInvisible, 3, 1, {"......", ".###..", ".###..", "......", "......"}},  // an invisible line is the null pen
      {kInvisible, 0, kInvisible, {"......", "......", "......", "......", "......"}},
  };
  for (const auto& c : cases) {
    // A new bitmap for each case keeps the last case's pixels out. The rectangle is at (1, 1), 4
    // wide and 3 high: with a pen it covers columns 1 to 4 and rows 1 to 3, without one the brush
    // reaches only columns 1 to 3 and rows 1 to 2. Pen and brush are both red, so the rows show
    // their union.
    int32_t b = Make24(6, 5);
    ExpectReturnsHeld(
        "_DRAWrectangle",
        {Arg::Held(b), I(1), I(1), I(4), I(3), I(c.line_style), I(c.line_width), I(kRed), I(c.fill_style), I(kRed)}, b);
    EXPECT_EQ(Drawn(b, kRed), c.rows) << c.line_style << " " << c.line_width << " " << c.fill_style;
  }
  LogCapture log;
  EXPECT_EQ(Call("_DRAWrectangle", {kNilArg, I(0), I(0), I(1), I(1), I(1), I(1), I(0), I(1), I(0)}), "nil");
  EXPECT_EQ(log.at(LogInfo), "DrawRectangle : Buffer is NIL\n");
}

TEST_P(DrawingTest, LinesSetTheEqualPointAndDrawBothEnds) {
  int32_t b = Make24(5, 3);
  // Equal points: the pixel whatever the style and width.
  ExpectReturnsHeld("_DRAWline", {Arg::Held(b), I(2), I(1), I(2), I(1), I(kInvisible), I(0), I(kRed)}, b);
  EXPECT_EQ(Drawn(b, kRed), (Rows{".....", "..#..", "....."}));
  // Between two different points the pen rules do count: an invisible style (first call) or a zero
  // width (second) leaves the pixels alone, where the equal points above were still set.
  Call("_DRAWline", {Arg::Held(b), I(0), I(0), I(4), I(0), I(kInvisible), I(1), I(kBlue)});
  Call("_DRAWline", {Arg::Held(b), I(0), I(2), I(4), I(2), I(1), I(0), I(kBlue)});
  EXPECT_EQ(Drawn(b, kBlue), (Rows{".....", ".....", "....."}));
  // Drawn from right to left, and columns 0 and 4 are both set: the end point belongs to the line.
  Call("_DRAWline", {Arg::Held(b), I(4), I(2), I(0), I(2), I(1), I(1), I(kBlue)});
  EXPECT_EQ(Drawn(b, kBlue), (Rows{".....", ".....", "#####"}));
  LogCapture log;
  EXPECT_EQ(Call("_DRAWline", {kNilArg, I(0), I(0), I(1), I(1), I(1), I(1), I(0)}), "nil");
  EXPECT_EQ(log.at(LogInfo), "DrawLine : Buffer is NIL\n");
}

TEST_P(DrawingTest, CirclesFillTheirBox) {
  int32_t b = Make24(7, 7);
  // Centre (3, 3) and radius 3 give a box from 0 up to but not including 6 on both axes, so the
  // outline is 6 pixels across and row 6 and column 6 stay empty.
  ExpectReturnsHeld("_DRAWcircle", {Arg::Held(b), I(3), I(3), I(3), I(1), I(1), I(kRed), I(kInvisible), I(0)}, b);
  EXPECT_EQ(Drawn(b, kRed), (Rows{".####..", "##..##.", "#....#.", "#....#.", "##..##.", ".####..", "......."}));
  LogCapture log;
  EXPECT_EQ(Call("_DRAWcircle", {kNilArg, I(0), I(0), I(1), I(1), I(1), I(0), I(1), I(0)}), "nil");
  EXPECT_EQ(log.at(LogInfo), "DrawCircle : Buffer is NIL\n");
}

TEST_P(DrawingTest, PolygonsFillByAlternationAndCheckTheirSize) {
  int32_t b = Make24(4, 4);
  Arg square = Points({{0, 0}, {3, 0}, {3, 3}, {0, 3}});
  // Line width 0 takes the outline away, so the fill alone is seen: it stops short of the corners
  // at 3 and covers columns and rows 0 to 2.
  ExpectReturnsHeld("_DRAWpoly24", {Arg::Held(b), I(4), square, I(1), I(0), I(0), I(1), I(kRed)}, b);
  EXPECT_EQ(Drawn(b, kRed), (Rows{"###.", "###.", "###.", "...."}));
  LogCapture log;
  // The array holds 4 points, so none of these counts fits it. A wrong count still returns the
  // bitmap, while a nil array further down returns nil. Blue is used nowhere else here, so the
  // check after the loop shows that no refused call drew.
  for (int32_t n : {0, 5, 1025}) {
    log.clear();
    ExpectReturnsHeld("_DRAWpoly16", {Arg::Held(b), I(n), square, I(1), I(1), I(kBlue), I(1), I(kBlue)}, b);
    EXPECT_EQ(log.at(LogInfo),
              "(ERR) _Drawpoly : polygon size is wrong. ARRAY SIZE = 4 , POINTS = " + std::to_string(n) + " \n");
  }
  EXPECT_EQ(Drawn(b, kBlue), (Rows{"....", "....", "....", "...."}));
  log.clear();
  EXPECT_EQ(Call("_DRAWpoly24", {Arg::Held(b), I(4), kNilArg, I(1), I(1), I(0), I(1), I(0)}), "nil");
  EXPECT_EQ(log.at(LogInfo), "(ERR) _DRAWpoly: Array of points empty or object bitmap nil\n");
}

TEST_P(DrawingTest, EightBitBitmapsTakeTheNearestEntryAndDestroyedOnesAreLeftAlone) {
  int32_t b = Make8(3, 1);
  // Of the grey ramp, red (255, 0, 0) is nearest to 85.
  ExpectReturnsHeld("_DRAWline8", {Arg::Held(b), I(0), I(0), I(0), I(0), I(1), I(1), I(kRed)}, b);
  ExpectReturnsHeld("_DRAWrectangle8",
                    {Arg::Held(b), I(1), I(0), I(2), I(1), I(1), I(1), I(0x808080), I(1), I(0x808080)}, b);
  // For a grey g the squared distance to red is (255 - g)^2 + 2 * g^2, smallest at g = 255 / 3 =
  // 85, or 0x55. The rectangle at x 1, 2 wide, sets pixels 1 and 2 to the exact grey 0x80.
  EXPECT_EQ(Bytes(b).substr(0, 3), std::string("\x55\x80\x80", 3));
  int32_t d = Make24(2, 2);
  Call("_DSbitmap", {Arg::Held(d)});
  ExpectReturnsHeld("_DRAWcircle", {Arg::Held(d), I(1), I(1), I(1), I(1), I(1), I(kRed), I(1), I(kRed)}, d);
}

// Simulated transparency over a 3 x 1 desktop copy (blue, green, red bytes):
// a 3 x 1 buffer seen from screen x 1, the 1 x 1 bitmap at buffer x 1.
TEST(DesktopComposition, KeysBlendsAndTheScreenEdge) {
  // The low three bytes of colour are the key as 0xBBGGRR, the top byte is the alpha. Both key
  // cases use 0x0900FF, blue 9 and red 255: the bitmap bytes {9, 0, 255} match it, while {255, 0,
  // 9} hold the same numbers in the other order and must not.
  const struct {
    uint32_t colour;
    int32_t mode;
    uint8_t bitmap[3];
    uint8_t expected_middle[3];
  } cases[] = {
      {0, 0, {255, 0, 9}, {255, 0, 9}},                                            // opaque: the bitmap
      {0x00090000 | 0x00FF, kLayeredColourKey, {255, 0, 9}, {255, 0, 9}},          // another colour than the key
      {0x000000FF | (9u << 16), kLayeredColourKey, {9, 0, 255}, {255, 255, 255}},  // the key: the desktop
      {128u << 24, kLayeredAlpha, {0, 255, 0}, {127, 255, 127}},                   // 255 + (0 - 255) * 128 / 255
      {127u << 24, kLayeredAlpha, {0, 255, 0}, {128, 255, 128}},
      {0u << 24, kLayeredAlpha, {0, 0, 0}, {255, 255, 255}},
  };
  for (const auto& c : cases) {
    uint8_t desktop[12] = {1, 2, 3, 255, 255, 255, 4, 5, 6, 0, 0, 0};
    uint8_t buffer[12] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 0};
    uint8_t bitmap[4] = {c.bitmap[0], c.bitmap[1], c.bitmap[2], 0};
    PixelView k{3, 1, 3, 12, buffer}, s{3, 1, 3, 12, desktop}, b{1, 1, 3, 4, bitmap};
    ComposeOverDesktop(k, s, b, 0, 0, 1, 0, c.colour, c.mode);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 3, 3),
              std::string(reinterpret_cast<const char*>(c.expected_middle), 3))
        << std::hex << c.colour;
    EXPECT_EQ(buffer[0], 1);  // outside the bitmap: the desktop
    // The first call copied desktop pixel 2 here, so the marker is written again. With the buffer
    // now starting at screen x 1, its pixel 2 would need desktop pixel 3, which does not exist,
    // and its pixel 0 takes desktop pixel 1, whose bytes are 255.
    buffer[6] = 7;
    ComposeOverDesktop(k, s, b, 1, 0, 1, 0, 0, 0);
    EXPECT_EQ(buffer[6], 7) << "past the screen's edge the buffer keeps its pixel";
    EXPECT_EQ(buffer[0], 255);
  }
}

// Windows: a bitmap shown, stretched, painted over and read back; the
// client background is 0xF0F0F0.
const char kWindows[] = R"(
typeof win = ObjWin;;
typeof back = ObjBitmap;;
fun show(label, n) = _fooS strcat label itoa n;;
fun open()= set win = _CRwindow _channel nil 0 0 20 10 WN_NOBORDER|WN_NOCAPTION "w";
	set back = _CRbitmap _channel 20 10; 0;;
fun blit()= let _CRbitmap _channel 2 2 -> pic in
	(
		_FILLbitmap pic 255;
		_PUTpixel24 pic 1 1 65280;
		_BLTbitmap win pic 3 4;
		_STBLTbitmap win 10 0 4 4 pic 0 0 2 2;
		_CPWbitmap win 0 0 pic 1 1 1 1;
		_CPWbitmap win 0 0 nil 1 1 1 1;
		0
	);;
fun paint()= _PAINTrectangle win 16 6 3 3 1 0 0 1 16711680;
	_PAINTline win 19 0 19 0 1 0 16711680;
	_PAINTcircle win 0 0 0 1 1 0 1 0; 0;;
fun same(a, b, x, y, w, h)= if y >= h then 1
	else if x >= w then same a b 0 (y + 1) w h
	else if (_GETpixel24 a x y) == (_GETpixel24 b x y) then same a b (x + 1) y w h
	else 0;;
fun stepping()= let _CRbitmap _channel 3 2 -> pic in
	let _CRbitmap _channel 7 5 -> ref in
	let _CRbitmap _channel 7 5 -> got in
	(
		_PUTpixel24 pic 0 0 1; _PUTpixel24 pic 1 0 2; _PUTpixel24 pic 2 0 3;
		_PUTpixel24 pic 0 1 4; _PUTpixel24 pic 1 1 5; _PUTpixel24 pic 2 1 6;
		_SCPbitmap ref 0 0 6 4 pic 0 0 2 1 nil;
		_STBLTbitmap win 1 2 7 5 pic 0 0 3 2;
		_BLTwindow got 0 0 win 1 2 7 5;
		show "stretch steps as _SCPbitmap " same ref got 0 0 7 5;
		show "its far corner " _GETpixel24 got 6 4;
		0
	);;
fun capture()= let _CRbitmap _channel 4 4 -> c in
	(
		_CAPTUREscreen c 16 6 9 9;
		show "captured " _GETpixel24 c 1 1;
		show "beside " _GETpixel24 c 2 2;
		_FILLbitmap c 7;
		_fooS if (_CAPTUREscreen c 0 0 0 4) == nil then "no width: nil" else "copied";
		_CAPTUREscreen c 700 0 4 4;
		_CAPTUREscreen c 0 - 10 0 - 10 1 1;
		show "past the edge, kept " _GETpixel24 c 1 1;
		show "from the corner " _GETpixel24 c 0 0;
		_CAPTUREscreen nil 0 0 1 1;
		0
	);;
fun readBack()= _BLTwindow back 0 0 win 0 0 20 10;
	show "shown " _GETpixel24 back 3 4;
	show "its corner " _GETpixel24 back 4 5;
	show "stretched " _GETpixel24 back 13 3;
	show "stretched left " _GETpixel24 back 11 1;
	show "copied " _GETpixel24 back 0 0;
	show "painted " _GETpixel24 back 17 7;
	show "painted edge " _GETpixel24 back 18 8;
	show "line " _GETpixel24 back 19 0;
	_BLTwindow nil 0 0 win 0 0 1 1;
	0;;
)";

// The script's functions share win and back and depend on this order: stepping paints over columns
// 1 to 7 and rows 2 to 6, where readBack looks for the bitmap at (3, 4), and capture needs the
// rectangle from paint.
TEST(DrawingWindows, BitmapsGoToWindowsAndComeBack) {
  WndSetDesktopSize(640, 480);
  Gfx2DScript s(kWindows);
  ASSERT_EQ(s.Run("open"), 0);
  ASSERT_EQ(s.Run("blit"), 0);
  ASSERT_EQ(s.Run("paint"), 0);
  ASSERT_EQ(s.Run("readBack"), 0);
  // _SCPbitmap is given the inclusive corners (6, 4) and (2, 1), _STBLTbitmap the sizes 7 x 5 and
  // 3 x 2, for the same stretch. The six source pixels all differ, so picking another source pixel
  // in either one shows in the comparison.
  ASSERT_EQ(s.Run("stepping"), 0);
  // The bitmap is filled with 7 before the captures that miss. On the 640 wide desktop x 700
  // changes nothing; the one at (-10, -10) reads from (0, 0) and, being 1 x 1, leaves pixel (1, 1)
  // at 7.
  ASSERT_EQ(s.Run("capture"), 0);
  // The picture is red (255) with green (65280) at (1, 1). Placed at (3, 4), its green lands on
  // (4, 5); stretched to 4 x 4 at x 10, each pixel covers 2 x 2, so (13, 3) is green and (11, 1)
  // red. The 3 x 3 rectangle at (16, 6) has no outline, so it ends at (17, 7) and (18, 8) keeps
  // the background, 0xF0F0F0 or 15790320.
  EXPECT_EQ(s.Printed(),
            "_copy_bitmap_to_win : The window Obj or the bitmap is NIL\n"
            "shown 255\nits corner 65280\nstretched 65280\nstretched left 255\ncopied 65280\n"
            "painted 16711680\npainted edge 15790320\nline 16711680\n"
            "_copy_win_to_bitmap : The window Obj or the bitmap is NIL\n"
            "stretch steps as _SCPbitmap 1\nits far corner 6\n"
            "captured 16711680\nbeside 15790320\nno width: nil\npast the edge, kept 7\nfrom the corner 65280\n"
            "_CAPTUREscreen : Bitmap object is NIL\n");
}

}  // namespace
