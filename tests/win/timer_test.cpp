/*
 * Tests periodic timers at three levels: the slot table called directly, the script package on top
 * of it, and the whole path from the multimedia timer through the message loop. The first two
 * levels never wait: they read a timer's due tick and pass a tick near it to RunDueTimersAt.
 * Record and Tick leave what they saw in globals for the tests to check. The timer table belongs
 * to the process, so TimersReset runs before and after each test.
 */
#include "win/timer.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kernel/collector.h"
#include "kernel/toplevel/baselib.h"
#include "kernel/veskobj.h"
#include "platform/messages/messages.h"
#include "support/native_call.h"
#include "support/script_machine.h"
#include "win/channel.h"
#include "win/mainwnd.h"

namespace {

// One callback as it happened; the context tells which timer ran even after its slot has gone to
// another.
struct Run {
  int32_t index;
  uintptr_t context;
};
std::vector<Run> g_runs;
// What a callback does besides recording its run.
std::function<void(int32_t)> g_also;

int Record(int32_t index, uintptr_t context) {
  // Recorded before the hook runs, so the entry exists even when the hook deletes the timer or
  // starts a new one.
  g_runs.push_back({index, context});
  if (g_also) g_also(index);
  return 0;
}

class PeriodicTimers : public ::testing::Test {
 protected:
  void SetUp() override {
    TimersReset();
    g_runs.clear();
    // The hook may hold references to locals of a test that has ended, so it must not survive into
    // the next one.
    g_also = nullptr;
  }
  void TearDown() override { TimersReset(); }
};

// Zero and negative periods, a missing callback and slots on either side of the table all give -1.
// With no timers the wanted delay is -1, while the running delay is 0 for stopped.
TEST_F(PeriodicTimers, RefusedStarts) {
  EXPECT_EQ(StartPeriodicTimer(0, 0, Record), -1);
  EXPECT_EQ(StartPeriodicTimer(-5, 0, Record), -1);
  EXPECT_EQ(StartPeriodicTimer(100, 0, nullptr), -1);
  EXPECT_EQ(DeletePeriodicTimer(-1), -1);
  EXPECT_EQ(DeletePeriodicTimer(kPeriodicTimerSlots), -1);
  EXPECT_EQ(PeriodicTimerCount(), 0);
  EXPECT_EQ(MmTimerDelay(), -1);
  EXPECT_EQ(MmTimerRunningDelay(), 0);
}

// The delay is an eighth of the shortest period, held between 10 and 10000. So 1000 gives 125, 79
// / 8 = 9 is raised to 10, and 100000 / 8 = 12500 is lowered to 10000.
TEST_F(PeriodicTimers, MultimediaDelayFollowsTheShortestPeriod) {
  struct Case {
    std::vector<int32_t> periods;
    int32_t delay;
  };
  for (const Case& c :
       std::vector<Case>{{{5}, 10}, {{1000}, 125}, {{100000}, 10000}, {{800, 90000}, 100}, {{79}, 10}}) {
    TimersReset();
    for (int32_t p : c.periods) ASSERT_GE(StartPeriodicTimer(p, 0, Record), 0);
    EXPECT_EQ(MmTimerDelay(), c.delay) << c.periods[0];
    EXPECT_EQ(MmTimerRunningDelay(), c.delay) << c.periods[0];
  }
  // Deleting the shortest retunes; deleting the last stops.
  TimersReset();
  int32_t short_one = StartPeriodicTimer(800, 0, Record);
  int32_t long_one = StartPeriodicTimer(8000, 0, Record);
  DeletePeriodicTimer(short_one);
  // With the 800 timer gone, 8000 / 8 = 1000 takes over from 100.
  EXPECT_EQ(MmTimerRunningDelay(), 1000);
  DeletePeriodicTimer(long_one);
  EXPECT_EQ(MmTimerRunningDelay(), 0);
}

// A timer is due from one tick before its due tick. A late pass runs it once and moves it past the
// missed periods on the same grid: with period 100 and 530 ticks after due, the next due tick is
// 600 later, not 530 + 100. A period of 5 advances by 10, the shortest step.
TEST_F(PeriodicTimers, DueRuleRunsOnceAndSkipsMissedPeriods) {
  struct Case {
    int32_t period;
    uint32_t after_due;  // now + 1 - due
    int runs;
    uint32_t next;  // next due - due
  };
  for (const Case& c : std::vector<Case>{{100, 0, 1, 100},
                                         {100, 530, 1, 600},
                                         {100, 200, 1, 300},
                                         {5, 0, 1, 10},
                                         {100, static_cast<uint32_t>(-1), 0, 0}}) {
    TimersReset();
    g_runs.clear();
    int32_t i = StartPeriodicTimer(c.period, 7, Record);
    uint32_t due = PeriodicTimerDueTick(i);
    // With after_due 0 the pass happens at due - 1 and still runs the timer; the wrapped -1 makes
    // it due - 2, which is too early.
    RunDueTimersAt(due - 1 + c.after_due);
    ASSERT_EQ(static_cast<int>(g_runs.size()), c.runs) << c.period << " " << c.after_due;
    if (c.runs == 1) {
      EXPECT_EQ(g_runs[0].context, 7u);
    }
    // The unsigned difference stays right even if the tick counter wraps between the two values.
    EXPECT_EQ(PeriodicTimerDueTick(i) - due, c.next) << c.period << " " << c.after_due;
  }
}

TEST_F(PeriodicTimers, CallbacksChangingTheTable) {
  // Slot 0 deletes itself and starts a timer, which takes its slot; slot 1
  // deletes itself too. Neither the new timer nor anyone twice runs.
  int32_t first = StartPeriodicTimer(100, 0, Record);
  int32_t second = StartPeriodicTimer(100, 1, Record);
  ASSERT_EQ(first, 0);
  ASSERT_EQ(second, 1);
  uint32_t due = PeriodicTimerDueTick(second);
  int32_t started = -1;
  // Deleting inside the callback frees the slot while the pass is still walking the table, and the
  // start then refills slot 0 behind it.
  g_also = [&](int32_t index) {
    DeletePeriodicTimer(index);
    if (index == first) started = StartPeriodicTimer(50, 2, Record);
  };
  // A tick this late would also make the new 50 ms timer due, so exactly two runs prove that the
  // pass left it out.
  RunDueTimersAt(due + 1000);
  ASSERT_EQ(g_runs.size(), 2u);
  EXPECT_EQ(g_runs[0].context, 0u);
  EXPECT_EQ(g_runs[1].context, 1u);
  EXPECT_EQ(started, 0);
  EXPECT_EQ(PeriodicTimerCount(), 1);
  // The new timer's first due tick is its own, not moved by the pass.
  uint32_t fresh = PeriodicTimerDueTick(started);
  EXPECT_LT(static_cast<int32_t>(fresh - due), 1000);
  // 50 / 8 = 6 is raised to the minimum of 10.
  EXPECT_EQ(MmTimerRunningDelay(), 10);
}

// The count reaches up to the last used slot and is not the number of live timers. Freeing the
// five slots before the last leaves it unchanged; freeing the last then drops it past all six at
// once.
TEST_F(PeriodicTimers, TableLimitAndCount) {
  for (int32_t i = 0; i < kPeriodicTimerSlots; i++) ASSERT_EQ(StartPeriodicTimer(1000, 0, Record), i);
  EXPECT_EQ(StartPeriodicTimer(1000, 0, Record), -1);
  for (int32_t i = kPeriodicTimerSlots - 6; i < kPeriodicTimerSlots - 1; i++) DeletePeriodicTimer(i);
  EXPECT_EQ(PeriodicTimerCount(), kPeriodicTimerSlots);
  DeletePeriodicTimer(kPeriodicTimerSlots - 1);
  EXPECT_EQ(PeriodicTimerCount(), kPeriodicTimerSlots - 6);
  // A free slot below the count is taken first.
  DeletePeriodicTimer(3);
  EXPECT_EQ(StartPeriodicTimer(1000, 0, Record), 3);
}

// --- timer.pkg ---------------------------------------------------------------------

int32_t g_ticks = 0;
Value g_tick_parameter = kNil;
bool g_tick_in_boot_channel = false;

// The reflex: (timer, parameter).
int Tick(Machine* m) {
  g_ticks++;
  // The parameter was pushed last, so it is on top of the stack.
  g_tick_parameter = StackPeek(m, 0);
  // Sampled during the call, because the current channel may be different again once the pass has
  // returned.
  g_tick_in_boot_channel =
      MachineGetRoot(m, RootChannel) == BlockGetField(m, RefBlock(MachineGetRoot(m, RootChannels)), 0);
  return NativeReturn(m, 2, IntValue(0));
}

const NativeRecord kTickPackage[] = {{"tick", 2, Tick, "fun [Timer I] I"}};

// Runs each test with and without collector stress. Timers stay on the machine's stack between
// calls, where the collector can see them.
class TimerPackage : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    TimersReset();
    ObjectTablesReset();
    g_ticks = 0;
    // The registration works on the environment on top of the stack, which is pulled once the
    // package is in.
    ASSERT_EQ(StackPush(m, MachineGetRoot(m, RootSystemEnv)), 0);
    ASSERT_EQ(TimerPackageRegister(m), 0);
    StackPull(m);
    // Switched on last, so the stress covers the test's own calls and not the setup.
    CollectorSetStress(GetParam());
  }
  void TearDown() override {
    // The stress switch is global and would slow or change later tests.
    CollectorSetStress(false);
    TimersReset();
  }

  Value Channel() { return MachineGetRoot(m, RootChannel); }
  Value TickFunction() { return BlockGetField(m, EnvFind(m, MachineGetRoot(m, RootSystemEnv), "tick"), LabelValue); }

  // _starttimer on the current channel (or nil); its result stays on the top.
  void StartTimer(bool in_channel, Value period) {
    ASSERT_EQ(StackPush(m, in_channel ? Channel() : kNil), 0);
    ASSERT_EQ(StackPush(m, period), 0);
    ASSERT_EQ(Native__starttimer(m), 0);
  }
  Value Timer() { return StackPeek(m, 0); }
  // Calls a native of one argument on a copy of the timer; its result.
  Value OnTimer(NativeFunction f) {
    // Pushing a copy leaves the timer itself on the stack for further checks, as the native
    // replaces its argument with the result. The checks are EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    EXPECT_EQ(StackPush(m, Timer()), 0);
    EXPECT_EQ(f(m), 0);
    return StackPull(m);
  }

  // Must stay declared before m, which is initialized from it.
  ScriptMachine sm{"tick.pkg", 1, kTickPackage};
  Machine* m = sm.get();
};

