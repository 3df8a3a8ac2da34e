// The package Callback3D: script functions kept in a node's or topology's
// H3d under integer identifiers and called with a list of named arguments
// (an Arg3D: [kind, name, value] entries), built and read by the
// concArg3D_ and getArg3D_ natives.
#pragma once

#include "kernel/machine.h"

// PackageRegister of the package's 14 rows: 0 or the kernel's code.
int RegisterCallback3DPackage(Machine* m);

int Native_M3setH3dCB(Machine* m);
int Native_M3execH3dCB(Machine* m);
int Native_M3getH3dCB(Machine* m);
int Native_concArg3D_I(Machine* m);
int Native_getArg3D_I(Machine* m);
int Native_concArg3D_F(Machine* m);
int Native_getArg3D_F(Machine* m);
int Native_concArg3D_H3d(Machine* m);
int Native_getArg3D_H3d(Machine* m);
int Native_concArg3D_HMat3d(Machine* m);
int Native_getArg3D_HMat3d(Machine* m);
int Native_concArg3D_HTx3d(Machine* m);
int Native_getArg3D_HTx3d(Machine* m);
