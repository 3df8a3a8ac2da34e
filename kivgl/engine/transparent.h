// The last drawing step of an OpenGL frame: the see-through primitives,
// collected into records with a depth key, sorted farthest first and drawn
// grouped by their material's transparency order, with the additive
// emitters after the primitives of order 0.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "kmath.h"

struct TopologyFace;
class SpriteNode;
class SceneRoot;
class CameraNode;

constexpr int32_t kTransparentMeshFace = 0;
constexpr int32_t kTransparentParticleFace = 1;
constexpr int32_t kTransparentSprite = 2;

struct TransparentFace {
  const TopologyFace* face = nullptr;
  KVector3 positions[3];
  float depths[3] = {0, 0, 0};
  const KVector3* vertexColors[3] = {nullptr, nullptr, nullptr};
  KVector3 vertexNormals[3];
  float faceNormal[3] = {0, 0, 0};
  float key = 0;  // larger is farther
  int32_t kind = kTransparentMeshFace;
  float colour[4] = {0, 0, 0, 0};
  const SpriteNode* sprite = nullptr;
};

// The root's reused storage: records, the draw order, the sort's stack and
// the (transparency order, draw position) pairs the drawing walks.
struct TransparentArrays {
  std::vector<TransparentFace> faces;
  std::vector<TransparentFace*> drawOrder;
  std::vector<int32_t> sortStack;
  std::vector<std::pair<int32_t, int32_t>> byOrder;
};

// By key, largest first, without recursion; short ranges by insertion.
void SortTransparentFaces(std::vector<TransparentFace*>& items, std::vector<int32_t>& stack);
// Collects, sorts and draws; the frame has set the blend, depth and alpha
// test of the step. The blend function is left as it was found.
void SceneDrawTransparent(SceneRoot* root, const CameraNode* camera);
