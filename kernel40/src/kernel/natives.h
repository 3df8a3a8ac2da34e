// Helpers of every native: strings and lists read and built, results left
// as the calling convention of env.h wants them.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/machine.h"

// The string v's bytes and length (clamped to its block); false for nil.
// The pointer is valid until the next allocation.
bool StringGet(Machine* m, Value v, const char** bytes, int32_t* length);
// A copy of the string's bytes (empty for nil), for work that allocates.
std::string StringBytes(Machine* m, Value v);
// A string argument as a C text of its own (valid across allocations), or
// nullptr for nil.
struct OptionalText {
  std::string text;
  bool given;
  OptionalText(Machine* m, Value v) : text(StringBytes(m, v)), given(v != kNil) {}
  const char* get() const { return given ? text.c_str() : nullptr; }
};
// A new string block of length bytes (contents unset, NUL written); -1 when
// the heap has no room.
int32_t StringAlloc(Machine* m, int64_t length);
inline Value ListHead(Machine* m, Value cell) { return BlockGetField(m, RefBlock(cell), 0); }
inline Value ListTail(Machine* m, Value cell) { return BlockGetField(m, RefBlock(cell), 1); }
// The n values on the top (the first deepest) become one list of them.
int ListFromStack(Machine* m, int32_t n);

// Leaves v as the result of a native of nargs >= 1 arguments.
inline int NativeReturn(Machine* m, int32_t nargs, Value v) {
  StackSetTop(m, StackGetTop(m) + nargs - 1);
  StackPoke(m, 0, v);
  return 0;
}
// The value pushed above the nargs >= 1 arguments becomes the result.
inline int NativeReturnTop(Machine* m, int32_t nargs) {
  Value v = StackPeek(m, 0);
  StackSetTop(m, StackGetTop(m) + nargs);
  StackPoke(m, 0, v);
  return 0;
}
// A new string of these bytes (which must not lie in the heap) as the
// result; ErrMemory when it cannot be made.
int NativeReturnBytes(Machine* m, int32_t nargs, const void* bytes, int64_t length);
