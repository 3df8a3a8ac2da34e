/*
 * Tests periodic timers whose callbacks run on a thread of their own. PostTick only posts a
 * message, so ticks are counted on the test's thread while it pumps the loop; the other callbacks
 * report through atomics, which WaitFor polls. A kill made from outside returns only once a
 * running callback has finished, while a callback may kill its own timer.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/timers/timers.h"
#include "tests/platform/loop_fixture.h"

namespace {

using std::chrono::milliseconds;

constexpr uint32_t kTickMessage = kMsgUser + 20;

// Written on the timer thread and read by the test, hence atomic.
std::atomic<std::thread::id> g_callback_thread;

void PostTick(uint32_t timer, uintptr_t window) {
  // Stored before the post, so a tick seen by the loop means that the thread is already known.
  g_callback_thread = std::this_thread::get_id();
  WndPost(static_cast<WndHandle>(window), kTickMessage, timer, 0);
}

// Waits (bounded) until the condition holds, for work done on the timer thread.
template <typename F>
bool WaitFor(F done) {
  // At most 10000 sleeps of a millisecond, so a condition that stays false fails after ten seconds
  // or somewhat more.
  for (int i = 0; i < 10000 && !done(); i++) std::this_thread::sleep_for(milliseconds(1));
  return done();
}

class Timers : public LoopTest {
 protected:
  int Ticks(uint32_t timer) const {
    return Count([&](const Msg& m) { return m.message == kTickMessage && m.wparam == timer; });
  }
};

TEST_F(Timers, CallbacksRunOnTheTimerThreadAndReachTheLoopByPosting) {
  uint32_t fast = MultimediaTimerStart(10, PostTick, window_);
  uint32_t slow = MultimediaTimerStart(25, PostTick, window_);
  ASSERT_NE(fast, 0u);
  ASSERT_NE(slow, 0u);
  EXPECT_NE(fast, slow);
  EXPECT_TRUE(PumpUntil([&] { return Ticks(fast) >= 3 && Ticks(slow) >= 3; }));
  EXPECT_NE(g_callback_thread.load(), std::this_thread::get_id());
  EXPECT_TRUE(MultimediaTimerKill(fast));
  EXPECT_TRUE(MultimediaTimerKill(slow));
  // The timer is gone, so a second kill reports false.
  EXPECT_FALSE(MultimediaTimerKill(fast));
}

std::atomic<bool> g_in_callback{false};
std::atomic<int> g_slow_runs{0};

void SlowCallback(uint32_t, uintptr_t) {
  g_in_callback = true;
  std::this_thread::sleep_for(milliseconds(30));
  // The run is counted before the flag is cleared, so a false flag after a kill means that the
  // finished run is in the count.
  g_slow_runs++;
  g_in_callback = false;
}

TEST_F(Timers, KillWaitsForARunningCallback) {
  uint32_t timer = MultimediaTimerStart(1, SlowCallback, 0);
  ASSERT_NE(timer, 0u);
  // Once the flag is up, the callback still has most of its 30 ms sleep ahead, so the kill meets
  // it running.
  ASSERT_TRUE(WaitFor([] { return g_in_callback.load(); }));
  ASSERT_TRUE(MultimediaTimerKill(timer));
  EXPECT_FALSE(g_in_callback);
  int runs = g_slow_runs;
  // 50 ms exceeds one 30 ms run, so a callback started soon after the kill would show in the
  // count.
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(g_slow_runs, runs);
}

std::atomic<int> g_self_kills{0};

void KillSelf(uint32_t timer, uintptr_t) {
  g_self_kills++;
  // This runs inside the callback, so a kill that waited for the callback to finish would wait for
  // itself.
  MultimediaTimerKill(timer);
}

TEST_F(Timers, ACallbackMayKillItsOwnTimer) {
  uint32_t timer = MultimediaTimerStart(1, KillSelf, 0);
  ASSERT_NE(timer, 0u);
  ASSERT_TRUE(WaitFor([] { return g_self_kills.load() > 0; }));
  // Another timer's ticks show the thread went on serving without the dead one.
  uint32_t witness = MultimediaTimerStart(5, PostTick, window_);
  EXPECT_TRUE(PumpUntil([&] { return Ticks(witness) >= 3; }));
  MultimediaTimerKill(witness);
  // With a 1 ms period a surviving timer would have run again during the witness's three ticks of
  // 5 ms.
  EXPECT_EQ(g_self_kills, 1);
  EXPECT_FALSE(MultimediaTimerKill(timer));
}

TEST_F(Timers, RefusesDelaysOutsideTheCapsAndNoCallback) {
  MultimediaTimerCaps caps = MultimediaTimerGetCaps();
  EXPECT_GE(caps.period_min, 1u);
  EXPECT_LE(caps.period_min, 1000u);
  EXPECT_GE(caps.period_max, 10000u);
  // The minimum is at least 1, so this does not wrap below zero; with a minimum of 1 the refused
  // delay is 0.
  EXPECT_EQ(MultimediaTimerStart(caps.period_min - 1, PostTick, window_), 0u);
  EXPECT_EQ(MultimediaTimerStart(caps.period_max + 1, PostTick, window_), 0u);
  EXPECT_EQ(MultimediaTimerStart(10, nullptr, 0), 0u);
}

TEST_F(Timers, TickCountMovesForward) {
  uint32_t before = PlatformTickCount();
  std::this_thread::sleep_for(milliseconds(20));
  // Unsigned subtraction gives the elapsed ticks even if the counter wraps: from 0xfffffff0 to 4
  // it is 20.
  EXPECT_GT(PlatformTickCount() - before, 0u);
}

}  // namespace
