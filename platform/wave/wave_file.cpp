// The file device: playback appends to a WAV file, recording reads one, on a
// virtual clock that moves each buffer at once (VESK_WAVE_CLOCK=real keeps
// the format's rate).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/wave/wave_file.h"
#include "platform/wave/wave_internal.h"

namespace {

// The 44 bytes are 12 of RIFF head, 24 of fmt chunk and 8 of data chunk head. The two sizes among
// them grow with the file.
constexpr long kDataSizeAt = 40, kRiffSizeAt = 4, kHeaderBytes = 44;

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Little-endian on any host: 0x12345678 is stored as 78 56 34 12.
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}
uint32_t Get16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

// One file device of each direction at a time.
std::mutex slots_mutex;
bool open_slots[2];
int Slot(WaveDirection direction) { return direction == WaveDirection::kOut ? 0 : 1; }
// Test and set happen under one lock, so two opens of the same direction cannot both succeed.
bool TakeSlot(WaveDirection direction) {
  std::lock_guard<std::mutex> lock(slots_mutex);
  bool& open = open_slots[Slot(direction)];
  if (open) return false;
  open = true;
  return true;
}
void GiveSlot(WaveDirection direction) {
  std::lock_guard<std::mutex> lock(slots_mutex);
  open_slots[Slot(direction)] = false;
}

// Owns the file, the direction's slot and one thread that serves the device's queue. The condition
// variable is paired with the record's own mutex, so queue, started and stopping_ are all checked
// under the lock that guards them.
class FileBackend : public WaveBackend {
 public:
  FileBackend(WaveDeviceRecord* device, FILE* file, uint32_t data_bytes)
      : device_(device), file_(file), remaining_(data_bytes) {
    const char* clock = std::getenv("VESK_WAVE_CLOCK");
    real_rate_ = clock != nullptr && std::strcmp(clock, "real") == 0;
    // Started last, since Run uses the other members at once.
    thread_ = std::thread([this] { Run(); });
  }
  ~FileBackend() override {
    {
      std::lock_guard<std::mutex> lock(device_->mutex);
      // Set under the mutex so that the thread cannot miss it between testing its condition and
      // going to sleep.
      stopping_ = true;
      wake_.notify_all();
    }
    // Joined without the mutex, which the thread must take again to leave its wait. The file is
    // closed after its last user is gone, and the slot is freed last, so a new open cannot reach
    // the path while this file is still open.
    thread_.join();
    std::fclose(file_);
    GiveSlot(device_->direction);
  }
  void Wake() override { wake_.notify_all(); }

 private:
  bool Ready() const {
    return !device_->queue.empty() && (device_->direction == WaveDirection::kOut || device_->started);
  }

  // Holds the mutex except inside the two waits, which meets Transfer's precondition.
  void Run() {
    std::unique_lock<std::mutex> lock(device_->mutex);
    std::vector<uint8_t> bytes;
    while (true) {
      wake_.wait(lock, [this] { return stopping_ || Ready(); });
      if (stopping_) return;
      // The rest of the front buffer, so Transfer neither crosses into the next one nor adds
      // silence.
      size_t n = device_->queue.front()->length - device_->offset;
      bytes.resize(n);
      if (device_->direction == WaveDirection::kOut) {
        device_->Transfer(bytes.data(), n);
        Append(bytes);
      } else {
        Read(bytes);
        device_->Transfer(bytes.data(), n);
      }
      if (real_rate_) {
        // At 22050 Hz, mono, 16 bits, 4410 bytes give 4410 * 1000000 / 44100 = 100000
        // microseconds. The wait releases the mutex, so buffers can be queued meanwhile; a Wake
        // does not shorten it, but closing does.
        auto due = std::chrono::microseconds(n * 1000000 / device_->BytesPerSecond());
        wake_.wait_for(lock, due, [this] { return stopping_; });
      }
    }
  }

