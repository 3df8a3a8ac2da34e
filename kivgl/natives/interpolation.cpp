#include "interpolation.h"

#include "conventions.h"

namespace {

// The blend factor: the integer's low byte over 255 (nil reads as -1, so
// 255), or the float as it is, extrapolating outside 0 to 1.
float Factor(const Args& args, bool floats) {
  return floats ? ValueToFloat(args[2]) : static_cast<float>(args.Int(2) & 255) * kOneOver255;
}

// The three fields of a triple as floats, scaled.
KVector3 Triple(Machine* m, Value tuple, bool floats, float scale) {
  float f[3];
  for (int i = 0; i < 3; i++) {
    Value v = TupleField(m, tuple, i);
    f[i] = (floats ? ValueToFloat(v) : static_cast<float>(ValueInt(v))) * scale;
  }
  return KVector3(f[0], f[1], f[2]);
}

Value Component(float f, bool floats) { return floats ? FloatToValue(f) : IntValue(RoundHalfUp(f)); }

// Blends (a, b, factor) by `blend` with the units of the form: inputs times
// `in`, results times `out`.
int Interpolate(Machine* m, bool floats, float in, float out,
                KVector3 (*blend)(const KVector3&, const KVector3&, float)) {
  Args args{m, 3};
  if (args.Nil(0) || args.Nil(1)) return args.Answer(kNil);
  KVector3 r = blend(Triple(m, args[0], floats, in), Triple(m, args[1], floats, in), Factor(args, floats));
  return args.AnswerTuple({Component(r.x * out, floats), Component(r.y * out, floats), Component(r.z * out, floats)});
}

KVector3 Linear(const KVector3& a, const KVector3& b, float t) {
  return KVector3((1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y, (1 - t) * a.z + t * b.z);
}

}  // namespace

// No unit is assumed: positions, colour channels or any integers blend.
int Native_M3interpVec(Machine* m) { return Interpolate(m, false, 1, 1, Linear); }
int Native_M3interpVecF(Machine* m) { return Interpolate(m, true, 1, 1, Linear); }
// Angles [X Y Z], unlike the [Y X Z] of the node natives.
int Native_M3interpAng(Machine* m) {
  return Interpolate(m, false, kScriptAngleToDegrees, kDegreesToScriptAngle, InterpolateAngles);
}
int Native_M3interpAngF(Machine* m) {
  return Interpolate(m, true, kRadiansToDegreesScript, kDegreesToRadians, InterpolateAngles);
}
