/*
 * Answers geometric questions about nodes: relative places, angles, sizes, screen positions and
 * who hides whom. Each integer native and its F twin share one body, whose flag picks how numbers
 * are read and answered. Most bodies resolve the handles, work in floats on world matrices and
 * scale to script units only at the end. The two occlusion natives share a loop over a script list
 * and differ in the ray they cast; they use render-space places instead of world matrices, so a
 * frame must have set these first.
 */
#include "spatial_queries.h"

#include <cmath>
#include <vector>

#include "conventions.h"
#include "engine/camera.h"
#include "engine/mesh.h"
#include "engine/picking.h"
#include "engine/world_matrix.h"

namespace {

constexpr float kTurnsPerRadian = 10430.386767514745f;  // 65536 / 2 pi
constexpr float kRadiansPerTurn = 0.0000958738f;        // 2 pi / 65536

// An object of an H3d that is no topology; null otherwise.
EngineObject* NonTopology(Machine* m, Value h3d) {
  EngineObject* o = h3d == kNil ? nullptr : ObjectFromH3d(m, h3d);
  return o != nullptr && o->type != kTypeTopology ? o : nullptr;
}

Value Number(float f, bool floats) { return floats ? FloatToValue(f) : IntValue(RoundHalfUp(f)); }

// The three present fields of a triple as floats; false for a nil one.
bool ReadTriple(Machine* m, Value tuple, bool floats, float out[3]) {
  if (!FieldsPresent(m, tuple, 3)) return false;
  for (int i = 0; i < 3; i++) {
    Value v = TupleField(m, tuple, i);
    // Integers are converted one to one; any change of unit is left to the caller.
    out[i] = floats ? ValueToFloat(v) : static_cast<float>(ValueInt(v));
  }
  return true;
}

int CalcPosRef(Machine* m, bool floats) {
  Args args{m, 3};
  EngineObject *object = nullptr, *reference = nullptr;
  if (!args.Nil(0) && SessionFromS3d(m, args[0]) != nullptr) {
    object = NonTopology(m, args[1]);
    reference = NonTopology(m, args[2]);
  }
  if (object == nullptr || reference == nullptr) return args.Answer(kNil);
  KMatrix back = NodeWorldMatrix(reference);
  back.Inverse();
  KMatrix r;
  // The reference's inverse on the left takes the object's world place into the reference's frame.
  // With no turns, a reference at (1, 0, 0) and an object at (3, 0, 0) give (2, 0, 0), read from
  // elements 12 to 14.
  MatrixProduct(&r, back, NodeWorldMatrix(object));
  const float position[3] = {r.m[12], r.m[13], r.m[14]};
  return args.AnswerBuilt([&] {
    if (PushScriptVectorOf(m, position, floats) != 0 || PushMatrixTriples(m, r, floats) != 0) return -1;
    return MakeTupleOfTop(m, 2);
  });
}

int AngularFromMatrix(Machine* m, bool floats) {
  Args args{m, 1};
  if (!FieldsPresent(m, args[0], 3)) return args.Answer(kNil);
  KMatrix matrix;
  for (int k = 0; k < 3; k++) {
    float e[3];
    if (!ReadTriple(m, TupleField(m, args[0], k), floats, e)) return args.Answer(kNil);
    // The elements of one triple lie four apart: triple 1 fills m[1], m[5] and m[9]. Integer
    // elements are fixed point with 16 fraction bits, so 65536 stands for 1.0.
    for (int r = 0; r < 3; r++) matrix.m[k + 4 * r] = floats ? e[r] : e[r] * (1.0f / 65536.0f);
  }
  KVector3 a = matrix.GetAnglesYXZ();
  // The answer follows the order of the decomposition, y then x then z, not x y z.
  return args.AnswerTuple({AngleToScript(a.y, floats), AngleToScript(a.x, floats), AngleToScript(a.z, floats)});
}

// The topology of a mesh or a topology handle; null for any other kind and
// for a mesh that displays none.
const Topology* Geometry(EngineObject* o) {
  if (o == nullptr) return nullptr;
  if (o->type == kTypeTopology) return static_cast<const Topology*>(o);
  return o->type == kTypeMesh ? static_cast<MeshNode*>(o)->displayedTopology : nullptr;
}

int Radius(Machine* m, bool floats) {
  Args args{m, 2};
  EngineObject* o =
      args.Nil(0) || args.Nil(1) || SessionFromS3d(m, args[0]) == nullptr ? nullptr : ObjectFromH3d(m, args[1]);
  const Topology* t = Geometry(o);
  if (t == nullptr) return args.Answer(kNil);
  float r = 0;
  // The farthest vertex from the topology's own origin, not from the middle of its box, and
  // without the node's scale. A vertex at (0, 3, 4) gives 5, answered as 500; a topology without
  // vertices answers 0.
  for (int32_t i = 0; i < t->vertexCount; i++) r = std::fmax(r, t->vertices[static_cast<size_t>(i)].position.Length());
  return args.Answer(Number(r * 100.0f, floats));
}

// [x y depth radius] of the node on the camera's screen: pixels from the
// viewport's centre, x to the right and y upwards; nil outside the depths.
int CalcProj(Machine* m, bool floats) {
  Args args{m, 3};
  SceneNode* camera = SessionSceneNode(m, args);
  SceneNode* node = camera != nullptr && !args.Nil(2) ? SceneNodeFromH3d(m, args[2]) : nullptr;
  if (node == nullptr || camera->type != kTypeCamera || node->type == kTypeAnim) return args.Answer(kNil);
  auto* c = static_cast<CameraNode*>(camera);
  KMatrix placed = NodeWorldMatrix(node);
  const float p[3] = {placed.m[12], placed.m[13], placed.m[14]};
  // The camera's render place is overwritten with its world place, so that the view matrix used
  // below accepts the world point p. The occlusion natives read these same fields, and see world
  // values until something sets them again.
  c->renderMatrix = NodeWorldMatrix(c);
  for (int i = 0; i < 3; i++) c->renderPosition[i] = c->renderMatrix.m[12 + i];
  CameraComputePerspective(c);
  float seen[3];
  TransformPoint(c->viewMatrix, p, seen);
  // The camera looks along its negative z, so what lies ahead has a positive depth.
  float depth = -seen[2];
  if (depth < c->zNear || depth > c->zFar) return args.Answer(kNil);
  float w = static_cast<float>(c->viewportWidth), h = static_cast<float>(c->viewportHeight);
  // Similar triangles: k shrinks a point at this depth onto the near plane, which is wn wide and
  // hn high. With an 800 x 600 viewport, focalY 300 and zNear 1, a is 1 and hn is 2; a point 1 up
  // at depth 2 has k 0.5 and lands 600 * 0.5 / 2 = 150 pixels above the centre.
  float k = c->zNear / depth;
  float a = static_cast<float>(c->viewportHeight / 2) * c->zNear / static_cast<float>(c->focalY);
  float wn = 2 * a * (w / h), hn = 2 * a;
  // A node that is no mesh answers radius 0; a mesh that displays no topology answers nil.
  Value radius = IntValue(0);
  if (node->type == kTypeMesh) {
    const Topology* t = static_cast<MeshNode*>(node)->displayedTopology;
    radius = kNil;
    if (t != nullptr) {
      const float* b = t->boundingBox;
      // The box keeps the two bounds of each axis side by side. Half its diagonal, shrunk by k,
      // stands for the mesh's size, without the node's scale: a 2 x 2 x 1 box has diagonal 3 and
      // gives 0.75 at k 0.5.
      float dx = b[1] - b[0], dy = b[3] - b[2], dz = b[5] - b[4];
      float s = std::sqrt(dx * dx + dy * dy + dz * dz) * k * 0.5f;
      // wn / hn equals w / h, so both axes have the same pixels per unit and the two results
      // differ by rounding at most.
      float rx = w * s / wn, ry = h * s / hn;
      radius = Number(rx > ry ? rx : ry, floats);
    }
  }
  // x and y are rounded to integers even for the F native; only depth and radius follow the flag.
  // A depth of 2 is answered as 200.
  return args.AnswerTuple({IntValue(RoundHalfUp(w * (seen[0] * k) / wn)), IntValue(RoundHalfUp(h * (seen[1] * k) / hn)),
                           Number(seen[2] * -100.0f, floats), radius});
}

// The unit direction of a vector and its length; a vector shorter than
// 0.000001 is divided by 1.
KVector3 Direction(const float p[3], float* length) {
  *length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  // Guards the division only: the caller still gets the true length, and a zero vector gives a
  // zero direction.
  float d = *length < 0.000001f ? 1.0f : *length;
  return KVector3(p[0] / d, p[1] / d, p[2] / d);
}

const MeshNode* MeshWithGeometry(Machine* m, Value h3d) {
  EngineObject* o = h3d == kNil ? nullptr : ObjectFromH3d(m, h3d);
  return o != nullptr && o->type == kTypeMesh && static_cast<MeshNode*>(o)->displayedTopology != nullptr
             ? static_cast<const MeshNode*>(o)
             : nullptr;
}

// For each mesh of the list: nil for what is no mesh with geometry, else
// 1 when the ray test of (given mesh, listed mesh) hits, 0 when not. The
// render-space places are those the last frame left.
template <typename Hit>
int Occlusion(Machine* m, Hit hit) {
  Args args{m, 3};
  // An empty script list is nil, so it answers nil and not an empty list.
  SceneNode* given = args.Nil(2) ? nullptr : SessionSceneNode(m, args);
  Session3d* s = given != nullptr ? SessionFromS3d(m, args[0]) : nullptr;
  if (given == nullptr || given->type != kTypeMesh || s->camera == nullptr) return args.Answer(kNil);
  // The list is walked to its end before the answer is built. The entries are nil or integers,
  // never references, so they hold even if building moves blocks.
  std::vector<Value> entries;
  MachineInterface* k = KivKernel();
  for (Value cell = args[2]; cell != kNil; cell = k->BlockGetField(m, RefBlock(cell), 1)) {
    const MeshNode* listed = MeshWithGeometry(m, k->BlockGetField(m, RefBlock(cell), 0));
    entries.push_back(listed == nullptr ? kNil
                                        : IntValue(hit(s->camera, static_cast<MeshNode*>(given), listed) ? 1 : 0));
  }
  return args.AnswerBuilt([&] {
    for (Value e : entries)
      if (k->StackPush(m, e) != 0) return -1;
    return MakeListOfTop(m, static_cast<int32_t>(entries.size()));
  });
}

int AngularTarget(Machine* m, bool floats) {
  Args args{m, 2};
  float a[3], b[3];
  if (args.Nil(0) || args.Nil(1) || !ReadTriple(m, args[0], floats, a) || !ReadTriple(m, args[1], floats, b))
    return args.Answer(kNil);
  float h = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (b[2] - a[2]) * (b[2] - a[2]));
  float yaw = 0, pitch = 0;
  // With the target almost straight above or below, the heading means nothing and the division by
  // h would blow up, so both angles stay 0.
  if (h > 0.001f) {
    // Angles are in 65536ths of a turn. From the origin, a target at (0, 0, 100) has yaw 0, one at
    // (-100, 0, 0) has yaw 16384, a quarter turn, and one at (0, 100, 100) has pitch 8192.
    yaw = std::atan2(a[0] - b[0], b[2] - a[2]) * kTurnsPerRadian;
    pitch = std::atan((b[1] - a[1]) / h) * kTurnsPerRadian;
  }
  // The F native answers radians, so the turn units are scaled back; the integer one keeps them.
  float scale = floats ? kRadiansPerTurn : 1.0f;
  return args.AnswerTuple({Number(yaw * scale, floats), Number(pitch * scale, floats), Number(0, floats)});
}

