// The natives that draw a session's frame into a surface (or, in software,
// into any bitmap) and answer what lies under a pick point, and the mode
// query.
#pragma once

#include "kernel/machine.h"

int Native_MX3hardware(Machine* m);
int Native_MX3render(Machine* m);
int Native_MX3renderm(Machine* m);
int Native_MX3renderEx(Machine* m);
int Native_MX3renderExF(Machine* m);
int Native_MX3wire(Machine* m);
int Native_MX3wireOrtho(Machine* m);
int Native_MX3renderInfo(Machine* m);
int Native_MX3renderInfoF(Machine* m);
int Native_M3scanline(Machine* m);
int Native_M3scanlinem(Machine* m);
int Native_M3scanlineInfo(Machine* m);
