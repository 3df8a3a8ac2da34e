#include "kernel/vm/reflex_call.h"

#include "kernel/veskobj.h"
#include "kernel/vm/interp.h"

// The group [channel, function, value, parameter, k arguments] is addressed by
// the stack index of its channel, which a failed run leaves untouched.
int ReflexCall(Machine* m, int32_t k) {
  if (k < 0 || static_cast<int64_t>(StackGetTop(m)) + k + 3 >= m->base) return ERROR_AT_LINE(ErrSyntax);
  int32_t group = StackGetTop(m) + k + 3;
  int rc = StackPush(m, StackGetAt(m, group, -1)) == 0 ? CallFunctionValue(m) : ErrMemory;
  MachineSetRoot(m, RootChannel, StackGetAt(m, group, 0));
  if (rc == 1) StackSetAt(m, group, -1, StackPeek(m, 0));
  StackSetTop(m, group + 1);
  return rc == 1 ? 0 : rc;
}
