// Auto-reset signals with a quit request, and the idle hand-shake of the
// virtual clock.
#include <chrono>

#include "platform/sound/sound_internal.h"

void SoundSignals::Raise(size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Raising a signal twice before the waiter takes it counts once.
  if (index < raised_.size()) raised_[index] = true;
  changed_.notify_all();
}

void SoundSignals::Quit() {
  std::lock_guard<std::mutex> lock(mutex_);
  quit_ = true;
  changed_.notify_all();
}

size_t SoundSignals::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    if (quit_) {
      quit_ = false;
      waiting_ = false;
      ended_ = true;
      changed_.notify_all();
      return raised_.size();
    }
    for (size_t i = 0; i < raised_.size(); i++) {
      if (raised_[i]) {
        raised_[i] = false;
        // Cleared while the waiter handles the signal, so WaitIdle holds on until it comes back to
        // Wait.
        waiting_ = false;
        return i;
      }
    }
    // WaitIdle sleeps on the same condition variable, so it must be told before this thread
    // sleeps.
    waiting_ = true;
    changed_.notify_all();
    changed_.wait(lock);
  }
}

void SoundSignals::WaitIdle(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto pending = [this] {
    for (bool r : raised_)
      if (r) return true;
    return quit_;
  };
  // waiting_ alone is not enough: after Raise it stays true until the waiter has woken and taken
  // the signal.
  changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return ended_ || (waiting_ && !pending()); });
}

void SoundAwaitIdle(std::vector<std::shared_ptr<SoundSignals>>* raised) {
  // A waiter that never comes back (stopped without quitting) holds the
  // clock a second, not for ever.
  constexpr int kIdleTimeoutMs = 1000;
  for (auto& s : *raised) s->WaitIdle(kIdleTimeoutMs);
  raised->clear();
}

void SoundRaiseCrossed(const std::vector<SoundNotification>& notifications, uint32_t start, uint64_t advance,
                       uint32_t size, std::vector<std::shared_ptr<SoundSignals>>* raised) {
  if (advance == 0 || size == 0) return;
  for (const SoundNotification& n : notifications) {
    if (n.signals == nullptr || n.offset >= size) continue;
    // Bytes from start forward to the offset, round the end: size 1000, start 900, offset 100
    // gives 200, raised when advance is 201 or more. An offset equal to start gives 0 and is
    // raised.
    uint64_t ahead = (static_cast<uint64_t>(n.offset) + size - start % size) % size;
    if (ahead >= advance) continue;
    n.signals->Raise(n.index);
    bool known = false;
    // A set with several offsets crossed is listed once, so it is awaited once.
    for (auto& r : *raised) known = known || r == n.signals;
    if (!known) raised->push_back(n.signals);
  }
}
