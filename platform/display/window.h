// Windows' pixels and their visibility; on a display, their SDL windows.
#pragma once

#include "platform/display/surface.h"
#include "platform/messages/messages.h"

// True when DISPLAY is set and SDL's video opens it (tried once); the
// desktop then takes the screen's size.
bool DisplayPresent();

// Gives the window a client area of this size, cleared to the colour; its
// pixels live until the window is destroyed. False for an unknown window.
bool WndSetClientSize(WndHandle window, int width, int height, uint32_t colour);
// The window's pixels; null before WndSetClientSize.
Surface* WndPixels(WndHandle window);

// Headless, only recorded; on a display the window is shown or hidden (and
// its pixels presented when shown). False for a window without pixels, or
// when the display cannot make its window.
bool WndShow(WndHandle window, bool show);
bool WndShown(WndHandle window);
// Copies the pixels to the screen when the window is shown on a display;
// false only when the display refuses.
bool WndPresent(WndHandle window);
