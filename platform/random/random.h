// The process-wide rand/srand generator (0 to 32767).
#pragma once

#include <cstdint>

constexpr int kPlatformRandMax = 32767;

int PlatformRand();
void PlatformSrand(uint32_t seed);
