/*
 * Checks the table that turns addresses into 32-bit handles, and the random number generator. A
 * handle resolves from its add until its removal and to null from then on, even when its slot is
 * used again; zero stands for no handle. The generator keeps its state between calls, so the
 * checks seed it before they compare numbers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/handles/address_table.h"
#include "platform/random/random.h"

TEST(AddressTable, ResolvesLiveHandlesAndRefusesStaleOnes) {
  int a = 0, b = 0;
  uint32_t ha = AddressTableAdd(&a);
  uint32_t hb = AddressTableAdd(&b);
  ASSERT_NE(ha, 0u);
  ASSERT_NE(hb, 0u);
  EXPECT_NE(ha, hb);
  EXPECT_LT(ha, 1u << 30);
  EXPECT_EQ(AddressTableGetAs<int>(ha), &a);
  EXPECT_EQ(AddressTableGetAs<int>(hb), &b);

  AddressTableRemove(ha);
  EXPECT_EQ(AddressTableGet(ha), nullptr);
  AddressTableRemove(ha);  // a second removal is harmless
  EXPECT_EQ(AddressTableGet(hb), &b);

  // Reusing slots never makes an old handle resolve to a new address.
  std::vector<uint32_t> fresh;
  // These additions give the slot freed by ha a chance to be taken again, which is when a stale
  // handle could wrongly resolve.
  for (int i = 0; i < 64; i++) fresh.push_back(AddressTableAdd(&b));
  EXPECT_EQ(AddressTableGet(ha), nullptr);
  for (uint32_t h : fresh) {
    EXPECT_NE(h, ha);
    AddressTableRemove(h);
  }
  AddressTableRemove(hb);
}

TEST(AddressTable, RejectsNullAndUnknownHandles) {
  EXPECT_EQ(AddressTableAdd(nullptr), 0u);
  EXPECT_EQ(AddressTableGet(0), nullptr);
  EXPECT_EQ(AddressTableGet(0x000fffff), nullptr);
  // Nothing is compared here: removing a handle that was not given out just has to return.
  AddressTableRemove(0x3fffffff);
}

TEST(AddressTable, GrowsPastOneChunkOfSlots) {
  // The vector gets its full size at once, so the addresses stay put while the table holds them.
  std::vector<int> targets(10000);
  std::vector<uint32_t> handles;
  for (int& t : targets) handles.push_back(AddressTableAdd(&t));
  // Looking up only after the last addition shows that growing left the earlier handles intact.
  for (size_t i = 0; i < handles.size(); i++) ASSERT_EQ(AddressTableGetAs<int>(handles[i]), &targets[i]);
  for (uint32_t h : handles) AddressTableRemove(h);
  for (uint32_t h : handles) ASSERT_EQ(AddressTableGet(h), nullptr);
}

// Look-ups take no lock: while another thread adds and removes, a live
// handle resolves to its address, and the other thread's handles to theirs
// or to nothing.
TEST(AddressTable, ResolvesWhileAnotherThreadAddsAndRemoves) {
  int kept = 0, churned = 0;
  uint32_t live = AddressTableAdd(&kept);
  // Zero resolves to null, so the reader may start before the writer has stored its first handle.
  std::atomic<uint32_t> current{0};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop.load()) {
      uint32_t h = AddressTableAdd(&churned);
      // The handle is published before its removal, so the reader may meet it live, half removed
      // or stale. Null and &churned are therefore both right, and a third value would mean a torn
      // look-up.
      current.store(h);
      AddressTableRemove(h);
    }
  });
  for (int i = 0; i < 100000; i++) {
    ASSERT_EQ(AddressTableGetAs<int>(live), &kept);
    void* p = AddressTableGet(current.load());
    ASSERT_TRUE(p == nullptr || p == &churned);
  }
  stop.store(true);
  writer.join();
  AddressTableRemove(live);
}

TEST(Random, FollowsTheClassicGeneratorFromItsSeed) {
  PlatformSrand(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169};
  for (int e : expected) EXPECT_EQ(PlatformRand(), e);
  // Seeding again with the same value must restart the sequence, so 41 comes first once more.
  PlatformSrand(1);
  EXPECT_EQ(PlatformRand(), 41);
  for (int i = 0; i < 10000; i++) {
    int r = PlatformRand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, kPlatformRandMax);
  }
}
