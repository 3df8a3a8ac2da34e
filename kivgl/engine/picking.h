// Which mesh, and which face of it, lies under a pixel of the last view:
// a ray in camera space against the visible, clickable meshes, and the ray
// and triangle tests that the occlusion queries use as well.
#pragma once

#include <cstdint>

#include "mesh.h"
#include "session.h"

// One-sided Möller–Trumbore: only triangles whose corners run
// counter-clockwise as seen from the ray; t may lie behind the origin.
bool RayHitTriangle(const KVector3& o, const KVector3& d, const KVector3& p0, const KVector3& p1, const KVector3& p2,
                    float* t, float* bu, float* bv);
// Whether a face of the mesh's displayed topology (its render-space
// vertices) is hit nearer than *best and beyond minDistance, after the ray
// crosses the transformed bounding box; *best and the given outputs then
// hold the nearest such hit. The mesh must display a topology.
bool RayHitMesh(const KMatrix& inverse, const MeshNode* mesh, const KVector3& origin, const KVector3& direction,
                float* best, float minDistance, float* u, float* v, float* depth, int32_t* face);
// The mesh of the listed visible, clickable ones with the nearest hit, or null.
MeshNode* ScenePickMesh(const SceneRoot* root, const KMatrix& inverse, const KVector3& origin,
                        const KVector3& direction, float* best, float minDistance, float* u, float* v, float* depth,
                        int32_t* face);
// The mesh under the pixel (x, y) of the session's viewport, y downwards,
// cast perspective or orthographic as the last frame was; null for none,
// and for a session without a camera, viewport or focal distances. Every
// output may be null; the distance (perspective only) is 1e8 for a miss.
MeshNode* SessionPick(const Session3d* s, int32_t x, int32_t y, float* u, float* v, float* depth, int32_t* face,
                      float* distance);
