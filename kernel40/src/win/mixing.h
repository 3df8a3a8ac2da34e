// Mixing of sound sample buffers: _mix8 (unsigned 8-bit) and _mix16 (signed
// 16-bit little-endian), each a list of [volume samples] pairs in 1/256.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kernel/env.h"

struct MixInput {
  int64_t volume;  // nil and negative volumes count as 0
  std::string samples;
};
struct MixResult {
  std::string samples;
  int32_t clips = 0;
};

// The mix of the inputs whose byte length matches the first one's (for 16
// bits, its even part); nothing when the first is missing or too short.
// Products and sums are 64-bit and saturate, so clips count the true value.
bool Mix8(const std::vector<MixInput>& inputs, int64_t master, MixResult* out);
bool Mix16(const std::vector<MixInput>& inputs, int64_t master, MixResult* out);

std::span<const NativeRecord> MixNatives();
