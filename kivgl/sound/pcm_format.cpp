/*
 * Describes PCM audio in bytes: builds a format, converts between time and position, and fades
 * samples in place. Conversions round down, and byte counts made from a time also stop on a frame
 * boundary, so that a position does not split a frame. The fades derive one gain per frame from
 * its distance within both pieces taken together, so the level runs on evenly across a wrap, and
 * ScaleFrame applies it to each channel.
 */
#include "sound/pcm_format.h"

#include <algorithm>

PcmFormat MakePcmFormat(uint32_t channels, uint32_t bits, uint32_t rate) {
  PcmFormat f;
  f.channels = static_cast<uint16_t>(channels);
  f.bitsPerSample = static_cast<uint16_t>(bits);
  f.samplesPerSecond = rate;
  f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
  f.averageBytesPerSecond = f.blockAlign * rate;
  return f;
}

bool SameWaveFormat(const PcmFormat& a, const PcmFormat& b) {
  return a.tag != b.tag || a.channels != b.channels || a.samplesPerSecond != b.samplesPerSecond ||
         a.averageBytesPerSecond != b.averageBytesPerSecond || a.blockAlign != b.blockAlign ||
         a.bitsPerSample != b.bitsPerSample || a.extraSize != b.extraSize;
}

uint32_t MsToBytes(int64_t ms, const PcmFormat& f) {
  if (ms <= 0 || f.blockAlign == 0) return 0;
  uint64_t a = f.averageBytesPerSecond;
  // Whole seconds and the remainder are converted apart. At 176400 bytes per second and 4-byte
  // frames, 3 ms is 529.2 bytes, cut to 529 here and to 528 by the next step.
  uint64_t b = a * static_cast<uint64_t>(ms / 1000) +
               static_cast<uint64_t>(static_cast<double>(a) * static_cast<double>(ms % 1000) * 0.001);
  b -= b % f.blockAlign;
  // Too long a time gives the largest 32-bit count of whole frames, 4294967292 for 4-byte frames.
  return static_cast<uint32_t>(std::min<uint64_t>(b, UINT32_MAX - UINT32_MAX % f.blockAlign));
}

uint32_t BytesToMs(uint32_t bytes, const PcmFormat& f) {
  uint32_t a = f.averageBytesPerSecond;
  if (a == 0) return 0;
  // At 176400 bytes per second, 264600 bytes are 500 ms for the remainder plus 1000 for the full
  // second.
  return static_cast<uint32_t>(static_cast<uint64_t>(bytes % a) * 1000 / a + static_cast<uint64_t>(bytes / a) * 1000);
}

uint32_t FadeBytes(const PcmFormat& f) {
  if (f.blockAlign == 0) return 0;
  auto n = static_cast<uint32_t>(static_cast<double>(f.averageBytesPerSecond) * 0.001);
  return n - n % f.blockAlign;
}

uint8_t SilenceByte(const PcmFormat& f) { return f.bitsPerSample == 8 ? 128 : 0; }

namespace {

// Scales the frame at p by gain.
void ScaleFrame(const PcmFormat& f, uint8_t* p, float gain) {
  for (uint32_t c = 0; c < f.channels; c++) {
    if (f.bitsPerSample == 8) {
      // 8-bit samples are unsigned around 128, so the gain scales the distance from there: 228 at
      // 0.5 becomes 178.
      p[c] = static_cast<uint8_t>(static_cast<int32_t>((static_cast<float>(p[c]) - 128.0f) * gain + 128.0f));
    } else {
      uint8_t* q = p + 2 * c;
      auto s = static_cast<int16_t>(q[0] | q[1] << 8);
      auto v = static_cast<int16_t>(static_cast<float>(s) * gain);
      q[0] = static_cast<uint8_t>(v);
      q[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
  }
}

}  // namespace

void FadeOut(const PcmFormat& f, const PcmPieces& p) {
  uint32_t total = p.firstBytes + p.secondBytes;
  if (total == 0 || f.blockAlign == 0) return;
  float inverse = 1.0f / static_cast<float>(total);
  // An 8-bit mono frame is one byte: its distance counts from the byte after.
  uint32_t less = f.bitsPerSample == 8 && f.channels == 1 ? 1 : 0;
  auto fade = [&](uint8_t* piece, uint32_t bytes, uint32_t after) {
    for (uint32_t i = 0; i + f.blockAlign <= bytes; i += f.blockAlign) {
      // Two 4-byte frames get the gains 1 and 0.5; four 8-bit mono bytes get 0.75, 0.5, 0.25 and
      // 0.
      uint32_t r = bytes - i + after - less;
      ScaleFrame(f, piece + i, static_cast<float>(r) * inverse);
    }
  };
  fade(p.first, p.firstBytes, p.secondBytes);
  fade(p.second, p.secondBytes, 0);
}

void FadeIn(const PcmFormat& f, const PcmPieces& p) {
  uint32_t total = p.firstBytes + p.secondBytes;
  if (total == 0 || f.blockAlign == 0) return;
  float inverse = 1.0f / static_cast<float>(total);
  auto fade = [&](uint8_t* piece, uint32_t bytes, uint32_t before) {
    // Two 4-byte frames get the gains 0 and 0.5. A partial frame at the end of a piece keeps its
    // bytes.
    for (uint32_t i = 0; i + f.blockAlign <= bytes; i += f.blockAlign)
      ScaleFrame(f, piece + i, static_cast<float>(before + i) * inverse);
  };
  fade(p.first, p.firstBytes, 0);
  fade(p.second, p.secondBytes, p.firstBytes);
}
