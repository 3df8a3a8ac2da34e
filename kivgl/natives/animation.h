// The animation key natives: animations sampled into the nodes they drive,
// by place (an animation node drives its parent) or by name (an animation
// tree drives the nodes of the same names in another tree), at one time or
// blended, and the longest length of a branch.
#pragma once

#include "kernel/machine.h"

int Native_M3setAnimKey(Machine* m);
int Native_M3setAnimKeyF(Machine* m);
int Native_M3setAnimKey2(Machine* m);
int Native_M3setAnimKey2F(Machine* m);
int Native_M3applyAnimKey(Machine* m);
int Native_M3applyAnimKeyF(Machine* m);
int Native_M3applyAnimKey2(Machine* m);
int Native_M3applyAnimKey2F(Machine* m);
int Native_M3getAnimLength(Machine* m);
