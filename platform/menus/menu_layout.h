// Where a menu's items lie and how they are painted: popups in their
// windows' pixels, menu bars into the picture of their window.
#pragma once

#include <vector>

#include "platform/display/surface.h"
#include "platform/menus/menu_state.h"
#include "platform/messages/window_state.h"

// The height of a menu bar (one row).
int MenuBarHeight();
// The items' rectangles in a popup's client area, and the popup's size.
std::vector<Rect> PopupItemRects(const MenuData& menu, int* width, int* height);
// The items' rectangles on a bar whose band starts at (0, 0).
std::vector<Rect> BarItemRects(const MenuData& menu, int band_width);
// The band of the window's bar in screen coordinates.
Rect MenuBarBand(WndHandle window);
// Paints the popup's items, `hot` highlighted (-1 none).
void PaintPopup(WndHandle popup, const MenuData& menu, int hot);
// The compose group's menu-bar painter.
void PaintMenuBar(WndHandle window, Surface* picture, const Rect& band, const Rect& clip);
// Makes the compose group paint bars and the router hand presses on them
// to the tracking.
void MenuInstallHooks();
// The bar item tracking shows open, -1 for none (read by the painter).
int MenuBarOpenItem(WndHandle window);