TEST_P(TimerPackage, RefusedTimers) {
  for (auto [in_channel, period] : {std::pair{false, IntValue(100)}, {true, IntValue(0)}, {true, kNil}}) {
    StartTimer(in_channel, period);
    EXPECT_EQ(StackPull(m), kNil);
  }
  // A nil stands in the timer's place, so that OnTimer hands nil to _deltimer.
  ASSERT_EQ(StackPush(m, kNil), 0);
  EXPECT_EQ(OnTimer(Native__deltimer), kNil);
  EXPECT_EQ(PeriodicTimerCount(), 0);
}

TEST_P(TimerPackage, ReflexRunsInTheTimersChannelAndDeleteStopsIt) {
  StartTimer(true, IntValue(200));
  // The first field is the period and the second the slot, which turns to nil on deletion.
  EXPECT_EQ(Show(m, Timer()), "(200 0 0)");
  ASSERT_EQ(StackPush(m, Timer()), 0);
  ASSERT_EQ(StackPush(m, TickFunction()), 0);
  ASSERT_EQ(StackPush(m, IntValue(7)), 0);
  ASSERT_EQ(Native__rfltimer(m), 0);
  EXPECT_EQ(StackPull(m), Timer());

  // With no current channel, the pass itself has to make the timer's channel current before the
  // reflex runs.
  MachineSetRoot(m, RootChannel, kNil);
  RunDueTimersAt(PeriodicTimerDueTick(0));
  EXPECT_EQ(g_ticks, 1);
  EXPECT_EQ(g_tick_parameter, IntValue(7));
  EXPECT_TRUE(g_tick_in_boot_channel);

  EXPECT_EQ(OnTimer(Native__deltimer), IntValue(0));
  EXPECT_EQ(Show(m, Timer()), "(200 nil 0)");
  EXPECT_EQ(PeriodicTimerCount(), 0);
  EXPECT_EQ(ObjectFindByValue(m, ObjectTypeFind("OBJTYPTIMERMM"), Timer()), -1);
  // Deleting an already deleted timer answers 0 again and does no harm.
  EXPECT_EQ(OnTimer(Native__deltimer), IntValue(0));
}

