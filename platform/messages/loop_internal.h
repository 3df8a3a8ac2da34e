// What the windows share with the loop inside this group.
#pragma once

#include "platform/messages/messages.h"

// Forgets every timer of the window (it is being destroyed).
void MsgDropWindowTimers(WndHandle window);
// Tells the observer of the windows that the loop is about to wait.
void WndObserverIdle();
