// Layered windows of window.pkg, headless: alpha and colour key applied when
// the desktop is composed, simulated transparency composing bitmaps over the
// copy of the screen, and what a simulated window keeps.
#include <gtest/gtest.h>

#include <string>

#include "gfx2d/gfx2d_fixture.h"
#include "platform/display/compose.h"
#include "platform/display/layered.h"
#include "platform/messages/window_state.h"

namespace {

const char kLayered[] = R"(
typeof back = ObjWin;;
typeof win = ObjWin;;
typeof bmp = ObjBitmap;;

fun say(s)= _fooS s; 0;;
fun fill(w, colour)= _PAINTrectangle w 0 0 400 400 DRAW_INVISIBLE 0 0 DRAW_SOLID colour; 0;;
fun open()= set back = _CRwindow _channel nil 0 0 400 300 WN_NOCAPTION "back"; fill back 0x00ff00;
  set win = _CRwindow _channel nil 50 50 100 80 WN_NOCAPTION+WN_HIDDEN "front"; 0;;
fun unhide()= _SHOWwindow win WINDOW_UNHIDDEN; 0;;
fun paint(colour)= fill win colour;;
fun layer(colour, alpha, mode)= if nil == _SETwindowTransparency win colour alpha mode then say "nil" else say "win";;
fun simulate(on)= if nil == _SIMULATEwindowTransparency win on then say "nil" else say "win";;
fun nils()= _SETwindowTransparency nil 0 0 0; _SIMULATEwindowTransparency nil 1; 0;;
fun blit(colour)= set bmp = _FILLbitmap _CRbitmap _channel 20 20 colour; _BLTbitmap win bmp 0 0; 0;;
fun close()= _DSwindow win; 0;;
)";

class Layered : public ::testing::Test {
 protected:
  void SetUp() override { WndSetDesktopSize(640, 480); }
  static WndHandle Titled(const char* text) {
    for (WndHandle w : WndChildren(0))
      if (WndText(w).find(text) != std::string::npos) return w;
    return 0;
  }
  // A pixel of the composed desktop (0x00RRGGBB) inside the front window.
  static uint32_t Desktop(int x, int y) {
    Surface s(0, 0, 0);
    ComposeDesktop(&s);
    return s.At(x, y);
  }
  static uint32_t Client(WndHandle w, int x, int y) { return WndClientPixels(w)->At(x, y); }
};

TEST_F(Layered, AlphaAndColourKeyWhenTheDesktopIsComposed) {
  Gfx2DScript s(kLayered);
  ASSERT_EQ(s.Run("open"), 0);
  ASSERT_EQ(s.Run("unhide"), 0);
  ASSERT_EQ(s.Run("paint ff"), 0);  // red over green
  WndHandle front = Titled("front");
  ASSERT_NE(front, 0u);
  int x = 0, y = 0;
  WndClientToScreen(front, &x, &y);
  EXPECT_EQ(Desktop(x + 10, y + 10), 0xFF0000u);
  struct Case {
    const char* command;
    uint32_t seen;
  } cases[] = {
      {"layer ff 80 2", BlendPixel(0xFF0000, 0x00FF00, 0x80)},  // WN_TRANS_ALPHA, alpha 128
      {"layer ff 0 1", 0x00FF00},                               // the key lets the back show
      {"layer ff00 0 1", 0xFF0000},                             // another key: the window
      {"layer ff ff 3", 0x00FF00},                              // both: the key wins
      {"layer ff00 0 2", 0x00FF00},                             // alpha 0
  };
  for (const Case& c : cases) {
    ASSERT_EQ(s.Run(c.command), 0) << c.command;
    EXPECT_EQ(s.Printed(), "win\n") << c.command;
    EXPECT_EQ(Desktop(x + 10, y + 10), c.seen) << c.command;
  }
  EXPECT_NE(WndExStyle(front) & kExStyleLayered, 0u);
  ASSERT_EQ(s.Run("nils"), 0);
  EXPECT_EQ(s.Printed(), "");
}

TEST_F(Layered, SimulatedWindowsComposeBitmapsOverTheScreenCopy) {
  Gfx2DScript s(kLayered);
  ASSERT_EQ(s.Run("open"), 0);
  WndHandle front = Titled("front");
  ASSERT_EQ(s.Run("layer ff00 ff 2"), 0);
  // The copy is taken before the front window shows: the green back. The
  // window is made opaque.
  ASSERT_EQ(s.Run("simulate 1"), 0);
  ASSERT_EQ(s.Run("unhide"), 0);
  LayeredAttributes a;
  ASSERT_TRUE(WndLayeredAttributes(front, &a));
  EXPECT_EQ(a.key, 0xCCCCCCu);
  EXPECT_EQ(a.alpha, 255);
  // Once simulated, a layer only keeps its values: the window shows as it is.
  ASSERT_EQ(s.Run("layer ff 80 1"), 0);
  EXPECT_EQ(s.Printed(), "win\nwin\nwin\n");
  ASSERT_TRUE(WndLayeredAttributes(front, &a));
  EXPECT_EQ(a.key, 0xCCCCCCu);
  // A red bitmap is the key: the screen copy shows through; beside the
  // bitmap the copy too.
  ASSERT_EQ(s.Run("blit ff"), 0);
  EXPECT_EQ(Client(front, 5, 5), 0x00FF00u);
  ASSERT_EQ(s.Run("blit ff0000"), 0);  // blue, not the key
  EXPECT_EQ(Client(front, 5, 5), 0x0000FFu);
  // Turned off, the kept values are applied.
  ASSERT_EQ(s.Run("layer ff 80 2"), 0);
  ASSERT_EQ(s.Run("simulate 0"), 0);
  EXPECT_EQ(s.Printed(), "win\nwin\n");
  ASSERT_TRUE(WndLayeredAttributes(front, &a));
  EXPECT_EQ(a.key, 0xFFu);
  EXPECT_EQ(a.alpha, 0x80);
  EXPECT_EQ(a.flags, kLayeredAlpha);
  ASSERT_EQ(s.Run("close"), 0);
  EXPECT_EQ(Titled("front"), 0u);
}

}  // namespace
