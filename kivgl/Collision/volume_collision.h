// Bounding-volume collision between two scene-node subtrees through the
// sphere and box volumes of their collision nodes: overlap now, and the
// earliest contact of the first tree moving along a straight move with the
// response that slides the rest of the move along the contact plane.
// Both place the subtrees in the world first, writing the nodes' render
// matrices and scales.
#pragma once

#include "engine/engine_object.h"
#include "engine/kmath.h"

class CollisionNode;

// renderMatrix and renderScale of the node from its ancestors' local
// transforms, animation nodes left out.
void NodeComputeWorldMatrix(SceneNode* node);
// The same for the node's descendants below the given placement.
void NodePropagateWorldMatrix(SceneNode* node, const KMatrix& matrix, float scale);

// 1 with the first overlapping pair, 0 none, -1 for the same node twice
// (pairs untouched).
int VolumeIntersectionTest(SceneNode* a, SceneNode* b, CollisionNode** pairA, CollisionNode** pairB);
// A moves by move, B stays: 1 contact during the move (fraction in [0, 1),
// pair and response set), 0 none (fraction 1), -1 overlapping at the start
// (fraction -1, the first overlapping pair) or the same node twice.
int VolumeSweptCollision(SceneNode* a, SceneNode* b, const KVector3& move, float* fraction, KVector3* response,
                         float margin, CollisionNode** pairA, CollisionNode** pairB);
