// Where a scene node lies in its session's world: the product of the local
// matrices up its chain of scene-node ancestors, and the top of that chain.
#pragma once

#include "engine_object.h"

// Local coordinates of the object to those of the scene root (row vectors:
// local(node) x local(parent) x ...), the local matrices brought up to date
// on the way; the identity for an object that is no scene node.
KMatrix NodeWorldMatrix(EngineObject* object);
// The matrix that undoes a placement at the position turned by the angles
// (degrees, composed YXZ): the translation by minus the position, then the
// transposed turn.
KMatrix ViewMatrix(const KVector3& angles, const float position[3]);
// The node's topmost scene-node ancestor (the node itself at the top).
SceneNode* NodeTopLevel(SceneNode* node);
// The scene-node parent of a node, null at the top.
SceneNode* SceneParent(const TreeNode* node);
