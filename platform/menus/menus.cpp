/*
 * Keeps the menus in a table by handle and, beside it, which menu is the bar of which window; that
 * link is stored at both ends, in bars and in the menu's bar_of. Calls that change one item find
 * it with FindItem, change it in place and report to Changed, which redraws the bar if the menu is
 * one. Menus are destroyed through DestroyTree, which ends their tracking and takes their submenus
 * along. Popup items name their submenu by handle, and MenuAppend refuses cycles, which the
 * recursive walks rely on.
 */
#include "platform/menus/menus.h"

#include <unordered_map>

#include "platform/menus/menu_layout.h"
#include "platform/menus/menu_state.h"
#include "platform/messages/window_state.h"

namespace {

// The maps never move their elements, so a MenuData pointer lasts until that menu is erased, even
// while others are created. Pointers to items do not survive an append or an erase.
struct Menus {
  std::unordered_map<MenuHandle, MenuData> menus;
  std::unordered_map<WndHandle, MenuHandle> bars;
  MenuHandle next = 1;
};

// Allocated once and never freed, so the table can still be used while other statics are destroyed
// at exit.
Menus& TheMenus() {
  static Menus* menus = new Menus;
  return *menus;
}

struct Found {
  MenuData* menu = nullptr;
  size_t index = 0;
};

// By position only the menu itself is looked at, separators counted. By command the search goes
// depth first into submenus, and the first match wins; the result then names the submenu that
// holds the item, not the menu asked for. A popup item matches by its submenu's handle.
Found FindItem(MenuHandle menu, uint32_t item, uint32_t flags, int depth = 0) {
  MenuData* data = MenuDataOf(menu);
  if (data == nullptr || depth > 64) return {};
  if ((flags & kMenuByPosition) != 0) {
    if (item < data->items.size()) return {data, item};
    return {};
  }
  for (size_t i = 0; i < data->items.size(); i++) {
    if (data->items[i].id == item && (data->items[i].flags & kMenuSeparator) == 0) return {data, i};
    if ((data->items[i].flags & kMenuPopup) != 0)
      if (Found f = FindItem(data->items[i].id, item, flags, depth + 1); f.menu != nullptr) return f;
  }
  return {};
}

void DestroyTree(MenuHandle menu, int depth) {
  Menus& all = TheMenus();
  auto it = all.menus.find(menu);
  if (it == all.menus.end() || depth > 64) return;
  // First of all, while the menu can still be looked up, since open popups read it when they
  // paint.
  MenuTrackingForget(menu);
  // The items are taken out before the menu is erased and their submenus destroyed after it, so a
  // handle met a second time is simply not found.
  std::vector<MenuItem> items = std::move(it->second.items);
  WndHandle bar_of = it->second.bar_of;
  all.menus.erase(it);
  // The bar goes only if the window still names this menu; it may have been given another since.
  if (bar_of != 0 && all.bars.count(bar_of) != 0 && all.bars[bar_of] == menu) {
    all.bars.erase(bar_of);
    WndSetMenuBarHeight(bar_of, 0);
  }
  for (const MenuItem& item : items)
    if ((item.flags & kMenuPopup) != 0) DestroyTree(item.id, depth + 1);
}

// Redraws for a menu that is itself a bar. A change within a submenu leaves the bar's picture as
// it is.
void Changed(MenuData* data) {
  if (data != nullptr && data->bar_of != 0 && WndExists(data->bar_of)) WndDrawMenuBar(data->bar_of);
}

// The item's bits of the mask take those of flags; the bits before.
uint32_t ReplaceBits(MenuHandle menu, uint32_t item, uint32_t flags, uint32_t mask) {
  // One flags argument serves twice: it says how the item is found and carries the new bits. Bits
  // outside the mask stay, so checking an item leaves it as grey as it was.
  Found f = FindItem(menu, item, flags);
  if (f.menu == nullptr) return kMenuError;
  MenuItem& i = f.menu->items[f.index];
  uint32_t before = i.flags & mask;
  i.flags = (i.flags & ~mask) | (flags & mask);
  Changed(f.menu);
  return before;
}

}  // namespace

