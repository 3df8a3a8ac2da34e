// MPEG audio layer III frames to 16-bit PCM through libmpg123, fed with
// bytes as they come: one frame a call.
#pragma once

#include <cstdint>

enum class Mp3Status { kOk, kNeedMore, kError };

class Mp3Decoder {
 public:
  Mp3Decoder();
  ~Mp3Decoder();
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;
  // Buffers the input and decodes the next frame into out (at most
  // capacity bytes; *produced the bytes written).
  Mp3Status Decode(const uint8_t* input, uint32_t bytes, uint8_t* out, uint32_t capacity, uint32_t* produced);
  // Input bytes held and not yet decoded.
  uint32_t Buffered();
  // A fresh state: nothing buffered.
  void Reset();
  bool valid() const { return handle_ != nullptr; }

 private:
  void Make();
  void Free();
  void* handle_ = nullptr;
};
