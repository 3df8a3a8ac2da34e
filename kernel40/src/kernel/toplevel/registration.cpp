/*
 * Turns tables of natives and constants into a package in front of the environment. Both public
 * functions feed their entries through one accessor into the same loop, which adds a label, pushes
 * its value and type, and then moves these two from the stack into the label. Native addresses are
 * not stored in the heap; a raw block holds a handle from the process address table, shared by all
 * machines through one locked map. Any failure puts the stack back to its starting height.
 */
#include "kernel/toplevel/registration.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "kernel/compiler/types.h"
#include "platform/handles/address_table.h"

namespace {

// Every machine start registers the same natives again; one handle each
// keeps the process address table from growing.
struct HandleMap {
  std::mutex lock;
  std::unordered_map<uintptr_t, uint32_t> handles;
};

HandleMap& Handles() {
  static HandleMap map;
  return map;
}

uint32_t NativeHandle(NativeFunction f) {
  void* address = reinterpret_cast<void*>(f);
  HandleMap& map = Handles();
  std::lock_guard<std::mutex> guard(map.lock);
  // A new address starts at 0, meaning no handle. A failed add leaves 0 as well, so the next
  // registration tries again.
  uint32_t& h = map.handles[reinterpret_cast<uintptr_t>(address)];
  // Someone may have removed the handle since; then take a new one.
  if (h == 0 || AddressTableGet(h) != address) h = AddressTableAdd(address);
  return h;
}

// Pushes an entry's label value: the stored word, nil, or a new native
// FunctionValue.
int PushEntryValue(Machine* m, const NativeRecord& e) {
  // A negative code is a label kind, and any other is the arity of a native. Kinds outside these
  // four get nil, whatever their target holds.
  if (e.code < 0) {
    bool stored =
        e.code == KindVariable || e.code == KindConstructorArg || e.code == KindField || e.code == KindConstructor;
    return StackPush(m, stored ? e.target.word : kNil);
  }
  if (e.target.function == nullptr) return StackPush(m, kNil);
  uint32_t handle = NativeHandle(e.target.function);
  if (handle == 0) return ERROR_AT_LINE(ErrMemory);
  int32_t entry = BlockAllocZero(m, kNativeEntryFields, kRawBlock);
  if (entry < 0) return ErrMemory;
  BlockSetField0(m, entry, static_cast<int32_t>(handle));
  // The entry block stays on the stack while the function value is allocated and is read back from
  // there, because an allocation may move blocks.
  if (StackPush(m, RefValue(entry)) != 0) return ErrMemory;
  int32_t fv = BlockAlloc(m, kFunctionValueFields, kTuple);
  if (fv < 0) return ErrMemory;
  BlockSetField(m, fv, FunArity, IntValue(e.code));
  BlockSetField(m, fv, FunLocals, kNil);
  BlockSetField(m, fv, FunCode, StackPeek(m, 0));
  BlockSetField(m, fv, FunRefs, IntValue(NativeCounterNext()));
  BlockSetField(m, fv, FunBound, kNil);
  StackPoke(m, 0, RefValue(fv));
  return 0;
}

// Pushes the canonical form of a type text, or nil.
int PushCanonicalType(Machine* m, const char* type) {
  if (type == nullptr) return StackPush(m, kNil);
  int rc = StackPushText(m, type);
  if (rc == 0) rc = TypeTermRead(m);
  if (rc == 0) rc = TypeTermPrint(m);
  return rc;
}

template <typename EntryAt>
int RegisterEntries(Machine* m, const char* name, int32_t count, EntryAt entry_at) {
  if (StackPush(m, kNil) != 0) return ErrMemory;
  // Remembers the slot of the label list, which stays valid while values and types are pushed
  // above it.
  int32_t list = StackGetTop(m);
  TypeArenaScope terms(m);  // the types are kept as texts
  for (int32_t i = 0; i < count; i++) {
    NativeRecord e = entry_at(i);
    if (e.name == nullptr) return ERROR_AT_LINE(ErrSyntax);
    int rc = LabelAdd(m, list, e.name, 0);
    if (rc == 0) rc = PushEntryValue(m, e);
    if (rc == 0) rc = PushCanonicalType(m, e.type);
    if (rc != 0) return rc;
    // The label just added heads the list.
    int32_t label = RefBlock(StackGetAt(m, list, 0));
    BlockSetField(m, label, LabelValue, StackPeek(m, 1));
    BlockSetField(m, label, LabelType, StackPeek(m, 0));
    BlockSetField(m, label, LabelKind, IntValue(e.code));
    // The stack grows towards lower indexes, so adding 2 drops the value and the type and leaves
    // the list on top.
    StackSetTop(m, StackGetTop(m) + 2);
  }
  int rc = StackPushText(m, name);
  if (rc == 0) rc = PackageMake(m);
  if (rc == 0) rc = EnvAddPackage(m);
  return rc;
}

template <typename EntryAt>
int Register(Machine* m, const char* name, int32_t count, EntryAt entry_at) {
  int32_t saved = StackGetTop(m);
  int rc = name == nullptr ? ERROR_AT_LINE(ErrSyntax) : RegisterEntries(m, name, count, entry_at);
  // Failing steps return with their pushes still in place; this one reset removes them all.
  if (rc != 0) StackSetTop(m, saved);
  return rc;
}

}  // namespace

// The four arrays run in parallel and need count elements each. A null type gives a nil type, but
// a null name fails the whole package.
int PackageRegister(Machine* m, const char* name, int32_t count, const char* const names[],
                    const NativeWord functions[], const int32_t codes[], const char* const types[]) {
  return Register(m, name, count, [&](int32_t i) { return NativeRecord{names[i], codes[i], functions[i], types[i]}; });
}

int PackageRegisterRecords(Machine* m, const char* name, int32_t count, const NativeRecord records[]) {
  return Register(m, name, count, [&](int32_t i) { return records[i]; });
}
