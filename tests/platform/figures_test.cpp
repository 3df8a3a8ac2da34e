/*
 * Draws figures into small bitmaps and compares the pixels with pictures written as text. Most
 * tests go through Drawn, which makes a 24-bit section, lets a lambda draw on its target, reads
 * each pixel back and deletes the section, so no picture depends on an earlier one. The last test
 * builds its own targets, since it checks stored bytes that a picture of ink and blank would hide.
 */
#include "platform/drawing/figures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The low byte is red; blue would be 0xFF0000.
constexpr uint32_t kInk = 0x0000FF;

// A 24-bit section of w x h drawn by fn, as rows of '#' (the ink) and '.'.
template <typename Fn>
std::vector<std::string> Drawn(int32_t w, int32_t h, Fn fn) {
  uint32_t dib = DibCreate(w, h, 24, nullptr);
  DrawTarget t = DrawTargetOfDib(*DibGet(dib));
  fn(t);
  std::vector<std::string> rows;
  for (int32_t y = 0; y < h; y++) {
    std::string row;
    // The match is exact, so a pixel drawn in a slightly different colour also reads as '.'.
    for (int32_t x = 0; x < w; x++) row += DrawGetPixel(t, x, y) == kInk ? '#' : '.';
    rows.push_back(row);
  }
  DibDelete(dib);
  return rows;
}

using Rows = std::vector<std::string>;
const DrawPen kThin{1, kInk};
// It carries the ink colour although its width is 0, so an outline drawn by mistake would show as
// '#'.
const DrawPen kNullPen{0, kInk};
const DrawBrush kSolid{true, kInk};
const DrawBrush kHollow{false, kInk};

TEST(FiguresTest, RectanglesKeepRightAndBottomOutAndShrinkWithoutAPen) {
  EXPECT_EQ(Drawn(6, 5, [](const DrawTarget& t) { DrawRectangle(t, 1, 1, 5, 4, kThin, kHollow); }),
            (Rows{"......", ".####.", ".#..#.", ".####.", "......"}));
  // The corners are given in reverse and must be put in order first. The box 1..5 by 1..4 then
  // fills columns 1 to 3 and rows 1 to 2, one less each way than with a pen.
  EXPECT_EQ(Drawn(6, 5, [](const DrawTarget& t) { DrawRectangle(t, 5, 4, 1, 1, kNullPen, kSolid); }),
            (Rows{"......", ".###..", ".###..", "......", "......"}));
  EXPECT_EQ(Drawn(4, 3, [](const DrawTarget& t) { DrawRectangle(t, 0, 0, 4, 3, kNullPen, kHollow); }),
            (Rows{"....", "....", "...."}));
  // A wide pen is centred on the outline and reaches outside the box.
  EXPECT_EQ(Drawn(7, 7,
                  [](const DrawTarget& t) {
                    // The outline runs through columns 2 and 4; three pixels wide, it covers 1 to
                    // 3 and 3 to 5, which closes the middle even with a hollow brush.
                    DrawRectangle(t, 2, 2, 5, 5, DrawPen{3, kInk}, kHollow);
                  }),
            (Rows{".......", ".#####.", ".#####.", ".#####.", ".#####.", ".#####.", "......."}));
  // Far outside coordinates clip without walking them.
  EXPECT_EQ(Drawn(3, 2, [](const DrawTarget& t) { DrawRectangle(t, -2000000000, 1, 2000000000, 9, kThin, kSolid); }),
            (Rows{"...", "###"}));
}

TEST(FiguresTest, EllipsesFillTheirBoxAndShrinkWithoutAPen) {
  Rows with_pen = Drawn(9, 9, [](const DrawTarget& t) { DrawEllipse(t, 1, 1, 8, 8, kThin, kHollow); });
  EXPECT_EQ(with_pen, (Rows{".........", "...###...", "..#...#..", ".#.....#.", ".#.....#.", ".#.....#.", "..#...#..",
                            "...###...", "........."}));
  Rows no_pen = Drawn(9, 9, [](const DrawTarget& t) { DrawEllipse(t, 1, 1, 8, 8, kNullPen, kSolid); });
  EXPECT_EQ(no_pen, (Rows{".........", "..####...", ".######..", ".######..", ".######..", ".######..", "..####...",
                          ".........", "........."}));
}

