/*
 * Plays MP3 files as 16-bit PCM. Opening scans for the first Layer III header, works out rate,
 * channels and duration from it or from a Xing block, and leaves the file at the first frame. Read
 * then feeds compressed bytes to the decoder, gathers whole decoded frames and, after an error,
 * searches for the next header that matches the file. Seeking and rewinding move the file and
 * reset the decoder together, because bytes it still holds belong to the old place. Open must
 * succeed before Read or OpenNext, as it sets frameBytes.
 */
#include "sound/mp3_file_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "natives/plugin.h"

namespace {

// Three groups of three: MPEG-1, MPEG-2, MPEG-2.5. Fields builds the index from the group's start
// and the header's two sampling bits.
constexpr uint32_t kRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
// Layer III bitrates in kbit/s: MPEG-1, then MPEG-2 and 2.5.
constexpr uint32_t kBitrates[2][16] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
                                       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};

uint32_t BigEndian(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

// Moves the file position, so callers seek again before they read on. It fails when fewer than
// four bytes are left.
bool ReadWord(FILE* f, long offset, uint32_t* word) {
  uint8_t b[4];
  if (std::fseek(f, offset, SEEK_SET) != 0 || std::fread(b, 1, 4, f) != 4) return false;
  *word = BigEndian(b);
  return true;
}

// The header's version: lsf and whether it is MPEG-2.5; its rate index.
struct HeaderFields {
  // 1 for MPEG-2 and MPEG-2.5, whose frames hold 576 samples, and 0 for MPEG-1 with 1152.
  uint32_t lsf;
  uint32_t rateIndex;
  uint32_t channels;
  uint32_t bitrateIndex;
  uint32_t padding;
};
// Header 0xFFFB9064 gives lsf 0, rate index 0 (44100), two channels, bitrate index 9 (128 kbit/s)
// and no padding. Sampling bits of 3 must be ruled out beforehand, as they would point into the
// wrong group or past the rate table.
HeaderFields Fields(uint32_t h) {
  HeaderFields f{};
  bool mpeg25 = (h & (1u << 20)) == 0;
  f.lsf = mpeg25 ? 1 : 1 - ((h >> 19) & 1);
  uint32_t sampling = (h >> 10) & 3;
  f.rateIndex = sampling + (mpeg25 ? 6 : 3 * f.lsf);
  f.channels = ((h >> 6) & 3) == 3 ? 1 : 2;
  f.bitrateIndex = (h >> 12) & 15;
  f.padding = (h >> 9) & 1;
  return f;
}

// 128 kbit/s at 44100 Hz gives 417 bytes, or 418 with padding. The shift doubles the divisor for
// lsf, whose frames carry half the samples.
uint32_t FrameLength(uint32_t kbps, uint32_t rate, uint32_t lsf, uint32_t padding) {
  return static_cast<uint32_t>(kbps * 144000.0 / (rate << lsf) + padding);
}

// Number of frames times samples per frame over the rate: 417000 bytes in frames of 417 are 1000
// frames, at 44100 Hz 26122 ms. The length must not be 0.
uint32_t DurationMs(uint32_t dataBytes, uint32_t length, uint32_t lsf, uint32_t rate) {
  return static_cast<uint32_t>(static_cast<double>(dataBytes) / length * (lsf == 0 ? 2 : 1) * 576 / rate * 1000);
}

}  // namespace

// Needs eleven set sync bits and the layer bits of Layer III, and rejects bitrate index 15 and
// sampling index 3, which have no entry to look up. Sound data can match by chance, so SyncSearch
// compares further fields.
bool IsFrameHeader(uint32_t h) {
  return (h & 0xFFE00000u) == 0xFFE00000u && ((h >> 17) & 3) == 1 && ((h >> 12) & 15) != 15 && ((h >> 10) & 3) != 3;
}