  void Append(const std::vector<uint8_t>& bytes) {
    // Rewriting the header leaves the position at byte 44, so each append must seek to the end
    // first. With the header brought up to date every time, the file has matching sizes after each
    // buffer.
    std::fseek(file_, 0, SEEK_END);
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    written_ += static_cast<uint32_t>(bytes.size());
    WaveFileWriteHeader(file_, device_->format, written_);
    std::fflush(file_);
  }

  // Past the file's data, silence.
  void Read(std::vector<uint8_t>& bytes) {
    // Bounded by remaining_ so that chunks behind the data are not taken for samples. With 30
    // bytes left and 100 wanted, 30 are read and 70 become silence.
    size_t got = std::fread(bytes.data(), 1, std::min<size_t>(bytes.size(), remaining_), file_);
    remaining_ -= static_cast<uint32_t>(got);
    std::memset(bytes.data() + got, device_->Silence(), bytes.size() - got);
  }

  WaveDeviceRecord* device_;
  FILE* file_;
  uint32_t remaining_;
  uint32_t written_ = 0;
  bool real_rate_ = false;
  bool stopping_ = false;
  std::condition_variable wake_;
  std::thread thread_;
};

}  // namespace

void WaveFileWriteHeader(FILE* f, const WaveFormat& format, uint32_t data_bytes) {
  uint8_t h[kHeaderBytes];
  uint32_t block = format.channels * format.bits_per_sample / 8;
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
  Put32(h + kRiffSizeAt, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, format.channels);
  Put32(h + 24, format.samples_per_second);
  Put32(h + 28, format.samples_per_second * block);
  Put16(h + 32, block);
  Put16(h + 34, format.bits_per_sample);
  std::memcpy(h + 36, "data", 4);
  Put32(h + kDataSizeAt, data_bytes);
  std::fseek(f, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, f);
}

// Walks the chunks in file order and, on success, leaves the file at the first sample. A data
// chunk met before a matching fmt chunk gives false.
bool WaveFileSeekData(FILE* f, const WaveFormat& want, uint32_t* data_bytes) {
  uint8_t riff[12];
  if (std::fread(riff, 1, 12, f) != 12 || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return false;
  }
  bool format_ok = false;
  uint8_t chunk[8];
  while (std::fread(chunk, 1, 8, f) == 8) {
    uint32_t size = Get32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      uint8_t fmt[16];
      if (std::fread(fmt, 1, 16, f) != 16) return false;
      format_ok = Get16(fmt) == 1 && Get16(fmt + 2) == want.channels && Get32(fmt + 4) == want.samples_per_second &&
                  Get16(fmt + 14) == want.bits_per_sample;
      // Just the unread part is left to skip: 2 bytes for an 18-byte fmt chunk.
      size -= 16;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      *data_bytes = size;
      return format_ok;
    }
    // Chunks are padded to an even length, so one of 5 bytes takes 6.
    if (std::fseek(f, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) return false;
  }
  return false;
}

std::unique_ptr<WaveBackend> WaveFileBackend(WaveDeviceRecord* device, int* error) {
  bool out = device->direction == WaveDirection::kOut;
  const char* path = std::getenv(out ? "VESK_WAVE_OUT" : "VESK_WAVE_IN");
  if (path == nullptr || path[0] == 0) return nullptr;
  // Taken before the file is opened, because "w+b" empties it and would wipe what another open
  // device has written.
  if (!TakeSlot(device->direction)) {
    *error = kWaveErrAllocated;
    return nullptr;
  }
  FILE* file = std::fopen(path, out ? "w+b" : "rb");
  uint32_t data_bytes = 0;
  *error = file == nullptr ? kWaveErrBadDeviceId : kWaveOk;
  if (file != nullptr && out) {
    WaveFileWriteHeader(file, device->format, 0);
  } else if (file != nullptr && !WaveFileSeekData(file, device->format, &data_bytes)) {
    std::fclose(file);
    *error = kWaveErrBadFormat;
  }
  // No backend exists yet to release the slot, so a failed open does it here.
  if (*error != kWaveOk) {
    GiveSlot(device->direction);
    return nullptr;
  }
  return std::make_unique<FileBackend>(device, file, data_bytes);
}
