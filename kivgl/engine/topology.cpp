/*
 * Derives what the shared geometry needs besides its raw vertices and faces: the bounding box,
 * face and vertex normals, and an exact collision model. Vertex indices may run past the
 * topology's own vertices into those of parent meshes, so functions that know only the topology
 * skip such indices, while those given a mesh follow them up the parent chain. Face normals must
 * be current before vertex normals are summed from them.
 */
#include "topology.h"

#include <new>

#include "Collision/exact_model.h"
#include "display_lists.h"
#include "material.h"
#include "mesh.h"
#include "render_groups.h"

// The material pointer is overwritten without being released, so a face that still counts one must
// give it up first.
void FaceInit(TopologyFace* f) {
  f->material = nullptr;
  for (KUV* uv : {f->uv1, f->uv2}) {
    uv[0] = KUV{0, 0};
    uv[1] = KUV{1, 0};
    uv[2] = KUV{0, 1};
  }
  f->uv1InRangeU = f->uv1InRangeV = f->uv2InRangeU = f->uv2InRangeV = 1;
  f->ancestorRefs = 0;
  f->faceIndex = -1;
}

void FaceSetRanges(const KUV uv[3], uint8_t* inRangeU, uint8_t* inRangeV) {
  *inRangeU = *inRangeV = 1;
  for (int i = 0; i < 3; i++) {
    if (uv[i].u < 0 || uv[i].u > 1) *inRangeU = 0;
    if (uv[i].v < 0 || uv[i].v > 1) *inRangeV = 0;
  }
}

Topology::Topology(Session3d* owner) : session(owner) { type = kTypeTopology; }

Topology::~Topology() {
  TopologyDeleteLists(this);
  TopologyFreeExactModel(this);
  for (TopologyFace& f : faces) {
    EngineObject* m = f.material;
    RefAssign(&m, nullptr);
  }
}

bool TopologyBuildExactModel(Topology* t) {
  TopologyFreeExactModel(t);
  t->exactModel = new (std::nothrow) ExactModel;
  if (t->exactModel == nullptr) return false;
  ExactModelInit(t->exactModel);
  ExactModelStart(t->exactModel);
  for (int32_t i = 0; i < t->faceCount; i++) {
    const int32_t* v = t->faces[static_cast<size_t>(i)].vertexIndex;
    // A face reaching past the topology's own vertices has no points here.
    bool own = true;
    for (int k = 0; k < 3; k++) own = own && v[k] >= 0 && v[k] < t->vertexCount;
    if (!own) continue;
    float p[3][3];
    for (int k = 0; k < 3; k++) {
      const KVector3& q = t->vertices[static_cast<size_t>(v[k])].position;
      p[k][0] = q.x, p[k][1] = q.y, p[k][2] = q.z;
    }
    // The triangle carries its index in faces, so the numbers stay right when earlier faces were
    // skipped.
    ExactModelAddTriangle(t->exactModel, p[0], p[1], p[2], i);
  }
  ExactModelBuild(t->exactModel);
  t->hasExactModel = 1;
  return true;
}

void TopologyFreeExactModel(Topology* t) {
  if (t->exactModel != nullptr) {
    ExactModelFree(t->exactModel);
    delete t->exactModel;
  }
  t->exactModel = nullptr;
  t->hasExactModel = 0;
}

void TopologyBoundingBox(Topology* t) {
  if (t->vertexCount == 0) return;
  float* b = t->boundingBox;
  const KVector3& first = t->vertices[0].position;
  // Laid out as minimum and maximum per axis. Both start at the first vertex, so a coordinate
  // below the minimum cannot also exceed the maximum, and the else below is enough.
  b[0] = b[1] = first.x;
  b[2] = b[3] = first.y;
  b[4] = b[5] = first.z;
  for (int32_t i = 1; i < t->vertexCount; i++) {
    const KVector3& p = t->vertices[static_cast<size_t>(i)].position;
    const float c[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; a++) {
      if (c[a] < b[2 * a])
        b[2 * a] = c[a];
      else if (c[a] > b[2 * a + 1])
        b[2 * a + 1] = c[a];
    }
  }
}

