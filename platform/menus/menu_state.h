// The menus and their items as the tracking and the painting read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/menus/menus.h"

struct MenuItem {
  uint32_t flags = 0;  // kMenu bits: grayed, disabled, bitmap, checked, popup, separator
  uint32_t id = 0;     // the command; the submenu of a popup
  std::string text;
  uint32_t dib = 0;  // a picture item's section
  uint32_t unchecked_picture = 0, checked_picture = 0;
};

struct MenuData {
  std::vector<MenuItem> items;
  WndHandle bar_of = 0;  // the window whose bar it is
};

// The menu behind the handle, null for none.
MenuData* MenuDataOf(MenuHandle menu);
// Whether `inner` is `menu` or lies in its submenus.
bool MenuContains(MenuHandle menu, MenuHandle inner);

// Tracking ends when a menu it shows is destroyed.
void MenuTrackingForget(MenuHandle menu);