bool ParseXing(const uint8_t* frame, XingHeader* x) {
  uint32_t id = (frame[1] >> 3) & 1;
  bool mono = (frame[3] >> 6) == 3;
  // The block follows the four header bytes and the side information, whose size depends on
  // version and channels: offset 36 for MPEG-1 stereo, 21 for MPEG-1 mono or MPEG-2 stereo, 13 for
  // MPEG-2 mono.
  size_t at = id == 1 ? (mono ? 4 + 17 : 4 + 32) : (mono ? 4 + 9 : 4 + 17);
  if (std::memcmp(frame + at, "Xing", 4) != 0) return false;
  x->mpeg1 = id;
  uint32_t sampling = (frame[2] >> 2) & 3;
  constexpr uint32_t kXingRates[3] = {44100, 48000, 32000};
  x->sampleRate = sampling == 3 ? 99999 : kXingRates[sampling] >> (id == 0 ? 1 : 0);
  const uint8_t* p = frame + at + 4;
  x->flags = BigEndian(p);
  p += 4;
  // The fields are optional and packed in the order of their flag bits, so p moves on only past
  // those present. With all of them at offset 36 the last byte read is number 155, so the caller
  // must supply 156.
  if (x->flags & 1) {
    x->frames = BigEndian(p);
    p += 4;
  }
  if (x->flags & 2) {
    x->bytes = BigEndian(p);
    p += 4;
  }
  if (x->flags & 4) {
    std::memcpy(x->toc, p, 100);
    p += 100;
  }
  x->vbrScale = (x->flags & 8) ? static_cast<int32_t>(BigEndian(p)) : -1;
  return true;
}

bool ParseMp3Info(FILE* f, Mp3Info* info, XingHeader* xing) {
  if (std::fseek(f, 0, SEEK_END) != 0) return false;
  long size = std::ftell(f);
  info->dataBytes = static_cast<uint32_t>(size);
  uint32_t word = 0;
  uint32_t tag = 0;
  if (ReadWord(f, 0, &word) && (word & 0xFFFFFF00u) == 0x49443300u && (word & 0xFF) == 2) {
    uint8_t b[4];
    // The tag's size has seven bits to a byte: 0, 0, 2, 1 means 2 * 128 + 1 = 257. It sets where
    // the header scan begins.
    if (std::fseek(f, 6, SEEK_SET) == 0 && std::fread(b, 1, 4, f) == 4)
      tag = ((b[0] * 128u + b[1]) * 128 + b[2]) * 128 + b[3];
  }
  uint32_t h = 0, i = 0;
  // Tries one byte offset after another, up to 65536 of them, and gives up early at the end of the
  // file.
  for (; i < 65536; i++) {
    if (!ReadWord(f, static_cast<long>(tag + i), &h)) return false;
    if ((h & 0xFFE00000u) == 0xFFE00000u && ((h >> 17) & 3) != 0 && ((h >> 12) & 15) != 15 && ((h >> 10) & 3) != 3 &&
        ((h >> 17) & 3) == 1)
      break;
  }
  if (i == 65536) return false;
  info->dataStart = tag + i;
  info->dataBytes -= tag + i;
  uint8_t last[128];
  // A 128-byte tag at the end is not sound, and counting it would lengthen the duration computed
  // from dataBytes.
  if (size >= 128 && std::fseek(f, size - 128, SEEK_SET) == 0 && std::fread(last, 1, 128, f) == 128 &&
      std::memcmp(last, "TAG", 3) == 0)
    info->dataBytes -= 128;
  HeaderFields hf = Fields(h);
  info->lsf = hf.lsf;
  info->sampleRate = kRates[hf.rateIndex];
  info->channels = hf.channels;
  if (info->sampleRate == 0) return false;
  uint8_t frame[156] = {};
  std::fseek(f, info->dataStart, SEEK_SET);
  size_t got = std::fread(frame, 1, sizeof frame, f);
  std::fseek(f, info->dataStart, SEEK_SET);
  // A file too short to fill the buffer is not tested for the block and is treated as constant
  // bitrate.
  if (got == sizeof frame && ParseXing(frame, xing)) {
    // Duration comes from the frame count: 1000 MPEG-1 frames at 44100 Hz last 26.12 s, and with
    // 400000 bytes the mean bitrate is 122500. A count of 0 gives bitrate 0 instead of a division
    // by zero.
    double s = (hf.lsf == 0 ? 2 : 1) * static_cast<double>(xing->frames) * 576 / info->sampleRate;
    info->bitrate = s > 0 ? static_cast<uint32_t>(xing->bytes * 8.0 / s) : 0;
    info->durationMs = static_cast<uint32_t>(s * 1000);
    info->dataBytes = xing->bytes;
    info->isVbr = 1;
    return true;
  }
  uint32_t kbps = kBitrates[hf.lsf][hf.bitrateIndex];
  uint32_t length = FrameLength(kbps, info->sampleRate, hf.lsf, hf.padding);
  // Bitrate index 0 without padding ends here, before DurationMs would divide by the length.
  if (length == 0) return false;
  info->durationMs = DurationMs(info->dataBytes, length, hf.lsf, info->sampleRate);
  info->isVbr = 0;
  info->bitrate = kbps * 1000;
  return true;
}

