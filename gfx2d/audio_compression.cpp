/*
 * Transforms blocks of raw sound bytes: packing to fewer bits, changing the rate, gating noise,
 * normalising, measuring levels and coding GSM frames. Packing, rate and GSM functions return new
 * vectors, while the gate and normaliser rewrite the caller's samples. Gate, normaliser and GSM
 * code share one body for both sample sizes through Width, which presents samples as signed
 * distances from the middle. A GSM stream depends on the coder's running state, so its frames must
 * pass through one coder in order.
 */
#include "audio_compression.h"

#include <gsm/gsm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Going through uint16_t and then int16_t restores the sign: bytes FF FF give -1.
int16_t Sample16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8)); }
void Store16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8);
}

// Samples of either width read and written as distances from the middle.
struct Width {
  int bytes;
  int32_t full_scale;
  int32_t Get(const uint8_t* p) const { return bytes == 1 ? p[0] - 128 : Sample16(p); }
  void Set(uint8_t* p, int32_t v) const {
    if (bytes == 1) {
      p[0] = static_cast<uint8_t>(v + 128);
    } else {
      Store16(p, v);
    }
  }
};
// Full scale is the largest positive value, so a peak of -128 is scaled to -127 and the result
// fits on both sides.
constexpr Width kWidth8{1, 127};
constexpr Width kWidth16{2, 32767};

void Gate(const Width& w, uint8_t* samples, size_t length, int threshold, int run_length) {
  if (run_length <= 0) return;
  size_t count = length / static_cast<size_t>(w.bytes);
  int remaining = run_length;
  for (size_t i = 0; i < count; ++i) {
    // A sample exactly at the threshold counts as quiet. A loud one restarts the count.
    if (std::abs(w.Get(samples + i * w.bytes)) > threshold) {
      remaining = run_length;
      continue;
    }
    if (--remaining > 0) continue;
    // At least run_length samples have been counted by now, so the start index cannot wrap below
    // zero. With run_length 3 and seven quiet samples, 0 to 2 and 3 to 5 are silenced and sample 6
    // is kept.
    for (size_t j = i + 1 - static_cast<size_t>(run_length); j <= i; ++j) w.Set(samples + j * w.bytes, 0);
    remaining = run_length;
  }
}

void Normalise(const Width& w, uint8_t* samples, size_t length) {
  size_t count = length / static_cast<size_t>(w.bytes);
  int32_t peak = 0;
  for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(w.Get(samples + i * w.bytes)));
  // Silence has no peak to scale by, and the division below would be by zero.
  if (peak == 0) return;
  for (size_t i = 0; i < count; ++i) {
    uint8_t* p = samples + i * w.bytes;
    // Multiplying first keeps precision and still fits 32 bits: 32768 * 32767 is below 2^31. An
    // 8-bit distance of 25 with peak 50 becomes 25 * 127 / 50 = 63.
    w.Set(p, w.Get(p) * w.full_scale / peak);
  }
}

const Width& WidthOf(int sample_bytes) { return sample_bytes == 1 ? kWidth8 : kWidth16; }

}  // namespace

Bytes AudioCrunch4(const uint8_t* in, size_t length) {
  Bytes out(length / 2);
  // Keeps the high four bits of each sample, the first in the high half: 12 and AB (hex) pack to
  // 1A. An odd last byte is dropped.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>((in[2 * i] & 0xF0) | in[2 * i + 1] >> 4);
  return out;
}

Bytes AudioDecrunch4(const uint8_t* in, size_t length) {
  Bytes out(2 * length);
  for (size_t i = 0; i < length; ++i) {
    out[2 * i] = in[i] & 0xF0;
    out[2 * i + 1] = static_cast<uint8_t>((in[i] & 0x0F) << 4);
  }
  return out;
}

Bytes AudioCrunch2(const uint8_t* in, size_t length) {
  Bytes out(length / 4);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t* s = in + 4 * i;
    // The top two bits of four samples, first sample highest: C0 80 40 00 (hex) pack to E4. Up to
    // three trailing bytes are dropped.
    out[i] = static_cast<uint8_t>((s[0] & 0xC0) | ((s[1] >> 2) & 0x30) | ((s[2] >> 4) & 0x0C) | s[3] >> 6);
  }
  return out;
}

Bytes AudioDecrunch2(const uint8_t* in, size_t length) {
  Bytes out(4 * length);
  for (size_t i = 0; i < length; ++i) {
    for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<uint8_t>(((in[i] >> (6 - 2 * k)) & 3) << 6);
  }
  return out;
}

