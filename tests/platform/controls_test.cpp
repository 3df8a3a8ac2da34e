/*
 * Drives button controls with simulated pointer and key input and with direct messages, then
 * checks their state, their pixels and the commands they send. The buttons are children of a test
 * parent whose window procedure appends command messages to one global list, which is emptied
 * before each test. Input goes in as screen coordinates and reaches a button through the window
 * system, so positions decide which control is hit. Later tests paint the buttons and count pixels
 * of given system colours, and the last one walks the tab order.
 */
#include "platform/controls/controls.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/display/compose.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

// One notification as unpacked by the parent's window procedure.
struct Command {
  uint16_t id, code;
  WndHandle from;
};
// Global because the window procedure is a plain function that has no fixture to write to.
std::vector<Command> commands;

// The low 16 bits of wparam hold the control's identifier, the next 16 the notification code, and
// lparam the sending window. Recorded messages still go on to the default procedure.
intptr_t Parent(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == kMsgCommand)
    commands.push_back(
        {static_cast<uint16_t>(wparam & 0xFFFF), static_cast<uint16_t>(wparam >> 16), static_cast<WndHandle>(lparam)});
  return WndDefaultProc(window, message, wparam, lparam);
}

// Sets up a 400 by 300 parent for each test. Buttons are 80 by 20 at y 10, so a click at y 15
// falls inside one whose x range it meets.
class Buttons : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ControlsRegisterClasses());
    // SetUp runs for each test but the class is registered once per process; the static keeps the
    // result for the later tests to assert.
    static const bool registered = WndRegisterClassEx({"ButtonsTestParent", Parent, 0, -1, 0});
    ASSERT_TRUE(registered);
    WndCreateInfo info;
    info.class_name = "ButtonsTestParent";
    info.style = kStyleVisible;
    info.x = 0, info.y = 0, info.width = 400, info.height = 300;
    parent_ = WndCreateWindow(info);
    ASSERT_NE(parent_, 0u);
    commands.clear();
  }
  // The tests leave their buttons in place and destroy only the parent.
  void TearDown() override { WndDestroy(parent_); }

  // A visible child button at (x, 10), 80 by 20 pixels.
  WndHandle Make(uint32_t style, int x, uint16_t id) {
    WndCreateInfo info;
    info.class_name = kButtonClass;
    info.text = "OK";
    info.style = kStyleChild | kStyleVisible | style;
    info.x = x, info.y = 10, info.width = 80, info.height = 20;
    info.parent = parent_;
    WndHandle b = WndCreateWindow(info);
    ControlSetId(b, id);
    return b;
  }
  // A press at one point of the parent's client area, the release at another.
  void ClickAt(int x, int y, int release_x, int release_y) {
    // The conversion to screen coordinates changes its arguments in place, so the pair is loaded
    // afresh for the release.
    int sx = x, sy = y;
    WndClientToScreen(parent_, &sx, &sy);
    InputPointer(sx, sy);
    // Presses lie over a second apart and releases follow after 10, which keeps successive clicks
    // from being taken for a double click.
    InputButton(kInputLeft, true, time_ += 1000);
    sx = release_x, sy = release_y;
    WndClientToScreen(parent_, &sx, &sy);
    InputPointer(sx, sy);
    InputButton(kInputLeft, false, time_ += 10);
  }

  WndHandle parent_ = 0;
  uint32_t time_ = 0;
};

