// M3filter: colour commands applied in place to a 24-bit bitmap's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/machine.h"

// Applies the commands of the text, one after the other, to the 3-byte
// triples of the bytes (those that fit whole); 1 when a key command was
// read, else 0.
int RunBitmapFilter(const char* text, size_t length, uint8_t* pixels, size_t byteCount);

int Native_M3filter(Machine* m);
