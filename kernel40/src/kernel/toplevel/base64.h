// Base64 with the RFC 4648 alphabet and "=" padding, over byte buffers, and
// the two natives of the system package.
#pragma once

#include <cstdint>

struct Machine;

// 0 for n <= 0, else 4 * ceil(n / 3).
int64_t Base64EncodedLength(int64_t n);
// 3 for n <= 4, else n * 3 / 4: the room for a text of n characters before
// its padding is taken off.
int64_t Base64DecodedLength(int64_t n);

// *length holds the room of out on entry and the written length on return.
// 0 when done; 1 with length 0 when there is no input; 1 with the needed
// length when out is missing or too small. No NUL is written.
int Base64Encode(char* out, int64_t* length, const void* bytes, int64_t n);
// As Base64Encode, and 2 with length 0 when n is not a multiple of 4.
// Bytes outside the alphabet are not refused: they give unspecified bits.
int Base64Decode(uint8_t* out, int64_t* length, const char* text, int64_t n);

// fun [S] S: every byte of the string, NULs included.
int Native_base64_encode(Machine* m);
// fun [S] S: the decoded bytes, which may hold NULs.
int Native_base64_decode(Machine* m);
