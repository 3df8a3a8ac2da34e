// font.pkg and the text natives on a script machine, headless: fonts and
// their refusals, the default font of controls created later, text drawn
// into bitmaps and windows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gfx2d/gfx2d_fixture.h"
#include "platform/controls/controls.h"
#include "platform/display/compose.h"
#include "platform/messages/window_state.h"

namespace {

// Numbers in command texts are hexadecimal.
std::string Hex(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", n);
  return text;
}

// The functions share win, font, bmp and bmp8, so make must have run before size, text or
// setDefault, and canvas before text or pixel. Numbers in this source are decimal unless marked
// 0x, while those in the commands are hexadecimal: "sans 10" gives make a height of -16, a
// character height, and "sansFlags 13 0" gives 19, a cell height.
const char kFonts[] = R"(
typeof win = ObjWin;;
typeof font = ObjFont;;
typeof bmp = ObjBitmap;;
typeof bmp8 = ObjBitmap8;;

fun say(s)= _fooS s; 0;;
fun pair(p)= let p -> [a b] in _fooS strcat itoa a strcat " " itoa b; 0;;
fun make(h, flags, face)= set font = _CRfont _channel h 0 flags face; 0;;
fun size(s)= pair _GETstringSize font s;;
fun sans(h)= make (0-h) 0 "DejaVu Sans";;
fun sansFlags(h, flags)= make h flags "DejaVu Sans";;
fun nilSizes()= pair _GETstringSize font nil; pair _GETstringSize nil "abc";;
fun nilChannel()= if nil == _CRfont nil 10 0 0 "x" then say "nil" else say "font";;
fun longFace()= make (0-16) 0 strcatn "DejaVu Serif" :: "                                                          " :: "                                                                            " :: nil;;
fun open()= set win = _CRwindow _channel nil 0 0 200 100 WN_NORMAL "fonts"; 0;;
fun push(x)= _CRbutton _channel win x 10 60 20 0 "OK"; 0;;
fun setDefault()= _SETdefaultFont font; 0;;
fun clearDefault()= if nil == _SETdefaultFont nil then say "cleared" else say "kept";;
fun isDefault()= if font == _GETdefaultFont then say "default" else if nil == _GETdefaultFont then say "none" else say "other";;
fun destroy()= _fooS itoa _DSfont font; _fooS itoa _DSfont nil; 0;;
fun affect()= _AFFfontWindow win font; _AFFfontWindow win nil; _AFFfontWindow nil font; 0;;

fun canvas()= set bmp = _FILLbitmap _CRbitmap _channel 80 30 0xffffff; set bmp8 = _CRbitmap8 _channel 80 30; 0;;
fun pixel(x, y)= _fooS itoa _GETpixel24 bmp x y; 0;;
fun inked(x, y)= (_GETpixel24 bmp x y) != 0xffffff;;
fun firstInk(x, y)= if x >= 80 then 0-1 else if inked x y then x else firstInk x+1 y;;
fun lastInk(x, y)= if x < 0 then 0-1 else if inked x y then x else lastInk x-1 y;;
fun span(y)= _fooS strcat itoa firstInk 0 y strcat " " itoa lastInk 79 y; 0;;
fun rowInked(x, y)= if x >= 80 then 0 else if inked x y then 1 else rowInked x+1 y;;
fun countBands(y, before, n)= if y >= 30 then n else let rowInked 0 y -> i in countBands y+1 i (if i && !before then n+1 else n);;
fun bands()= _fooS itoa countBands 0 0 0; 0;;
fun text(x, y, flags, s)= _DRAWtext bmp font x y flags 0x0000ff s; 0;;
fun text8(s)= _DRAWtext8 bmp8 font 2 2 0 0x0000ff s; 0;;
fun pixel8(x, y)= _fooS itoa _GETpixel8 bmp8 x y; 0;;
fun textNil()= _TXTout win nil 0 0 0 0 "a"; _TXTout nil font 0 0 0 0 "a"; _DRAWtext _FILLbitmap bmp 0 nil 0 0 0 0 "a"; 0;;
fun textWindow()= _TXTout win font 5 5 0 0xff0000 "Hello"; 0;;
fun box(x, y, w, h, flags, s)= _DRAWrectangleText bmp font x y w h 0x0000ff flags s; 0;;
fun boxNil()= _DRAWrectangleText bmp font 0 0 80 30 0 0 nil; _DRAWrectangleText bmp nil 0 0 80 30 0 0 "a"; _DRAWrectangleText nil font 0 0 80 30 0 0 "a"; 0;;
)";

class FontText : public ::testing::Test {
 protected:
  void SetUp() override { WndSetDesktopSize(1024, 768); }
  static WndHandle Top() { return WndChildren(0).empty() ? 0 : WndChildren(0).front(); }
};

