// cursor.pkg: monochrome cursors made from 24-bit bitmaps (kind 16,
// "OBJTYPCURSOR"), given to windows and buttons, and the pointer's place and
// visibility.
#pragma once

#include <cstdint>

#include "kernel/machine.h"

// The 3 words of a cursor's record: the cursor handle, the hot spot.
constexpr int32_t kCursorRecordWords = 3;

// The arrow the window classes start with.
uint32_t DefaultCursor2D();

// Destructor of "OBJTYPCURSOR": destroys the cursor.
int ReleaseCursorObject(Machine* m, int32_t handle, Value value);
