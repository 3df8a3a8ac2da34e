// The PCM formats of the sound engine and its conversions between
// milliseconds and byte positions.
#pragma once

#include <cstdint>

struct PcmFormat {
  uint16_t tag = 1;
  uint16_t channels = 0;
  uint32_t samplesPerSecond = 0;
  uint32_t averageBytesPerSecond = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;
};

// Tag 1, block align channels x bits / 8, average bytes block align x rate.
PcmFormat MakePcmFormat(uint32_t channels, uint32_t bits, uint32_t rate);
// True when any of the seven fields differs.
bool SameWaveFormat(const PcmFormat& a, const PcmFormat& b);
// Milliseconds to bytes, rounded down to whole frames; negative times are 0.
uint32_t MsToBytes(int64_t ms, const PcmFormat& f);
uint32_t BytesToMs(uint32_t bytes, const PcmFormat& f);
// The 1 ms fade length of a format, whole frames.
uint32_t FadeBytes(const PcmFormat& f);
// A stretch of bytes split in up to two pieces (a wrap of a circular memory).
struct PcmPieces {
  uint8_t* first = nullptr;
  uint32_t firstBytes = 0;
  uint8_t* second = nullptr;
  uint32_t secondBytes = 0;
};
// Falls from full level to near silence across both pieces.
void FadeOut(const PcmFormat& f, const PcmPieces& p);
// Rises from silence over the frames wholly inside the pieces.
void FadeIn(const PcmFormat& f, const PcmPieces& p);
uint8_t SilenceByte(const PcmFormat& f);
