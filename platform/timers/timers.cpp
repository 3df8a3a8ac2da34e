/*
 * Gives a wrapping tick count and runs periodic callbacks on one detached thread, which the first
 * timer starts. Starting and killing edit a shared event list under one mutex and wake the thread,
 * which otherwise sleeps until the earliest due time. Callbacks run with the mutex released, so
 * they can start or kill timers themselves.
 */
#include "platform/timers/timers.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr MultimediaTimerCaps kCaps{1, 1000000};

struct Event {
  uint32_t id;
  std::chrono::milliseconds period;
  MultimediaTimerCallback callback;
  uintptr_t context;
  Clock::time_point due;
};

struct Service {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Event> events;
  uint32_t last_id = 0;
  uint32_t running = 0;  // the timer whose callback runs now
  bool started = false;
  std::thread::id thread;
};

Service& TheService() {
  // Never deleted, so the detached thread cannot find its mutex destroyed during exit.
  static Service* service = new Service;  // its thread runs until the process ends
  return *service;
}

void Serve(Service& s) {
  std::unique_lock<std::mutex> lk(s.lock);
  for (;;) {
    auto next = std::min_element(s.events.begin(), s.events.end(),
                                 [](const Event& a, const Event& b) { return a.due < b.due; });
    if (next == s.events.end()) {
      s.changed.wait(lk);
      continue;
    }
    Clock::time_point now = Clock::now();
    if (next->due > now) {
      s.changed.wait_until(lk, next->due);
      continue;
    }
    next->due += next->period;
    // A small delay keeps the original beat, a long one restarts it: with period 10 and due 100,
    // now 103 gives 110, but now 135 gives 145.
    if (next->due <= now) next->due = now + next->period;
    // A copy, because the list can change or move while the mutex is released.
    Event e = *next;
    s.running = e.id;
    lk.unlock();
    e.callback(e.id, e.context);
    lk.lock();
    s.running = 0;
    s.changed.notify_all();
  }
}

}  // namespace

uint32_t PlatformTickCount() {
  timespec t;
  // Counts suspended time too, as the Windows tick count does.
  clock_gettime(CLOCK_BOOTTIME, &t);
  // Summed in 64 bits, then cut to the low 32: 4294968 seconds make 4294968000 ms, which reads as
  // 704.
  return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u);
}

MultimediaTimerCaps MultimediaTimerGetCaps() { return kCaps; }

uint32_t MultimediaTimerStart(uint32_t delay_ms, MultimediaTimerCallback callback, uintptr_t context) {
  if (callback == nullptr || delay_ms < kCaps.period_min || delay_ms > kCaps.period_max) return 0;
  Service& s = TheService();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.started) {
    try {
      std::thread worker(Serve, std::ref(s));
      s.thread = worker.get_id();
      worker.detach();
    } catch (const std::system_error&) {
      return 0;
    }
    // Set only after the thread exists, so a failed start is tried again by the next timer.
    s.started = true;
  }
  uint32_t id;
  // After the counter wraps, 0 and ids still in use are passed over.
  do id = ++s.last_id;
  while (id == 0 || std::any_of(s.events.begin(), s.events.end(), [&](const Event& e) { return e.id == id; }));
  std::chrono::milliseconds period(delay_ms);
  s.events.push_back(Event{id, period, callback, context, Clock::now() + period});
  s.changed.notify_all();
  return id;
}

bool MultimediaTimerKill(uint32_t timer) {
  Service& s = TheService();
  std::unique_lock<std::mutex> lk(s.lock);
  auto it = std::find_if(s.events.begin(), s.events.end(), [&](const Event& e) { return e.id == timer; });
  if (it == s.events.end()) return false;
  s.events.erase(it);
  s.changed.notify_all();
  // Waits out a call already under way. On the timer thread this would wait for itself for ever,
  // so it is skipped there.
  if (std::this_thread::get_id() != s.thread) s.changed.wait(lk, [&] { return s.running != timer; });
  return true;
}
