// A window that records what reaches it, and a pump bounded by a watchdog.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/messages/messages.h"

class LoopTest : public ::testing::Test {
 protected:
  static constexpr const char* kClass = "PlatformLoopTest";
  static constexpr uintptr_t kWatchdogTimer = 0x7fff;
  static constexpr uintptr_t kRoundTimer = 0x7ffe;

  void SetUp() override {
    static const bool registered = WndRegisterClass(kClass, Record);
    ASSERT_TRUE(registered);
    current_ = this;
    window_ = WndCreate(kClass);
    ASSERT_NE(window_, 0u);
    ASSERT_TRUE(WndSetTimer(window_, kWatchdogTimer, 20000));
    // Whatever earlier tests left queued goes before this marker.
    ASSERT_TRUE(WndPost(window_, kMsgUser + 0x3ff, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return !seen_.empty() && seen_.back().message == kMsgUser + 0x3ff; }));
    seen_.clear();
  }

  void TearDown() override {
    WndDestroy(window_);
    current_ = nullptr;
  }

  // Dispatches until done() holds; false when the watchdog or a quit came first.
  bool PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1000000 && !done(); i++) {
      Msg m;
      if (!MsgGet(&m)) return false;
      MsgDispatch(m);
      if (watchdog_) return false;
    }
    return done();
  }

  // Lets the loop wait on an empty queue a few times, so that whatever is
  // ready to be signalled has been.
  void Settle(int rounds = 3) {
    rounds_ = 0;
    ASSERT_TRUE(WndSetTimer(window_, kRoundTimer, 10));
    EXPECT_TRUE(PumpUntil([&] { return rounds_ >= rounds; }));
    WndKillTimer(window_, kRoundTimer);
  }

  int Count(const std::function<bool(const Msg&)>& match) const {
    int n = 0;
    for (const Msg& m : seen_) n += match(m) ? 1 : 0;
    return n;
  }

  WndHandle window_ = 0;
  std::vector<Msg> seen_;                      // every message but the fixture's own timers
  std::function<intptr_t(const Msg&)> react_;  // optional answer of the window

 private:
  static intptr_t Record(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    LoopTest* t = current_;
    if (t == nullptr) return WndDefaultProc(window, message, wparam, lparam);
    if (message == kMsgTimer && wparam == kWatchdogTimer) {
      t->watchdog_ = true;
      ADD_FAILURE() << "watchdog: the awaited messages never came";
      return 0;
    }
    if (message == kMsgTimer && wparam == kRoundTimer) {
      t->rounds_++;
      return 0;
    }
    Msg m{window, message, wparam, lparam};
    t->seen_.push_back(m);
    if (t->react_) return t->react_(m);
    return WndDefaultProc(window, message, wparam, lparam);
  }

  static inline LoopTest* current_ = nullptr;
  bool watchdog_ = false;
  int rounds_ = 0;
};
