// The natives that set and read a node's visibility range in both forms.
#pragma once

#include "kernel/machine.h"

int Native_M3setObjRange(Machine* m);
int Native_M3setObjRangeF(Machine* m);
int Native_M3getObjRange(Machine* m);
int Native_M3getObjRangeF(Machine* m);
