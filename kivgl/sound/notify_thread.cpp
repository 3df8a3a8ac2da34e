/*
 * Runs a thread that sleeps on a set of signals, and uses it to keep one sound buffer fed and to
 * report when playback reaches marked bytes. An entry pairs a buffer offset with the markers that
 * fall there, and its index is also its signal number. Markers go in first, InstallPositions then
 * makes the signals and hands the offsets to the buffer, and Start refuses to run before that. Run
 * refills a block, or lets HandleMarkers post messages or end the sound.
 */
#include "sound/notify_thread.h"

#include <algorithm>

#include "natives/plugin.h"
#include "sound/sound_buffer.h"
#include "sound/sound_manager.h"

WorkerThread::~WorkerThread() { Stop(); }

int WorkerThread::Start() {
  if (running_.load() || signals_ == nullptr) return 1;
  // Set before the thread exists, since Run tests it at once and would leave if it were still
  // false.
  running_ = true;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    running_ = false;
    return 1;
  }
  return 0;
}

void WorkerThread::Stop() {
  // A thread whose Run has already returned is still joinable and gets joined here; a second call
  // does nothing.
  if (!thread_.joinable()) return;
  signals_->Quit();
  thread_.join();
  running_ = false;
}

NotifyThread::NotifyThread(SoundBuffer* sound) : sound_(sound) {
  if (!sound->streaming) return;
  // Marks the last byte of each block: 1000-byte blocks give 999, 1999 and so on. These entries
  // come first, so a signal below kStreamBlocks means a refill.
  for (uint32_t k = 1; k <= kStreamBlocks; k++) entries.push_back({sound->blockBytes * k - 1, {}, -1});
  blockEntries_ = kStreamBlocks;
}

NotifyThread::~NotifyThread() { Stop(); }

void NotifyThread::AddMarker(uint32_t position, bool isEnd) {
  // In an 8000-byte buffer, positions 2500 and 10500 both become offset 2500 and share one entry.
  uint32_t o = sound_->bufferBytes == 0 ? position : position % sound_->bufferBytes;
  for (NotificationEntry& e : entries) {
    if (e.offset != o) continue;
    e.markers.push_back(position);
    if (isEnd) e.endIndex = static_cast<int32_t>(e.markers.size() - 1);
    return;
  }
  entries.push_back({o, {position}, isEnd ? 0 : -1});
}

void NotifyThread::RequestEndEvent() {
  if (sound_->streaming) {
    sound_->endEventParam = eventParam;
  } else {
    AddMarker(sound_->dataLength - 1, false);
  }
}

int NotifyThread::InstallPositions() {
  if (sound_->dsBuffer == nullptr) return 1;
  signals_ = std::make_shared<SoundSignals>(entries.size());
  std::vector<SoundNotification> positions;
  for (size_t i = 0; i < entries.size(); i++) positions.push_back({entries[i].offset, signals_, i});
  sound_->dsBuffer->SetNotifications(std::move(positions));
  return 0;
}

void NotifyThread::ClearMarkers() {
  if (!sound_->streaming) {
    entries.clear();
  } else {
    // The block entries stay, in order; of every marker only the end one.
    std::vector<NotificationEntry> kept;
    for (size_t i = 0; i < entries.size(); i++) {
      const NotificationEntry& e = entries[i];
      if (e.endIndex >= 0) {
        kept.push_back({e.offset, {e.markers[static_cast<size_t>(e.endIndex)]}, 0});
      } else if (i < blockEntries_) {
        kept.push_back({e.offset, {}, -1});
      }
    }
    entries = std::move(kept);
  }
  sound_->endEventParam = 0;
}

void NotifyThread::MoveEndMarker(uint32_t position) {
  // The marker joins the entry of its new offset, so that it fires there.
  for (NotificationEntry& e : entries) {
    if (e.endIndex < 0) continue;
    e.markers.erase(e.markers.begin() + e.endIndex);
    e.endIndex = -1;
    break;
  }
  AddMarker(position, true);
}

int NotifyThread::Run() {
  std::shared_ptr<SoundSignals> signals = signals_;
  size_t n = signals->count();
  size_t blocks = sound_->streaming ? kStreamBlocks : 0;
  while (running_.load()) {
    size_t i = signals->Wait();
    // The count itself, one past the last entry, is the quit signal.
    if (i == n) {
      running_ = false;
      break;
    }
    if (i < blocks) {
      if (sound_->RefillNextBlock() != 0) {
        LogKiv(1, "Corrupt file %s.\n", sound_->fileName ? sound_->fileName->c_str() : "");
        sound_->HandleEnd();
      }
      if (!entries[i].markers.empty()) HandleMarkers(i);
    } else {
      HandleMarkers(i);
    }
  }
  return 0;
}

void NotifyThread::HandleMarkers(size_t i) {
  const NotificationEntry& e = entries[i];
  if (!sound_->streaming) {
    for (size_t k = 0; k < e.markers.size(); k++) PostSoundMessage(SoundMessages().event, eventParam);
    return;
  }
  uint32_t q = sound_->bufferBytes >> 2;
  uint32_t p = sound_->GetPlayPosition();
  // Markers whole laps apart share an offset, so a marker counts within a quarter buffer of the
  // play position: with 8000 bytes and p at 3000 the window is 1000 to 5000, which takes 2500 and
  // leaves 10500.
  uint32_t low = p < q ? 0 : p - q;
  uint32_t high = std::min(p + q, sound_->dataLength);
  for (size_t k = 0; k < e.markers.size(); k++) {
    uint32_t m = e.markers[k];
    if (m < low || m > high) continue;
    if (static_cast<int32_t>(k) == e.endIndex) {
      sound_->HandleEnd();
    } else {
      PostSoundMessage(SoundMessages().event, eventParam);
    }
  }
}
