/*
 * Brings a scene subtree up to date for one frame and decides which listed meshes are visible. The
 * walk computes each node's camera-space matrix, range flag and, for meshes, displayed topology
 * from its parent's results, using an explicit stack instead of recursion. The vertex transform,
 * the normal refresh and the culling read those results through root->meshes, so the walk has to
 * run before them.
 */
#include "node_update.h"

#include <cmath>
#include <vector>

#include "mesh.h"
#include "mesh_passes.h"

namespace {

struct Pending {
  SceneNode* node;
  const SceneNode* parent;  // null: the caller's matrix, scale and range
};

// Picks the entry with the smallest distance still above d2, so a stored distance is the far limit
// of its level. With 100 and 25, d2 of 10 picks the second topology, 50 the first, and 100 or more
// none.
void ChooseTopology(MeshNode* mesh, float d2) {
  if (!mesh->lodMode) {
    mesh->displayedTopology = mesh->baseTopology;
    return;
  }
  size_t i = 0;
  while (i < mesh->lodDistances.size() && mesh->lodDistances[i] > d2) i++;
  mesh->displayedTopology = i == 0 ? nullptr : mesh->lodTopologies[i - 1];
}

void UpdateOne(SceneNode* node, const KMatrix& parent, float parentScale, bool parentInRange) {
  UpdateLocalMatrix(&node->transform);
  MatrixProduct(&node->renderMatrix, parent, node->transform.local);
  node->renderScale = node->transform.scale * parentScale;
  const float* t = node->renderMatrix.m + 12;
  node->renderPosition[0] = t[0], node->renderPosition[1] = t[1], node->renderPosition[2] = t[2];
  // Camera space has the viewer at its origin, so this is the squared distance; nearRange and
  // farRange are compared with it unrooted and so hold squares. A node at (0, 0, -5) has 25. A
  // negative farRange sets no far limit.
  float d2 = t[0] * t[0] + t[1] * t[1] + t[2] * t[2];
  node->inRange = parentInRange && d2 >= node->nearRange && (d2 <= node->farRange || node->farRange < 0) ? 1 : 0;
  if (node->type == kTypeMesh) ChooseTopology(static_cast<MeshNode*>(node), d2);
}

void Walk(const SceneNode* viewer, std::vector<Pending>& pending, const KMatrix& parent, float parentScale,
          bool parentInRange) {
  static const KMatrix kIdentity;
  while (!pending.empty()) {
    Pending p = pending.back();
    pending.pop_back();
    if (p.parent == nullptr)
      UpdateOne(p.node, parent, parentScale, parentInRange);
    else if (p.parent == viewer)
      UpdateOne(p.node, kIdentity, 1.0f, viewer->inRange != 0);
    else
      UpdateOne(p.node, p.parent->renderMatrix, p.parent->renderScale, p.parent->inRange != 0);
    // Children pushed last first, so they are updated in sibling order.
    std::vector<SceneNode*> children;
    // Children are pushed only after the node's own update, so the parent data read for them is
    // this frame's.
    for (TreeNode* c = p.node->firstChild; c != nullptr; c = c->next) children.push_back(static_cast<SceneNode*>(c));
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back({*it, p.node});
  }
}

}  // namespace

void SceneUpdateNodeMatrix(SceneRoot*, const SceneNode* viewer, SceneNode* node, const KMatrix& parent,
                           float parentScale, bool parentInRange) {
  std::vector<Pending> pending{{node, nullptr}};
  Walk(viewer, pending, parent, parentScale, parentInRange);
}

void SceneUpdateChildMatrices(SceneRoot*, const SceneNode* viewer, SceneNode* node, const KMatrix& parent,
                              float parentScale, bool parentInRange) {
  std::vector<Pending> pending;
  std::vector<SceneNode*> children;
  for (TreeNode* c = node->firstChild; c != nullptr; c = c->next) children.push_back(static_cast<SceneNode*>(c));
  for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back({*it, nullptr});
  Walk(viewer, pending, parent, parentScale, parentInRange);
}

