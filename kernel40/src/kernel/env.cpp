/*
 * Builds and searches the linked chains that hold names: labels in packages, packages in an
 * environment, the hashed system environment and plain name lists. A lookup walks the package
 * cells from the head and goes on into the hash buckets only when the chain ends in the system
 * environment held by the machine's root. Since allocating can move blocks, the building functions
 * keep their values in stack slots, allocate first, and read block indexes only afterwards.
 */
#include "kernel/env.h"

#include <cstring>
#include <string>

#include "kernel/builtins.h"
#include "platform/handles/address_table.h"

namespace {

int32_t g_native_counter = 0;

// A label without a name reads as "", so callers can compare the result directly. The pointer
// leads into the heap and must not be kept across an allocation.
const char* LabelNameOf(Machine* m, int32_t label) {
  Value name = BlockGetField(m, label, LabelName);
  return ValueIsRef(name) ? SoldData(m, RefBlock(name)) : "";
}

int32_t FindInChain(Machine* m, Value first, const char* name, bool types_only) {
  // Labels are prepended, so the newest of several with the same name is found first.
  for (Value l = first; ValueIsRef(l); l = BlockGetField(m, RefBlock(l), LabelNext)) {
    int32_t b = RefBlock(l);
    if (types_only && BlockGetField(m, b, LabelKind) != IntValue(KindType)) continue;
    if (std::strcmp(LabelNameOf(m, b), name) == 0) return b;
  }
  return -1;
}

int32_t Bucket(const char* name) {
  // The unsigned cast keeps the bucket in range for a negative hash: -1 becomes 4294967295, which
  // gives bucket 295.
  return static_cast<int32_t>(static_cast<uint32_t>(NameHash(name)) % kSystemEnvBuckets);
}

// A cell of an environment's package chain; anything else ends the walk.
bool IsEnvCell(Machine* m, Value v) {
  return ValueIsRef(v) && BlockIsTuple(m, RefBlock(v)) && BlockSize(m, RefBlock(v)) == 2;
}

int32_t SystemEnvLookup(Machine* m, Value sysenv, const char* name, bool types_only) {
  if (!ValueIsRef(sysenv)) return -1;
  // A label with a built-in's name may still sit in its bucket; this test hides it from ordinary
  // lookups, while type lookups go past it.
  if (!types_only && BuiltinFind(name) >= 0) return -1;
  for (Value c = BlockGetField(m, RefBlock(sysenv), Bucket(name)); ValueIsRef(c);
       c = BlockGetField(m, RefBlock(c), 1)) {
    int32_t label = RefBlock(BlockGetField(m, RefBlock(c), 0));
    if (types_only && BlockGetField(m, label, LabelKind) != IntValue(KindType)) continue;
    if (std::strcmp(LabelNameOf(m, label), name) == 0) return label;
  }
  return -1;
}

int32_t EnvLookup(Machine* m, Value env, const char* name, bool types_only) {
  Value sysenv = MachineGetRoot(m, RootSystemEnv);
  Value cell = env;
  for (; cell != sysenv && IsEnvCell(m, cell); cell = BlockGetField(m, RefBlock(cell), 1)) {
    Value package = BlockGetField(m, RefBlock(cell), 0);
    if (!ValueIsRef(package)) continue;
    int32_t b = FindInChain(m, BlockGetField(m, RefBlock(package), PackageLabels), name, types_only);
    if (b >= 0) return b;
  }
  // A chain that ended anywhere other than at the root's system environment has no hash to search.
  return cell == sysenv ? SystemEnvLookup(m, sysenv, name, types_only) : -1;
}

// Replaces the top `fields` slots (the deepest becomes field 0) by a tuple.
int CollapseTuple(Machine* m, int32_t fields) {
  // The fields stay on the stack during the allocation and are read only after it, so the tuple
  // gets their current values.
  int32_t b = BlockAlloc(m, fields, kTuple);
  if (b < 0) return ErrMemory;
  for (int32_t i = 0; i < fields; i++) BlockSetField(m, b, i, StackPeek(m, fields - 1 - i));
  // The stack grows towards lower indexes, so adding fields - 1 drops all but one slot. For three
  // fields the top rises by 2, and the deepest slot is overwritten with the tuple.
  StackSetTop(m, StackGetTop(m) + fields - 1);
  StackPoke(m, 0, RefValue(b));
  return 0;
}

}  // namespace

int PackageMake(Machine* m) {
  // [list, name] -> [name, list, 0]
  Value list = StackPeek(m, 1);
  StackPoke(m, 1, StackPeek(m, 0));
  StackPoke(m, 0, list);
  // The swapped pair and this zero are the three slots that become the package's fields.
  if (StackPush(m, IntValue(0)) != 0) return ErrMemory;
  return CollapseTuple(m, kPackageFields);
}

