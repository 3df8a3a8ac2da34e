// What every 3D native shares: its arguments and one result, nil tests,
// handles and kinds, script units, rounding, and results built on the stack.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "engine/engine_object.h"
#include "engine/session.h"
#include "plugin.h"

// A native's arguments as the interpreter leaves them (the first deepest)
// and its one result in the first argument's place.
class Args {
 public:
  Args(Machine* m, int32_t count) : m_(m), count_(count) {}
  Value operator[](int32_t i) const { return KivKernel()->StackPeek(m_, count_ - 1 - i); }
  int32_t Int(int32_t i) const { return ValueInt((*this)[i]); }
  bool Nil(int32_t i) const { return (*this)[i] == kNil; }
  // An integer refused as nil also when it is the integer -1.
  bool NilOrMinusOne(int32_t i) const { return ValueInt((*this)[i]) == -1; }
  // Pops all arguments but the first and puts the result in its place; 0.
  int Answer(Value result) const;
  // The tuple of the values as the result; -1 (and nil) when the heap is full.
  int AnswerTuple(std::initializer_list<Value> fields) const;
  // The value that build() (0 or -1) leaves pushed on the top as the
  // result. The first argument stays below what build pushes (at the depth
  // of the count pushed so far), the others are gone. On -1 the result is
  // nil and the pushes are dropped.
  template <typename Build>
  int AnswerBuilt(Build build) const {
    MachineInterface* k = KivKernel();
    if (count_ == 0 && k->StackPush(m_, kNil) != 0) return -1;
    if (count_ > 0) k->StackSetTop(m_, k->StackGetTop(m_) + count_ - 1);
    int32_t top = k->StackGetTop(m_);
    int failed = build();
    Value v = failed == 0 ? k->StackPull(m_) : kNil;
    k->StackSetTop(m_, top);
    k->StackPoke(m_, 0, v);
    return failed == 0 ? 0 : -1;
  }
  Machine* machine() const { return m_; }

 private:
  Machine* m_;
  int32_t count_;
};

// The largest and smallest script integers.
constexpr int32_t kScriptIntMax = (1 << 30) - 1;
constexpr int32_t kScriptIntMin = -(1 << 30);

// Halves go towards plus infinity; saturated to the script integers, NaN 0.
int32_t RoundHalfUp(float f);
// The same rule for a value computed in double precision.
int32_t RoundHalfUp(double d);
// A double saturated to the script integers, NaN 0, after truncation.
int32_t SaturatedInt(double d);
// The float of a float value's word, and back (bit 0 cleared).
inline float ValueToFloat(Value v) { return ValueFloat(v); }
inline Value FloatToValue(float f) { return FloatValue(f); }

// Units between scripts and the engine.
constexpr float kScriptUnit = 0.01f;                       // hundredths of an engine unit
constexpr float kScriptAngleToDegrees = 0.0054931640625f;  // 360 / 65536
constexpr float kDegreesToScriptAngle = 182.04445f;
constexpr float kRadiansToDegreesScript = 57.295776f;
constexpr float kOneOver255 = 0.003921569f;
inline float ScriptAngleToDegrees(int32_t a) { return static_cast<float>(a) * kScriptAngleToDegrees; }
inline int32_t DegreesToScriptAngle(float d) { return RoundHalfUp(d * kDegreesToScriptAngle); }
inline float RadiansToDegrees(float r) { return r * kRadiansToDegreesScript; }
inline float DegreesToRadians(float d) { return d * kDegreesToRadians; }
// An angle in degrees in either script form: 1/65536 of a turn or radians.
inline Value AngleToScript(float degrees, bool floats) {
  return floats ? FloatToValue(DegreesToRadians(degrees)) : IntValue(DegreesToScriptAngle(degrees));
}
inline float PercentToFactor(float p) { return p * 0.01f; }
inline int32_t FactorToPercent(float f) { return RoundHalfUp(f * 100.0f); }
void ColorFromScript(int32_t c, float rgb[3]);
int32_t ColorToScript(const float rgb[3]);

// Engine objects behind handles; null when nil, deleted or released.
Session3d* SessionFromS3d(Machine* m, Value s3d);
EngineObject* ObjectFromH3d(Machine* m, Value h3d);
// The same for kinds 0 to 8 only.
SceneNode* SceneNodeFromH3d(Machine* m, Value h3d);
// The object of a one-word resource handle (HMat3d, HTx3d).
EngineObject* ResourceFromHandle(Machine* m, Value handle);
class Texture;
Texture* TextureFromHTx3d(Machine* m, Value handle);
// The same, null unless the session owns it (it frees its own when it goes).
Texture* SessionTextureFromHTx3d(Machine* m, const Session3d* s, Value handle);

// The full path of a name in the data partitions (their check refuses
// absolute names and ".."); false when none holds it.
bool PartitionPath(const char* name, std::string* path);

// Script vectors: [I I I] in hundredths with Z negated, [F F F] likewise.
void ReadScriptVector(Machine* m, Value tuple, float out[3]);
void ReadScriptVectorF(Machine* m, Value tuple, float out[3]);
// Pushes [I I I] or [F F F] of the engine vector; -1 when the heap is full.
int PushScriptVector(Machine* m, const float v[3]);
int PushScriptVectorF(Machine* m, const float v[3]);
// Either form of a script vector: floats or integers.
void ReadScriptVectorOf(Machine* m, Value tuple, bool floats, float out[3]);
int PushScriptVectorOf(Machine* m, const float v[3], bool floats);
// A direction keeps the script's length unit: Z negated, nothing scaled.
void ReadScriptDirection(Machine* m, Value tuple, bool floats, float out[3]);
int PushScriptDirection(Machine* m, const float v[3], bool floats);
// Pushes the three triples of a matrix's turn and scale, triple k holding
// the elements k, k + 4 and k + 8, made one tuple; integers are 16.16 fixed
// point. 0 or -1.
int PushMatrixTriples(Machine* m, const KMatrix& matrix, bool floats);
// Pushes the tuple of the values; -1 when the heap is full.
int PushTuple(Machine* m, std::initializer_list<Value> fields);
// Replaces the n values on the top by their tuple (the deepest first); 0 or -1.
int MakeTupleOfTop(Machine* m, int32_t n);
// Replaces the n values on the top by their list in the same order; 0 or -1.
int MakeListOfTop(Machine* m, int32_t n);
// Field i of a tuple value.
Value TupleField(Machine* m, Value tuple, int32_t i);
// Whether the value is a tuple whose first n fields are all present.
bool FieldsPresent(Machine* m, Value tuple, int32_t n);

// The scene node of argument 1 of a native whose argument 0 is its S3d; null
// when either is nil, the session is destroyed, the object deleted or no
// scene node (a topology or a particle resource).
SceneNode* SessionSceneNode(Machine* m, const Args& args);
// The same in the H3d table.
Value HandleOfNode(Machine* m, Value s3d, const EngineObject* o);
// The items of a script list in order; nothing is allocated while it walks.
class ListWalk {
 public:
  ListWalk(Machine* m, Value list) : m_(m), cell_(list) {}
  bool Done() const { return cell_ == kNil; }
  Value Item() const { return TupleField(m_, cell_, 0); }
  void Next() {
    if (cell_ != kNil) cell_ = TupleField(m_, cell_, 1);
  }

 private:
  Machine* m_;
  Value cell_;
};

// 65536 is 1.0 in the integer form of a blending factor.
constexpr float kMorphUnit = 0.0000152587890625f;
