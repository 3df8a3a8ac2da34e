#include "kernel/compiler/labelindex.h"

#include <algorithm>

#include "kernel/env.h"

namespace {

constexpr int32_t kTableStart = 64;

const char* NameOf(Machine* m, Value label) {
  Value name = BlockGetField(m, RefBlock(label), LabelName);
  return ValueIsRef(name) ? SoldData(m, RefBlock(name)) : "";
}

bool KindIsType(Machine* m, Value label) { return BlockGetField(m, RefBlock(label), LabelKind) == IntValue(KindType); }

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
  newest_.clear();
  previous_.assign(1, 0);
}

int LabelIndex::Sync() {
  if (previous_.empty()) previous_.assign(1, 0);
  if (InStep()) return 0;
  // The new labels lie in front of the newest one indexed; a chain that does
  // not reach it was replaced.
  Value known = count_ > 0 ? At(count_) : kNil;
  int32_t added = 0;
  Value l = StackGetAt(m_, labels_slot_, 0);
  for (; ValueIsRef(l) && l != known; l = BlockGetField(m_, RefBlock(l), LabelNext)) added++;
  if (l != known) Reset();
  Value table = StackGetAt(m_, table_slot_, 0);
  int32_t capacity = ValueIsRef(table) ? BlockSize(m_, RefBlock(table)) : 0;
  if (count_ + added > capacity) {
    int32_t size = std::max({kTableStart, 2 * capacity, count_ + added});
    int32_t grown = BlockAlloc(m_, size, kTuple);
    if (grown < 0) return ErrMemory;
    table = StackGetAt(m_, table_slot_, 0);
    for (int32_t i = 0; i < size; i++)
      BlockSetField(m_, grown, i, i < count_ ? BlockGetField(m_, RefBlock(table), i) : kNil);
    StackSetAt(m_, table_slot_, 0, RefValue(grown));
  }
  int32_t t = RefBlock(StackGetAt(m_, table_slot_, 0));
  l = StackGetAt(m_, labels_slot_, 0);
  for (int32_t p = count_ + added; p > count_; p--, l = BlockGetField(m_, RefBlock(l), LabelNext))
    BlockSetField(m_, t, p - 1, l);
  previous_.resize(static_cast<size_t>(count_ + added) + 1, 0);
  for (int32_t p = count_ + 1; p <= count_ + added; p++) {
    auto [it, fresh] = newest_.try_emplace(NameOf(m_, At(p)), p);
    previous_[p] = fresh ? 0 : it->second;
    it->second = p;
  }
  count_ += added;
  return 0;
}

int32_t LabelIndex::Count() const { return InStep() ? count_ : LabelCount(m_, StackGetAt(m_, labels_slot_, 0)); }

int32_t LabelIndex::Find(const char* name, bool types_only, int32_t visible) const {
  if (!InStep()) {
    Value full = StackGetAt(m_, labels_slot_, 0);
    Value first = LabelNth(m_, full, LabelCount(m_, full) - visible);
    return types_only ? LabelFindType(m_, first, name) : LabelFind(m_, first, name);
  }
  auto it = newest_.find(std::string_view(name));
  int32_t p = it == newest_.end() ? 0 : it->second;
  while (p > 0 && (p > visible || (types_only && !KindIsType(m_, At(p))))) p = previous_[p];
  return p > 0 ? RefBlock(At(p)) : -1;
}

int32_t PackageLabelFind(Machine* m, const CompileSlots& slots, const char* name, bool types_only) {
  if (slots.index != nullptr) return slots.index->Find(name, types_only);
  Value first = StackGetAt(m, slots.labels, 0);
  return types_only ? LabelFindType(m, first, name) : LabelFind(m, first, name);
}
