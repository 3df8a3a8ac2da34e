// The sound threads: a base that starts, quits and joins, and the thread of
// one buffer that refills its blocks and turns markers into messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/sound/sound.h"

class SoundBuffer;

class WorkerThread {
 public:
  virtual ~WorkerThread();
  // 1 when already running or the thread cannot be made.
  int Start();
  // Asks the thread to quit and waits for it.
  void Stop();
  bool running() const { return running_.load(); }

 protected:
  virtual int Run() = 0;
  // What the thread waits on; made by the subclass before Start.
  std::shared_ptr<SoundSignals> signals_;
  std::atomic<bool> running_ = false;

 private:
  std::thread thread_;
};

struct NotificationEntry {
  uint32_t offset = 0;
  std::vector<uint32_t> markers;
  int32_t endIndex = -1;
};

class NotifyThread : public WorkerThread {
 public:
  explicit NotifyThread(SoundBuffer* sound);
  ~NotifyThread() override;
  void AddMarker(uint32_t position, bool isEnd);
  void RequestEndEvent();
  int InstallPositions();
  void ClearMarkers();
  void MoveEndMarker(uint32_t position);

  std::vector<NotificationEntry> entries;
  uintptr_t eventParam = 0;

 protected:
  int Run() override;

 private:
  void HandleMarkers(size_t i);
  SoundBuffer* sound_;
  size_t blockEntries_ = 0;
};
