/*
 * Lays lines of text over a target's pixels in one colour. DrawTextOut shifts its reference point
 * to the top-left corner of the text; DrawTextInBox has BreakLines cut the text and then places
 * each line. Both end in Draw, which narrows the clip to the target and passes the font's runs to
 * an Ink, and the Ink blends them into the pixels. Ink checks no bounds itself, so runs must reach
 * it through Draw.
 */
#include "platform/drawing/text.h"

#include <algorithm>
#include <vector>

namespace {

// Script coordinates are held this far out: the fonts' arithmetic is int.
constexpr int64_t kReach = int64_t{1} << 29;

// 2^29 is a quarter of the int range, so adding a font's ascent to a held coordinate cannot
// overflow.
int Hold(int64_t v) { return static_cast<int>(std::clamp(v, -kReach, kReach)); }

// Lays coverage of the colour over the target's pixels.
class Ink {
 public:
  Ink(const DrawTarget& t, uint32_t colour) : t_(t) {
    rgb_[0] = colour & 0xFF, rgb_[1] = (colour >> 8) & 0xFF, rgb_[2] = (colour >> 16) & 0xFF;
    if (t.bytes_per_pixel == 1 && t.colors != nullptr) {
      solid_index_ = DibTableNearest(t.colors, rgb_[0], rgb_[1], rgb_[2]);
      nearest_.assign(size_t{1} << kMemoBits, 0);
    }
  }

  void Span(int x, int y, int length, uint8_t coverage) const {
    uint8_t* p = t_.bits + static_cast<int64_t>(y) * t_.pitch + static_cast<int64_t>(x) * t_.bytes_per_pixel;
    for (int i = 0; i < length; i++, p += t_.bytes_per_pixel) Put(p, coverage);
  }

 private:
  // Rounds to the nearest value in both directions, since the 127 takes the sign of the
  // difference. Ink 0 over paper 255 at coverage 128 gives 255 + (-32640 - 127) / 255 = 127, and
  // coverage 255 gives the ink exactly.
  static uint8_t Mix(int ink, int paper, unsigned coverage) {
    return static_cast<uint8_t>(paper +
                                ((ink - paper) * static_cast<int>(coverage) + (ink > paper ? 127 : -127)) / 255);
  }

  void Put(uint8_t* p, unsigned coverage) const {
    if (t_.bytes_per_pixel == 1) {
      if (t_.colors == nullptr) return;
      if (coverage == 255) {
        *p = static_cast<uint8_t>(solid_index_);
        return;
      }
      // Blends in 16 steps, the nearest entry of each worked out once for a
      // paper entry: a table's entries are further apart than the steps.
      coverage = (coverage + 8) / 17 * 17;
      // Coverage 100 has become 108 / 17 * 17 = 102 here. Paper index and coverage together fill
      // 16 bits.
      uint32_t key = (static_cast<uint32_t>(*p) << 8) | coverage;
      // The top 12 bits of the product pick the slot. Keys that share a slot overwrite each other,
      // which costs a new search but no wrong index, as the key is stored beside it.
      uint32_t& memo = nearest_[(key * 2654435761u) >> (32 - kMemoBits)];
      // The bit above the key keeps an empty slot from passing for paper 0 at coverage 0.
      if ((memo >> 8) != (key | 0x10000)) {
        const uint8_t* paper = t_.colors[*p];  // blue, green, red
        int index = DibTableNearest(t_.colors, Mix(rgb_[0], paper[2], coverage), Mix(rgb_[1], paper[1], coverage),
                                    Mix(rgb_[2], paper[0], coverage));
        memo = ((key | 0x10000) << 8) | static_cast<uint32_t>(index);
      }
      *p = static_cast<uint8_t>(memo & 0xFF);
      return;
    }
    // Both 3- and 4-byte pixels are blue, green, red in memory.
    p[0] = Mix(rgb_[2], p[0], coverage);
    p[1] = Mix(rgb_[1], p[1], coverage);
    p[2] = Mix(rgb_[0], p[2], coverage);
  }

