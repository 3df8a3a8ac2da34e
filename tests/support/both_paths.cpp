#include "support/both_paths.h"

#include "kernel/collector.h"
#include "kernel/vm/interp.h"

namespace {

constexpr int32_t kBeyondTheFrame = 200;

}  // namespace

std::vector<Ins> OnPath(const std::vector<Ins>& body, bool checked) {
  return After({{OpPushInt0}, {OpJumpIfFalse, 4}, {OpPushLocal, checked ? kBeyondTheFrame : 0}, {OpDrop}}, body);
}

int Twice(Machine* m) {
  Value fn = StackPull(m);
  for (int i = 0; i < 2; i++) {
    if (int rc = StackPush(m, fn); rc != 0) return rc;
    if (int rc = CallFunctionValue(m); rc != 1) return rc;
  }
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