TEST_F(FontText, FontsTheirSizesAndRefusals) {
  Gfx2DScript s(kFonts);
  // DejaVu Sans: a cell of 19 pixels for a 16-pixel character; FF_PIXEL
  // makes 12 points 16 pixels at 96 pixels per inch.
  struct Case {
    const char* command;
    const char* printed;
  } cases[] = {
      {"sans 10", ""},
      {"size \"\"", "0 19\n"},
      {"sansFlags c 10", ""},
      {"size \"\"", "0 19\n"},
      {"sansFlags 13 0", ""},
      {"size \"\"", "0 19\n"},
      {"nilSizes", "0 0\n0 0\n"},
      {"nilChannel", "nil\n"},
      // A face name past 128 bytes is the system's choice.
      {"longFace", ""},
      {"size \"\"", "0 19\n"},
  };
  // The cases depend on their order: each size command measures the font that the last make set.
  // An empty string has no width but still reports the cell height, which lets the different ways
  // of asking for 19 pixels be compared without glyph widths.
  for (const Case& c : cases) {
    ASSERT_EQ(s.Run(c.command), 0) << c.command;
    EXPECT_EQ(s.Printed(), c.printed) << c.command;
  }
  // Flag 2 against no flag at the same height, 0x14 = 20. Only a difference is required, so no
  // width of the installed font is written down here.
  ASSERT_EQ(s.Run("sansFlags 14 2"), 0);
  ASSERT_EQ(s.Run("size \"WWW\""), 0);
  std::string bold = s.Printed();
  ASSERT_EQ(s.Run("sansFlags 14 0"), 0);
  ASSERT_EQ(s.Run("size \"WWW\""), 0);
  EXPECT_NE(s.Printed(), bold);
}

TEST_F(FontText, TheDefaultFontGoesOnlyToControlsCreatedAfterIt) {
  Gfx2DScript s(kFonts);
  ASSERT_EQ(s.Run("open"), 0);
  ASSERT_EQ(s.Run("sans 14"), 0);
  ASSERT_EQ(s.Run("isDefault"), 0);
  EXPECT_EQ(s.Printed(), "none\n");
  // One button is made before the default is set and one after, so the pair shows that setting it
  // does not reach back to existing controls. The second stands at x 0x46 = 70, clear of the
  // first, which is 60 wide.
  ASSERT_EQ(s.Run("push 0"), 0);
  ASSERT_EQ(s.Run("setDefault"), 0);
  ASSERT_EQ(s.Run("push 46"), 0);
  ASSERT_EQ(s.Run("isDefault"), 0);
  EXPECT_EQ(s.Printed(), "default\n");
  std::vector<WndHandle> c = WndChildren(Top());
  ASSERT_EQ(c.size(), 2u);
  // Topmost first: the newer button has the font.
  EXPECT_NE(WndSend(c[0], kMsgGetFont, 0, 0), 0);
  EXPECT_EQ(WndSend(c[1], kMsgGetFont, 0, 0), 0);
  ASSERT_EQ(s.Run("clearDefault"), 0);
  EXPECT_EQ(s.Printed(), "cleared\n");
  // The default is set again so that the font is destroyed while it is the default; isDefault must
  // then find none rather than a destroyed font. The printed line is compared only in its first 16
  // characters.
  ASSERT_EQ(s.Run("setDefault"), 0);
  ASSERT_EQ(s.Run("destroy"), 0);
  EXPECT_EQ(s.Printed().substr(0, 16), "----> _DSfont id");
  ASSERT_EQ(s.Run("isDefault"), 0);
  EXPECT_EQ(s.Printed(), "none\n");
}

TEST_F(FontText, AffectingAFontAndItsRefusals) {
  Gfx2DScript s(kFonts);
  ASSERT_EQ(s.Run("open"), 0);
  ASSERT_EQ(s.Run("sans 14"), 0);
  // The first of the three calls has both objects and logs nothing, so the two lines belong to the
  // nil font and the nil window, in that order.
  ASSERT_EQ(s.Run("affect"), 0);
  EXPECT_EQ(s.Printed(),
            "AffectFont : Font object is NIL\n"
            "AffectFont : Affetect object is NIL\n");
}

