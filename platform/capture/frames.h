// Capture frames as the capture package hands them to scripts: 3-byte
// pixels blue, green, red, rows of width x 3 bytes without padding, the
// bottom row first as device-independent bitmaps come.
#pragma once

#include <cstddef>
#include <cstdint>

// width x height x 3.
size_t CaptureFrameBytes(int32_t width, int32_t height);

// YUYV 4:2:2 (Y0 U Y1 V, BT.601 studio range) into a frame. A source
// shorter than the frame fills only its whole rows; the rows converted.
int32_t CaptureFromYuyv(const uint8_t* in, size_t length, int32_t width, int32_t height, uint8_t* frame);
// RGB24 (red first, top row first) into a frame, as CaptureFromYuyv.
int32_t CaptureFromRgb24(const uint8_t* in, size_t length, int32_t width, int32_t height, uint8_t* frame);

// A JPEG image (a motion-JPEG frame, which may lack its Huffman tables:
// the standard ones stand in) into a frame: an image larger than the frame
// fills it from its top-left corner, a smaller one only its part. The rows
// converted; 0 when the data is no image.
int32_t CaptureFromMjpeg(const uint8_t* in, size_t length, int32_t width, int32_t height, uint8_t* frame);

// Frame n of the synthetic source: eight colour bars moving right by four
// pixels a frame.
void CaptureTestPattern(uint32_t n, int32_t width, int32_t height, uint8_t* frame);

// Nearest-neighbour scaling of a frame (both sizes at least 1): output
// pixel (x, y) takes input pixel ((x * sx) >> 16, (y * sy) >> 16), with the
// steps sx = in_width * 65536 / out_width and sy likewise.
void CaptureScale(const uint8_t* in, int32_t in_width, int32_t in_height, uint8_t* out, int32_t out_width,
                  int32_t out_height);
