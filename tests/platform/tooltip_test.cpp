// The class "tooltips_class32": a tool's text shows after the hover delay
// (its timer sent here) below the pointer, and goes when the pointer leaves
// or presses; the tool hears TTN_SHOW and TTN_POP.
#include "platform/controls/tooltip.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/controls/controls.h"
#include "platform/handles/address_table.h"
#include "platform/messages/input.h"

namespace {

std::vector<int32_t> notified;

intptr_t Probe(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == kMsgNotify)
    if (const NotifyHeader* h = AddressTableGetAs<NotifyHeader>(static_cast<uint32_t>(lparam)))
      notified.push_back(h->code);
  return WndDefaultProc(window, message, wparam, lparam);
}

class Tooltips : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ControlsRegisterClasses());
    static const bool registered = WndRegisterClassEx({"TooltipsTestProbe", Probe, 0, -1, 0});
    ASSERT_TRUE(registered);
    InputReset();
    WndCreateInfo top;
    top.class_name = "TooltipsTestProbe";
    top.style = kStyleVisible;
    top.x = 100, top.y = 100, top.width = 300, top.height = 200;
    parent_ = WndCreateWindow(top);
    WndCreateInfo child = top;
    child.style = kStyleChild | kStyleVisible;
    child.x = 10, child.y = 10, child.width = 80, child.height = 30;
    child.parent = parent_;
    tool_ = WndCreateWindow(child);
    WndCreateInfo tip;
    tip.class_name = kTooltipClass;
    tip.style = kStylePopup | kTooltipAlwaysTip;
    tip_ = WndCreateWindow(tip);
    ASSERT_NE(tip_, 0u);
    notified.clear();
  }
  void TearDown() override {
    WndDestroy(tip_);
    WndDestroy(parent_);
  }
  bool Add(uint32_t flags, const char* text, WndHandle window) {
    TooltipTool tool{flags, window, 7, Rect{0, 0, 40, 30}, text};
    uint32_t h = AddressTableAdd(&tool);
    bool added = WndSend(tip_, kMsgTooltipAddTool, 0, static_cast<intptr_t>(h)) != 0;
    AddressTableRemove(h);
    return added;
  }
  // The pointer at the point of the tool's client area.
  void PointAt(int x, int y) {
    WndClientToScreen(tool_, &x, &y);
    InputPointer(x, y);
  }
  void Relay(uint32_t message, int x, int y) {
    RelayedMessage r{{tool_, message, 0, 0}, 0, x, y};
    WndClientToScreen(tool_, &r.x, &r.y);
    uint32_t h = AddressTableAdd(&r);
    WndSend(tip_, kMsgTooltipRelay, 0, static_cast<intptr_t>(h));
    AddressTableRemove(h);
  }
  void Hover() { WndSend(tip_, kMsgTimer, kTooltipHoverTimer, 0); }
  WndHandle parent_ = 0, tool_ = 0, tip_ = 0;
};

TEST_F(Tooltips, ASubclassedToolShowsItsTextAfterTheDelayAndPops) {
  ASSERT_TRUE(Add(kTooltipSubclass, "Save the file", tool_));
  EXPECT_FALSE(Add(kTooltipSubclass, "none", 0));
  // Before any rest over the tool the timer shows nothing.
  Hover();
  EXPECT_FALSE(WndIsVisible(tip_));
  PointAt(5, 5);
  EXPECT_FALSE(WndIsVisible(tip_));
  Hover();
  ASSERT_TRUE(WndIsVisible(tip_));
  EXPECT_EQ(WndText(tip_), "Save the file");
  int x = 5, y = 5;
  WndClientToScreen(tool_, &x, &y);
  Rect r = WndWindowRect(tip_);
  EXPECT_EQ(r.left, x);
  EXPECT_GT(r.top, y);
  EXPECT_EQ(notified, (std::vector<int32_t>{kNotifyTipShow}));
  // Moving inside keeps it; past the tool's rectangle it goes.
  PointAt(8, 6);
  EXPECT_TRUE(WndIsVisible(tip_));
  PointAt(60, 6);
  EXPECT_FALSE(WndIsVisible(tip_));
  EXPECT_EQ(notified, (std::vector<int32_t>{kNotifyTipShow, kNotifyTipPop}));
  // Leaving for another window ends it at the next look.
  PointAt(5, 5);
  Hover();
  InputPointer(10, 10);
  EXPECT_TRUE(WndIsVisible(tip_));
  WndSend(tip_, kMsgTimer, kTooltipLeaveTimer, 0);
  EXPECT_FALSE(WndIsVisible(tip_));
  // A press ends a tip that showed.
  PointAt(5, 5);
  Hover();
  EXPECT_TRUE(WndIsVisible(tip_));
  InputButton(kInputLeft, true, 1000);
  EXPECT_FALSE(WndIsVisible(tip_));
  InputButton(kInputLeft, false, 1010);
}

TEST_F(Tooltips, RelayedMessagesAndActivation) {
  ASSERT_TRUE(Add(0, "Relayed", tool_));
  // Without the subclass flag only relayed messages count.
  PointAt(5, 5);
  Hover();
  EXPECT_FALSE(WndIsVisible(tip_));
  Relay(kMsgMouseMove, 5, 5);
  Hover();
  EXPECT_TRUE(WndIsVisible(tip_));
  WndSend(tip_, kMsgTooltipActivate, 0, 0);
  EXPECT_FALSE(WndIsVisible(tip_));
  Relay(kMsgMouseMove, 6, 5);
  Hover();
  EXPECT_FALSE(WndIsVisible(tip_));
  WndSend(tip_, kMsgTooltipActivate, 1, 0);
  Relay(kMsgMouseMove, 70, 5);
  Relay(kMsgMouseMove, 6, 5);
  Hover();
  EXPECT_TRUE(WndIsVisible(tip_));
}

TEST_F(Tooltips, AnEmptyTextOrAGoneToolShowsNothing) {
  ASSERT_TRUE(Add(kTooltipSubclass, "", tool_));
  PointAt(5, 5);
  Hover();
  EXPECT_FALSE(WndIsVisible(tip_));
  WndDestroy(tool_);
  Hover();
  WndSend(tip_, kMsgTimer, kTooltipLeaveTimer, 0);
  EXPECT_FALSE(WndIsVisible(tip_));
  EXPECT_TRUE(notified.empty());
}

}  // namespace