TEST_P(TimerPackage, ATimerWithoutReflexIsSkippedAndClosingItsChannelDeletesIt) {
  StartTimer(true, IntValue(100));
  // The timer is long overdue but has no reflex: nothing is called, and the timer stays in the
  // table.
  RunDueTimersAt(PeriodicTimerDueTick(0) + 5000);
  EXPECT_EQ(g_ticks, 0);
  EXPECT_EQ(PeriodicTimerCount(), 1);
  // Closing the channel must clear the slot in the script's timer too, so that the script does not
  // keep the number of a slot that may be reused.
  ASSERT_EQ(CloseChannel(m, Channel(), false), 0);
  EXPECT_EQ(PeriodicTimerCount(), 0);
  EXPECT_EQ(Show(m, Timer()), "(100 nil 0)");
}

// Names the two runs, so that a failure under stress can be told from a plain one.
INSTANTIATE_TEST_SUITE_P(Collector, TimerPackage, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Stress" : "Plain"; });

// --- through the main window ------------------------------------------------------------

constexpr const char* kMainClass = "TimerTestMain";

TEST(TimerService, RunsTimersFromTheMultimediaThreadOnTheLoop) {
  TimersReset();
  ObjectTablesReset();
  ScriptMachine sm("tick.pkg", 1, kTickPackage);
  Machine* m = sm.get();
  ASSERT_EQ(StackPush(m, MachineGetRoot(m, RootSystemEnv)), 0);
  ASSERT_EQ(TimerPackageRegister(m), 0);
  StackPull(m);
  ASSERT_TRUE(WndRegisterClass(kMainClass, MainWindowProc));
  WndHandle window = WndCreate(kMainClass);
  ASSERT_NE(window, 0u);
  MainWindowAttach(window, m);
  g_runs.clear();
  g_also = nullptr;
  ASSERT_GE(StartPeriodicTimer(10, 3, Record), 0);
  constexpr uintptr_t kWatchdog = 0x7fff;
  // MsgGet waits for a message, so if the periodic timer never fires, this window timer wakes the
  // loop after 10 seconds and ends it.
  WndSetTimer(window, kWatchdog, 10000);
  bool watchdog = false;
  for (int i = 0; i < 100000 && g_runs.size() < 3 && !watchdog; i++) {
    Msg msg;
    ASSERT_TRUE(MsgGet(&msg));
    // Noted before the dispatch, but the message is still passed on like the others.
    watchdog = msg.message == kMsgTimer && msg.wparam == kWatchdog;
    MsgDispatch(msg);
  }
  EXPECT_GE(g_runs.size(), 3u);
  EXPECT_EQ(g_runs[0].context, 3u);
  // Stopped first, so that it does not go on signalling a window that is being detached and
  // destroyed.
  MmTimerStop();
  MainWindowAttach(0, nullptr);
  WndDestroy(window);
  TimersReset();
}

}  // namespace
