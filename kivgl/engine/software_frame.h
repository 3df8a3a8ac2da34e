// The software frame: a session's scene drawn without OpenGL into a 24-bit
// bitmap. The per-frame updates of the OpenGL frame, a light level per
// vertex, faces projected and clipped into screen polygons, then outlined
// (wire) or filled by the scanline traversal.
#pragma once

#include "camera.h"
#include "kmath.h"
#include "scene_root.h"
#include "session.h"
#include "spans.h"

// One frame of the subtree under top from the session's camera; r, g, b
// (0 to 1) clear the view and become the fog colour when clear is set.
void SessionRenderSoft(Session3d* s, const BitmapView& view, float r, float g, float b, SceneNode* top, bool wire,
                       bool ortho, bool clear);
// The light level 0 to 63 (31 unchanged) at a camera-space point with a
// unit normal.
float SoftLightVertex(const SceneRoot* root, const KVector3& position, const KVector3& normal);
// The frame's polygons of every visible mesh, in their buckets.
void SoftSetupMesh(SceneRoot* root, const CameraNode* camera, bool wire, bool ortho);
// Every polygon outlined in its colour.
void SoftDrawWire(const SceneRoot* root, const BitmapView& view);
