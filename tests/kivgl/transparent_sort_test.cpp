// The sort of the transparent primitives: keys largest first, every record
// exactly once, short ranges by insertion keeping equal keys in order, and
// a stack of at most twice the count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/transparent.h"

namespace {

// Gives SortTransparentFaces lists of pointers with generated, repeated and already ordered keys,
// then checks order, completeness and stack size. Keys returns the same whole numbers from 0 to
// distinct - 1 for a given seed, so a failure can be repeated; distinct must not be 0. The sort
// rearranges only pointers, so a record's address still tells where it stood in the input.
std::vector<float> Keys(int n, uint32_t seed, int distinct) {
  std::vector<float> keys;
  for (int i = 0; i < n; i++) {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so they are shifted out before
    // the remainder is taken.
    keys.push_back(static_cast<float>((seed >> 8) % static_cast<uint32_t>(distinct)));
  }
  return keys;
}

TEST(TransparentSortTest, DescendingAndEachRecordOnce) {
  struct Case {
    const char* name;
    std::vector<float> keys;
  };
  std::vector<float> ascending, descending;
  for (int i = 0; i < 50; i++) ascending.push_back(static_cast<float>(i)), descending.push_back(static_cast<float>(-i));
  const Case cases[] = {
      {"none", {}},
      {"one", {3}},
      {"two ascending", {1, 2}},
      {"sixteen", Keys(16, 1, 1000)},
      {"seventeen", Keys(17, 2, 1000)},
      {"many with repeats", Keys(300, 3, 7)},
      {"many distinct", Keys(500, 4, 100000)},
      {"all equal", std::vector<float>(100, 1.0f)},  // an orthographic frame
      {"ascending", ascending},
      {"descending", descending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Given its full size before any address is taken; growing it later could move the records and
    // leave the pointers invalid.
    std::vector<TransparentFace> faces(c.keys.size());
    std::vector<TransparentFace*> items;
    for (size_t i = 0; i < faces.size(); i++) {
      faces[i].key = c.keys[i];
      items.push_back(&faces[i]);
    }
    std::vector<int32_t> stack;
    SortTransparentFaces(items, stack);
    ASSERT_EQ(items.size(), faces.size());
    for (size_t i = 1; i < items.size(); i++) EXPECT_GE(items[i - 1]->key, items[i]->key) << i;
    std::vector<TransparentFace*> sorted = items;
    // Sorting by address brings a repeated record next to itself. With the size unchanged, no
    // repeats means none was lost.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    // With no records the limit is 0, so empty input must not grow the stack at all.
    EXPECT_LE(stack.size(), 2 * faces.size());
  }
}

TEST(TransparentSortTest, ShortRangesKeepEqualKeysInOrder) {
  std::vector<TransparentFace> faces(16);
  std::vector<TransparentFace*> items;
  const float keys[16] = {1, 5, 1, 5, 2, 2, 1, 5, 0, 0, 3, 3, 3, 1, 5, 2};
  for (size_t i = 0; i < 16; i++) {
    faces[i].key = keys[i];
    items.push_back(&faces[i]);
  }
  std::vector<int32_t> stack;
  SortTransparentFaces(items, stack);
  for (size_t i = 1; i < items.size(); i++) {
    if (items[i - 1]->key == items[i]->key) {
      // A lower address means an earlier place in the input: the records with key 5, at 1, 3, 7
      // and 14, must come out in that order.
      EXPECT_LT(items[i - 1], items[i]) << i;
    }
  }
}

}  // namespace
