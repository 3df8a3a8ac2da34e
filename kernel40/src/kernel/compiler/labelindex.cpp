/*
 * Finds labels by name through an open-addressing hash table that maps a name to a position, with
 * links from there to older labels of the same name. Sync extends the position table, hashes and
 * links from the chain; Find and Count first check that the chain's head is the last label
 * indexed, and otherwise use the chain itself.
 */
#include "kernel/compiler/labelindex.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "kernel/env.h"

namespace {

constexpr int32_t kTableStart = 64;
constexpr size_t kSlotsStart = 64;

const char* NameOf(Machine* m, Value label) {
  Value name = BlockGetField(m, RefBlock(label), LabelName);
  return ValueIsRef(name) ? SoldData(m, RefBlock(name)) : "";
}

bool KindIsType(Machine* m, Value label) { return BlockGetField(m, RefBlock(label), LabelKind) == IntValue(KindType); }

uint32_t HashOf(const char* name) { return static_cast<uint32_t>(TextHash{}(std::string_view(name))); }

}  // namespace

Value LabelIndex::At(int32_t position) const {
  return BlockGetField(m_, RefBlock(StackGetAt(m_, table_slot_, 0)), position - 1);
}

bool LabelIndex::InStep() const {
  Value head = StackGetAt(m_, labels_slot_, 0);
  return count_ == 0 ? !ValueIsRef(head) : head == At(count_);
}

void LabelIndex::Reset() {
  count_ = 0;
  newest_.assign(kSlotsStart, 0);
  names_ = 0;
  hash_.assign(1, 0);
  previous_.assign(1, 0);
}

// Needs a non-empty newest_, since the mask comes from its size; the probe ends because a free
// slot is kept.
size_t LabelIndex::SlotOf(const char* name, uint32_t hash) const {
  size_t mask = newest_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    int32_t p = newest_[i];
    if (p == 0 || (hash_[p] == hash && std::strcmp(NameOf(m_, At(p)), name) == 0)) return i;
  }
}

// Twice the slots, each name moved to where its hash puts it now.
void LabelIndex::Grow() {
  std::vector<int32_t> old(newest_.size() * 2, 0);
  old.swap(newest_);
  size_t mask = newest_.size() - 1;
  for (int32_t p : old) {
    if (p == 0) continue;
    // Names in the table are distinct, so a free slot is enough and no text is compared.
    size_t i = hash_[p] & mask;
    while (newest_[i] != 0) i = (i + 1) & mask;
    newest_[i] = p;
  }
}

int LabelIndex::Sync() {
  if (previous_.empty()) Reset();
  if (InStep()) return 0;
  // The new labels lie in front of the newest one indexed; a chain that does
  // not reach it was replaced.
  Value known = count_ > 0 ? At(count_) : kNil;
  int32_t added = 0;
  Value l = StackGetAt(m_, labels_slot_, 0);
  for (; ValueIsRef(l) && l != known; l = BlockGetField(m_, RefBlock(l), LabelNext)) added++;
  // By now added counts the whole replacement chain, so with count_ back at 0 all of it is
  // indexed.
  if (l != known) Reset();
  Value table = StackGetAt(m_, table_slot_, 0);
  int32_t capacity = ValueIsRef(table) ? BlockSize(m_, RefBlock(table)) : 0;
  if (count_ + added > capacity) {
    // With capacity 64, 64 labels held and 1 added, this gives max(64, 128, 65) = 128.
    int32_t size = std::max({kTableStart, 2 * capacity, count_ + added});
    int32_t grown = BlockAlloc(m_, size, kTuple);
    // count_ does not cover the new labels yet, so InStep stays false and look-ups walk the chain.
    if (grown < 0) return ErrMemory;
    // The allocation may move blocks, so the old table is fetched again from its stack slot.
    table = StackGetAt(m_, table_slot_, 0);
    for (int32_t i = 0; i < size; i++)
      BlockSetField(m_, grown, i, i < count_ ? BlockGetField(m_, RefBlock(table), i) : kNil);
    StackSetAt(m_, table_slot_, 0, RefValue(grown));
  }
  int32_t t = RefBlock(StackGetAt(m_, table_slot_, 0));
  l = StackGetAt(m_, labels_slot_, 0);
  // The chain runs newest first, so positions fill downwards: with 3 held and 2 added, the head
  // gets 5, the next 4.
  for (int32_t p = count_ + added; p > count_; p--, l = BlockGetField(m_, RefBlock(l), LabelNext))
    BlockSetField(m_, t, p - 1, l);
  previous_.resize(static_cast<size_t>(count_ + added) + 1, 0);
  hash_.resize(previous_.size(), 0);
  // Oldest first, so each label links to the one it shadows.
  for (int32_t p = count_ + 1; p <= count_ + added; p++) {
    const char* name = NameOf(m_, At(p));
    hash_[p] = HashOf(name);
    size_t i = SlotOf(name, hash_[p]);
    previous_[p] = newest_[i];
    newest_[i] = p;
    // Only a new name counts: with 64 slots the 33rd makes 66 > 64 and doubles them.
    if (previous_[p] == 0 && ++names_ * 2 > static_cast<int32_t>(newest_.size())) Grow();
  }
  count_ += added;
  return 0;
}

int32_t LabelIndex::Count() const { return InStep() ? count_ : LabelCount(m_, StackGetAt(m_, labels_slot_, 0)); }

int32_t LabelIndex::Find(const char* name, bool types_only, int32_t visible) const {
  if (!InStep()) {
    Value full = StackGetAt(m_, labels_slot_, 0);
    // With 5 labels and visible 3, the 2 newest are passed over.
    Value first = LabelNth(m_, full, LabelCount(m_, full) - visible);
    return types_only ? LabelFindType(m_, first, name) : LabelFind(m_, first, name);
  }
  // Before the first Sync an empty chain counts as in step, yet newest_ has no slots to probe.
  int32_t p = newest_.empty() ? 0 : newest_[SlotOf(name, HashOf(name))];
  while (p > 0 && (p > visible || (types_only && !KindIsType(m_, At(p))))) p = previous_[p];
  return p > 0 ? RefBlock(At(p)) : -1;
}

int32_t PackageLabelFind(Machine* m, const CompileSlots& slots, const char* name, bool types_only) {
  if (slots.index != nullptr) return slots.index->Find(name, types_only);
  Value first = StackGetAt(m, slots.labels, 0);
  return types_only ? LabelFindType(m, first, name) : LabelFind(m, first, name);
}
