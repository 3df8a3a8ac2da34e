#include "transforms.h"

#include <utility>

#include "conventions.h"

namespace {

// Which form of a pair of natives: integers or floats.
enum Form : bool { kInts = false, kFloats = true };

void ReadVector(Machine* m, Value tuple, Form form, float out[3]) { ReadScriptVectorOf(m, tuple, form, out); }

// An angle triple [Y X Z] as degrees (x, y, z).
void ReadAngles(Machine* m, Value tuple, Form form, float degrees[3]) {
  float yxz[3];
  for (int i = 0; i < 3; i++) {
    Value v = TupleField(m, tuple, i);
    yxz[i] = form == kFloats ? RadiansToDegrees(ValueToFloat(v)) : ScriptAngleToDegrees(ValueInt(v));
  }
  degrees[0] = yxz[1], degrees[1] = yxz[0], degrees[2] = yxz[2];
}

// An increment [Y X Z] as radians (x, y, z); floats are taken as they are.
void ReadTurn(Machine* m, Value tuple, Form form, float radians[3]) {
  for (int i = 0; i < 3; i++) {
    Value v = TupleField(m, tuple, i);
    radians[i] = form == kFloats ? ValueToFloat(v) : DegreesToRadians(ScriptAngleToDegrees(ValueInt(v)));
  }
  std::swap(radians[0], radians[1]);
}

// A native taking (session, node, value) that changes the node's local
// transform by work(transform, value): nil for a failed test (the value nil
// included), else the local matrix is marked dirty and the answer is 0.
template <typename Work>
int Change(Machine* m, Work work) {
  Args args{m, 3};
  SceneNode* node = args.Nil(2) ? nullptr : SessionSceneNode(m, args);
  if (node == nullptr) return args.Answer(kNil);
  work(&node->transform, args[2]);
  node->transform.dirty = 1;
  return args.Answer(IntValue(0));
}

// The node's present turn without its scale. A node of scale 0 has no turn
// left in its matrix: its stored angles give it.
KMatrix Turn(NodeTransform* t) {
  UpdateLocalMatrix(t);
  KMatrix r;
  if (t->scale == 0) {
    r = RotationMatrixYXZ(
        KVector3(DegreesToRadians(t->angles[0]), DegreesToRadians(t->angles[1]), DegreesToRadians(t->angles[2])));
  } else {
    MatrixProduct(&r, t->local, ScalingMatrix(1.0f / t->scale));
    r.SetTrans(0, 0, 0);
  }
  return r;
}

// Stores a script triple, read by its reader, in a field of the transform.
int SetTriple(Machine* m, Form form, void (*read)(Machine*, Value, Form, float*), float (NodeTransform::*field)[3]) {
  return Change(m, [&](NodeTransform* t, Value v) { read(m, v, form, t->*field); });
}

int GetVec(Machine* m, Form form) {
  Args args{m, 2};
  SceneNode* node = SessionSceneNode(m, args);
  if (node == nullptr) return args.Answer(kNil);
  const float* p = node->transform.position;
  return args.AnswerBuilt([&] { return PushScriptVectorOf(m, p, form); });
}

int GetAng(Machine* m, Form form) {
  Args args{m, 2};
  SceneNode* node = SessionSceneNode(m, args);
  if (node == nullptr) return args.Answer(kNil);
  const float* a = node->transform.angles;
  return args.AnswerTuple({AngleToScript(a[1], form), AngleToScript(a[0], form), AngleToScript(a[2], form)});
}

int SetScale(Machine* m, Form form) {
  Args args{m, 3};
  if (form == kInts && args.NilOrMinusOne(2)) return args.Answer(kNil);
  return Change(m, [&](NodeTransform* t, Value v) {
    t->scale = PercentToFactor(form == kFloats ? ValueToFloat(v) : static_cast<float>(ValueInt(v)));
  });
}

int GetScale(Machine* m, Form form) {
  Args args{m, 2};
  SceneNode* node = SessionSceneNode(m, args);
  if (node == nullptr) return args.Answer(kNil);
  float scale = node->transform.scale;
  return args.Answer(form == kFloats ? FloatToValue(scale * 100.0f) : IntValue(FactorToPercent(scale)));
}

// Moves along the node's own axes (own) or its parent's.
int Move(Machine* m, Form form, bool own) {
  return Change(m, [&](NodeTransform* t, Value v) {
    float d[3];
    ReadVector(m, v, form, d);
    KVector4 step(d[0], d[1], d[2], 0);
    if (own) TransformVector4(Turn(t), step, step);
    t->position[0] += step.x, t->position[1] += step.y, t->position[2] += step.z;
  });
}

// Turns about the node's own axes: the increment applied first, the angles
// then those of the whole turn in their normal ranges.
int Rotate(Machine* m, Form form) {
  return Change(m, [&](NodeTransform* t, Value v) {
    float d[3];
    ReadTurn(m, v, form, d);
    KMatrix turn = Turn(t);
    MatrixProduct(&turn, turn, RotationMatrixYXZ(KVector3(d[0], d[1], d[2])));
    KVector3 a = turn.GetAnglesYXZ();
    t->angles[0] = a.x, t->angles[1] = a.y, t->angles[2] = a.z;
  });
}

// Adds to the angles, which may pass a full turn.
int RotateExt(Machine* m, Form form) {
  return Change(m, [&](NodeTransform* t, Value v) {
    float d[3];
    ReadAngles(m, v, form, d);
    for (int i = 0; i < 3; i++) t->angles[i] += d[i];
  });
}

}  // namespace

int Native_M3setObjVec(Machine* m) { return SetTriple(m, kInts, ReadVector, &NodeTransform::position); }
int Native_M3setObjVecF(Machine* m) { return SetTriple(m, kFloats, ReadVector, &NodeTransform::position); }
int Native_M3getObjVec(Machine* m) { return GetVec(m, kInts); }
int Native_M3getObjVecF(Machine* m) { return GetVec(m, kFloats); }
int Native_M3setObjAng(Machine* m) { return SetTriple(m, kInts, ReadAngles, &NodeTransform::angles); }
int Native_M3setObjAngF(Machine* m) { return SetTriple(m, kFloats, ReadAngles, &NodeTransform::angles); }
int Native_M3getObjAng(Machine* m) { return GetAng(m, kInts); }
int Native_M3getObjAngF(Machine* m) { return GetAng(m, kFloats); }
int Native_M3setObjScale(Machine* m) { return SetScale(m, kInts); }
int Native_M3setObjScaleF(Machine* m) { return SetScale(m, kFloats); }
int Native_M3getObjScale(Machine* m) { return GetScale(m, kInts); }
int Native_M3getObjScaleF(Machine* m) { return GetScale(m, kFloats); }
int Native_M3movObj(Machine* m) { return Move(m, kInts, true); }
int Native_M3movObjF(Machine* m) { return Move(m, kFloats, true); }
int Native_M3rotateObj(Machine* m) { return Rotate(m, kInts); }
int Native_M3rotateObjF(Machine* m) { return Rotate(m, kFloats); }
int Native_M3movObjExt(Machine* m) { return Move(m, kInts, false); }
int Native_M3movObjExtF(Machine* m) { return Move(m, kFloats, false); }
int Native_M3rotateObjExt(Machine* m) { return RotateExt(m, kInts); }
int Native_M3rotateObjExtF(Machine* m) { return RotateExt(m, kFloats); }
