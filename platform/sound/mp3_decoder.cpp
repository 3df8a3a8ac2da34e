/*
 * Feeds compressed bytes to one libmpg123 handle and takes PCM back a frame at a time. The
 * constructor and Reset build the handle; if that fails it stays null, and Decode then answers
 * kError and Buffered 0. One feed can hold several frames, so after kOk a caller can pass zero new
 * bytes and go on until kNeedMore.
 */
#include "platform/sound/mp3_decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

mpg123_handle* H(void* p) { return static_cast<mpg123_handle*>(p); }

}  // namespace

Mp3Decoder::Mp3Decoder() { Make(); }
Mp3Decoder::~Mp3Decoder() { Free(); }

void Mp3Decoder::Make() {
  static std::once_flag init;
  std::call_once(init, [] { mpg123_init(); });
  int error = 0;
  mpg123_handle* h = mpg123_new(nullptr, &error);
  if (h == nullptr) return;
  mpg123_param(h, MPG123_FLAGS, MPG123_QUIET, 0);
  // Every rate and channel count, always as 16-bit samples.
  mpg123_format_none(h);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; i++) mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_open_feed(h) != MPG123_OK) {
    mpg123_delete(h);
    return;
  }
  // Stored only once the feed is open, so valid() means ready to decode.
  handle_ = h;
}

void Mp3Decoder::Free() {
  if (handle_ == nullptr) return;
  mpg123_close(H(handle_));
  mpg123_delete(H(handle_));
  handle_ = nullptr;
}

void Mp3Decoder::Reset() {
  Free();
  Make();
}

uint32_t Mp3Decoder::Buffered() {
  long fill = 0;
  if (handle_ == nullptr || mpg123_getstate(H(handle_), MPG123_BUFFERFILL, &fill, nullptr) != MPG123_OK) return 0;
  return static_cast<uint32_t>(std::max(fill, 0L));
}

Mp3Status Mp3Decoder::Decode(const uint8_t* input, uint32_t bytes, uint8_t* out, uint32_t capacity,
                             uint32_t* produced) {
  *produced = 0;
  if (handle_ == nullptr) return Mp3Status::kError;
  if (bytes > 0 && mpg123_feed(H(handle_), input, bytes) != MPG123_OK) return Mp3Status::kError;
  while (true) {
    off_t frame = 0;
    unsigned char* audio = nullptr;
    size_t n = 0;
    int r = mpg123_decode_frame(H(handle_), &frame, &audio, &n);
    // This result announces the format and carries no audio, so the frame is asked for again.
    if (r == MPG123_NEW_FORMAT) continue;
    if (r == MPG123_NEED_MORE) return Mp3Status::kNeedMore;
    if (r != MPG123_OK) return Mp3Status::kError;
    // What does not fit is dropped, since the next call moves on a frame: 1152 stereo samples need
    // 1152 * 2 * 2 = 4608 bytes.
    n = std::min<size_t>(n, capacity);
    if (n > 0) std::memcpy(out, audio, n);
    *produced = static_cast<uint32_t>(n);
    return Mp3Status::kOk;
  }
}
