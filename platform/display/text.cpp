/*
 * Renders characters through FreeType into fixed-size cells on a Surface. Open loads one face and
 * derives the cell size from its metrics; DrawCell then paints the paper and blends the glyph over
 * it. GlyphOf renders a character on first use and keeps its coverage, so repeated characters skip
 * FreeType.
 */
#include "platform/display/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

struct TextDrawer::Library {
  FT_Library library = nullptr;
  ~Library() {
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

TextDrawer::TextDrawer() : library_(std::make_unique<Library>()) {}

// The face must go before its library; this body runs before library_ is destroyed, which ends
// FreeType.
TextDrawer::~TextDrawer() {
  if (face_ != nullptr) FT_Done_Face(static_cast<FT_Face>(face_));
}

bool TextDrawer::Open(const char* font_path, int pixel_size) {
  // A drawer opens one font for life, but a failed Open can be retried and reuses the library.
  if (face_ != nullptr || pixel_size <= 0) return false;
  if (library_->library == nullptr && FT_Init_FreeType(&library_->library) != 0) return false;
  FT_Face face = nullptr;
  if (FT_New_Face(library_->library, font_path, 0, &face) != 0) return false;
  if (FT_Set_Pixel_Sizes(face, 0, pixel_size) != 0 || !FT_IS_FIXED_WIDTH(face)) {
    FT_Done_Face(face);
    return false;
  }
  const FT_Size_Metrics& m = face->size->metrics;
  // FreeType metrics are in 1/64 pixel, so adding 63 rounds up: 784 (12.25 pixels) becomes 13. The
  // descender is negative below the baseline, hence the sign change.
  ascender_ = static_cast<int>((m.ascender + 63) >> 6);
  cell_height_ = ascender_ + static_cast<int>((-m.descender + 63) >> 6);
  cell_width_ = static_cast<int>((m.max_advance + 63) >> 6);
  face_ = face;
  return true;
}

const TextDrawer::Glyph& TextDrawer::GlyphOf(char32_t code) {
  auto it = glyphs_.find(code);
  if (it != glyphs_.end()) return it->second;
  Glyph glyph;
  FT_Face face = static_cast<FT_Face>(face_);
  // A character the font lacks stays blank.
  if (FT_Load_Char(face, code, FT_LOAD_RENDER) == 0 && face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    glyph.left = face->glyph->bitmap_left;
    // bitmap_top counts up from the baseline; this turns it into rows down from the cell's top.
    glyph.top = ascender_ - face->glyph->bitmap_top;
    glyph.width = static_cast<int>(bitmap.width);
    glyph.height = static_cast<int>(bitmap.rows);
    glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.height);
    // Copied row by row because pitch may exceed the width, and because the next FT_Load_Char
    // overwrites the face's bitmap.
    for (int row = 0; row < glyph.height; row++)
      std::copy_n(bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch, glyph.width,
                  glyph.coverage.begin() + static_cast<ptrdiff_t>(row) * glyph.width);
  }
  return glyphs_.emplace(code, std::move(glyph)).first->second;
}

void TextDrawer::DrawCell(Surface* surface, int x, int y, char32_t code, uint32_t ink, uint32_t paper) {
  if (face_ == nullptr) return;
  surface->Fill(x, y, cell_width_, cell_height_, paper);
  const Glyph& g = GlyphOf(code);
  int left = std::max({x, x + g.left, 0});
  int right = std::min({x + cell_width_, x + g.left + g.width, surface->width()});
  int top = std::max({y, y + g.top, 0});
  int bottom = std::min({y + cell_height_, y + g.top + g.height, surface->height()});
  for (int py = top; py < bottom; py++)
    for (int px = left; px < right; px++) {
      unsigned c = g.coverage[static_cast<size_t>(py - y - g.top) * g.width + (px - x - g.left)];
      if (c != 0) surface->Set(px, py, BlendPixel(ink, paper, c));
    }
}
