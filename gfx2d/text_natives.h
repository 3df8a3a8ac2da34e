// Text drawn by scripts: the text output of windows and bitmaps (one
// function under three names) and text in a box of a bitmap.
#pragma once

#include "kernel/machine.h"

// (target, font, x, y, alignment, colour, text): window.pkg's _TXTout,
// bitmap.pkg's _DRAWtext and _DRAWtext8.
int Native__TXTout(Machine* m);
// (bitmap, font, x, y, w, h, colour, flags, text)
int Native__DRAWrectangleText(Machine* m);
