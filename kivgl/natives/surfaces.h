// Render surfaces: in hardware mode an OpenGL context on a window of its own
// (shown in a 2D window or as the one fullscreen window), in software mode a
// 24-bit bitmap of the 2D plug-in over a DIB section; and the natives that
// make, show, fill, measure, copy and destroy them.
#pragma once

#include <cstdint>

#include "engine/spans.h"
#include "kernel/machine.h"

// The destroy callback of "OBJTYPESURFACE"; 0.
int ReleaseSurfaceObject(Machine* m, int32_t handle, Value surface);
// The fullscreen mark and the count of windowed and software surfaces.
bool FullscreenSurfaceActive();
int32_t SurfaceCount();
void ResetSurfaceState();
// The 2D plug-in's object types, found by name at load.
void FindObjectTypes2D();

// Makes a hardware surface's context current (when it is not); false for a
// released or nil surface.
bool MakeSurfaceCurrent(Machine* m, Value surface);
// Fills a software surface's pixels with the colour 0xBBGGRR; false without
// pixels.
bool FillSoftSurface(Machine* m, Value surface, int32_t colour);

// The pixels of an ObjBitmap (or of a software surface, which is one): 0
// with the view filled, -1 for nil or a bitmap without pixels.
int BitmapViewFromValue(Machine* m, BitmapView* view, Value bitmap);

int Native__CRsurface(Machine* m);
int Native__CRfullscreenSurface(Machine* m);
int Native__GETwindowFromFullscreenSurface(Machine* m);
int Native__GETsurfaceState(Machine* m);
int Native__DSsurface(Machine* m);
int Native__FILLsurface(Machine* m);
int Native__GETsurfaceSize(Machine* m);
int Native__BLTsurface(Machine* m);
int Native__BLTsurfaceFullScreen(Machine* m);
int Native__Bitmap2Surface(Machine* m);
int Native__Surface2Bitmap(Machine* m);
int Native__Surface2Surface(Machine* m);
