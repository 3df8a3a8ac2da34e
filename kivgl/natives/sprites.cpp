/*
 * Natives by which scripts create, change and read sprites in a session's scene. A call resolves
 * its session first and then the sprite within it, and answers nil when a lookup or a needed
 * argument fails. The integer and float natives share one body, told apart by a flag, so a change
 * there reaches both. Sprites keep engine units (half sizes, texture coordinates as fractions,
 * degrees), and the conversions of the setters and getters must stay inverse to each other.
 */
#include "sprites.h"

#include <new>

#include "conventions.h"
#include "engine/material.h"
#include "engine/node_kinds.h"
#include "handles.h"
#include "topologies.h"

namespace {

// A script width of 100 becomes a half width of 0.5; Get multiplies by 200 to come back to 100.
constexpr float kHalfSize = 0.005f;  // script size to engine half size

// The type is tested before the cast, and a sprite of another session counts as none, so a script
// can't mix handles of two sessions.
SpriteNode* SpriteOf(Machine* m, Session3d* s, Value h3d) {
  EngineObject* o = ObjectFromH3d(m, h3d);
  if (o == nullptr || o->type != kTypeSprite) return nullptr;
  auto* sprite = static_cast<SpriteNode*>(o);
  return sprite->session == s ? sprite : nullptr;
}

// A nil argument isn't caught here; Create and Set test their sizes for nil first.
float Number(const Args& args, int32_t i, bool floats) {
  return floats ? ValueToFloat(args[i]) : static_cast<float>(args.Int(i));
}

// Size, material and flag of the create and set natives.
void SetSprite(SpriteNode* sprite, float width, float height, Material* material, Value flag) {
  sprite->halfWidth = width * kHalfSize;
  sprite->halfHeight = height * kHalfSize;
  SpriteSetMaterial(sprite, material);
  // Compared as a raw value: anything but the integer 0 sets the roll.
  sprite->roll = flag != IntValue(0) ? 1 : 0;
}

int Create(Machine* m, bool floats) {
  Args args{m, 5};
  if (args.Nil(1) || args.Nil(2) || args.Nil(3)) return args.Answer(kNil);
  Session3d* s = SessionFromS3d(m, args[0]);
  // The material is looked up only in a session that was found, so one null test covers both
  // failures.
  Material* material = s != nullptr ? SessionMaterialFromHMat3d(m, s, args[3]) : nullptr;
  if (material == nullptr) return args.Answer(kNil);
  auto* sprite = new (std::nothrow) SpriteNode(s);
  if (sprite == nullptr) return args.Answer(kNil);
  // A slot of 0 after construction makes the sprite unusable; it is deleted here, before the scene
  // tree knows it.
  if (sprite->slot == 0) {
    delete sprite;
    return args.Answer(kNil);
  }
  NodeLink(sprite, s->root);
  EngineObjectSetName(sprite, "");
  SetSprite(sprite, Number(args, 1, floats), Number(args, 2, floats), material, args[4]);
  int32_t handle = MakeH3dHandle(m, sprite, S3dTable(m, args[0], S3dNodes));
  // The tree has gained a node, so the session's lists are marked for renewal.
  s->listsStale = 1;
  return args.Answer(handle >= 0 ? RefValue(handle) : kNil);
}

// Session, sprite and material are resolved before the first write, so a nil answer leaves the
// sprite as it was.
int Set(Machine* m, bool floats) {
  Args args{m, 6};
  if (args.Nil(2) || args.Nil(3)) return args.Answer(kNil);
  Session3d* s = SessionFromS3d(m, args[0]);
  SpriteNode* sprite = SpriteOf(m, s, args[1]);
  Material* material = sprite != nullptr ? SessionMaterialFromHMat3d(m, s, args[4]) : nullptr;
  if (material == nullptr) return args.Answer(kNil);
  SetSprite(sprite, Number(args, 2, floats), Number(args, 3, floats), material, args[5]);
  return args.Answer(IntValue(0));
}

int Get(Machine* m, bool floats) {
  Args args{m, 2};
  SpriteNode* sprite = SpriteOf(m, SessionFromS3d(m, args[0]), args[1]);
  if (sprite == nullptr) return args.Answer(kNil);
  float w = sprite->halfWidth * 200, h = sprite->halfHeight * 200;
  // The sprite holds an engine pointer; the script gets back the handle found for it in the
  // session's table of materials.
  Value material = HandleOfObject(m, args[0], S3dMaterials, sprite->material);
  Value flag = IntValue(sprite->roll ? 0 : 1);
  if (floats) return args.AnswerTuple({FloatToValue(w), FloatToValue(h), material, flag});
  return args.AnswerTuple({IntValue(RoundHalfUp(w)), IntValue(RoundHalfUp(h)), material, flag});
}

// The first four elements of a script list, false when it is shorter or
// (unless nil elements are taken) one of them is nil.
bool FourElements(Machine* m, Value list, bool nilTaken, Value out[4]) {
  // Walks list cells, field 0 being the element and field 1 the rest. Elements after the fourth
  // are ignored.
  MachineInterface* k = KivKernel();
  for (int i = 0; i < 4; i++) {
    if (list == kNil) return false;
    out[i] = k->BlockGetField(m, RefBlock(list), 0);
    if (out[i] == kNil && !nilTaken) return false;
    list = k->BlockGetField(m, RefBlock(list), 1);
  }
  return true;
}

// One set of coordinates from a list of pairs, with its clamp bytes; false
// (nothing stored) for a short list.
bool ReadCoords(Machine* m, Value list, bool floats, KUV uvs[4], uint8_t* clampS, uint8_t* clampT) {
  Value pairs[4];
  if (!FourElements(m, list, false, pairs)) return false;
  MachineInterface* k = KivKernel();
  KUV read[4];
  for (int i = 0; i < 4; i++) {
    Value u = k->BlockGetField(m, RefBlock(pairs[i]), 0), v = k->BlockGetField(m, RefBlock(pairs[i]), 1);
    // Integer coordinates run from 0 to 255 over the texture, so 51 reads as 0.2; float ones are
    // taken as they are.
    read[i] = floats
                  ? KUV(ValueToFloat(u), ValueToFloat(v))
                  : KUV(static_cast<float>(ValueInt(u)) * kOneOver255, static_cast<float>(ValueInt(v)) * kOneOver255);
  }
  // An axis is clamped only when its four coordinates lie in 0 to 1. A single u of 1.5 clears the
  // S byte and leaves T alone.
  bool inS = true, inT = true;
  for (int i = 0; i < 4; i++) {
    uvs[i] = read[i];
    inS = inS && read[i].u >= 0 && read[i].u <= 1;
    inT = inT && read[i].v >= 0 && read[i].v <= 1;
  }
  *clampS = inS ? 1 : 0;
  *clampT = inT ? 1 : 0;
  return true;
}

bool ReadColors(Machine* m, Value list, KVector3 colors[4]) {
  Value words[4];
  if (!FourElements(m, list, true, words)) return false;  // a nil colour is white
  // Three floats are written from x on, so x, y and z of the vector must stay adjacent.
  for (int i = 0; i < 4; i++) ColorFromScript(ValueInt(words[i]), &colors[i].x);
  return true;
}

// A nil list keeps its set unchanged. The first set is stored before the second is read, so a
// short second list answers nil with the first already replaced.
int SetCoords(Machine* m, bool floats) {
  Args args{m, 4};
  SpriteNode* sprite = SpriteOf(m, SessionFromS3d(m, args[0]), args[1]);
  if (sprite == nullptr) return args.Answer(kNil);
  if (!args.Nil(2) && !ReadCoords(m, args[2], floats, sprite->texCoords, &sprite->clampS, &sprite->clampT))
    return args.Answer(kNil);
  if (!args.Nil(3) && !ReadCoords(m, args[3], floats, sprite->texCoordsBis, &sprite->clampBisS, &sprite->clampBisT))
    return args.Answer(kNil);
  return args.Answer(IntValue(0));
}

// Pushes the list of the four corners' elements, each pushed by the
// callback; -1 when the heap is full.
template <typename PushCorner>
int PushCornerList(Machine* m, PushCorner push) {
  for (int i = 0; i < 4; i++)
    if (push(i) != 0) return -1;
  // Folds the four elements just pushed into one list, which takes their place on the stack.
  return MakeListOfTop(m, 4);
}

// [set 1, set 2] of lists built by the callback from each set.
template <typename PushSet>
int AnswerSets(Machine* m, const Args& args, PushSet pushSet) {
  // The arguments give way to a single nil slot. The two lists are pushed above it and joined into
  // a tuple, which is pulled and written over the nil, leaving one result. From here on the
  // callbacks may use only engine data, not the arguments.
  args.Answer(kNil);
  MachineInterface* k = KivKernel();
  if (pushSet(0) != 0 || pushSet(1) != 0) return -1;
  if (k->StackPush(m, IntValue(2)) != 0 || k->StackMakeTuple(m) != 0) return -1;
  Value pair = k->StackPull(m);
  k->StackPoke(m, 0, pair);
  return 0;
}

int GetCoords(Machine* m, bool floats) {
  Args args{m, 2};
  const SpriteNode* sprite = SpriteOf(m, SessionFromS3d(m, args[0]), args[1]);
  if (sprite == nullptr) return args.Answer(kNil);
  return AnswerSets(m, args, [&](int set) {
    const KUV* uvs = set == 0 ? sprite->texCoords : sprite->texCoordsBis;
    return PushCornerList(m, [&](int i) {
      if (floats) return PushTuple(m, {FloatToValue(uvs[i].u), FloatToValue(uvs[i].v)});
      // Back to the 0 to 255 scale with rounding: 0.2 gives 51.
      return PushTuple(m, {IntValue(RoundHalfUp(uvs[i].u * 255)), IntValue(RoundHalfUp(uvs[i].v * 255))});
    });
  });
}

// The sprite's angle is kept in degrees, whether it comes as radians or in the script's integer
// unit.
int SetAngle(Machine* m, bool floats) {
  Args args{m, 3};
  SpriteNode* sprite = SpriteOf(m, SessionFromS3d(m, args[0]), args[1]);
  if (sprite == nullptr || args.Nil(2)) return args.Answer(kNil);
  sprite->angle = floats ? RadiansToDegrees(ValueToFloat(args[2])) : ScriptAngleToDegrees(args.Int(2));
  return args.Answer(IntValue(0));
}

}  // namespace

