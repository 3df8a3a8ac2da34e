// bitmap.pkg's BMP writers.
#pragma once

#include "kernel/env.h"

int Native__SAVEbitmap(Machine* m);
int Native__FILEbitmap(Machine* m);
// The same function: the image carries the palette of an 8-bit bitmap.
constexpr NativeFunction Native__FILEbitmap8 = Native__FILEbitmap;
