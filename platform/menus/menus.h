// Menus: menu bars of top-level windows and popup menus, their items, and
// the tracking of an open menu, which never blocks the loop. Win32's flag
// values; everything runs on the loop's thread.
#pragma once

#include <cstdint>

#include "platform/messages/messages.h"

// 0 is no menu; handles are not reused soon.
using MenuHandle = uint32_t;

// Item flags (MF_).
constexpr uint32_t kMenuString = 0x0000;
constexpr uint32_t kMenuGrayed = 0x0001;
constexpr uint32_t kMenuDisabled = 0x0002;
constexpr uint32_t kMenuBitmap = 0x0004;
constexpr uint32_t kMenuChecked = 0x0008;
constexpr uint32_t kMenuPopup = 0x0010;
constexpr uint32_t kMenuSeparator = 0x0800;
constexpr uint32_t kMenuByPosition = 0x0400;  // else by command
constexpr uint32_t kMenuError = 0xFFFFFFFFu;

// TrackPopupMenu flags (TPM_).
constexpr uint32_t kTrackCenterAlign = 0x0004;
constexpr uint32_t kTrackRightAlign = 0x0008;
constexpr uint32_t kTrackVCenterAlign = 0x0010;
constexpr uint32_t kTrackBottomAlign = 0x0020;
constexpr uint32_t kTrackRightButton = 0x0002;

// The class of the popup windows.
constexpr char kMenuPopupClass[] = "#32768";

MenuHandle MenuCreate();
// Destroys the menu and the popups it holds; a menu bar leaves its window.
bool MenuDestroy(MenuHandle menu);
bool MenuExists(MenuHandle menu);

// Appends an item. Text items take the text (null: empty); picture items
// (kMenuBitmap) the DIB section's handle; popups (kMenuPopup) `id` is the
// submenu, which the menu then owns. False for an unknown menu or submenu.
bool MenuAppend(MenuHandle menu, uint32_t flags, uint32_t id, const char* text, uint32_t dib = 0);
// The item by command (also in submenus) or by position (kMenuByPosition):
// Delete destroys a submenu with it, Remove detaches it. False when missing.
bool MenuDelete(MenuHandle menu, uint32_t item, uint32_t flags);
bool MenuRemove(MenuHandle menu, uint32_t item, uint32_t flags);
// The previous checked (kMenuChecked) or enabled state, kMenuError when the
// item is missing. Enabling takes kMenuGrayed and kMenuDisabled.
uint32_t MenuCheck(MenuHandle menu, uint32_t item, uint32_t flags);
uint32_t MenuEnable(MenuHandle menu, uint32_t item, uint32_t flags);
// The item's flags (checked, grayed, disabled, separator, popup),
// kMenuError when it is missing.
uint32_t MenuState(MenuHandle menu, uint32_t item, uint32_t flags);
// The pictures shown beside the item unchecked and checked (DIB handles,
// 0 for the check mark or nothing).
bool MenuSetCheckPictures(MenuHandle menu, uint32_t item, uint32_t flags, uint32_t unchecked, uint32_t checked);
int MenuItemCount(MenuHandle menu);  // -1 for an unknown menu
MenuHandle MenuSubmenu(MenuHandle menu, int position);
uint32_t MenuItemId(MenuHandle menu, int position);  // kMenuError for none

// A top-level window's menu bar (0 removes it); its height follows the bar.
bool WndSetMenu(WndHandle window, MenuHandle menu);
MenuHandle WndMenu(WndHandle window);
// Lays the bar out again after its items changed, and redraws it.
bool WndDrawMenuBar(WndHandle window);

// Opens the popup at the screen point, aligned by the flags, owned by the
// window, and returns at once; a choice posts WM_COMMAND (the id, no
// control) to the owner. Escape or a press outside closes it. False for an
// unknown menu or owner.
bool MenuTrackPopup(MenuHandle menu, uint32_t flags, int x, int y, WndHandle owner);
// The popups open now, the first one first; none when nothing is tracked.
int MenuOpenPopups(WndHandle* out, int capacity);
// Closes whatever menu is open.
void MenuEndTracking();
