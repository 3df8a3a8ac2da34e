// Windows laid out as Win32 lays them out, and the input router, headless.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/handles/address_table.h"
#include "platform/messages/codepage.h"
#include "platform/messages/input.h"
#include "platform/messages/messages.h"
#include "platform/messages/window_state.h"

namespace {

// One call of the window procedure, with its arguments as they were received.
struct Seen {
  WndHandle window;
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
};

// Shared by all windows of a test, so its order also shows how messages to different windows
// interleave. Tests clear it just before the step they check.
std::vector<Seen> seen;
// Run by the procedure for a message, before it records it.
std::function<void(WndHandle, uint32_t)> on_message;

// The window procedure of both test classes. It logs the message, runs the test's hook and returns
// what the default procedure makes of it, so windows keep their normal behaviour.
intptr_t Record(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == kMsgGetMinMaxInfo) {
    // lparam carries a 32-bit address-table entry, not a pointer, so it has to be looked up, and
    // the lookup can give null.
    MinMaxInfo* info = AddressTableGetAs<MinMaxInfo>(static_cast<uint32_t>(lparam));
    if (info != nullptr) {
      // These limits are what cuts a requested width of 1000 to 400 in the placement test.
      info->min_track_width = 50;
      info->max_track_width = 400;
    }
  }
  // Logged before the hook runs, so a hook can find its own message with Last, as the drop test
  // does.
  seen.push_back({w, message, wparam, lparam});
  if (on_message) on_message(w, message);
  return WndDefaultProc(w, message, wparam, lparam);
}

constexpr char kClass[] = "WindowStateTest";
constexpr char kDoubleClass[] = "WindowStateDoubleClicks";

// Gives each test an empty log and a reset input router, and destroys the windows it made. Windows
// and classes live in process-wide state, so anything left over would reach later tests.
class WindowState : public ::testing::Test {
 protected:
  void SetUp() override {
    // A static, so the classes are registered once per process, by the first test to get here, and
    // later tests reuse them.
    static const bool registered = WndRegisterClassEx({kClass, Record, 0, kSysColorMenu, 8}) &&
                                   WndRegisterClassEx({kDoubleClass, Record, kClassDoubleClicks, -1, 0});
    ASSERT_TRUE(registered);
    InputReset();
    seen.clear();
    on_message = nullptr;
  }
  void TearDown() override {
    // Hooks capture locals of the test body by reference. Those are gone by now, and the destroys
    // below send messages, so the hook has to go first.
    on_message = nullptr;
    // Some tests have already destroyed their windows; the result is ignored here for that reason.
    for (WndHandle w : made_) WndDestroy(w);
    // Drains the pending paints, so that none is handed out in the next test.
    while (WndNextPaint() != 0) {
    }
  }
  WndHandle Make(uint32_t style, int x, int y, int w, int h, WndHandle parent = 0, uint32_t ex = 0,
                 const char* class_name = kClass) {
    WndCreateInfo info;
    info.class_name = class_name;
    info.style = style;
    info.ex_style = ex;
    info.x = x;
    info.y = y;
    info.width = w;
    info.height = h;
    info.parent = parent;
    WndHandle window = WndCreateWindow(info);
    // Only top-level windows are kept for TearDown, since destroying a parent takes its children
    // with it.
    if (parent == 0) made_.push_back(window);
    return window;
  }
  std::vector<uint32_t> Messages(WndHandle w) const {
    std::vector<uint32_t> out;
    for (const Seen& s : seen)
      if (s.window == w) out.push_back(s.message);
    return out;
  }
  // Searches backwards over all windows, not just one. The pointer goes into the log, so it is
  // good only until the next message is logged or the log is cleared; null means no such message.
  const Seen* Last(uint32_t message) const {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
      if (it->message == message) return &*it;
    return nullptr;
  }
  std::vector<WndHandle> made_;
};

// The cast to 16 signed bits brings negative coordinates back: 0xFFFF reads as -1.
int16_t Low(intptr_t v) { return static_cast<int16_t>(v & 0xFFFF); }
int16_t High(intptr_t v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }

