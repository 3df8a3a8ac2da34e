/*
 * Checks that a surface clips fills to itself, that a glyph drawn into one cell stays there, and
 * that a font that fails to open is not ready.
 */
#include <gtest/gtest.h>

#include "platform/display/surface.h"
#include "platform/display/text.h"

TEST(Surface, FillsOnlyWhatLiesOnIt) {
  Surface s(4, 3, 0x111111);
  // Columns -2 to 1 and rows 1 to 5 are cut to columns 0 and 1, rows 1 and 2.
  s.Fill(-2, 1, 4, 5, 0xABCDEF);
  EXPECT_EQ(s.At(0, 0), 0x111111u);
  EXPECT_EQ(s.At(1, 2), 0xABCDEFu);
  EXPECT_EQ(s.At(2, 1), 0x111111u);
}

TEST(TextDrawer, DrawsAGlyphInsideItsCell) {
  TextDrawer font;
  ASSERT_TRUE(font.Open(kMonoFontPath, 12));
  int w = font.cell_width(), h = font.cell_height();
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  // Three cells each way leave a margin round the middle one, where spilt ink shows.
  Surface s(3 * w, 3 * h, 0xFFFFFF);
  // A full block covers its cell and must not spill over.
  font.DrawCell(&s, w, h, 0x2588, 0x000000, 0xFFFFFF);
  int inked = 0;
  for (int y = 0; y < s.height(); y++)
    for (int x = 0; x < s.width(); x++) {
      bool inside = x >= w && x < 2 * w && y >= h && y < 2 * h;
      if (!inside) {
        EXPECT_EQ(s.At(x, y), 0xFFFFFFu) << x << "," << y;
      } else if (s.At(x, y) != 0xFFFFFF) {
        inked++;
      }
    }
  EXPECT_GT(inked, w * h / 2);
}

TEST(TextDrawer, RefusesAMissingFont) {
  TextDrawer font;
  EXPECT_FALSE(font.Open("/nonexistent/font.ttf", 12));
  EXPECT_FALSE(font.ready());
}
