// button.pkg on a script machine, headless, with input injected through the
// layer's router: creation, clicks to reflexes, check states, identifiers.
#include <gtest/gtest.h>

#include <string>

#include "gfx2d/gfx2d_fixture.h"
#include "platform/controls/controls.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

// Each test runs these functions by name. The globals win, button and check hold the latest object
// made by open, push and box, so a function that uses one needs its maker to run first. The
// reflexes print what they were given, which the tests read back through Printed().
const char kButtons[] = R"(
typeof win = ObjWin;;
typeof button = ObjButton;;
typeof check = ObjCheck;;

fun onClick(b, p)= _fooS strcat "click " p; 0;;
fun onCheck(c, p, state)= _fooS strcat "check " itoa state; 0;;
fun say(n)= _fooS itoa n; 0;;
fun count(l)= if l == nil then 0 else 1 + count tl l;;
fun onDrop(b, p, x, y, files)= let count files -> n in _fooS strcat "drop " strcat itoa x strcat " " strcat itoa y strcat " " itoa n; 0;;
fun dropInto()= _CBbuttonDropFile button @onDrop 0; 0;;

fun open(flags)= set win = _CRwindow _channel nil 0 0 300 200 flags "buttons"; 0;;
fun openNormal()= open WN_NORMAL;;
fun openDialog()= open WN_DIALOG;;
fun push(x, flags)= set button = _CBbutton _CRbutton _channel win x 10 80 20 flags "OK" @onClick "ok"; 0;;
fun box(x, flags)= set check = _CBcheck _CRcheck _channel win x 40 80 20 flags "Box" @onCheck 0; 0;;
fun getCheck()= say _GETcheck check;;
fun getCheckOfNewAndNil()= say _GETcheck _CRcheck _channel win 0 0 1 1 0 "x"; _fooI _GETcheck nil; 0;;
fun setCheck(n)= _SETcheck check n; getCheck;;
fun setCheckNegative()= setCheck (0-5);;
fun setCheckNil()= _SETcheck check nil; getCheck;;
fun nilChannel()= _fooI _DSbutton _CRbutton nil win 0 0 10 10 0 "a"; 0;;
fun nilParent()= if nil == _CRcheck _channel nil 0 0 10 10 0 "a" then _fooS "nil" else _fooS "made"; 0;;
fun destroy()= say _DSbutton button; say _DScheck nil;;
fun inExpressions()= say 1 + (let _CRbutton _channel win 0 0 10 10 0 "x" -> b in 2); say 1 + (let _CRcheck _channel win 0 0 10 10 0 "x" -> b in 2);;
)";

class ButtonPackage : public ::testing::Test {
 protected:
  // Gives the windows a desktop of known size before a test creates one.
  void SetUp() override { WndSetDesktopSize(1024, 768); }
  // Zero when there is no window. After a second window is opened this is the newer one, which the
  // dialog test relies on.
  static WndHandle Top() { return WndChildren(0).empty() ? 0 : WndChildren(0).front(); }
  // The top window's children, oldest first.
  static std::vector<WndHandle> Controls() {
    // WndChildren lists the newest first; reversed, c[0] is the control the script created first.
    std::vector<WndHandle> c = WndChildren(Top());
    return {c.rbegin(), c.rend()};
  }
  // Presses and releases 5 pixels inside the control's corner. The clock moves on by 1000 before
  // each press, so two clicks in a row on the check box arrive as two separate ones, not as a
  // double click.
  void Click(WndHandle control) {
    Rect r = WndWindowRect(control);
    InputPointer(r.left + 5, r.top + 5);
    InputButton(kInputLeft, true, time_ += 1000);
    InputButton(kInputLeft, false, time_ += 10);
  }
  // Only grows, so injected events stay in time order within a test.
  uint32_t time_ = 0;
};

