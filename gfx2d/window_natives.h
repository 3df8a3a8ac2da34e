// The natives of window.pkg that act on existing windows, and the reflex
// setters. Several serve the controls too: the control packages register
// them under their own names (their rows name these functions), and each
// finds the window of its argument by the kind table.
#pragma once

#include "kernel/machine.h"

// Answers nil and logs once, for natives whose machinery comes later.
int NotYet(Machine* m, int32_t args, bool* logged, const char* name);

// Geometry and show state.
int Native__GETwindowSizePosition(Machine* m);
int Native__GETwindowPositionSize(Machine* m);
int Native__GETwindowExSizePosition(Machine* m);  // also the controls' _GET...SizePosition
int Native__GETwindowExPositionSize(Machine* m);  // also the controls' _GET...PositionSize
int Native__SIZEwindow(Machine* m);               // also _SIZEtext, _SIZEbutton, ...
int Native__POSITIONwindow(Machine* m);           // also _POSITIONtext, _POSITIONbutton, ...
int Native__SIZEwindowEx(Machine* m);
int Native__POSITIONwindowEx(Machine* m);
int Native__MVwindow(Machine* m);
int Native__SHOWwindow(Machine* m);  // also _SHOWtext, _SHOWbutton, ...
int Native__GETscreenSize(Machine* m);

// Title, focus, z-order, painting.
int Native__SETwindowName(Machine* m);  // also _SETbuttonName, _SETcheckName
int Native__SETfocus(Machine* m);       // also _SETtextFocus
int Native__TOPwindow(Machine* m);
int Native__PAINTwindow(Machine* m);
int Native__CLRwindow(Machine* m);
int Native__DSwindow(Machine* m);
int Native__GETsysColor(Machine* m);

// Tracking sizes, enabling, style.
int Native__SETwindowMinSize(Machine* m);
int Native__SETwindowMaxSize(Machine* m);
int Native__ENwindow(Machine* m);  // also _ENtext, _ENbutton, ...
int Native__SETwindowStyle(Machine* m);
int Native__FULLSCREENwindow(Machine* m);
int Native__DESKTOPwindow(Machine* m);

// Answer nil and log once until drawing exists.
int Native__PAINTrectangle(Machine* m);
int Native__PAINTline(Machine* m);
int Native__PAINTcircle(Machine* m);

// The 17 reflex setters of "OBJTYPWINDOW".
int Native__CBwinPaint(Machine* m);
int Native__CBwinMove(Machine* m);
int Native__CBwinSize(Machine* m);
int Native__CBwinClick(Machine* m);
int Native__CBwinUnclick(Machine* m);
int Native__CBwinKeydown(Machine* m);
int Native__CBwinKeyup(Machine* m);
int Native__CBwinDestroy(Machine* m);
int Native__CBcursorMove(Machine* m);
int Native__CBwinFocus(Machine* m);
int Native__CBwinKillFocus(Machine* m);
int Native__CBwinDClick(Machine* m);
int Native__CBwinDropFile(Machine* m);
int Native__CBwinClose(Machine* m);
int Native__CBwinWheel(Machine* m);
int Native__CBwinSuspend(Machine* m);
int Native__CBwinResume(Machine* m);
