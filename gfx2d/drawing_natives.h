// bitmap.pkg's figures and its transfers between bitmaps and windows, drawn
// through platform/drawing on a bitmap's DIB or a window's client pixels.
#pragma once

#include "kernel/machine.h"
#include "platform/drawing/figures.h"

// What a native draws into: a window's client pixels or a bitmap's DIB. Valid
// until the next allocation of the machine or of the window's pixels.
struct Canvas {
  bool ok = false;
  bool window = false;
  DrawTarget target;
};
// A bitmap record's DIB, made when needed; destroyed records give none.
Canvas CanvasOfRecord(int32_t* record);
// A window (kind 1) or a bitmap (kind 11); none for other kinds.
Canvas CanvasOf(Machine* m, Value object);
// A window drawn into outside its paint shows the change.
void Drawn(const Canvas& c);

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