TEST_F(WindowState, StylesGiveTheirRectangles) {
  // A border adds 1 on each side and a caption 18 on top, giving -19. The thick frame makes the
  // sides 4, so the top is -(4 + 18) = -22. A client edge adds 2 to the border's 1.
  const struct {
    uint32_t style, ex;
    Rect expected;  // for a client of 0, 0, 100, 50
  } cases[] = {
      {kStylePopup, 0, {0, 0, 100, 50}},
      {kStylePopup | kStyleBorder, 0, {-1, -1, 101, 51}},
      {kStylePopup | kStyleCaption, 0, {-1, -19, 101, 51}},
      {kStylePopup | kStyleCaption | kStyleThickFrame, 0, {-4, -22, 104, 54}},
      {kStylePopup | kStyleBorder, kExStyleClientEdge, {-3, -3, 103, 53}},
      // Scroll bars lie inside the window rectangle, as Win32 counts them.
      {kStylePopup | kStyleVScroll | kStyleHScroll, 0, {0, 0, 100, 50}},
  };
  for (const auto& c : cases) {
    Rect r = AdjustWindowRect({0, 0, 100, 50}, c.style, c.ex);
    EXPECT_EQ(r.left, c.expected.left) << std::hex << c.style;
    EXPECT_EQ(r.top, c.expected.top) << std::hex << c.style;
    EXPECT_EQ(r.right, c.expected.right) << std::hex << c.style;
    EXPECT_EQ(r.bottom, c.expected.bottom) << std::hex << c.style;
  }
  // 102 less two borders leaves 100 across; 70 less two borders and the 18 of the caption leaves
  // 50 down. The client origin is then 10 + 1 and 20 + 1 + 18.
  WndHandle w = Make(kStylePopup | kStyleCaption, 10, 20, 102, 70);
  EXPECT_EQ(WndClientRect(w).width(), 100);
  EXPECT_EQ(WndClientRect(w).height(), 50);
  int x = 0, y = 0;
  WndClientToScreen(w, &x, &y);
  EXPECT_EQ(x, 11);
  EXPECT_EQ(y, 39);
  // The bar takes its width out of the client area, which the window learns through a size message
  // although its outer rectangle stays the same.
  WndShowScrollBar(w, kScrollVertical, true);
  EXPECT_EQ(WndClientRect(w).width(), 100 - kMetricScrollBar);
  ASSERT_NE(Last(kMsgSize), nullptr);
  EXPECT_EQ(Low(Last(kMsgSize)->lparam), 100 - kMetricScrollBar);
  // Sizes from scripts are bounded, both ways.
  WndHandle huge = Make(kStylePopup, 0, 0, 100000, -5);
  EXPECT_EQ(WndWindowRect(huge).width(), kMaxWindowExtent);
  EXPECT_EQ(WndWindowRect(huge).height(), 0);
  WndMove(huge, 0, 0, 5, 1 << 30, false);
  EXPECT_EQ(WndWindowRect(huge).height(), kMaxWindowExtent);
}

TEST_F(WindowState, PlacementSendsMinMaxThenMoveAndSize) {
  WndHandle w = Make(kStylePopup | kStyleCaption, 0, 0, 100, 100);
  seen.clear();
  ASSERT_TRUE(WndMove(w, 5, 6, 1000, 100, false));
  // The size limits are asked for before the window is placed, so the move and size messages
  // already report the limited rectangle.
  EXPECT_EQ(Messages(w), (std::vector<uint32_t>{kMsgGetMinMaxInfo, kMsgMove, kMsgSize}));
  EXPECT_EQ(WndWindowRect(w).width(), 400);   // held to the tracking size the procedure gave
  EXPECT_EQ(Low(Last(kMsgMove)->lparam), 6);  // the client origin
  EXPECT_EQ(High(Last(kMsgMove)->lparam), 6 + 1 + kMetricCaption);
  // The size message carries the client width: 400 less the two borders.
  EXPECT_EQ(Low(Last(kMsgSize)->lparam), 398);

  // A child's origin is in its parent's client coordinates; no tracking.
  WndHandle child = Make(kStyleChild | kStyleVisible, 3, 4, 10, 10, w);
  seen.clear();
  // The size stays 10 by 10, so no size message is sent, only the move.
  ASSERT_TRUE(WndMove(child, -1, 2, 10, 10, false));
  EXPECT_EQ(Messages(child), (std::vector<uint32_t>{kMsgMove}));
  EXPECT_EQ(Low(Last(kMsgMove)->lparam), -1);

  WndShowWindow(w, kShowMaximize);
  // The size message's wparam tells the state, as in Win32: 2 for maximised, 1 for minimised.
  EXPECT_EQ(Last(kMsgSize)->wparam, 2u);
  WndPlacement p;
  ASSERT_TRUE(WndGetPlacement(w, &p));
  EXPECT_EQ(p.show, kShowMaximize);
  // While maximised, the placement still holds the rectangle from before, which the restore below
  // returns to even after a minimise in between.
  EXPECT_EQ(p.restored.left, 5);
  WndShowWindow(w, kShowMinimize);
  EXPECT_EQ(Last(kMsgSize)->wparam, 1u);
  EXPECT_EQ(Low(Last(kMsgSize)->lparam), 0);
  WndShowWindow(w, kShowRestore);
  EXPECT_EQ(WndWindowRect(w).left, 5);
  EXPECT_EQ(WndWindowRect(w).width(), 400);
}

