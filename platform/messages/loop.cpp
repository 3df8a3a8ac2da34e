// The message loop: the posted queue, timers and the descriptors it waits
// on, declared in messages.h.

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/messages/loop_internal.h"
#include "platform/messages/messages.h"
#include "platform/messages/window_state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kTimerMinimumMs = 10;

struct Timer {
  WndHandle window;
  uintptr_t id;
  std::chrono::milliseconds period;
  Clock::time_point due;
};

struct Watch {
  MsgDescriptorReady ready;
  uintptr_t context;
};

struct Loop {
  std::mutex lock;
  std::deque<Msg> queue;
  bool quit_pending = false;
  int quit_code = 0;
  std::vector<Timer> timers;
  std::unordered_map<int, Watch> watches;
  int epoll_fd = -1;
  int wake_fd = -1;      // written by a post while the loop waits, so that it wakes
  bool waiting = false;  // the loop is in epoll_wait, or about to be

  Loop() {
    epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = wake_fd;
    if (epoll_fd < 0 || wake_fd < 0 || epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &e) != 0) {
      std::perror("message loop");
      std::abort();  // nothing of the machine can run without its loop
    }
  }

  // Under the lock, after a change the loop must see. A loop that is not
  // waiting looks at the queue and the timers before it waits again, so
  // only a waiting one needs the write (a post from the loop's own thread,
  // the common case, needs none).
  void WakeIfWaiting() {
    if (!waiting) return;
    waiting = false;
    uint64_t one = 1;
    while (write(wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
};

Loop& TheLoop() {
  static Loop* loop = new Loop;  // outlives threads still posting at exit
  return *loop;
}

// Waits for a post, a watched descriptor or the time-out, and runs the
// callbacks of the descriptors that became ready. One hold of the lock ends
// the wait and finds the first callback; callbacks run with it released.
void WaitAndServeDescriptors(Loop& l, int timeout_ms) {
  epoll_event events[64];
  int n = epoll_wait(l.epoll_fd, events, 64, timeout_ms);
  std::unique_lock<std::mutex> guard(l.lock);
  l.waiting = false;
  for (int i = 0; i < n; i++) {
    int fd = events[i].data.fd;
    if (fd == l.wake_fd) {
      uint64_t count;
      while (read(l.wake_fd, &count, sizeof count) < 0 && errno == EINTR) {
      }
      continue;
    }
    // An earlier callback of this round may have forgotten the descriptor.
    if (!guard.owns_lock()) guard.lock();
    auto it = l.watches.find(fd);
    if (it == l.watches.end()) continue;
    Watch watch = it->second;
    guard.unlock();
    watch.ready(fd, events[i].events, watch.context);
  }
}

}  // namespace

bool WndPost(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (!WndExists(window)) return false;
  Loop& l = TheLoop();
  {
    std::lock_guard<std::mutex> guard(l.lock);
    l.queue.push_back(Msg{window, message, wparam, lparam});
    l.WakeIfWaiting();
  }
  return true;
}

void MsgPostQuit(int code) {
  Loop& l = TheLoop();
  {
    std::lock_guard<std::mutex> guard(l.lock);
    l.quit_pending = true;
    l.quit_code = code;
    l.WakeIfWaiting();
  }
}

bool WndSetTimer(WndHandle window, uintptr_t id, uint32_t period_ms) {
  if (!WndExists(window)) return false;
  std::chrono::milliseconds period(std::max(period_ms, kTimerMinimumMs));
  Loop& l = TheLoop();
  {
    std::lock_guard<std::mutex> guard(l.lock);
    Timer timer{window, id, period, Clock::now() + period};
    auto it = std::find_if(l.timers.begin(), l.timers.end(),
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it != l.timers.end())
      *it = timer;
    else
      l.timers.push_back(timer);
    l.WakeIfWaiting();
  }
  return true;
}

bool WndKillTimer(WndHandle window, uintptr_t id) {
  Loop& l = TheLoop();
  std::lock_guard<std::mutex> guard(l.lock);
  auto it =
      std::find_if(l.timers.begin(), l.timers.end(), [&](const Timer& t) { return t.window == window && t.id == id; });
  if (it == l.timers.end()) return false;
  l.timers.erase(it);
  return true;
}

void MsgDropWindowTimers(WndHandle window) {
  Loop& l = TheLoop();
  std::lock_guard<std::mutex> guard(l.lock);
  std::erase_if(l.timers, [&](const Timer& t) { return t.window == window; });
}

bool MsgGet(Msg* msg) {
  Loop& l = TheLoop();
  for (;;) {
    int timeout_ms = -1;
    {
      // One hold from the queue to the wait: the paint walk takes no lock
      // and touches only the loop's thread's windows, so a post can come
      // only before the queue is looked at or after the loop waits.
      std::lock_guard<std::mutex> guard(l.lock);
      if (!l.queue.empty()) {
        *msg = l.queue.front();
        l.queue.pop_front();
        return true;
      }
      if (l.quit_pending) {
        l.quit_pending = false;
        *msg = Msg{0, kMsgQuit, static_cast<uintptr_t>(l.quit_code), 0};
        return false;
      }
      // Paints come after every posted message, before timers.
      if (WndHandle window = WndNextPaint(); window != 0) {
        *msg = Msg{window, kMsgPaint, 0, 0};
        return true;
      }
      auto next = std::min_element(l.timers.begin(), l.timers.end(),
                                   [](const Timer& a, const Timer& b) { return a.due < b.due; });
      if (next != l.timers.end()) {
        Clock::time_point now = Clock::now();
        if (next->due <= now) {
          // Counted from now: a late loop gets one tick, not a burst.
          next->due = now + next->period;
          *msg = Msg{next->window, kMsgTimer, next->id, 0};
          return true;
        }
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(next->due - now);
        timeout_ms = static_cast<int>(std::min<int64_t>(wait.count(), INT32_MAX));
      }
      l.waiting = true;
    }
    WndObserverIdle();
    // A paint the observer made due (from the display's events) comes first.
    if (WndHandle window = WndNextPaint(); window != 0) {
      std::lock_guard<std::mutex> guard(l.lock);
      l.waiting = false;
      *msg = Msg{window, kMsgPaint, 0, 0};
      return true;
    }
    WaitAndServeDescriptors(l, timeout_ms);
  }
}

bool MsgWatchDescriptor(int fd, uint32_t events, MsgDescriptorReady ready, uintptr_t context) {
  if (fd < 0 || ready == nullptr) return false;
  Loop& l = TheLoop();
  std::lock_guard<std::mutex> guard(l.lock);
  epoll_event e{};
  e.events = events;
  e.data.fd = fd;
  // A watched descriptor is changed, a new one added; one closed without
  // being forgotten has left epoll already, and one added elsewhere is there.
  bool known = l.watches.count(fd) != 0;
  if (epoll_ctl(l.epoll_fd, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &e) != 0 &&
      (errno != (known ? ENOENT : EEXIST) || epoll_ctl(l.epoll_fd, known ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &e) != 0))
    return false;
  l.watches[fd] = Watch{ready, context};
  return true;
}

void MsgForgetDescriptor(int fd) {
  Loop& l = TheLoop();
  std::lock_guard<std::mutex> guard(l.lock);
  if (l.watches.erase(fd) != 0) epoll_ctl(l.epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
}
