/*
 * Moves a camera's projection between the engine's node and nested script tuples of focal lengths,
 * viewport centre and depths. Both natives reach the node through CameraArg and answer nil when it
 * gives none. Scripts see half the viewport's size, so the getter halves and the setter doubles,
 * while depths travel as hundredths of an engine unit.
 */
#include "cameras.h"

#include "conventions.h"
#include "engine/camera.h"

namespace {

CameraNode* CameraArg(Machine* m, const Args& args) {
  SceneNode* node = SessionSceneNode(m, args);
  return node != nullptr && node->type == kTypeCamera ? static_cast<CameraNode*>(node) : nullptr;
}

Value Distance(float d) { return IntValue(RoundHalfUp(d * 100.0f)); }

// Field i of a tuple of integers when the tuple is there and the integer
// above 0; else the value kept.
template <typename T>
void SetPositive(Machine* m, Value tuple, int32_t i, T* kept, T (*convert)(int32_t)) {
  // A nil field reads as -1, so this one test drops nil along with zero and negatives.
  int32_t v = ValueInt(TupleField(m, tuple, i));
  if (v > 0) *kept = convert(v);
}

int32_t Same(int32_t v) { return v; }
int32_t Twice(int32_t v) { return 2 * v; }
float Hundredths(int32_t v) { return static_cast<float>(v) * kScriptUnit; }

}  // namespace

int Native_M3getCamera(Machine* m) {
  Args args{m, 2};
  CameraNode* c = CameraArg(m, args);
  if (c == nullptr) return args.Answer(kNil);
  return args.AnswerBuilt([&] {
    // The halving is an integer division: a width of 641 reads as 320, and writing that back gives
    // 640.
    if (PushTuple(m, {IntValue(c->focalX), IntValue(c->focalY)}) != 0 ||
        PushTuple(m, {IntValue(c->viewportWidth / 2), IntValue(c->viewportHeight / 2)}) != 0 ||
        PushTuple(m, {Distance(c->zNear), Distance(c->fogStart), Distance(c->zFar)}) != 0)
      return -1;
    return MakeTupleOfTop(m, 3);
  });
}

// Zero, negative and nil components keep what the camera has; nothing is
// recomputed before the next frame.
int Native_M3setCamera(Machine* m) {
  Args args{m, 3};
  // The tuple must be known to be there before its fields are read below.
  CameraNode* c = args.Nil(2) ? nullptr : CameraArg(m, args);
  if (c == nullptr) return args.Answer(kNil);
  Value focal = TupleField(m, args[2], 0), size = TupleField(m, args[2], 1), depths = TupleField(m, args[2], 2);
  if (focal != kNil) {
    SetPositive(m, focal, 0, &c->focalX, Same);
    SetPositive(m, focal, 1, &c->focalY, Same);
  }
  if (size != kNil) {
    SetPositive(m, size, 0, &c->viewportWidth, Twice);
    SetPositive(m, size, 1, &c->viewportHeight, Twice);
  }
  if (depths != kNil) {
    SetPositive(m, depths, 0, &c->zNear, Hundredths);
    SetPositive(m, depths, 1, &c->fogStart, Hundredths);
    SetPositive(m, depths, 2, &c->zFar, Hundredths);
  }
  return args.Answer(IntValue(0));
}
