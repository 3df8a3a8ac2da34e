/*
 * Creates bounding volumes for scripts and runs two separate kinds of collision test. Volume tests
 * take two scene nodes and report the pair of volumes that met, while exact tests need meshes
 * whose displayed topology already carries a model. Exact tests work on render placements, so a
 * move is first turned into camera space, and their outcome is read from the shared ExactResults
 * right after the call. The tests answer nil both for a refused handle and when nothing meets.
 */
#include "collision.h"

#include <cmath>
#include <new>

#include "Collision/exact_collide.h"
#include "Collision/volume_collision.h"
#include "conventions.h"
#include "engine/camera.h"
#include "engine/mesh.h"
#include "engine/node_kinds.h"
#include "engine/topology.h"
#include "handles.h"

namespace {

// A result tuple built on the stack above the arguments, with the S3d
// still found where the arguments lie.
class Result {
 public:
  // With 5 arguments the S3d starts at depth 4, and each successful push moves it one deeper, so
  // after two handles it is at 6.
  Result(Machine* m, int32_t argCount) : m_(m), s3dDepth_(argCount - 1) {}
  int Push(Value v) { return Pushed(KivKernel()->StackPush(m_, v)); }
  // Takes the status of a helper that leaves exactly one value on the stack; a push not counted
  // here would make PushHandle read the wrong slot.
  int Pushed(int status) {
    if (status == 0) s3dDepth_++;
    return status;
  }
  // The node's handle in the session's table, nil when it has none.
  int PushHandle(const EngineObject* node) {
    return Push(HandleOfNode(m_, KivKernel()->StackPeek(m_, s3dDepth_), node));
  }
  // The tuple of the values pushed, in place of the arguments.
  int Answer(const Args& args, int32_t fields) {
    MachineInterface* k = KivKernel();
    // Making and pulling the tuple brings the stack back to the bare arguments, which Args::Answer
    // relies on to find the first one's place.
    if (k->StackPush(m_, IntValue(fields)) != 0 || k->StackMakeTuple(m_) != 0) return -1;
    return args.Answer(k->StackPull(m_));
  }

 private:
  Machine* m_;
  int32_t s3dDepth_;
};

// Lengths go out in hundredths, without the Z negation of positions.
int PushLengths(Machine* m, const float v[3]) {
  return PushTuple(
      m, {IntValue(RoundHalfUp(v[0] * 100)), IntValue(RoundHalfUp(v[1] * 100)), IntValue(RoundHalfUp(v[2] * 100))});
}

// A new volume node of the session under its root, with its handle; null
// when the node cannot be made. *handle is -1 when the handle failed.
CollisionNode* NewVolume(Machine* m, const Args& args, Session3d* s, float radius, int32_t* handle) {
  auto* n = new (std::nothrow) CollisionNode(s, kVolumeSphere);
  if (n == nullptr) return nullptr;
  if (n->slot == 0) {
    delete n;
    return nullptr;
  }
  n->radius = radius;
  NodeLink(n, s->root);
  *handle = MakeH3dHandle(m, n, S3dTable(m, args[0], S3dNodes));
  return n;
}

MeshNode* MeshOf(Machine* m, Value h3d) {
  EngineObject* o = ObjectFromH3d(m, h3d);
  return o != nullptr && o->type == kTypeMesh ? static_cast<MeshNode*>(o) : nullptr;
}

// The mesh's displayed topology when it may carry an exact model (building:
// static and on its own vertices; testing: with a model), else null.
Topology* ExactTopology(Machine* m, Value h3d, bool forTest) {
  MeshNode* mesh = MeshOf(m, h3d);
  if (mesh == nullptr || mesh->lodMode != 0 || mesh->displayedTopology == nullptr) return nullptr;
  Topology* t = mesh->displayedTopology;
  if (forTest) return t->hasExactModel && t->exactModel != nullptr ? t : nullptr;
  return !t->usesAncestorVertices && t->isStatic ? t : nullptr;
}

ExactPlacement PlacementOf(const MeshNode* mesh) {
  ExactPlacement p;
  const float s = mesh->renderScale;
  for (int i = 0; i < 3; i++) {
    // The matrix keeps its columns together and the placement its rows, so rotation[1] comes from
    // m[4]. The scale is divided out here and passed on separately in p.scale.
    for (int j = 0; j < 3; j++) p.rotation[3 * i + j] = mesh->renderMatrix.m[4 * j + i] / s;
    p.translation[i] = mesh->renderPosition[i];
  }
  p.scale = s;
  return p;
}

// Sweeps a along the move against b and answers [pairA pairB allowed correction]. The integer and
// float natives share it and differ only in how the vectors and the margin are read and pushed.
int TestColl(Machine* m, bool floats) {
  Args args{m, 5};
  Session3d* s = SessionFromS3d(m, args[0]);
  SceneNode* a = SceneNodeFromH3d(m, args[1]);
  SceneNode* b = SceneNodeFromH3d(m, args[2]);
  if (s == nullptr || a == nullptr || b == nullptr || args.Nil(3) || args.Nil(4)) return args.Answer(kNil);
  float move[3];
  floats ? ReadScriptVectorF(m, args[3], move) : ReadScriptVector(m, args[3], move);
  float margin = (floats ? ValueToFloat(args[4]) : static_cast<float>(args.Int(4))) * kScriptUnit;
  if (margin < 0) margin = 0;
  float fraction = 1;
  KVector3 response;
  CollisionNode *pairA = nullptr, *pairB = nullptr;
  const int code =
      VolumeSweptCollision(a, b, KVector3(move[0], move[1], move[2]), &fraction, &response, margin, &pairA, &pairB);
  if (code == 0) return args.Answer(kNil);
  // A negative code allows none of the move and gives nil for the correction. Otherwise the
  // fraction scales it: a move of 2 units with fraction 0.25 allows 0.5, sent out as 50.
  const float t = code < 0 ? 0 : fraction;
  const float allowed[3] = {t * move[0], t * move[1], t * move[2]};
  const float correction[3] = {response.x, response.y, response.z};
  auto pushVector = floats ? PushScriptVectorF : PushScriptVector;
  Result r(m, 5);
  if (r.PushHandle(pairA) != 0 || r.PushHandle(pairB) != 0 || r.Pushed(pushVector(m, allowed)) != 0) return -1;
  if ((code < 0 ? r.Push(kNil) : r.Pushed(pushVector(m, correction))) != 0) return -1;
  return r.Answer(args, 4);
}

}  // namespace

