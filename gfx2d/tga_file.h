// Targa files: true colour (type 2) and run-length true colour (type 10) of
// 24 or 32 bits, read into 24-bit pictures (the alpha byte is dropped).
#pragma once

#include <cstdio>

#include "image_buffer.h"

// False with the reason in the notes. Bytes past the end of the file read as
// all bits set; reading stops when every row is filled.
bool ReadTgaFile(FILE* file, ImageBuffer* image, ImageNotes* notes);
