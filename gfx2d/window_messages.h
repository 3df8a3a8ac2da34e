// Window messages to the reflexes of the plug-in's objects.
#pragma once

#include <cstdint>

#include "kernel/machine.h"
#include "object_types.h"
#include "platform/messages/messages.h"

// The hook of every window message the plug-in handles: 0 when handled (its
// procedure result left in *result), non-zero to pass the message on.
int HandleWindowMessage2D(Machine* m, uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam,
                          int32_t* result);

// The X11 keysym of a Windows virtual key, 0 for keys that wait for their
// character message.
int32_t VirtualKeyToKeysym(uint32_t virtual_key);

// WM_COMMAND: (notification code, command id, control window); 0 handled.
int HandleCommand2D(Machine* m, uint32_t code, uint32_t id, WndHandle control);
// WM_NOTIFY (its header an address-table handle); 1: passed on.
int HandleNotify2D(Machine* m, WndHandle window, int32_t header);
// The dropped files as the object's reflex (x, y, paths in the shell's
// order): no object or no reflex 1, no file 0, else the call's result.
int HandleDropFiles(Machine* m, WndHandle window, uint32_t drop, ObjectType2D type, int32_t reflex);
// The kernel's dead-machine test after reflexes ran from one of the
// plug-in's own window procedures; where names the place.
void DeadTest(int where);
// "OBJTYPTEXT" reflex 1 with the signed 16-bit x and y; reflex 2 with the
// client size.
int RunTextMoveReflex(Machine* m, WndHandle edit, int32_t x, int32_t y);
int RunTextSizeReflex(Machine* m, WndHandle edit);
// Scroll-window upkeep for the window and its inner window.
void UpdateScrollChild(Machine* m, WndHandle window);

// The dialog procedure of WN_DIALOG windows: the handlers above, then the
// kernel's dead-machine test with the place's code; non-zero when handled.
intptr_t DialogWindowProc(WndHandle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Forgets the pointer's last place and any skip asked (load and tests).
void ResetPointerState2D();
// The cursor natives ask that the pointer move they cause runs no reflex.
void SkipNextMouseMove2D();
// Moves the pointer to the screen point with the mouse move that follows
// it taken as that synthetic move.
void SyntheticPointerMove2D(int x, int y);
