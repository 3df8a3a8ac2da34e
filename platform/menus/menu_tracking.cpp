// The open menu: its popups as borderless top-level windows, the first of
// which holds the capture and the keys, so that the loop goes on serving
// everything else while the user chooses.
#include <algorithm>
#include <vector>

#include "platform/display/compose.h"
#include "platform/menus/menu_layout.h"
#include "platform/menus/menu_state.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

constexpr uint32_t kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28;

// One open popup. Level 0 is the menu first opened, and each further level is the submenu of the
// hot item in the level before it.
struct Level {
  WndHandle window = 0;
  MenuHandle menu = 0;
  int hot = -1;
};

struct Tracking {
  std::vector<Level> levels;
  WndHandle owner = 0;
  uint32_t flags = 0;
  WndHandle bar = 0;  // the window whose bar opened it
  int bar_item = -1;
  bool armed = false;  // a press or a move inside: a release may choose
};

// The one menu being tracked. Without levels it is back at its defaults, which the opening
// functions count on when they set just the fields they need.
Tracking tracking;

// Ends the tracking from any state, also after an opening that failed halfway. The state is moved
// out and reset first, so that messages the popups get while being destroyed find no level and are
// ignored.
void Close() {
  Tracking old = std::move(tracking);
  tracking = Tracking{};
  // The capture is released only if one of these popups holds it; a capture taken by another
  // window meanwhile stays.
  if (WndCapture() != 0) {
    for (const Level& l : old.levels)
      if (WndCapture() == l.window) WndReleaseCapture();
  }
  InputSetKeyGrab(0);
  for (auto it = old.levels.rbegin(); it != old.levels.rend(); ++it) WndDestroy(it->window);
  // The reset above makes MenuBarOpenItem answer -1 by now, so this redraw takes the highlight off
  // the bar.
  if (old.bar != 0 && WndExists(old.bar)) WndDrawMenuBar(old.bar);
}

void Repaint(const Level& l) { WndInvalidate(l.window, nullptr, false); }

// Keeps a w x h box at (x, y) on the desktop.
void OnDesktop(int* x, int* y, int w, int h) {
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires. On a desktop 800 wide a box of 84 at x 780 moves to 716, and one of 900 starts at
  // the left edge.
  Rect d = WndDesktopRect();
  *x = std::clamp(*x, d.left, std::max(d.left, d.right - w));
  *y = std::clamp(*y, d.top, std::max(d.top, d.bottom - h));
}

intptr_t PopupProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

bool RegisterPopupClass() {
  // Registered at the first popup, once. A failure is remembered too, and then no popup opens.
  static const bool registered = [] {
    WndClassInfo info;
    info.name = kMenuPopupClass;
    info.procedure = PopupProc;
    info.background = kSysColorMenu;
    return WndRegisterClassEx(info);
  }();
  return registered;
}

// Opens the menu's popup at the screen point as the next level.
bool OpenLevel(MenuHandle menu, int x, int y) {
  // The caller sets tracking.owner first, because the popup is created with it as parent. On false
  // no level has been added, but the caller's own changes to the tracking stay and are its to
  // undo.
  MenuData* data = MenuDataOf(menu);
  if (data == nullptr || !RegisterPopupClass()) return false;
  int w = 0, h = 0;
  PopupItemRects(*data, &w, &h);
  // PopupItemRects gives the client size; the window needs its border on both sides as well.
  w += 2 * kMetricBorder, h += 2 * kMetricBorder;
  OnDesktop(&x, &y, w, h);
  WndCreateInfo info;
  info.class_name = kMenuPopupClass;
  info.style = kStylePopup | kStyleBorder;
  info.x = x, info.y = y, info.width = w, info.height = h;
  info.parent = tracking.owner;
  WndHandle popup = WndCreateWindow(info);
  if (popup == 0) return false;
  // The level is listed before the window is shown, since painting finds the menu through LevelOf.
  // The push may move the vector's storage, so references to levels taken before this call must
  // not be used after it.
  tracking.levels.push_back({popup, menu, -1});
  WndShowWindow(popup, kShowNoActivate);
  // Later popups take neither capture nor keys: the first one receives the input for all, and
  // Pointer and Key work out which level is meant.
  if (tracking.levels.size() == 1) {
    WndSetCapture(popup);
    InputSetKeyGrab(popup);
  }
  return true;
}

