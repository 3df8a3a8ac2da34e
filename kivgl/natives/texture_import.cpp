/*
 * Turns 8-bit indexed bitmaps, 24-bit bitmaps and raw colour triples into the RGBA contents of an
 * existing texture. The entry points differ in how they read their arguments and set alpha, then
 * share one path: Convert fills uploadPixels with the rows reversed and records the new size, and
 * Upload passes that buffer to OpenGL or to the software copy. Callers must save the old size
 * before Convert, because Upload compares the two to choose between new storage and an update in
 * place. A successful import sets the session's checkMaterials; a failed one answers nil.
 */
#include "texture_import.h"

#include <memory>
#include <new>

#include "bitmaps2d.h"
#include "conventions.h"
#include "engine/texture.h"
#include "platform/gl/gl.h"
#include "platform/gl/glu.h"

namespace {

enum class Source { kIndexed, kRgb, kRaw };

// Powers of two from `least` to 1024.
bool SideAccepted(int32_t side, int32_t least) { return side >= least && side <= 1024 && (side & (side - 1)) == 0; }

// A new working buffer of w x h from pixel(x, source row, out), the
// texture's row y reading the source's row h - 1 - y; the texture untouched
// when memory is short.
template <typename Pixel>
bool Convert(Texture* t, int32_t w, int32_t h, Pixel pixel) {
  // The cast comes first so that the product is formed in size_t, not in int. The buffer stays
  // local until every pixel is written, and only then passes to the texture.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(w) * h * 4]);
  if (!buffer) return false;
  uint8_t* out = buffer.get();
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++, out += 4) pixel(x, h - 1 - y, out);
  t->uploadPixels = std::move(buffer);
  t->width = w, t->height = h;
  t->loaded = 1;
  t->needsReload = 0;
  return true;
}

// Acts on whichever texture is bound, so Upload binds first. A mode outside 0 to 3 changes
// nothing, which also keeps the index into kMin in range. Magnification has no mipmap variants, so
// modes 1 to 3 all use GL_LINEAR there.
void SetFilters(const Texture* t) {
  static constexpr GLint kMin[4] = {GL_NEAREST, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
  if (t->filterMode < 0 || t->filterMode > 3) return;
  Gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t->filterMode == 0 ? GL_NEAREST : GL_LINEAR);
  Gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, kMin[t->filterMode]);
}

// The working buffer into the OpenGL texture (in place when the size it
// had stays) or the software copy; the buffer is freed.
void Upload(const Session3d* s, Texture* t, Source source, int32_t oldWidth, int32_t oldHeight) {
  if (!s->openGl) {
    TextureFitPixels(t);
    TextureUpload(t);
    return;
  }
  // Taken before any resampling, which can change width and height; the later test for whole
  // compares again for that reason. With a least side of 16, a side of 8 is refused for indexed
  // images but accepted for others; 100 is refused for both, as 100 & 99 is 96, not 0.
  const bool sizeChanged = t->width != oldWidth || t->height != oldHeight;
  const int32_t least = source == Source::kIndexed ? 16 : 2;
  const bool outside = !SideAccepted(t->width, least) || !SideAccepted(t->height, least);
  if (outside && ((source == Source::kIndexed && !sizeChanged) || (source == Source::kRgb && sizeChanged)))
    TextureFitPixels(t);
  if (!t->uploadPixels || !GlAvailable() || GlCurrentContext() == 0) {
    t->uploadPixels.reset();
    return;
  }
  const GlCalls& gl = Gl();
  // A new name, or a resampled size, has no storage of this size yet.
  const bool whole = !t->hasGlName || t->width != oldWidth || t->height != oldHeight;
  if (!t->hasGlName) {
    gl.GenTextures(1, &t->glName);
    t->hasGlName = 1;
  }
  gl.BindTexture(GL_TEXTURE_2D, t->glName);
  if (source != Source::kRaw) SetFilters(t);
  const uint8_t* p = t->uploadPixels.get();
  if (whole)
    gl.TexImage2D(GL_TEXTURE_2D, 0, 4, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, p);
  else
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t->width, t->height, GL_RGBA, GL_UNSIGNED_BYTE, p);
  // Modes 1 to 3 get their smaller levels rebuilt from the new pixels, as an upload to level 0
  // alone would leave the old image in them. This has to come before the buffer is freed.
  if (t->filterMode != 0) GluBuild2DMipmaps(GL_TEXTURE_2D, 4, t->width, t->height, GL_RGBA, GL_UNSIGNED_BYTE, p);
  t->uploadPixels.reset();
}

