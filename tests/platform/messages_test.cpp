/*
 * Checks the message loop from the outside: window classes and handles, sent and posted messages,
 * quitting, timers, watched descriptors and painting. Windows made here share the fixture's class,
 * so their messages end up in one list, seen_, and are told apart by handle. Most tests queue
 * something, pump until a condition holds and then read that list; those about the order of
 * delivery call MsgGet themselves and dispatch nothing. To show that something does not happen, a
 * test waits for a later event or lets the loop settle, then counts again.
 */
#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/messages/messages.h"
#include "platform/messages/window_state.h"
#include "tests/platform/loop_fixture.h"

namespace {

class Messages : public LoopTest {
 protected:
  // The count includes messages sent directly, not just those the loop delivered.
  int CountFor(WndHandle w, uint32_t message) const {
    return Count([&](const Msg& m) { return m.window == w && m.message == message; });
  }
  int TimerTicks(uintptr_t id) const {
    return Count([&](const Msg& m) { return m.message == kMsgTimer && m.wparam == id; });
  }
};

TEST_F(Messages, ClassesAndWindows) {
  EXPECT_FALSE(WndRegisterClass("platformlooptest", WndDefaultProc));  // names ignore case
  EXPECT_FALSE(WndRegisterClass("", WndDefaultProc));
  EXPECT_EQ(WndCreate("NoSuchClass"), 0u);

  char name[32];
  // The result is the length without the terminating zero.
  EXPECT_EQ(WndGetClassName(window_, name, sizeof name), 16);
  EXPECT_STREQ(name, "PlatformLoopTest");
  // A buffer of 9 holds 8 characters and the terminating zero, so the name is cut to "Platform".
  EXPECT_EQ(WndGetClassName(window_, name, 9), 8);
  EXPECT_STREQ(name, "Platform");

  WndHandle other = WndCreate("PLATFORMLOOPTEST");
  ASSERT_NE(other, 0u);
  EXPECT_NE(other, window_);
  EXPECT_LT(other, 1u << 30);
  ASSERT_TRUE(WndDestroy(other));
  // No loop has run since, so the destroy message was sent, not posted.
  EXPECT_EQ(CountFor(other, kMsgDestroy), 1);

  // A destroyed window is gone for every call.
  EXPECT_FALSE(WndExists(other));
  EXPECT_FALSE(WndDestroy(other));
  EXPECT_FALSE(WndPost(other, kMsgUser, 0, 0));
  EXPECT_EQ(WndSend(other, kMsgUser, 0, 0), 0);
  EXPECT_FALSE(WndSetTimer(other, 1, 10));
  EXPECT_EQ(WndGetClassName(other, name, sizeof name), 0);
  EXPECT_FALSE(WndPost(0, kMsgUser, 0, 0));
  // The second WndDestroy must not have sent the message again.
  EXPECT_EQ(CountFor(other, kMsgDestroy), 1);
}

TEST_F(Messages, AWindowKeepsItsTextUntilItIsDestroyed) {
  EXPECT_EQ(WndText(window_), "");
  ASSERT_TRUE(WndSetText(window_, "/scripts/a b.pkg"));
  EXPECT_EQ(WndText(window_), "/scripts/a b.pkg");
  // A null text clears the old one and still counts as success.
  ASSERT_TRUE(WndSetText(window_, nullptr));
  EXPECT_EQ(WndText(window_), "");

  WndHandle other = WndCreate(kClass);
  ASSERT_TRUE(WndSetText(other, "other"));
  ASSERT_TRUE(WndDestroy(other));
  EXPECT_FALSE(WndSetText(other, "late"));
  EXPECT_EQ(WndText(other), "");
  EXPECT_FALSE(WndSetText(0, "none"));
}

TEST_F(Messages, DestroyingFromTheDestroyMessageAndTheDefaultClose) {
  WndHandle other = WndCreate(kClass);
  ASSERT_TRUE(WndSetTimer(other, 9, 10));
  // Record hands the window's messages to react_ and returns its answer. It stays set into
  // TearDown, so the same checks run once more when window_ is destroyed.
  react_ = [&](const Msg& m) -> intptr_t {
    if (m.message == kMsgDestroy) {
      // Still reachable while it handles its destruction, but not destroyed twice.
      EXPECT_TRUE(WndExists(m.window));
      EXPECT_FALSE(WndDestroy(m.window));
      return 0;
    }
    return WndDefaultProc(m.window, m.message, m.wparam, m.lparam);
  };
  // The default procedure answers the close by destroying the window, all before WndSend returns.
  WndSend(other, kMsgClose, 0, 0);
  EXPECT_FALSE(WndExists(other));
  EXPECT_EQ(CountFor(other, kMsgDestroy), 1);
  EXPECT_FALSE(WndKillTimer(other, 9));  // its timers went with it
}

TEST_F(Messages, SendRunsAtOncePostsWaitForTheLoopInOrder) {
  react_ = [](const Msg& m) { return static_cast<intptr_t>(m.wparam * 2); };
  ASSERT_TRUE(WndPost(window_, kMsgUser + 1, 0, 0));
  EXPECT_EQ(WndSend(window_, kMsgUser + 2, 21, 0), 42);
  // The send has overtaken the message posted before it, which still waits in the queue.
  ASSERT_EQ(seen_.size(), 1u);
  ASSERT_TRUE(WndPost(window_, kMsgUser + 3, 0, -5));
  ASSERT_TRUE(PumpUntil([&] { return seen_.size() == 3; }));
  EXPECT_EQ(seen_[0].message, kMsgUser + 2);
  EXPECT_EQ(seen_[1].message, kMsgUser + 1);
  EXPECT_EQ(seen_[2].message, kMsgUser + 3);
  EXPECT_EQ(seen_[2].lparam, -5);
}

TEST_F(Messages, PostsFromOtherThreadsAllArriveInTheirOrder) {
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; t++)
    posters.emplace_back([this, t] {
      // wparam names the thread and lparam counts its posts. Order is promised within one thread,
      // not between threads.
      for (int i = 0; i < kEach; i++) WndPost(window_, kMsgUser + 7, t, i);
    });
  // Kept in a variable and asserted after the joins: leaving the test with a thread still joinable
  // would end the program.
  bool all = PumpUntil([&] { return static_cast<int>(seen_.size()) >= kThreads * kEach; });
  for (auto& p : posters) p.join();
  ASSERT_TRUE(all);
  std::vector<intptr_t> next(kThreads, 0);
  for (const Msg& m : seen_) {
    // Has to stop the test on a foreign message, since its wparam could index past the end of
    // next.
    ASSERT_EQ(m.message, kMsgUser + 7);
    EXPECT_EQ(m.lparam, next[m.wparam]++);
  }
  for (intptr_t n : next) EXPECT_EQ(n, kEach);
}

