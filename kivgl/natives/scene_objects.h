// The natives that test handles, load scene files and texts into a
// session, make group nodes, delete nodes and find them by name.
#pragma once

#include "kernel/machine.h"

int Native_KTest(Machine* m);
int Native_M3isValidObj(Machine* m);
int Native_M3load(Machine* m);
int Native_M3loadString(Machine* m);
int Native_M3createShell(Machine* m);
int Native_M3delObj(Machine* m);
int Native_M3getObj(Machine* m);
