// TGA reading.
#include "tga_file.h"

#include <cstring>
#include <vector>

namespace {

// A short read leaves the end-of-file value in every byte it did not fill.
void ReadOrFill(FILE* file, uint8_t* out, size_t n) {
  size_t got = fread(out, 1, n, file);
  if (got < n) memset(out + got, 0xFF, n - got);
}

}  // namespace

bool ReadTgaFile(FILE* file, ImageBuffer* image, ImageNotes* notes) {
  uint8_t h[18];
  ReadOrFill(file, h, sizeof h);
  int id_length = h[0], map_type = h[1], type = h[2], depth = h[16], descriptor = h[17];
  int16_t width = static_cast<int16_t>(h[12] | (h[13] << 8));
  int16_t height = static_cast<int16_t>(h[14] | (h[15] << 8));
  if (map_type != 0 || (type != 2 && type != 10) || (depth != 24 && depth != 32)) {
    AddNote(notes, LogWarning, "bad type %d %d %d\n", type, map_type, depth);
    return false;
  }
  AddNote(notes, LogDebug, "tga : %dx%d\n", width, height);
  if (!ImageAllocate(image, width, height, 24)) {
    AddNote(notes, LogInfo, "Creation of graphical Buffer failed.\n");
    return false;
  }
  uint8_t skipped[255];
  ReadOrFill(file, skipped, static_cast<size_t>(id_length));
  const size_t step = static_cast<size_t>(depth / 8);
  const bool top_down = (descriptor & 0x20) != 0;
  auto row_of = [&](int32_t n) { return image->row(top_down ? n : height - 1 - n); };
  if (type == 2) {
    std::vector<uint8_t> in(step * static_cast<size_t>(width));
    for (int32_t n = 0; n < height; n++) {
      ReadOrFill(file, in.data(), in.size());
      uint8_t* out = row_of(n);
      for (int32_t x = 0; x < width; x++) memcpy(out + 3 * x, in.data() + step * x, 3);
    }
    return true;
  }
  // Packets fill the rows left to right and may cross from one row to the
  // next; one that crosses the last row stops at the end of the picture.
  int32_t n = 0, x = 0;
  uint8_t* out = row_of(0);
  auto put = [&](const uint8_t* pixel) {
    memcpy(out + 3 * x, pixel, 3);
    if (++x == width) {
      x = 0;
      if (++n < height) out = row_of(n);
    }
    return n < height;
  };
  while (n < height) {
    uint8_t packet;
    ReadOrFill(file, &packet, 1);
    uint8_t pixel[4];
    if (packet >= 128) {
      ReadOrFill(file, pixel, step);
      for (int k = packet - 127; k > 0 && put(pixel); k--) {
      }
    } else {
      for (int k = packet + 1; k > 0; k--) {
        ReadOrFill(file, pixel, step);
        if (!put(pixel)) break;
      }
    }
  }
  return true;
}