TEST_F(WindowState, FocusAndForeground) {
  WndHandle a = Make(kStylePopup | kStyleVisible, 0, 0, 50, 50);
  WndHandle b = Make(kStylePopup | kStyleVisible, 100, 0, 50, 50);
  EXPECT_EQ(WndFocus(), b);  // showing activated it
  seen.clear();
  WndSetForeground(a);
  EXPECT_EQ(WndForeground(), a);
  // The children of 0 are the top-level windows, front first, so coming to the foreground also
  // raises the window.
  EXPECT_EQ(WndChildren(0).front(), a);
  // The old window loses the focus before the new one gains it, and each message's wparam names
  // the other window.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].window, b);
  EXPECT_EQ(seen[0].message, kMsgKillFocus);
  EXPECT_EQ(seen[0].wparam, a);
  EXPECT_EQ(seen[1].window, a);
  EXPECT_EQ(seen[1].message, kMsgSetFocus);
  EXPECT_EQ(seen[1].wparam, b);
  seen.clear();
  // Setting the focus where it already is sends nothing.
  WndSetFocus(a);
  EXPECT_TRUE(seen.empty());
  WndDestroy(a);
  // The focus does not pass to the remaining window when its holder is destroyed.
  EXPECT_EQ(WndFocus(), 0u);
}

TEST_F(WindowState, PaintsComeOncePerInvalidationParentsFirst) {
  WndHandle w = Make(kStylePopup | kStyleVisible, 0, 0, 50, 50);
  WndHandle child = Make(kStyleChild | kStyleVisible, 0, 0, 10, 10, w);
  WndHandle hidden = Make(kStylePopup, 0, 0, 50, 50);
  EXPECT_EQ(WndNextPaint(), w);
  EXPECT_EQ(WndNextPaint(), child);
  EXPECT_EQ(WndNextPaint(), 0u);  // still invalid, but handed out already
  // Handing out a paint does not validate the window; only painting it does, as the default
  // procedure shows below.
  EXPECT_FALSE(WndUpdateRect(w).Empty());
  seen.clear();
  EXPECT_EQ(WndSend(w, kMsgPaint, 0, 0), 0);  // the default procedure paints
  EXPECT_EQ(Messages(w), (std::vector<uint32_t>{kMsgPaint, kMsgEraseBackground}));
  EXPECT_TRUE(WndUpdateRect(w).Empty());
  Rect part{5, 5, 8, 9};
  WndInvalidate(hidden, &part, false);
  EXPECT_EQ(WndNextPaint(), 0u);  // hidden windows wait
  // Showing the window releases the paint it was holding back, here without activating it.
  WndShowWindow(hidden, kShowNoActivate);
  EXPECT_EQ(WndNextPaint(), hidden);
  seen.clear();
  // The child's paint was handed out earlier but not carried out, so it is still invalid.
  // WndUpdate sends the paint directly instead of waiting for WndNextPaint.
  WndUpdate(child);
  EXPECT_EQ(Messages(child), (std::vector<uint32_t>{kMsgPaint, kMsgEraseBackground}));
}