bool IsMp3File(const char* path) {
  FILE* f = path != nullptr ? std::fopen(path, "rb") : nullptr;
  if (f == nullptr) return false;
  Mp3Info info;
  XingHeader xing;
  bool ok = ParseMp3Info(f, &info, &xing);
  std::fclose(f);
  return ok;
}

Mp3FileSound::Mp3FileSound(bool registered) : SoundBuffer(registered), decoder_(std::make_unique<Mp3Decoder>()) {
  isMp3 = true;
}

// The duration is carried over but not the open file or the decoder; OpenFile or DecodeFrame makes
// a decoder when one is needed.
Mp3FileSound::Mp3FileSound(const Mp3FileSound& s) : SoundBuffer(s) {
  isMp3 = true;
  info.durationMs = s.info.durationMs;
}

Mp3FileSound::~Mp3FileSound() {
  // The thread reads through file_ and decoder_, so it must have ended before the file is closed
  // and the members go.
  StopAndJoin();
  Close();
}

// Searches a memory block for a header, fills info from it and returns that frame's length, not
// its position; 0 means none was found. The duration rests on info.dataBytes, which must be set
// already.
uint32_t Mp3FileSound::ParseFrameHeader(const uint8_t* b, uint32_t n) {
  for (uint32_t i = 0; i + 4 <= n; i++) {
    if (b[i] != 0xFF || b[i + 1] <= 0xE0 || ((b[i + 1] >> 1) & 3) == 0 || b[i + 2] >= 0xF0 ||
        ((b[i + 2] >> 2) & 3) == 3 || ((b[i + 1] >> 1) & 3) != 1)
      continue;
    HeaderFields hf = Fields(BigEndian(b + i));
    info.lsf = hf.lsf;
    info.sampleRate = kRates[hf.rateIndex];
    info.channels = hf.channels;
    uint32_t kbps = kBitrates[hf.lsf][hf.bitrateIndex];
    uint32_t length = FrameLength(kbps, info.sampleRate, hf.lsf, hf.padding);
    if (length == 0) return 0;
    info.durationMs = DurationMs(info.dataBytes, length, hf.lsf, info.sampleRate);
    info.isVbr = 0;
    info.bitrate = kbps * 1000;
    return length;
  }
  return 0;
}

int Mp3FileSound::OpenFile(const char* path) {
  if (path == nullptr) return 1;
  fileName = path;
  // Dropped first, so that a failed open leaves no format of the previous file behind.
  format.reset();
  Close();
  file_ = std::fopen(path, "rb");
  if (file_ == nullptr || !ParseMp3Info(file_, &info, &xing)) return 1;
  format = MakePcmFormat(info.channels, 16, info.sampleRate);
  // Parsing has moved the file position, so it is set back to the first frame for Read.
  std::fseek(file_, info.dataStart, SEEK_SET);
  if (decoder_ == nullptr) decoder_ = std::make_unique<Mp3Decoder>();
  return 0;
}

