// The natives that express a point or a direction of one object's frame in
// another's.
#pragma once

#include "kernel/machine.h"

int Native_M3convVrt(Machine* m);
int Native_M3convVrtF(Machine* m);
int Native_M3convVec(Machine* m);
int Native_M3convVecF(Machine* m);
