// String compression of the base package.
//
// mzip text: "Mzip" and an LZW code stream (codes of 9 to 12 bits, most
// significant bit first, 256 clears the dictionary, 257 ends the stream), or
// "mzip" and the stored bytes when the code stream would be longer.
// zip text: "_ZIP", the uncompressed length (32 bits, little-endian) and a
// zlib stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Machine;

// Writes the code stream of n bytes into out as far as capacity allows and
// returns its whole length, so a caller learns whether coding pays.
int64_t LzwEncode(const uint8_t* in, int64_t n, uint8_t* out, int64_t capacity);
// Appends the expansion of a code stream to out; false when the stream is
// damaged (an invalid code, no end code before the input ends) or the
// expansion would pass max_output bytes.
bool LzwDecode(const uint8_t* in, int64_t n, int64_t max_output, std::vector<uint8_t>* out);

// fun [S] S each.
int Native_mzip(Machine* m);
int Native_munzip(Machine* m);
int Native_zip(Machine* m);
int Native_unzip(Machine* m);
