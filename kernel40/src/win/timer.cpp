/*
 * Keeps a table of periodic timers and drives them from one multimedia timer, whose callback does
 * no more than post a message to the main window. Handling that message runs the due callbacks,
 * and g_posted holds back further posts until the pass has ended. A successful start or deletion
 * recomputes the multimedia timer's delay from the shortest period in use. Script timers are
 * ordinary slots whose callback calls a reflex, with the slot index serving as the object's
 * handle. TimerPackageRegister has to run before timers start, because it takes the message number
 * and the object type they rely on.
 */
#include "win/timer.h"

#include <atomic>

#include "kernel/env.h"
#include "kernel/toplevel/baselib.h"
#include "kernel/toplevel/registration.h"
#include "kernel/veskobj.h"
#include "kernel/vm/reflex_call.h"
#include "platform/timers/timers.h"
#include "win/log.h"
#include "win/mainwnd.h"

namespace {

// Bounds in milliseconds for the tick. Periods up to 80 ms share the 10 ms floor, and periods from
// 80000 ms up share the ceiling.
constexpr int32_t kMmTimerMinDelay = 10;
constexpr int32_t kMmTimerMaxDelay = 10000;

struct TimerSlot {
  int32_t period;  // 0: free
  // Compared by signed difference, so a tick count that wraps past 2^32 does not upset the order.
  uint32_t due;
  uintptr_t context;
  PeriodicTimerFn callback;
  uint32_t serial;  // tells a slot reused inside a callback from the timer that ran
};

TimerSlot g_slots[kPeriodicTimerSlots];
// Slots at or above this count are free, so scans stop here; free slots may also lie below it.
int32_t g_count = 0;
uint32_t g_serial = 0;
uint32_t g_mm_timer = 0;
int32_t g_mm_delay = 0;
int32_t g_timer_type = -1;
// Written on the machine's thread, read and set by the timer thread.
std::atomic<uint32_t> g_service_message{0};
std::atomic<bool> g_posted{false};

// A script timer's value [period, index, 0].
enum TimerValueField : int32_t { TimerPeriod = 0, TimerIndex = 1, kTimerValueFields = 3 };

void PeriodicTimerCallback(uint32_t, uintptr_t) {
  // The exchange lets one tick post and turns the following ones away until RunDueTimersAt clears
  // the flag, so a slow machine does not fill its message queue.
  if (g_posted.exchange(true)) return;
  // A post that cannot be made must not silence the timers for good.
  if (!WndPost(MainWindow(), g_service_message.load(), 0, 0)) g_posted = false;
}

void MmTimerKill() {
  if (g_mm_timer != 0) MultimediaTimerKill(g_mm_timer);
  g_mm_timer = 0;
  g_mm_delay = 0;
}

void MmTimerRearm() {
  int32_t delay = MmTimerDelay();
  // An unchanged delay keeps the running timer, since a restart would put off its next tick.
  if (g_mm_timer != 0 && delay == g_mm_delay) return;
  MmTimerKill();
  if (delay == -1) return;
  g_mm_timer = MultimediaTimerStart(static_cast<uint32_t>(delay), PeriodicTimerCallback, 0);
  // After a failed start both fields stay 0, so the next start or deletion tries again.
  if (g_mm_timer != 0) g_mm_delay = delay;
}

int RunDueTimers(Machine*, uint32_t, uint32_t, uint32_t, int32_t, int32_t* result) {
  RunDueTimersAt(PlatformTickCount());
  *result = 0;
  return 0;
}

int TimerReflexTick(int32_t index, uintptr_t context) {
  Machine* m = reinterpret_cast<Machine*>(context);
  // The slot index is also the object handle, which is how the tick finds the script's reflex.
  if (ReflexBegin(m, g_timer_type, index, 0) != 0) return 0;
  return ReflexCall(m, 0);
}

int TimerDestructor(Machine* m, int32_t handle, Value value) {
  // The slot is freed first, then the index in the script's value becomes nil, so that a stale
  // value cannot delete a later timer that reuses the slot.
  DeletePeriodicTimer(handle);
  if (ValueIsRef(value) && BlockSize(m, RefBlock(value)) > TimerIndex)
    BlockSetField(m, RefBlock(value), TimerIndex, kNil);
  return 0;
}

constexpr const char* kFatalTimerText =
    "Il se peut qu'il y ait un conflit avec d'autres logiciels intall\xc3\xa9s sur votre ordinateur."
    "Essayer de d\xc3\xa9sactiver votre anti-virus (si vous en avez un) et de red\xc3\xa9marrer votre "
    "ordinateur. Voir la note technique sur le site du support de Vesk.\n\n"
    "There may be a problem with other software installed on your computer. Try to disable your "
    "antivirus software (in case you have one) and restart your computer. See the technical note on "
    "the Vesk support site.\n";

const NativeRecord kTimerPackage[] = {
    {"Timer", KindType, {}, nullptr},
    {"_starttimer", 2, Native__starttimer, "fun [Chn I] Timer"},
    {"_rfltimer", 3, Native__rfltimer, "fun [Timer fun [Timer u0] u1 u0] Timer"},
    {"_deltimer", 1, Native__deltimer, "fun [Timer] I"},
};

}  // namespace

int32_t StartPeriodicTimer(int32_t period_ms, uintptr_t context, PeriodicTimerFn callback) {
  if (period_ms <= 0 || callback == nullptr) return -1;
  int32_t index = 0;
  while (index < g_count && g_slots[index].period != 0) index++;
  // With all 4096 slots taken the search ends at index 4096, which is refused before anything is
  // written.
  if (index >= kPeriodicTimerSlots) return -1;
  if (index == g_count) g_count++;
  int32_t period = period_ms < kPeriodicTimerMinPeriod ? kPeriodicTimerMinPeriod : period_ms;
  // The new serial marks this use of the slot. A 25 ms period started at tick 1000 is first due at
  // 1025.
  g_slots[index] = {period, PlatformTickCount() + static_cast<uint32_t>(period), context, callback, ++g_serial};
  MmTimerRearm();
  return index;
}

