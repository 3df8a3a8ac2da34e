#include "win/resources.h"

#include <string>

#include "kernel/log.h"
#include "kernel/natives.h"

namespace {

// The list cell whose pair has this name, or nil; *before the cell ahead of
// it (nil for the first). Allocates nothing, so the values stay valid.
Value FindCell(Machine* m, const std::string& name, Value* before) {
  *before = kNil;
  for (Value cell = MachineGetRoot(m, RootResources); cell != kNil; cell = ListTail(m, cell)) {
    const char* bytes;
    int32_t length;
    if (StringGet(m, BlockGetField(m, RefBlock(ListHead(m, cell)), 0), &bytes, &length) &&
        name.compare(0, std::string::npos, bytes, static_cast<size_t>(length)) == 0)
      return cell;
    *before = cell;
  }
  return kNil;
}

int Native__getress(Machine* m) {
  Value name = StackPeek(m, 0);
  if (name == kNil) return 0;
  Value before;
  Value cell = FindCell(m, StringBytes(m, name), &before);
  StackPoke(m, 0, cell == kNil ? kNil : BlockGetField(m, RefBlock(ListHead(m, cell)), 1));
  return 0;
}

int Native__setress(Machine* m) {
  // The system's own log texts, kept in their language.
  LogWrite(LogError, "Debut multiress\n");
  Value name = StackPeek(m, 1);
  Value value = StackPeek(m, 0);
  if (name == kNil) return NativeReturn(m, 2, kNil);
  Value before;
  Value cell = FindCell(m, StringBytes(m, name), &before);
  if (value == kNil) {
    // Unlink the pair: from the root, or from the cell before it.
    if (cell != kNil && before == kNil) MachineSetRoot(m, RootResources, ListTail(m, cell));
    if (cell != kNil && before != kNil) BlockSetField(m, RefBlock(before), 1, ListTail(m, cell));
    return NativeReturn(m, 2, kNil);
  }
  if (cell != kNil) {
    BlockSetField(m, RefBlock(ListHead(m, cell)), 1, value);
  } else {
    int32_t pair = BlockAlloc(m, 2, kTuple);
    if (pair < 0) return ErrMemory;
    BlockSetField(m, pair, 0, StackPeek(m, 1));
    BlockSetField(m, pair, 1, StackPeek(m, 0));
    if (StackPush(m, RefValue(pair)) != 0) return ErrMemory;
    int32_t head = BlockAlloc(m, 2, kTuple);
    if (head < 0) return ErrMemory;
    BlockSetField(m, head, 0, StackPull(m));
    BlockSetField(m, head, 1, MachineGetRoot(m, RootResources));
    MachineSetRoot(m, RootResources, RefValue(head));
  }
  LogWrite(LogError, "Fin multiress\n");
  return NativeReturn(m, 2, StackPeek(m, 0));
}

constexpr NativeRecord kResourceNatives[] = {
    {"_getress", 1, Native__getress, "fun [S] S"},
    {"_setress", 2, Native__setress, "fun [S S] S"},
};

}  // namespace

std::span<const NativeRecord> ResourceNatives() { return kResourceNatives; }
