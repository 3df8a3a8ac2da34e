/*
 * Makes DIBs and checks their row layout, error numbers and colour tables, the last read and
 * changed through a context that must have the DIB selected first.
 */
#include <gtest/gtest.h>

#include "platform/drawing/dib.h"

namespace {

TEST(DibTest, SectionsAreTopDownRowsOfFourByteMultiples) {
  uint32_t dib = DibCreate(5, 3, 24, nullptr);
  ASSERT_NE(dib, 0u);
  const DibSection* s = DibGet(dib);
  ASSERT_NE(s, nullptr);
  // Five pixels of 3 bytes are 15, rounded up to the next multiple of four.
  EXPECT_EQ(s->pitch, 16);
  for (int i = 0; i < s->pitch * s->height; i++) ASSERT_EQ(s->bits[i], 0);
  DibDelete(dib);
  EXPECT_EQ(DibGet(dib), nullptr);
  // Bad sizes and depths fail with their error numbers.
  EXPECT_EQ(DibCreate(0, 3, 8, nullptr), 0u);
  EXPECT_EQ(DibLastError(), kDibErrorBadParameter);
  EXPECT_EQ(DibCreate(3, 3, 16, nullptr), 0u);
  // Rows of 210000 bytes times 20000 are 4200000000, more than a signed 32-bit size holds.
  EXPECT_EQ(DibCreate(70000, 20000, 24, nullptr), 0u);
  EXPECT_EQ(DibLastError(), kDibErrorNoMemory);
}

TEST(DibTest, ColourTablesThroughAContextAndTheNearestEntry) {
  uint8_t table[kDibColors][4] = {};
  for (int i = 0; i < kDibColors; i++) table[i][0] = table[i][1] = table[i][2] = static_cast<uint8_t>(i);
  uint32_t dib = DibCreate(4, 4, 8, table);
  uint32_t context = DibContextCreate();
  uint8_t out[kDibColors][4];
  EXPECT_EQ(DibContextGetColors(context, 0, kDibColors, out), 0);  // nothing selected
  EXPECT_EQ(DibContextSelect(context, dib), 0u);
  // Only entries 250 to 255 remain, so ten asked for give six.
  EXPECT_EQ(DibContextGetColors(context, 250, 10, out), 6);
  EXPECT_EQ(out[5][2], 255);
  const uint8_t red[1][4] = {{0, 0, 255, 0}};
  EXPECT_EQ(DibContextSetColors(context, 7, 1, red), 1);
  const DibSection& s = *DibGet(dib);
  // Nearest by the sum of squared differences; the lowest index of equals.
  EXPECT_EQ(DibNearestIndex(s, 250, 10, 0), 7);
  // Grey 100 is off by 1 in one channel, grey 101 in two, so 100 wins.
  EXPECT_EQ(DibNearestIndex(s, 100, 101, 100), 100);
  EXPECT_EQ(DibNearestIndex(s, 0, 0, 0), 0);
  DibContextDelete(context);
  DibDelete(dib);
}

}  // namespace
