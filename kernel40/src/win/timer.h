// Periodic millisecond timers for the kernel, the plug-ins (services
// "mt_start" and "mt_del") and scripts (timer.pkg).
//
// One multimedia timer, ticking at an eighth of the shortest period, only
// posts the timer-service message to the main window; every callback runs on
// the machine's thread when that message is handled.
#pragma once

#include <cstdint>

#include "kernel/machine.h"

constexpr int32_t kPeriodicTimerSlots = 4096;
constexpr int32_t kPeriodicTimerMinPeriod = 10;

// Runs on the machine's thread; the result is not used.
using PeriodicTimerFn = int (*)(int32_t index, uintptr_t context);

// The slot index, or -1 for a period <= 0, no callback or no free slot.
// Periods under 10 ms become 10 ms; the first run is one period away.
int32_t StartPeriodicTimer(int32_t period_ms, uintptr_t context, PeriodicTimerFn callback);
// 0, or -1 for an index outside the table. Allowed inside a callback, also
// for the timer being run.
int32_t DeletePeriodicTimer(int32_t index);

// The multimedia timer's delay for the timers in use, -1 when none is.
int32_t MmTimerDelay();
// The running multimedia timer's delay, 0 when none runs.
int32_t MmTimerRunningDelay();
// One more than the highest slot in use.
int32_t PeriodicTimerCount();
// The tick at which a slot in use is next due.
uint32_t PeriodicTimerDueTick(int32_t index);

// Runs every timer due at tick `now` (the handling of the service message,
// which passes the tick count), at most once each, and lets the timer thread
// post again.
void RunDueTimersAt(uint32_t now);

// Empties the table and stops the multimedia timer: the host start.
void TimersReset();
// Stops the multimedia timer for good: the teardown, after the plug-ins.
void MmTimerStop();

// Takes the service message number, binds its handler, registers the object
// type "OBJTYPTIMERMM" and the package timer.pkg in front of the
// environment on the stack top. 0 or the first failure.
int TimerPackageRegister(Machine* m);

// --- timer.pkg -------------------------------------------------------------------
int Native__starttimer(Machine* m);
int Native__rfltimer(Machine* m);
int Native__deltimer(Machine* m);
