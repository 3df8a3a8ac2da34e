// Text on drawing targets: where TextOut's alignments put the text, that only
// the glyphs are laid on, 8-bit targets through their table, and DrawText's
// lines in a box.
#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "platform/drawing/text.h"

namespace {

constexpr uint32_t kPaper = 0x00336699;  // 0x00BBGGRR
constexpr uint32_t kInk = 0x000000FF;    // red

std::unique_ptr<Font> Sans(int height) {
  FontRequest request;
  request.face = "DejaVu Sans";
  request.height = height;
  return Font::Create(request);
}

struct Bounds {
  int left, top, right, bottom;
};

struct Picture {
  uint32_t dib = 0;
  DrawTarget t;
  Picture(int w, int h, int bits) {
    uint8_t grey[256][4];
    for (int i = 0; i < 256; i++) grey[i][0] = grey[i][1] = grey[i][2] = static_cast<uint8_t>(i), grey[i][3] = 0;
    dib = DibCreate(w, h, bits, grey);
    t = DrawTargetOfDib(*DibGet(dib));
  }
  ~Picture() { DibDelete(dib); }
  void Fill(uint32_t colour) {
    for (int y = 0; y < t.height; y++)
      for (int x = 0; x < t.width; x++) DrawSetPixel(t, x, y, colour);
  }
  // The bounds of the pixels that are no longer the paper.
  Bounds Inked(uint32_t paper) const {
    Bounds r{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int y = 0; y < t.height; y++)
      for (int x = 0; x < t.width; x++)
        if (DrawGetPixel(t, x, y) != paper)
          r = {std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1), std::max(r.bottom, y + 1)};
    return r;
  }
  int Count(uint32_t colour) const {
    int n = 0;
    for (int y = 0; y < t.height; y++)
      for (int x = 0; x < t.width; x++) n += DrawGetPixel(t, x, y) == colour;
    return n;
  }
};

TEST(DrawTextTest, AlignmentsPlaceTheTextAroundItsReferencePoint) {
  auto font = Sans(-20);
  ASSERT_NE(font, nullptr);
  int width = font->Extent("HH").width, ascent = font->ascent(), cell = font->cell_height();
  // The reference point (100, 50); where the text's cell starts.
  struct Case {
    uint32_t align;
    int left, top;
  } cases[] = {
      {kTextAlignLeft | kTextAlignTop, 100, 50},
      {kTextAlignRight | kTextAlignTop, 100 - width, 50},
      {kTextAlignCenter | kTextAlignTop, 100 - width / 2, 50},
      {kTextAlignLeft | kTextAlignBottom, 100, 50 - cell},
      {kTextAlignLeft | kTextAlignBaseline, 100, 50 - ascent},
      {kTextAlignCenter | kTextAlignBaseline, 100 - width / 2, 50 - ascent},
  };
  Picture reference(200, 100, 24);
  reference.Fill(kPaper);
  DrawTextOut(reference.t, *font, "HH", 0, 0, kTextAlignLeft | kTextAlignTop, kInk);
  Bounds at = reference.Inked(kPaper);
  ASSERT_LT(at.left, at.right);
  for (const Case& c : cases) {
    Picture p(200, 100, 24);
    p.Fill(kPaper);
    DrawTextOut(p.t, *font, "HH", 100, 50, c.align, kInk);
    Bounds r = p.Inked(kPaper);
    EXPECT_EQ(r.left, at.left + c.left) << c.align;
    EXPECT_EQ(r.top, at.top + c.top) << c.align;
    EXPECT_EQ(r.right - r.left, at.right - at.left) << c.align;
  }
}

