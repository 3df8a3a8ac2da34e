// The bitmap filter's commands on byte triples, and M3filter on a 2D bitmap
// (every byte of its rows, padding included).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/veskobj.h"
#include "kivgl/kivgl_fixture.h"
#include "natives/bitmap_filter.h"
#include "natives/bitmaps2d.h"

namespace {

struct FilterCase {
  const char* text;
  std::vector<int> in, out;
};

std::vector<int> Filter(const char* text, std::vector<int> bytes, int* keyed = nullptr) {
  std::vector<uint8_t> b(bytes.begin(), bytes.end());
  int k = RunBitmapFilter(text, std::strlen(text), b.data(), b.size());
  if (keyed != nullptr) *keyed = k;
  return std::vector<int>(b.begin(), b.end());
}

TEST(BitmapFilterTest, CommandsOnTriples) {
  const FilterCase cases[] = {
      {"CFF000080", {0, 0, 0, 255, 255, 255}, {0, 0, 127, 127, 127, 255}},
      {"X", {1, 2, 3}, {2, 3, 1}},
      {"Y", {1, 2, 3}, {3, 1, 2}},
      {"XY", {1, 2, 3}, {1, 2, 3}},
      {"XX", {1, 2, 3}, {3, 1, 2}},
      // Threshold (0x40 >> 3) x 3 = 24: near BB = FF marked, the marker cleared.
      {"A0000FF40", {250, 0, 0, 0, 0, 1, 0, 0, 250}, {0, 0, 1, 0, 0, 0, 0, 0, 250}},
      // b0 read as red: a quarter turn from red.
      {"R4000", {255, 0, 0}, {127, 255, 0}},
      {"RFFFF", {0, 0, 255}, {0, 4, 255}},  // 240 + 359 degrees
      {"S000000", {255, 0, 0}, {255, 0, 0}},
      {"S0000FF", {255, 0, 0}, {255, 254, 254}},
      {"c123456ff", {1, 2, 3}, {1, 2, 3}},
      {"C12345", {1, 2, 3}, {1, 2, 3}},
      {"", {1, 2, 3}, {1, 2, 3}},
      {"QZ-x", {1, 2, 3}, {1, 2, 3}},
      // Digits that are not hexadecimal read as 0; commands follow each other.
      {"CGGGGGGFFX", {10, 20, 30}, {0, 0, 0}},
      // Only whole triples: the seventh byte is left.
      {"X", {1, 2, 3, 4, 5, 6, 7}, {2, 3, 1, 5, 6, 4, 7}},
  };
  for (const FilterCase& c : cases) EXPECT_EQ(Filter(c.text, c.in), c.out) << c.text;
  int keyed = 0;
  Filter("XA00000000", {1, 2, 3}, &keyed);
  EXPECT_EQ(keyed, 1);
  Filter("XA000000", {1, 2, 3}, &keyed);  // too short: no key read
  EXPECT_EQ(keyed, 0);
  EXPECT_EQ(RunBitmapFilter("A00000000", 9, nullptr, 0), 1);
}

class BitmapFilterNativeTest : public KivGlTest {};

TEST_P(BitmapFilterNativeTest, FiltersTheWholeBitmapInPlace) {
  const Arg channel = I(7);
  ASSERT_EQ(StackPush(m, CallNative(m, N("_CRbitmap"), {channel, I(5), I(2)})), 0);
  const Arg bitmap = Arg::Held(StackGetTop(m));
  Pixels p = PixelsOf(m, StackGetAt(m, StackGetTop(m), 0));
  ASSERT_EQ(p.pitch, 16);
  const std::string same = Show(m, StackGetAt(m, StackGetTop(m), 0));
  EXPECT_EQ(ShowCall(m, N("M3filter"), {bitmap, "CFFFFFFFF"}), same);
  std::vector<int> bytes(p.data, p.data + 32);
  // 30 bytes in whole triples become (0 + 255 x 255) >> 8; the last two stay.
  std::vector<int> expected(30, 254);
  expected.push_back(0), expected.push_back(0);
  EXPECT_EQ(bytes, expected);
  CheckNativeCases(m, {
                          {"nil text", N("M3filter"), {bitmap, kNilArg}, same.c_str()},
                          {"nil bitmap", N("M3filter"), {kNilArg, "X"}, "nil"},
                          {"not a bitmap", N("M3filter"), {T({I(3), I(0), I(0), I(0)}), "X"}, "nil"},
                      });
  ASSERT_EQ(ShowCall(m, N("_DSbitmap"), {bitmap}), "0");
  EXPECT_EQ(ShowCall(m, N("M3filter"), {bitmap, "X"}), same);
  ObjectDestroyChannelObjects(m, channel.word);
}

INSTANTIATE_NATIVE_TEST(BitmapFilterNativeTest);

}  // namespace
