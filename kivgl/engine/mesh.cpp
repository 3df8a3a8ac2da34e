/*
 * Ties a mesh to its counted topologies and turns the displayed one into camera-space vertices. A
 * mesh works either from baseTopology or from the distance-sorted list, as lodMode decides, and
 * displayedTopology merely points at one of them without a count of its own.
 */
#include "mesh.h"

MeshNode::MeshNode(Session3d* owner) : SceneNode(owner) { type = kTypeMesh; }

MeshNode::~MeshNode() {
  if (baseTopology != nullptr) EngineObjectRelease(baseTopology);
  MeshClearLodTopologies(this);
}

void MeshNodeSetTopology(MeshNode* mesh, Topology* topology) {
  if (mesh->lodMode) return;
  if (mesh->baseTopology != nullptr) {
    EngineObjectRelease(mesh->baseTopology);
    mesh->viewVertices.clear();
  }
  mesh->baseTopology = mesh->displayedTopology = topology;
  if (topology == nullptr) return;
  EngineObjectAddRef(topology);
  mesh->viewVertices.resize(static_cast<size_t>(topology->vertexCount), KVector3(0, 0, 0));
}

void MeshAddLodTopology(MeshNode* mesh, Topology* topology, float squaredDistance) {
  if (!mesh->lodMode || topology == nullptr) return;
  size_t i = 0;
  while (i < mesh->lodDistances.size() && mesh->lodDistances[i] > squaredDistance) i++;
  // Both lists take the entry at the same index, which keeps them paired and descending: 50 added
  // to 100, 25 gives 100, 50, 25.
  mesh->lodDistances.insert(mesh->lodDistances.begin() + static_cast<std::ptrdiff_t>(i), squaredDistance);
  mesh->lodTopologies.insert(mesh->lodTopologies.begin() + static_cast<std::ptrdiff_t>(i), topology);
  EngineObjectAddRef(topology);
}

void MeshClearLodTopologies(MeshNode* mesh) {
  // The displayed pointer may be one of the topologies about to be released, so it is dropped
  // first.
  if (mesh->lodMode) mesh->displayedTopology = nullptr;
  for (Topology* t : mesh->lodTopologies) EngineObjectRelease(t);
  mesh->lodTopologies.clear();
  mesh->lodDistances.clear();
}

KMatrix MeshNormalMatrix(const MeshNode* mesh) {
  KMatrix r = mesh->renderMatrix;
  // Elements 12 to 14 hold the translation, which must not shift a direction.
  r.m[3] = r.m[7] = r.m[11] = r.m[12] = r.m[13] = r.m[14] = 0;
  r.m[15] = 1;
  return r;
}

void MeshTransformVertices(MeshNode* mesh) {
  Topology* t = mesh->displayedTopology;
  if (t == nullptr) {
    mesh->viewVertices.clear();
    return;
  }
  mesh->viewVertices.resize(static_cast<size_t>(t->vertexCount));
  for (int32_t i = 0; i < t->vertexCount; i++) {
    KVector3 p = t->vertices[static_cast<size_t>(i)].position;
    p *= mesh->renderMatrix;
    mesh->viewVertices[static_cast<size_t>(i)] = p;
  }
}
