/*
 * Creates fonts from requests and checks the chosen file, the metrics, the text extents and the
 * drawn coverage. Drawing tests hand a Target to the font, which calls back with horizontal spans;
 * Target checks these against its clip and adds them up, and the tests then count covered pixels
 * by row. The expected names and numbers hold for the DejaVu faces, so the run needs a font
 * configuration that offers them.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fonts/font.h"

namespace {

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name comes back.
std::string Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }

FontRequest Request(const std::string& face, int height, int weight = 0, bool italic = false) {
  FontRequest request;
  request.face = face;
  request.height = height;
  request.weight = weight;
  request.italic = italic;
  return request;
}

// Fontconfig reads its configuration from the file this variable names. Without it the matches
// below would depend on the fonts of the machine.
TEST(FontsTest, RunsWithTheTestsOwnConfiguration) { ASSERT_NE(std::getenv("FONTCONFIG_FILE"), nullptr); }

// A name that matches nothing still keeps the weight and slant asked for: Arial at 700 ends at the
// bold DejaVu Sans, not the regular one.
TEST(FontsTest, FacesByNameWeightAndSlantWithDejaVuWhenNothingMatches) {
  struct Case {
    const char* face;
    int weight;
    bool italic;
    const char* file;
  } cases[] = {
      {"DejaVu Sans", 0, false, "DejaVuSans.ttf"},
      {"dejavu serif", 700, false, "DejaVuSerif-Bold.ttf"},
      {"DejaVu Sans Mono", 400, true, "DejaVuSansMono-Oblique.ttf"},
      {"DejaVu Sans", 700, true, "DejaVuSans-BoldOblique.ttf"},
      {"Arial", 700, false, "DejaVuSans-Bold.ttf"},
      {"No Such Face", 0, true, "DejaVuSans-Oblique.ttf"},
      {"", 0, false, "DejaVuSans.ttf"},
  };
  for (const Case& c : cases) {
    auto font = Font::Create(Request(c.face, -12, c.weight, c.italic));
    ASSERT_NE(font, nullptr) << c.face;
    EXPECT_EQ(Base(font->file()), c.file) << c.face << " " << c.weight;
  }
}

TEST(FontsTest, HeightsNegativeCharacterPositiveCellZeroDefault) {
  // DejaVu Sans: a cell of 2384 units over an em of 2048.
  struct Case {
    // For -16 the em is 16 and the cell 16 * 2384 / 2048 = 18.6, so 19, with 3 of leading. For 19
    // the sum runs backwards to an em of 16. Height 0 gives a cell of 14 with 2 of leading, an em
    // of 12.
    int height, cell, leading;
  } cases[] = {{-16, 19, 3}, {19, 19, 3}, {-1, 1, 0}, {1, 1, 0}, {0, 14, 2}};
  for (const Case& c : cases) {
    auto font = Font::Create(Request("DejaVu Sans", c.height));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->cell_height(), c.cell) << c.height;
    EXPECT_EQ(font->internal_leading(), c.leading) << c.height;
    EXPECT_EQ(font->ascent() + font->descent(), font->cell_height());
  }
  // Heights past any screen are drawn at the largest size, not refused.
  for (int height : {INT_MIN, INT_MAX, -(1 << 30)}) {
    // INT_MIN has no positive counterpart in an int, so a plain negation of the height would
    // overflow.
    auto font = Font::Create(Request("DejaVu Sans", height));
    ASSERT_NE(font, nullptr) << height;
    EXPECT_GT(font->cell_height(), 16384);
  }
}

TEST(FontsTest, ExtentsAreAdvancesByTheCell) {
  auto font = Font::Create(Request("DejaVu Sans", -16));
  auto bold = Font::Create(Request("DejaVu Sans", -16, 700));
  EXPECT_EQ(font->Extent("").width, 0);
  EXPECT_EQ(font->Extent("").height, 19);
  int i = font->Extent("i").width;
  EXPECT_GT(i, 0);
  // Advances are whole pixels, so three equal letters add up exactly, with no rounding between
  // them.
  EXPECT_EQ(font->Extent("iii").width, 3 * i);
  EXPECT_GT(font->Extent("W").width, i);
  EXPECT_GT(bold->Extent("Hello").width, font->Extent("Hello").width);
  // Code page 1252: 0x80 is the euro sign, which DejaVu has.
  EXPECT_GT(font->Extent("\x80").width, 0);
}

// Coverage of a small target, with the spans checked against the clip.
struct Target {
  int width, height;
  FontClip clip;
  std::vector<int> coverage;
  Target(int w, int h) : width(w), height(h), clip{0, 0, w, h}, coverage(static_cast<size_t>(w) * h) {}
  void Draw(const Font& font, const std::string& text, int x, int y) {
    // A failed ASSERT leaves just the lambda, before the loop below, so a span outside the clip is
    // reported and not written past the vector. The clip must therefore stay inside the target.
    font.Draw(text, x, y, clip, [this](int px, int py, int length, uint8_t c) {
      ASSERT_GE(px, clip.left);
      ASSERT_LE(px + length, clip.right);
      ASSERT_GE(py, clip.top);
      ASSERT_LT(py, clip.bottom);
      for (int k = 0; k < length; k++) coverage[static_cast<size_t>(py) * width + px + k] += c;
    });
  }
  int Row(int y) const {
    int n = 0;
    for (int x = 0; x < width; x++) n += coverage[static_cast<size_t>(y) * width + x] > 0;
    return n;
  }
  int Total() const {
    int n = 0;
    for (int y = 0; y < height; y++) n += Row(y);
    return n;
  }
};

TEST(FontsTest, GlyphsFallInsideTheCellAndTheClip) {
  auto font = Font::Create(Request("DejaVu Sans", -16));
  Target t(40, 30);
  t.Draw(*font, "H", 2, 3);
  // The y given to Draw is the top of the cell, not the baseline, which lies the ascent further
  // down.
  int baseline = 3 + font->ascent();
  EXPECT_GT(t.Row(baseline - 1), 0);  // the bar's feet stand on the baseline
  EXPECT_EQ(t.Row(baseline + 1), 0);  // and H has no descender
  EXPECT_EQ(t.Row(2), 0);
  // A clip that cuts the glyph keeps every span inside it.
  Target cut(40, 30);
  // Leaves a window of 4 by 4 pixels. The check that spans stay inside it is made in Target::Draw;
  // the total below shows that something was drawn at all.
  cut.clip = FontClip{5, 8, 9, 12};
  cut.Draw(*font, "HH", 2, 3);
  EXPECT_GT(cut.Total(), 0);
  // Text wholly outside draws nothing.
  Target away(40, 30);
  away.Draw(*font, "H", 100, 3);
  away.Draw(*font, "H", -100, 3);
  EXPECT_EQ(away.Total(), 0);
}

TEST(FontsTest, UnderlineAndStrikeoutAreBarsAcrossTheText) {
  FontRequest request = Request("DejaVu Sans", -16);
  request.underline = true;
  auto underlined = Font::Create(request);
  // The request is reused, so the underline goes off again to leave the second font with one bar.
  request.underline = false;
  request.strikeout = true;
  auto struck = Font::Create(request);
  int width = underlined->Extent("ab").width;
  Target u(40, 30), s(40, 30);
  u.Draw(*underlined, "ab", 0, 0);
  s.Draw(*struck, "ab", 0, 0);
  int full_below = 0, full_above = 0;
  // The letters leave gaps in each row, so a row as full as the text is wide can come from the bar
  // alone. The underline is sought from the baseline down, the strikeout above it.
  for (int y = underlined->ascent(); y < underlined->cell_height(); y++) full_below += u.Row(y) == width;
  for (int y = 0; y < struck->ascent(); y++) full_above += s.Row(y) == width;
  EXPECT_GE(full_below, 1);
  EXPECT_GE(full_above, 1);
}

TEST(FontsTest, AHugeFontDrawsIntoASmallTarget) {
  auto font = Font::Create(Request("DejaVu Sans", -(1 << 30)));
  Target t(64, 64);
  // The middle of a giant H's left bar (0.1 to 0.19 em) covers the target.
  int em = font->cell_height() - font->internal_leading();
  // The negative position slides the letter left and up until the target sees the inside of the
  // bar. With an em of 16000 the bar spans 1600 to 3040 and the target sees 2240 to 2304.
  t.Draw(*font, "H", -em * 14 / 100, -font->ascent() / 2);
  EXPECT_EQ(t.Total(), 64 * 64);
}

TEST(FontsTest, HandlesAndTheDefaultControlFont) {
  uint32_t h = FontCreate(Request("DejaVu Serif", -12, 700));
  ASSERT_NE(h, 0u);
  ASSERT_NE(FontFromHandle(h), nullptr);
  EXPECT_EQ(FontFromHandle(h)->family(), "DejaVu Serif");
  EXPECT_TRUE(FontDelete(h));
  EXPECT_EQ(FontFromHandle(h), nullptr);
  EXPECT_FALSE(FontDelete(h));
  EXPECT_FALSE(FontDelete(0));
  uint32_t control = FontDefaultControl();
  ASSERT_NE(control, 0u);
  EXPECT_EQ(control, FontDefaultControl());
  // The control font is shared by its callers, so it refuses deletion and its handle still works
  // afterwards.
  EXPECT_FALSE(FontDelete(control));
  EXPECT_EQ(FontFromHandle(control)->family(), "DejaVu Sans");
}

}  // namespace