int32_t DeletePeriodicTimer(int32_t index) {
  if (index < 0 || index >= kPeriodicTimerSlots) return -1;
  // Only free slots at the end lower the count: with 0, 1 and 2 in use, deleting 1 leaves it at 3,
  // and deleting 2 then brings it to 1.
  g_slots[index].period = 0;
  while (g_count > 0 && g_slots[g_count - 1].period == 0) g_count--;
  MmTimerRearm();
  return 0;
}

int32_t MmTimerDelay() {
  int32_t shortest = 0;
  for (int32_t i = 0; i < g_count; i++)
    if (g_slots[i].period != 0 && (shortest == 0 || g_slots[i].period < shortest)) shortest = g_slots[i].period;
  if (shortest == 0) return -1;
  // A shortest period of 200 gives 25; 50 gives 6, raised to 10.
  int32_t delay = shortest / 8;
  return delay < kMmTimerMinDelay ? kMmTimerMinDelay : delay > kMmTimerMaxDelay ? kMmTimerMaxDelay : delay;
}

int32_t MmTimerRunningDelay() { return g_mm_timer != 0 ? g_mm_delay : 0; }
int32_t PeriodicTimerCount() { return g_count; }
uint32_t PeriodicTimerDueTick(int32_t index) { return g_slots[index].due; }

void RunDueTimersAt(uint32_t now) {
  // The count is read at every step: callbacks may start and delete timers.
  for (int32_t i = 0; i < g_count; i++) {
    TimerSlot& slot = g_slots[i];
    // A timer counts as due one tick early: due at 1025, it runs at 1024.
    if (slot.period == 0 || static_cast<int32_t>(now + 1 - slot.due) < 0) continue;
    uint32_t serial = slot.serial;
    slot.callback(i, slot.context);
    // The callback may have deleted its timer or put a new one in the slot; the new one's due tick
    // must not be moved.
    if (slot.period == 0 || slot.serial != serial) continue;
    // Missed periods are skipped: the next due tick lies after now + 1.
    uint32_t late = now + 1 - slot.due;
    uint32_t period = static_cast<uint32_t>(slot.period);
    // Due at 1000 with period 100 and handled at 1250, late is 251, so three periods are added and
    // the next run is at 1300.
    slot.due += period * (late / period + 1);
  }
  // Cleared after the loop, so ticks arriving during the pass do not post another message.
  g_posted = false;
}

void TimersReset() {
  MmTimerKill();
  for (TimerSlot& slot : g_slots) slot.period = 0;
  g_count = 0;
  g_posted = false;
}

void MmTimerStop() {
  if (g_mm_timer != 0) LogWrite(LogInfo, ">>>>>kill timer\n");
  MmTimerKill();
}

int TimerPackageRegister(Machine* m) {
  MultimediaTimerCaps caps = MultimediaTimerGetCaps();
  LogPrintf(LogDebug, "timer res=%u %u\n", caps.period_min, caps.period_max);
  g_service_message = static_cast<uint32_t>(WindowMessageNewId());
  if (WindowMessageHook(g_service_message, RunDueTimers) != 0) return -1;
  g_timer_type = ObjectTypeRegister(1, 0, TimerDestructor, "OBJTYPTIMERMM");
  if (g_timer_type < 0) return -1;
  // A resolution outside 1 to 1000 ms makes the registration fail before the package is
  // registered.
  if (caps.period_min < 1 || caps.period_min > 1000) {
    // The fatal start-up box of a headless host is the log.
    LogPrintf(LogError, "Fatal Error\n%s", kFatalTimerText);
    return -1;
  }
  return PackageRegisterRecords(m, "timer.pkg", sizeof kTimerPackage / sizeof kTimerPackage[0], kTimerPackage);
}

// --- timer.pkg -------------------------------------------------------------------

int Native__starttimer(Machine* m) {
  Value channel = StackPeek(m, 1);
  Value period = StackPeek(m, 0);
  if (channel == kNil || period == kNil || ValueInt(period) <= 0) return NativeReturn(m, 2, kNil);
  int32_t index = StartPeriodicTimer(ValueInt(period), reinterpret_cast<uintptr_t>(m), TimerReflexTick);
  if (index < 0) return NativeReturn(m, 2, kNil);
  // [channel, period] becomes [channel, value], which the object takes.
  if (StackPush(m, IntValue(index)) != 0 || StackPush(m, IntValue(0)) != 0 ||
      StackPush(m, IntValue(kTimerValueFields)) != 0 || StackMakeTuple(m) != 0) {
    // No object owns the slot yet, so it has to be released here or it would go on ticking.
    DeletePeriodicTimer(index);
    return ErrMemory;
  }
  int rc = ObjectCreate(m, g_timer_type, index, 0, 0);
  if (rc != 0) DeletePeriodicTimer(index);
  return rc;
}

int Native__rfltimer(Machine* m) { return ObjectSetReflex(m, g_timer_type, 0); }

int Native__deltimer(Machine* m) {
  Value timer = StackPeek(m, 0);
  if (timer == kNil) return 0;
  Value index = BlockGetField(m, RefBlock(timer), TimerIndex);
  // The index is nil once the destructor has run, so deleting the same timer twice does nothing
  // more.
  if (index != kNil) ObjectDestroyByHandle(m, g_timer_type, ValueInt(index));
  StackPoke(m, 0, IntValue(0));
  return 0;
}
