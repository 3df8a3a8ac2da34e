// What the display shares with the windows inside the platform library.
#pragma once

#include "platform/messages/messages.h"

// Drops the pixels and the screen window of a window being destroyed.
void DisplayForgetWindow(WndHandle window);
// Gives the window's screen window, when it has one, the new caption.
void DisplayCaptionChanged(WndHandle window, const char* text);
