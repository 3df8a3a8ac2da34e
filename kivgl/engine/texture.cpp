/*
 * Carries an image from file to renderer. A load fills decodedPixels and fits them to an accepted
 * size; TextureUpload takes uploadPixels, four bytes a pixel, and turns them into a GL texture or
 * a three-byte softPixels block, as isGl decides. Both pixel buffers share one width and height,
 * which change together with the buffer being fitted. The GL calls act on the current context, and
 * reading back or uploading leaves the texture bound.
 */
#include "texture.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/gl/gl.h"
#include "platform/gl/glu.h"
#include "platform/images/images.h"
#include "texture_bmp.h"

Texture::Texture(bool gl) : isGl(gl ? 1 : 0) { type = kTypeTexture; }

Texture::~Texture() {
  if (hasGlName && isGl && GlAvailable()) Gl().DeleteTextures(1, &glName);
}

size_t TextureNameSkipPrefix(const std::string& name) {
  if (name.empty() || name[0] != '%') return 0;
  size_t end = name.find('%', 1);
  return end == std::string::npos ? name.size() : end + 1;
}

void TextureSetFilter(Texture* t, int32_t mode) {
  if (mode < 0 || mode > 2) return;
  // Kept even when nothing is loaded, so the next upload uses it.
  t->filterMode = mode;
  if (!t->loaded || !t->isGl) return;
  std::unique_ptr<uint8_t[]> pixels = TextureReadBack(t);
  // On failure the present GL texture stays in use with its old filters.
  if (!pixels) return;
  t->uploadPixels = std::move(pixels);
  TextureUpload(t);
}

std::unique_ptr<uint8_t[]> TextureReadBack(const Texture* t) {
  if (!t->hasGlName || !GlAvailable()) return nullptr;
  const size_t bytes = static_cast<size_t>(t->width) * t->height * 4;
  // Zeroed, so the buffer has defined contents even if GL writes nothing.
  std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[bytes]());
  if (!pixels) return nullptr;
  TextureBind(t);
  Gl().GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.get());
  return pixels;
}

void TextureDeleteGlName(Texture* t) {
  if (t->hasGlName && GlAvailable()) Gl().DeleteTextures(1, &t->glName);
  t->hasGlName = 0;
}

void TextureSetFileName(Texture* t, const std::string& name) {
  t->fileName = name;
  t->needsReload = 1;
}

namespace {

bool ReadImage(Texture* t, FILE* f, bool (*read)(FILE*, int32_t, ImagePixels*)) {
  ImagePixels image;
  // The texture is touched only after success, so a failed format leaves its fields unchanged for
  // the next reader.
  if (!read(f, kTextureMaxSide, &image)) return false;
  t->decodedPixels = std::move(image.rgba);
  t->width = image.width;
  t->height = image.height;
  return true;
}

bool Accepted(bool anyGlSides, int32_t w, int32_t h) {
  // v & (v - 1) is 0 for a power of two. Without anyGlSides the pairs match the sizes that have a
  // span filler: 512 x 256 passes, 1024 x 256 does not.
  auto side = [](int32_t v, int32_t most) { return v >= 32 && v <= most && (v & (v - 1)) == 0; };
  if (anyGlSides) return side(w, 512) && side(h, 512);
  return side(w, 1024) && side(h, 1024) && w <= 2 * h && h <= 2 * w;
}

bool Fit(Texture* t, std::unique_ptr<uint8_t[]>* pixels, bool anyGlSides) {
  if (!*pixels) {
    t->loaded = 0;
    return false;
  }
  int32_t w = 0, h = 0;
  TextureFitSize(anyGlSides, t->width, t->height, &w, &h);
  if (w == t->width && h == t->height) return true;
  std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[static_cast<size_t>(w) * h * 4]);
  if (!out) {
    t->loaded = 0;
    return false;
  }
  const uint8_t* in = pixels->get();
  for (int32_t y = 0; y < h; y++) {
    // A 64-bit product, rounded down, so it stays below the source height: from 100 rows to 128,
    // row 127 reads row 99.
    const int64_t sy = static_cast<int64_t>(y) * t->height / h;
    for (int32_t x = 0; x < w; x++) {
      const int64_t sx = static_cast<int64_t>(x) * t->width / w;
      std::memcpy(out.get() + (static_cast<size_t>(y) * w + x) * 4, in + (sy * t->width + sx) * 4, 4);
    }
  }
  *pixels = std::move(out);
  t->width = w;
  t->height = h;
  return true;
}

}  // namespace