// Each level leaves the list before its window is destroyed, so that messages sent during the
// destruction no longer find it.
void CloseLevelsAfter(size_t keep) {
  while (tracking.levels.size() > keep) {
    WndHandle w = tracking.levels.back().window;
    tracking.levels.pop_back();
    WndDestroy(w);
  }
}

// The level and item under the screen point; false when outside every popup.
bool ItemAt(int x, int y, size_t* level, int* item) {
  // From the last level back, because a submenu overlaps its parent's edge, or more of it when
  // OnDesktop moved it, and the upper popup must win.
  for (size_t i = tracking.levels.size(); i-- > 0;) {
    const Level& l = tracking.levels[i];
    if (!WndWindowRect(l.window).Contains(x, y)) continue;
    *level = i;
    *item = -1;
    // The border and the margins belong to the popup but to no item: the result is true with item
    // -1, so a press there does not close the menu.
    MenuData* data = MenuDataOf(l.menu);
    if (data == nullptr) return true;
    int cx = x, cy = y;
    WndScreenToClient(l.window, &cx, &cy);
    int w = 0, h = 0;
    std::vector<Rect> rects = PopupItemRects(*data, &w, &h);
    for (size_t k = 0; k < rects.size(); k++)
      if (rects[k].Contains(cx, cy)) *item = static_cast<int>(k);
    return true;
  }
  return false;
}

// The bar item under the screen point, -1 for none.
int BarItemAt(WndHandle window, int x, int y) {
  MenuData* data = MenuDataOf(WndMenu(window));
  Rect band = MenuBarBand(window);
  if (data == nullptr || !band.Contains(x, y)) return -1;
  std::vector<Rect> rects = BarItemRects(*data, band.width());
  for (size_t i = 0; i < rects.size(); i++)
    if (rects[i].Contains(x - band.left, y - band.top)) return static_cast<int>(i);
  return -1;
}

// Null for an index outside the menu, -1 included, and for a menu that is gone, so callers may
// pass a level's hot item unchecked. The pointer lasts until the menu's items change.
const MenuItem* ItemOf(const Level& l, int index) {
  MenuData* data = MenuDataOf(l.menu);
  if (data == nullptr || index < 0 || index >= static_cast<int>(data->items.size())) return nullptr;
  return &data->items[static_cast<size_t>(index)];
}

bool Selectable(const MenuItem* item) {
  return item != nullptr && (item->flags & (kMenuSeparator | kMenuGrayed | kMenuDisabled)) == 0;
}

// The item becomes hot; a popup item opens its submenu beside it.
void SetHot(size_t level, int index) {
  Level& l = tracking.levels[level];
  // Nothing to do if the item is hot already and just its own submenu, if it has one, is open. For
  // a popup item at level 0 that means 2 levels; with 3 open, the pointer has come back from
  // deeper down, and the submenu is opened afresh.
  if (l.hot == index && tracking.levels.size() ==
                            level + 1 + (ItemOf(l, index) != nullptr && (ItemOf(l, index)->flags & kMenuPopup) != 0))
    return;
  // Submenus of the item hot before go first. Removing levels from the end leaves the reference l
  // valid.
  CloseLevelsAfter(level + 1);
  l.hot = index;
  Repaint(l);
  const MenuItem* item = ItemOf(l, index);
  if (!Selectable(item) || (item->flags & kMenuPopup) == 0) return;
  MenuData* data = MenuDataOf(l.menu);
  int w = 0, h = 0;
  std::vector<Rect> rects = PopupItemRects(*data, &w, &h);
  // The submenu starts at the item's right edge, level with its top. If it cannot be opened, the
  // item just stays hot.
  int x = rects[static_cast<size_t>(index)].right, y = rects[static_cast<size_t>(index)].top;
  WndClientToScreen(l.window, &x, &y);
  MenuHandle sub = item->id;
  OpenLevel(sub, x, y);
}

// A command chosen: the menu closes, then the owner hears of it.
void Choose(const MenuItem* item) {
  // Owner and id are read before Close, which resets the tracking. The command is posted, not
  // sent, so the owner handles it after the popups are gone; an id of 0x12345 arrives as 0x2345.
  WndHandle owner = tracking.owner;
  uint32_t id = item->id;
  Close();
  if (WndExists(owner)) WndPost(owner, kMsgCommand, id & 0xFFFF, 0);
}

