// Fonts of windows and controls: faces found by fontconfig, drawn with
// FreeType, kept behind address-table handles as GDI's fonts are.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What CreateFont is asked for. Height: negative for the character height,
// positive for the cell height, 0 for the default; weight 0 is the face's
// default, 700 bold.
struct FontRequest {
  int height = 0;
  int orientation = 0;  // tenths of a degree, kept; text is drawn level
  int weight = 0;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  std::string face;
};

struct FontExtent {
  int width = 0;
  int height = 0;
};

// A run of pixels [x, x + length) on row y, each covered coverage/255.
using FontSpanSink = std::function<void(int x, int y, int length, uint8_t coverage)>;

// The rectangle text may touch; spans never leave it.
struct FontClip {
  int left = 0, top = 0, right = 0, bottom = 0;
};

class Font {
 public:
  // The face that best matches the request, DejaVu Sans when none does;
  // nullptr only when not even that loads.
  static std::unique_ptr<Font> Create(const FontRequest& request);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const FontRequest& request() const { return request_; }
  // The family and file the face came from.
  const std::string& family() const { return family_; }
  const std::string& file() const { return file_; }
  int ascent() const { return ascent_; }
  int descent() const { return descent_; }
  int cell_height() const { return ascent_ + descent_; }
  // Cell height less the character height.
  int internal_leading() const { return internal_leading_; }

  // Text in code page 1252: the sum of the advances by the cell height.
  FontExtent Extent(std::string_view text) const;
  // Draws the text with its cell's top-left corner at (x, y), handing the
  // covered pixels inside clip to sink; underline and strikeout included.
  void Draw(std::string_view text, int x, int y, const FontClip& clip, const FontSpanSink& sink) const;

  // A run of a rendered glyph: x from the pen, y from the baseline (down).
  struct GlyphRun {
    int16_t x, y;
    uint16_t length;
    uint8_t coverage;
  };

 private:
  Font() = default;
  // The kept runs of the byte's glyph, made on first use; null for faces
  // too large to keep glyphs of.
  const std::vector<GlyphRun>* Kept(uint8_t byte) const;
  struct Face;
  std::unique_ptr<Face> face_;
  FontRequest request_;
  std::string family_;
  std::string file_;
  int ascent_ = 0;
  int descent_ = 0;
  int internal_leading_ = 0;
};

// Handles of fonts (never 0); 0 when the font cannot be made.
uint32_t FontCreate(const FontRequest& request);
// The font behind h, or nullptr for 0, an unknown or a deleted handle.
const Font* FontFromHandle(uint32_t h);
// False for a handle that is no font.
bool FontDelete(uint32_t h);
// The font controls use until given another: DejaVu Sans, 11 pixels high
// characters (8 points at 96 pixels per inch); made once, never deleted.
uint32_t FontDefaultControl();

// Pixels per inch the layer's screen has, as GetDeviceCaps answers it.
constexpr int kFontPixelsPerInch = 96;