namespace {

KVector3 Normal(const KVector3& p0, const KVector3& p1, const KVector3& p2) {
  KVector3 a(p0.x - p1.x, p0.y - p1.y, p0.z - p1.z), b(p2.x - p1.x, p2.y - p1.y, p2.z - p1.z);
  // This is b x a, which equals (P1 - P0) x (P2 - P0): the points (0,0,0), (1,0,0), (0,1,0) give
  // (0,0,1). Its length is twice the triangle's area.
  return KVector3(b.y * a.z - b.z * a.y, b.z * a.x - b.x * a.z, b.x * a.y - b.y * a.x);
}

bool OwnIndex(const Topology* t, int32_t i) { return i >= 0 && i < t->vertexCount; }

}  // namespace

void TopologyFaceNormals(Topology* t) {
  for (TopologyFace& f : t->faces) {
    const int32_t* v = f.vertexIndex;
    // Faces reaching ancestor vertices get theirs per mesh and frame.
    if (!OwnIndex(t, v[0]) || !OwnIndex(t, v[1]) || !OwnIndex(t, v[2])) continue;
    f.normal = Normal(t->vertices[static_cast<size_t>(v[0])].position, t->vertices[static_cast<size_t>(v[1])].position,
                      t->vertices[static_cast<size_t>(v[2])].position);
  }
}

bool TopologyDrawnFromLists(const Topology* t) { return t->usesAncestorVertices != 1 && t->isStatic != 0; }

// Indices count through the mesh's own vertices first, then its parent's: with 8 own vertices,
// index 10 is the parent's vertex 2. A parent that is no mesh ends the search, and ownerIndex is
// written only on success.
const MeshNode* MeshVertexOwner(const MeshNode* mesh, int32_t index, int32_t* ownerIndex) {
  const MeshNode* m = mesh;
  if (index < 0) return nullptr;
  for (;;) {
    const Topology* t = m->displayedTopology;
    if (t == nullptr) return nullptr;
    if (index < t->vertexCount) {
      if (static_cast<size_t>(index) >= m->viewVertices.size()) return nullptr;
      *ownerIndex = index;
      return m;
    }
    index -= t->vertexCount;
    const TreeNode* p = m->parent;
    if (p == nullptr || p->type != kTypeMesh) return nullptr;
    m = static_cast<const MeshNode*>(p);
  }
}

const KVector3* MeshVertexResolved(const MeshNode* mesh, int32_t index) {
  int32_t j = 0;
  const MeshNode* owner = MeshVertexOwner(mesh, index, &j);
  return owner != nullptr ? &owner->viewVertices[static_cast<size_t>(j)] : nullptr;
}

// The normals go into the topology itself, so they fit only the mesh passed last.
void TopologyFaceNormalsShared(Topology* t, const MeshNode* mesh) {
  for (TopologyFace& f : t->faces) {
    const KVector3* p[3];
    bool resolved = true;
    for (int k = 0; k < 3; k++) resolved = (p[k] = MeshVertexResolved(mesh, f.vertexIndex[k])) != nullptr && resolved;
    // A face whose ancestor vertex does not exist has no normal to give.
    f.normal = resolved ? Normal(*p[0], *p[1], *p[2]) : KVector3(0, 0, 0);
  }
}

// The face normals are not unit length, so larger faces weigh more in the sum. The threshold
// applies to the squared length, which puts the limit at a length of about 0.0003.
void TopologyVertexNormals(Topology* t) {
  for (TopologyVertex& v : t->vertices) v.normal = KVector3(0, 0, 0);
  for (const TopologyFace& f : t->faces)
    for (int32_t i : f.vertexIndex)
      if (OwnIndex(t, i)) t->vertices[static_cast<size_t>(i)].normal += f.normal;
  for (TopologyVertex& v : t->vertices)
    if (v.normal.x * v.normal.x + v.normal.y * v.normal.y + v.normal.z * v.normal.z < 1e-7f)
      v.normal = KVector3(0, 0, 0);
}
