// A sound of PCM bytes that the script appends: played once and freed
// (linear), or kept and looped (circular).
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "sound/sound_buffer.h"

struct Chunk {
  std::vector<uint8_t> data;
  uint32_t readIndex = 0;
};

class MemorySound : public SoundBuffer {
 public:
  explicit MemorySound(bool registered) : SoundBuffer(registered) {}
  MemorySound(const MemorySound& source);
  ~MemorySound() override;

  uint32_t GetPlayPosition() override;
  int Open(const char*) override { return 1; }
  int OpenNext(const char*) override { return 1; }
  int64_t Read(uint8_t* destination, uint32_t bytes) override;
  int Close() override;
  int Rewind() override;
  int SeekData(uint32_t offset) override;
  int SetFormat(int32_t channels, int32_t bits, int32_t rate, int32_t flags) override;
  int Append(const uint8_t* data, uint32_t bytes, int32_t extra) override;
  size_t ChunkCount();

 private:
  bool Linear() const { return (memoryFlags & kMemoryLinear) != 0; }
  // The reader takes from the cursor on the notification thread while the
  // machine's thread appends.
  std::mutex chunkLock_;
  std::deque<Chunk> chunks_;
  size_t cursor_ = 0;
};

// Channels 1 or 2, bits 8 or 16, rate 5000 to 48000.
bool ValidPcmParameters(int32_t channels, int32_t bits, int32_t rate);
