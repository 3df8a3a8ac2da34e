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
// Clears the change bytes of topologies, materials and textures and the
// session's flags.
void SessionClearChangeFlags(Session3d* s);
