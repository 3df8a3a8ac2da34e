// The mesh natives: meshes showing one topology or, in level-of-detail mode,
// one of a list chosen by the camera's distance; their type bits; and the
// distance between two nodes' origins.
#pragma once

#include "kernel/machine.h"

int Native_M3createMesh(Machine* m);
int Native_M3meshSetMultiTopo(Machine* m);
int Native_M3meshSetMultiTopoF(Machine* m);
int Native_M3meshGetMultiTopo(Machine* m);
int Native_M3meshGetMultiTopoF(Machine* m);
int Native_M3meshGetActiveTopo(Machine* m);
int Native_M3meshSetTopology(Machine* m);
int Native_M3meshGetTopology(Machine* m);
int Native_M3meshSetType(Machine* m);
int Native_M3meshGetType(Machine* m);
int Native_M3distance(Machine* m);
