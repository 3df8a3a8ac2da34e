// What the texture name commands share with the bitmap filter: their hex
// operands and the HSV conversions of the hue and saturation commands.
#pragma once

#include <cstdint>
#include <string>

// The count digits at `at`, most significant first; other characters read 0.
int32_t HexDigitsValue(const std::string& s, size_t at, size_t count);
// Hue in degrees [0, 360) (0 without saturation), saturation, value 0 to 1.
void RgbToHsv(uint8_t r, uint8_t g, uint8_t b, float* h, float* s, float* v);
// The three channels of (h, s, v), each truncated; a hue is brought into
// [0, 360) first, and a sector of 6 (just below 360) is sector 0.
void HsvToRgb(float h, float s, float v, uint8_t* out);
