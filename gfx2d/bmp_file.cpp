// BMP reading and writing. Sizes are refused before anything is allocated;
// rows are read one after another and never seek back, and the rows a short
// file lacks stay 0.
#include "bmp_file.h"

#include <sys/types.h>

#include <cstdlib>
#include <cstring>

#include "palette.h"

namespace {

// Together the 54 bytes that ReadBmpFile takes in one read, and the offset of the pixels in a file
// without a palette.
constexpr int kFileHeader = 14;
constexpr int kInfoHeader = 40;

// Put together byte by byte, low byte first, so neither the alignment of the buffer nor the byte
// order of the machine matters.
uint32_t Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void Put16(uint8_t* p, uint32_t v) { p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { Put16(p, v), Put16(p + 2, v >> 16); }

struct BmpHeader {
  uint32_t type, file_size, data_offset, header_size;
  int32_t width, height;
  uint32_t planes, bit_count, compression, image_size, colors_used;
};

// Offsets count from the start of the file, the 14 bytes of the file header included. Width and
// height are signed, since a negative height marks rows stored top down.
BmpHeader ParseHeader(const uint8_t* h) {
  return {Get16(h),
          Get32(h + 2),
          Get32(h + 10),
          Get32(h + 14),
          static_cast<int32_t>(Get32(h + 18)),
          static_cast<int32_t>(Get32(h + 22)),
          Get16(h + 26),
          Get16(h + 28),
          Get32(h + 30),
          Get32(h + 34),
          Get32(h + 46)};
}

// Reads up to n bytes; those past the end of the file stay as they were.
size_t ReadBytes(FILE* file, uint8_t* out, size_t n) { return fread(out, 1, n, file); }

bool SeekTo(FILE* file, int64_t offset) {
  return offset >= 0 && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// Nearest entry of the planes, remembered for the colours met last.
class NearestCache {
 public:
  // Fills each key with 0xFFFFFFFF, which no colour can equal because real keys end at 0xFFFFFF;
  // so an unused slot never passes for a hit.
  explicit NearestCache(const uint8_t* planes) : planes_(planes) { memset(keys_, 0xFF, sizeof keys_); }
  uint8_t Index(int32_t r, int32_t g, int32_t b) {
    uint32_t key = (r << 16) | (g << 8) | b;
    // The top 12 bits of the product choose one of the 4096 slots: key 1 goes to slot 2531.
    // Colours that share a slot replace each other, which costs a new search but never gives a
    // wrong index.
    uint32_t slot = (key * 2654435761u) >> 20;
    if (keys_[slot] != key)
      keys_[slot] = key, values_[slot] = static_cast<uint8_t>(NearestPaletteIndex(r, g, b, planes_));
    return values_[slot];
  }

 private:
  const uint8_t* planes_;
  uint32_t keys_[4096];
  uint8_t values_[4096];
};

// Converts one row without its padding. 8-bit indices go into an 8-bit picture unchanged, since
// the picture takes over the file's palette; everything else passes through r, g, b. The cache is
// used only for 16- and 24-bit files read into 8 bits.
void ConvertRow(const uint8_t* in, int32_t width, uint32_t file_bits, const uint8_t* file_planes, uint8_t* out,
                int32_t bits, NearestCache* nearest) {
  for (int32_t x = 0; x < width; x++) {
    int32_t r, g, b;
    if (file_bits == 8) {
      uint8_t i = in[x];
      if (bits == 8) {
        out[x] = i;
        continue;
      }
      r = file_planes[i], g = file_planes[256 + i], b = file_planes[512 + i];
    } else if (file_bits == 16) {
      uint32_t v = Get16(in + 2 * x);
      // Five bits a colour with the top bit ignored. Multiplying by 8 makes the highest level 248,
      // so 0x7FFF becomes 248, 248, 248 and not full white.
      b = (v & 31) * 8, g = ((v >> 5) & 31) * 8, r = ((v >> 10) & 31) * 8;
    } else {
      b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
    }
    if (bits == 8) {
      out[x] = nearest->Index(r, g, b);
    } else {
      out[3 * x] = static_cast<uint8_t>(b), out[3 * x + 1] = static_cast<uint8_t>(g),
              out[3 * x + 2] = static_cast<uint8_t>(r);
    }
  }
}

// Fills the first 54 bytes of both writers' output. The height goes in positive, so the rows must
// follow bottom up.
void PutInfoHeader(uint8_t* h, const ImageView& view, uint32_t file_size, uint32_t data_offset, uint32_t image_size,
                   uint32_t colors) {
  Put16(h, 0x4D42);
  Put32(h + 2, file_size);
  Put32(h + 6, 0);
  Put32(h + 10, data_offset);
  Put32(h + 14, kInfoHeader);
  Put32(h + 18, static_cast<uint32_t>(view.width));
  Put32(h + 22, static_cast<uint32_t>(view.height));
  Put16(h + 26, 1);
  Put16(h + 28, static_cast<uint32_t>(view.bits));
  Put32(h + 30, 0);
  Put32(h + 34, image_size);
  Put32(h + 38, 0);
  Put32(h + 42, 0);
  Put32(h + 46, colors);
  Put32(h + 50, colors);
}

}  // namespace

const uint8_t* FixedPalettePlanes() {
  // Built once, on the first call; later calls return the same table.
  static const auto planes = [] {
    static uint8_t p[768];
    // Entry 100 has the digits 2, 4, 4 in base 6 (72 + 24 + 4), which gives the colour 102, 204,
    // 204.
    for (int i = 0; i < 216; i++)
      p[i] = static_cast<uint8_t>(i / 36 * 51), p[256 + i] = static_cast<uint8_t>(i / 6 % 6 * 51),
      p[512 + i] = static_cast<uint8_t>(i % 6 * 51);
    // Fills entries 216 to 255 of all three planes with greys from 6 to 248; 0 and 255 are left
    // out because the cube already has black and white.
    for (int k = 0; k < 40; k++) p[216 + k] = p[472 + k] = p[728 + k] = static_cast<uint8_t>((k + 1) * 255 / 41);
    return p;
  }();
  return planes;
}

bool ReadBmpFile(FILE* file, const char* path, int32_t bits, ImageBuffer* image, ImageNotes* notes) {
  // Zeroed because a short file fills only part of it; an empty file then shows type 0 and is
  // refused.
  uint8_t raw[kFileHeader + kInfoHeader] = {};
  ReadBytes(file, raw, sizeof raw);
  BmpHeader h = ParseHeader(raw);
  if (h.type != 0x4D42) {
    AddNote(notes, LogInfo, "File \"%s\" isn't a BMP file : %d is found as file type.\n", path,
            static_cast<int>(h.type));
    return false;
  }
  // INT32_MIN is refused because its absolute value does not fit the 32-bit row numbers used
  // below.
  if (h.header_size < kInfoHeader || h.width < 1 || h.height == 0 || h.height == INT32_MIN) {
    AddNote(notes, LogInfo, "Loading Bitmap failed.\n");
    return false;
  }
  if (h.compression != 0) {
    AddNote(notes, LogInfo, "Unsupported type of BMP compression :%d", static_cast<int32_t>(h.compression));
    return false;
  }
  if (h.bit_count != 8 && h.bit_count != 16 && h.bit_count != 24) {
    AddNote(notes, LogInfo, "Unsupported type of BMP Plans count :%d\n", static_cast<int>(h.planes));
    return false;
  }
  int64_t rows = std::abs(static_cast<int64_t>(h.height));
  if (!ImageAllocate(image, h.width, rows, bits)) {
    AddNote(notes, LogInfo, "Loading Bitmap failed.\n");
    return false;
  }
  // The row size the file gives: from the image size, else what lies between
  // the data offset and the end of the file.
  int64_t row_size =
      h.image_size != 0 ? h.image_size / rows : (static_cast<int64_t>(h.file_size) - h.data_offset) / rows;
  uint8_t file_planes[768] = {};
  if (h.bit_count == 8) {
    // 0 stands for a full palette, and larger counts are cut to 256 so that the read stays inside
    // quads.
    uint32_t entries = h.colors_used == 0 || h.colors_used > 256 ? 256 : h.colors_used;
    uint8_t quads[256 * 4] = {};
    // The palette follows the info header at the length the file states: 40 bytes put it at offset
    // 54, 108 bytes at 122.
    if (SeekTo(file, kFileHeader + static_cast<int64_t>(h.header_size))) ReadBytes(file, quads, 4 * entries);
    for (uint32_t i = 0; i < entries; i++)
      file_planes[i] = quads[4 * i + 2], file_planes[256 + i] = quads[4 * i + 1], file_planes[512 + i] = quads[4 * i];
  }
  // The picture must carry the palette its indices refer to, and it has to be in place before the
  // cache below is built on it.
  if (bits == 8) {
    const uint8_t* planes = h.bit_count == 8 ? file_planes : FixedPalettePlanes();
    image->planes.assign(planes, planes + 768);
  }
  // A file whose pixels cannot be reached still counts as read, with its rows left at 0.
  if (!SeekTo(file, h.data_offset)) return true;
  int64_t row_bytes = static_cast<int64_t>(h.width) * (h.bit_count / 8);
  std::vector<uint8_t> in(static_cast<size_t>(row_bytes));
  NearestCache nearest(image->planes.empty() ? FixedPalettePlanes() : image->planes.data());
  for (int64_t i = 0; i < rows; i++) {
    size_t got = ReadBytes(file, in.data(), in.size());
    // A row cut short is completed with zeros, still converted, and then ends the loop.
    if (got < in.size()) memset(in.data() + got, 0, in.size() - got);
    // With a positive height the first row in the file is the lowest: of 10 rows, row 0 goes to y
    // = 9.
    int32_t y = static_cast<int32_t>(h.height > 0 ? rows - 1 - i : i);
    ConvertRow(in.data(), h.width, h.bit_count, file_planes, image->row(y), bits, &nearest);
    if (got < in.size()) break;
    // Skips the padding between rows: with 15 bytes of pixels and a row size of 16, one byte. A
    // row size no larger than the pixels is ignored, and the rows are read back to back.
    if (row_size > row_bytes && fseeko(file, static_cast<off_t>(row_size - row_bytes), SEEK_CUR) != 0) break;
  }
  return true;
}

std::vector<uint8_t> BmpSaveBytes(const ImageView& view) {
  size_t data = static_cast<size_t>(view.height) * view.pitch;
  std::vector<uint8_t> out(54 + data);
  // The image size is left 0; ReadBmpFile then works out the row size from the file size and data
  // offset, which gives the view's pitch again.
  PutInfoHeader(out.data(), view, static_cast<uint32_t>(data + 54), 54, 0, 0);
  uint8_t* p = out.data() + 54;
  // Fixed at 3 bytes a pixel, so callers must pass only 24-bit views.
  int32_t pixel_bytes = 3 * view.width;
  for (int32_t y = view.height - 1; y >= 0; y--, p += view.pitch) {
    memcpy(p, view.row(y), static_cast<size_t>(pixel_bytes));
    // At a width of 5, byte 14 is repeated in byte 15. The width must be at least 1, or there is
    // no last byte to copy.
    memset(p + pixel_bytes, p[pixel_bytes - 1], static_cast<size_t>(view.pitch - pixel_bytes));
  }
  return out;
}

int64_t BmpFileImageSize(const ImageView& view) {
  if (view.bits != 24 && view.bits != 8) return -1;
  // 55 is the 54 header bytes and the final 0; 1079 adds the 1024 bytes of the palette. A 24-bit
  // view of 10 rows with pitch 16 needs 215 bytes.
  return static_cast<int64_t>(view.height) * view.pitch + (view.bits == 24 ? 55 : 1079);
}

// out must hold BmpFileImageSize bytes, so the depth has to be 24 or 8. planes is read for 8 bits
// only.
void WriteBmpFileImage(const ImageView& view, const uint8_t* planes, uint8_t* out) {
  int64_t size = BmpFileImageSize(view);
  uint32_t offset = view.bits == 24 ? 54 : 1078;
  PutInfoHeader(out, view, static_cast<uint32_t>(size), offset, static_cast<uint32_t>(view.height) * view.pitch,
                view.bits == 8 ? 256 : 0);
  if (view.bits == 8) {
    for (int i = 0; i < 256; i++) {
      uint8_t* q = out + 54 + 4 * i;
      // The planes run red, green, blue, while a file entry is stored blue first.
      q[0] = planes[512 + i], q[1] = planes[256 + i], q[2] = planes[i], q[3] = 0;
    }
  }
  uint8_t* p = out + offset;
  for (int32_t y = view.height - 1; y >= 0; y--, p += view.pitch)
    memcpy(p, view.row(y), static_cast<size_t>(view.pitch));
  out[size - 1] = 0;
}
