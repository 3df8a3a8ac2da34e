// The sound transforms of AudioCmp.pkg on whole blocks of samples: 8-bit
// sound is unsigned with middle 128, 16-bit sound signed little-endian with
// middle 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

Bytes AudioCrunch4(const uint8_t* in, size_t length);
Bytes AudioDecrunch4(const uint8_t* in, size_t length);
Bytes AudioCrunch2(const uint8_t* in, size_t length);
Bytes AudioDecrunch2(const uint8_t* in, size_t length);
Bytes AudioHalveRate(const uint8_t* in, size_t length);
Bytes AudioDoubleRate(const uint8_t* in, size_t length);

// Silences each run of run_length quiet samples (within threshold of the
// middle) in place; the count starts as after a loud sample.
void AudioNoiseGate8(uint8_t* samples, size_t length, int threshold, int run_length);
void AudioNoiseGate16(uint8_t* samples, size_t length, int threshold, int run_length);
// Rescales every sample so that the peak reaches full scale (nothing for
// silence).
void AudioNormalise8(uint8_t* samples, size_t length);
void AudioNormalise16(uint8_t* samples, size_t length);
// Mean absolute value of the bytes read as signed, or of the 16-bit samples;
// 0 without samples.
int32_t AudioLevel8(const uint8_t* in, size_t length);
int32_t AudioLevel16(const uint8_t* in, size_t length);

// GSM 06.10 streams: per 160 samples a byte 0 (a frame whose mean distance
// from the middle is below the noise level) or a byte 1 and the 33-byte frame.
struct gsm_state;
constexpr size_t kGsmFrameSamples = 160;
constexpr size_t kGsmFrameBytes = 33;
Bytes AudioGsmEncode(gsm_state* coder, const uint8_t* in, size_t length, int sample_bytes, int32_t noise_level);
// Reads any bytes: a record cut short decodes as if zero-padded, a frame
// libgsm refuses as silence.
Bytes AudioGsmDecode(gsm_state* coder, const uint8_t* in, size_t length, int sample_bytes);