// Both meshes must have passed ExactTopology for testing, because their topology and model
// pointers are followed directly.
bool ExactMeshesIntersect(const MeshNode* a, const MeshNode* b) {
  const ExactStatus s = ExactCollide(PlacementOf(a), a->displayedTopology->exactModel, PlacementOf(b),
                                     b->displayedTopology->exactModel, kExactFirstContact);
  // A model left unbuilt (a topology without faces) meets nothing.
  return s == ExactOk && ExactResults().contactCount > 0;
}

// Has the same precondition as ExactMeshesIntersect. B stands still, and move is scaled in place
// by the earliest time before the contacts are counted, so (4, 0, 0) with time 0.5 becomes (2, 0,
// 0). On a status other than ExactOk move is left as it was.
bool ExactMeshesSweep(const MeshNode* a, const MeshNode* b, float move[3]) {
  const float still[3] = {0, 0, 0};
  const ExactStatus s = ExactSweptCollide(PlacementOf(a), move, a->displayedTopology->exactModel, PlacementOf(b), still,
                                          b->displayedTopology->exactModel, 1);
  if (s != ExactOk) return false;
  for (int i = 0; i < 3; i++) move[i] *= ExactResults().earliestTime;
  return ExactResults().contactCount > 0;
}

int Native_M3createSphere(Machine* m) {
  Args args{m, 2};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr || args.Nil(1)) return args.Answer(kNil);
  int32_t handle = -1;
  if (NewVolume(m, args, s, static_cast<float>(args.Int(1)) * kScriptUnit, &handle) == nullptr)
    return args.Answer(kNil);
  s->listsStale = 1;
  return args.Answer(handle >= 0 ? RefValue(handle) : kNil);
}

int Native_M3createObb(Machine* m) {
  Args args{m, 2};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr || args.Nil(1)) return args.Answer(kNil);
  MachineInterface* k = KivKernel();
  float h[3];
  for (int i = 0; i < 3; i++)
    h[i] = static_cast<float>(ValueInt(k->BlockGetField(m, RefBlock(args[1]), i))) * kScriptUnit;
  int32_t handle = -1;
  // The outer volume is a sphere around the whole box, with the half diagonal as its radius: half
  // sizes 300, 400 and 0 become 3, 4 and 0 units and give radius 5.
  CollisionNode* sphere = NewVolume(m, args, s, std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]), &handle);
  if (sphere == nullptr) return args.Answer(kNil);
  auto* box = new (std::nothrow) CollisionNode(s, kVolumeBox);
  if (box == nullptr) return args.Answer(kNil);
  for (int i = 0; i < 3; i++) box->halfAxes[i][i] = h[i];
  // The box hangs from the sphere as its first shape and gets no handle of its own; scripts hold
  // the sphere's.
  sphere->firstShape = box;
  s->listsStale = 1;
  return args.Answer(handle >= 0 ? RefValue(handle) : kNil);
}

