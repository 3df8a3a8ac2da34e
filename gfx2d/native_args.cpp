/*
 * Pushes the integers, then their count, and pulls the finished tuple off before Answer counts
 * from the top.
 */
#include "native_args.h"

int NativeArgs::AnswerTuple(std::initializer_list<int32_t> fields) const {
  MachineInterface* k = Kernel();
  for (int32_t f : fields)
    if (k->StackPush(m_, IntValue(f)) != 0) return -1;
  if (k->StackPush(m_, IntValue(static_cast<int32_t>(fields.size()))) != 0 || k->StackMakeTuple(m_) != 0) return -1;
  return Answer(k->StackPull(m_));
}
