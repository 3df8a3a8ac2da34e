// The per-frame update of a drawn subtree: camera-space render matrices,
// ranges and level of detail, camera-space vertices, per-frame normals, and
// culling by range and view frustum. Walks iterate: scenes may be deep.
#pragma once

#include "camera.h"
#include "scene_root.h"

// The node and its subtree: render matrix parent·local, scale, position,
// in-range flag and (meshes) the displayed topology. The viewing node's (the
// camera's) children take the identity as parent.
void SceneUpdateNodeMatrix(SceneRoot* root, const SceneNode* viewer, SceneNode* node, const KMatrix& parent,
                           float parentScale, bool parentInRange);
// The same for the node's children only.
void SceneUpdateChildMatrices(SceneRoot* root, const SceneNode* viewer, SceneNode* node, const KMatrix& parent,
                              float parentScale, bool parentInRange);
// Camera-space vertices of every listed mesh.
void SceneTransformMeshes(SceneRoot* root);
// Per-frame normals of ancestor-sharing topologies, and the lighting arrays
// of every listed mesh that display lists do not draw (every mesh of a
// software frame).
void SceneRefreshMeshes(SceneRoot* root, bool openGl);
// The visible flag of every listed mesh.
void SceneCullMeshes(SceneRoot* root, const CameraNode* camera, float width, float height, bool ortho);
// 0 when the transformed box certainly lies outside the frustum, else 1.
int BoxInFrustum(const KMatrix& m, float cx, float sx, float cy, float sy, float zNear, float zFar, const float box[6]);
