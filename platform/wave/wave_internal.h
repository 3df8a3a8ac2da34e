// The device record the backends share: the queue of buffers under one
// mutex, moved by the backend's thread.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/wave/wave.h"

struct WaveDeviceRecord;

// What plays or records: stopped and joined by its destructor.
class WaveBackend {
 public:
  virtual ~WaveBackend() = default;
  // The queue or the started flag changed (called without the device's
  // mutex: SDL's callback takes it inside SDL's own lock).
  virtual void Wake() {}
};

struct WaveDeviceRecord {
  WaveDirection direction;
  WaveFormat format;
  WndHandle window = 0;
  WaveDevice id = 0;
  std::mutex mutex;
  std::deque<WaveHeader*> queue;
  size_t offset = 0;    // bytes of the front buffer played or filled
  uint64_t played = 0;  // bytes of buffers played
  bool started = false;
  std::unique_ptr<WaveBackend> backend;

  uint8_t Silence() const { return format.bits_per_sample == 8 ? 128 : 0; }
  uint32_t BytesPerSecond() const { return format.samples_per_second * format.channels * format.bits_per_sample / 8; }
  // With the mutex held: moves n bytes between the stream and the queued
  // buffers, giving back each buffer it completes; playback fills what no
  // buffer covers with silence, recording drops it.
  void Transfer(uint8_t* stream, size_t n);
  void GiveBack(WaveHeader* header);
};

// A file device when the direction's variable names a file, else nullptr.
// Sets *error when the variable is set but the file cannot serve.
std::unique_ptr<WaveBackend> WaveFileBackend(WaveDeviceRecord* device, int* error);
std::unique_ptr<WaveBackend> WaveSdlBackend(WaveDeviceRecord* device, int* error);