int Native_M3createSprite(Machine* m) { return Create(m, false); }
int Native_M3createSpriteF(Machine* m) { return Create(m, true); }
int Native_M3setSprite(Machine* m) { return Set(m, false); }
int Native_M3setSpriteF(Machine* m) { return Set(m, true); }
int Native_M3getSprite(Machine* m) { return Get(m, false); }
int Native_M3getSpriteF(Machine* m) { return Get(m, true); }
int Native_M3setSpriteTexCoord(Machine* m) { return SetCoords(m, false); }
int Native_M3setSpriteTexCoordF(Machine* m) { return SetCoords(m, true); }
int Native_M3getSpriteTexCoord(Machine* m) { return GetCoords(m, false); }
int Native_M3getSpriteTexCoordF(Machine* m) { return GetCoords(m, true); }

// As with the coordinates, a nil list skips its set and the first set is stored before the second
// is read.
int Native_M3setSpriteVrtColors(Machine* m) {
  Args args{m, 4};
  SpriteNode* sprite = SpriteOf(m, SessionFromS3d(m, args[0]), args[1]);
  if (sprite == nullptr) return args.Answer(kNil);
  if (!args.Nil(2) && !ReadColors(m, args[2], sprite->colors)) return args.Answer(kNil);
  if (!args.Nil(3) && !ReadColors(m, args[3], sprite->colorsBis)) return args.Answer(kNil);
  return args.Answer(IntValue(0));
}

