// Registration of packages of natives: each entry becomes a label with its
// value (a native FunctionValue or a stored word) and its type text read and
// printed in canonical form.
#pragma once

#include <cstdint>

#include "kernel/env.h"

// Register a package in front of the environment on the stack top, which it
// replaces. 0, -1 no memory, -2 a repeated name, or the type reader's code;
// on failure the stack is as it was.
int PackageRegister(Machine* m, const char* name, int32_t count, const char* const names[],
                    const NativeWord functions[], const int32_t codes[], const char* const types[]);
int PackageRegisterRecords(Machine* m, const char* name, int32_t count, const NativeRecord records[]);
