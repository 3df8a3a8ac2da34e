// The package KivBox: box-cell sets as plain values or as channel objects
// of "OBJTYPEBOXSW", loaded from texts and queried for points.
#pragma once

#include "kernel/machine.h"

// The package and its object type; PackageRegister's result.
int RegisterKivBoxPackage(Machine* m);

int Native_MBOXinit(Machine* m);
int Native_MBOXreset(Machine* m);
int Native_MBOXend(Machine* m);
int Native_MBOXload(Machine* m);
int Native_MBOXprojection(Machine* m);
int Native_MBOXmove(Machine* m);
int Native_MBOXcenter(Machine* m);
int Native_MBOXbyNum(Machine* m);
int Native_MBOXactivate(Machine* m);
int Native_MBOXdesactivate(Machine* m);
int Native_MBOXsize(Machine* m);
int Native_MBOXnumber(Machine* m);
int Native_MBOXcreate(Machine* m);
int Native_MBOXdestroy(Machine* m);