TEST_F(Messages, MessagesQueuedForADestroyedWindowAreDropped) {
  WndHandle other = WndCreate(kClass);
  for (int i = 0; i < 3; i++) ASSERT_TRUE(WndPost(other, kMsgUser, i, 0));
  WndDestroy(other);
  // Posted after the other three, so once it arrives their turn has passed.
  ASSERT_TRUE(WndPost(window_, kMsgUser + 1, 0, 0));
  ASSERT_TRUE(PumpUntil([&] { return CountFor(window_, kMsgUser + 1) == 1; }));
  EXPECT_EQ(CountFor(other, kMsgUser), 0);
}

TEST_F(Messages, QuitComesOnceTheQueueIsEmpty) {
  WndPost(window_, kMsgUser + 1, 0, 0);
  MsgPostQuit(7);
  WndPost(window_, kMsgUser + 2, 0, 0);
  Msg m;
  ASSERT_TRUE(MsgGet(&m));
  EXPECT_EQ(m.message, kMsgUser + 1);
  ASSERT_TRUE(MsgGet(&m));
  EXPECT_EQ(m.message, kMsgUser + 2);
  // The quit was requested between the two posts but waits for both. MsgGet reports it by
  // returning false and still fills in the message, with the exit code in wparam.
  EXPECT_FALSE(MsgGet(&m));
  EXPECT_EQ(m.message, kMsgQuit);
  EXPECT_EQ(m.wparam, 7u);
}

TEST_F(Messages, TimersTickUntilKilledAndOneIdHasOneTimer) {
  ASSERT_TRUE(WndSetTimer(window_, 5, 10));
  ASSERT_TRUE(WndSetTimer(window_, 5, 10));  // replaces the first
  ASSERT_TRUE(WndSetTimer(window_, 6, 10));
  ASSERT_TRUE(PumpUntil([&] { return TimerTicks(5) >= 3; }));
  EXPECT_TRUE(WndKillTimer(window_, 5));
  // A second timer left over from the repeated WndSetTimer would make this kill succeed.
  EXPECT_FALSE(WndKillTimer(window_, 5));
  int ticks = TimerTicks(5);
  // Three more ticks of timer 6, at the same interval, give timer 5 time to show itself if it were
  // still alive.
  int later = TimerTicks(6) + 3;
  ASSERT_TRUE(PumpUntil([&] { return TimerTicks(6) >= later; }));
  EXPECT_EQ(TimerTicks(5), ticks);
  EXPECT_TRUE(WndKillTimer(window_, 6));
  for (const Msg& m : seen_) EXPECT_EQ(m.lparam, 0);
}