int ImportBitmap(Machine* m, Source source) {
  Args args{m, 3};
  Session3d* s = SessionFromS3d(m, args[0]);
  Texture* t = SessionTextureFromHTx3d(m, s, args[1]);
  if (t == nullptr || !IsBitmapValue(m, args[2])) return args.Answer(kNil);
  const bool indexed = source == Source::kIndexed;
  // Rows are read by the bitmap's own depth: another depth would overrun them.
  const Pixels p = PixelsOf(m, args[2]);
  if (p.data == nullptr || p.bits != (indexed ? 8 : 24) || p.width <= 0 || p.height <= 0) return args.Answer(kNil);
  uint8_t table[256][3];
  if (indexed && !BitmapColorTable(m, args[2], table)) return args.Answer(kNil);
  // Convert overwrites both fields, so this is the last moment the old size can be read.
  const int32_t oldWidth = t->width, oldHeight = t->height;
  bool converted;
  if (indexed) {
    converted = Convert(t, p.width, p.height, [&](int32_t x, int32_t y, uint8_t* out) {
      // Palette index 0 is the transparent one, whatever its colour: its alpha is 0 and every
      // other index gets 255. Entry 0 then becomes the texture's key colour.
      const uint8_t i = p.row(y)[x];
      out[0] = table[i][0], out[1] = table[i][1], out[2] = table[i][2], out[3] = i == 0 ? 0 : 255;
    });
    if (converted) {
      t->hasAlpha = 1;
      for (int c = 0; c < 3; c++) t->keyColor[c] = table[0][c];
    }
  } else {
    const uint8_t key[3] = {t->keyColor[0], t->keyColor[1], t->keyColor[2]};
    converted = Convert(t, p.width, p.height, [&](int32_t x, int32_t y, uint8_t* out) {
      // The bitmap stores blue, green, red. With the key 10, 20, 30 the bytes 30, 20, 10 match and
      // get alpha 0; the match is exact, without keyTolerance.
      const uint8_t* bgr = p.at(x, y);
      out[0] = bgr[2], out[1] = bgr[1], out[2] = bgr[0];
      out[3] = out[0] == key[0] && out[1] == key[1] && out[2] == key[2] ? 0 : 255;
    });
  }
  if (!converted) return args.Answer(kNil);
  Upload(s, t, source, oldWidth, oldHeight);
  s->checkMaterials = 1;
  return args.Answer(IntValue(0));
}

}  // namespace

int Native_M3updateTexture(Machine* m) { return ImportBitmap(m, Source::kIndexed); }

int Native_M3updateTexture16(Machine* m) { return ImportBitmap(m, Source::kRgb); }

int TextureLoadPixels(Machine* m, const uint8_t* pixels, int32_t width, int32_t height) {
  MachineInterface* k = KivKernel();
  // Only the handle is pulled. The S3d stays on the stack, and its place takes the result on both
  // ways out.
  Value handle = k->StackPull(m);
  Session3d* s = SessionFromS3d(m, k->StackPeek(m, 0));
  Texture* t = SessionTextureFromHTx3d(m, s, handle);
  const bool sized = width > 0 && height > 0 && width <= kTextureMaxSide && height <= kTextureMaxSide;
  const int32_t oldWidth = t == nullptr ? 0 : t->width, oldHeight = t == nullptr ? 0 : t->height;
  if (t == nullptr || pixels == nullptr || !sized ||
      !Convert(t, width, height, [&](int32_t x, int32_t y, uint8_t* out) {
        // Rows are packed without padding: at width 4, pixel x = 1 of row 2 starts at byte (2 * 4
        // + 1) * 3 = 27.
        const uint8_t* rgb = pixels + (static_cast<size_t>(y) * width + x) * 3;
        out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2], out[3] = 255;
      })) {
    k->StackPoke(m, 0, kNil);
    return 0;
  }
  Upload(s, t, Source::kRaw, oldWidth, oldHeight);
  s->checkMaterials = 1;
  k->StackPoke(m, 0, handle);
  return 0;
}
