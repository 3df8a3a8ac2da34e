// Texts of list-box and combo-box items pushed as script strings.
#pragma once

#include <cstdint>

#include "kernel/machine.h"
#include "platform/messages/messages.h"

// What a script hands in as an item's text is held to this buffer.
constexpr int32_t kListItemTextSize = 33000;

// Pushes the item's whole text (an item longer than a fixed buffer is not
// cut short), or nil when the control has no such item; 0, or -1 when the
// push fails.
int PushItemText(Machine* m, WndHandle control, int32_t index, bool combo);
// The list box's item.
int PushListBoxItemText(Machine* m, WndHandle list, int32_t index);
