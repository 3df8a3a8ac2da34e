// A bytecode assembler for tests: functions from a table of instructions,
// built into a CodeBlock and a FunctionValue in the heap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/env.h"
#include "kernel/machine.h"
#include "kernel/vm/opcodes.h"

struct Ins {
  uint8_t op;
  int64_t arg = 0;         // the operand; for a jump the index of the target instruction
  std::string bytes = {};  // the bytes of OpPushString
};

Ins PushFloat(float f);
Ins PushString(const std::string& bytes);

// The code bytes; jump operands become the offsets of their targets.
std::vector<uint8_t> Assemble(const std::vector<Ins>& code);
// The instructions after prefix, their jump targets moved along.
std::vector<Ins> After(std::vector<Ins> prefix, const std::vector<Ins>& body);

// Global labels [name, value, -1, nil, nil, nil] kept in a list in one stack
// slot, so they survive collections; functions refer to them by name.
class Program {
 public:
  Program(Machine* m, const std::vector<std::string>& labels = {});
  // Pushes [arity, locals, CodeBlock, ReferenceTable of the named labels in
  // order (nil for none), nil].
  void PushFunction(int32_t arity, int32_t locals, const std::vector<Ins>& code,
                    const std::vector<std::string>& globals = {});
  void PushFunctionBytes(int32_t arity, int32_t locals, const std::vector<uint8_t>& bytes,
                         const std::vector<std::string>& globals = {});
  // Pops the top into the label's value.
  void Define(const std::string& name);
  Value Get(const std::string& name) const;
  // The label's block, found along the chain (a collection moves it).
  int32_t Label(const std::string& name) const;

 private:
  Machine* m_;
  int32_t slot_;
};

// Pushes the FunctionValue of a native of that arity, registered as a
// package of its own.
void PushNative(Machine* m, NativeFunction f, int32_t arity);
