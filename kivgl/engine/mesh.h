// The scene node that shows geometry: one shared topology, or one of
// several chosen by the camera's distance (level of detail).
#pragma once

#include <cstdint>
#include <vector>

#include "engine_object.h"
#include "topology.h"

class MeshNode : public SceneNode {
 public:
  explicit MeshNode(Session3d* session);
  ~MeshNode() override;
  Topology* displayedTopology = nullptr;  // not counted
  Topology* baseTopology = nullptr;       // counted
  uint8_t lodMode = 0;
  // Counted topologies and their squared distances, descending.
  std::vector<Topology*> lodTopologies;
  std::vector<float> lodDistances;
  std::vector<KVector3> viewVertices;
  std::vector<KVector3> viewFaceNormals;
  std::vector<KVector3> viewVertexNormals;
  uint8_t lightingPrepared = 0;
  uint8_t visible = 1;
  uint8_t clickable = 1;
};

// The single displayed topology (nothing in level-of-detail mode).
void MeshNodeSetTopology(MeshNode* mesh, Topology* topology);
// Inserts the topology before the first distance not above the new one.
void MeshAddLodTopology(MeshNode* mesh, Topology* topology, float squaredDistance);
void MeshClearLodTopologies(MeshNode* mesh);
// The render matrix's rotation and scale, which turn normals into camera
// space (translation and fourth column zero).
KMatrix MeshNormalMatrix(const MeshNode* mesh);
// viewVertices: the displayed topology's positions by the render matrix.
void MeshTransformVertices(MeshNode* mesh);
