// The polygon list natives: a topology's faces as polygons of corners
// [vertex index, u, v] (a fourth corner standing for the next face), and
// lists that set, shift or blend the faces' first texture coordinates.
#pragma once

#include "kernel/machine.h"

int Native_M3listOfPolygons(Machine* m);
int Native_M3listOfPolygonsF(Machine* m);
int Native_M3setPolygons(Machine* m);
int Native_M3setPolygonsF(Machine* m);
int Native_M3deltaPolygons(Machine* m);
int Native_M3deltaPolygonsF(Machine* m);
int Native_M3morphPolygons(Machine* m);
int Native_M3morphPolygonsF(Machine* m);