void SceneTransformMeshes(SceneRoot* root) {
  for (int32_t i = 0; i < root->meshes.count; i++) MeshTransformVertices(static_cast<MeshNode*>(root->meshes.items[i]));
}

void SceneRefreshMeshes(SceneRoot* root, bool openGl) {
  for (int32_t i = 0; i < root->meshes.count; i++) {
    auto* mesh = static_cast<MeshNode*>(root->meshes.items[i]);
    // Cleared first, so a mesh skipped below does not keep the mark of an earlier frame.
    mesh->lightingPrepared = 0;
    Topology* t = mesh->displayedTopology;
    if (t == nullptr) continue;
    if (t->usesAncestorVertices) {
      TopologyFaceNormalsShared(t, mesh);
      TopologyVertexNormals(t);
    }
    if (openGl && TopologyDrawnFromLists(t)) continue;
    MeshPrepareLighting(mesh);
    mesh->lightingPrepared = 1;
  }
}

int BoxInFrustum(const KMatrix& m, float cx, float sx, float cy, float sy, float zNear, float zFar,
                 const float box[6]) {
  float corners[8][3];
  for (int k = 0; k < 8; k++) {
    // The three bits of k choose one bound per axis: k 5 takes box[1], box[2] and box[5].
    KVector3 p(box[(k & 1) ? 1 : 0], box[(k & 2) ? 3 : 2], box[(k & 4) ? 5 : 4]);
    p *= m;
    corners[k][0] = p.x, corners[k][1] = p.y, corners[k][2] = p.z;
  }
  auto any = [&](auto inside) {
    for (const auto& c : corners)
      if (inside(c[0], c[1], c[2])) return true;
    return false;
  };
  // Each test needs one corner on the inner side of a plane, the view running along negative z; if
  // all eight fail for one plane, the box is outside. A box just beyond a frustum edge can still
  // pass all six, which only costs a needless draw.
  if (!any([&](float x, float, float z) { return cx * x - sx * z > 0; })) return 0;
  if (!any([&](float x, float, float z) { return cx * x + sx * z < 0; })) return 0;
  if (!any([&](float, float y, float z) { return cy * y - sy * z > 0; })) return 0;
  if (!any([&](float, float y, float z) { return cy * y + sy * z < 0; })) return 0;
  if (!any([&](float, float, float z) { return z + zFar > 0; })) return 0;
  if (!any([&](float, float, float z) { return z + zNear < 0; })) return 0;
  return 1;
}

void SceneCullMeshes(SceneRoot* root, const CameraNode* camera, float width, float height, bool ortho) {
  float cx = 0, sx = 0, cy = 0, sy = 0;
  if (!ortho) {
    float theta = camera->halfAngle * 0.017453292f;
    cy = std::cos(theta);
    sy = std::sin(theta);
    // A zero height (no viewport yet) is taken as a square view.
    float h = (sy / cy) * (height != 0 ? width / height : 1.0f);
    // Cosine and sine of the horizontal half angle from its tangent h: a halfAngle of 45 in a 200
    // by 100 view gives h 2, cx 0.447 and sx 0.894.
    cx = std::sqrt(1.0f / (h * h + 1.0f));
    sx = cx * h;
  }
  for (int32_t i = 0; i < root->meshes.count; i++) {
    auto* mesh = static_cast<MeshNode*>(root->meshes.items[i]);
    Topology* t = mesh->displayedTopology;
    if (!mesh->inRange || t == nullptr)
      mesh->visible = 0;
    else
      mesh->visible = ortho ? 1
                            : static_cast<uint8_t>(BoxInFrustum(mesh->renderMatrix, cx, sx, cy, sy, camera->zNear,
                                                                camera->zFar, t->boundingBox));
  }
}