  // 4096 slots, as many as 256 paper entries times 16 steps.
  static constexpr int kMemoBits = 12;
  // Held by reference, so the target must outlive the Ink.
  const DrawTarget& t_;
  int rgb_[3];
  int solid_index_ = 0;
  // 8 bits: (1, paper entry, coverage, nearest entry) in each slot, 0 empty.
  mutable std::vector<uint32_t> nearest_;
};

void Draw(const DrawTarget& t, const Font& font, std::string_view text, int64_t x, int64_t y, const FontClip& clip,
          const Ink& ink) {
  FontClip c{std::max(clip.left, 0), std::max(clip.top, 0), std::min(clip.right, t.width),
             std::min(clip.bottom, t.height)};
  font.Draw(text, Hold(x), Hold(y), c, [&](int px, int py, int length, uint8_t coverage) {
    if (coverage != 0) ink.Span(px, py, length, coverage);
  });
}

// The lines of the text as the box breaks them.
std::vector<std::string_view> BreakLines(const Font& font, std::string_view text, int64_t width, bool words) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  // The <= gives empty text one empty line, and text that ends in a break a last empty one.
  while (at <= text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    while (words && !line.empty() && font.Extent(line).width > width) {
      // The longest head that fits, ended before a space when one is there.
      size_t fit = 0;
      while (fit < line.size() && font.Extent(line.substr(0, fit + 1)).width <= width) fit++;
      // Looks one character past the fit, so a space right there still ends the line: "ab cd" with
      // room for two characters becomes "ab" and "cd". A space at 0 is refused and a cut takes at
      // least one character, or the loop would not advance.
      size_t space = line.substr(0, fit + 1).find_last_of(' ');
      size_t cut = space != std::string_view::npos && space > 0 ? space : std::max<size_t>(fit, 1);
      lines.push_back(line.substr(0, cut));
      line.remove_prefix(cut);
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    }
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

}  // namespace

void DrawTextOut(const DrawTarget& t, const Font& font, std::string_view text, int64_t x, int64_t y, uint32_t align,
                 uint32_t colour) {
  if (t.bits == nullptr) return;
  // Centre (6) contains the bit of right (2), and baseline (24) that of bottom (8), so each part
  // is masked and compared whole: 10 is right and bottom.
  uint32_t across = align & kTextAlignCenter, down = align & kTextAlignBaseline;
  int64_t width = font.Extent(text).width;
  if (across == kTextAlignCenter)
    x -= width / 2;
  else if (across == kTextAlignRight)
    x -= width;
  if (down == kTextAlignBaseline)
    y -= font.ascent();
  else if (down == kTextAlignBottom)
    y -= font.cell_height();
  Draw(t, font, text, x, y, FontClip{0, 0, t.width, t.height}, Ink(t, colour));
}

void DrawTextInBox(const DrawTarget& t, const Font& font, std::string_view text, int64_t left, int64_t top,
                   int64_t right, int64_t bottom, uint32_t format, uint32_t colour) {
  if (t.bits == nullptr || right <= left || bottom <= top) return;
  std::vector<std::string_view> lines = BreakLines(font, text, right - left, (format & kTextFormatWordBreak) != 0);
  int64_t cell = std::max(1, font.cell_height());
  // An edit control shows only whole lines.
  int64_t shown = static_cast<int64_t>(lines.size());
  // A box 30 high with cells of 13 shows 2 lines; one lower than a cell shows none.
  if ((format & kTextFormatEditControl) != 0) shown = std::min(shown, (bottom - top) / cell);
  // Without the edit format, a bottom block taller than the box starts above it and loses its
  // first lines to the clip.
  int64_t y = (format & kTextFormatBottom) != 0 ? bottom - shown * cell : top;
  FontClip clip{Hold(left), Hold(top), Hold(right), Hold(bottom)};
  // One Ink for all the lines, so they share its memo.
  Ink ink(t, colour);
  for (int64_t i = 0; i < shown; i++, y += cell) {
    std::string_view line = lines[static_cast<size_t>(i)];
    int64_t x = left, width = font.Extent(line).width;
    if ((format & kTextFormatCenter) != 0)
      x = left + (right - left - width) / 2;
    else if ((format & kTextFormatRight) != 0)
      x = right - width;
    Draw(t, font, line, x, y, clip, ink);
  }
}