int EnvAddPackage(Machine* m) {
  // [env, package] -> [package, env]
  Value env = StackPeek(m, 1);
  StackPoke(m, 1, StackPeek(m, 0));
  StackPoke(m, 0, env);
  return CollapseTuple(m, 2);
}

int LabelAdd(Machine* m, int32_t slot, const char* name, int32_t kind) {
  // Only the list in the slot is searched, so a label may share its name with one in another
  // package.
  if (LabelFind(m, StackGetAt(m, slot, 0), name) >= 0) return ERROR_AT_LINE(ErrSyntax);
  return LabelPrepend(m, slot, name, kind);
}

int LabelPrepend(Machine* m, int32_t slot, const char* name, int32_t kind) {
  std::string copy(name);  // the name may live in the heap, which moves
  if (StackPushText(m, copy.c_str()) != 0) return ErrMemory;
  // The name's text stays on the stack across this allocation and is fetched from there again
  // below.
  int32_t b = BlockAlloc(m, kLabelFields, kTuple);
  if (b < 0) return ErrMemory;
  BlockSetField(m, b, LabelName, StackPeek(m, 0));
  BlockSetField(m, b, LabelValue, IntValue(0));
  BlockSetField(m, b, LabelKind, IntValue(kind));
  BlockSetField(m, b, LabelType, kNil);
  // The old head is read after both allocations; slot is an absolute index, so the pushed text
  // does not shift it.
  BlockSetField(m, b, LabelNext, StackGetAt(m, slot, 0));
  BlockSetField(m, b, 5, kNil);
  StackSetAt(m, slot, 0, RefValue(b));
  StackPull(m);
  return 0;
}

int32_t LabelFind(Machine* m, Value first, const char* name) { return FindInChain(m, first, name, false); }

int32_t LabelFindType(Machine* m, Value first, const char* name) { return FindInChain(m, first, name, true); }

int32_t LabelCount(Machine* m, Value first) {
  int32_t n = 0;
  for (Value l = first; ValueIsRef(l); l = BlockGetField(m, RefBlock(l), LabelNext)) n++;
  return n;
}

Value LabelNth(Machine* m, Value first, int32_t n) {
  // Without this test a negative n would skip the loop and return the first label, as n = 0 does.
  if (n < 0) return kNil;
  Value l = first;
  for (; n > 0 && ValueIsRef(l); n--) l = BlockGetField(m, RefBlock(l), LabelNext);
  return ValueIsRef(l) ? l : kNil;
}

int32_t PackageListFind(Machine* m, Value list, const char* name) {
  // The system environment is a tuple of 1000 fields, not 2, so the walk ends there and does not
  // take it for a cell.
  for (Value c = list; IsEnvCell(m, c); c = BlockGetField(m, RefBlock(c), 1)) {
    Value package = BlockGetField(m, RefBlock(c), 0);
    if (!ValueIsRef(package)) continue;
    Value n = BlockGetField(m, RefBlock(package), PackageName);
    if (ValueIsRef(n) && std::strcmp(SoldData(m, RefBlock(n)), name) == 0) return RefBlock(package);
  }
  return -1;
}

int32_t EnvFind(Machine* m, Value env, const char* name) { return EnvLookup(m, env, name, false); }

int32_t EnvFindType(Machine* m, Value env, const char* name) { return EnvLookup(m, env, name, true); }

Value SystemEnvFind(Machine* m, const char* name) {
  int32_t label = SystemEnvLookup(m, MachineGetRoot(m, RootSystemEnv), name, false);
  // A missing label gives the bare number -1, not IntValue(-1), so compare with -1 before using
  // the result as a value.
  return label < 0 ? -1 : BlockGetField(m, label, LabelValue);
}

// "abc" gives 98 + 99 = 197, and so do "xbc" and "acb": names that share a bucket are told apart
// by comparing their text.
int32_t NameHash(const char* name) {
  int32_t sum = 0;
  // The loop starts at the second byte, which for an empty name would lie past the terminator.
  if (name[0] == 0) return 0;
  for (const char* p = name + 1; *p != 0; p++) sum += static_cast<int8_t>(*p);
  return sum;
}