int Mp3FileSound::Open(const char* path) {
  if (OpenFile(path) != 0) {
    format.reset();
    return 1;
  }
  // frameBytes is one decoded frame: 1152 or 576 samples of two bytes for each channel, so 4608
  // for 44100 Hz stereo. The parser also accepts 8000, 11025 and 12000 Hz, which are refused here.
  switch (info.sampleRate) {
    case 32000:
    case 44100:
    case 48000: frameBytes = info.channels * 2304; break;
    case 16000:
    case 22050:
    case 24000: frameBytes = info.channels * 1152; break;
    default:
      LogKiv(1, "Mp3 file not supported, frequency must be 16000, 22050, 32000, 24000, 44100 or 48000 Hz.");
      format.reset();
      return 1;
  }
  dataLength = MsToBytes(info.durationMs, *format);
  // A multiple of frameBytes, so Read can fill a block with whole frames: 73728 bytes, or 16
  // frames, for 44100 Hz stereo.
  blockBytes = format->blockAlign * frameBytes * 4;
  return 0;
}

int Mp3FileSound::OpenNext(const char* path) {
  if (OpenFile(path) != 0) return 1;
  nextLength = MsToBytes(info.durationMs, *format);
  // Two frames are decoded and thrown away, so the next Read goes on after them. frameBytes and
  // dataLength remain those set by Open.
  std::vector<uint8_t> scratch(2 * frameBytes);
  Read(scratch.data(), static_cast<uint32_t>(scratch.size()));
  return 0;
}

int64_t Mp3FileSound::SyncSearch(uint32_t offset) {
  for (uint32_t i = 0; i < 65536; i++) {
    uint32_t h = 0;
    if (!ReadWord(file_, static_cast<long>(offset + i), &h)) return -1;
    if (!IsFrameHeader(h)) continue;
    HeaderFields hf = Fields(h);
    // Sync bits can turn up inside sound data, so a header counts only if its rate and its mono or
    // stereo kind agree with the opened file.
    if ((hf.channels == 1) == (info.channels == 1) && kRates[hf.rateIndex] == info.sampleRate) return offset + i;
  }
  return -1;
}

int64_t Mp3FileSound::Read(uint8_t* destination, uint32_t bytes) {
  if (destination == nullptr) return 1;
  if (file_ == nullptr || decoder_ == nullptr || frameBytes == 0) return 0;
  // Whole frames only: 10000 bytes at 4608 a frame ask for 2.
  uint32_t wanted = bytes / frameBytes;
  uint32_t frames = 0, produced = 0, last = 0;
  size_t r = 1;
  while (frames < wanted) {
    if (r == 0 && decoder_->Buffered() == 0) break;
    // When the decoder already holds more than a frame's capacity, nothing is read and it works
    // from its own store. The r of 0 then does not mean the end of the file, which is why the test
    // above also looks at Buffered.
    r = decoder_->Buffered() > kMp3FrameCapacity ? 0 : std::fread(inputBuffer_, 1, sizeof inputBuffer_, file_);
    uint32_t out = 0;
    uint32_t room = std::min(kMp3FrameCapacity, bytes - produced);
    Mp3Status s = decoder_->Decode(inputBuffer_, static_cast<uint32_t>(r), destination + produced, room, &out);
    while (s != Mp3Status::kOk) {
      if (s == Mp3Status::kError) {
        // The sixth resync without the counter being cleared in between gives up with -1, so a
        // badly damaged file cannot keep the loop searching.
        if (++resyncCount_ > 5) {
          goodFrames_ = 0;
          return -1;
        }
        // One byte past the start of the last piece read, so the search does not stop at the same
        // header again: a piece of 1000 bytes ending at 5000 began at 4000, and the search starts
        // at 4001.
        long back = std::ftell(file_) - static_cast<long>(r > 0 ? r - 1 : 0);
        int64_t found = SyncSearch(static_cast<uint32_t>(std::max(back, 0L)));
        if (found < 0) return produced;
        decoder_->Reset();
        std::fseek(file_, static_cast<long>(found), SEEK_SET);
      }
      r = std::fread(inputBuffer_, 1, sizeof inputBuffer_, file_);
      if (r == 0 && decoder_->Buffered() == 0) return produced;
      s = decoder_->Decode(inputBuffer_, static_cast<uint32_t>(r), destination + produced, room, &out);
      if (r == 0 && s == Mp3Status::kNeedMore) return produced;
    }
    // The eleventh successful decode clears both counters, so scattered errors in a long file do
    // not add up to the limit.
    if (++goodFrames_ > 10) goodFrames_ = resyncCount_ = 0;
    if (out > 0) frames++;
    produced += out;
    last = out;
  }
  // A short answer leaves the last frame's output out.
  if (produced < bytes && produced >= last) produced -= last;
  return produced;
}

