// The scanline traversal of the software frame: the polygons enter an
// active list at their top row, their edges are stepped row by row, and
// each row's spans go to their fillers in three passes (opaque, colour
// keyed, blended) over a one-row depth buffer.
#pragma once

#include <cstddef>

#include "camera.h"
#include "scene_root.h"
#include "spans.h"

// The depth row's length at load; wider frames grow it.
constexpr size_t kScanlineDepthEntries = 1600;
// The process-wide depth row, grown to at least the entries asked for;
// false when memory is short.
bool ScanlineDepthReserve(size_t entries);

// Fills the frame's polygons into the view, from the top row down to row 1.
void SoftRasterize(SceneRoot* root, const CameraNode* camera, const BitmapView& view);
// Brings the polygon's edges to scanline y, or takes it out of the list.
void SoftStepEdges(SceneRoot* root, SoftPolygon* p, int32_t y);
// The spans of every active polygon on scanline y of a frame H rows high.
void SoftDrawSpans(SceneRoot* root, const BitmapView& view, const CameraNode* camera, int32_t y, int32_t H);
