// GDI's text on a drawing target: TextOut with the TA_ alignments and
// DrawText into a box with word breaks, both in one text colour over a
// transparent background (only the glyphs' coverage is laid on). Texts are
// code page 1252 bytes; an 8-bit target takes the nearest entry of its
// table for every blended pixel (blending in 16 steps of coverage).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/drawing/figures.h"
#include "platform/fonts/font.h"

// TextOut alignments (Win32 values): horizontal and vertical parts.
constexpr uint32_t kTextAlignLeft = 0;
constexpr uint32_t kTextAlignRight = 2;
constexpr uint32_t kTextAlignCenter = 6;
constexpr uint32_t kTextAlignTop = 0;
constexpr uint32_t kTextAlignBottom = 8;
constexpr uint32_t kTextAlignBaseline = 24;

// The text with its reference point at (x, y): left, centre or right of it
// across, top, bottom or baseline down. Colour 0x00BBGGRR.
void DrawTextOut(const DrawTarget& t, const Font& font, std::string_view text, int64_t x, int64_t y, uint32_t align,
                 uint32_t colour);

// DrawText formats (Win32 values) that DrawTextInBox reads.
constexpr uint32_t kTextFormatCenter = 0x01;
constexpr uint32_t kTextFormatRight = 0x02;
constexpr uint32_t kTextFormatBottom = 0x08;
constexpr uint32_t kTextFormatWordBreak = 0x10;
constexpr uint32_t kTextFormatEditControl = 0x2000;

// The text in the box [left, right) x [top, bottom), clipped to it: lines
// end at CR LF, LF or CR and, with word breaks, before the word that would
// pass the right edge (a word wider than the box breaks between
// characters); as an edit control shows it, a line not wholly inside the box
// is not drawn. Lines are centred or right-aligned, the block put at the
// bottom, by the format.
void DrawTextInBox(const DrawTarget& t, const Font& font, std::string_view text, int64_t left, int64_t top,
                   int64_t right, int64_t bottom, uint32_t format, uint32_t colour);