Bytes AudioHalveRate(const uint8_t* in, size_t length) {
  Bytes out(length / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = in[2 * i];
  return out;
}

Bytes AudioDoubleRate(const uint8_t* in, size_t length) {
  Bytes out(2 * length);
  for (size_t i = 0; i < length; ++i) {
    out[2 * i] = in[i];
    // The inserted sample is the mean of its neighbours, and the last one is repeated: 10, 20
    // becomes 10, 15, 20, 20.
    out[2 * i + 1] = i + 1 < length ? static_cast<uint8_t>((in[i] + in[i + 1]) / 2) : in[i];
  }
  return out;
}

void AudioNoiseGate8(uint8_t* samples, size_t length, int threshold, int run_length) {
  Gate(kWidth8, samples, length, threshold, run_length);
}
void AudioNoiseGate16(uint8_t* samples, size_t length, int threshold, int run_length) {
  Gate(kWidth16, samples, length, threshold, run_length);
}
void AudioNormalise8(uint8_t* samples, size_t length) { Normalise(kWidth8, samples, length); }
void AudioNormalise16(uint8_t* samples, size_t length) { Normalise(kWidth16, samples, length); }

int32_t AudioLevel8(const uint8_t* in, size_t length) {
  if (length == 0) return 0;
  int64_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum += std::abs(static_cast<int8_t>(in[i]));
  return static_cast<int32_t>(sum / static_cast<int64_t>(length));
}

int32_t AudioLevel16(const uint8_t* in, size_t length) {
  size_t count = length / 2;
  if (count == 0) return 0;
  int64_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum += std::abs(static_cast<int32_t>(Sample16(in + 2 * i)));
  return static_cast<int32_t>(sum / static_cast<int64_t>(count));
}

Bytes AudioGsmEncode(gsm_state* coder, const uint8_t* in, size_t length, int sample_bytes, int32_t noise_level) {
  const Width& w = WidthOf(sample_bytes);
  // Only whole frames are coded: 500 8-bit samples give 3 frames and the last 20 are dropped.
  size_t frame_bytes = kGsmFrameSamples * static_cast<size_t>(w.bytes), frames = length / frame_bytes;
  Bytes out;
  out.reserve(frames * (1 + kGsmFrameBytes));
  gsm_signal signal[kGsmFrameSamples];
  for (size_t f = 0; f < frames; ++f) {
    const uint8_t* frame = in + f * frame_bytes;
    int64_t distance = 0;
    for (size_t i = 0; i < kGsmFrameSamples; ++i) {
      int32_t v = w.Get(frame + i * w.bytes);
      distance += std::abs(v);
      // 8-bit distances are widened to the coder's 16-bit range; -128 * 256 is -32768, which just
      // fits.
      signal[i] = static_cast<gsm_signal>(w.bytes == 1 ? v * 256 : v);
    }
    // The mean is never negative, so a noise level of 0 or below codes every frame. A silent frame
    // skips the coder and leaves its state untouched.
    if (distance / static_cast<int64_t>(kGsmFrameSamples) < noise_level) {
      out.push_back(0);
      continue;
    }
    out.push_back(1);
    size_t at = out.size();
    out.resize(at + kGsmFrameBytes);
    gsm_encode(coder, signal, out.data() + at);
  }
  return out;
}

Bytes AudioGsmDecode(gsm_state* coder, const uint8_t* in, size_t length, int sample_bytes) {
  const Width& w = WidthOf(sample_bytes);
  size_t records = 0;
  // A first pass counts the records to size the output. A cut last record carries the position
  // past the end but still counts.
  for (size_t at = 0; at < length; at += in[at] == 0 ? 1 : 1 + kGsmFrameBytes) ++records;
  size_t frame_bytes = kGsmFrameSamples * static_cast<size_t>(w.bytes);
  Bytes out(records * frame_bytes);
  for (size_t r = 0, at = 0; r < records; ++r) {
    uint8_t* frame = out.data() + r * frame_bytes;
    // Starts as silence, which is what remains for a marker of 0 or a frame that is refused.
    gsm_signal signal[kGsmFrameSamples] = {};
    if (in[at] != 0) {
      gsm_byte coded[kGsmFrameBytes] = {};
      // The position is below length for each counted record, so the subtraction cannot wrap. With
      // 10 bytes left after the marker, 10 are copied and 23 stay zero.
      std::memcpy(coded, in + at + 1, std::min(kGsmFrameBytes, length - at - 1));
      gsm_decode(coder, coded, signal);
      at += 1 + kGsmFrameBytes;
    } else {
      ++at;
    }
    for (size_t i = 0; i < kGsmFrameSamples; ++i) {
      if (w.bytes == 1) {
        // Keeps the high byte and moves the middle to 128, wrapping in 8 bits: 0 gives 128, and
        // -256 gives 255 + 128 = 383, stored as 127.
        frame[i] = static_cast<uint8_t>((static_cast<uint16_t>(signal[i]) >> 8) + 128);
      } else {
        Store16(frame + 2 * i, signal[i]);
      }
    }
  }
  return out;
}
