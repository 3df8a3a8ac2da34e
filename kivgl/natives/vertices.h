// The vertex natives: appending vertices to a topology, reading, setting,
// shifting and blending their positions one by one or as lists, and their
// two colours.
#pragma once

#include "kernel/machine.h"

int Native_M3topoAddVertex(Machine* m);
int Native_M3topoAddVertexF(Machine* m);
int Native_M3topoAddVertices(Machine* m);
int Native_M3topoAddVerticesF(Machine* m);
int Native_M3listOfVertices(Machine* m);
int Native_M3listOfVerticesF(Machine* m);
int Native_M3topoSetVertex(Machine* m);
int Native_M3topoSetVertexF(Machine* m);
int Native_M3topoGetVertex(Machine* m);
int Native_M3topoGetVertexF(Machine* m);
int Native_M3setVertices(Machine* m);
int Native_M3setVerticesF(Machine* m);
int Native_M3deltaVertex(Machine* m);
int Native_M3deltaVertexF(Machine* m);
int Native_M3deltaVertices(Machine* m);
int Native_M3deltaVerticesF(Machine* m);
int Native_M3morphVertex(Machine* m);
int Native_M3morphVertexF(Machine* m);
int Native_M3morphVertices(Machine* m);
int Native_M3morphVerticesF(Machine* m);
int Native_M3listOfColorVertices(Machine* m);
int Native_M3topoSetColorVertex(Machine* m);
int Native_M3topoGetColorVertex(Machine* m);
int Native_M3setColorVertices(Machine* m);
