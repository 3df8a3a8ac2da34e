/*
 * Makes fonts from requests, measures and draws their text through FreeType, and keeps them in a
 * map by handle. Font::Create opens the matched face and scales its metrics to pixels; Draw then
 * moves a pen by the advances Extent measures and sends clipped runs to the sink, from Kept or
 * straight from the outline. Extent, Kept and Draw are const but fill caches and reuse the face's
 * one glyph slot. The mutex guards the map alone, so a font must not be used by two threads at
 * once.
 */
#include "platform/fonts/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/fonts/face_match.h"
#include "platform/handles/address_table.h"
#include "platform/messages/codepage.h"

namespace {

// Character height of a request with height 0.
constexpr int kDefaultCharHeight = 12;
// Beyond this FreeType's sizes and the rasterizer's coordinates overflow;
// larger requests draw at it.
constexpr int64_t kMaxCharHeight = 16384;

FT_Library SharedLibrary() {
  static std::once_flag once;
  static FT_Library library = nullptr;
  // A failed start leaves nullptr for good, and Font::Create then returns nullptr.
  std::call_once(once, [] {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  });
  return library;
}

// Rounds to the nearest whole number, halves up, for a >= 0 and b > 0: 7 / 2 gives (14 + 2) / 4 =
// 4.
int RoundDiv(int64_t a, int64_t b) { return static_cast<int>((a * 2 + b) / (b * 2)); }

}  // namespace

struct Font::Face {
  FT_Face face = nullptr;
  int underline_offset = 0;  // rows below the baseline
  int underline_rows = 1;
  int strikeout_offset = 0;  // rows above the baseline
  int strikeout_rows = 1;
  // Advances of the code page's bytes, -1 until measured.
  mutable std::array<int, 256> advances;
  // Rendered glyphs of faces small enough to keep them.
  mutable std::array<std::unique_ptr<std::vector<GlyphRun>>, 256> glyphs;
  ~Face() {
    // The face is still null when Create could not open the file.
    if (face != nullptr) FT_Done_Face(face);
  }
  // A character the face lacks gives index 0, its missing-glyph shape.
  FT_UInt GlyphOf(uint8_t byte) const { return FT_Get_Char_Index(face, CodePointFromCp1252(byte)); }
};

std::unique_ptr<Font> Font::Create(const FontRequest& request) {
  FT_Library library = SharedLibrary();
  if (library == nullptr) return nullptr;
  int weight = request.weight <= 0 ? 400 : std::min(request.weight, 1000);
  FaceMatch match = MatchFace(request.face, weight, request.italic);
  std::unique_ptr<Font> font(new Font());
  font->face_ = std::make_unique<Face>();
  Face& f = *font->face_;
  f.advances.fill(-1);
  if (FT_New_Face(library, match.file.c_str(), match.index, &f.face) != 0) return nullptr;
  FT_Face face = f.face;
  int64_t units = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  // FreeType's descender is negative below the baseline; desc is its positive depth.
  int64_t asc = face->ascender, desc = -static_cast<int64_t>(face->descender);
  // A face without usable line metrics takes its em as the cell, which also keeps the divisors
  // below above zero.
  if (asc + desc <= 0) asc = units, desc = 0;
  // 64-bit, so that negating the smallest int cannot overflow.
  int64_t height = request.height;
  int64_t cell = 0, em = 0;
  if (height > 0) {
    // The cap on the cell is the one that keeps the em within kMaxCharHeight. With 2048 units, asc
    // 1900 and desc 500, height 16 gives an em of 16 * 2048 / 2400, rounded to 14.
    cell = std::min(height, kMaxCharHeight * (asc + desc) / units);
    em = std::max<int64_t>(1, RoundDiv(cell * units, asc + desc));
  } else {
    em = std::min(height < 0 ? -height : kDefaultCharHeight, kMaxCharHeight);
    // With the same metrics, height -11 is an em of 11 and a cell of 11 * 2400 / 2048, rounded to
    // 13.
    cell = std::max<int64_t>(1, RoundDiv(em * (asc + desc), units));
  }
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em)) != 0) return nullptr;
  font->ascent_ = RoundDiv(cell * asc, asc + desc);
  // The remainder rather than a second rounding, so ascent and descent add up to the cell exactly:
  // 13 splits into 10 and 3.
  font->descent_ = static_cast<int>(cell) - font->ascent_;
  font->internal_leading_ = static_cast<int>(std::max<int64_t>(0, cell - em));
  auto rows = [&](int64_t design) { return RoundDiv(design * em, units); };
  // The face gives the position as negative below the baseline, hence the sign. At least one row
  // keeps the line visible at small sizes.
  f.underline_offset = std::max(1, rows(-face->underline_position));
  f.underline_rows = std::max(1, rows(face->underline_thickness));
  // The table belongs to the face and is null for faces that have none.
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 != nullptr && os2->yStrikeoutSize > 0) {
    f.strikeout_offset = rows(os2->yStrikeoutPosition);
    f.strikeout_rows = std::max(1, rows(os2->yStrikeoutSize));
  } else {
    f.strikeout_offset = font->ascent_ / 3;
    f.strikeout_rows = f.underline_rows;
  }
  font->request_ = request;
  font->family_ = match.family;
  font->file_ = match.file;
  return font;
}

