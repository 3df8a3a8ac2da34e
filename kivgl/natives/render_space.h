// The natives that compute the render matrices of a node's tree as seen
// from the node itself, and read a node's render translation and turn.
#pragma once

#include "kernel/machine.h"

int Native_M3calcMat(Machine* m);
int Native_M3getObjVecRender(Machine* m);
int Native_M3getObjVecRenderF(Machine* m);
int Native_M3getObjMatrixRender(Machine* m);
int Native_M3getObjMatrixRenderF(Machine* m);
