/*
 * Lets a message call a script function attached to an object: the start finds the object and
 * prepares the call, and the finish pushes its integers and runs it.
 */
#include "reflexes.h"

#include "plugin.h"

int ReflexStart(Machine* m, ObjectType2D type, uint32_t handle, int32_t reflex) {
  return Kernel()->ReflexBegin(m, ObjectTypeNumber(type), static_cast<int32_t>(handle), reflex);
}

int ReflexFinish(Machine* m, std::initializer_list<int32_t> arguments) {
  for (int32_t a : arguments)
    if (Kernel()->StackPush(m, IntValue(a)) != 0) return -1;
  // The kernel is told exactly how many integers were pushed above.
  return Kernel()->ReflexCall(m, static_cast<int32_t>(arguments.size()));
}

int RunReflex(Machine* m, ObjectType2D type, uint32_t handle, int32_t reflex,
              std::initializer_list<int32_t> arguments) {
  int r = ReflexStart(m, type, handle, reflex);
  if (r == 1) return 1;
  if (r == -1) return 0;
  if (r != 0) return r;
  return ReflexFinish(m, arguments);
}

Value ObjectValueOf(Machine* m, ObjectType2D type, uint32_t handle) {
  int32_t record = Kernel()->ObjectFindByHandle(m, ObjectTypeNumber(type), static_cast<int32_t>(handle));
  // Field 0 of the record is the value.
  return record < 0 ? kNil : Kernel()->BlockGetField(m, record, 0);
}
