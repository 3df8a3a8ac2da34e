// What listbox.pkg and box.pkg share: finding items by text and the
// painting of a control that waits for it.
#pragma once

#include <cstdint>

#include "kernel/machine.h"
#include "platform/messages/messages.h"

// When the control has an update region: invalidates it (all of the
// window when whole) with erasing and sends it WM_PAINT.
void PaintPending(WndHandle control, bool whole);