int Native_M3calcObb(Machine* m) {
  Args args{m, 2};
  Session3d* s = SessionFromS3d(m, args[0]);
  EngineObject* o = ObjectFromH3d(m, args[1]);
  if (s == nullptr || o == nullptr) return args.Answer(kNil);
  float centre[3] = {0, 0, 0}, half[3] = {0, 0, 0};
  // An object that is no mesh, or a mesh showing no topology, keeps the zero centre and size and
  // still gets a tuple; a topology without vertices gives nil.
  const Topology* t = o->type == kTypeMesh ? static_cast<MeshNode*>(o)->displayedTopology : nullptr;
  if (t != nullptr) {
    if (t->vertexCount == 0) return args.Answer(kNil);
    float lo[3], hi[3];
    for (int32_t i = 0; i < t->vertexCount; i++) {
      const KVector3& p = t->vertices[static_cast<size_t>(i)].position;
      const float c[3] = {p.x, p.y, p.z};
      for (int a = 0; a < 3; a++) {
        lo[a] = i == 0 ? c[a] : std::fmin(lo[a], c[a]);
        hi[a] = i == 0 ? c[a] : std::fmax(hi[a], c[a]);
      }
    }
    // With x running from 1 to 5 the centre is 3 and the half size 2, answered as 300 and 200.
    for (int a = 0; a < 3; a++) centre[a] = (lo[a] + hi[a]) / 2, half[a] = (hi[a] - lo[a]) / 2;
  }
  Result r(m, 2);
  if (r.Pushed(PushScriptVector(m, centre)) != 0 || r.Pushed(PushLengths(m, half)) != 0) return -1;
  return r.Answer(args, 2);
}

int Native_M3firstRadius(Machine* m) {
  Args args{m, 2};
  EngineObject* o = SessionFromS3d(m, args[0]) != nullptr ? ObjectFromH3d(m, args[1]) : nullptr;
  if (o == nullptr || o->type != kTypeCollision) return args.Answer(kNil);
  const auto* v = static_cast<const CollisionNode*>(o);
  // For a volume from Native_M3createObb this is the radius of the sphere around the box.
  return args.Answer(v->kind == kVolumeSphere ? IntValue(RoundHalfUp(v->radius * 100)) : kNil);
}

int Native_M3testInter(Machine* m) {
  Args args{m, 3};
  Session3d* s = SessionFromS3d(m, args[0]);
  SceneNode* a = SceneNodeFromH3d(m, args[1]);
  SceneNode* b = SceneNodeFromH3d(m, args[2]);
  if (s == nullptr || a == nullptr || b == nullptr) return args.Answer(kNil);
  CollisionNode *pairA = nullptr, *pairB = nullptr;
  if (VolumeIntersectionTest(a, b, &pairA, &pairB) == 0) return args.Answer(kNil);
  Result r(m, 3);
  if (r.PushHandle(pairA) != 0 || r.PushHandle(pairB) != 0) return -1;
  return r.Answer(args, 2);
}

int Native_M3testColl(Machine* m) { return TestColl(m, false); }
int Native_M3testCollF(Machine* m) { return TestColl(m, true); }

int Native_M3createExactModel(Machine* m) {
  Args args{m, 2};
  Topology* t = SessionFromS3d(m, args[0]) != nullptr ? ExactTopology(m, args[1], false) : nullptr;
  return args.Answer(t != nullptr && TopologyBuildExactModel(t) ? IntValue(0) : kNil);
}

int Native_M3destroyExactModel(Machine* m) {
  Args args{m, 2};
  Topology* t = SessionFromS3d(m, args[0]) != nullptr ? ExactTopology(m, args[1], false) : nullptr;
  if (t == nullptr) return args.Answer(kNil);
  TopologyFreeExactModel(t);
  return args.Answer(IntValue(0));
}

int Native_M3testExactInter(Machine* m) {
  Args args{m, 3};
  // The checks must come first: the && below keeps ExactMeshesIntersect from running on a mesh or
  // model that is not there.
  const bool ready = SessionFromS3d(m, args[0]) != nullptr && ExactTopology(m, args[1], true) != nullptr &&
                     ExactTopology(m, args[2], true) != nullptr;
  return args.Answer(ready && ExactMeshesIntersect(MeshOf(m, args[1]), MeshOf(m, args[2])) ? IntValue(0) : kNil);
}

int Native_M3testExactColl(Machine* m) {
  Args args{m, 4};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr || args.Nil(3) || s->camera == nullptr) return args.Answer(kNil);
  float move[3], turned[3];
  ReadScriptVectorF(m, args[3], move);
  // The view's rotation alone turns the move into the camera space of the
  // meshes' render transforms.
  KMatrix rotation = s->camera->viewMatrix;
  rotation.m[12] = rotation.m[13] = rotation.m[14] = 0;
  rotation.m[3] = rotation.m[7] = 0;
  TransformPoint(rotation, move, turned);
  if (ExactTopology(m, args[1], true) == nullptr || ExactTopology(m, args[2], true) == nullptr)
    return args.Answer(kNil);
  if (!ExactMeshesSweep(MeshOf(m, args[1]), MeshOf(m, args[2]), turned)) return args.Answer(kNil);
  // The answer stays the zero vector unless the swept state is 1.
  float back[3] = {0, 0, 0};
  if (ExactResults().sweptState == 1) {
    // By now the sweep has shortened the turned move; the inverse takes it back out of camera
    // space, and the push restores the script's units and Z sign.
    rotation.Inverse();
    TransformPoint(rotation, turned, back);
  }
  if (PushScriptVectorF(m, back) != 0) return -1;
  return args.Answer(KivKernel()->StackPull(m));
}
