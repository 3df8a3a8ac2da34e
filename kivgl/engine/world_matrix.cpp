/*
 * Composes placements by climbing parent links: a world matrix grows outward from the node's own
 * local matrix, and the climb ends where the parent is missing or no scene node.
 */
#include "world_matrix.h"

SceneNode* SceneParent(const TreeNode* node) {
  TreeNode* p = node->parent;
  return p != nullptr && IsSceneNodeType(p->type) ? static_cast<SceneNode*>(p) : nullptr;
}

KMatrix NodeWorldMatrix(EngineObject* object) {
  KMatrix world;
  if (!IsSceneNodeType(object->type)) return world;
  for (auto* n = static_cast<SceneNode*>(object); n != nullptr; n = SceneParent(n)) {
    UpdateLocalMatrix(&n->transform);
    MatrixProduct(&world, n->transform.local, world);
  }
  return world;
}

SceneNode* NodeTopLevel(SceneNode* node) {
  while (SceneNode* p = SceneParent(node)) node = p;
  return node;
}

KMatrix ViewMatrix(const KVector3& angles, const float position[3]) {
  KMatrix view = RotationMatrixYXZ(
      KVector3(angles.x * kDegreesToRadians, angles.y * kDegreesToRadians, angles.z * kDegreesToRadians));
  // The transpose of a rotation is its inverse, so no general inversion is needed.
  view.Transpose();
  MatrixMultiply(view, TranslationMatrix(-position[0], -position[1], -position[2]), &view);
  return view;
}
