// zlib's whole-buffer compression, zlib opened at the first call.
#pragma once

#include <cstdint>

// zlib's codes that callers name (Z_OK, Z_MEM_ERROR).
constexpr int kZipOk = 0;
constexpr int kZipMemoryError = -4;

// The most bytes that compressing length bytes can take.
uint64_t ZipBound(uint64_t length);
// *out_length: the room of out on entry, the bytes written on return; the
// result is zlib's code.
int ZipCompress(uint8_t* out, uint64_t* out_length, const uint8_t* in, uint64_t length);
int ZipUncompress(uint8_t* out, uint64_t* out_length, const uint8_t* in, uint64_t length);