// Expects no open levels: callers close the old menu first. Nothing happens for an index outside
// the menu or an item that cannot be chosen.
void OpenFromBar(WndHandle window, int item) {
  MenuData* data = MenuDataOf(WndMenu(window));
  if (data == nullptr || item < 0 || item >= static_cast<int>(data->items.size())) return;
  const MenuItem& it = data->items[static_cast<size_t>(item)];
  if (!Selectable(&it)) return;
  // A bar item without a submenu is a command itself and is posted at once, with no tracking
  // begun.
  if ((it.flags & kMenuPopup) == 0) {
    if (WndExists(window)) WndPost(window, kMsgCommand, it.id & 0xFFFF, 0);
    return;
  }
  Rect band = MenuBarBand(window);
  std::vector<Rect> rects = BarItemRects(*data, band.width());
  tracking.owner = window;
  tracking.bar = window;
  tracking.bar_item = item;
  if (!OpenLevel(it.id, band.left + rects[static_cast<size_t>(item)].left, band.bottom)) {
    Close();
    return;
  }
  // Drawn after the tracking is set, since the painter asks MenuBarOpenItem which item to
  // highlight.
  WndDrawMenuBar(window);
}

// Takes screen coordinates, because the captured pointer may be over another level, over the bar
// or outside them all.
void Pointer(uint32_t message, int x, int y) {
  size_t level = 0;
  int item = -1;
  bool inside = ItemAt(x, y, &level, &item);
  bool left_up = message == kMsgLButtonUp, right_up = message == kMsgRButtonUp;
  bool down = message == kMsgLButtonDown || message == kMsgRButtonDown || message == kMsgLButtonDblClk ||
              message == kMsgRButtonDblClk;
  if (message == kMsgMouseMove) {
    if (inside) {
      // Moving within a popup arms the release, so that press, drag and release choose an item in
      // one go.
      tracking.armed = true;
      SetHot(level, item);
    } else if (tracking.bar != 0) {
      // Along the bar, the open popup follows the pointer.
      int bar_item = BarItemAt(tracking.bar, x, y);
      if (bar_item >= 0 && bar_item != tracking.bar_item) {
        WndHandle bar = tracking.bar;
        Close();
        OpenFromBar(bar, bar_item);
      }
    }
    return;
  }
  if (down) {
    if (inside) {
      tracking.armed = true;
      SetHot(level, item);
      return;
    }
    // Kept before Close clears them. A press on the open bar item then only closes the menu, and
    // one on another item opens that instead.
    WndHandle bar = tracking.bar;
    int bar_item = bar != 0 ? BarItemAt(bar, x, y) : -1;
    int open = tracking.bar_item;
    Close();
    if (bar_item >= 0 && bar_item != open) OpenFromBar(bar, bar_item);
    return;
  }
  if (left_up || (right_up && (tracking.flags & kTrackRightButton) != 0)) {
    // The release of the press that opened the menu comes here too; unarmed or outside, it leaves
    // the menu open.
    if (!inside || !tracking.armed) return;
    const MenuItem* chosen = ItemOf(tracking.levels[level], item);
    // Releasing on a popup item, a separator or a grey item chooses nothing and keeps the menu
    // open.
    if (Selectable(chosen) && (chosen->flags & kMenuPopup) == 0) Choose(chosen);
  }
}

// Moves the hot item of the last level up or down over what can be chosen.
void Step(int direction) {
  Level& l = tracking.levels.back();
  int count = MenuItemCount(l.menu);
  for (int k = 1; k <= count; k++) {
    // Adding 2 * count keeps the sum from going negative before the remainder. With 5 items, up
    // from item 0 gives 9 % 5 = 4; with none hot, down gives 9 % 5 = 4 + 1 wrapped to 0, and up
    // gives 14 % 5 = 4. After count steps each item has been tried, so a menu with nothing to
    // choose ends the loop unchanged.
    int index = ((l.hot < 0 && direction < 0 ? count : l.hot) + direction * k + 2 * count) % count;
    if (Selectable(ItemOf(l, index))) {
      l.hot = index;
      Repaint(l);
      return;
    }
  }
}

// Keys act on the last level. Escape and Left go back one level, but on the first level Escape
// closes the menu while Left does nothing.
void Key(uint32_t key) {
  if (tracking.levels.empty()) return;
  Level& last = tracking.levels.back();
  switch (key) {
    case kVkEscape:
      if (tracking.levels.size() > 1) {
        CloseLevelsAfter(tracking.levels.size() - 1);
      } else {
        Close();
      }
      return;
    case kVkUp: Step(-1); return;
    case kVkDown: Step(1); return;
    case kVkLeft:
      if (tracking.levels.size() > 1) CloseLevelsAfter(tracking.levels.size() - 1);
      return;
    case kVkRight:
    // Both keys enter a submenu; a plain command is chosen by Return alone.
    case kVkReturn: {
      const MenuItem* item = ItemOf(last, last.hot);
      if (!Selectable(item)) return;
      if ((item->flags & kMenuPopup) != 0) {
        int hot = last.hot;
        last.hot = -1;
        SetHot(tracking.levels.size() - 1, hot);
        if (tracking.levels.back().menu != last.menu) Step(1);
      } else if (key == kVkReturn) {
        Choose(item);
      }
      return;
    }
    default: return;
  }
}