int SystemEnvAddLabel(Machine* m, int32_t slot) {
  if (!ValueIsRef(StackGetAt(m, slot, 0))) {
    int32_t table = BlockAlloc(m, kSystemEnvBuckets, kTuple);
    if (table < 0) return ErrMemory;
    for (int32_t i = 0; i < kSystemEnvBuckets; i++) BlockSetField(m, table, i, kNil);
    StackSetAt(m, slot, 0, RefValue(table));
  }
  // The label is still on the stack here, and the table is in its slot, so both can be found again
  // after this allocation.
  int32_t cell = BlockAlloc(m, 2, kTuple);
  if (cell < 0) return ErrMemory;
  // Nothing allocates from here on, so label, table and cell can be held in C++ variables.
  Value label = StackPull(m);
  int32_t table = RefBlock(StackGetAt(m, slot, 0));
  int32_t k = Bucket(LabelNameOf(m, RefBlock(label)));
  BlockSetField(m, cell, 0, label);
  BlockSetField(m, cell, 1, BlockGetField(m, table, k));
  BlockSetField(m, table, k, RefValue(cell));
  return 0;
}

int SystemEnvBuild(Machine* m) {
  // The table, the current package cell and the current label each get a slot above the
  // environment, because adding a label allocates inside both loops.
  int32_t env_slot = StackGetTop(m);
  if (StackPush(m, kNil) != 0) return ErrMemory;
  int32_t table = StackGetTop(m);
  if (StackPush(m, StackGetAt(m, env_slot, 0)) != 0) return ErrMemory;
  int32_t cell = StackGetTop(m);
  if (StackPush(m, kNil) != 0) return ErrMemory;
  int32_t label = StackGetTop(m);
  // The walk stops at the system environment already in the root, whose own labels are not
  // visited.
  for (Value c; (c = StackGetAt(m, cell, 0)) != MachineGetRoot(m, RootSystemEnv) && IsEnvCell(m, c);) {
    Value package = BlockGetField(m, RefBlock(c), 0);
    StackSetAt(m, label, 0, ValueIsRef(package) ? BlockGetField(m, RefBlock(package), PackageLabels) : kNil);
    for (Value l; ValueIsRef(l = StackGetAt(m, label, 0));) {
      if (StackPush(m, l) != 0) return ErrMemory;
      if (SystemEnvAddLabel(m, table) != 0) return ErrMemory;
      // The label is read from its slot again, since l may be out of date after the allocation.
      StackSetAt(m, label, 0, BlockGetField(m, RefBlock(StackGetAt(m, label, 0)), LabelNext));
    }
    StackSetAt(m, cell, 0, BlockGetField(m, RefBlock(StackGetAt(m, cell, 0)), 1));
  }
  StackSetAt(m, env_slot, 0, StackGetAt(m, table, 0));
  // Cuts off the three working slots, leaving the result where the environment was. The early
  // error returns leave them on the stack.
  StackSetTop(m, env_slot);
  return 0;
}

int NameListAdd(Machine* m, int32_t slot, const char* name, int32_t n) {
  std::string copy(name);  // the name may live in the heap, which moves
  if (StackPushText(m, copy.c_str()) != 0) return ErrMemory;
  if (StackPush(m, IntValue(n)) != 0) return ErrMemory;
  if (StackPush(m, StackGetAt(m, slot, 0)) != 0) return ErrMemory;
  // Name, number and old list, in push order, become fields 0, 1 and 2. Duplicates are not
  // checked: a later entry hides an earlier one of the same name.
  int rc = CollapseTuple(m, 3);
  if (rc != 0) return rc;
  StackSetAt(m, slot, 0, StackPull(m));
  return 0;
}

int32_t NameListFind(Machine* m, Value list, const char* name) {
  for (Value e = list; ValueIsRef(e); e = BlockGetField(m, RefBlock(e), 2)) {
    Value n = BlockGetField(m, RefBlock(e), 0);
    if (ValueIsRef(n) && std::strcmp(SoldData(m, RefBlock(n)), name) == 0)
      return ValueInt(BlockGetField(m, RefBlock(e), 1));
  }
  return -1;
}

void NativeCounterReset() { g_native_counter = 0; }

int32_t NativeCounter() { return g_native_counter; }

// Returns the count before raising it, so the first native after a reset gets 0. The counter is
// shared by the whole process, not kept per machine.
int32_t NativeCounterNext() { return g_native_counter++; }

NativeFunction NativeEntryFunction(Machine* m, int32_t entry_block) {
  // Field 0 is read as a raw handle, so tuples and empty blocks are turned away first.
  if (BlockIsTuple(m, entry_block) || BlockSize(m, entry_block) < 1) return nullptr;
  void* address = AddressTableGet(static_cast<uint32_t>(BlockGetField0(m, entry_block)));
  return reinterpret_cast<NativeFunction>(address);
}
