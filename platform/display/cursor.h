// Mouse cursors: monochrome cursors from AND and XOR planes, the arrow, the
// cursors of window classes, the current cursor and its show count, and the
// pointer's position, where setting it makes a mouse move. On a display SDL
// shows them; headless they are only recorded. Loop's thread.
#pragma once

#include <cstdint>

#include "platform/messages/messages.h"

// The one cursor size (SM_CXCURSOR, SM_CYCURSOR).
constexpr int kCursorSize = 32;

// A cursor of width x height pixels from two planes of width * height bits,
// bit y * width + x most significant first: AND 0 and XOR 0 black, AND 0 XOR
// 1 white, AND 1 XOR 0 transparent, AND 1 XOR 1 inverted. Its handle (never
// 0), or 0 when the size is not the cursor size or the planes are missing.
uint32_t CursorCreate(int hot_x, int hot_y, int width, int height, const uint8_t* and_plane, const uint8_t* xor_plane);
// False for the arrow or a handle that is no cursor.
bool CursorDestroy(uint32_t cursor);
bool CursorExists(uint32_t cursor);
// The system's arrow (LoadCursor of IDC_ARROW), never destroyed.
uint32_t CursorArrow();
// The planes of a made cursor (false for the arrow and unknown handles).
bool CursorPlanes(uint32_t cursor, const uint8_t** and_plane, const uint8_t** xor_plane);

// The cursor of the window's class (GCL_HCURSOR), shared by every window of
// the class; the arrow until set or when the one set is gone.
uint32_t CursorOfClass(WndHandle window);
void CursorSetClass(WndHandle window, uint32_t cursor);

// SetCursor: the cursor shown; the previous one.
uint32_t CursorSet(uint32_t cursor);
uint32_t CursorCurrent();
// ShowCursor: the display count after adding 1 or -1; hidden below 0.
int CursorShow(bool show);

// SetCursorPos: the pointer at the screen point, a mouse move to the window
// under it and that window's class cursor shown (also on the display).
void CursorSetPos(int x, int y);
// The pointer moved to the screen point: shows the class cursor of the
// window that takes the pointer there (WM_SETCURSOR's default).
void CursorFollowPointer(int x, int y);
