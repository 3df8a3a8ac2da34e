/*
 * Builds and edits triangle topologies for scripts and resolves their handles, along with those of
 * materials. Face natives check session, topology and face index before they write, then call
 * MarkTopology with what changed so that derived data can be refreshed. Texture coordinates have
 * an integer and a float form that share one implementation, selected by a bool. Faces hold
 * counted references to materials, and render groups point into the face array, so adding or
 * clearing faces has to keep both in step.
 */
#include "topologies.h"

#include <new>
#include <string>

#include "conventions.h"
#include "engine/display_lists.h"
#include "engine/mesh.h"
#include "engine/render_groups.h"
#include "handles.h"

// The type is checked before the cast, so a handle to another kind of object gives null. The
// session is not compared here; SessionTopologyFromH3d adds that test.
Topology* TopologyFromH3d(Machine* m, Value h3d) {
  EngineObject* o = ObjectFromH3d(m, h3d);
  return o != nullptr && o->type == kTypeTopology ? static_cast<Topology*>(o) : nullptr;
}

// A mesh stands for the topology it currently displays, which is passed on as it is; a topology
// stands for itself.
Topology* ShownTopologyFromH3d(Machine* m, Value h3d) {
  EngineObject* o = ObjectFromH3d(m, h3d);
  if (o == nullptr) return nullptr;
  if (o->type == kTypeMesh) return static_cast<MeshNode*>(o)->displayedTopology;
  return o->type == kTypeTopology ? static_cast<Topology*>(o) : nullptr;
}

Material* MaterialFromHMat3d(Machine* m, Value hmat3d) {
  EngineObject* o = ResourceFromHandle(m, hmat3d);
  return o != nullptr && o->type == kTypeMaterial ? static_cast<Material*>(o) : nullptr;
}

Topology* SessionTopologyFromH3d(Machine* m, const Session3d* s, Value h3d) {
  Topology* t = s != nullptr ? TopologyFromH3d(m, h3d) : nullptr;
  return t != nullptr && t->session == s ? t : nullptr;
}

// Membership is tested against the session's own material list, so a material of another session
// gives null.
Material* SessionMaterialFromHMat3d(Machine* m, const Session3d* s, Value hmat3d) {
  Material* material = MaterialFromHMat3d(m, hmat3d);
  return material != nullptr && s != nullptr && PtrListHas(s->materials, material) ? material : nullptr;
}

// The caller's session and the topology's own are both flagged, because TopologyFromH3d accepts a
// topology of a different session. Only kMarkNotStatic clears isStatic; without it the field keeps
// its value.
void MarkTopology(Session3d* s, Topology* t, int32_t marks) {
  if (marks & kMarkGeometry) t->geometryChanged = 1;
  if (marks & kMarkFaces) t->groupsChanged = 1;
  if (marks & kMarkNotStatic) t->isStatic = 0;
  s->topologiesChanged = 1;
  if (t->session != nullptr) t->session->topologiesChanged = 1;
}

// Set 1 maps to index 0, sets 2 and 3 both to index 1. Other numbers give -1, which callers must
// refuse before FaceSet, as that treats every nonzero index as the second set.
int32_t TextureSetIndex(Value set) {
  switch (ValueInt(set)) {
    case 1: return 0;
    case 2:
    case 3: return 1;
    default: return -1;
  }
}

KUV* FaceSet(TopologyFace* f, int32_t set) { return set == 0 ? f->uv1 : f->uv2; }

// Call this after each change to a set's coordinates, since the in-range flags are computed from
// them.
void FaceSetRangesOf(TopologyFace* f, int32_t set) {
  if (set == 0)
    FaceSetRanges(f->uv1, &f->uv1InRangeU, &f->uv1InRangeV);
  else
    FaceSetRanges(f->uv2, &f->uv2InRangeU, &f->uv2InRangeV);
}

float TexCoordFromScript(Value v, bool floats) {
  return floats ? ValueToFloat(v) : static_cast<float>(ValueInt(v)) * kOneOver255;
}

