// The compiler's built-in functions: names that compile to one opcode. No
// label of the system environment can be found under these names; a label of
// a script's own or loaded package hides the built-in.
#pragma once

#include <cstdint>

struct Builtin {
  const char* name;
  int32_t args;
  const char* type;  // type text used by the type checker
  int32_t opcode;
};

constexpr int32_t kBuiltinCount = 47;
extern const Builtin kBuiltins[kBuiltinCount];

// Index into kBuiltins of the exact name, searched in table order, or -1.
int BuiltinFind(const char* name);