TEST(FiguresTest, LinesDrawBothEndsAndPolygonsFillByAlternation) {
  EXPECT_EQ(Drawn(5, 3,
                  [](const DrawTarget& t) {
                    // At x 1 the line is at height 0.5 and lights row 1, at x 3 it is at 1.5 and
                    // lights row 2.
                    DrawPoint line[2] = {{0, 0}, {4, 2}};
                    DrawPolygon(t, line, 2, kThin, kHollow);
                  }),
            (Rows{"#....", ".##..", "...##"}));
  // A pentagram: the inner pentagon crosses the outline twice, so it stays a hole.
  Rows star = Drawn(11, 11, [](const DrawTarget& t) {
    // At height 5 the edges cross at about x 2.3, 3.5, 6.5 and 7.7. Column 5 lies between the
    // second and third crossing, so it is outside; row 2 meets just the two edges of the top
    // point.
    DrawPoint p[5] = {{5, 0}, {8, 10}, {0, 3}, {10, 3}, {2, 10}};
    DrawPolygon(t, p, 5, kNullPen, kSolid);
  });
  EXPECT_EQ(star[5][5], '.');
  EXPECT_EQ(star[2][5], '#');
  // Vertices on pixel corners: a null-pen square fills exactly its pixels.
  EXPECT_EQ(Drawn(4, 4,
                  [](const DrawTarget& t) {
                    DrawPoint p[4] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}};
                    DrawPolygon(t, p, 4, kNullPen, kSolid);
                  }),
            (Rows{"###.", "###.", "###.", "...."}));
}

TEST(FiguresTest, ScriptSizedCoordinatesClipWithoutOverflow) {
  constexpr int64_t kBig = 2147483647;
  Rows rows = Drawn(3, 3, [](const DrawTarget& t) {
    // The corners lie up to 4294967295 apart, which a 32-bit difference cannot hold.
    DrawPoint far[3] = {{-kBig - 1, -kBig - 1}, {kBig, -kBig - 1}, {0, kBig}};
    DrawPolygon(t, far, 3, DrawPen{kBig, kInk}, kSolid);
    DrawEllipse(t, -kBig - 1, -kBig - 1, kBig, kBig, DrawPen{1, kInk}, kSolid);
    DrawRectangle(t, kBig, kBig, -kBig - 1, -kBig - 1, DrawPen{kBig, kInk}, kHollow);
  });
  EXPECT_EQ(rows, (Rows{"###", "###", "###"}));
}

TEST(FiguresTest, EightBitTargetsStoreTheNearestEntryAndWindowsTheirPixelOrder) {
  uint8_t table[kDibColors][4] = {};
  table[9][2] = 250;  // nearly red
  uint32_t dib = DibCreate(2, 1, 8, table);
  DrawTarget t = DrawTargetOfDib(*DibGet(dib));
  // Entry 9 is 5 away from this red and the black entries are 255 away, so index 9 is stored.
  // Reading goes back through the table and gives 250, not 255.
  DrawSetPixel(t, 1, 0, 0x0000FF);
  EXPECT_EQ(DibGet(dib)->bits[1], 9);
  EXPECT_EQ(DrawGetPixel(t, 1, 0), 0x0000FAu);
  DibDelete(dib);
  uint32_t pixels[2] = {};
  DrawTarget w = DrawTargetOfPixels(pixels, 2, 1);
  DrawSetPixel(w, 0, 0, 0x123456);
  // Red 0x56 moves from the low byte to the third one and blue 0x12 takes its place; the top byte
  // stays zero.
  EXPECT_EQ(pixels[0], 0x563412u);
  EXPECT_EQ(DrawGetPixel(w, 0, 0), 0x123456u);
  DrawSetPixel(w, 2, 0, 0x123456);  // outside: nothing
  EXPECT_EQ(pixels[1], 0u);
}

}  // namespace
