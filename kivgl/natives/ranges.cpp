#include "ranges.h"

#include <cmath>

#include "conventions.h"

namespace {

// The markers of an unbounded far range in the script forms; the engine's
// is any negative value.
constexpr int32_t kInfinite = -10;
constexpr int32_t kInfiniteF = -20;
constexpr float kEngineInfinite = -10.0f;

float Squared(int32_t hundredths) {
  float d = static_cast<float>(hundredths) * kScriptUnit;
  return d * d;
}

// Both bounds as integers (floats truncated toward zero); nothing stored
// for a negative near bound or a negative far one that is not the marker.
int SetRange(Machine* m, bool floats) {
  Args args{m, 3};
  SceneNode* node = args.Nil(2) ? nullptr : SessionSceneNode(m, args);
  if (node == nullptr) return args.Answer(kNil);
  int32_t bounds[2];
  for (int i = 0; i < 2; i++) {
    Value v = TupleField(m, args[2], i);
    bounds[i] = floats ? SaturatedInt(std::trunc(static_cast<double>(ValueToFloat(v)))) : ValueInt(v);
  }
  int32_t infinite = floats ? kInfiniteF : kInfinite;
  if (bounds[0] < 0 || (bounds[1] < 0 && bounds[1] != infinite)) return args.Answer(kNil);
  node->nearRange = Squared(bounds[0]);
  node->farRange = bounds[1] == infinite ? kEngineInfinite : Squared(bounds[1]);
  return args.Answer(IntValue(0));
}

int GetRange(Machine* m, bool floats) {
  Args args{m, 2};
  SceneNode* node = SessionSceneNode(m, args);
  if (node == nullptr) return args.Answer(kNil);
  float nearRange = node->nearRange, farRange = node->farRange;
  if (floats) {
    float farBound = farRange < 0 ? static_cast<float>(kInfiniteF) : std::sqrt(farRange) * 100.0f;
    return args.AnswerTuple({FloatToValue(std::sqrt(nearRange) * 100.0f), FloatToValue(farBound)});
  }
  int32_t farBound = farRange < 0 ? kInfinite : RoundHalfUp(std::sqrt(static_cast<double>(farRange)) * 100.0);
  return args.AnswerTuple(
      {IntValue(RoundHalfUp(std::sqrt(static_cast<double>(nearRange)) * 100.0)), IntValue(farBound)});
}

}  // namespace

int Native_M3setObjRange(Machine* m) { return SetRange(m, false); }
int Native_M3setObjRangeF(Machine* m) { return SetRange(m, true); }
int Native_M3getObjRange(Machine* m) { return GetRange(m, false); }
int Native_M3getObjRangeF(Machine* m) { return GetRange(m, true); }
