// JPEG and PNG files decoded into RGBA pixels, bottom row first.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

struct ImagePixels {
  std::unique_ptr<uint8_t[]> rgba;
  int32_t width = 0;
  int32_t height = 0;
};

// Decode the open file from its start; false (out untouched) for a file that
// is not of the type, fails to decode, has a side outside 1..max_side or
// whose pixels cannot be allocated. Alpha is 255 where the file has none.
bool ImageReadJpeg(FILE* file, int32_t max_side, ImagePixels* out);
bool ImageReadPng(FILE* file, int32_t max_side, ImagePixels* out);