const Level* LevelOf(WndHandle window) {
  for (const Level& l : tracking.levels)
    if (l.window == window) return &l;
  return nullptr;
}

intptr_t PopupProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  switch (message) {
    case kMsgPaint: {
      WndBeginPaint(window);
      const Level* l = LevelOf(window);
      MenuData* data = l != nullptr ? MenuDataOf(l->menu) : nullptr;
      if (data != nullptr) PaintPopup(window, *data, l->hot);
      return 0;
    }
    case kMsgMouseMove:
    case kMsgLButtonDown:
    case kMsgRButtonDown:
    case kMsgLButtonDblClk:
    case kMsgRButtonDblClk:
    case kMsgLButtonUp:
    case kMsgRButtonUp: {
      // A message for a popup that is no longer a level is dropped.
      if (LevelOf(window) == nullptr) return 0;
      // The halves are signed: with the capture held, a pointer left of or above the popup has
      // negative client coordinates, so 0xFFFB must be read as -5.
      int x = static_cast<int16_t>(lparam & 0xFFFF), y = static_cast<int16_t>((lparam >> 16) & 0xFFFF);
      WndClientToScreen(window, &x, &y);
      Pointer(message, x, y);
      return 0;
    }
    case kMsgKeyDown: Key(static_cast<uint32_t>(wparam)); return 0;
    default: return WndDefaultProc(window, message, wparam, lparam);
  }
}

// Whether the press is on the open item is settled before Close forgets it; such a press closes
// the menu without opening it again.
void BarPress(WndHandle window, int x, int y) {
  int item = BarItemAt(window, x, y);
  bool same = tracking.bar == window && tracking.bar_item == item;
  if (!tracking.levels.empty()) Close();
  if (item >= 0 && !same) OpenFromBar(window, item);
}

}  // namespace

void MenuInstallHooks() {
  ComposeSetMenuBarPainter(PaintMenuBar);
  InputSetMenuBarPress(BarPress);
}

// DestroyTree calls this while the menu still exists. Close empties the list being walked, hence
// the return right after it.
void MenuTrackingForget(MenuHandle menu) {
  for (const Level& l : tracking.levels)
    if (l.menu == menu) {
      Close();
      return;
    }
}

int MenuBarOpenItem(WndHandle window) { return tracking.bar == window ? tracking.bar_item : -1; }

// Opens a menu at a screen point, ending one already open. The alignment flags shift the point by
// the outer size, borders included: a popup 86 wide centred on x 200 starts at 157. OpenLevel then
// keeps it on the desktop.
bool MenuTrackPopup(MenuHandle menu, uint32_t flags, int x, int y, WndHandle owner) {
  MenuData* data = MenuDataOf(menu);
  if (data == nullptr || !WndExists(owner)) return false;
  if (!tracking.levels.empty()) Close();
  int w = 0, h = 0;
  PopupItemRects(*data, &w, &h);
  w += 2 * kMetricBorder, h += 2 * kMetricBorder;
  if ((flags & kTrackCenterAlign) != 0)
    x -= w / 2;
  else if ((flags & kTrackRightAlign) != 0)
    x -= w;
  if ((flags & kTrackBottomAlign) != 0)
    y -= h;
  else if ((flags & kTrackVCenterAlign) != 0)
    y -= h / 2;
  tracking.owner = owner;
  tracking.flags = flags;
  if (!OpenLevel(menu, x, y)) {
    Close();
    return false;
  }
  return true;
}

// Writes at most capacity handles but returns the number of all levels, so a larger result tells
// the caller that its array was too short.
int MenuOpenPopups(WndHandle* out, int capacity) {
  int n = 0;
  for (const Level& l : tracking.levels)
    if (n < capacity) out[n++] = l.window;
  return static_cast<int>(tracking.levels.size());
}

void MenuEndTracking() {
  if (!tracking.levels.empty()) Close();
}