int Mp3FileSound::SeekData(uint32_t p) {
  if (file_ == nullptr || dataLength == 0) return 1;
  double f = static_cast<double>(p) / dataLength;
  uint32_t offset = 0;
  if (info.isVbr) {
    // The table gives, for each percent of playing time, a position in 256ths of the data. At half
    // time an entry of 128 with 1000000 bytes gives offset 500000. At the very end q is 100 while
    // a stays 99, and the formula reaches 256, all of the data.
    auto q = static_cast<uint32_t>(std::clamp(f * 100, 0.0, 100.0));
    uint32_t a = std::min(q, 99u);
    double A = xing.toc[a], B = a < 99 ? xing.toc[a + 1] : 256;
    offset = static_cast<uint32_t>((A + (q - a) * (B - A)) * info.dataBytes * (1.0 / 256));
  } else {
    offset = static_cast<uint32_t>(f * info.dataBytes);
  }
  // The computed offset usually falls inside a frame, so the next matching header is looked for.
  // If none follows, 1 is returned and the decoder is not reset.
  int64_t found = SyncSearch(info.dataStart + offset);
  if (found < 0) return 1;
  ResetDecoder();
  std::fseek(file_, static_cast<long>(found), SEEK_SET);
  return 0;
}

// The error counters go with the decoder state, so that errors from the old position do not count
// against the new one.
void Mp3FileSound::ResetDecoder() {
  if (decoder_ != nullptr) decoder_->Reset();
  resyncCount_ = goodFrames_ = 0;
}

int Mp3FileSound::Rewind() {
  if (file_ == nullptr) return 1;
  std::fseek(file_, info.dataStart, SEEK_SET);
  ResetDecoder();
  return 0;
}

// Clearing the pointer makes repeated calls harmless, as from OpenFile and then the destructor.
// The decoder is kept for the next file.
int Mp3FileSound::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  return 0;
}

// Works without an open file. The room passed on is fixed, so `out` must hold kMp3FrameCapacity
// bytes whatever the input size.
Mp3Status Mp3FileSound::DecodeFrame(const uint8_t* input, uint32_t bytes, uint8_t* out, uint32_t* produced) {
  if (decoder_ == nullptr) decoder_ = std::make_unique<Mp3Decoder>();
  return decoder_->Decode(input, bytes, out, kMp3FrameCapacity, produced);
}

bool Mp3FileSound::HasSameFormat(const char* path) {
  if (path == nullptr) return false;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  Mp3Info other;
  XingHeader x;
  bool ok = ParseMp3Info(f, &other, &x);
  std::fclose(f);
  if (ok && format && !SameWaveFormat(MakePcmFormat(other.channels, 16, other.sampleRate), *format)) return true;
  LogKiv(0, "Wave file %s have different audio properties than %s.", path, fileName ? fileName->c_str() : "");
  return false;
}