TEST_F(WindowState, HitTestsFindTheDeepestVisibleEnabledWindow) {
  // The frame takes 4 on each side and the caption 18, so 208 by 226 leaves a client of 200 by
  // 200.
  WndHandle w = Make(kStylePopup | kStyleVisible | kStyleCaption | kStyleSysMenu | kStyleMinimizeBox | kStyleThickFrame,
                     100, 100, 208, 226);
  // Client from (104, 122), 200 by 200.
  WndHandle child = Make(kStyleChild | kStyleVisible, 10, 10, 50, 50, w);
  WndHandle disabled = Make(kStyleChild | kStyleVisible | kStyleDisabled, 100, 10, 50, 50, w);
  WndHandle hidden = Make(kStyleChild, 10, 100, 50, 50, w);
  WndHandle grandchild = Make(kStyleChild | kStyleVisible, 5, 5, 10, 10, child);
  (void)disabled;
  (void)hidden;
  // The child covers 114 to 164 across and 132 to 182 down, and the grandchild starts at 119, 137.
  // The points 210, 140 and 120, 230 lie on the disabled and the hidden child and fall through to
  // the parent. With only a minimize box in the style, the maximize button's place still answers
  // as one. 99 is one pixel left of the window.
  const struct {
    int x, y;
    WndHandle window;
    int hit;
  } cases[] = {
      {150, 150, child, kHitClient}, {120, 138, grandchild, kHitClient},
      {210, 140, w, kHitClient},     {120, 230, w, kHitClient},
      {101, 150, w, kHitLeft},       {100, 100, w, kHitTopLeft},
      {200, 110, w, kHitCaption},    {300, 110, w, kHitClose},
      {285, 110, w, kHitMaxButton},  {266, 110, w, kHitMinButton},
      {106, 110, w, kHitSysMenu},    {99, 150, 0, kHitNowhere},
  };
  for (const auto& c : cases) {
    WndHandle found = WndFromPoint(c.x, c.y);
    EXPECT_EQ(found, c.window) << c.x << "," << c.y;
    // The point outside the window has no handle to hit-test, so WndFromPoint alone is checked for
    // it.
    if (found != 0) {
      EXPECT_EQ(WndHitTest(found, c.x, c.y), c.hit) << c.x << "," << c.y;
    }
  }
}

TEST_F(WindowState, ButtonsGoToTheWindowUnderThePointerOrTheCapture) {
  WndHandle w = Make(kStylePopup | kStyleVisible, 0, 0, 100, 100);
  WndHandle other = Make(kStylePopup | kStyleVisible, 200, 0, 100, 100);
  seen.clear();
  InputPointer(10, 20);
  InputButton(kInputLeft, true, 0);
  ASSERT_NE(Last(kMsgLButtonDown), nullptr);
  EXPECT_EQ(Last(kMsgLButtonDown)->window, w);
  EXPECT_EQ(Last(kMsgLButtonDown)->wparam, kKeyLeftButton);
  EXPECT_EQ(Low(Last(kMsgLButtonDown)->lparam), 10);
  EXPECT_EQ(High(Last(kMsgLButtonDown)->lparam), 20);
  WndSetCapture(w);
  // The point is over the other window, but the capture wins and the coordinates stay relative to
  // the capturing window, beyond its width of 100.
  InputPointer(250, 5);
  EXPECT_EQ(Last(kMsgMouseMove)->window, w);
  EXPECT_EQ(Low(Last(kMsgMouseMove)->lparam), 250);
  InputButton(kInputLeft, false, 10);
  EXPECT_EQ(Last(kMsgLButtonUp)->window, w);
  WndReleaseCapture();
  // The same point again once the capture is gone: it now goes to the window beneath, at 250 - 200
  // = 50.
  InputPointer(250, 5);
  EXPECT_EQ(Last(kMsgMouseMove)->window, other);
  EXPECT_EQ(Low(Last(kMsgMouseMove)->lparam), 50);
}

