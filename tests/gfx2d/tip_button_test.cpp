// _TIPbutton and the mouse relay of button.pkg, headless: a push button's
// tip shows after the hover delay (its timer sent here); refusals.
#include <gtest/gtest.h>

#include <strings.h>

#include <string>

#include "gfx2d/gfx2d_fixture.h"
#include "platform/controls/tooltip.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

// Gives script buttons a tip and drives the tooltip by hand: each test loads the script below,
// runs its functions by name and checks what they printed since the last check. The tooltip is
// found by class among the desktop's children, and its hover and leave timers are sent as
// messages, so no test waits on a clock. `open` has to run before `push`, and `push` before `tip`,
// because they hand `win` and `button` on through script globals.
const char kTips[] = R"(
typeof win = ObjWin;;
typeof button = ObjButton;;

fun say(s)= _fooS s; 0;;
fun open()= set win = _CRwindow _channel nil 50 50 300 200 WN_NORMAL "tips"; 0;;
fun push()= set button = _CRbutton _channel win 10 10 80 20 0 "OK"; 0;;
fun tip(s)= if nil == _TIPbutton button s then say "nil" else say "button";;
fun tipNil()= if nil == _TIPbutton nil "x" then say "nil" else say "button";;
fun tooLong(n, s)= if n == 0 then tip s else tooLong n-1 strcat s "x";;
fun onBitmap()= _TIPbutton _CRbuttonBitmap _channel win nil 100 10 40 20 0 "x"; 0;;
)";

WndHandle Tooltip() {
  for (WndHandle w : WndChildren(0)) {
    char name[64] = {};
    WndGetClassName(w, name, sizeof name);
    if (strcasecmp(name, kTooltipClass) == 0) return w;
  }
  return 0;
}

class TipButton : public ::testing::Test {
 protected:
  void SetUp() override {
    WndSetDesktopSize(1024, 768);
    InputReset();
  }
};

TEST_F(TipButton, APushButtonsTipShowsAfterTheDelay) {
  Gfx2DScript s(kTips);
  ASSERT_EQ(s.Run("open"), 0);
  ASSERT_EQ(s.Run("push"), 0);
  ASSERT_EQ(s.Run("tip \"Press me\""), 0);
  EXPECT_EQ(s.Printed(), "button\n");
  WndHandle tip = Tooltip();
  ASSERT_NE(tip, 0u);
  WndHandle button = 0;
  // The tooltip is a top-level window too, so it is skipped; the script's window is then
  // recognised by having a child, the button.
  for (WndHandle top : WndChildren(0))
    if (top != tip && !WndChildren(top).empty()) button = WndChildren(top).front();
  ASSERT_NE(button, 0u);
  Rect r = WndWindowRect(button);
  InputPointer(r.left + 5, r.top + 5);
  EXPECT_EQ(s.Printed(), "Send mouse relay to ToolTip passage 1\n");
  EXPECT_FALSE(WndIsVisible(tip));
  // The pointer move alone leaves the tip hidden; this message plays the end of the hover delay.
  WndSend(tip, kMsgTimer, kTooltipHoverTimer, 0);
  EXPECT_TRUE(WndIsVisible(tip));
  EXPECT_EQ(WndText(tip), "Press me");
  // Leaving the button takes the tip away at the next look.
  InputPointer(r.right + 30, r.top + 5);
  WndSend(tip, kMsgTimer, kTooltipLeaveTimer, 0);
  EXPECT_FALSE(WndIsVisible(tip));
}

TEST_F(TipButton, Refusals) {
  Gfx2DScript s(kTips);
  ASSERT_EQ(s.Run("open"), 0);
  ASSERT_EQ(s.Run("push"), 0);
  ASSERT_EQ(s.Run("tipNil"), 0);
  EXPECT_EQ(s.Printed(), "nil\n");
  // 999 bytes are taken, 1000 are too long (the counts are hexadecimal).
  ASSERT_EQ(s.Run("tooLong 3e7 \"\""), 0);
  EXPECT_EQ(s.Printed(), "button\n");
  ASSERT_EQ(s.Run("tooLong 3e8 \"\""), 0);
  // The length error still returns the button, so the script prints "button" after it and not
  // "nil".
  EXPECT_EQ(s.Printed(), "(ERROR) _TIPxxxx : String too long.\nbutton\n");
  ASSERT_EQ(s.Run("onBitmap"), 0);
  EXPECT_EQ(s.Printed(), "(ERROR) _TIPxxxx : Handler NULL\n(ERROR) _TIPxxx : Add Tip failed\n");
}

}  // namespace
