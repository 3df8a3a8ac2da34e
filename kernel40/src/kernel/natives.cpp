/*
 * Reads strings out of heap blocks and builds strings and lists in them, keeping values on the
 * stack while it allocates.
 */
#include "kernel/natives.h"

#include <cstring>

bool StringGet(Machine* m, Value v, const char** bytes, int32_t* length) {
  if (!ValueIsRef(v)) return false;
  int32_t b = RefBlock(v);
  if (BlockSize(m, b) < 2) {  // no room even for the length word and a NUL
    *bytes = "";
    *length = 0;
    return true;
  }
  // One byte stays back for the NUL: a block of 3 fields has 2 * 4 - 1 = 7 bytes of room.
  int64_t room = static_cast<int64_t>(BlockSize(m, b) - 1) * 4 - 1;
  int32_t n = StringLength(m, b);
  if (n < 0) n = 0;
  if (n > room) n = static_cast<int32_t>(room);
  *bytes = StringData(m, b);
  *length = n;
  return true;
}

std::string StringBytes(Machine* m, Value v) {
  const char* bytes;
  int32_t length;
  if (!StringGet(m, v, &bytes, &length)) return {};
  return std::string(bytes, static_cast<size_t>(length));
}

int32_t StringAlloc(Machine* m, int64_t length) {
  int64_t fields = ((length + 4) >> 2) + 1;
  // Too large a request is refused by BlockAlloc, which reports it.
  int32_t b = BlockAlloc(m, fields > INT32_MAX ? INT32_MAX : static_cast<int32_t>(fields), kRawBlock);
  if (b < 0) return -1;
  // Writes the NUL with the last word, so it must come before the contents: length 5 takes 3
  // fields, and the last holds bytes 4 to 7.
  BlockSetField(m, b, static_cast<int32_t>(fields) - 1, 0);
  BlockSetField0(m, b, static_cast<int32_t>(length));
  return b;
}

int ListFromStack(Machine* m, int32_t n) {
  // The nil ends the list, and is the whole result for n = 0.
  if (StackPush(m, kNil) != 0) return ErrMemory;
  for (int32_t i = 0; i < n; i++) {
    int32_t b = BlockAlloc(m, 2, kTuple);
    if (b < 0) return ErrMemory;
    // Read from the stack only after the allocation, which may have moved blocks; a, b, nil
    // becomes a, (b, nil), then (a, (b, nil)).
    BlockSetField(m, b, 0, StackPeek(m, 1));
    BlockSetField(m, b, 1, StackPeek(m, 0));
    StackPull(m);
    StackPoke(m, 0, RefValue(b));
  }
  return 0;
}

int NativeReturnBytes(Machine* m, int32_t nargs, const void* bytes, int64_t length) {
  int32_t b = StringAlloc(m, length);
  if (b < 0) return ErrMemory;
  if (length > 0) std::memcpy(StringData(m, b), bytes, static_cast<size_t>(length));
  return NativeReturn(m, nargs, RefValue(b));
}