TEST_F(WindowState, DoubleClicksWhereTheClassAsks) {
  WndHandle plain = Make(kStylePopup | kStyleVisible, 0, 0, 100, 100);
  WndHandle doubles = Make(kStylePopup | kStyleVisible, 200, 0, 100, 100, 0, 0, kDoubleClass);
  // The times count from the first press, and the third press comes 50 ms after the second. In the
  // second row the double click uses up the pair, so the third press is plain. In the last row the
  // second press is too late and starts a new pair, which the third completes.
  const struct {
    WndHandle window;
    int x;
    uint32_t second_time;
    uint32_t second, third;
  } cases[] = {
      {plain, 10, 100, kMsgLButtonDown, kMsgLButtonDown},
      {doubles, 210, 100, kMsgLButtonDblClk, kMsgLButtonDown},
      {doubles, 210, 100 + kDoubleClickMs + 1, kMsgLButtonDown, kMsgLButtonDblClk},
  };
  uint32_t t = 10000;
  for (const auto& c : cases) {
    InputPointer(c.x, 10);
    InputButton(kInputLeft, true, t);
    InputButton(kInputLeft, false, t);
    // Drops the first click, leaving press, release, press: the entries at 0 and 2 are the second
    // and third presses.
    seen.clear();
    InputButton(kInputLeft, true, t + c.second_time);
    InputButton(kInputLeft, false, t + c.second_time);
    InputButton(kInputLeft, true, t + c.second_time + 50);
    std::vector<uint32_t> got = Messages(c.window);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], c.second) << c.x;
    EXPECT_EQ(got[2], c.third) << c.x;
    InputButton(kInputLeft, false, t + c.second_time + 50);
    // Moves far past the double-click time, so a row's first press cannot pair with the row
    // before.
    t += 100000;
  }
}

TEST_F(WindowState, KeysCarryScanCodesAndMakeTheCharactersTextLacks) {
  WndHandle w = Make(kStylePopup | kStyleVisible, 0, 0, 100, 100);
  // lparam holds a repeat count of 1, the scan code from bit 16 and the extended flag at bit 24:
  // scan 0x53 with the flag gives 0x01530001. Plain letters make no character here, since theirs
  // comes through InputText, but Control with C gives 3.
  const struct {
    uint32_t vk, scan;
    bool extended, control;
    uint32_t lparam;
    int chars;  // WM_CHAR made from the key down, -1 none
  } cases[] = {
      {'A', 0x1E, false, false, 0x001E0001, -1},       {0x70, 0x3B, false, false, 0x003B0001, -1},
      {kVkReturn, 0x1C, false, false, 0x001C0001, 13}, {kVkEscape, 0x01, false, false, 0x00010001, 27},
      {kVkBack, 0x0E, false, false, 0x000E0001, 8},    {kVkTab, 0x0F, false, false, 0x000F0001, 9},
      {0x2E, 0x53, true, false, 0x01530001, -1},       {'C', 0x2E, false, true, 0x002E0001, 3},
  };
  for (const auto& c : cases) {
    // Control goes down before the log is cleared, so its own key message is not taken for the one
    // under test.
    if (c.control) InputKey(kVkControl, 0x1D, false, true);
    seen.clear();
    InputKey(c.vk, c.scan, c.extended, true);
    ASSERT_NE(Last(kMsgKeyDown), nullptr);
    EXPECT_EQ(Last(kMsgKeyDown)->window, w);
    EXPECT_EQ(Last(kMsgKeyDown)->wparam, c.vk);
    EXPECT_EQ(static_cast<uint32_t>(Last(kMsgKeyDown)->lparam), c.lparam) << c.vk;
    const Seen* ch = Last(kMsgChar);
    if (c.chars < 0) {
      EXPECT_EQ(ch, nullptr) << c.vk;
    } else {
      ASSERT_NE(ch, nullptr) << c.vk;
      EXPECT_EQ(ch->wparam, static_cast<uintptr_t>(c.chars)) << c.vk;
    }
    InputKey(c.vk, c.scan, c.extended, false);
    // A key up repeats the key down's lparam with the two top bits set: previously down, and now
    // released.
    EXPECT_EQ(static_cast<uint32_t>(Last(kMsgKeyUp)->lparam), c.lparam | 0xC0000000u);
    if (c.control) InputKey(kVkControl, 0x1D, false, false);
  }
  seen.clear();
  InputText("a\xc3\xa9\xe2\x82\xac\xe4\xb8\x80");  // a, e acute, euro sign, a character 1252 lacks
  std::vector<uintptr_t> chars;
  // Collects from every logged message, so anything sent besides the four characters would fail
  // the comparison.
  for (const Seen& s : seen) chars.push_back(s.wparam);
  EXPECT_EQ(chars, (std::vector<uintptr_t>{'a', 0xE9, 0x80, '?'}));
  EXPECT_EQ(Utf8FromCp1252("\x80\xE9"), "\xe2\x82\xac\xc3\xa9");
}

