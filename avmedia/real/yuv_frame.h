// Planar YUV 4:2:0 frames into 24-bit blue-green-red rows through one
// process-wide lookup table, and the names of the Real player's formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The 32-bit little-endian number of four characters ("I420" is 0x30323449).
constexpr uint32_t FourCc(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

// 64 x 128 x 128 entries of blue, green, red; entry (yi, ui, vi) is for
// Y = 4 yi, U = 2 ui, V = 2 vi.
constexpr size_t kYuvTableBytes = 0x300000;

// Builds the table once (it is never freed); 0, or -1 when it cannot be allocated.
int BuildYuvTable();
// The table, or null before it is built.
const uint8_t* YuvTable();

// Bytes of the frame buffer a frame of this size gets: rows of 3 x width
// bytes plus (3 x width) mod 4, of which only 3 x width are written.
size_t RealFrameBytes(int32_t width, int32_t height);

// Bytes an I420 image of this size holds: the Y plane, then the U and V
// planes of half the width and height (rounded up for odd sizes).
size_t I420ImageBytes(int32_t width, int32_t height);

// Converts an I420 image of image_bytes into out (3 x width x height bytes,
// top row first) through the built table. False, writing nothing, when the
// sizes are not positive or the image is shorter than its planes.
bool ConvertI420(const uint8_t* image, size_t image_bytes, int32_t width, int32_t height, uint8_t* out);

// Converts rows of blue, green, red, bottom row first and pitch bytes
// apart, into an I420 image of I420ImageBytes(width, height) bytes (studio
// range, as the table reads it); each chroma sample is the mean colour of
// its 2 x 2 block, of the pixels an odd edge has.
void ConvertBottomUpBgrToI420(const uint8_t* rows, size_t pitch, int32_t width, int32_t height, uint8_t* out);

// "REAL FORMAT ..." for a compression code.
std::string RealFormatName(uint32_t code);
// The four characters of a code as text (a zero byte shows as '.').
std::string FourCcText(uint32_t code);
