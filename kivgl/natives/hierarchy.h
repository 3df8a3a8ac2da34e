// The natives that read and change object names and walk and change the
// node tree: parents, children, siblings, top-level nodes, links, kinds.
#pragma once

#include "kernel/machine.h"

int Native_M3objName(Machine* m);
int Native_M3renameObj(Machine* m);
// Materials are renamed by the same native.
constexpr auto Native_M3renameMat = Native_M3renameObj;
int Native_M3getFather(Machine* m);
int Native_M3getFirstSon(Machine* m);
int Native_M3getBrother(Machine* m);
int Native_M3bigFather(Machine* m);
int Native_M3isFather(Machine* m);
int Native_M3unLink(Machine* m);
int Native_M3link(Machine* m);
int Native_M3listOfBigFathers(Machine* m);
int Native_M3getObjType(Machine* m);