TEST_F(WindowState, WheelAndDropsAndPower) {
  WndHandle w = Make(kStylePopup | kStyleVisible, 0, 0, 100, 100, 0, kExStyleAcceptFiles);
  WndHandle child = Make(kStyleChild | kStyleVisible, 10, 10, 20, 20, w);
  InputPointer(15, 16);
  InputWheel(-1);
  ASSERT_NE(Last(kMsgMouseWheel), nullptr);
  // The pointer is over the child, yet the parent gets the wheel. One notch is 120 in the high
  // word of wparam, negative for -1.
  EXPECT_EQ(Last(kMsgMouseWheel)->window, w);
  EXPECT_EQ(static_cast<int16_t>(Last(kMsgMouseWheel)->wparam >> 16), -120);
  EXPECT_EQ(Low(Last(kMsgMouseWheel)->lparam), 15);  // screen coordinates

  // A path of 4001 characters has to arrive uncut.
  std::string long_path = "/" + std::string(4000, 'x');
  std::vector<std::string> paths = {"/tmp/a b", long_path};
  int count = -1, x = -1, y = -1;
  std::string second;
  // The drop can be read only while its message is being handled, so the hook copies what it needs
  // into locals for the checks after InputDrop.
  on_message = [&](WndHandle target, uint32_t message) {
    if (message != kMsgDropFiles) return;
    uint32_t drop = static_cast<uint32_t>(Last(kMsgDropFiles)->wparam);
    count = DropFileCount(drop);
    second = *DropFilePath(drop, 1);
    DropPoint(drop, &x, &y);
    EXPECT_EQ(target, w);  // the child does not accept files: its parent does
  };
  InputDrop(15, 16, paths);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(second, long_path);
  EXPECT_EQ(x, 15);
  EXPECT_EQ(y, 16);
  EXPECT_EQ(DropFileCount(static_cast<uint32_t>(Last(kMsgDropFiles)->wparam)), 0);  // gone after
  (void)child;

  seen.clear();
  InputPower(4);
  ASSERT_NE(Last(kMsgPowerBroadcast), nullptr);
  EXPECT_EQ(Last(kMsgPowerBroadcast)->wparam, 4u);
}

TEST_F(WindowState, ScrollBarPressesStepPageAndEnd) {
  WndHandle w = Make(kStylePopup | kStyleVisible, 0, 0, 100, 200);
  WndShowScrollBar(w, kScrollVertical, true);
  WndSetScrollRange(w, kScrollVertical, 0, 10);
  // Returns the previous position, 0, while the requested 20 is cut to the range's end of 10.
  EXPECT_EQ(WndSetScrollPos(w, kScrollVertical, 20), 0);
  EXPECT_EQ(WndScrollBar(w, kScrollVertical).pos, 10);  // kept in range
  // Back at the start, so that a press halfway down the bar falls below the thumb and pages down.
  WndSetScrollPos(w, kScrollVertical, 0);
  // The codes are Win32's: 0 a line up at the top arrow, 1 a line down at the bottom one, 3 a page
  // down between them.
  const struct {
    int y;
    uint32_t code;
  } cases[] = {{5, 0}, {195, 1}, {100, 3}};
  for (const auto& c : cases) {
    seen.clear();
    InputPointer(90, c.y);
    InputButton(kInputLeft, true, 0);
    InputButton(kInputLeft, false, 0);
    // The press sends the step and the release sends the end of scrolling, code 8. No mouse
    // message reaches the window, since x of 90 lies on the bar and not in the client.
    ASSERT_EQ(Messages(w), (std::vector<uint32_t>{kMsgVScroll, kMsgVScroll})) << c.y;
    EXPECT_EQ(seen[0].wparam & 0xFFFF, c.code) << c.y;
    EXPECT_EQ(seen[1].wparam, 8u);
  }
}

