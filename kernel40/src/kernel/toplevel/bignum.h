// The BigNum package: 128-bit two's-complement integers for public-key
// arithmetic. Results wrap modulo 2^128; no operation changes its arguments.
//
// BigN: a raw block of 4 words holding 8 unsigned 16-bit limbs, limb 0 least
// significant, so its 16 bytes are the number in little-endian order; the
// sign is bit 15 of limb 7.
#pragma once

#include <cstdint>

struct Machine;

constexpr int32_t kBigNFields = 4;
constexpr int32_t kBigNBytes = 16;

// Registers "BigNum" in front of the environment on the stack top.
int RegisterBigNumPackage(Machine* m);
