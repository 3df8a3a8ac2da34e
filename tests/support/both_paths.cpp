#include "support/both_paths.h"

#include "kernel/collector.h"
#include "kernel/vm/interp.h"
#include "kernel/vm/opcodes.h"

std::vector<Ins> OnPath(const std::vector<Ins>& body, bool checked) {
  return After({{OpPushInt0}, {OpJumpIfFalse, 4}, {OpPushLocal, checked ? kBeyondTheFrame : 0}, {OpDrop}}, body);
}

std::vector<Ins> GuardedAfter(const std::vector<Ins>& body, size_t n, bool checked) {
  std::vector<Ins> head(body.begin(), body.begin() + n), rest(body.begin() + n, body.end());
  const int64_t guard = static_cast<int64_t>(OnPath({}, checked).size());
  for (Ins& i : head)
    if (OpcodeOperand(i.op) == OperandTarget && i.arg > static_cast<int64_t>(n)) i.arg += guard;
  for (Ins& i : rest)
    if (OpcodeOperand(i.op) == OperandTarget) i.arg -= static_cast<int64_t>(n);
  return After(head, OnPath(rest, checked));
}

int Twice(Machine* m) {
  // [x fn] becomes [fn x]: fn stays on the stack, where a collection in
  // the first call moves it along.
  Value fn = StackPeek(m, 0);
  StackPoke(m, 0, StackPeek(m, 1));
  StackPoke(m, 1, fn);
  for (int i = 0; i < 2; i++) {
    if (int rc = StackPush(m, StackPeek(m, 1)); rc != 0) return rc;
    if (int rc = CallFunctionValue(m); rc != 1) return rc;
  }
  // [fn result] becomes [result].
  Value result = StackPull(m);
  StackPoke(m, 0, result);
  return 0;
}

int Greedy(Machine* m) {
  Value v = StackPull(m);
  StackPull(m);
  StackPull(m);
  // Wrapping as the interpreter's integers do.
  return StackPush(m, ValueIsRef(v) ? kNil : IntValue(static_cast<int32_t>(static_cast<uint32_t>(ValueInt(v)) * 10u)));
}

int Collecting(Machine* m) { return HeapCollect(m); }
