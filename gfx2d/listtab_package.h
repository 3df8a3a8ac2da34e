// List views (listtab.pkg) and headers (iwnhead.pkg) of script windows.
#pragma once

#include "kernel/machine.h"

// _SELlistTabItem, registered by wtree.pkg.
int Native__SELlistTabItem(Machine* m);