MenuData* MenuDataOf(MenuHandle menu) {
  auto it = TheMenus().menus.find(menu);
  return it == TheMenus().menus.end() ? nullptr : &it->second;
}

// Has no depth limit of its own and ends because no menu can contain itself.
bool MenuContains(MenuHandle menu, MenuHandle inner) {
  if (menu == inner) return true;
  MenuData* data = MenuDataOf(menu);
  if (data == nullptr) return false;
  for (const MenuItem& item : data->items)
    if ((item.flags & kMenuPopup) != 0 && MenuContains(item.id, inner)) return true;
  return false;
}

MenuHandle MenuCreate() {
  Menus& all = TheMenus();
  // Bars of windows that are gone go with them.
  std::vector<MenuHandle> orphans;
  // Collected first, because DestroyTree erases from bars, which must not happen during the walk
  // over it.
  for (const auto& [window, menu] : all.bars)
    if (!WndExists(window)) orphans.push_back(menu);
  for (MenuHandle menu : orphans) DestroyTree(menu, 0);
  // Handles count on in 30 bits, skipping those still in use.
  while (all.next == 0 || all.menus.count(all.next) != 0) all.next = (all.next + 1) & 0x3FFFFFFF;
  MenuHandle menu = all.next;
  // After 0x3FFFFFFF the mask gives 0, which the loop above passes over, so that 0 can go on
  // meaning no menu.
  all.next = (all.next + 1) & 0x3FFFFFFF;
  all.menus[menu] = MenuData{};
  return menu;
}

bool MenuDestroy(MenuHandle menu) {
  if (MenuDataOf(menu) == nullptr) return false;
  // Menus holding it lose the entry rather than keep a stale handle.
  for (auto& [handle, data] : TheMenus().menus)
    std::erase_if(data.items, [menu](const MenuItem& i) { return (i.flags & kMenuPopup) != 0 && i.id == menu; });
  DestroyTree(menu, 0);
  return true;
}

bool MenuExists(MenuHandle menu) { return MenuDataOf(menu) != nullptr; }

bool MenuAppend(MenuHandle menu, uint32_t flags, uint32_t id, const char* text, uint32_t dib) {
  MenuData* data = MenuDataOf(menu);
  if (data == nullptr) return false;
  // A submenu must exist and must not be or contain this menu; otherwise a cycle would arise.
  if ((flags & kMenuPopup) != 0 && (MenuDataOf(id) == nullptr || MenuContains(id, menu))) return false;
  MenuItem item;
  // Just the bits that describe an item are kept; those that tell how to look one up are dropped.
  item.flags = flags & (kMenuGrayed | kMenuDisabled | kMenuBitmap | kMenuChecked | kMenuPopup | kMenuSeparator);
  item.id = id;
  if ((flags & kMenuBitmap) != 0)
    item.dib = dib;
  else if (text != nullptr && (flags & kMenuSeparator) == 0)
    item.text = text;
  data->items.push_back(std::move(item));
  Changed(data);
  return true;
}

bool MenuDelete(MenuHandle menu, uint32_t item, uint32_t flags) {
  Found f = FindItem(menu, item, flags);
  if (f.menu == nullptr) return false;
  // Copied before the erase, since the submenu's handle is needed after it.
  MenuItem gone = f.menu->items[f.index];
  f.menu->items.erase(f.menu->items.begin() + static_cast<long>(f.index));
  if ((gone.flags & kMenuPopup) != 0) DestroyTree(gone.id, 0);
  Changed(f.menu);
  return true;
}

// Unlike MenuDelete, leaves the submenu alive for its holder to use again; tracking that shows it
// ends.
bool MenuRemove(MenuHandle menu, uint32_t item, uint32_t flags) {
  Found f = FindItem(menu, item, flags);
  if (f.menu == nullptr) return false;
  if ((f.menu->items[f.index].flags & kMenuPopup) != 0) MenuTrackingForget(f.menu->items[f.index].id);
  f.menu->items.erase(f.menu->items.begin() + static_cast<long>(f.index));
  Changed(f.menu);
  return true;
}

