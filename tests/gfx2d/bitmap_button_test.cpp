// Bitmap buttons of button.pkg, headless: their picture from the bitmap's
// DIB, a bitmap given later, destroyed bitmaps refused or shown as none.
#include <gtest/gtest.h>

#include <string>

#include "gfx2d/gfx2d_fixture.h"
#include "platform/controls/controls.h"
#include "platform/display/compose.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

// The globals win, button and bmp carry state from one Run to the next, so open must come before a
// button is made and picture before its bitmap is used. Colours are hexadecimal with red in the
// low byte: ff is red and ff00 green. make also attaches onClick to the button, which makeBare
// does not.
const char kBitmapButtons[] = R"(
typeof win = ObjWin;;
typeof button = ObjButton;;
typeof bmp = ObjBitmap;;
typeof font = ObjFont;;

fun say(s)= _fooS s; 0;;
fun onClick(b, p)= say "click";;
fun open()= set win = _CRwindow _channel nil 0 0 300 200 WN_NORMAL "bitmaps"; 0;;
fun picture(colour)= set bmp = _FILLbitmap _CRbitmap _channel 10 8 colour; 0;;
fun make()= set button = _CBbutton _CRbuttonBitmap _channel win bmp 10 10 40 30 0 @onClick 0; if button == nil then say "nil" else say "button";;
fun makeBare()= set button = _CRbuttonBitmap _channel win nil 10 10 40 30 0; 0;;
fun give()= if nil == _SETbuttonBitmap button bmp then say "nil" else say "button";;
fun giveNil()= _SETbuttonBitmap button nil; _SETbuttonBitmap nil bmp; 0;;
fun destroyBitmap()= _DSbitmap bmp; 0;;
fun repaint()= _PAINTbutton button; 0;;
fun fontTo()= _AFFfontButton button _CRfont _channel 12 0 0 "DejaVu Sans"; 0;;
fun destroy()= _fooS itoa _DSbutton button; 0;;
fun nilChannel()= _CRbuttonBitmap nil win bmp 0 0 10 10 0; 0;;
)";

class BitmapButton : public ::testing::Test {
 protected:
  void SetUp() override { WndSetDesktopSize(1024, 768); }
  // Takes the first child of the first top-level window, which is the button because the script
  // puts nothing else into its window; 0 when either is absent.
  static WndHandle Button() {
    std::vector<WndHandle> tops = WndChildren(0);
    if (tops.empty()) return 0;
    std::vector<WndHandle> c = WndChildren(tops.front());
    return c.empty() ? 0 : c.front();
  }
  // The pixel in the middle of the button's client area (0x00RRGGBB).
  static uint32_t Middle() {
    WndHandle b = Button();
    // Pending painting is done first, or the pixels read could date from before the last change.
    WndUpdate(b);
    Surface* s = WndClientPixels(b);
    // No colour of the form 0x00RRGGBB equals 0xFFFFFFFF, so missing pixels cannot pass for a
    // match.
    return s == nullptr ? 0xFFFFFFFF : s->At(s->width() / 2, s->height() / 2);
  }
  // The colour expected in the middle when the button has no bitmap to draw.
  static uint32_t Face() { return PixelOfColour(SysColor(15)); }
};

TEST_F(BitmapButton, ShowsItsBitmapAndClicks) {
  Gfx2DScript s(kBitmapButtons);
  ASSERT_EQ(s.Run("open"), 0);
  ASSERT_EQ(s.Run("picture ff"), 0);  // red
  ASSERT_EQ(s.Run("make"), 0);
  // Printed gives the output since it was last read, so each check sees just the steps before it.
  EXPECT_EQ(s.Printed(), "button\n");
  WndHandle b = Button();
  ASSERT_NE(b, 0u);
  EXPECT_EQ(WndText(b), "bidi");
  EXPECT_NE(WndStyle(b) & kButtonBitmap, 0u);
  EXPECT_NE(WndSend(b, kMsgButtonGetImage, kImageBitmap, 0), 0);
  EXPECT_EQ(Middle(), 0xFF0000u);
  Rect r = WndWindowRect(b);
  // Three pixels inside the corner, so that both the press and the release land on the button and
  // make a click.
  InputPointer(r.left + 3, r.top + 3);
  InputButton(kInputLeft, true, 1000);
  InputButton(kInputLeft, false, 1010);
  EXPECT_EQ(s.Printed(), "click\n");
  // The font refusal names the kind; destroying goes by the window in word 6.
  ASSERT_EQ(s.Run("fontTo"), 0);
  EXPECT_EQ(s.Printed(), "You can't affect a font to this type of object\n");
  ASSERT_EQ(s.Run("destroy"), 0);
  EXPECT_EQ(s.Printed(), "0\n");
  EXPECT_FALSE(WndExists(b));
}

TEST_F(BitmapButton, ABitmapGivenLaterOrDestroyedLater) {
  Gfx2DScript s(kBitmapButtons);
  ASSERT_EQ(s.Run("open"), 0);
  ASSERT_EQ(s.Run("makeBare"), 0);
  // A nil bitmap at creation is accepted: the button exists and shows its plain face.
  EXPECT_EQ(Middle(), Face());
  ASSERT_EQ(s.Run("picture ff00"), 0);  // green
  ASSERT_EQ(s.Run("give"), 0);
  EXPECT_EQ(s.Printed(), "button\n");
  EXPECT_EQ(Middle(), 0x00FF00u);
  // The bitmap destroyed, the button shows none.
  ASSERT_EQ(s.Run("destroyBitmap"), 0);
  // Asks for a new painting, since Middle could otherwise read the picture drawn while the bitmap
  // still existed.
  WndInvalidate(Button(), nullptr, true);
  EXPECT_EQ(Middle(), Face());
}

TEST_F(BitmapButton, DestroyedBitmapsAndNilsAreRefused) {
  Gfx2DScript s(kBitmapButtons);
  ASSERT_EQ(s.Run("open"), 0);
  ASSERT_EQ(s.Run("picture ff"), 0);
  ASSERT_EQ(s.Run("destroyBitmap"), 0);
  // bmp still holds the destroyed bitmap. Creation answers nil and leaves no child window behind,
  // and the later give is refused for the same reason.
  ASSERT_EQ(s.Run("make"), 0);
  EXPECT_EQ(s.Printed(), "nil\n");
  EXPECT_EQ(Button(), 0u);
  ASSERT_EQ(s.Run("makeBare"), 0);
  ASSERT_EQ(s.Run("give"), 0);
  EXPECT_EQ(s.Printed(), "nil\n");
  ASSERT_EQ(s.Run("giveNil"), 0);
  // The natives' own messages arrive in Printed too; a nil bitmap and a nil button give the same
  // text.
  EXPECT_EQ(s.Printed(),
            "_SETbuttonBitmap : one of the parameter is NIL\n_SETbuttonBitmap : one of the parameter is NIL\n");
  ASSERT_EQ(s.Run("nilChannel"), 0);
  // A nil channel is refused without a message.
  EXPECT_EQ(s.Printed(), "");
}

}  // namespace
