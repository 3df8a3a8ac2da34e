// The light natives: the session's lighting model and its plain and colour
// light nodes.
#pragma once

#include "kernel/machine.h"

int Native_M3setLightModel(Machine* m);
int Native_M3getLightModel(Machine* m);
int Native_M3createLight(Machine* m);
int Native_M3getLight(Machine* m);
int Native_M3setLight(Machine* m);
int Native_M3createColorLight(Machine* m);
int Native_M3getColorLight(Machine* m);
int Native_M3setColorLight(Machine* m);
