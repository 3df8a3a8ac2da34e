// cursor.pkg on a script machine, headless: cursors from bitmaps, class
// cursors of windows and buttons, the pointer's place and the show count.
#include <gtest/gtest.h>

#include <string>

#include "gfx2d/gfx2d_fixture.h"
#include "platform/display/cursor.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

// The globals win, cur, bmp and push carry objects from one Run to the next, so a test must call
// open, picture and make in the order it needs them. Numbers in a Run command are hexadecimal,
// those in this source decimal unless marked 0x: "picture 20 20 0" makes a 32x32 bitmap and "move
// a 14" goes to 10 20.
const char kCursors[] = R"(
typeof win = ObjWin;;
typeof cur = ObjCursor;;
typeof bmp = ObjBitmap;;
typeof push = ObjButton;;

fun say(s)= _fooS s; 0;;
fun pair(p)= let p -> [a b] in _fooS strcat itoa a strcat " " itoa b; 0;;
fun onMove(w, p, x, y, b)= _fooS strcat "move " strcat itoa x strcat " " itoa y; 0;;
fun onClick(w, p, x, y, b)= _fooS "click"; 0;;
fun open()= set win = _CBwinClick _CBcursorMove _CRwindow _channel nil 100 100 200 100 WN_NORMAL "cursors" @onMove 0 @onClick 0; 0;;
fun picture(w, h, colour)= set bmp = _FILLbitmap _CRbitmap _channel w h colour; 0;;
fun dot(x, y, colour)= _PUTpixel24 bmp x y colour; 0;;
fun make(black, white)= set cur = _CRcursor _channel bmp 3 4 black white; if cur == nil then say "nil" else say "cursor";;
fun give()= _SETwinCursor win cur; 0;;
fun giveNil()= _SETwinCursor win nil; 0;;
fun giveToNil()= _SETwinCursor nil cur; 0;;
fun destroyBitmapThenMake()= _DSbitmap bmp; make 0 0xffffff;;
fun size()= pair _GETcursorSize;;
fun sameAsClass()= if (_GETcursorWin win) == nil then say "nil" else say "value"; 0;;
fun dsCursor()= _fooS itoa _DScursor cur; _fooS itoa _DScursor nil; 0;;
fun move(x, y)= _SETcursorPos win x y; 0;;
fun where()= pair _GETcursorPos win;;
fun show(n)= _SHOWcursor win n; 0;;
fun button()= set push = _CRbutton _channel win 10 10 60 20 0 "OK"; 0;;
fun giveButton()= _SETbuttonCursor push cur; 0;;
fun sameAsButton()= _DScursor _GETcursorButton push; 0;;
)";

class CursorPackage : public ::testing::Test {
 protected:
  // Desktop size and input state live outside the script machine, so they are set afresh before
  // each test.
  void SetUp() override {
    WndSetDesktopSize(1024, 768);
    InputReset();
  }
  static WndHandle Top() { return WndChildren(0).empty() ? 0 : WndChildren(0).front(); }
  // Reads the count without changing it: showing raises it by one and returns the new value,
  // hiding takes it back. At -1 the first call returns 0, and 0 - 1 gives -1 again.
  static int ShowCount() {
    int count = CursorShow(true);
    CursorShow(false);
    return count - 1;
  }
};

