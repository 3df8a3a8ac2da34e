// Windows BMP files: the reader of uncompressed 8-, 16- and 24-bit files into
// 24- or 8-bit pictures, and the byte layouts of the two writers (the saved
// 24-bit file and the in-memory file image of 24- and 8-bit bitmaps).
#pragma once

#include <cstdio>
#include <vector>

#include "image_buffer.h"

// Reads the file into a picture of `bits` (24 or 8). 8-bit pictures take the
// file's palette (entries it lacks are black) or, from 16- and 24-bit files,
// the fixed palette, each pixel mapped to its nearest entry. False with the
// reason in the notes (`path` names the file there).
bool ReadBmpFile(FILE* file, const char* path, int32_t bits, ImageBuffer* image, ImageNotes* notes);

// The palette of 16- and 24-bit files read into 8 bits: a 6 x 6 x 6 cube
// (entry 36r + 6g + b, levels 0, 51, ... 255) and 40 greys.
const uint8_t* FixedPalettePlanes();

// The 24-bit file written for a 24-bit view: rows bottom up, each padded
// with copies of its last byte.
std::vector<uint8_t> BmpSaveBytes(const ImageView& view);

// Bytes of the in-memory file image of a 24- or 8-bit view (header, the
// palette for 8 bits, rows, one final 0); -1 for another depth.
int64_t BmpFileImageSize(const ImageView& view);
// Writes that many bytes; planes (256 reds, greens, blues) for 8 bits.
void WriteBmpFileImage(const ImageView& view, const uint8_t* planes, uint8_t* out);
