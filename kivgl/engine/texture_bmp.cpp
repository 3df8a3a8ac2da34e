/*
 * Turns an uncompressed BMP into RGBA pixels for a texture, taking the header apart byte by byte
 * so that neither struct padding nor the machine's byte order matters. Header checks come first,
 * then the palette, then one padded row at a time is read and converted into a separate buffer.
 * The texture is written only after the last row has arrived, so a failure at an earlier step
 * leaves it as it was. The path variant opens and closes the file around the stream variant.
 */
#include "texture_bmp.h"

#include <memory>
#include <new>
#include <vector>

namespace {

uint32_t U16(const uint8_t* p) { return p[0] | (p[1] << 8); }
// The top byte is widened before its shift, as 0x80 << 24 does not fit a signed int.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

bool ReadAt(FILE* f, long offset, uint8_t* out, size_t n) {
  return std::fseek(f, offset, SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}

// Red, green, blue and alpha masks of 32-bit pixels stored as b, g, r, a.
bool PlainMasks(FILE* f) {
  uint8_t m[16];
  if (!ReadAt(f, 54, m, sizeof m)) return false;
  return U32(m) == 0x00FF0000 && U32(m + 4) == 0x0000FF00 && U32(m + 8) == 0x000000FF &&
         (U32(m + 12) == 0xFF000000 || U32(m + 12) == 0);
}

}  // namespace

bool TextureReadBmpFile(Texture* t, FILE* f) {
  uint8_t h[54];
  if (!ReadAt(f, 0, h, sizeof h) || h[0] != 'B' || h[1] != 'M') return false;
  uint32_t dataOffset = U32(h + 10);
  uint32_t headerSize = U32(h + 14);
  int32_t width = static_cast<int32_t>(U32(h + 18));
  int32_t rawHeight = static_cast<int32_t>(U32(h + 22));
  uint32_t bits = U16(h + 28);
  uint32_t compression = U32(h + 30);
  // A negative height stores the rows top-down.
  bool topDown = rawHeight < 0;
  // Negated in 64 bits, because the lowest 32-bit value has no positive counterpart; the range
  // check below then sees its true size.
  int64_t height = topDown ? -int64_t{rawHeight} : rawHeight;
  if (width < 1 || width > kTextureMaxSide || height < 1 || height > kTextureMaxSide) return false;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  // Compressed pixels (RLE, 16-bit bit fields) are refused; 32 bits may
  // name the plain layout as bit fields.
  if (compression != 0 && !(bits == 32 && compression == 3 && PlainMasks(f))) return false;
  if (headerSize < 40 || headerSize > 1024) return false;
  uint8_t palette[1024] = {};
  if (bits == 8) {
    // Files may hold fewer than 256 entries: what is there is read.
    if (std::fseek(f, 14 + static_cast<long>(headerSize), SEEK_SET) != 0) return false;
    if (std::fread(palette, 1, sizeof palette, f) < 4) return false;
  }
  // An offset that points into the headers is replaced by the usual start: 54, or 54 + 1024 = 1078
  // behind a full palette.
  uint32_t start = dataOffset >= 14 + headerSize ? dataOffset : (bits == 8 ? 1078 : 54);
  // Rows are padded to four bytes: 5 pixels of 24 bits take 15, so 16 are read.
  size_t rowBytes = (static_cast<size_t>(width) * bits / 8 + 3) & ~size_t{3};
  std::vector<uint8_t> row(rowBytes);
  std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[static_cast<size_t>(width) * height * 4]());
  if (!pixels || std::fseek(f, start, SEEK_SET) != 0) return false;
  for (int64_t y = 0; y < height; y++) {
    if (std::fread(row.data(), 1, rowBytes, f) != rowBytes) return false;
    uint8_t* out = pixels.get() + static_cast<size_t>(topDown ? height - 1 - y : y) * width * 4;
    for (int32_t x = 0; x < width; x++, out += 4) {
      const uint8_t* p = row.data() + static_cast<size_t>(x) * bits / 8;
      switch (bits) {
        case 8: {
          const uint8_t* e = palette + 4 * p[0];
          out[0] = e[2], out[1] = e[1], out[2] = e[0], out[3] = p[0] == 0 ? 0 : 255;
          break;
        }
        case 16: {
          uint32_t w = U16(p);
          // Five bits move to the top of each byte, so full white 0x7FFF gives 248, not 255.
          out[0] = (w >> 7) & 0xF8, out[1] = (w >> 2) & 0xF8, out[2] = (w << 3) & 0xFF, out[3] = 255;
          break;
        }
        default: out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = bits == 32 ? p[3] : 255;
      }
    }
  }
  t->width = width;
  t->height = static_cast<int32_t>(height);
  t->decodedPixels = std::move(pixels);
  if (bits == 8) {
    t->keyColor[0] = palette[2];
    t->keyColor[1] = palette[1];
    t->keyColor[2] = palette[0];
  }
  return true;
}

bool TextureReadBmp(Texture* t, const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  bool ok = TextureReadBmpFile(t, f);
  std::fclose(f);
  return ok;
}
