#include "frame_conversion.h"

#include "conventions.h"
#include "engine/world_matrix.h"

namespace {

// (session, source, target, value): any kind of object has a frame, the
// world's for what is no scene node. A point is in script units with its
// translations applied; a direction keeps its unit and only turns and
// scales. A target at scale 0 has no inverse: its answer is not a number.
int Convert(Machine* m, bool floats, bool point) {
  Args args{m, 4};
  for (int32_t i = 0; i < 4; i++)
    if (args.Nil(i)) return args.Answer(kNil);
  if (SessionFromS3d(m, args[0]) == nullptr) return args.Answer(kNil);
  EngineObject* source = ObjectFromH3d(m, args[1]);
  EngineObject* target = ObjectFromH3d(m, args[2]);
  if (source == nullptr || target == nullptr) return args.Answer(kNil);
  float v[3];
  if (point)
    ReadScriptVectorOf(m, args[3], floats, v);
  else
    ReadScriptDirection(m, args[3], floats, v);
  KMatrix back = NodeWorldMatrix(target);
  back.Inverse();
  KMatrix both;
  MatrixProduct(&both, back, NodeWorldMatrix(source));
  KVector4 r(v[0], v[1], v[2], point ? 1.0f : 0.0f);
  TransformVector4(both, r, r);
  const float out[3] = {r.x, r.y, r.z};
  return args.AnswerBuilt(
      [&] { return point ? PushScriptVectorOf(m, out, floats) : PushScriptDirection(m, out, floats); });
}

}  // namespace

int Native_M3convVrt(Machine* m) { return Convert(m, false, true); }
int Native_M3convVrtF(Machine* m) { return Convert(m, true, true); }
int Native_M3convVec(Machine* m) { return Convert(m, false, false); }
int Native_M3convVecF(Machine* m) { return Convert(m, true, false); }