// The button covers x 10 to 89, so 20 and 30 are inside it and 200 is over the bare parent.
TEST_F(Buttons, AClickIsAReleaseInsideAfterAPressInside) {
  WndHandle b = Make(kButtonPush, 10, 100);
  struct Case {
    int x, y, release_x, release_y;
    size_t clicks;
  } cases[] = {
      {20, 15, 30, 20, 1},   // press and release inside
      {20, 15, 200, 20, 0},  // dragged out before the release
      {200, 15, 20, 15, 0},  // pressed outside
  };
  for (const Case& c : cases) {
    commands.clear();
    ClickAt(c.x, c.y, c.release_x, c.release_y);
    ASSERT_EQ(commands.size(), c.clicks) << c.x << " " << c.release_x;
    if (c.clicks == 1) {
      EXPECT_EQ(commands[0].id, 100);
      EXPECT_EQ(commands[0].code, kNotifyButtonClicked);
      EXPECT_EQ(commands[0].from, b);
    }
    // Holds for all three cases: a press that was dragged away must not leave the button looking
    // pushed.
    EXPECT_EQ(WndSend(b, kMsgButtonGetState, 0, 0) & kButtonPushed, 0u);
  }
  // The last case pressed on the bare parent, and that did not take the focus away.
  EXPECT_EQ(WndFocus(), b);  // the press focused it
  EXPECT_EQ(WndCapture(), 0u);
}

// Space works in two steps: key-down pushes the button and key-up clicks it. The button is a
// default one, yet Return sent to it directly gives no command.
TEST_F(Buttons, SpaceInTheFocusedButtonClicks) {
  WndHandle b = Make(kButtonDefaultPush, 10, 7);
  WndSetFocus(b);
  EXPECT_NE(WndSend(b, kMsgButtonGetState, 0, 0) & kButtonFocus, 0u);
  InputKey(kVkSpace, 0x39, false, true);
  EXPECT_NE(WndSend(b, kMsgButtonGetState, 0, 0) & kButtonPushed, 0u);
  InputKey(kVkSpace, 0x39, false, false);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].id, 7);
  // A key-up without its press clicks nothing; other keys neither.
  InputKey(kVkSpace, 0x39, false, false);
  InputKey(kVkReturn, 0x1C, false, true);
  InputKey(kVkReturn, 0x1C, false, false);
  EXPECT_EQ(commands.size(), 1u);
}

// The three buttons lie side by side at x 10, 100 and 200, so each click reaches just one of them.
TEST_F(Buttons, CheckBoxesToggleAndSetChecksByMessage) {
  WndHandle box = Make(kButtonAutoCheckBox | kButtonLeftText, 10, 0);
  WndHandle manual = Make(kButtonCheckBox, 100, 0);
  WndHandle push = Make(kButtonPush, 200, 0);
  ClickAt(20, 15, 20, 15);
  EXPECT_EQ(WndSend(box, kMsgButtonGetCheck, 0, 0), 1);
  ClickAt(20, 15, 20, 15);
  EXPECT_EQ(WndSend(box, kMsgButtonGetCheck, 0, 0), 0);
  // A plain check box only notifies; its owner checks it.
  ClickAt(110, 15, 110, 15);
  EXPECT_EQ(WndSend(manual, kMsgButtonGetCheck, 0, 0), 0);
  // Two clicks on the automatic box and one on the plain one; toggling itself does not keep a box
  // from notifying.
  EXPECT_EQ(commands.size(), 3u);
  // The plain box stores the third state when told to by message, whereas the push button below
  // ignores a check and still reads 0.
  WndSend(manual, kMsgButtonSetCheck, kButtonIndeterminate, 0);
  EXPECT_EQ(WndSend(manual, kMsgButtonGetCheck, 0, 0), 2);
  WndSend(push, kMsgButtonSetCheck, kButtonChecked, 0);
  EXPECT_EQ(WndSend(push, kMsgButtonGetCheck, 0, 0), 0);
}

