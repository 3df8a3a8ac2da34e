// The natives that set and read a node's local position, angles and scale,
// and move and turn it along its own axes or its parent's.
#pragma once

#include "kernel/machine.h"

int Native_M3setObjVec(Machine* m);
int Native_M3setObjVecF(Machine* m);
int Native_M3getObjVec(Machine* m);
int Native_M3getObjVecF(Machine* m);
int Native_M3setObjAng(Machine* m);
int Native_M3setObjAngF(Machine* m);
int Native_M3getObjAng(Machine* m);
int Native_M3getObjAngF(Machine* m);
int Native_M3setObjScale(Machine* m);
int Native_M3setObjScaleF(Machine* m);
int Native_M3getObjScale(Machine* m);
int Native_M3getObjScaleF(Machine* m);
int Native_M3movObj(Machine* m);
int Native_M3movObjF(Machine* m);
int Native_M3rotateObj(Machine* m);
int Native_M3rotateObjF(Machine* m);
int Native_M3movObjExt(Machine* m);
int Native_M3movObjExtF(Machine* m);
int Native_M3rotateObjExt(Machine* m);
int Native_M3rotateObjExtF(Machine* m);
