#include "platform/handles/address_table.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

namespace {

// Low 20 bits: slot number + 1; next 10 bits: the slot's generation.
constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerationMask = (1u << 10) - 1;
constexpr uint32_t kMaxSlots = kIndexMask;  // slot numbers 0 .. kIndexMask - 1

// Slots live in chunks that never move, so that a look-up takes no lock.
constexpr uint32_t kChunkBits = 12;
constexpr uint32_t kChunkSlots = 1u << kChunkBits;
constexpr uint32_t kChunks = (kMaxSlots + kChunkSlots - 1) / kChunkSlots;

// state: generation * 2 + 1 while live, generation * 2 once removed. Writers
// hold the lock; they publish an address before its live state and retire
// the state before the address, so a reader that finds the same live state
// before and after reading the address has read that occupant's address.
struct Slot {
  std::atomic<void*> address{nullptr};
  std::atomic<uint32_t> state{0};
};

// Outside the table, so that a look-up reads them without the guard of its
// first use.
constinit std::atomic<Slot*> g_chunks[kChunks] = {};

struct Table {
  std::mutex lock;
  std::unique_ptr<Slot[]> owned[kChunks];
  uint32_t size = 0;                // slots handed out so far
  std::deque<uint32_t> free_slots;  // oldest freed first
};

Table& TheTable() {
  static Table table;
  return table;
}

// The first chunk is static and zero without being written, so a process
// that uses a few slots touches a page of it, not the whole chunk.
constinit Slot g_first_chunk[kChunkSlots];

Slot* ChunkAdd(Table& t, uint32_t c) {
  if (c == 0) return g_first_chunk;
  t.owned[c] = std::make_unique<Slot[]>(kChunkSlots);
  return t.owned[c].get();
}

uint32_t MakeHandle(uint32_t slot, uint32_t generation) { return (generation << kIndexBits) | (slot + 1); }

uint32_t LiveState(uint32_t h) { return ((h >> kIndexBits) << 1) | 1; }

// The slot of h, or null when no chunk holds it.
Slot* SlotOf(uint32_t h) {
  uint32_t index = h & kIndexMask;
  if (index == 0) return nullptr;
  Slot* chunk = g_chunks[(index - 1) >> kChunkBits].load(std::memory_order_acquire);
  return chunk == nullptr ? nullptr : &chunk[(index - 1) & (kChunkSlots - 1)];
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
    if (t.size >= kMaxSlots) return 0;
    slot = t.size++;
    uint32_t c = slot >> kChunkBits;
    if (g_chunks[c].load(std::memory_order_relaxed) == nullptr)
      g_chunks[c].store(ChunkAdd(t, c), std::memory_order_release);
  }
  Slot& s = g_chunks[slot >> kChunkBits].load(std::memory_order_relaxed)[slot & (kChunkSlots - 1)];
  uint32_t generation = s.state.load(std::memory_order_relaxed) >> 1;
  s.address.store(p, std::memory_order_release);
  s.state.store((generation << 1) | 1, std::memory_order_release);
  return MakeHandle(slot, generation);
}

void* AddressTableGet(uint32_t h) {
  Slot* s = SlotOf(h);
  if (s == nullptr) return nullptr;
  uint32_t live = LiveState(h);
  if (s->state.load(std::memory_order_acquire) != live) return nullptr;
  void* address = s->address.load(std::memory_order_acquire);
  return s->state.load(std::memory_order_acquire) == live ? address : nullptr;
}

void AddressTableRemove(uint32_t h) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  Slot* s = SlotOf(h);
  if (s == nullptr || s->state.load(std::memory_order_relaxed) != LiveState(h)) return;
  uint32_t generation = ((h >> kIndexBits) + 1) & kGenerationMask;
  s->state.store(generation << 1, std::memory_order_release);
  s->address.store(nullptr, std::memory_order_release);
  // Slots are reused oldest first, so a stale handle stays stale longest.
  t.free_slots.push_back((h & kIndexMask) - 1);
}
