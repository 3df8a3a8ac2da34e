// Drawing on surfaces: rectangles, lines, circles, text and polygons. A
// software surface is a 2D bitmap, drawn by the 2D plug-in's native of the
// shape; a hardware surface is drawn with OpenGL into its back buffer in
// pixel coordinates, (0, 0) at the top-left. The result is the surface.
#pragma once

#include "kernel/machine.h"

int Native__SDRAWrectangle(Machine* m);
int Native__SDRAWline(Machine* m);
int Native__SDRAWcircle(Machine* m);
int Native__SDRAWtext(Machine* m);
int Native__SDRAWpoly(Machine* m);
