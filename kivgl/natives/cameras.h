// The natives that read and write a camera's projection: focal distances,
// viewport and near, fog-start and far distances.
#pragma once

#include "kernel/machine.h"

int Native_M3getCamera(Machine* m);
int Native_M3setCamera(Machine* m);
