// Package source files: reading one whole into a compile context, with the
// external codecs and the byte-difference and enciphered forms undone.
#pragma once

#include <cstdint>

#include "kernel/compiler/lexer.h"

// Exported as "codec" by codec libraries. Called with (data, capacity, length,
// &needed): 0 leaves the data as it was, -1 asks for a buffer of `needed`
// bytes and is called again on it (then `needed` answers the new length),
// anything else means decoded (no further codec runs).
extern "C" {
typedef int (*CodecFunction)(char* data, int32_t capacity, int32_t length, int32_t* needed);
}

constexpr int32_t kCodecMax = 16;

// Reads the file into the context's own buffer (released by SourceFree),
// decodes it and starts the scanner on it. 0, -1 when the file does not
// open, or kSourceNoMemory.
constexpr int kSourceNoMemory = -2;
int SourceLoadFile(CompileContext* c, const char* path);

int CodecClearAll();
// -1 when the table is full (the codec is not used), else 0.
int CodecAdd(CodecFunction codec);
// Runs the codecs in order over the malloc'd buffer, which it may replace by
// a larger one, and its length. The buffer always has room for a NUL after
// the length. 0, or the first non-zero result of a codec.
int CodecApplyAll(char** buffer, int32_t* length);

// Deciphers the n bytes of an enciphered file in place: bytes 0 to 3 become
// blanks, the rest is deciphered from the key words.
void PackageDecipher(char* buffer, int32_t n, const uint32_t key[4]);
// The writing side: the signature, then the text's blocks (the last one
// padded with zero bytes). `out` holds PackageEncipheredSize(n) bytes.
int64_t PackageEncipheredSize(int32_t n);
void PackageEncipher(const char* text, int32_t n, const uint32_t key[4], char* out);

uint32_t ReadLe32(const unsigned char* p);
void WriteLe32(unsigned char* p, uint32_t w);