TEST_F(FontText, TextIntoBitmapsInItsColourAlignedAndRefused) {
  Gfx2DScript s(kFonts);
  ASSERT_EQ(s.Run("sans 14"), 0);
  ASSERT_EQ(s.Run("canvas"), 0);
  // The stem of an "l" drawn at 10 covers column 12 fully in red.
  ASSERT_EQ(s.Run("text a 0 0 \"l\""), 0);
  // In decimal these are (12, 10), on the stem, and (40, 10), to the right of the letter, where
  // the canvas is still white.
  ASSERT_EQ(s.Run("pixel c a"), 0);
  ASSERT_EQ(s.Run("pixel 28 a"), 0);
  EXPECT_EQ(s.Printed(), "255\n16777215\n");
  // TD_CENTER with TD_RIGHT centres; TD_RIGHT alone ends at x (40).
  ASSERT_EQ(s.Run("canvas"), 0);
  // The letter is first drawn at x 0 to learn its ink columns on row 10 and its advance. The cases
  // then expect the same ink, moved: with an advance of 5, centring on 40 would begin at 40 - 5 /
  // 2 = 38 and right alignment at 35.
  ASSERT_EQ(s.Run("text 0 0 0 \"l\""), 0);
  ASSERT_EQ(s.Run("span a"), 0);
  int first = 0, last = 0, advance = 0, cell = 0;
  ASSERT_EQ(std::sscanf(s.Printed().c_str(), "%d %d", &first, &last), 2);
  ASSERT_EQ(s.Run("size \"l\""), 0);
  ASSERT_EQ(std::sscanf(s.Printed().c_str(), "%d %d", &advance, &cell), 2);
  struct Case {
    const char* flags;
    int shift;
  } cases[] = {{"28", 40 - advance / 2},  // TD_CENTER + TD_RIGHT
               {"8", 40 - advance / 2},
               {"20", 40 - advance},
               {"10", 40},  // TD_LEFT
               {"0", 40}};
  for (const Case& c : cases) {
    // A white canvas again, as span would otherwise find the ink of earlier cases.
    ASSERT_EQ(s.Run("canvas"), 0);
    ASSERT_EQ(s.Run("text " + Hex(40) + " 0 " + c.flags + " \"l\""), 0);
    ASSERT_EQ(s.Run("span a"), 0);
    EXPECT_EQ(s.Printed(), std::to_string(first + c.shift) + " " + std::to_string(last + c.shift) + "\n") << c.flags;
  }
  // An 8-bit bitmap takes the nearest entry of its grey ramp: 85 for red.
  ASSERT_EQ(s.Run("text8 \"l\""), 0);
  // The text starts at x 2 here, not 10, so the stem is at column 4. The pixel comes back as the
  // entry's colour, 0x555555, not as the entry's number.
  ASSERT_EQ(s.Run("pixel8 4 c"), 0);
  EXPECT_EQ(s.Printed(), std::to_string(0x555555) + "\n");
  ASSERT_EQ(s.Run("textNil"), 0);
  EXPECT_EQ(s.Printed(), "TextOut : Font is NIL\nTextOut : Buffer is NIL\nTextOut : Font is NIL\n");
}

TEST_F(FontText, TextIntoAWindowsPixels) {
  Gfx2DScript s(kFonts);
  ASSERT_EQ(s.Run("open"), 0);
  ASSERT_EQ(s.Run("sans 14"), 0);
  ASSERT_EQ(s.Run("textWindow"), 0);
  Surface* pixels = WndClientPixels(Top());
  ASSERT_NE(pixels, nullptr);
  // The script's 0xff0000 is blue with red in the low byte, while the surface holds blue as
  // 0x0000FF. Only full blue is counted, so a pixel in a mixed shade is left out.
  int blue = 0;
  for (int y = 0; y < pixels->height(); y++)
    for (int x = 0; x < pixels->width(); x++) blue += pixels->At(x, y) == 0x0000FF;
  EXPECT_GT(blue, 20);
}

TEST_F(FontText, TextInABoxBreaksAndRefusesNothingButNils) {
  Gfx2DScript s(kFonts);
  ASSERT_EQ(s.Run("sans c"), 0);
  ASSERT_EQ(s.Run("canvas"), 0);
  ASSERT_EQ(s.Run("boxNil"), 0);
  // A nil text, font or bitmap is passed over without a log line, unlike in _TXTout and _DRAWtext,
  // which log a nil font.
  EXPECT_EQ(s.Printed(), "");
  // Two words in a box one word wide: two lines, the second below the first.
  ASSERT_EQ(s.Run("box 0 0 a 1e 0 \"ll ll\""), 0);
  // The box is 10 wide and 30 high. bands goes down the canvas's 30 rows and counts each change
  // from an empty row to an inked one, so two lines of text with a gap between them give 2.
  ASSERT_EQ(s.Run("bands"), 0);
  EXPECT_EQ(s.Printed(), "2\n");
  // Without a new canvas the two lines above would still be counted. The next box is 80 wide,
  // enough for both words on one line.
  ASSERT_EQ(s.Run("canvas"), 0);
  ASSERT_EQ(s.Run("box 0 0 50 1e 0 \"ll ll\""), 0);
  ASSERT_EQ(s.Run("bands"), 0);
  EXPECT_EQ(s.Printed(), "1\n");
}

}  // namespace
