/*
 * Lets scripts create meshes, give them geometry and read it back, and measure how far apart two
 * nodes are. Each native resolves its handles first and answers nil when one fails; setters answer
 * 0 on success. A mesh's lodMode flag decides which calls apply: the single-topology pair refuses
 * a mesh in that mode, and the multi-topology calls refuse one outside it. Setting the type
 * switches modes and drops the geometry held until then, so the type must be set before the
 * levels.
 */
#include "meshes.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "conventions.h"
#include "engine/mesh.h"
#include "engine/world_matrix.h"
#include "handles.h"
#include "topologies.h"

namespace {

// Bits combine by addition: 5 means static and not clickable, with a single topology.
constexpr int32_t MESH_STATIC = 1;
constexpr int32_t MESH_MULTI_TOPO = 2;
constexpr int32_t MESH_NOT_CLICKABLE = 4;

// An unlimited level-of-detail distance, and how each form reads it back.
constexpr float kUnlimited = FLT_MAX;
// Both values are negative, so a script that passes one back gets an unlimited distance again.
constexpr int32_t kUnlimitedInt = -10;
constexpr float kUnlimitedFloat = -20.0f;

MeshNode* MeshFromH3d(Machine* m, Value h3d) {
  EngineObject* o = ObjectFromH3d(m, h3d);
  // The type test guards the cast, since a handle can name an object of another kind.
  return o != nullptr && o->type == kTypeMesh ? static_cast<MeshNode*>(o) : nullptr;
}

// The session and the mesh of (s, mesh, ...); null for either missing.
MeshNode* MeshArg(Machine* m, const Args& args) {
  return SessionFromS3d(m, args[0]) != nullptr ? MeshFromH3d(m, args[1]) : nullptr;
}

// Script distances are hundredths of an engine unit and are stored squared: 500 becomes 5, then
// 25. Nil or a negative number means unlimited.
float LodDistance(Value d, bool floats) {
  if (d == kNil) return kUnlimited;
  float f = floats ? ValueToFloat(d) : static_cast<float>(ValueInt(d));
  if (f < 0) return kUnlimited;
  float e = f * 0.01f;
  return e * e;
}

// Undoes LodDistance: 25 gives 5, then 500. The unlimited mark is tested first because it is not a
// squared distance.
Value LodDistanceToScript(float stored, bool floats) {
  if (stored == kUnlimited) return floats ? FloatToValue(kUnlimitedFloat) : IntValue(kUnlimitedInt);
  float d = std::sqrt(stored) * 100;
  return floats ? FloatToValue(d) : IntValue(RoundHalfUp(d));
}

int SetMultiTopo(Machine* m, bool floats) {
  Args args{m, 3};
  MeshNode* mesh = MeshArg(m, args);
  if (mesh == nullptr || args.Nil(2) || !mesh->lodMode) return args.Answer(kNil);
  // The new list replaces the old levels. The checks above come first, so a refused call leaves
  // them as they were.
  MeshClearLodTopologies(mesh);
  for (ListWalk w(m, args[2]); !w.Done(); w.Next()) {
    Value entry = w.Item();
    if (entry == kNil) continue;
    Topology* t = SessionTopologyFromH3d(m, mesh->session, TupleField(m, entry, 0));
    // An entry whose topology is not found is skipped, and the rest still count.
    if (t != nullptr) MeshAddLodTopology(mesh, t, LodDistance(TupleField(m, entry, 1), floats));
  }
  return args.Answer(IntValue(0));
}

int GetMultiTopo(Machine* m, bool floats) {
  Args args{m, 2};
  MeshNode* mesh = MeshArg(m, args);
  if (mesh == nullptr || !mesh->lodMode || mesh->lodTopologies.empty()) return args.Answer(kNil);
  auto count = static_cast<int32_t>(mesh->lodTopologies.size());
  return args.AnswerBuilt([&] {
    return PushListOnS3d(m, count, [&](int32_t i, Value current) {
      auto k = static_cast<size_t>(i);
      Value h = HandleOfObject(m, current, S3dNodes, mesh->lodTopologies[k]);
      return PushTuple(m, {h, LodDistanceToScript(mesh->lodDistances[k], floats)}) == 0 ? 1 : -1;
    });
  });
}

}  // namespace

int Native_M3createMesh(Machine* m) {
  Args args{m, 2};
  Session3d* s = SessionFromS3d(m, args[0]);
  Topology* t = SessionTopologyFromH3d(m, s, args[1]);
  if (t == nullptr) return args.Answer(kNil);
  auto* mesh = new (std::nothrow) MeshNode(s);
  // A mesh that got no slot is deleted before it is linked anywhere.
  if (mesh == nullptr || mesh->slot == 0) {
    delete mesh;
    return args.Answer(kNil);
  }
  EngineObjectSetName(mesh, "");
  NodeLink(mesh, s->root);
  int32_t handle = MakeH3dHandle(m, mesh, S3dTable(m, args[0], S3dNodes));
  UpdateLocalMatrix(&mesh->transform);
  MeshNodeSetTopology(mesh, t);
  s->listsStale = 1;
  if (handle < 0) {
    args.Answer(kNil);
    return -1;
  }
  return args.Answer(RefValue(handle));
}