TEST_F(ButtonPackage, ClicksReachTheReflexesWithTheCheckState) {
  Gfx2DScript s(kButtons);
  ASSERT_EQ(s.Run("openNormal"), 0);
  ASSERT_EQ(s.Run("push 10 0"), 0);
  ASSERT_EQ(s.Run("box 10 0"), 0);
  std::vector<WndHandle> c = Controls();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(WndText(c[0]), "OK");
  EXPECT_TRUE(WndIsVisible(c[0]));
  Click(c[0]);
  EXPECT_EQ(s.Printed(), "click ok\n");
  Click(c[1]);
  Click(c[1]);
  // Printed() gives only what came since it was last called: the earlier "click ok" is gone. The
  // two clicks toggle the box on and off, and the reflex gets the state after the change.
  EXPECT_EQ(s.Printed(), "check 1\ncheck 0\n");
  // Space in the focused button clicks it too.
  WndSetFocus(c[0]);
  // The last argument tells key down (true) from key up (false); a full press needs both.
  InputKey(kVkSpace, 0x39, false, true);
  InputKey(kVkSpace, 0x39, false, false);
  EXPECT_EQ(s.Printed(), "click ok\n");
}

TEST_F(ButtonPackage, CheckStatesAndTheirRefusals) {
  Gfx2DScript s(kButtons);
  ASSERT_EQ(s.Run("openNormal"), 0);
  ASSERT_EQ(s.Run("box 10 4"), 0);  // a radio button
  EXPECT_EQ(WndStyle(Controls()[0]) & kButtonKindMask, kButtonAutoRadio);
  // The order matters: each setCheck starts from the opposite state, so each expected value is a
  // real change. Positive numbers such as 2 and 7 set the check, while 0, -5 and nil clear it.
  // Asking about a nil check box prints a message and gives nil, shown as ffffffff.
  struct Case {
    const char* command;
    const char* printed;
  } cases[] = {
      {"setCheck 2", "1\n"},
      {"setCheck 0", "0\n"},
      {"setCheck 1", "1\n"},
      {"setCheckNegative", "0\n"},
      {"setCheck 7", "1\n"},
      {"setCheckNil", "0\n"},
      {"getCheckOfNewAndNil", "0\nGetCheckBox : CheckBox is NIL\nffffffff\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(s.Run(c.command), 0) << c.command;
    EXPECT_EQ(s.Printed(), c.printed) << c.command;
  }
}

TEST_F(ButtonPackage, NilArgumentsAndDestruction) {
  Gfx2DScript s(kButtons);
  ASSERT_EQ(s.Run("openNormal"), 0);
  ASSERT_EQ(s.Run("nilChannel"), 0);
  EXPECT_EQ(s.Printed(), "0\n");
  ASSERT_EQ(s.Run("nilParent"), 0);
  EXPECT_EQ(s.Printed(), "nil\n");
  // The button made on a nil channel was destroyed again and the check box without a parent was
  // never made, so neither leaves a window.
  EXPECT_TRUE(Controls().empty());
  ASSERT_EQ(s.Run("push 10 0"), 0);
  WndHandle b = Controls()[0];
  ASSERT_EQ(s.Run("destroy"), 0);
  // Destroying the button gives 0, and so does destroying a nil check box.
  EXPECT_EQ(s.Printed(), "0\n0\n");
  EXPECT_FALSE(WndExists(b));
}

// Each creation happens inside 1 + (let ... in 2). A value left behind on the stack would take the
// place of an operand, and the sum would no longer be 3.
TEST_F(ButtonPackage, CreationLeavesOnlyItsResultOnTheStack) {
  Gfx2DScript s(kButtons);
  ASSERT_EQ(s.Run("openNormal"), 0);
  ASSERT_EQ(s.Run("inExpressions"), 0);
  EXPECT_EQ(s.Printed(), "3\n3\n");
}

TEST_F(ButtonPackage, DialogButtonsNumberFromOneHundredAndDefaultOnlyThere) {
  Gfx2DScript s(kButtons);
  ASSERT_EQ(s.Run("openNormal"), 0);
  // Flag 1 asks for tab focus and 2 for the default button; outside a dialog both have no effect
  // and the identifier stays 0.
  ASSERT_EQ(s.Run("push 10 3"), 0);  // default and tab focus outside a dialog
  WndHandle plain = Controls()[0];
  EXPECT_EQ(ControlId(plain), 0);
  EXPECT_EQ(WndStyle(plain) & (kButtonKindMask | kStyleTabStop), kButtonPush);
  ASSERT_EQ(s.Run("openDialog"), 0);
  ASSERT_EQ(s.Run("push 10 3"), 0);
  ASSERT_EQ(s.Run("push 100 0"), 0);
  ASSERT_EQ(s.Run("box 10 1"), 0);
  std::vector<WndHandle> c = Controls();
  ASSERT_EQ(c.size(), 3u);
  // The counter runs over the whole process, from 100.
  EXPECT_GE(ControlId(c[0]), 100);
  // Only the difference between the two identifiers is exact, since earlier dialogs in the process
  // have already moved the counter. The check box takes no number.
  EXPECT_EQ(ControlId(c[1]), ControlId(c[0]) + 1);
  EXPECT_EQ(ControlId(c[2]), 0);
  EXPECT_EQ(WndStyle(c[0]) & (kButtonKindMask | kStyleTabStop), kButtonDefaultPush | kStyleTabStop);
  // Tab focus works for a check box in a dialog just as for a button.
  EXPECT_EQ(WndStyle(c[2]) & kStyleTabStop, kStyleTabStop);
}

TEST_F(ButtonPackage, EnterPressesTheDialogsDefaultButtonAndTabMovesOn) {
  Gfx2DScript s(kButtons);
  ASSERT_EQ(s.Run("openDialog"), 0);
  ASSERT_EQ(s.Run("box 10 1"), 0);  // tab focus
  std::vector<WndHandle> c = Controls();
  // No default button yet: Enter does nothing.
  WndSetFocus(c[0]);
  InputKey(kVkReturn, 0x1C, false, true);
  InputKey(kVkReturn, 0x1C, false, false);
  EXPECT_EQ(s.Printed(), "");
  ASSERT_EQ(s.Run("push 100 3"), 0);  // default, tab focus
  ASSERT_EQ(s.Run("push 200 0"), 0);
  // The list is fetched again because the two pushes added controls: c[0] is the check box, c[1]
  // the default button, c[2] a button without tab focus.
  c = Controls();
  ASSERT_EQ(c.size(), 3u);
  // The focus is on the check box, so the click printed below comes from Enter going to the
  // default button and not to the focused control.
  WndSetFocus(c[0]);
  InputKey(kVkReturn, 0x1C, false, true);
  InputKey(kVkReturn, 0x1C, false, false);
  EXPECT_EQ(s.Printed(), "click ok\n");
  // Tab from a control with tab focus goes to the next tab stop, round to
  // the first; from one without, the focus stays.
  InputKey(kVkTab, 0x0F, false, true);
  InputKey(kVkTab, 0x0F, false, false);
  EXPECT_EQ(WndFocus(), c[1]);
  InputKey(kVkTab, 0x0F, false, true);
  InputKey(kVkTab, 0x0F, false, false);
  // The second Tab passes over c[2], which is no tab stop, and wraps round to the check box.
  EXPECT_EQ(WndFocus(), c[0]);
  WndSetFocus(c[2]);
  InputKey(kVkTab, 0x0F, false, true);
  InputKey(kVkTab, 0x0F, false, false);
  EXPECT_EQ(WndFocus(), c[2]);
}

TEST_F(ButtonPackage, FilesDroppedOnAButtonReachItsDropReflex) {
  Gfx2DScript s(kButtons);
  ASSERT_EQ(s.Run("openNormal"), 0);
  ASSERT_EQ(s.Run("push 10 8"), 0);  // PB_DRAGDROP
  // Sets the reflex on the script's current button, so push has to come first.
  ASSERT_EQ(s.Run("dropInto"), 0);
  WndHandle b = Controls()[0];
  EXPECT_NE(WndExStyle(b) & kExStyleAcceptFiles, 0u);
  Rect r = WndWindowRect(b);
  // The drop is given in screen coordinates, but the reflex gets them relative to the button: 3
  // and 4. The final 2 is the number of files, counted from the script's list.
  InputDrop(r.left + 3, r.top + 4, {"/tmp/a.txt", "/tmp/b.txt"});
  EXPECT_EQ(s.Printed(), "drop 3 4 2\n");
}

}  // namespace
