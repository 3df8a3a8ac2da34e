// An index by name of the labels of the package being compiled, kept beside
// its chain (the label list in a stack slot, newest first), so that a look-up
// costs no walk of the chain. The chain stays what every reader walks; the
// index only answers what a walk from its head would answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/compiler/texthash.h"
#include "kernel/compiler/typcheck.h"
#include "kernel/machine.h"

class LabelIndex {
 public:
  // table_slot: a stack slot of its own (nil at first) holding the labels by
  // position, the oldest at 1; labels_slot: the chain.
  LabelIndex(Machine* m, int32_t table_slot, int32_t labels_slot)
      : m_(m), table_slot_(table_slot), labels_slot_(labels_slot) {}

  // Takes in the labels prepended since the last call (all of them when the
  // chain was replaced). May allocate: no block index survives it.
  int Sync();
  // The number of labels in the chain.
  int32_t Count() const;
  // The newest label of that name among positions 1 to `visible` (a kind -3
  // label when types_only), as a walk of the chain cut there would find it;
  // -1 when none. Never allocates; walks the chain when out of step.
  int32_t Find(const char* name, bool types_only, int32_t visible) const;
  int32_t Find(const char* name, bool types_only = false) const { return Find(name, types_only, Count()); }

 private:
  Machine* m_;
  int32_t table_slot_;
  int32_t labels_slot_;
  int32_t count_ = 0;
  // Open addressing by the hash of the name: the newest position of each
  // name, 0 for a free slot; a power of two in size, at most half full.
  std::vector<int32_t> newest_;
  int32_t names_ = 0;
  std::vector<uint32_t> hash_;     // by position: the hash of the label's name
  std::vector<int32_t> previous_;  // by position: the one before of that name, 0 for none

  bool InStep() const;
  Value At(int32_t position) const;
  void Reset();
  // The slot of newest_ that holds the name, or the free one it would take.
  size_t SlotOf(const char* name, uint32_t hash) const;
  void Grow();
};

// A label of the package being compiled, through the slots' index when they
// have one, else by walking the chain; -1 when none.
int32_t PackageLabelFind(Machine* m, const CompileSlots& slots, const char* name, bool types_only = false);
