/*
 * Streams PCM data from RIFF WAVE files. Open and OpenNext both go through OpenStreamAndFormat,
 * which checks the header, swaps the file in and lets Rewind find the data chunk. From there Read
 * and SeekData keep remaining_ in step with the file position, so reading ends where the chunk
 * does.
 */
#include "sound/wav_file_sound.h"

#include <cstring>
#include <optional>

#include "natives/plugin.h"

namespace {

// Bytes are combined low byte first, as RIFF stores them, whatever the byte order of the machine.
uint32_t Get16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

// Past the RIFF header to the chunk of the id; its size, or nothing.
std::optional<uint32_t> FindChunk(FILE* f, const char* id) {
  // Each search starts again at the first chunk, so chunk order does not matter. On success the
  // stream stands at the first byte of the chunk's body.
  if (std::fseek(f, 12, SEEK_SET) != 0) return std::nullopt;
  uint8_t header[8];
  while (std::fread(header, 1, 8, f) == 8) {
    uint32_t size = Get32(header + 4);
    if (std::memcmp(header, id, 4) == 0) return size;
    // Chunks are padded to even length: a size of 5 skips 6 bytes.
    if (std::fseek(f, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) return std::nullopt;
  }
  return std::nullopt;
}

// The PCM format of a RIFF WAVE stream, or nothing.
std::optional<PcmFormat> ReadFormat(FILE* f) {
  uint8_t riff[12];
  if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(riff, 1, 12, f) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return std::nullopt;
  }
  std::optional<uint32_t> size = FindChunk(f, "fmt ");
  uint8_t fmt[16];
  // Format tag 1 is plain PCM; other encodings are refused. A longer fmt chunk is accepted and its
  // extra bytes ignored.
  if (!size || *size < 16 || std::fread(fmt, 1, 16, f) != 16 || Get16(fmt) != 1) return std::nullopt;
  PcmFormat p;
  p.channels = static_cast<uint16_t>(Get16(fmt + 2));
  p.samplesPerSecond = Get32(fmt + 4);
  p.averageBytesPerSecond = Get32(fmt + 8);
  p.blockAlign = static_cast<uint16_t>(Get16(fmt + 12));
  p.bitsPerSample = static_cast<uint16_t>(Get16(fmt + 14));
  return p;
}

}  // namespace

bool IsWavFile(const char* path) {
  FILE* f = path != nullptr ? std::fopen(path, "rb") : nullptr;
  if (f == nullptr) return false;
  bool ok = ReadFormat(f).has_value();
  std::fclose(f);
  return ok;
}

WavFileSound::~WavFileSound() {
  // Playing ends before the file closes, because Read uses the same file_.
  StopAndJoin();
  Close();
}

int WavFileSound::OpenStreamAndFormat(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return 1;
  std::optional<PcmFormat> read = ReadFormat(f);
  if (!read) {
    std::fclose(f);
    return 1;
  }
  // The old file is closed only once the new one has given a valid format, so a missing or foreign
  // file leaves the current stream open.
  Close();
  file_ = f;
  format = read;
  return Rewind();
}

int WavFileSound::Open(const char* path) {
  if (path == nullptr) return 1;
  fileName = path;
  format.reset();
  Close();
  if (OpenStreamAndFormat(path) != 0) {
    format.reset();
    return 1;
  }
  dataLength = remaining_;
  // A block is a quarter of a second, cut down to whole sample frames: 44100 bytes a second gives
  // 11025, and with a blockAlign of 2 that becomes 11024.
  blockBytes = static_cast<uint32_t>(format->averageBytesPerSecond * 250 * 0.001);
  if (format->blockAlign != 0) blockBytes -= blockBytes % format->blockAlign;
  return 0;
}

int WavFileSound::OpenNext(const char* path) {
  if (path == nullptr) return 1;
  fileName = path;
  if (OpenStreamAndFormat(path) != 0) return 1;
  // The length goes to nextLength, so dataLength and blockBytes keep the values of the sound
  // opened before.
  nextLength = remaining_;
  return 0;
}

int WavFileSound::Rewind() {
  if (file_ == nullptr) return 1;
  std::optional<uint32_t> size = FindChunk(file_, "data");
  if (!size) return 1;
  dataOffset_ = std::ftell(file_);
  remaining_ = *size;
  return 0;
}

int WavFileSound::SeekData(uint32_t offset) {
  // An offset equal to dataLength is allowed and leaves nothing to read.
  if (file_ == nullptr || offset > dataLength) return 1;
  if (std::fseek(file_, dataOffset_ + static_cast<long>(offset), SEEK_SET) != 0) return 1;
  remaining_ = dataLength - offset;
  return 0;
}

int64_t WavFileSound::Read(uint8_t* destination, uint32_t bytes) {
  if (file_ == nullptr || destination == nullptr) return 0;
  // The cap keeps chunks after the data from being read as sound. With 100 bytes left, a request
  // for 4096 returns 100 and the next returns 0, which means the end; -1 means an error.
  uint32_t n = std::min(bytes, remaining_);
  size_t got = std::fread(destination, 1, n, file_);
  // A data chunk that claims more than the file holds is a read error.
  if (got == 0 && n > 0) return -1;
  remaining_ -= static_cast<uint32_t>(got);
  return static_cast<int64_t>(got);
}

int WavFileSound::Close() {
  if (file_ != nullptr) std::fclose(file_);
  // Clearing the pointer makes a second Close harmless; the destructor may follow an earlier one.
  file_ = nullptr;
  return 0;
}

bool WavFileSound::HasSameFormat(const char* path) {
  if (path == nullptr) return true;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::optional<PcmFormat> other = ReadFormat(f);
  std::fclose(f);
  if (!other) return false;
  if (format && !SameWaveFormat(*other, *format)) return true;
  LogKiv(0, "Wave file %s have different audio properties than %s.", path, fileName ? fileName->c_str() : "");
  return false;
}
