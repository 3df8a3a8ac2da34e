// The shared geometry of meshes: vertices, triangular faces with their
// material and two sets of texture coordinates, and its change flags.
#pragma once

#include <cstdint>
#include <vector>

#include <memory>

#include "engine_object.h"
#include "kmath.h"

class Material;
struct ExactModel;
struct RenderGroups;
struct Session3d;

struct TopologyVertex {
  KVector3 position{0, 0, 0};
  KVector3 normal{0, 0, 0};
  KVector3 color1{1, 1, 1};
  KVector3 color2{1, 1, 1};
};

struct TopologyFace {
  Material* material = nullptr;  // counted
  int32_t vertexIndex[3] = {0, 0, 0};
  KUV uv1[3];
  KUV uv2[3];
  uint8_t uv1InRangeU = 1, uv1InRangeV = 1, uv2InRangeU = 1, uv2InRangeV = 1;
  KVector3 normal{0, 0, 0};
  uint8_t ancestorRefs = 0;
  int32_t faceIndex = -1;
};
// The defaults of a face; indices and normal untouched.
void FaceInit(TopologyFace* f);
// Recomputes the two range bytes of a set from its coordinates.
void FaceSetRanges(const KUV uv[3], uint8_t* inRangeU, uint8_t* inRangeV);

class Topology;
class MeshNode;
// The box of the vertex positions; kept as it was without vertices.
void TopologyBoundingBox(Topology* t);
// Face normals (P1 - P0) x (P2 - P0), not normalised, of the faces on the
// topology's own vertices.
void TopologyFaceNormals(Topology* t);
// Face normals from the mesh's camera-space vertices, ancestor indices
// resolved; zero for a face whose vertex resolves to none.
void TopologyFaceNormalsShared(Topology* t, const MeshNode* mesh);
// Sums of the face normals at each own vertex; near-zero sums are zero.
void TopologyVertexNormals(Topology* t);
// Whether the frame draws the topology from its display lists: static and
// joining no ancestor vertices.
bool TopologyDrawnFromLists(const Topology* t);
// The mesh (this one or a parent mesh) and the index in its displayed
// topology that an index of the mesh's topology reaches, counting on into
// the parent meshes; null when there is none.
const MeshNode* MeshVertexOwner(const MeshNode* mesh, int32_t index, int32_t* ownerIndex);
// The camera-space vertex of such an index; null when there is none.
const KVector3* MeshVertexResolved(const MeshNode* mesh, int32_t index);

class Topology : public EngineObject {
 public:
  explicit Topology(Session3d* session);
  ~Topology() override;
  Session3d* session;
  int32_t vertexCount = 0;
  int32_t faceCount = 0;
  std::vector<TopologyFace> faces;
  std::vector<TopologyVertex> vertices;
  uint8_t geometryChanged = 1;
  uint8_t groupsChanged = 1;
  uint8_t usesAncestorVertices = 0;
  uint8_t isStatic = 1;
  float boundingBox[6] = {0, 0, 0, 0, 0, 0};
  // The display lists of the four passes, -1 for none.
  int32_t displayLists[4] = {-1, -1, -1, -1};
  // The faces sorted for the passes (null before the first regroup).
  std::unique_ptr<RenderGroups> groups;
  ExactModel* exactModel = nullptr;  // owned
  uint8_t hasExactModel = 0;
};

// (Re)builds the exact collision model from the faces in object space;
// false when the model cannot be made (the topology then has none).
bool TopologyBuildExactModel(Topology* t);
// Deletes the exact model and clears hasExactModel.
void TopologyFreeExactModel(Topology* t);
