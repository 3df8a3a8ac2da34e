/*
 * Carries values between the script's stack and heap and the engine. Natives resolve handles
 * through SlotWord, which goes by way of the address table, read vectors and colours into engine
 * units, and build results by pushing values and folding them into tuples. When a push or a tuple
 * fails, the builders return -1 and leave what was pushed; AnswerBuilt drops those leftovers.
 * Positions change units and flip Z in both directions, and rounding to script integers ends in
 * SaturatedInt.
 */
#include "conventions.h"

#include <cmath>

#include "engine/texture.h"
#include "handles.h"
#include "platform/handles/address_table.h"

namespace {
constexpr int32_t kPathBuffer = 1024;  // the kernel's full paths
}  // namespace

int Args::Answer(Value result) const {
  MachineInterface* k = KivKernel();
  if (count_ == 0) return k->StackPush(m_, result);
  // With 3 arguments the top moves by 2, which drops the later two and leaves the first one's slot
  // to be overwritten.
  k->StackSetTop(m_, k->StackGetTop(m_) + count_ - 1);
  k->StackPoke(m_, 0, result);
  return 0;
}

int Args::AnswerTuple(std::initializer_list<Value> fields) const {
  return AnswerBuilt([&] { return PushTuple(m_, fields); });
}

bool PartitionPath(const char* name, std::string* path) {
  MachineInterface* k = KivKernel();
  char full[kPathBuffer] = {};
  const auto* first = static_cast<const Partition*>(k->ServiceFind("FirstPack"));
  // On failure *path keeps its old content.
  if (k->FileFind(first, name, nullptr, full) != 0) return false;
  *path = full;
  return true;
}

int32_t SaturatedInt(double d) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it, so it is
  // caught first.
  if (std::isnan(d)) return 0;
  if (d >= kScriptIntMax) return kScriptIntMax;
  if (d <= kScriptIntMin) return kScriptIntMin;
  return static_cast<int32_t>(d);
}

int32_t RoundHalfUp(float f) { return RoundHalfUp(static_cast<double>(f)); }

int32_t RoundHalfUp(double v) {
  double lo = std::floor(v), hi = std::ceil(v);
  // A tie takes hi: 2.5 becomes 3 and -2.5 becomes -2. A whole number has lo equal to hi and stays
  // itself.
  return SaturatedInt(hi - v > v - lo ? lo : hi);
}

void ColorFromScript(int32_t c, float rgb[3]) {
  rgb[0] = static_cast<float>((c >> 16) & 255) * kOneOver255;
  rgb[1] = static_cast<float>((c >> 8) & 255) * kOneOver255;
  rgb[2] = static_cast<float>(c & 255) * kOneOver255;
}

int32_t ColorToScript(const float rgb[3]) {
  // The channels are summed in 64 bits because a saturated channel times 65536 would overflow 32.
  // Green alone at full gives 255 * 256 = 65280.
  int64_t c = static_cast<int64_t>(RoundHalfUp(rgb[0] * 255)) * 65536 +
              static_cast<int64_t>(RoundHalfUp(rgb[1] * 255)) * 256 + RoundHalfUp(rgb[2] * 255);
  return SaturatedInt(static_cast<double>(c));
}

namespace {

// Word 0 of a handle: 2h for the object's address-table handle h, 0 deleted.
void* SlotWord(Machine* m, Value handle) {
  if (!ValueIsRef(handle)) return nullptr;
  Value word = KivKernel()->BlockGetField(m, RefBlock(handle), 0);
  // An integer's word is twice its value, so 14 stands for table handle 7; an odd word is no
  // integer and is refused like the deleted mark 0.
  if (word == 0 || (word & 1) != 0) return nullptr;
  return AddressTableGet(static_cast<uint32_t>(ValueInt(word)));
}

}  // namespace

Session3d* SessionFromS3d(Machine* m, Value s3d) {
  auto* s = static_cast<Session3d*>(SlotWord(m, s3d));
  // A session without a root counts as destroyed, so callers may use s->root directly.
  return s != nullptr && s->root != nullptr ? s : nullptr;
}

EngineObject* ObjectFromH3d(Machine* m, Value h3d) { return static_cast<EngineObject*>(SlotWord(m, h3d)); }

SceneNode* SceneNodeFromH3d(Machine* m, Value h3d) {
  EngineObject* o = ObjectFromH3d(m, h3d);
  return o != nullptr && IsSceneNodeType(o->type) ? static_cast<SceneNode*>(o) : nullptr;
}

EngineObject* ResourceFromHandle(Machine* m, Value handle) { return ObjectFromH3d(m, handle); }

Texture* TextureFromHTx3d(Machine* m, Value handle) {
  EngineObject* o = ResourceFromHandle(m, handle);
  return o != nullptr && o->type == kTypeTexture ? static_cast<Texture*>(o) : nullptr;
}