TEST_F(CursorPackage, CursorsFromBitmapsBlackWhiteAndTransparent) {
  Gfx2DScript s(kCursors);
  ASSERT_EQ(s.Run("open"), 0);
  ASSERT_EQ(s.Run("size"), 0);
  EXPECT_EQ(s.Printed(), "32 32\n");
  // Another size than the system's is refused with both sizes.
  ASSERT_EQ(s.Run("picture 10 20 0"), 0);
  ASSERT_EQ(s.Run("make 0 ffffff"), 0);
  EXPECT_EQ(s.Printed(),
            "_create_cursor : The Bitmap haven't the good size. Cursor must be 32x32 and bitmap is 16x32\nnil\n");
  // White pixels (32767 stands for white) set XOR, black ones clear AND, a
  // pixel of neither colour stays transparent.
  ASSERT_EQ(s.Run("picture 20 20 0"), 0);
  ASSERT_EQ(s.Run("dot 1 0 ffffff"), 0);
  // 0x0000ff is neither the black nor the white passed to make, so this pixel is the transparent
  // one.
  ASSERT_EQ(s.Run("dot 2 0 ff"), 0);
  ASSERT_EQ(s.Run("make 0 7fff"), 0);
  EXPECT_EQ(s.Printed(), "cursor\n");
  ASSERT_EQ(s.Run("give"), 0);
  // The handle is kept here because it is needed again at the end, after the class has let go of
  // the cursor.
  uint32_t cursor = CursorOfClass(Top());
  const uint8_t *and_plane = nullptr, *xor_plane = nullptr;
  ASSERT_TRUE(CursorPlanes(cursor, &and_plane, &xor_plane));
  // The leftmost pixel is the highest bit of a byte: pixel 2 is 0x80 >> 2 = 0x20 and pixel 1 is
  // 0x80 >> 1 = 0x40. The white pixel has its AND bit clear like the black ones and differs from
  // them only in XOR.
  EXPECT_EQ(and_plane[0], 0x20);  // black but the third pixel
  EXPECT_EQ(xor_plane[0], 0x40);  // the second pixel white
  // A plane has 32 * 32 / 8 = 128 bytes, and everything outside the first byte is black.
  for (int i = 1; i < 128; i++) {
    ASSERT_EQ(and_plane[i], 0) << i;
    ASSERT_EQ(xor_plane[i], 0) << i;
  }
  // A nil cursor puts the arrow back; destroying a cursor frees it.
  ASSERT_EQ(s.Run("giveNil"), 0);
  EXPECT_EQ(CursorOfClass(Top()), CursorArrow());
  // Both the real cursor and nil give 0, so the result does not say whether anything was
  // destroyed.
  ASSERT_EQ(s.Run("dsCursor"), 0);
  EXPECT_EQ(s.Printed(), "0\n0\n");
  EXPECT_FALSE(CursorExists(cursor));
}

TEST_F(CursorPackage, RefusalsOfNilsAndDestroyedBitmaps) {
  Gfx2DScript s(kCursors);
  ASSERT_EQ(s.Run("open"), 0);
  ASSERT_EQ(s.Run("giveToNil"), 0);
  EXPECT_EQ(s.Printed(), "ERROR : SETcursor : Cursor or Window object is NIL\n");
  ASSERT_EQ(s.Run("make 0 0"), 0);
  EXPECT_EQ(s.Printed(), "Bitmap is NIL in _CRcursor\nnil\n");
  ASSERT_EQ(s.Run("picture 20 20 0"), 0);
  // bmp still names the destroyed bitmap, so this is another path than the nil bitmap above: the
  // result is nil, but the nil message is not printed.
  ASSERT_EQ(s.Run("destroyBitmapThenMake"), 0);
  EXPECT_EQ(s.Printed(), "nil\n");
  // The script has given this window no cursor, yet reading its cursor back yields a value, not
  // nil.
  ASSERT_EQ(s.Run("sameAsClass"), 0);
  EXPECT_EQ(s.Printed(), "value\n");
}

