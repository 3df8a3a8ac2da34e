/*
 * Carries strings between scripts and C++: a read gives the address and length of the machine's
 * own bytes, while a cut copies them out.
 */
#include "script_strings.h"

#include <algorithm>

#include <limits>

#include "plugin.h"

bool StringBytes(Machine* m, Value v, ScriptBytes* out) {
  if (!ValueIsRef(v)) return false;
  int32_t block = RefBlock(v);
  out->data = reinterpret_cast<uint8_t*>(Kernel()->StringData(m, block));
  out->length = static_cast<size_t>(Kernel()->BlockGetField0(m, block));
  return true;
}

int ReturnNewString(Machine* m, const uint8_t* bytes, size_t length) {
  if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max() - 8)) return ErrMemory;
  static const uint8_t kEmpty = 0;
  if (int r = Kernel()->StackPushBuffer(m, length == 0 ? &kEmpty : bytes, static_cast<int32_t>(length)); r != 0)
    return r;
  // The new string takes the place of the value now on top, so a caller must leave one stack slot
  // for the result.
  Value result = Kernel()->StackPull(m);
  Kernel()->StackPoke(m, 0, result);
  return 0;
}

std::string StringCut(Machine* m, Value v, int32_t size) {
  ScriptBytes b;
  if (size <= 0 || !StringBytes(m, v, &b)) return {};
  return std::string(reinterpret_cast<const char*>(b.data), std::min(b.length, static_cast<size_t>(size - 1)));
}
