/*
 * Makes, reads and rewrites light nodes for scripts in two forms: plain lights, with two grey
 * intensities and a range, and colour lights, with three colours, a cone and two attenuations. A
 * creating native tests its arguments first, because NewLight already links the node under the
 * session's root; the helpers that fill the node are the ones the set natives use. plainLight
 * records the form: the fill helpers write it and LightOf tests it, so a get or set native answers
 * nil for a light of the other form.
 */
#include "lights.h"

#include <new>

#include "conventions.h"
#include "engine/camera.h"
#include "handles.h"

namespace {

// The model numbers scripts use. The two model natives translate them to and from the engine's
// constants, so the engine's values can change without scripts noticing.
constexpr int32_t kLightClassicScript = 0, kLightSaturatedScript = 1;

MachineInterface* K() { return KivKernel(); }

// The light of args[1], of the form asked for; null for anything else.
LightNode* LightOf(const Args& args, bool plain) {
  if (SessionFromS3d(args.machine(), args[0]) == nullptr) return nullptr;
  EngineObject* o = ObjectFromH3d(args.machine(), args[1]);
  // The handle may name another kind of object, so the type test has to come before the cast.
  if (o == nullptr || o->type != kTypeLight) return nullptr;
  auto* light = static_cast<LightNode*>(o);
  return (light->plainLight != 0) == plain ? light : nullptr;
}

// The first intensity is kept twice, as the integer and as a grey ambient colour; getLight answers
// from the colour. The second intensity and the range are left as they were.
void SetPlain(LightNode* light, int32_t kind, int32_t i1) {
  light->plainLight = 1;
  light->kind = kind;
  LightGreyColor(static_cast<float>(i1), light->ambient);
  light->intensity1 = i1;
}

void SetSecond(LightNode* light, int32_t i2) {
  LightGreyColor(static_cast<float>(i2), light->diffuse);
  light->intensity2 = i2;
}

void SetRange(LightNode* light, int32_t range) {
  light->rangeValue = range;
  light->range = static_cast<float>(range) * kScriptUnit;
}

// The script's colour fills the first three floats; alpha is fixed at 1.
void ScriptColor(float rgba[4], int32_t c) {
  ColorFromScript(c, rgba);
  rgba[3] = 1.0f;
}

// Kind, three colours, cone, p7 and p8 from the arguments at `first`.
void SetColored(LightNode* light, const Args& args, int32_t first) {
  light->plainLight = 0;
  // `first` is 1 on creation and 2 in the set native, whose args[1] is the light, so the seven
  // values end at args[7] or args[8].
  light->kind = args.Int(first);
  ScriptColor(light->ambient, args.Int(first + 1));
  ScriptColor(light->diffuse, args.Int(first + 2));
  ScriptColor(light->specular, args.Int(first + 3));
  // The intensities are derived from the colours, so they follow the ScriptColor calls.
  light->intensity1 = LightColorIntensity(light->ambient);
  light->intensity2 = LightColorIntensity(light->diffuse);
  light->spotCutoff = args.Nil(first + 4) ? 180 : args.Int(first + 4);
  // Attenuations come in hundredths: 150 is stored as 1.5. A nil constant term becomes 1, while a
  // given 0 stays 0.
  light->constantAttenuation = args.Nil(first + 5) ? 1.0f : static_cast<float>(args.Int(first + 5)) * 0.01f;
  light->quadraticAttenuation = args.Nil(first + 6) ? 0.0f : static_cast<float>(args.Int(first + 6)) * 0.01f;
}

bool AnyNil(const Args& args, std::initializer_list<int32_t> indices) {
  for (int32_t i : indices)
    if (args.Nil(i)) return true;
  return false;
}

// A new light under the root, empty name; null when it cannot be made.
LightNode* NewLight(Session3d* s) {
  auto* light = new (std::nothrow) LightNode(s);
  if (light == nullptr) return nullptr;
  // A slot of 0 would read as a deleted object in a handle, so such a light is given up before it
  // is linked.
  if (light->slot == 0) {
    delete light;
    return nullptr;
  }
  EngineObjectSetName(light, "");
  NodeLink(light, s->root);
  UpdateLocalMatrix(&light->transform);
  return light;
}

int AnswerNewLight(const Args& args, Session3d* s, LightNode* light) {
  s->listsStale = 1;
  int32_t h = MakeH3dHandle(args.machine(), light, S3dTable(args.machine(), args[0], S3dNodes));
  // The failure is reported by -1, yet the native still leaves nil as its result.
  if (h < 0) {
    args.Answer(kNil);
    return -1;
  }
  return args.Answer(RefValue(h));
}

}  // namespace

