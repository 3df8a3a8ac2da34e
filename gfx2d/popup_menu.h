// The message a popup menu's choice comes back on, taken at load.
#pragma once

#include <cstdint>

#include "kernel/machine.h"

uint32_t PopupMenuMessage();
void SetPopupMenuMessage(uint32_t message);
// Hook of PopupMenuMessage: passes every message on (1) until menus are built.
int HandlePopupMenuMessage(Machine* m, uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam,
                           int32_t* result);