Font::~Font() = default;

FontExtent Font::Extent(std::string_view text) const {
  int64_t width = 0;
  for (char c : text) {
    uint8_t byte = static_cast<uint8_t>(c);
    int& advance = face_->advances[byte];
    if (advance < 0) {
      // Unhinted outlines give the advances at every size alike.
      FT_Face face = face_->face;
      // Advances are in 64ths of a pixel, so 700 gives 732 >> 6 = 11. A glyph that fails to load
      // is stored as 0 and not tried again.
      advance = FT_Load_Glyph(face, face_->GlyphOf(byte), FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) == 0
                    ? static_cast<int>((face->glyph->advance.x + 32) >> 6)
                    : 0;
    }
    width += advance;
  }
  // The sum is 64-bit and capped, so a very long text cannot turn the width negative.
  return FontExtent{static_cast<int>(std::min<int64_t>(width, INT32_MAX)), cell_height()};
}

namespace {

// FreeType's callback takes a single user pointer, so what GraySpans needs travels in one struct.
// It points into the running Draw call and must not outlive it.
struct SpanTarget {
  const FontSpanSink* sink;
  const FontClip* clip;
  int baseline;
};

// FreeType rows count upward from the baseline.
void GraySpans(int y, int count, const FT_Span* spans, void* user) {
  const auto* target = static_cast<const SpanTarget*>(user);
  // FreeType's row 0 lies just above the baseline: with baseline 20 it lands on row 19, and row -1
  // on 20.
  int row = target->baseline - 1 - y;
  if (row < target->clip->top || row >= target->clip->bottom) return;
  for (int i = 0; i < count; i++) {
    int left = std::max<int>(spans[i].x, target->clip->left);
    int right = std::min<int>(spans[i].x + spans[i].len, target->clip->right);
    if (left < right) (*target->sink)(left, row, right - left, spans[i].coverage);
  }
}

void Bar(int left, int right, int top, int rows, const FontClip& clip, const FontSpanSink& sink) {
  left = std::max(left, clip.left);
  right = std::min(right, clip.right);
  if (left >= right) return;
  for (int row = std::max(top, clip.top); row < std::min(top + rows, clip.bottom); row++)
    sink(left, row, right - left, 255);
}

// Collects a glyph's runs relative to its pen and baseline.
void KeepSpans(int y, int count, const FT_Span* spans, void* user) {
  // Nothing is clipped here, because the runs are reused at other positions and under other clips.
  auto* runs = static_cast<std::vector<Font::GlyphRun>*>(user);
  for (int i = 0; i < count; i++)
    runs->push_back({static_cast<int16_t>(spans[i].x), static_cast<int16_t>(-1 - y), spans[i].len, spans[i].coverage});
}

// Glyphs of cells up to this height are kept once rendered; larger ones are
// drawn from their outlines each time, into the clip only.
constexpr int kKeptGlyphCell = 256;

}  // namespace

const std::vector<Font::GlyphRun>* Font::Kept(uint8_t byte) const {
  if (cell_height() > kKeptGlyphCell) return nullptr;
  std::unique_ptr<std::vector<GlyphRun>>& kept = face_->glyphs[byte];
  if (kept != nullptr) return kept.get();
  // Stored before the glyph is loaded, so one that fails or has no outline stays an empty list and
  // is not tried again. A filled slot is not replaced, so the returned pointer lasts as long as
  // the font.
  kept = std::make_unique<std::vector<GlyphRun>>();
  FT_Face face = face_->face;
  if (FT_Load_Glyph(face, face_->GlyphOf(byte), FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) == 0 &&
      face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Raster_Params params{};
    // Direct mode hands the runs to the callback instead of filling a bitmap.
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
    params.gray_spans = KeepSpans;
    params.user = kept.get();
    FT_Outline_Render(SharedLibrary(), &face->glyph->outline, &params);
  }
  return kept.get();
}

