// String arguments and results of the plug-in's natives, through the
// kernel's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/machine_interface.h"

// A string's bytes, valid until the next allocation.
struct ScriptBytes {
  uint8_t* data = nullptr;
  size_t length = 0;
};
// False for nil.
bool StringBytes(Machine* m, Value v, ScriptBytes* out);
// A new string of the bytes in the result slot (the stack top); 0, or the
// allocation's code with the stack as it was.
int ReturnNewString(Machine* m, const uint8_t* bytes, size_t length);
// The string's bytes cut to size - 1, as the natives' fixed buffers hold
// them (nil: empty).
std::string StringCut(Machine* m, Value v, int32_t size);