TEST_F(WindowState, DestroysTakeChildrenAndSurviveTheirOwnHandlers) {
  WndHandle w = Make(kStylePopup | kStyleVisible, 0, 0, 100, 100);
  WndHandle child = Make(kStyleChild | kStyleVisible, 0, 0, 10, 10, w);
  WndHandle grandchild = Make(kStyleChild | kStyleVisible, 0, 0, 5, 5, child);
  seen.clear();
  // The child's handler destroys its parent again and itself: both refused.
  on_message = [&](WndHandle target, uint32_t message) {
    // Runs while the outer WndDestroy is still under way. Refusing both calls keeps every window
    // to a single destroy message, as checked below.
    if (message == kMsgDestroy && target == child) {
      EXPECT_FALSE(WndDestroy(w));
      EXPECT_FALSE(WndDestroy(child));
    }
  };
  ASSERT_TRUE(WndDestroy(w));
  EXPECT_EQ(Messages(w), (std::vector<uint32_t>{kMsgDestroy}));
  EXPECT_EQ(Messages(child), (std::vector<uint32_t>{kMsgDestroy}));
  EXPECT_EQ(Messages(grandchild), (std::vector<uint32_t>{kMsgDestroy}));
  EXPECT_FALSE(WndExists(grandchild));

  // A click whose handler destroys the window under it.
  WndHandle v = Make(kStylePopup | kStyleVisible, 0, 0, 100, 100);
  WndHandle inner = Make(kStyleChild | kStyleVisible, 0, 0, 50, 50, v);
  // The click lands on the inner window, but its handler destroys the parent, so both are gone
  // before InputButton returns.
  on_message = [&](WndHandle target, uint32_t message) {
    if (message == kMsgLButtonDown) WndDestroy(v);
  };
  InputPointer(10, 10);
  InputButton(kInputLeft, true, 0);
  EXPECT_FALSE(WndExists(inner));
  EXPECT_FALSE(WndExists(v));
  // The release arrives with its window gone, and the router has to cope with that.
  InputButton(kInputLeft, false, 0);
}

TEST_F(WindowState, ClassesUnregisterOnlyWithoutWindowsAndColoursOutsideTheTableAreZero) {
  ASSERT_TRUE(WndRegisterClassEx({"WindowStateGone", Record, 0, -1, 0}));
  WndCreateInfo info;
  info.class_name = "WindowStateGone";
  WndHandle w = WndCreateWindow(info);
  // Refused while a window of the class exists; it succeeds after the destroy, under a name in
  // other case, since class names ignore case.
  EXPECT_FALSE(WndUnregisterClass("WindowStateGone"));
  WndDestroy(w);
  EXPECT_TRUE(WndUnregisterClass("windowstategone"));
  EXPECT_EQ(WndCreate("WindowStateGone"), 0u);
  EXPECT_EQ(SysColor(kSysColorMenu), 0xF0F0F0u);
  // One below the table and, next, one past its last entry: both give 0 instead of reading outside
  // it.
  EXPECT_EQ(SysColor(-1), 0u);
  EXPECT_EQ(SysColor(kSysColorCount), 0u);

  WndHandle v = Make(kStylePopup, 0, 0, 10, 10);
  // The class reserves 8 extra bytes per window, so offset 4 is within them and offset 8 starts
  // past the end.
  EXPECT_TRUE(WndSetWord(v, 4, 77));
  EXPECT_EQ(WndWord(v, 4), 77);
  EXPECT_FALSE(WndSetWord(v, 8, 1));  // beyond the class's 8 bytes
  // Returns the procedure it replaces. Messages now bypass Record, which is why the log stays
  // empty after the send.
  WndProc old = WndSubclass(v, WndDefaultProc);
  EXPECT_EQ(old, Record);
  seen.clear();
  WndSend(v, kMsgUser, 0, 0);
  EXPECT_TRUE(seen.empty());
}

}  // namespace