// The integer form scales by 255: 0.2 becomes 51, while 0.5 becomes 127.5 before rounding.
Value TexCoordToScript(float c, bool floats) { return floats ? FloatToValue(c) : IntValue(RoundHalfUp(c * 255)); }

namespace {

// The three [u v] pairs of a set, corner by corner.
void ReadCorners(Machine* m, Value pairs, bool floats, KUV out[3]) {
  for (int32_t k = 0; k < 3; k++) {
    Value pair = TupleField(m, pairs, k);
    out[k] =
        KUV(TexCoordFromScript(TupleField(m, pair, 0), floats), TexCoordFromScript(TupleField(m, pair, 1), floats));
  }
}

void ReadIndices(Machine* m, Value triple, int32_t out[3]) {
  for (int32_t k = 0; k < 3; k++) out[k] = ValueInt(TupleField(m, triple, k));
}

// Indices from vertexCount upward refer to vertices of ancestors. With 8 vertices of its own, a
// face 0, 7, 8 reaches them, because 8 is the first index past the end.
bool ReachesAncestors(const Topology* t, const int32_t v[3]) {
  return v[0] >= t->vertexCount || v[1] >= t->vertexCount || v[2] >= t->vertexCount;
}

// The face of a valid index, else null.
TopologyFace* FaceAt(Topology* t, Value index) {
  int32_t i = ValueInt(index);
  // The pointer leads into the faces vector, so it is valid only until a face is added or the
  // faces are cleared.
  return i >= 0 && i < t->faceCount ? &t->faces[static_cast<size_t>(i)] : nullptr;
}

// Session, topology and face of (s, h, index, ...); false for any failure.
struct FaceArgs {
  Session3d* session = nullptr;
  Topology* topology = nullptr;
  TopologyFace* face = nullptr;
};
// On false, the fields resolved before the failure may be set, but face is null.
bool ReadFaceArgs(Machine* m, const Args& args, FaceArgs* out) {
  out->session = SessionFromS3d(m, args[0]);
  out->topology = out->session != nullptr ? TopologyFromH3d(m, args[1]) : nullptr;
  if (out->topology == nullptr || args.Nil(2)) return false;
  out->face = FaceAt(out->topology, args[2]);
  return out->face != nullptr;
}

int AddFace(Machine* m, bool floats) {
  Args args{m, 6};
  // Argument 4, the second coordinate set, is the one that may be nil; the face then keeps what
  // FaceInit gave that set.
  for (int32_t i : {0, 1, 2, 3, 5})
    if (args.Nil(i)) return args.Answer(kNil);
  Session3d* s = SessionFromS3d(m, args[0]);
  Topology* t = s != nullptr ? TopologyFromH3d(m, args[1]) : nullptr;
  // The material has to belong to the topology's own session, which need not be the session passed
  // as argument 0.
  Material* material = t != nullptr ? SessionMaterialFromHMat3d(m, t->session, args[5]) : nullptr;
  if (material == nullptr) return args.Answer(kNil);
  TopologyFace f;
  FaceInit(&f);
  int32_t v[3];
  ReadIndices(m, args[2], v);
  ReadCorners(m, args[3], floats, f.uv1);
  if (!args.Nil(4)) ReadCorners(m, args[4], floats, f.uv2);
  FaceSetRangesOf(&f, 0);
  FaceSetRangesOf(&f, 1);
  // The reference counted here goes with the face into the array. M3cleanTopo gives it back, and
  // M3setFaceMaterial exchanges it.
  RefAssign(&f.material, material);
  for (int32_t k = 0; k < 3; k++) f.vertexIndex[k] = v[k];
  if (ReachesAncestors(t, v)) f.ancestorRefs = t->usesAncestorVertices = 1;
  // Taken before the count grows, so it equals the position in the array: the sixth face gets 5.
  // The vector and faceCount must grow together, as FaceAt checks against faceCount.
  f.faceIndex = t->faceCount;
  // The groups point into the face array, which may move: dropped until the
  // next refresh (or save) groups the faces again.
  t->groups.reset();
  t->faces.push_back(f);
  t->faceCount++;
  MarkTopology(s, t, kMarkGeometry | kMarkFaces);
  return args.Answer(IntValue(0));
}

int SetTexCoord(Machine* m, bool floats) {
  Args args{m, 5};
  FaceArgs a;
  a.session = SessionFromS3d(m, args[0]);
  a.topology = a.session != nullptr ? TopologyFromH3d(m, args[1]) : nullptr;
  int32_t set = TextureSetIndex(args[3]);
  // The order matters: the face is looked up last, once the topology is known not to be null.
  if (a.topology == nullptr || args.Nil(4) || set < 0 || (a.face = FaceAt(a.topology, args[2])) == nullptr)
    return args.Answer(kNil);
  ReadCorners(m, args[4], floats, FaceSet(a.face, set));
  FaceSetRangesOf(a.face, set);
  // Geometry is not marked, since only coordinates change and no vertex or index does.
  MarkTopology(a.session, a.topology, kMarkFaces | kMarkNotStatic);
  return args.Answer(IntValue(0));
}

int GetTexCoord(Machine* m, bool floats) {
  Args args{m, 4};
  FaceArgs a;
  int32_t set = TextureSetIndex(args[3]);
  if (!ReadFaceArgs(m, args, &a) || set < 0) return args.Answer(kNil);
  KUV uv[3];
  for (int32_t k = 0; k < 3; k++) uv[k] = FaceSet(a.face, set)[k];
  return args.AnswerBuilt([&] {
    // Pushes one pair per corner, then gathers the three into the outer tuple. A failed push ends
    // the build with -1.
    for (const KUV& c : uv)
      if (PushTuple(m, {TexCoordToScript(c.u, floats), TexCoordToScript(c.v, floats)}) != 0) return -1;
    return MakeTupleOfTop(m, 3);
  });
}

}  // namespace

