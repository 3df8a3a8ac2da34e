// What the windows share with their layout state inside this group.
#pragma once

#include "platform/messages/messages.h"

// Forgets the window's place, focus, capture and paint (it is being destroyed).
void WndForgetState(WndHandle window);
// The extra bytes the window's class gives each window.
int WndClassExtraBytes(WndHandle window);