TEST_F(CursorPackage, SettingThePointerMovesTheMouseGivingACursorDoesNot) {
  Gfx2DScript s(kCursors);
  ASSERT_EQ(s.Run("open"), 0);
  ASSERT_EQ(s.Run("move a 14"), 0);
  EXPECT_EQ(s.Printed(), "move 10 20\n");
  ASSERT_EQ(s.Run("where"), 0);
  EXPECT_EQ(s.Printed(), "10 20\n");
  // InputPointer takes screen coordinates while _GETcursorPos answers in the window's own, hence
  // the client origin subtracted below.
  InputPointer(50, 60);
  // Printed hands over the output gathered so far, so calling it for nothing drops any move
  // message before the next check.
  s.Printed();
  ASSERT_EQ(s.Run("where"), 0);
  int cx = 0, cy = 0;
  WndClientToScreen(Top(), &cx, &cy);
  EXPECT_EQ(s.Printed(), std::to_string(50 - cx) + " " + std::to_string(60 - cy) + "\n");
  // Puts the pointer back inside the window at 10 20, so that silence after give means no move was
  // sent, and 11 20 below is a change of place.
  ASSERT_EQ(s.Run("move a 14"), 0);
  s.Printed();
  ASSERT_EQ(s.Run("picture 20 20 0"), 0);
  ASSERT_EQ(s.Run("make 0 ffffff"), 0);
  s.Printed();
  ASSERT_EQ(s.Run("give"), 0);
  EXPECT_EQ(s.Printed(), "");
  // The next real move is heard.
  InputPointer(cx + 11, cy + 20);
  EXPECT_EQ(s.Printed(), "move 11 20\n");
}

TEST_F(CursorPackage, HidingCountsDownSwallowsTheMouseAndShowingUndoesBoth) {
  Gfx2DScript s(kCursors);
  ASSERT_EQ(s.Run("open"), 0);
  int before = ShowCount();
  ASSERT_GE(before, 0);
  ASSERT_EQ(s.Run("show 0"), 0);
  EXPECT_EQ(ShowCount(), -1);
  ASSERT_EQ(s.Run("show 0"), 0);
  EXPECT_EQ(ShowCount(), -2);
  EXPECT_EQ(WndFocus(), Top());
  int cx = 0, cy = 0;
  WndClientToScreen(Top(), &cx, &cy);
  InputPointer(cx + 5, cy + 5);
  InputButton(kInputLeft, true, 1000);
  InputButton(kInputLeft, false, 1010);
  EXPECT_EQ(s.Printed(), "");
  // One call brings the count from -2 straight to 0, where a plain increment would stop at -1.
  ASSERT_EQ(s.Run("show 1"), 0);
  EXPECT_EQ(ShowCount(), 0);
  InputPointer(cx + 6, cy + 5);
  InputButton(kInputLeft, true, 3000);
  // The click is printed before the button is released, so it comes from the press.
  EXPECT_EQ(s.Printed(), "move 6 5\nclick\n");
  InputButton(kInputLeft, false, 3010);
  ASSERT_EQ(s.Run("show 2"), 0);
  EXPECT_EQ(ShowCount(), 0);
}

TEST_F(CursorPackage, AButtonsCursorIsItsClasssAndShowsAtOnceUnderCapture) {
  Gfx2DScript s(kCursors);
  ASSERT_EQ(s.Run("open"), 0);
  ASSERT_EQ(s.Run("button"), 0);
  ASSERT_EQ(s.Run("picture 20 20 0"), 0);
  ASSERT_EQ(s.Run("make 0 ffffff"), 0);
  WndHandle b = WndChildren(Top()).front();
  // With the capture on the button, its new cursor must become the current one without the pointer
  // moving there first.
  WndSetCapture(b);
  ASSERT_EQ(s.Run("giveButton"), 0);
  uint32_t cursor = CursorOfClass(b);
  EXPECT_NE(cursor, CursorArrow());
  EXPECT_EQ(CursorCurrent(), cursor);
  WndReleaseCapture();
  // The window's class is another: it keeps the arrow.
  EXPECT_EQ(CursorOfClass(Top()), CursorArrow());
  // A value read back names the cursor's handle: destroying it destroys the
  // cursor's object, and the class shows the arrow again.
  ASSERT_EQ(s.Run("sameAsButton"), 0);
  EXPECT_FALSE(CursorExists(cursor));
  EXPECT_EQ(CursorOfClass(b), CursorArrow());
}

}  // namespace
