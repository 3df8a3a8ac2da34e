#include "real/real_stream.h"

#include "plugin.h"

namespace {

int32_t g_real_type = -1;

}  // namespace

int32_t RealObjectType() { return g_real_type; }
void SetRealObjectType(int32_t type) { g_real_type = type; }

void DeliverRealFrame(const RealStreamRecord* r) {
  MachineInterface* k = MediaKernel();
  if (k->ReflexBegin(r->machine, g_real_type, r->id, 0) == 0) k->ReflexCall(r->machine, 0);
}

void DeliverRealError(const RealStreamRecord* r, int32_t number, const char* text) {
  MachineInterface* k = MediaKernel();
  Machine* m = r->machine;
  if (k->ReflexBegin(m, g_real_type, r->id, 1) != 0) return;
  if (k->StackPush(m, IntValue(kRealError)) != 0 || k->StackPush(m, IntValue(number)) != 0 ||
      k->Mpushstrblox(m, text) != 0 || k->StackPush(m, IntValue(2)) != 0 || k->StackMakeTuple(m) != 0 ||
      k->StackPush(m, IntValue(2)) != 0 || k->StackMakeTuple(m) != 0)
    return;
  k->ReflexCall(m, 1);
}
