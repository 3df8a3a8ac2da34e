/*
 * Keeps appended PCM bytes as a queue of chunks and hands them out through Read. A linear sound
 * drops a chunk once it is read and lowers dataLength as it goes; a circular one keeps its chunks
 * and moves cursor_ over them until Rewind. chunkLock_ guards the queue and the cursor against the
 * notification thread. SetFormat comes before Append, which needs the format to choose its silence
 * byte.
 */
#include "sound/memory_sound.h"

#include <algorithm>
#include <cstring>

#include "natives/plugin.h"
#include "sound/notify_thread.h"

bool ValidPcmParameters(int32_t channels, int32_t bits, int32_t rate) {
  return (channels == 1 || channels == 2) && (bits == 8 || bits == 16) && rate >= 5000 && rate <= 48000;
}

MemorySound::MemorySound(const MemorySound& s) : SoundBuffer(s) {
  memoryFlags = s.memoryFlags;
  std::lock_guard<std::mutex> lock(const_cast<MemorySound&>(s).chunkLock_);
  for (size_t i = 0; i < s.chunks_.size(); i++) {
    const Chunk& c = s.chunks_[i];
    Chunk copy;
    // A linear source passes on only its unread bytes: a front chunk of 100 with readIndex 30 is
    // copied as 70. The copy's own read index starts at 0 either way.
    uint32_t from = s.Linear() ? c.readIndex : 0;
    copy.data.assign(c.data.begin() + from, c.data.end());
    chunks_.push_back(std::move(copy));
  }
}

MemorySound::~MemorySound() {
  // The thread must have ended before the chunks and their lock are destroyed, because it calls
  // Read on them. The base destructor would be too late.
  StopAndJoin();
  Close();
}

uint32_t MemorySound::GetPlayPosition() { return Linear() ? 0 : SoundBuffer::GetPlayPosition(); }

size_t MemorySound::ChunkCount() {
  std::lock_guard<std::mutex> lock(chunkLock_);
  return chunks_.size();
}

int MemorySound::SetFormat(int32_t channels, int32_t bits, int32_t rate, int32_t flags) {
  if (!ValidPcmParameters(channels, bits, rate)) {
    LogKiv(1, "Error in setting sound parameters\n");
    return 1;
  }
  format = MakePcmFormat(static_cast<uint32_t>(channels), static_cast<uint32_t>(bits), static_cast<uint32_t>(rate));
  memoryFlags = static_cast<uint16_t>(flags);
  cursor_ = 0;
  blockBytes = format->blockAlign * format->samplesPerSecond / 32;
  // A block is a 32nd of a second, cut to whole sample frames. At 11025 Hz, 16-bit stereo, 44100 /
  // 32 gives 1378, and with blockAlign 4 that becomes 1376.
  blockBytes -= blockBytes % format->blockAlign;
  return 0;
}

int64_t MemorySound::Read(uint8_t* destination, uint32_t n) {
  std::lock_guard<std::mutex> lock(chunkLock_);
  uint32_t copied = 0;
  // Chunks of 100 and 50 bytes with n at 120 give 100 and then 20. Running out of chunks ends the
  // loop with a shorter count; it does not wrap to the start.
  while (copied < n && cursor_ < chunks_.size()) {
    Chunk& c = chunks_[cursor_];
    auto size = static_cast<uint32_t>(c.data.size());
    uint32_t take = std::min(size - c.readIndex, n - copied);
    std::memcpy(destination + copied, c.data.data() + c.readIndex, take);
    c.readIndex += take;
    copied += take;
    if (c.readIndex < size) break;
    if (Linear()) {
      // The cursor stays put, because the next chunk moves up into the place of the removed one.
      chunks_.pop_front();
    } else {
      c.readIndex = 0;
      cursor_++;
    }
  }
  if (Linear()) dataLength -= std::min(dataLength, copied);
  return copied;
}

int MemorySound::Close() {
  std::lock_guard<std::mutex> lock(chunkLock_);
  chunks_.clear();
  cursor_ = 0;
  dataLength = 0;
  return 0;
}

int MemorySound::Rewind() {
  // Has to come before the lock: Close takes the same mutex, which is not recursive.
  if (Linear()) return Close();
  std::lock_guard<std::mutex> lock(chunkLock_);
  cursor_ = 0;
  for (Chunk& c : chunks_) c.readIndex = 0;
  return 0;
}

int MemorySound::SeekData(uint32_t p) {
  std::lock_guard<std::mutex> lock(chunkLock_);
  if (chunks_.empty() || p > dataLength) return 1;
  for (Chunk& c : chunks_) c.readIndex = 0;
  for (size_t i = 0; i < chunks_.size(); i++) {
    auto size = static_cast<uint32_t>(chunks_[i].data.size());
    // With fresh chunks of 100 and 50, offset 120 lands at byte 20 of the second; a linear sound
    // also drops the first and lowers dataLength by 100.
    if (p < size) {
      chunks_[i].readIndex = p;
      if (Linear()) {
        uint32_t passed = 0;
        for (size_t k = 0; k < i; k++) passed += static_cast<uint32_t>(chunks_[k].data.size());
        chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<ptrdiff_t>(i));
        dataLength -= passed;
        cursor_ = 0;
      } else {
        cursor_ = i;
      }
      return 0;
    }
    p -= size;
  }
  return 1;
}

int MemorySound::Append(const uint8_t* data, uint32_t n, int32_t extra) {
  if (!Linear() && IsPlaying()) return 1;
  {
    std::lock_guard<std::mutex> lock(chunkLock_);
    if (extra < 0) {
      // A negative extra first cuts that many bytes off the end: -70 on chunks of 100 and 50
      // removes the second and leaves 80 of the first. Widening to 64 bits keeps the negation of
      // the smallest int32 from overflowing.
      uint32_t cut = static_cast<uint32_t>(-static_cast<int64_t>(extra));
      while (cut > 0 && !chunks_.empty()) {
        Chunk& last = chunks_.back();
        // A linear sound's front chunk may be half read: only its unread part goes.
        auto unread = static_cast<uint32_t>(last.data.size()) - (Linear() && chunks_.size() == 1 ? last.readIndex : 0);
        if (cut < unread) {
          last.data.resize(last.data.size() - cut);
          dataLength -= cut;
          cut = 0;
        } else {
          dataLength -= std::min(dataLength, unread);
          cut -= unread;
          chunks_.pop_back();
        }
      }
      if (chunks_.empty()) dataLength = 0;
      // The cut may have removed the chunk under the cursor, so it is pulled back to the last one
      // left.
      cursor_ = std::min(cursor_, chunks_.empty() ? 0 : chunks_.size() - 1);
      extra = 0;
    }
    if (n > 0 || extra > 0) {
      Chunk c;
      // A positive extra becomes silence in front of the new data, within the same chunk.
      c.data.assign(static_cast<size_t>(extra), SilenceByte(*format));
      c.data.insert(c.data.end(), data, data + n);
      dataLength += static_cast<uint32_t>(c.data.size());
      chunks_.push_back(std::move(c));
    }
  }
  // The lock is released by now, since the thread takes it in Read and waiting for the thread
  // while holding it could hang. The end marker moves to the last byte's index while the thread is
  // stopped.
  if (!Linear() && notifyThread != nullptr) {
    notifyThread->Stop();
    notifyThread->MoveEndMarker(dataLength - 1);
    notifyThread->InstallPositions();
    notifyThread->Start();
  }
  return 0;
}