int Native_M3listALLtopos(Machine* m) {
  Args args{m, 1};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr) return args.Answer(kNil);
  return args.AnswerBuilt([&] {
    return PushListOnS3d(m, s->topologies.count, [&](int32_t i, Value current) {
      Value h = HandleOfObject(m, current, S3dNodes, static_cast<Topology*>(s->topologies.items[i]));
      // The callback returns 1 for a pushed handle, 0 to leave an entry out and -1 when the push
      // failed, so the list can be shorter than the session's count.
      if (h == kNil) return 0;
      return KivKernel()->StackPush(m, h) == 0 ? 1 : -1;
    });
  });
}

int Native_M3getTopo(Machine* m) {
  Args args{m, 2};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr || args.Nil(1)) return args.Answer(kNil);
  std::string name = KivKernel()->StringData(m, RefBlock(args[1]));
  const Topology* found = nullptr;
  for (int32_t i = 0; i < s->topologies.count; i++) {
    auto* t = static_cast<const Topology*>(s->topologies.items[i]);
    // Among topologies of the same name the highest id wins: with ids 4 and 9 the answer is 9,
    // whatever their order in the list.
    if (t->name == name && (found == nullptr || t->id > found->id)) found = t;
  }
  return args.Answer(HandleOfObject(m, args[0], S3dNodes, found));
}

int Native_M3createTopo(Machine* m) {
  Args args{m, 1};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr) return args.Answer(kNil);
  auto* t = new (std::nothrow) Topology(s);
  if (t == nullptr || t->slot == 0 || !PtrListAppend(&s->topologies, t)) {
    delete t;
    return args.Answer(kNil);
  }
  EngineObjectSetName(t, "");
  int32_t handle = MakeH3dHandle(m, t, S3dTable(m, args[0], S3dNodes));
  s->topologiesChanged = 1;
  // The topology is already in the session's list here, so it is not deleted; that would leave a
  // dangling pointer. The -1 reports the failure to the machine.
  if (handle < 0) {
    args.Answer(kNil);
    return -1;
  }
  return args.Answer(RefValue(handle));
}

