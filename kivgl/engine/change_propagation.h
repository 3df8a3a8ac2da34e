// What each frame redoes of what changed: the topologies' derived data, and
// the clearing of every change byte afterwards.
#pragma once

#include "session.h"

// Marks for regrouping every topology with a lighting or fog group of a
// changed material.
void SessionPropagateMaterialChanges(Session3d* s);
// In OpenGL sessions the changed groupings; bounding boxes and (without ancestor vertices) normals of the topologies
// whose geometry changed.
void SessionRefreshTopologies(Session3d* s);
// The updates both frames begin with: render lists (when stale or for a new
// top), material changes, the subtree's render matrices from the camera's
// view, and the changed topologies.
void SessionUpdateFrame(Session3d* s, SceneNode* top);
// Clears the change bytes of topologies, materials and textures and the
// session's flags.
void SessionClearChangeFlags(Session3d* s);