void Font::Draw(std::string_view text, int x, int y, const FontClip& clip, const FontSpanSink& sink) const {
  if (clip.left >= clip.right || clip.top >= clip.bottom) return;
  FT_Face face = face_->face;
  int baseline = y + ascent_;
  SpanTarget target{&sink, &clip, baseline};
  FT_Raster_Params params{};
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = GraySpans;
  params.user = &target;
  // The clip turned into FreeType's upward rows: baseline 20 and clip rows 5 to 30 give -10 to 15.
  params.clip_box = FT_BBox{clip.left, baseline - clip.bottom, clip.right, baseline - clip.top};
  int64_t pen = x;
  for (char c : text) {
    // Stopping here still leaves the bars whole inside the clip, as the pen has reached its right
    // edge.
    if (pen >= clip.right) break;
    uint8_t byte = static_cast<uint8_t>(c);
    // May load a glyph into the shared slot, so it must come before the load for drawing.
    int advance = Extent(std::string_view(&c, 1)).width;
    // Glyphs wholly left of the clip cost nothing.
    if (pen + advance <= clip.left) {
      pen += advance;
      continue;
    }
    if (const std::vector<GlyphRun>* runs = Kept(byte)) {
      for (const GlyphRun& r : *runs) {
        int64_t row = static_cast<int64_t>(baseline) + r.y;
        if (row < clip.top || row >= clip.bottom) continue;
        int64_t left = std::max<int64_t>(pen + r.x, clip.left),
                right = std::min<int64_t>(pen + r.x + r.length, clip.right);
        if (left < right)
          sink(static_cast<int>(left), static_cast<int>(row), static_cast<int>(right - left), r.coverage);
      }
    } else if (FT_Load_Glyph(face, face_->GlyphOf(byte), FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) == 0 &&
               face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_Outline* outline = &face->glyph->outline;
      // Outline coordinates are 64ths of a pixel. Only x is moved, since GraySpans adds the
      // baseline; the next load refills the slot, so the shift does not build up.
      FT_Outline_Translate(outline, static_cast<FT_Pos>(pen * 64), 0);
      FT_Outline_Render(SharedLibrary(), outline, &params);
    }
    pen += advance;
  }
  int right = static_cast<int>(std::min<int64_t>(pen, INT32_MAX));
  // Offset 1 is the first row below the baseline, which is row baseline itself, hence the -1.
  if (request_.underline) Bar(x, right, baseline + face_->underline_offset - 1, face_->underline_rows, clip, sink);
  if (request_.strikeout) Bar(x, right, baseline - face_->strikeout_offset, face_->strikeout_rows, clip, sink);
}

namespace {

std::mutex fonts_mutex;
// The map owns the fonts through pointers, so their addresses hold when it grows; the address
// table and callers of FontFromHandle rely on that.
std::unordered_map<uint32_t, std::unique_ptr<Font>>& Fonts() {
  static std::unordered_map<uint32_t, std::unique_ptr<Font>> fonts;
  return fonts;
}

}  // namespace

uint32_t FontCreate(const FontRequest& request) {
  std::unique_ptr<Font> font = Font::Create(request);
  if (font == nullptr) return 0;
  uint32_t h = AddressTableAdd(font.get());
  // The font is freed on this return, as the map has not taken it yet.
  if (h == 0) return 0;
  std::lock_guard<std::mutex> lock(fonts_mutex);
  Fonts().emplace(h, std::move(font));
  return h;
}

// The lock covers the lookup only; the pointer is good until FontDelete is called for h.
const Font* FontFromHandle(uint32_t h) {
  std::lock_guard<std::mutex> lock(fonts_mutex);
  auto it = Fonts().find(h);
  return it == Fonts().end() ? nullptr : it->second.get();
}

bool FontDelete(uint32_t h) {
  // Must come before the lock: the first call makes the default font, and FontCreate takes the
  // same mutex.
  if (h == FontDefaultControl()) return false;
  std::unique_ptr<Font> font;
  {
    std::lock_guard<std::mutex> lock(fonts_mutex);
    auto it = Fonts().find(h);
    if (it == Fonts().end()) return false;
    // Moved out so that the font dies at the end of the function, after the lock is released and
    // its address has left the table.
    font = std::move(it->second);
    Fonts().erase(it);
  }
  AddressTableRemove(h);
  return true;
}

uint32_t FontDefaultControl() {
  // Runs once, on first use; if the font cannot be made, the answer stays 0.
  static const uint32_t h = [] {
    FontRequest request;
    request.height = -11;
    request.face = kFallbackFamily;
    return FontCreate(request);
  }();
  return h;
}
