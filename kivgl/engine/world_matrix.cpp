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