// A group starts at a button with the group style and runs to the next one that has it, in order
// of creation: a and b, then c and d.
TEST_F(Buttons, CheckingARadioClearsTheOthersOfItsGroupOnly) {
  WndHandle a = Make(kButtonAutoRadio | kStyleGroup, 0, 0);
  WndHandle b = Make(kButtonAutoRadio, 90, 0);
  WndHandle c = Make(kButtonAutoRadio | kStyleGroup, 180, 0);  // a second group
  WndHandle d = Make(kButtonAutoRadio, 270, 0);
  // Checked by message so that the clicks on a and b have something in the other group to leave
  // alone.
  WndSend(c, kMsgButtonSetCheck, kButtonChecked, 0);
  ClickAt(5, 15, 5, 15);
  ClickAt(95, 15, 95, 15);
  EXPECT_EQ(WndSend(a, kMsgButtonGetCheck, 0, 0), 0);
  EXPECT_EQ(WndSend(b, kMsgButtonGetCheck, 0, 0), 1);
  EXPECT_EQ(WndSend(c, kMsgButtonGetCheck, 0, 0), 1);
  ClickAt(275, 15, 275, 15);
  EXPECT_EQ(WndSend(c, kMsgButtonGetCheck, 0, 0), 0);
  EXPECT_EQ(WndSend(d, kMsgButtonGetCheck, 0, 0), 1);
  EXPECT_EQ(WndSend(b, kMsgButtonGetCheck, 0, 0), 1);
  // BM_CLICK clicks as the user does.
  WndSend(a, kMsgButtonClick, 0, 0);
  EXPECT_EQ(WndSend(a, kMsgButtonGetCheck, 0, 0), 1);
  EXPECT_EQ(WndSend(b, kMsgButtonGetCheck, 0, 0), 0);
  // Clicks on a, b and d and the click message to a make four. Setting the check of c by message
  // notified nobody.
  EXPECT_EQ(commands.size(), 4u);
}

// The click lands within the group box at x 10 to 89, yet no command arrives. The font is only
// stored and handed back, so a made-up handle such as 1234 will do.
TEST_F(Buttons, GroupBoxesTakeNoInputAndFontsAreKept) {
  WndHandle g = Make(kButtonGroupBox, 10, 5);
  WndHandle b = Make(kButtonPush, 100, 6);
  ClickAt(20, 15, 20, 15);
  EXPECT_TRUE(commands.empty());
  WndSend(b, kMsgSetFont, 1234, 1);
  EXPECT_EQ(WndSend(b, kMsgGetFont, 0, 0), 1234);
  EXPECT_EQ(ControlId(g), 5);
}

}  // namespace

namespace {

// Turns a system colour into the form surfaces store, so that it can be compared with At().
uint32_t Pixel(int index) { return PixelOfColour(SysColor(index)); }

// Pixels of the rectangle that are the colour (or, inked, that differ from
// it: captions are drawn smooth).
int Count(WndHandle window, uint32_t colour, int x0, int y0, int x1, int y1, bool inked = false) {
  // Pending painting is done first, so a count reflects messages sent just before it.
  WndUpdate(window);
  const Surface* s = WndClientPixels(window);
  int n = 0;
  // The right and bottom edges are excluded: 0, 0, 80, 1 covers the 80 pixels of the top row.
  // Comparing with inked flips the test from equal to different.
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) n += (s->At(x, y) == colour) != inked;
  return n;
}

