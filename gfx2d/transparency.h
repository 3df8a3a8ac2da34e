// Layered windows of scripts: alpha and colour key given to a window, or
// simulated by composing its bitmaps over a copy of the screen; the copy
// (DesktopSnapshot) and the windows' snapshot records that this keeps.
#pragma once

#include <cstdint>

#include "kernel/machine.h"

// (window, colour, alpha, mode)
int Native__SETwindowTransparency(Machine* m);
// (window, on)
int Native__SIMULATEwindowTransparency(Machine* m);

// The window's layered-colour word: the colour's bits 16-23, 8-15 and 0-7
// in its bytes 0, 1 and 2, the alpha in byte 3; and the colour key
// (0xBBGGRR) with the alpha on top that it holds.
int32_t LayeredColourWord(int32_t colour, int32_t alpha);
uint32_t KeyAndAlphaOfWord(int32_t word);

// Frees the snapshot record of a window value (kind 1); its word becomes 0.
void FreeWindowSnapshot2D(Machine* m, Value window);
// At unload: the screen copy's pixels.
void ReleaseDesktopSnapshot2D();
