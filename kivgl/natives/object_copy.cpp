#include "object_copy.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "conventions.h"
#include "engine/animation.h"
#include "engine/camera.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/node_kinds.h"
#include "engine/particles.h"
#include "engine/topology.h"
#include "handles.h"

namespace {

template <typename T, size_t N>
void CopyArray(const T (&from)[N], T (&to)[N]) {
  std::copy(std::begin(from), std::end(from), std::begin(to));
}

// The session an object of a copied kind belongs to; null for other kinds.
Session3d* OwnerOf(const EngineObject* o) {
  if (o->type == kTypeTopology) return static_cast<const Topology*>(o)->session;
  return IsSceneNodeType(o->type) ? static_cast<const SceneNode*>(o)->session : nullptr;
}

// The handle of a new object in the S3d's (args[0]) node table; nil when the
// heap is full.
Value NewH3d(const Args& args, const EngineObject* o) {
  Machine* m = args.machine();
  int32_t h = MakeH3dHandle(m, o, S3dTable(m, args[0], S3dNodes));
  return h >= 0 ? RefValue(h) : kNil;
}

// A new topology of the session's list with the source's geometry; its faces
// take one more reference to the same materials. Null when it cannot be made.
Topology* CopyTopology(Session3d* s, const Topology* source) {
  auto* t = new (std::nothrow) Topology(s);
  if (t == nullptr || t->slot == 0 || !PtrListAppend(&s->topologies, t)) {
    delete t;
    return nullptr;
  }
  EngineObjectSetNameString(t, source->name);
  t->usesAncestorVertices = source->usesAncestorVertices;
  t->isStatic = source->isStatic;
  t->vertexCount = source->vertexCount;
  t->faceCount = source->faceCount;
  t->faces.resize(source->faces.size());
  for (size_t i = 0; i < source->faces.size(); i++) {
    const TopologyFace& from = source->faces[i];
    TopologyFace& to = t->faces[i];
    FaceInit(&to);
    RefAssign(&to.material, from.material);
    CopyArray(from.vertexIndex, to.vertexIndex);
    to.ancestorRefs = from.ancestorRefs;
    CopyArray(from.uv1, to.uv1);
    CopyArray(from.uv2, to.uv2);
    to.uv1InRangeU = from.uv1InRangeU;
    to.uv1InRangeV = from.uv1InRangeV;
    to.uv2InRangeU = from.uv2InRangeU;
    to.uv2InRangeV = from.uv2InRangeV;
    to.faceIndex = from.faceIndex;
  }
  t->vertices = source->vertices;
  t->geometryChanged = t->groupsChanged = 1;
  s->topologiesChanged = 1;
  return t;
}

// The copy's own geometry: the same level-of-detail topologies, or a copy of
// the displayed one (with a handle of its own). False when that copy fails.
bool CopyMeshGeometry(const Args& args, Session3d* s, const MeshNode* source, MeshNode* copy) {
  if (source->lodMode) {
    MeshNodeSetTopology(copy, nullptr);
    copy->lodMode = 1;
    // Appended as they stand: the source's list is already in order, and
    // re-inserting would swap topologies of equal distances.
    for (size_t i = 0; i < source->lodTopologies.size(); i++) {
      copy->lodTopologies.push_back(source->lodTopologies[i]);
      copy->lodDistances.push_back(source->lodDistances[i]);
      EngineObjectAddRef(source->lodTopologies[i]);
    }
    return true;
  }
  if (source->displayedTopology == nullptr) return true;
  Topology* t = CopyTopology(s, source->displayedTopology);
  if (t == nullptr || NewH3d(args, t) == kNil) return false;
  MeshNodeSetTopology(copy, t);
  return true;
}

void CopyCamera(const CameraNode* from, CameraNode* to) {
  to->focalX = from->focalX;
  to->focalY = from->focalY;
  to->viewportWidth = from->viewportWidth;
  to->viewportHeight = from->viewportHeight;
  to->halfAngle = from->halfAngle;
  to->zNear = from->zNear;
  to->fogStart = from->fogStart;
  to->zFar = from->zFar;
}

void CopyLight(const LightNode* from, LightNode* to) {
  to->plainLight = from->plainLight;
  to->kind = from->kind;
  CopyArray(from->ambient, to->ambient);
  CopyArray(from->diffuse, to->diffuse);
  CopyArray(from->specular, to->specular);
  to->spotCutoff = from->spotCutoff;
  to->constantAttenuation = from->constantAttenuation;
  to->quadraticAttenuation = from->quadraticAttenuation;
  to->range = from->range;
  to->intensity1 = from->intensity1;
  to->intensity2 = from->intensity2;
  to->rangeValue = from->rangeValue;
}

void CopyVolume(const CollisionNode* from, CollisionNode* to) {
  to->kind = from->kind;
  to->radius = from->radius;
  CopyArray(from->centre, to->centre);
  for (int i = 0; i < 3; i++) CopyArray(from->halfAxes[i], to->halfAxes[i]);
}

// The volume and a new shape tree of the same shapes, nothing shared; false
// when a shape cannot be made (those made so far stay the copy's).
bool CopyCollision(const CollisionNode* source, CollisionNode* copy) {
  std::vector<std::pair<const CollisionNode*, CollisionNode*>> pending{{source, copy}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    CopyVolume(from, to);
    const CollisionNode* children[2] = {from->firstShape, from->secondShape};
    CollisionNode** slots[2] = {&to->firstShape, &to->secondShape};
    for (int i = 0; i < 2; i++) {
      if (children[i] == nullptr) continue;
      *slots[i] = new (std::nothrow) CollisionNode(children[i]->session, children[i]->kind);
      if (*slots[i] == nullptr) return false;
      pending.emplace_back(children[i], *slots[i]);
    }
  }
  return true;
}

void CopySprite(const SpriteNode* from, SpriteNode* to) {
  SpriteSetMaterial(to, from->material);
  to->halfWidth = from->halfWidth;
  to->halfHeight = from->halfHeight;
  to->angle = from->angle;
  to->clampS = from->clampS;
  to->clampT = from->clampT;
  to->clampBisS = from->clampBisS;
  to->clampBisT = from->clampBisT;
  to->roll = from->roll;
  CopyArray(from->texCoords, to->texCoords);
  CopyArray(from->texCoordsBis, to->texCoordsBis);
  CopyArray(from->colors, to->colors);
  CopyArray(from->colorsBis, to->colorsBis);
}

// The length, both key lists and their first and last times.
void CopyAnim(const AnimNode* from, AnimNode* to) {
  to->length = from->length;
  to->positionKeys = from->positionKeys;
  to->rotationKeys = from->rotationKeys;
  to->firstPositionTime = from->firstPositionTime, to->lastPositionTime = from->lastPositionTime;
  to->firstRotationTime = from->firstRotationTime, to->lastRotationTime = from->lastRotationTime;
}

// The same father, templates (slots without particles) and effects; of the
// state only the enabled bit; the timestep stays the constructor's.
void CopyEmitter(const EmitterNode* from, EmitterNode* to) {
  to->fatherSlot = from->fatherSlot;
  to->stateFlags = from->stateFlags & kEmitterRunning;
  for (ParticleEffect* effect : from->effects) EmitterAddEffect(to, effect);
  for (const ParticleSlot& slot : from->slots) EmitterAddTemplate(to, slot.tmpl);
}

// A node of the source's class, with the constructor's arguments taken from
// the source; null for a kind that is not copied or no memory.
SceneNode* NewNodeLike(Session3d* s, const SceneNode* source) {
  switch (source->type) {
    case kTypeMesh: return new (std::nothrow) MeshNode(s);
    case kTypeCamera: return new (std::nothrow) CameraNode(s);
    case kTypeLight: return new (std::nothrow) LightNode(s);
    case kTypeShell: return new (std::nothrow) ShellNode(s);
    case kTypeCollision: return new (std::nothrow) CollisionNode(s, static_cast<const CollisionNode*>(source)->kind);
    case kTypeSprite: return new (std::nothrow) SpriteNode(s);
    case kTypeAnim: return new (std::nothrow) AnimNode(s);
    case kTypeEmitter: {
      auto* e = static_cast<const EmitterNode*>(source);
      return new (std::nothrow) EmitterNode(s, e->mask, e->life, e->volumeKind, e->vectorA, e->vectorB);
    }
    default: return nullptr;
  }
}

// The kind's own data; false when a step fails.
bool CopyNodeData(const Args& args, Session3d* s, const SceneNode* source, SceneNode* copy) {
  switch (source->type) {
    case kTypeMesh:
      return CopyMeshGeometry(args, s, static_cast<const MeshNode*>(source), static_cast<MeshNode*>(copy));
    case kTypeCamera: CopyCamera(static_cast<const CameraNode*>(source), static_cast<CameraNode*>(copy)); break;
    case kTypeLight: CopyLight(static_cast<const LightNode*>(source), static_cast<LightNode*>(copy)); break;
    case kTypeCollision:
      return CopyCollision(static_cast<const CollisionNode*>(source), static_cast<CollisionNode*>(copy));
    case kTypeSprite: CopySprite(static_cast<const SpriteNode*>(source), static_cast<SpriteNode*>(copy)); break;
    case kTypeEmitter: CopyEmitter(static_cast<const EmitterNode*>(source), static_cast<EmitterNode*>(copy)); break;
    case kTypeAnim: CopyAnim(static_cast<const AnimNode*>(source), static_cast<AnimNode*>(copy)); break;
    default: break;
  }
  return true;
}

bool CopiesRange(int32_t type) { return type != kTypeCollision && type != kTypeAnim; }

// The local transform as the source has it, to apply under the scene root.
void CopyTransform(SceneNode* source, SceneNode* copy) {
  UpdateLocalMatrix(&source->transform);
  UpdateLocalMatrix(&copy->transform);
  copy->transform.unit = source->transform.unit;
  CopyArray(source->transform.position, copy->transform.position);
  CopyArray(source->transform.angles, copy->transform.angles);
  copy->transform.scale = source->transform.scale;
  copy->transform.dirty = 1;
}

Value CopyNode(const Args& args, Session3d* s, SceneNode* source) {
  SceneNode* copy = NewNodeLike(s, source);
  if (copy == nullptr || copy->slot == 0) {
    delete copy;
    return kNil;
  }
  NodeLink(copy, s->root);
  EngineObjectSetNameString(copy, source->name);
  Value handle = NewH3d(args, copy);
  CopyTransform(source, copy);
  if (!CopyNodeData(args, s, source, copy)) return kNil;
  if (CopiesRange(source->type)) {
    copy->nearRange = source->nearRange;
    copy->farRange = source->farRange;
  }
  return handle;
}

}  // namespace

int Native_M3copyObj(Machine* m) {
  Args args{m, 2};
  Session3d* s = args.Nil(1) ? nullptr : SessionFromS3d(m, args[0]);
  EngineObject* source = s != nullptr ? ObjectFromH3d(m, args[1]) : nullptr;
  if (source == nullptr) return args.Answer(kNil);
  // An object of another session is refused: its copy would share that
  // session's materials and topologies, deleted with it.
  Session3d* owner = OwnerOf(source);
  if (owner != nullptr && owner != s) return args.Answer(kNil);
  s->listsStale = 1;
  if (source->type == kTypeTopology) {
    Topology* t = CopyTopology(s, static_cast<Topology*>(source));
    return args.Answer(t != nullptr ? NewH3d(args, t) : kNil);
  }
  if (owner == nullptr || source->type == kTypeSound) return args.Answer(kNil);
  return args.Answer(CopyNode(args, s, static_cast<SceneNode*>(source)));
}
