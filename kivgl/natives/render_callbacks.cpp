#include "render_callbacks.h"

#include "conventions.h"
#include "engine/material.h"
#include "handles.h"

namespace {

// Word 2 of an H3d: the render callback.
constexpr int32_t kRenderCallback = 2;
constexpr int32_t kVertexFields = 3;  // [[x y z] colour1 colour2]
constexpr int32_t kFaceFields = 16;   // material, then three corners [index u v u2 v2]

Value Field(Machine* m, Value tuple, int32_t i) { return KivKernel()->BlockGetField(m, RefBlock(tuple), i); }

// The fields of a tuple, false when it or one of them is nil.
bool Fields(Machine* m, Value tuple, int32_t n, Value* out) {
  if (tuple == kNil) return false;
  for (int32_t i = 0; i < n; i++)
    if ((out[i] = Field(m, tuple, i)) == kNil) return false;
  return true;
}

bool AppendVertex(Machine* m, Topology* t, Value v) {
  Value f[kVertexFields], p[3];
  if (!Fields(m, v, kVertexFields, f) || !Fields(m, f[0], 3, p)) return false;
  TopologyVertex vertex;
  float position[3], c1[3], c2[3];
  ReadScriptVectorF(m, f[0], position);
  ColorFromScript(ValueInt(f[1]), c1);
  ColorFromScript(ValueInt(f[2]), c2);
  vertex.position = KVector3(position[0], position[1], position[2]);
  vertex.color1 = KVector3(c1[0], c1[1], c1[2]);
  vertex.color2 = KVector3(c2[0], c2[1], c2[2]);
  t->vertices.push_back(vertex);
  t->vertexCount++;
  t->geometryChanged = 1;
  return true;
}

bool AppendFace(Machine* m, Topology* t, Value v) {
  Value f[kFaceFields];
  if (!Fields(m, v, kFaceFields, f)) return false;
  EngineObject* material = ResourceFromHandle(m, f[0]);
  if (material == nullptr || material->type != kTypeMaterial) return false;
  int32_t index[3];
  for (int k = 0; k < 3; k++)
    if ((index[k] = ValueInt(f[1 + 5 * k])) < 0) return false;
  TopologyFace face;
  FaceInit(&face);
  RefAssign(&face.material, static_cast<Material*>(material));
  for (int k = 0; k < 3; k++) {
    face.vertexIndex[k] = index[k];
    const Value* corner = f + 1 + 5 * k;
    face.uv1[k] = KUV(ValueToFloat(corner[1]), ValueToFloat(corner[2]));
    face.uv2[k] = KUV(ValueToFloat(corner[3]), ValueToFloat(corner[4]));
    if (index[k] >= t->vertexCount) face.ancestorRefs = 1, t->usesAncestorVertices = 1;
  }
  // Coordinates beyond 0..1 repeat the texture, as everywhere else.
  FaceSetRanges(face.uv1, &face.uv1InRangeU, &face.uv1InRangeV);
  FaceSetRanges(face.uv2, &face.uv2InRangeU, &face.uv2InRangeV);
  face.faceIndex = t->faceCount;
  t->faces.push_back(face);
  t->faceCount++;
  t->groupsChanged = t->geometryChanged = 1;
  return true;
}

}  // namespace

int ApplyRenderCallbackResult(Machine* m, Session3d* s, Topology* t) {
  MachineInterface* k = KivKernel();
  // Read in place (nothing here allocates in the machine), pulled at the end.
  Value answer = k->StackPeek(m, 0);
  if (answer != kNil) {
    for (TopologyFace& f : t->faces) RefAssign(&f.material, static_cast<Material*>(nullptr));
    t->faces.clear();
    t->vertices.clear();
    t->faceCount = t->vertexCount = 0;
    t->usesAncestorVertices = 0;
    bool readable = true;
    for (Value cell = Field(m, answer, 0); readable && cell != kNil; cell = Field(m, cell, 1))
      readable = AppendVertex(m, t, Field(m, cell, 0));
    for (Value cell = Field(m, answer, 1); readable && cell != kNil; cell = Field(m, cell, 1))
      readable = AppendFace(m, t, Field(m, cell, 0));
    s->topologiesChanged = 1;
    t->groupsChanged = t->geometryChanged = 1;
  }
  k->StackPull(m);
  return 0;
}

namespace {

bool Listed(const PtrList& list, const void* item) {
  for (int32_t i = 0; i < list.count; i++)
    if (list.items[i] == item) return true;
  return false;
}

}  // namespace

int RunRenderCallbacks(Machine* m, Session3d* s, int32_t s3dDepth) {
  MachineInterface* k = KivKernel();
  // Where the S3d lies: a callback may move blocks, or reset or destroy the
  // session, so each step reads it again.
  const int32_t s3dSlot = k->StackGetTop(m) + s3dDepth;
  for (int32_t i = 0; i < s->callbackTopologies.count;) {
    auto* t = static_cast<Topology*>(s->callbackTopologies.items[i]);
    Value s3d = k->StackGetAt(m, s3dSlot, 0);
    int32_t handle = FindObjectHandle(m, RefBlock(k->BlockGetField(m, RefBlock(s3d), S3dNodes)), t->slot);
    Value function = handle < 0 ? kNil : k->BlockGetField(m, handle, kRenderCallback);
    if (function == kNil) {
      PtrListRemove(&s->callbackTopologies, t);
      continue;
    }
    // The function read again from the handle once that is on the stack.
    if (k->StackPush(m, RefValue(handle)) != 0 ||
        k->StackPush(m, k->BlockGetField(m, RefBlock(k->StackPeek(m, 0)), kRenderCallback)) != 0)
      return -1;
    int rc = k->CallFunctionValue(m);
    if (rc != 1) return rc < 0 ? rc : -1;
    if (SessionFromS3d(m, k->StackGetAt(m, s3dSlot, 0)) != s) {
      k->StackPull(m);
      return 0;
    }
    if (Listed(s->topologies, t))
      ApplyRenderCallbackResult(m, s, t);
    else
      k->StackPull(m);
    i++;
  }
  return 0;
}

int Native_M3setRenderCallback(Machine* m) {
  MachineInterface* k = KivKernel();
  Args args{m, 3};
  if (args.Nil(0) || args.Nil(1)) return args.Answer(kNil);
  EngineObject* o = ObjectFromH3d(m, args[1]);
  Session3d* s = SessionFromS3d(m, args[0]);
  if (o == nullptr || o->type != kTypeTopology || s == nullptr) return args.Answer(kNil);
  auto* t = static_cast<Topology*>(o);
  if (t->session != s) return args.Answer(kNil);
  k->BlockSetField(m, RefBlock(args[1]), kRenderCallback, args[2]);
  if (args.Nil(2)) {
    PtrListRemove(&s->callbackTopologies, t);
    return args.Answer(args[1]);
  }
  if (Listed(s->callbackTopologies, t)) return args.Answer(args[1]);
  if (!PtrListAppend(&s->callbackTopologies, t)) {
    // Not listed, so never run: the handle keeps no function either.
    k->BlockSetField(m, RefBlock(args[1]), kRenderCallback, kNil);
    return args.Answer(kNil);
  }
  // Its geometry changes every frame: drawn without display lists from now on.
  t->isStatic = 0;
  return args.Answer(args[1]);
}
