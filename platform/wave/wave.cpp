/*
 * Keeps the table of open wave devices and moves sample bytes between queued buffers and a
 * backend's stream. WaveOpen picks the backend, WaveQueue appends prepared headers, and the
 * backend's thread calls Transfer, which hands finished headers back through posted messages. One
 * mutex guards the table and each record has its own for its queue and counters; WaveClose, which
 * holds both, takes the table's first.
 */
#include "platform/wave/wave.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/handles/address_table.h"
#include "platform/wave/wave_internal.h"

namespace {

std::mutex devices_mutex;
std::unordered_map<WaveDevice, std::unique_ptr<WaveDeviceRecord>> devices;
WaveDevice next_device = 0;

// The lock covers the lookup alone. Records sit behind a unique_ptr, so the pointer survives
// growth of the map and holds until WaveClose takes the record out.
WaveDeviceRecord* Find(WaveDevice device) {
  std::lock_guard<std::mutex> lock(devices_mutex);
  auto it = devices.find(device);
  return it == devices.end() ? nullptr : it->second.get();
}

bool FormatOk(const WaveFormat& f) {
  return f.channels >= 1 && f.channels <= 8 && (f.bits_per_sample == 8 || f.bits_per_sample == 16) &&
         f.samples_per_second >= 1 && f.samples_per_second <= 384000;
}

void Post(const WaveDeviceRecord& d, uint32_t out_message, uint32_t in_message, intptr_t lparam) {
  WndPost(d.window, d.direction == WaveDirection::kOut ? out_message : in_message, d.id, lparam);
}

}  // namespace

// Leaves the queue to the caller: Transfer pops the header first, WaveReset clears the queue after
// its loop. The flags change before the post, so the receiver of the message finds the header done
// and still prepared for another WaveQueue.
void WaveDeviceRecord::GiveBack(WaveHeader* header) {
  header->flags = (header->flags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
  Post(*this, kMsgWaveOutDone, kMsgWaveInData, header->handle);
}

// With buffers of 100 and 50 bytes queued and n = 120, the first step moves 100 and gives that
// buffer back, the second moves 20 and leaves offset at 20 for the next call.
void WaveDeviceRecord::Transfer(uint8_t* stream, size_t n) {
  while (n > 0 && !queue.empty()) {
    WaveHeader* front = queue.front();
    size_t step = std::min(n, static_cast<size_t>(front->length) - offset);
    if (direction == WaveDirection::kOut) {
      std::memcpy(stream, front->data + offset, step);
      played += step;
    } else {
      std::memcpy(front->data + offset, stream, step);
      front->recorded = static_cast<uint32_t>(offset + step);
    }
    stream += step;
    n -= step;
    offset += step;
    if (offset == front->length) {
      queue.pop_front();
      offset = 0;
      GiveBack(front);
    }
  }
  if (direction == WaveDirection::kOut) std::memset(stream, Silence(), n);
}

int WaveOpen(WaveDirection direction, const WaveFormat& format, WndHandle window, WaveDevice* device) {
  if (!FormatOk(format)) return kWaveErrBadFormat;
  auto record = std::make_unique<WaveDeviceRecord>();
  record->direction = direction;
  record->format = format;
  record->window = window;
  {
    std::lock_guard<std::mutex> lock(devices_mutex);
    // After 0xFFFFFFFF the counter wraps to 0, which is skipped, so the next id is 1.
    record->id = ++next_device == 0 ? ++next_device : next_device;
  }
  int error = kWaveOk;
  std::unique_ptr<WaveBackend> backend = WaveFileBackend(record.get(), &error);
  // A null backend with the error still kWaveOk means that no file was named. A named file that
  // fails ends the open instead of falling back to SDL.
  if (!backend && error == kWaveOk) backend = WaveSdlBackend(record.get(), &error);
  if (!backend) return error;
  record->backend = std::move(backend);
  *device = record->id;
  Post(*record, kMsgWaveOutOpen, kMsgWaveInOpen, 0);
  std::lock_guard<std::mutex> lock(devices_mutex);
  devices[record->id] = std::move(record);
  return kWaveOk;
}

int WavePrepare(WaveHeader* header) {
  // A second call keeps the first handle, so each prepared header has one table entry to remove.
  if (header->flags & kWaveHeaderPrepared) return kWaveOk;
  header->handle = AddressTableAdd(header);
  if (header->handle == 0) return kWaveErrNoMemory;
  header->flags = kWaveHeaderPrepared;
  return kWaveOk;
}

int WaveUnprepare(WaveHeader* header) {
  if (header->flags & kWaveHeaderInQueue) return kWaveErrStillPlaying;
  if (header->flags & kWaveHeaderPrepared) AddressTableRemove(header->handle);
  header->flags &= ~kWaveHeaderPrepared;
  header->handle = 0;
  return kWaveOk;
}

int WaveQueue(WaveDevice device, WaveHeader* header) {
  WaveDeviceRecord* d = Find(device);
  if (d == nullptr) return kWaveErrInvalidHandle;
  if (!(header->flags & kWaveHeaderPrepared)) return kWaveErrUnprepared;
  if (header->flags & kWaveHeaderInQueue) return kWaveErrStillPlaying;
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    header->flags = (header->flags & ~kWaveHeaderDone) | kWaveHeaderInQueue;
    header->recorded = 0;
    d->queue.push_back(header);
  }
  d->backend->Wake();
  return kWaveOk;
}

int WaveStart(WaveDevice device) {
  WaveDeviceRecord* d = Find(device);
  if (d == nullptr) return kWaveErrInvalidHandle;
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->started = true;
  }
  d->backend->Wake();
  return kWaveOk;
}

int WaveReset(WaveDevice device) {
  WaveDeviceRecord* d = Find(device);
  if (d == nullptr) return kWaveErrInvalidHandle;
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    for (WaveHeader* header : d->queue) d->GiveBack(header);
    d->queue.clear();
    // The next buffer must start at its first byte, even if the old front was half done. The
    // played count is kept.
    d->offset = 0;
    d->started = false;
  }
  d->backend->Wake();
  return kWaveOk;
}

int WaveClose(WaveDevice device) {
  std::unique_ptr<WaveDeviceRecord> record;
  {
    std::lock_guard<std::mutex> lock(devices_mutex);
    auto it = devices.find(device);
    if (it == devices.end()) return kWaveErrInvalidHandle;
    std::lock_guard<std::mutex> queue_lock(it->second->mutex);
    if (!it->second->queue.empty()) return kWaveErrStillPlaying;
    record = std::move(it->second);
    devices.erase(it);
  }
  // Both locks are released by now: the file backend's destructor takes the record's mutex and
  // joins a thread that needs it, so holding it here would deadlock. The close message follows
  // once that thread has ended.
  record->backend.reset();
  Post(*record, kMsgWaveOutClose, kMsgWaveInClose, 0);
  return kWaveOk;
}

uint64_t WavePlayedBytes(WaveDevice device) {
  WaveDeviceRecord* d = Find(device);
  if (d == nullptr) return 0;
  std::lock_guard<std::mutex> lock(d->mutex);
  return d->played;
}

WaveHeader* WaveHeaderFromMessage(intptr_t lparam) {
  return AddressTableGetAs<WaveHeader>(static_cast<uint32_t>(lparam));
}