// A direction in the node's axes in world axes: turned and scaled, not moved.
int GlobalVec(Machine* m, bool floats) {
  Args args{m, 3};
  EngineObject* o =
      args.Nil(0) || args.Nil(2) || SessionFromS3d(m, args[0]) == nullptr ? nullptr : NonTopology(m, args[1]);
  if (o == nullptr || !FieldsPresent(m, args[2], 3)) return args.Answer(kNil);
  float v[3];
  ReadScriptDirection(m, args[2], floats, v);
  // The w of 0 is what keeps the matrix's translation out of the product.
  KVector4 r(v[0], v[1], v[2], 0);
  TransformVector4(NodeWorldMatrix(o), r, r);
  const float out[3] = {r.x, r.y, r.z};
  return args.AnswerBuilt([&] { return PushScriptDirection(m, out, floats); });
}

}  // namespace

int Native_M3calcPosRef(Machine* m) { return CalcPosRef(m, false); }
int Native_M3calcPosRefF(Machine* m) { return CalcPosRef(m, true); }
int Native_M3angularFromMatrix(Machine* m) { return AngularFromMatrix(m, false); }
int Native_M3angularFromMatrixF(Machine* m) { return AngularFromMatrix(m, true); }
int Native_M3getRadius(Machine* m) { return Radius(m, false); }
int Native_M3getRadiusF(Machine* m) { return Radius(m, true); }
int Native_M3calcProj(Machine* m) { return CalcProj(m, false); }
int Native_M3calcProjF(Machine* m) { return CalcProj(m, true); }

