// What Enter and Tab do in the controls of scripts' windows.
#pragma once

#include "kernel/machine.h"
#include "object_types.h"
#include "platform/messages/messages.h"

// Enter: in a dialog window with a default button, the command that button
// gives, so that its click reflex runs; nothing otherwise.
void PressDefaultButton(Machine* m, WndHandle window);
// Tab: the focus to the next tab stop of the control's parent when the
// control's flags ask for tab focus (by its family's flag).
void TabToNextControl(Machine* m, WndHandle control, ObjectType2D type);
