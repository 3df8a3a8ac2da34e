// Texts of list-box and combo-box items pushed as script strings.
#pragma once

#include <cstdint>

#include "kernel/machine.h"
#include "platform/messages/messages.h"

// Buffers the items are read into: a list box's (and a combo box's
// selection by _GETcombo), and the combo box's selection reflex.
constexpr int32_t kListItemTextSize = 33000;
constexpr int32_t kComboSelectionTextSize = 32000;
constexpr int32_t kComboReflexTextSize = 1024;

// Pushes the item's text cut to size - 1 bytes, or nil when the control
// has no such item; 0, or -1 when the push fails.
int PushItemText(Machine* m, WndHandle control, int32_t index, bool combo, int32_t size);
// The list box's item in its 33,000-byte buffer.
int PushListBoxItemText(Machine* m, WndHandle list, int32_t index);
