// Text in fixed-width cells, drawn with FreeType.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/display/surface.h"

constexpr char kMonoFontPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

class TextDrawer {
 public:
  TextDrawer();
  ~TextDrawer();
  TextDrawer(const TextDrawer&) = delete;
  TextDrawer& operator=(const TextDrawer&) = delete;

  // A monospaced font at the pixel size; false when it cannot be loaded.
  bool Open(const char* font_path, int pixel_size);
  bool ready() const { return face_ != nullptr; }
  // Every character's cell; 0 before Open succeeds.
  int cell_width() const { return cell_width_; }
  int cell_height() const { return cell_height_; }

  // Fills the cell at (x, y) with paper and draws the character in ink,
  // clipped to the cell so that neighbouring rows never overlap.
  void DrawCell(Surface* surface, int x, int y, char32_t code, uint32_t ink, uint32_t paper);

 private:
  struct Glyph {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> coverage;
  };
  const Glyph& GlyphOf(char32_t code);

  struct Library;
  std::unique_ptr<Library> library_;
  void* face_ = nullptr;  // FT_Face, kept out of this header
  int cell_width_ = 0;
  int cell_height_ = 0;
  int ascender_ = 0;
  // A console repaints the same few characters over and over.
  std::unordered_map<char32_t, Glyph> glyphs_;
};
