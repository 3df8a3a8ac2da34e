// The bytecode interpreter and its entries.
//
// A compiled function's frame, pushed right after its locals (stack index
// frame + k):  0 caller's pc, 1 caller's frame index, 2 caller's locals base
// (integers), 3 ReferenceTable, 4 CodeBlock, 5 FunctionValue.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/env.h"
#include "kernel/float_functions.h"
#include "kernel/machine.h"

struct CodeRecord;
struct Slot;

// The one error class of a run: a code and a text cut at 255 bytes.
class Exception {
 public:
  explicit Exception(int code);
  Exception(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;
  virtual ~Exception();
  virtual const char* Text() const;
  int Code() const { return code_; }
  int Length() const { return length_; }

 private:
  static constexpr int kTextSize = 256;
  int code_;
  int length_ = 0;
  char text_[kTextSize] = {};
};

class Interpreter {
 public:
  explicit Interpreter(Machine* m) : m_(m) {}
  // exec inside the nesting limit; 1, or the error code.
  int Run(int first_opcode);
  // Executes first_opcode, then the running function's code until the
  // outermost call returns (1); the fault's code when one ended the run.
  int exec(int first_opcode);

 private:
  Machine* m_;
};

// Runs a fresh interpreter on the machine entered with the given opcode;
// 1, or the error code of the fault that ended the run.
int MachineExecute(Machine* m, int first_opcode);

// Calls the function value on the top with its arguments below it; on 1 the
// result has replaced function and arguments.
int CallFunctionValue(Machine* m);
// How many interpreter runs are going on now (natives and hooks run inside
// them); 0 between events.
int32_t InterpreterNestedRuns();

// Asked between slices of a long run; true when the life socket broke (the
// machine has then been ended and the run stops with -2). Null: no check.
using LifeSocketHook = bool (*)(Machine*);
void InterpreterSetLifeSocketHook(LifeSocketHook hook);

// The native computes f of its one float argument (as FloatFunctionOf):
// calls of it that the fast path meets run f inline.
void InterpreterKnowFloatNative(NativeFunction native, FloatFunction f);

// Instructions between two life-socket checks.
constexpr int32_t kSliceInstructions = 1000000;
// Shorter slices for tests, which then meet a slice's end anywhere in a
// short program; 0 or less sets kSliceInstructions back.
void InterpreterSetSliceInstructions(int32_t n);
// Nested runs (natives calling back into scripts) allowed at once.
constexpr int32_t kMaxNestedRuns = 200;