// Whether the given mesh hides each listed one from the camera. An
// occluder without geometry hides nothing.
int Native_M3areMeshesCulled(Machine* m) {
  return Occlusion(m, [](const CameraNode* camera, const MeshNode* occluder, const MeshNode* listed) {
    if (occluder->displayedTopology == nullptr) return false;
    float limit;
    // One ray towards the listed mesh's origin decides, so a partly hidden mesh is judged by that
    // point alone. Its distance from the render-space origin goes in as the limit: a place of (0,
    // 3, 4) gives direction (0, 0.6, 0.8) and limit 5.
    KVector3 direction = Direction(listed->renderPosition, &limit);
    KVector3 origin(camera->renderPosition[0], camera->renderPosition[1], camera->renderPosition[2]);
    return RayHitMesh(camera->renderMatrix, occluder, origin, direction, &limit, camera->zNear, nullptr, nullptr,
                      nullptr, nullptr);
  });
}

// Whether each listed mesh hides the given one, along the ray from the
// render-space origin.
int Native_M3isMeshCulledByOthers(Machine* m) {
  return Occlusion(m, [](const CameraNode* camera, const MeshNode* given, const MeshNode* listed) {
    float limit;
    // The roles are swapped here: the given mesh sets the direction and the limit, the same for
    // each entry, and the listed mesh is the one tested for a hit.
    KVector3 direction = Direction(given->renderPosition, &limit);
    return RayHitMesh(camera->renderMatrix, listed, KVector3(0, 0, 0), direction, &limit, camera->zNear, nullptr,
                      nullptr, nullptr, nullptr);
  });
}

int Native_M3angularTarget(Machine* m) { return AngularTarget(m, false); }
int Native_M3angularTargetF(Machine* m) { return AngularTarget(m, true); }
int Native_M3getGlobalVec(Machine* m) { return GlobalVec(m, false); }
int Native_M3getGlobalVecF(Machine* m) { return GlobalVec(m, true); }
