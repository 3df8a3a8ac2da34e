// bitmap.pkg's figures and its transfers between bitmaps and windows, drawn
// through platform/drawing on a bitmap's DIB or a window's client pixels.
#pragma once

#include "kernel/machine.h"

// Figures; a window target is window.pkg's _PAINT row of the same figure.
int Native__DRAWrectangle(Machine* m);
int Native__DRAWline(Machine* m);
int Native__DRAWcircle(Machine* m);
int Native__DRAWpoly24(Machine* m);

// Transfers.
int Native__BLTbitmap(Machine* m);
int Native__STBLTbitmap(Machine* m);
int Native__CPWbitmap(Machine* m);
int Native__BLTwindow(Machine* m);
int Native__CAPTUREscreen(Machine* m);
