/*
 * Keeps the object type and the last stream made, and carries the player's frames and states to
 * the script. A delivery begins the reflex by the record's id on its machine, pushes the arguments
 * and calls it; when the reflex cannot begin, nothing is pushed.
 */
#include "real/real_stream.h"

#include "plugin.h"

namespace {

int32_t g_real_type = -1;
// Not owned; FreeRealStream clears it through ForgetRealStream.
RealStreamRecord* g_last_stream = nullptr;

}  // namespace

int32_t RealObjectType() { return g_real_type; }
void SetRealObjectType(int32_t type) { g_real_type = type; }

RealStreamRecord* LastRealStream() { return g_last_stream; }
void SetLastRealStream(RealStreamRecord* r) { g_last_stream = r; }
void ForgetRealStream(const RealStreamRecord* r) {
  if (g_last_stream == r) g_last_stream = nullptr;
}

void DeliverRealFrame(const RealStreamRecord* r) {
  MachineInterface* k = MediaKernel();
  if (k->ReflexBegin(r->machine, g_real_type, r->id, 0) == 0) k->ReflexCall(r->machine, 0);
}

// The tag is the tuple's first field. A position pushes 7, then its pair, then the size 2, giving
// [7 [position length]]; a state without argument becomes [tag].
void DeliverRealState(const RealStreamRecord* r, int32_t tag, const RealArgumentPush& push_argument) {
  MachineInterface* k = MediaKernel();
  Machine* m = r->machine;
  if (k->ReflexBegin(m, g_real_type, r->id, 1) != 0) return;
  const int32_t fields = push_argument ? 2 : 1;
  if (k->StackPush(m, IntValue(tag)) != 0 || (push_argument && push_argument(m) != 0) ||
      k->StackPush(m, IntValue(fields)) != 0 || k->StackMakeTuple(m) != 0)
    return;
  k->ReflexCall(m, 1);
}

int MakeRealPair(Machine* m) {
  MachineInterface* k = MediaKernel();
  int rc = k->StackPush(m, IntValue(2));
  return rc != 0 ? rc : k->StackMakeTuple(m);
}

void DeliverRealError(const RealStreamRecord* r, int32_t number, const char* text) {
  DeliverRealState(r, kRealError, [number, text](Machine* m) {
    MachineInterface* k = MediaKernel();
    if (k->StackPush(m, IntValue(number)) != 0 || k->Mpushstrblox(m, text) != 0) return -1;
    return MakeRealPair(m);
  });
}