int Native_M3cleanTopo(Machine* m) {
  Args args{m, 2};
  Session3d* s = SessionFromS3d(m, args[0]);
  Topology* t = s != nullptr ? TopologyFromH3d(m, args[1]) : nullptr;
  if (t == nullptr) return args.Answer(kNil);
  // Material references are released one by one before the vector is cleared, as the faces hold
  // the only pointers through which to do it.
  for (TopologyFace& f : t->faces) RefAssign(&f.material, static_cast<Material*>(nullptr));
  t->groups.reset();
  t->faces.clear();
  t->vertices.clear();
  t->vertexCount = t->faceCount = 0;
  t->usesAncestorVertices = 0;
  // The emptied topology counts as static again, and the marks below leave out kMarkNotStatic so
  // that this stays.
  t->isStatic = 1;
  TopologyDeleteLists(t);
  TopologyFreeExactModel(t);
  MarkTopology(s, t, kMarkGeometry | kMarkFaces);
  return args.Answer(IntValue(0));
}

int Native_M3topoCount(Machine* m) {
  Args args{m, 2};
  Topology* t = SessionFromS3d(m, args[0]) != nullptr ? TopologyFromH3d(m, args[1]) : nullptr;
  // Answers the reference count, not a number of faces or vertices.
  return args.Answer(t != nullptr ? IntValue(t->refCount) : kNil);
}

// The plain form reads coordinates as integers scaled to 255, the F form as floats.
int Native_M3topoAddFace(Machine* m) { return AddFace(m, false); }
int Native_M3topoAddFaceF(Machine* m) { return AddFace(m, true); }

int Native_M3setFaceVertRef(Machine* m) {
  Args args{m, 4};
  FaceArgs a;
  if (!ReadFaceArgs(m, args, &a) || args.Nil(3)) return args.Answer(kNil);
  int32_t v[3];
  ReadIndices(m, args[3], v);
  // The face is changed in place and the array does not move, so the groups are not dropped as in
  // AddFace; the marks request the refresh.
  for (int32_t k = 0; k < 3; k++) a.face->vertexIndex[k] = v[k];
  if (ReachesAncestors(a.topology, v)) a.face->ancestorRefs = a.topology->usesAncestorVertices = 1;
  MarkTopology(a.session, a.topology, kMarkGeometry | kMarkFaces | kMarkNotStatic);
  return args.Answer(IntValue(0));
}

int Native_M3getFaceVertRef(Machine* m) {
  Args args{m, 3};
  FaceArgs a;
  if (!ReadFaceArgs(m, args, &a)) return args.Answer(kNil);
  const int32_t* v = a.face->vertexIndex;
  return args.AnswerTuple({IntValue(v[0]), IntValue(v[1]), IntValue(v[2])});
}

int Native_M3setFaceMaterial(Machine* m) {
  Args args{m, 4};
  FaceArgs a;
  Material* material = nullptr;
  if (!ReadFaceArgs(m, args, &a) || (material = SessionMaterialFromHMat3d(m, a.topology->session, args[3])) == nullptr)
    return args.Answer(kNil);
  // RefAssign, not a plain assignment, keeps the count in step when the face changes material.
  RefAssign(&a.face->material, material);
  MarkTopology(a.session, a.topology, kMarkGeometry | kMarkFaces | kMarkNotStatic);
  return args.Answer(IntValue(0));
}

int Native_M3getFaceMaterial(Machine* m) {
  Args args{m, 3};
  FaceArgs a;
  if (!ReadFaceArgs(m, args, &a)) return args.Answer(kNil);
  // The handle is looked up in the material table of the S3d passed in, not in one taken from the
  // topology.
  return args.Answer(HandleOfObject(m, args[0], S3dMaterials, a.face->material));
}

int Native_M3setFaceTexCoord(Machine* m) { return SetTexCoord(m, false); }
int Native_M3setFaceTexCoordF(Machine* m) { return SetTexCoord(m, true); }
int Native_M3getFaceTexCoord(Machine* m) { return GetTexCoord(m, false); }
int Native_M3getFaceTexCoordF(Machine* m) { return GetTexCoord(m, true); }