void TextureFitSize(bool anyGlSides, int32_t width, int32_t height, int32_t* outWidth, int32_t* outHeight) {
  if (Accepted(anyGlSides, width, height)) {
    *outWidth = width, *outHeight = height;
    return;
  }
  const bool wide = width > height;
  const int32_t longer = wide ? width : height, shorter = wide ? height : width;
  int32_t l = 512;
  for (int32_t c : {32, 64, 128, 256})
    if (c >= longer) {
      l = c;
      break;
    }
  // A strip longer than 2 to 1 becomes a pair with one side half the other, the rest a square: 100
  // x 40 gives 128 x 64, 300 x 200 gives 512 x 512.
  const int32_t s = longer > 2 * static_cast<int64_t>(shorter) ? l / 2 : l;
  *outWidth = wide ? l : s;
  *outHeight = wide ? s : l;
}

bool TextureFitImage(Texture* t) { return Fit(t, &t->decodedPixels, t->isGl != 0); }

bool TextureFitPixels(Texture* t) { return Fit(t, &t->uploadPixels, false); }

bool TextureLoadFile(Texture* t, const char* path) {
  FILE* f = std::fopen(path, "rb");
  bool ok =
      f != nullptr && (ReadImage(t, f, ImageReadJpeg) || ReadImage(t, f, ImageReadPng) || TextureReadBmpFile(t, f));
  if (f != nullptr) std::fclose(f);
  if (!ok) {
    t->loaded = 0;
    return false;
  }
  // Set before fitting, because the fit clears it again when it fails.
  t->loaded = 1;
  return TextureFitImage(t);
}

void TextureBind(const Texture* t) {
  if (t->hasGlName && GlAvailable()) Gl().BindTexture(GL_TEXTURE_2D, t->glName);
}

void TextureUpload(Texture* t) {
  if (t->isGl) {
    // Without a current context nothing can hold the image.
    if (!GlAvailable() || GlCurrentContext() == 0) {
      t->uploadPixels.reset();
      return;
    }
    const GlCalls& gl = Gl();
    // Runs before the pixel check, so an upload without pixels leaves the texture with no GL name.
    TextureDeleteGlName(t);
    if (t->uploadPixels) {
      gl.GenTextures(1, &t->glName);
      t->hasGlName = 1;
      gl.BindTexture(GL_TEXTURE_2D, t->glName);
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      if (t->filterMode >= 0) {
        static constexpr GLint kMin[3] = {GL_NEAREST, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST};
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t->filterMode == 0 ? GL_NEAREST : GL_LINEAR);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, kMin[t->filterMode]);
      }
      gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
      gl.TexImage2D(GL_TEXTURE_2D, 0, 4, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t->uploadPixels.get());
      // Mode -1 is included: GL's default minifying filter reads mipmaps, and without them the
      // texture would be incomplete.
      if (t->filterMode != 0)
        GluBuild2DMipmaps(GL_TEXTURE_2D, 4, t->width, t->height, GL_RGBA, GL_UNSIGNED_BYTE, t->uploadPixels.get());
    }
  } else if (t->uploadPixels) {
    const size_t n = static_cast<size_t>(t->width) * t->height;
    std::unique_ptr<uint8_t[]> soft(new (std::nothrow) uint8_t[n * 3]);
    if (soft) {
      // Drops the alpha byte and keeps red, green, blue. The move below frees the previous block,
      // so pointers into it go stale.
      for (size_t i = 0; i < n; i++) std::memcpy(soft.get() + 3 * i, t->uploadPixels.get() + 4 * i, 3);
      t->softPixels = std::move(soft);
    }
  }
  t->uploadPixels.reset();
}
