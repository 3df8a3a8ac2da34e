// Reports on the last frame, a session's textures, the OpenGL driver and the
// processor; none of them changes anything.
#pragma once

#include "kernel/machine.h"

int Native_M3nbUsedPolygons(Machine* m);
int Native_M3nbVisiblePoly(Machine* m);
int Native_M3textureTotalSize(Machine* m);
int Native_M3videoInfos(Machine* m);
int Native_MX3TestSurfaceZbuf(Machine* m);
int Native__isPentium(Machine* m);