int Native_M3getSpriteVrtColors(Machine* m) {
  Args args{m, 2};
  const SpriteNode* sprite = SpriteOf(m, SessionFromS3d(m, args[0]), args[1]);
  if (sprite == nullptr) return args.Answer(kNil);
  return AnswerSets(m, args, [&](int set) {
    const KVector3* colors = set == 0 ? sprite->colors : sprite->colorsBis;
    // Each corner is pushed as one packed integer, so there is no tuple per corner and no float
    // form.
    return PushCornerList(m, [&](int i) { return KivKernel()->StackPush(m, IntValue(ColorToScript(&colors[i].x))); });
  });
}

int Native_M3setSpriteAngle(Machine* m) { return SetAngle(m, false); }
int Native_M3setSpriteAngleF(Machine* m) { return SetAngle(m, true); }

int Native_M3getSpriteAngle(Machine* m) {
  Args args{m, 2};
  const SpriteNode* sprite = SpriteOf(m, SessionFromS3d(m, args[0]), args[1]);
  if (sprite == nullptr) return args.Answer(kNil);
  return args.Answer(IntValue(DegreesToScriptAngle(sprite->angle)));
}

int Native_M3getSpriteAngleF(Machine* m) {
  Args args{m, 2};
  const SpriteNode* sprite = SpriteOf(m, SessionFromS3d(m, args[0]), args[1]);
  if (sprite == nullptr) return args.Answer(kNil);
  return args.Answer(FloatToValue(DegreesToRadians(sprite->angle)));
}
