// The tick count and periodic millisecond timers served on a timer thread.
#pragma once

#include <cstdint>

// Milliseconds since the system started, wrapping at 2^32.
uint32_t PlatformTickCount();

struct MultimediaTimerCaps {
  uint32_t period_min;  // milliseconds
  uint32_t period_max;
};
MultimediaTimerCaps MultimediaTimerGetCaps();

// Runs on the timer thread, never on the machine's: it should only post.
using MultimediaTimerCallback = void (*)(uint32_t timer, uintptr_t context);

// Calls back every delay milliseconds until killed; a late thread skips the
// missed periods. The timer (never 0), or 0 for a delay outside the caps or
// no callback. Any thread.
uint32_t MultimediaTimerStart(uint32_t delay_ms, MultimediaTimerCallback callback, uintptr_t context);
// Once it returns the callback no longer runs (unless called from inside the
// timer's own callback, which it then does not wait for). False for an
// unknown timer. Any thread.
bool MultimediaTimerKill(uint32_t timer);
