// Running a reflex: the interpreter calls the function that ReflexBegin
// (kernel/veskobj.h) pushed with its group.
#pragma once

#include <cstdint>

#include "kernel/machine.h"

// After ReflexBegin and k pushed arguments: calls the function with (value,
// parameter, arguments), restores the object's channel and the stack as it
// was before ReflexBegin, with the result readable at StackPeek(m, -2).
// 0, or the interpreter's error code (also then channel and stack restored).
int ReflexCall(Machine* m, int32_t k);
