// The natives that blend two triples: linearly, or as orientations along
// the shorter turn between them.
#pragma once

#include "kernel/machine.h"

int Native_M3interpVec(Machine* m);
int Native_M3interpVecF(Machine* m);
int Native_M3interpAng(Machine* m);
int Native_M3interpAngF(Machine* m);
