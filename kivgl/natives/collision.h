// The collision natives of KivEngine: sphere and box volumes, a mesh's box,
// volume intersection and swept collision between node trees, and the
// exact per-triangle models and tests between meshes.
#pragma once

#include "kernel/machine.h"

class MeshNode;

// Whether the meshes' exact models intersect at their render placements.
bool ExactMeshesIntersect(const MeshNode* a, const MeshNode* b);
// A moving by move against B: whether any triangle pair touches; move is
// shortened to the earliest contact.
bool ExactMeshesSweep(const MeshNode* a, const MeshNode* b, float move[3]);

int Native_M3createSphere(Machine* m);
int Native_M3createObb(Machine* m);
int Native_M3calcObb(Machine* m);
int Native_M3firstRadius(Machine* m);
int Native_M3testInter(Machine* m);
int Native_M3testColl(Machine* m);
int Native_M3testCollF(Machine* m);
int Native_M3createExactModel(Machine* m);
int Native_M3destroyExactModel(Machine* m);
int Native_M3testExactInter(Machine* m);
int Native_M3testExactColl(Machine* m);
