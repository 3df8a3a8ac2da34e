// Top-level windows on a display: each visible one is a borderless SDL
// window showing its composed picture at its place, and SDL's events feed the
// input router. Headless, pictures are composed for the tests only.
#pragma once

#include <cstdint>

#include "platform/display/surface.h"
#include "platform/messages/messages.h"

struct SDL_Window;

// Reads SDL's events into the router, then shows every top-level window
// whose picture changed; the loop runs it before it waits.
void ScreenIdle();
// The default erase: the client pixels in the colour (0x00BBGGRR).
void ScreenErase(WndHandle window, uint32_t colour);
// A new caption: the SDL window's title (in UTF-8) and the picture.
void ScreenCaptionChanged(WndHandle window, const char* text);
// Drops the screen window of a window being destroyed.
void ScreenForget(WndHandle window);
// The last picture shown for the top-level window, null for none.
const Surface* ScreenPicture(WndHandle window);
// Copies the pixels onto the SDL window; false when SDL refuses.
bool PresentOnScreen(SDL_Window* screen, const Surface& pixels);
// The X window id of the SDL window showing the window's top-level window;
// 0 when it is not shown on X11.
uint64_t ScreenXWindow(WndHandle window);
// Pixels of a window changed outside a paint: show its picture again.
void ScreenPixelsChanged();
// The one copy of the screen (the screen copies read it): headless the
// desktop the windows compose, on X11 the root window's pixels.
void ScreenCopy(Surface* out);
