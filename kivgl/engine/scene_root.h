// The invisible top of a session's tree and its per-frame render lists by
// node kind. Walks over the tree iterate: scenes may be deep.
#pragma once

#include <cstdint>
#include <vector>

#include "engine_object.h"
#include "spans.h"
#include "transparent.h"

class SceneRoot : public TreeNode {
 public:
  explicit SceneRoot(Session3d* session);
  ~SceneRoot() override;

  PtrList meshes, lights, cameras, shells, emitters, sounds, sprites;
  TransparentArrays transparent;
  float defaultLightDirection[3] = {0, 0, 0};
  // The software frame's polygons, their buckets by top row and the active
  // list of the scanline traversal; storage kept from frame to frame.
  std::vector<SoftPolygon> softPolygons;
  std::vector<SoftPolygon*> softEdgeTable;
  SoftPolygon* softActive = nullptr;
  Session3d* session;
};

// Called after each node a chain deletion deletes, with the slot it had.
using NodeDeleted = void (*)(uint32_t slot, void* context);

// Empties the lists (storage kept), then lists top and its descendants in
// depth-first pre-order; collision and animation nodes are skipped, their
// children are not.
void SceneCollectRenderLists(SceneRoot* root, SceneNode* top);
// Appends the descendants of node as above.
void SceneCollectChildren(SceneRoot* root, TreeNode* node);
// Deletes the node, its following siblings and all their descendants, each
// before its children; `deleted` (may be null) hears of each.
void NodeDeleteChain(TreeNode* first, NodeDeleted deleted = nullptr, void* context = nullptr);
// Deletes every node below the root and frees the lists' storage.
void SceneClear(SceneRoot* root);
