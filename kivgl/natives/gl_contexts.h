// OpenGL in hardware mode: the pixel format's choice, the main context on a
// hidden window, the contexts of windowed and fullscreen surfaces (sharing
// lists with the main one), the 2D set-up before pixel work, and the window
// procedure of the class "veskGL".
#pragma once

#include <cstdint>

#include "kernel/machine.h"
#include "platform/messages/messages.h"

// The 4-word raw record behind a hardware ObjSurface. Words 1 to 3 hold
// handles of the layer (the context an address-table handle), nil once the
// surface is released.
enum GlSurfaceRecordField : int32_t {
  GlSurfaceKind = 0,  // kGlSurfaceWindowed or kGlSurfaceFullscreen
  GlSurfaceDc = 1,
  GlSurfaceContext = 2,
  GlSurfaceWindow = 3,
  kGlSurfaceRecordFields = 4,
};
constexpr int32_t kGlSurfaceWindowed = 0;
constexpr int32_t kGlSurfaceFullscreen = 2;

inline constexpr char kGlWindowClass[] = "veskGL";

// The main context and what it chose, 0 before it exists.
struct MainGlContext {
  WndHandle window = 0;
  uint32_t dc = 0;
  uint32_t context = 0;
  int format = 0;
  int color_bits = 0, depth_bits = 0, double_buffer = 0;
};
const MainGlContext& MainContext();

// Wishes in, the chosen format's values out (-1 any; depth 0 none; double
// 0 single, 1 double; acceleration 0 generic, 1 accelerated); null wishes
// stand for any colour, depth 24, any buffering, accelerated. The 1-based
// number of the best score (the lower number among equals), 0 for none.
int ChooseGlPixelFormat(uint32_t dc, int* color_bits, int* depth_bits, int* double_buffer, int* accelerated);
// Makes the main context at load; its handle, or 0 (lines logged).
uint32_t CreateMainGlContext();
// Releases the main context, its drawable and window, logging each step.
void ReleaseMainGlContext();
// A windowed surface's record (a block index) with a child window under the
// main window; -1 when the size is out of bounds, a context or buffer cannot
// be had, or the heap is full (then nothing is kept). *window: the window.
int32_t CreateChildGlSurface(Machine* m, int32_t width, int32_t height, WndHandle* window);
// The fullscreen surface's record, -1 on refusal (message boxes) or failure.
int32_t CreateFullscreenGlSurface(Machine* m, int32_t width, int32_t height);
// Makes the surface's context current and sets up pixel-exact 2D drawing
// ((0, 0) the top-left pixel); false for a released record.
bool BeginSurface2D(Machine* m, int32_t record, uint32_t* dc, WndHandle* window, uint32_t* context);
// The record's word, 0 for nil.
int32_t GlRecordWord(Machine* m, int32_t record, int32_t word);

// The OpenGL window whose destruction is under way (its surface object goes
// with it), 0 otherwise.
WndHandle GlWindowBeingDestroyed();

intptr_t GlWindowProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
