#include "platform/handles/address_table.h"

#include <deque>
#include <mutex>
#include <vector>

namespace {

// Low 20 bits: slot number + 1; next 10 bits: the slot's generation.
constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerationMask = (1u << 10) - 1;
constexpr uint32_t kMaxSlots = kIndexMask;  // slot numbers 0 .. kIndexMask - 1

struct Slot {
  void* address = nullptr;
  uint32_t generation = 0;
  bool live = false;
};

struct Table {
  std::mutex lock;
  std::vector<Slot> slots;
  std::deque<uint32_t> free_slots;  // oldest freed first
};

Table& TheTable() {
  static Table table;
  return table;
}

uint32_t MakeHandle(uint32_t slot, uint32_t generation) {
  return (generation << kIndexBits) | (slot + 1);
}

}  // namespace

uint32_t AddressTableAdd(void* p) {
  if (p == nullptr) return 0;
  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  uint32_t slot;
  if (!t.free_slots.empty()) {
    slot = t.free_slots.front();
    t.free_slots.pop_front();
  } else {
    if (t.slots.size() >= kMaxSlots) return 0;
    slot = static_cast<uint32_t>(t.slots.size());
    t.slots.emplace_back();
  }
  Slot& s = t.slots[slot];
  s.address = p;
  s.live = true;
  return MakeHandle(slot, s.generation);
}

void* AddressTableGet(uint32_t h) {
  uint32_t index = h & kIndexMask;
  if (index == 0) return nullptr;
  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  if (index > t.slots.size()) return nullptr;
  const Slot& s = t.slots[index - 1];
  if (!s.live || s.generation != (h >> kIndexBits)) return nullptr;
  return s.address;
}

void AddressTableRemove(uint32_t h) {
  uint32_t index = h & kIndexMask;
  if (index == 0) return;
  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  if (index > t.slots.size()) return;
  Slot& s = t.slots[index - 1];
  if (!s.live || s.generation != (h >> kIndexBits)) return;
  s.live = false;
  s.address = nullptr;
  s.generation = (s.generation + 1) & kGenerationMask;
  // Slots are reused oldest first, so a stale handle stays stale longest.
  t.free_slots.push_back(index - 1);
}