TEST_F(Messages, PostedMessagesGoBeforeADueTimer) {
  ASSERT_TRUE(WndSetTimer(window_, 8, 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the timer is overdue now
  WndPost(window_, kMsgUser + 1, 0, 0);
  Msg m;
  ASSERT_TRUE(MsgGet(&m));
  EXPECT_EQ(m.message, kMsgUser + 1);
  ASSERT_TRUE(MsgGet(&m));
  EXPECT_EQ(m.message, kMsgTimer);
  EXPECT_EQ(m.wparam, 8u);
  WndKillTimer(window_, 8);
}

// Lives on the test's stack and reaches the callback as an integer context, so the descriptor must
// be forgotten before the test returns.
struct PipeWatch {
  WndHandle window;
  std::thread::id served_on;
  bool repaint = false;  // the byte's callback also invalidates the window
};

void PipeReady(int fd, uint32_t events, uintptr_t context) {
  auto* w = reinterpret_cast<PipeWatch*>(context);
  w->served_on = std::this_thread::get_id();
  char byte;
  // Takes one byte a call, so three bytes need three calls. The cast keeps a byte above 127 from
  // turning into a huge wparam.
  if (read(fd, &byte, 1) == 1) WndPost(w->window, kMsgUser + 9, static_cast<unsigned char>(byte), 0);
  if (w->repaint) WndInvalidate(w->window, nullptr, false);
}

TEST_F(Messages, WatchedDescriptorsAreServedOnTheLoopsThread) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
  PipeWatch watch{window_, {}};
  ASSERT_TRUE(MsgWatchDescriptor(p[0], EPOLLIN, PipeReady, reinterpret_cast<uintptr_t>(&watch)));
  std::thread writer([&] {
    for (char c : std::string("abc")) ASSERT_EQ(write(p[1], &c, 1), 1);
  });
  bool got = PumpUntil([&] { return CountFor(window_, kMsgUser + 9) == 3; });
  // Joined before the assertion, so that a failed wait does not leave a running thread behind.
  writer.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(watch.served_on, std::this_thread::get_id());
  EXPECT_EQ(seen_[0].wparam, static_cast<uintptr_t>('a'));
  EXPECT_EQ(seen_[2].wparam, static_cast<uintptr_t>('c'));

  MsgForgetDescriptor(p[0]);
  // This byte makes the pipe readable again, but with the watch gone it stays unread and the count
  // stays at 3.
  ASSERT_EQ(write(p[1], "d", 1), 1);
  Settle();
  EXPECT_EQ(CountFor(window_, kMsgUser + 9), 3);
  close(p[0]);
  close(p[1]);
}

// The loop's paint walk is skipped while nothing changed since it last
// found nothing; an invalidation from a descriptor's callback is a change.
TEST_F(Messages, APaintRequestedInADescriptorsCallbackIsPaintedAfterItsPost) {
  ASSERT_TRUE(WndMove(window_, 0, 0, 40, 30, false));
  WndShowWindow(window_, kShowShow);
  // Lets the paint caused by showing the window pass before the list is cleared, so that only the
  // two requested paints are counted.
  Settle();
  seen_.clear();
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
  PipeWatch watch{window_, {}, true};
  ASSERT_TRUE(MsgWatchDescriptor(p[0], EPOLLIN, PipeReady, reinterpret_cast<uintptr_t>(&watch)));
  for (char c : std::string("ab")) {
    ASSERT_EQ(write(p[1], &c, 1), 1);
    // The expected count follows from the letter: 1 after 'a', 2 after 'b'.
    ASSERT_TRUE(PumpUntil([&] { return CountFor(window_, kMsgPaint) == c - 'a' + 1; }));
    // The loop goes idle here, so the next invalidation comes after its paint walk has found
    // nothing to do.
    Settle();
  }
  MsgForgetDescriptor(p[0]);
  close(p[0]);
  close(p[1]);
  std::vector<uint32_t> order;
  for (const Msg& m : seen_)
    if (m.message == kMsgUser + 9 || m.message == kMsgPaint) order.push_back(m.message);
  // Each byte yields its post and then its paint, since the paint waits behind posted messages.
  EXPECT_EQ(order, (std::vector<uint32_t>{kMsgUser + 9, kMsgPaint, kMsgUser + 9, kMsgPaint}));
  WndShowWindow(window_, kShowHide);
}

}  // namespace