Texture* SessionTextureFromHTx3d(Machine* m, const Session3d* s, Value handle) {
  Texture* t = TextureFromHTx3d(m, handle);
  // The session's own list is searched, so a live texture of another session gives null.
  return t != nullptr && s != nullptr && PtrListHas(s->textures, t) ? t : nullptr;
}

namespace {

// The three fields as floats times the scale, z negated.
void ReadVector(Machine* m, Value tuple, float out[3], bool floats, float scale) {
  MachineInterface* k = KivKernel();
  for (int i = 0; i < 3; i++) {
    Value v = k->BlockGetField(m, RefBlock(tuple), i);
    float f = floats ? ValueToFloat(v) : static_cast<float>(ValueInt(v));
    out[i] = f * scale;
  }
  // Integers 100, 200, 300 at the scale 0.01 come out as 1, 2, -3; PushVector undoes this with the
  // scale 100.
  out[2] = -out[2];
}

int PushVector(Machine* m, const float v[3], bool floats, float scale) {
  float x = v[0] * scale, y = v[1] * scale, z = -(v[2] * scale);
  if (floats) return PushTuple(m, {FloatToValue(x), FloatToValue(y), FloatToValue(z)});
  return PushTuple(m, {IntValue(RoundHalfUp(x)), IntValue(RoundHalfUp(y)), IntValue(RoundHalfUp(z))});
}

}  // namespace

void ReadScriptVector(Machine* m, Value tuple, float out[3]) { ReadVector(m, tuple, out, false, kScriptUnit); }
void ReadScriptVectorF(Machine* m, Value tuple, float out[3]) { ReadVector(m, tuple, out, true, kScriptUnit); }
void ReadScriptVectorOf(Machine* m, Value tuple, bool floats, float out[3]) {
  ReadVector(m, tuple, out, floats, kScriptUnit);
}
void ReadScriptDirection(Machine* m, Value tuple, bool floats, float out[3]) { ReadVector(m, tuple, out, floats, 1); }

int PushScriptVector(Machine* m, const float v[3]) { return PushVector(m, v, false, 100); }
int PushScriptVectorF(Machine* m, const float v[3]) { return PushVector(m, v, true, 100); }
int PushScriptVectorOf(Machine* m, const float v[3], bool floats) { return PushVector(m, v, floats, 100); }
int PushScriptDirection(Machine* m, const float v[3], bool floats) { return PushVector(m, v, floats, 1); }

int PushMatrixTriples(Machine* m, const KMatrix& matrix, bool floats) {
  for (int k = 0; k < 3; k++) {
    Value e[3];
    for (int r = 0; r < 3; r++) {
      float f = matrix.m[k + 4 * r];
      // An element of 0.5 goes out as 32768 in the integer form.
      e[r] = floats ? FloatToValue(f) : IntValue(RoundHalfUp(f * 65536.0f));
    }
    if (PushTuple(m, {e[0], e[1], e[2]}) != 0) return -1;
  }
  return MakeTupleOfTop(m, 3);
}

int PushTuple(Machine* m, std::initializer_list<Value> fields) {
  MachineInterface* k = KivKernel();
  for (Value v : fields)
    if (k->StackPush(m, v) != 0) return -1;
  return MakeTupleOfTop(m, static_cast<int32_t>(fields.size()));
}

int MakeTupleOfTop(Machine* m, int32_t n) {
  MachineInterface* k = KivKernel();
  if (k->StackPush(m, IntValue(n)) != 0) return -1;
  return k->StackMakeTuple(m) == 0 ? 0 : -1;
}

int MakeListOfTop(Machine* m, int32_t n) {
  // The nil ends the list, and each turn joins the top two values as [item rest]. For a, b, c it
  // builds [c nil], then puts b and then a in front, so the order is kept.
  if (KivKernel()->StackPush(m, kNil) != 0) return -1;
  for (int32_t i = 0; i < n; i++)
    if (MakeTupleOfTop(m, 2) != 0) return -1;
  return 0;
}

Value TupleField(Machine* m, Value tuple, int32_t i) { return KivKernel()->BlockGetField(m, RefBlock(tuple), i); }

bool FieldsPresent(Machine* m, Value tuple, int32_t n) {
  // RefBlock needs a reference, so other values leave before a field is read.
  if (!ValueIsRef(tuple)) return false;
  for (int32_t i = 0; i < n; i++)
    if (TupleField(m, tuple, i) == kNil) return false;
  return true;
}

SceneNode* SessionSceneNode(Machine* m, const Args& args) {
  if (args.Nil(0) || args.Nil(1) || SessionFromS3d(m, args[0]) == nullptr) return nullptr;
  return SceneNodeFromH3d(m, args[1]);
}

Value HandleOfNode(Machine* m, Value s3d, const EngineObject* o) { return HandleOfObject(m, s3d, S3dNodes, o); }