TEST_F(Buttons, PicturesOfButtonsUpPressedFocusedAndChecked) {
  WndHandle b = Make(kButtonPush, 10, 1);
  WndUpdate(b);
  const Surface* s = WndClientPixels(b);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->width(), 80);
  EXPECT_EQ(s->At(0, 0), Pixel(20));  // lit from the top left
  EXPECT_EQ(s->At(79, 19), Pixel(21));
  // Glyph pixels depend on the font and smoothing, so the caption is checked by a lower bound; the
  // strip to its left must hold nothing but the face colour.
  EXPECT_GT(Count(b, Pixel(15), 20, 2, 60, 18, true), 20);  // "OK" in the middle
  EXPECT_EQ(Count(b, Pixel(15), 2, 2, 20, 18, true), 0);
  // Pressed: shadow on every side; focused: a dark frame and the dots.
  int sx = 20, sy = 15;
  WndClientToScreen(parent_, &sx, &sy);
  InputPointer(sx, sy);
  // The button is pressed without ClickAt because it has to stay down while its pixels are
  // counted.
  InputButton(kInputLeft, true, 1);
  // The outermost row is dark across all 80 pixels, and the row inside it is shadow for the 78
  // pixels between the frame's sides.
  EXPECT_EQ(Count(b, Pixel(21), 0, 0, 80, 1), 80);
  EXPECT_EQ(Count(b, Pixel(16), 1, 1, 79, 2), 78);
  // The row is 72 pixels wide, and dots on every second pixel would make about 36, so more than 30
  // is asked for.
  EXPECT_GT(Count(b, Pixel(18), 4, 4, 76, 5), 30);
  InputButton(kInputLeft, false, 2);
  // A checked box shows its mark; left text puts the box on the right.
  WndHandle box = Make(kButtonAutoCheckBox, 100, 2);
  WndHandle left = Make(kButtonAutoCheckBox | kButtonLeftText, 190, 3);
  WndSend(box, kMsgButtonSetCheck, kButtonChecked, 0);
  WndSend(left, kMsgButtonSetCheck, kButtonChecked, 0);
  EXPECT_GT(Count(box, Pixel(18), 1, 4, 12, 16), 10);
  // The columns mirror those of the box on the left: 80 - 12 = 68 and 80 - 1 = 79.
  EXPECT_GT(Count(left, Pixel(18), 68, 4, 79, 16), 10);
  EXPECT_GT(Count(left, Pixel(15), 0, 0, 60, 20, true), 20);
  EXPECT_EQ(Count(box, Pixel(15), 0, 0, 13, 3, true), 0);  // the box is centred
  WndSend(box, kMsgButtonSetCheck, kButtonUnchecked, 0);
  // With the check removed the colour is gone from the same area, so the count above came from the
  // mark and not from the box's outline.
  EXPECT_EQ(Count(box, Pixel(18), 1, 4, 12, 16), 0);
}

}  // namespace

namespace {

// One pixel leaves no room for the frame, box or caption, so drawing has to be clipped. Check and
// focus are set before the update so that their drawing is tried as well.
TEST_F(Buttons, ButtonsSmallerThanTheirBoxPaintInsideTheirPixels) {
  for (uint32_t kind : {kButtonPush, kButtonAutoCheckBox, kButtonAutoRadio | kButtonLeftText, kButtonGroupBox}) {
    WndCreateInfo info;
    info.class_name = kButtonClass;
    info.text = "A caption wider than the button";
    info.style = kStyleChild | kStyleVisible | kind;
    info.width = 1, info.height = 1;
    info.parent = parent_;
    WndHandle b = WndCreateWindow(info);
    ASSERT_NE(b, 0u);
    WndSend(b, kMsgButtonSetCheck, kButtonChecked, 0);
    WndSetFocus(b);
    WndUpdate(b);
    EXPECT_EQ(WndClientPixels(b)->width(), 1);
  }
}

}  // namespace

namespace {

// Tab order follows creation: a, hidden, disabled, plain, d. The walk passes over controls that
// are hidden, disabled or without the tab stop style.
TEST_F(Buttons, IdentifiersAndTabStopsSkipHiddenAndDisabledControls) {
  WndHandle a = Make(kButtonPush | kStyleTabStop, 0, 10);
  WndHandle hidden = Make(kButtonPush | kStyleTabStop, 90, 11);
  WndHandle disabled = Make(kButtonPush | kStyleTabStop, 180, 12);
  WndHandle plain = Make(kButtonPush, 270, 13);
  WndHandle d = Make(kButtonPush | kStyleTabStop, 300, 14);
  WndShowWindow(hidden, kShowHide);
  WndEnable(disabled, false);
  EXPECT_EQ(ControlFindById(parent_, 13), plain);
  // An identifier no child has gives the null handle.
  EXPECT_EQ(ControlFindById(parent_, 99), 0u);
  EXPECT_EQ(ControlNextTabStop(parent_, a), d);
  // After the last control the walk starts again from the first.
  EXPECT_EQ(ControlNextTabStop(parent_, d), a);
  // The starting control need not be a tab stop itself.
  EXPECT_EQ(ControlNextTabStop(parent_, plain), d);
  WndEnable(d, false);
  // With d disabled the walk comes back to its start and answers a rather than null.
  EXPECT_EQ(ControlNextTabStop(parent_, a), a);  // no other
}

}  // namespace