int Native_M3setLightModel(Machine* m) {
  Args args{m, 2};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr || args.NilOrMinusOne(1)) return args.Answer(kNil);
  // 0 selects the classic model and any other accepted number the saturated one, so a script that
  // sets 7 reads back 1.
  s->lightModel = args.Int(1) == kLightClassicScript ? kLightClassic : kLightSaturated;
  return args.Answer(IntValue(0));
}

int Native_M3getLightModel(Machine* m) {
  Args args{m, 1};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr) return args.Answer(kNil);
  return args.Answer(IntValue(s->lightModel == kLightClassic ? kLightClassicScript : kLightSaturatedScript));
}

int Native_M3createLight(Machine* m) {
  Args args{m, 7};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr || AnyNil(args, {1, 2})) return args.Answer(kNil);
  const int32_t kind = args.Int(1);
  // What each kind needs besides the first intensity: kLightPara the second one, kLightOmni and
  // kLightSpot the range as well. For other kinds both may be nil, and the node then keeps its
  // initial values.
  if ((kind == kLightPara && args.Nil(3)) || ((kind == kLightOmni || kind == kLightSpot) && AnyNil(args, {3, 4})))
    return args.Answer(kNil);
  LightNode* light = NewLight(s);
  if (light == nullptr) return args.Answer(kNil);
  SetPlain(light, kind, args.Int(2));
  if (!args.Nil(3)) SetSecond(light, args.Int(3));
  if (!args.Nil(4)) SetRange(light, args.Int(4));
  return AnswerNewLight(args, s, light);
}

int Native_M3getLight(Machine* m) {
  Args args{m, 2};
  const LightNode* light = LightOf(args, true);
  if (light == nullptr) return args.Answer(kNil);
  // Intensities are answered in 64ths and the range in hundredths: an ambient value of 0.5 gives
  // 32, a range of 2.5 gives 250.
  return args.AnswerTuple({IntValue(light->kind), IntValue(RoundHalfUp(light->ambient[0] * 64.0f)),
                           IntValue(RoundHalfUp(light->diffuse[0] * 64.0f)),
                           IntValue(RoundHalfUp(light->range * 100.0f)), kNil, kNil});
}

int Native_M3setLight(Machine* m) {
  Args args{m, 3};
  LightNode* light = LightOf(args, true);
  if (light == nullptr || args.Nil(2)) return args.Answer(kNil);
  int32_t fields[4];
  // The fields are in the order getLight answers them, so a tuple read from one plain light can be
  // given to another. The last two are not read.
  for (int32_t i = 0; i < 4; i++) fields[i] = ValueInt(K()->BlockGetField(m, RefBlock(args[2]), i));
  SetPlain(light, fields[0], fields[1]);
  SetSecond(light, fields[2]);
  SetRange(light, fields[3]);
  return args.Answer(IntValue(0));
}

int Native_M3createColorLight(Machine* m) {
  Args args{m, 8};
  Session3d* s = SessionFromS3d(m, args[0]);
  // Only the kind and the colours are required; SetColored has defaults for the rest.
  if (s == nullptr || AnyNil(args, {1, 2, 3, 4})) return args.Answer(kNil);
  LightNode* light = NewLight(s);
  if (light == nullptr) return args.Answer(kNil);
  SetColored(light, args, 1);
  return AnswerNewLight(args, s, light);
}

int Native_M3getColorLight(Machine* m) {
  Args args{m, 2};
  const LightNode* light = LightOf(args, false);
  if (light == nullptr) return args.Answer(kNil);
  // The order is the one SetColored reads. Defaults come back as numbers, not nil: 180 for the
  // cone, 100 and 0 for the attenuations.
  return args.AnswerTuple({IntValue(light->kind), IntValue(ColorToScript(light->ambient)),
                           IntValue(ColorToScript(light->diffuse)), IntValue(ColorToScript(light->specular)),
                           IntValue(light->spotCutoff), IntValue(RoundHalfUp(light->constantAttenuation * 100.0f)),
                           IntValue(RoundHalfUp(light->quadraticAttenuation * 100.0f))});
}

int Native_M3setColorLight(Machine* m) {
  Args args{m, 9};
  LightNode* light = LightOf(args, false);
  // A nil cone or attenuation is accepted and resets the value to its default; it does not keep
  // the old one.
  if (light == nullptr || AnyNil(args, {2, 3, 4, 5})) return args.Answer(kNil);
  SetColored(light, args, 2);
  return args.Answer(IntValue(0));
}
