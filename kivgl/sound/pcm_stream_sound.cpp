#include "sound/pcm_stream_sound.h"

#include <algorithm>
#include <cstring>

#include "natives/plugin.h"
#include "sound/memory_sound.h"
#include "sound/sound_manager.h"

// Large enough for any block that a script asks for, small enough that
// eight of them fit in a buffer's 32-bit size.
constexpr int64_t kMaxBlockBytes = 1 << 24;

PcmStreamSound::~PcmStreamSound() { StopAndJoin(); }

int PcmStreamSound::SetFormat(int32_t channels, int32_t bits, int32_t rate, int32_t frames) {
  if (!ValidPcmParameters(channels, bits, rate) || frames <= 0 ||
      static_cast<int64_t>(frames) * channels * bits / 8 > kMaxBlockBytes) {
    LogKiv(1, "Error in setting sound parameters\n");
    return 1;
  }
  format = MakePcmFormat(static_cast<uint32_t>(channels), static_cast<uint32_t>(bits), static_cast<uint32_t>(rate));
  blockBytes = static_cast<uint32_t>(frames) * format->blockAlign;
  return 0;
}

int PcmStreamSound::Close() {
  dataLength = 0;
  return 0;
}

int64_t PcmStreamSound::Read(uint8_t* destination, uint32_t bytes) {
  // Silence first: a block the script has not answered in time plays
  // nothing rather than its previous turn.
  std::memset(destination, SilenceByte(*format), bytes);
  if (dsBuffer != nullptr && dsBuffer->Playing()) {
    uint8_t* base = nullptr;
    uint8_t* unused = nullptr;
    uint32_t n = 0;
    dsBuffer->Region(0, 0, &base, &n, &unused, &n);
    PostSoundMessage(message, static_cast<uintptr_t>(destination - base), static_cast<intptr_t>(bytes));
  }
  return bytes;
}

void PcmStreamSound::WriteBlock(uint32_t offset, uint32_t bytes, const uint8_t* data, size_t n) {
  if (dsBuffer == nullptr || !format || offset >= bufferBytes) return;
  PcmPieces p;
  dsBuffer->Region(offset, std::min(bytes, bufferBytes), &p.first, &p.firstBytes, &p.second, &p.secondBytes);
  size_t done = 0;
  for (auto [piece, size] : {std::pair{p.first, p.firstBytes}, std::pair{p.second, p.secondBytes}}) {
    size_t take = std::min<size_t>(size, n - done);
    if (take > 0) std::memcpy(piece, data + done, take);
    std::memset(piece + take, SilenceByte(*format), size - take);
    done += take;
  }
}
