// Pictures of top-level windows: the frame and caption the layer draws, each
// window's own client pixels, and its children composed in z-order, clipped
// to their parents. Alike headless and on a display.
#pragma once

#include <cstdint>

#include "platform/display/surface.h"
#include "platform/messages/messages.h"
#include "platform/messages/window_state.h"

// A Windows colour 0x00BBGGRR as a pixel 0x00RRGGBB.
uint32_t PixelOfColour(uint32_t colour);

// The window's client pixels, made (cleared to its class background) or
// resized to its client area when needed; null for an unknown window or
// when the memory for them is not there.
Surface* WndClientPixels(WndHandle window);
// Fills the client pixels with the colour (0x00BBGGRR).
void WndFillClient(WndHandle window, uint32_t colour);

// Who draws a window's menu bar (the menus group): its band at `band` in
// the picture, nothing outside clip. Without one the band is the menu colour.
using MenuBarPainter = void (*)(WndHandle window, Surface* picture, const Rect& band, const Rect& clip);
void ComposeSetMenuBarPainter(MenuBarPainter painter);

// What is drawn over every picture the group composes (a drag image): the
// picture, and the screen point of its top-left corner.
using ComposeOverlay = void (*)(Surface* picture, int origin_x, int origin_y);
void ComposeSetOverlay(ComposeOverlay overlay);

// The whole picture of a top-level window, as big as its window rectangle.
void ComposeWindow(WndHandle top, Surface* picture);
// The screen as the layer's windows make it: the desktop's size, black, with
// every visible top-level window's picture at its place, bottom first.
void ComposeDesktop(Surface* picture);