uint32_t MenuCheck(MenuHandle menu, uint32_t item, uint32_t flags) {
  return ReplaceBits(menu, item, flags, kMenuChecked);
}

uint32_t MenuEnable(MenuHandle menu, uint32_t item, uint32_t flags) {
  return ReplaceBits(menu, item, flags, kMenuGrayed | kMenuDisabled);
}

uint32_t MenuState(MenuHandle menu, uint32_t item, uint32_t flags) {
  Found f = FindItem(menu, item, flags);
  if (f.menu == nullptr) return kMenuError;
  return f.menu->items[f.index].flags &
         (kMenuGrayed | kMenuDisabled | kMenuChecked | kMenuPopup | kMenuSeparator | kMenuBitmap);
}

bool MenuSetCheckPictures(MenuHandle menu, uint32_t item, uint32_t flags, uint32_t unchecked, uint32_t checked) {
  Found f = FindItem(menu, item, flags);
  if (f.menu == nullptr) return false;
  f.menu->items[f.index].unchecked_picture = unchecked;
  f.menu->items[f.index].checked_picture = checked;
  Changed(f.menu);
  return true;
}

int MenuItemCount(MenuHandle menu) {
  MenuData* data = MenuDataOf(menu);
  return data == nullptr ? -1 : static_cast<int>(data->items.size());
}

MenuHandle MenuSubmenu(MenuHandle menu, int position) {
  MenuData* data = MenuDataOf(menu);
  if (data == nullptr || position < 0 || position >= static_cast<int>(data->items.size())) return 0;
  const MenuItem& item = data->items[static_cast<size_t>(position)];
  return (item.flags & kMenuPopup) != 0 ? item.id : 0;
}

// For a popup item this is the handle of its submenu.
uint32_t MenuItemId(MenuHandle menu, int position) {
  MenuData* data = MenuDataOf(menu);
  if (data == nullptr || position < 0 || position >= static_cast<int>(data->items.size())) return kMenuError;
  return data->items[static_cast<size_t>(position)].id;
}

bool WndSetMenu(WndHandle window, MenuHandle menu) {
  if (!WndExists(window) || WndIsChild(window)) return false;
  Menus& all = TheMenus();
  MenuData* data = menu != 0 ? MenuDataOf(menu) : nullptr;
  // Everything is checked before the old bar is unlinked, so a refused call leaves the window's
  // bar as it was.
  if (menu != 0 && data == nullptr) return false;
  if (auto it = all.bars.find(window); it != all.bars.end()) {
    // The old link is cleared before the new one is set, which also makes it work to set the same
    // menu again.
    if (MenuData* old = MenuDataOf(it->second)) old->bar_of = 0;
    all.bars.erase(it);
  }
  if (data == nullptr) {
    WndSetMenuBarHeight(window, 0);
    return true;
  }
  data->bar_of = window;
  all.bars[window] = menu;
  // Installed with each bar set; repeating it just hands over the same two functions.
  MenuInstallHooks();
  WndSetMenuBarHeight(window, MenuBarHeight());
  return true;
}

MenuHandle WndMenu(WndHandle window) {
  auto it = TheMenus().bars.find(window);
  if (it == TheMenus().bars.end()) return 0;
  // An entry of a window that is gone is dropped when it is met here; the menu itself stays until
  // MenuDestroy or a bar clean-up takes it.
  if (!WndExists(window)) {
    TheMenus().bars.erase(it);
    return 0;
  }
  return it->second;
}

bool WndDrawMenuBar(WndHandle window) {
  if (WndMenu(window) == 0) return false;
  // The height is set anew each time, so it follows a control font that has changed.
  WndSetMenuBarHeight(window, MenuBarHeight());
  return true;
}