TEST(DrawTextTest, OnlyTheGlyphsAreLaidOnInTheTextColour) {
  auto font = Sans(-24);
  for (int bits : {24, 8}) {
    Picture p(120, 40, bits);
    uint32_t paper = bits == 8 ? 0x00404040 : kPaper;
    p.Fill(paper);
    DrawTextOut(p.t, *font, "Il", 10, 5, 0, kInk);
    // Stems are wholly covered: the ink itself, or on 8 bits the grey
    // nearest to it (85: the least squared distance to pure red).
    uint32_t solid = bits == 8 ? 0x00555555 : kInk;
    EXPECT_GT(p.Count(solid), 20) << bits;
    Bounds r = p.Inked(paper);
    int others = 0;
    for (int y = 0; y < 40; y++)
      for (int x = 0; x < 120; x++)
        if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) others += DrawGetPixel(p.t, x, y) != paper;
    EXPECT_EQ(others, 0) << bits;
    EXPECT_GT(p.Count(paper), 120 * 40 / 2) << bits;
  }
}

TEST(DrawTextTest, TextOffTheTargetOrOfAnyHeightDrawsOnlyWhatLiesOnIt) {
  Picture p(16, 16, 24);
  p.Fill(kPaper);
  auto font = Sans(-16);
  for (int64_t x : {int64_t{-100000}, int64_t{INT_MAX} + 5, int64_t{INT_MIN} - 5})
    DrawTextOut(p.t, *font, "Hello", x, 0, 0, kInk);
  EXPECT_EQ(p.Count(kPaper), 16 * 16);
  // A character taller than the screen: its part on the target only.
  auto huge = Sans(-100000);
  ASSERT_NE(huge, nullptr);
  DrawTextOut(p.t, *huge, "H", -200, -30000, 0, kInk);
  DrawTextOut(p.t, *huge, "", 0, 0, 0, kInk);
  EXPECT_LE(p.Count(kPaper), 16 * 16);
}

TEST(DrawTextTest, BoxesBreakLinesShowWholeLinesAndAlign) {
  auto font = Sans(-12);
  int cell = font->cell_height(), word = font->Extent("wide").width, space = font->Extent(" ").width;
  struct Case {
    const char* text;
    int box_width, box_height;
    uint32_t format;
    int lines;      // bands of ink seen
    bool at_right;  // the ink ends at the box's right edge
    bool at_bottom;
  } cases[] = {
      {"wide wide", 2 * word + space + 2, 5 * cell, 0, 1, false, false},
      {"wide wide", word + 2, 5 * cell, 0, 2, false, false},
      {"wide\nwide\r\nwide", 3 * word, 5 * cell, 0, 3, false, false},
      // A line the box cuts is not drawn.
      {"wide wide wide", word + 2, 2 * cell + cell / 2, 0, 2, false, false},
      {"wide", 3 * word, 3 * cell, kTextFormatRight, 1, true, false},
      {"wide", 3 * word, 3 * cell, kTextFormatBottom, 1, false, true},
      // A word wider than the box breaks between its characters.
      {"wide", word - 1, 5 * cell, 0, 2, false, false},
  };
  for (const Case& c : cases) {
    Picture p(300, 200, 24);
    p.Fill(kPaper);
    DrawTextInBox(p.t, *font, c.text, 10, 10, 10 + c.box_width, 10 + c.box_height,
                  kTextFormatWordBreak | kTextFormatEditControl | c.format, kInk);
    int bands = 0;
    bool inked_before = false;
    for (int y = 0; y < 200; y++) {
      bool inked = false;
      for (int x = 0; x < 300; x++) inked |= DrawGetPixel(p.t, x, y) != kPaper;
      if (inked && !inked_before) bands++;
      inked_before = inked;
    }
    EXPECT_EQ(bands, c.lines) << c.text << " " << c.box_width;
    Bounds r = p.Inked(kPaper);
    EXPECT_GE(r.left, 10) << c.text;
    EXPECT_LE(r.right, 10 + c.box_width) << c.text;
    EXPECT_LE(r.bottom, 10 + c.box_height) << c.text;
    if (c.at_right) {
      EXPECT_GT(r.left, 10 + c.box_width - word - 3) << c.text;
    }
    if (c.at_bottom) {
      EXPECT_GT(r.top, 10 + c.box_height - cell - 1) << c.text;
    }
  }
}

}  // namespace