int Native_M3meshSetMultiTopo(Machine* m) { return SetMultiTopo(m, false); }
int Native_M3meshSetMultiTopoF(Machine* m) { return SetMultiTopo(m, true); }
int Native_M3meshGetMultiTopo(Machine* m) { return GetMultiTopo(m, false); }
int Native_M3meshGetMultiTopoF(Machine* m) { return GetMultiTopo(m, true); }

int Native_M3meshGetActiveTopo(Machine* m) {
  Args args{m, 2};
  MeshNode* mesh = MeshArg(m, args);
  if (mesh == nullptr || !mesh->lodMode) return args.Answer(kNil);
  return args.Answer(HandleOfObject(m, args[0], S3dNodes, mesh->displayedTopology));
}

int Native_M3meshSetTopology(Machine* m) {
  Args args{m, 3};
  MeshNode* mesh = MeshArg(m, args);
  Topology* t = mesh != nullptr ? SessionTopologyFromH3d(m, mesh->session, args[2]) : nullptr;
  if (t == nullptr || mesh->lodMode) return args.Answer(kNil);
  // Setting the topology the mesh already has changes nothing and still answers 0.
  if (mesh->baseTopology != t) MeshNodeSetTopology(mesh, t);
  return args.Answer(IntValue(0));
}

int Native_M3meshGetTopology(Machine* m) {
  Args args{m, 2};
  MeshNode* mesh = MeshArg(m, args);
  if (mesh == nullptr || mesh->lodMode) return args.Answer(kNil);
  return args.Answer(HandleOfObject(m, args[0], S3dNodes, mesh->displayedTopology));
}

int Native_M3meshSetType(Machine* m) {
  Args args{m, 3};
  MeshNode* mesh = MeshArg(m, args);
  if (mesh == nullptr || args.Nil(2)) return args.Answer(kNil);
  int32_t bits = args.Int(2);
  bool multi = (bits & MESH_MULTI_TOPO) != 0;
  if (multi && !mesh->lodMode) {
    // The single topology is let go before the flag changes, and the level list then starts out
    // empty.
    MeshNodeSetTopology(mesh, nullptr);
    mesh->lodMode = 1;
  } else if (!multi && mesh->lodMode) {
    MeshClearLodTopologies(mesh);
    mesh->lodMode = 0;
    mesh->displayedTopology = nullptr;
  }
  mesh->clickable = (bits & MESH_NOT_CLICKABLE) != 0 ? 0 : 1;
  // The static bit is stored on the topologies, not the mesh, so meshes sharing a topology share
  // it too. Right after a mode switch there is no topology to take it.
  uint8_t isStatic = (bits & MESH_STATIC) != 0 ? 1 : 0;
  if (mesh->lodMode) {
    for (Topology* t : mesh->lodTopologies) t->isStatic = isStatic;
  } else if (mesh->displayedTopology != nullptr) {
    mesh->displayedTopology->isStatic = isStatic;
  }
  return args.Answer(IntValue(0));
}

int Native_M3meshGetType(Machine* m) {
  Args args{m, 2};
  MeshNode* mesh = MeshArg(m, args);
  // With nothing displayed the answer is nil, even if the mode or clickable bits are set.
  if (mesh == nullptr || mesh->displayedTopology == nullptr) return args.Answer(kNil);
  int32_t bits = (mesh->displayedTopology->isStatic == 1 ? MESH_STATIC : 0) | (mesh->lodMode ? MESH_MULTI_TOPO : 0) |
                 (mesh->clickable ? 0 : MESH_NOT_CLICKABLE);
  return args.Answer(IntValue(bits));
}

int Native_M3distance(Machine* m) {
  Args args{m, 3};
  SceneNode* a = SessionFromS3d(m, args[0]) != nullptr ? SceneNodeFromH3d(m, args[1]) : nullptr;
  SceneNode* b = a != nullptr ? SceneNodeFromH3d(m, args[2]) : nullptr;
  if (b == nullptr) return args.Answer(kNil);
  KMatrix aw = NodeWorldMatrix(a), bw = NodeWorldMatrix(b);
  // Elements 12 to 14 of a world matrix hold the node's origin. Origins 3 and 4 units apart on two
  // axes give 5, answered as 500.
  const float *p = aw.m + 12, *q = bw.m + 12;
  long double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  auto d = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz) * 100);
  return args.Answer(IntValue(RoundHalfUp(d)));
}
