// Menus of scripts' windows: menu.pkg, its objects' destructors, and the
// popup a script asks for, shown when its message comes back to the loop.
#pragma once

#include <cstdint>

#include "kernel/machine.h"

// The message a popup request travels on, taken at load.
uint32_t PopupMenuMessage();
void SetPopupMenuMessage(uint32_t message);
// Hook of PopupMenuMessage: shows the last request, if its menu and owner
// still exist; 1, so the message goes on to the other hooks.
int HandlePopupMenuMessage(Machine* m, uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam,
                           int32_t* result);

// Destructors of "OBJTYPMENU" and "OBJTYPMENUITEM".
int ReleaseMenuObject(Machine* m, int32_t handle, Value value);
int ReleaseMenuItemObject(Machine* m, int32_t handle, Value value);
