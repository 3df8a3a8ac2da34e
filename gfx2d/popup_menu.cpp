// menu.pkg: menu bars, popups and their items as objects that die with
// their window, parent menu or channel; choices come back as WM_COMMAND.
#include "popup_menu.h"

#include <string>

#include "bitmap.h"
#include "handle_block.h"
#include "kernel/log.h"
#include "native_args.h"
#include "object_types.h"
#include "packages.h"
#include "platform/menus/menus.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"
#include "reflexes.h"
#include "registration.h"
#include "script_strings.h"
#include "window_flags.h"

namespace {

constexpr int32_t ME_SEPARATOR = 1, ME_CHECKED = 2, ME_DISABLED = 0x10;
constexpr int32_t PM_SCREEN = 1, PM_HCENTER_ALIGN = 2, PM_LEFT_ALIGN = 4, PM_RIGHT_ALIGN = 8, PM_BOTTOM_ALIGN = 0x10,
                  PM_TOP_ALIGN = 0x20;

// Words of the records behind menus and items.
constexpr int32_t kMenuWords = 3, kMenuHandleWord = 0, kMenuParentWord = 1, kMenuWindowWord = 2;
// The positions follow the order of the values in the lists given to PushMenuObject, which writes
// them from word 0 on; a list and these constants must change together.
constexpr int32_t kItemWords = 4, kItemIdWord = 0, kItemMenuWord = 1, kItemKindWord = 2, kItemWindowWord = 3;
constexpr int32_t kItemText = 1, kItemPicture = 2;
constexpr int32_t kItemLabelSize = 33000, kPopupLabelSize = 128;
constexpr int kKeepHeightTries = 8;

uint32_t popup_menu_message = 0;
uint32_t next_item_id = 100;

struct PopupRequest {
  MenuHandle menu = 0;
  uint32_t flags = 0;
  int x = 0, y = 0;
  WndHandle owner = 0;
};
// There is one slot: a second _DRAWmenu before the posted message is handled replaces the first
// request, and the second message then finds an empty one.
PopupRequest request;

// The next command id: WM_COMMAND carries 16 bits, so past 65535 the count
// starts again at 100, passing over ids of live items.
uint32_t NextItemId(Machine* m) {
  // 65536 tries pass over the 65436 ids from 100 to 65535 at least once, so 0 comes back when each
  // of them belongs to a live item. After 65535 has been given out the count is 65536, which the
  // test turns into 100.
  for (uint32_t tries = 0; tries < 65536; tries++) {
    if (next_item_id > 0xFFFF) next_item_id = 100;
    uint32_t id = next_item_id++;
    if (Kernel()->ObjectFindByHandle(m, ObjectTypeNumber(TypeMenuItem2D), static_cast<int32_t>(id)) < 0) return id;
  }
  return 0;
}

// The bits combine freely: 0x12 gives an item that is both checked and greyed.
uint32_t MenuFlags(int32_t flags) {
  uint32_t f = kMenuString;
  if ((flags & ME_SEPARATOR) != 0) f |= kMenuSeparator;
  if ((flags & ME_CHECKED) != 0) f |= kMenuChecked;
  if ((flags & ME_DISABLED) != 0) f |= kMenuGrayed;
  return f;
}

// Runs the change of a window's menu bar keeping its client height: the
// window grows or shrinks by what the bar took, a bounded number of times
// (a maximized window or one held by its tracking sizes does not follow).
template <typename Change>
void KeepClientHeight(Machine* m, WndHandle window, Change change) {
  // Measured before the change, as the height to return to. If the bar cuts a client area of 400
  // to 380, the bottom edge moves down by 20.
  int before = WndClientRect(window).height();
  change();
  // Checked after the change, since a menu may have no window and the change may have ended the
  // one it had.
  if (window == 0 || !WndExists(window)) return;
  Value object = ObjectValueOf(m, TypeWindow2D, window);
  bool hidden = object != kNil && (RecordWord(m, object, WindowFlags) & WN_HIDDEN) != 0;
  for (int i = 0; i < kKeepHeightTries; i++) {
    int now = WndClientRect(window).height();
    if (now == before) return;
    WndPlacement p;
    if (!WndGetPlacement(window, &p)) return;
    p.restored.bottom += before - now;
    WndSetPlacement(window, p);
    // Setting a placement can bring a window on screen, so one flagged hidden is hidden again.
    if (hidden) WndShowWindow(window, kShowHide);
    WndUpdate(window);
  }
}

void RedrawBar(Machine* m, WndHandle window) {
  // Menus made by _CRpopupMenu, and popups appended below them, carry window 0 and have no bar to
  // redraw.
  if (window != 0) KeepClientHeight(m, window, [window] { WndDrawMenuBar(window); });
}

// Pushes a new menu or item value of the record's words and makes its
// object on the channel, the first of the native's args; the value is
// left on the stack top. 0, or -1 for memory.
int PushMenuObject(Machine* m, int32_t args, std::initializer_list<int32_t> words, ObjectType2D type, int32_t handle,
                   ObjectType2D parent_type, int32_t parent_handle) {
  MachineInterface* k = Kernel();
  // args is the native's own argument count; the block pushed here makes it args + 1, with the
  // channel still at index 0.
  if (PushHandleBlock(m, Kind2DMenu, static_cast<int32_t>(words.size())) != 0) return -1;
  Value block = k->StackPeek(m, 0);
  // Read after the allocation, which may have moved it.
  Value channel = NativeArgs(m, args + 1)[0];
  int32_t i = 0;
  for (int32_t w : words) SetRecordWord(m, block, i++, w);
  // The push puts the channel on top of the block; the two pokes swap them, so ObjectCreate finds
  // the value on top and the channel below it.
  if (k->StackPush(m, channel) != 0) return -1;
  k->StackPoke(m, 0, block);
  k->StackPoke(m, 1, channel);
  int r = k->ObjectCreate(m, ObjectTypeNumber(type), handle, ObjectTypeNumber(parent_type), parent_handle);
  return r == 0 ? 0 : -1;
}

MenuHandle MenuOf(Machine* m, Value menu) { return static_cast<MenuHandle>(RecordWord(m, menu, kMenuHandleWord)); }
WndHandle MenuWindow(Machine* m, Value menu) { return static_cast<WndHandle>(RecordWord(m, menu, kMenuWindowWord)); }

// The bitmap's DIB, made when missing; false (with the trace) for a
// destroyed bitmap.
bool PictureDib(Machine* m, Value bitmap, const char* what, uint32_t* dib) {
  *dib = 0;
  // A nil bitmap is accepted with DIB 0, which lets _SETmenuItemBitmaps leave out either picture.
  if (bitmap == kNil) return true;
  int32_t* record = BitmapRecordOf(m, bitmap);
  if (record == nullptr || BitmapDestroyed(record, what)) return false;
  MakeBitmapDib(record);
  *dib = static_cast<uint32_t>(BitmapRecordOf(m, bitmap)[::BitmapDib]);
  return true;
}

// fun [Chn ObjWin] ObjMenu
int Native__CRmenu(Machine* m) {
  NativeArgs a(m, 2);
  WndHandle window = ObjectWindow(m, a[1]);
  if (a.Nil(1) || HandleKind(m, a[1]) != Kind2DWindow) return a.Answer(kNil);
  MenuHandle menu = MenuCreate();
  // Attaching a bar can take client height, so it runs inside KeepClientHeight.
  KeepClientHeight(m, window, [&] { WndSetMenu(window, menu); });
  // The parent word is 0, as the owner is a window; ReleaseMenuObject then skips the removal from
  // a parent menu.
  int r = PushMenuObject(m, 2, {static_cast<int32_t>(menu), 0, static_cast<int32_t>(window)}, TypeMenu2D,
                         static_cast<int32_t>(menu), TypeWindow2D, static_cast<int32_t>(window));
  // Without an object nothing would release the menu later, so it is destroyed here.
  if (r != 0) {
    MenuDestroy(menu);
    return -1;
  }
  return a.Answer(Kernel()->StackPull(m));
}

// fun [Chn ObjMenu I S] ObjMenuItem and fun [Chn ObjMenu I ObjBitmap] ObjMenuItem
int AppendItem(Machine* m, bool picture) {
  NativeArgs a(m, 4);
  if (a.Nil(1) || (picture && a.Nil(3))) return a.Answer(kNil);
  MenuHandle menu = MenuOf(m, a[1]);
  WndHandle window = MenuWindow(m, a[1]);
  uint32_t dib = 0;
  // The bitmap is checked before an id is taken or the menu touched, so a destroyed one changes
  // nothing.
  if (picture && !PictureDib(m, a[3], "_APPitemBitmap : ", &dib)) return a.Answer(kNil);
  uint32_t id = NextItemId(m);
  bool added;
  if (picture) {
    // The append itself runs inside KeepClientHeight, as a picture can change the height of the
    // bar.
    KeepClientHeight(m, window, [&] { added = MenuAppend(menu, MenuFlags(a.Int(2)) | kMenuBitmap, id, nullptr, dib); });
    if (!added) {
      Log2D(LogInfo, "_append_menu_bitmap : Fail to create the item\n");
      return a.Answer(kNil);
    }
  } else {
    std::string label = StringCut(m, a[3], kItemLabelSize);
    added = MenuAppend(menu, MenuFlags(a.Int(2)), id, label.c_str());
    if (!added) Log2D(LogInfo, "ERROR : _append_menu : Can't ADD a menu item\n");
    RedrawBar(m, window);
  }
  // The object's handle is the command id, the same number NextItemId looks up to find ids still
  // in use.
  int r = PushMenuObject(m, 4,
                         {static_cast<int32_t>(id), static_cast<int32_t>(menu), picture ? kItemPicture : kItemText,
                          static_cast<int32_t>(window)},
                         TypeMenuItem2D, static_cast<int32_t>(id), TypeMenu2D, static_cast<int32_t>(menu));
  if (r != 0) return -1;
  Value item = Kernel()->StackPeek(m, 0);
  // The new item is now fifth on the stack, so the arguments are read again with a count of 5.
  // Storing the bitmap in the item keeps it reachable while the item lives.
  if (picture) Kernel()->BlockSetField(m, RefBlock(item), Handle2DSource, NativeArgs(m, 5)[3]);
  return a.Answer(Kernel()->StackPull(m));
}

int Native__APPitem(Machine* m) { return AppendItem(m, false); }
int Native__APPitemBitmap(Machine* m) { return AppendItem(m, true); }

// fun [Chn ObjMenu S] ObjMenu and fun [Chn ObjMenu ObjBitmap] ObjMenu
int AppendPopup(Machine* m, bool picture) {
  NativeArgs a(m, 3);
  if (a.Nil(1)) {
    if (!picture) Log2D(LogInfo, "AppendPopup : Parent Parameter is NIL\n");
    return a.Answer(kNil);
  }
  if (picture && a.Nil(2)) return a.Answer(kNil);
  MenuHandle parent = MenuOf(m, a[1]);
  WndHandle window = MenuWindow(m, a[1]);
  uint32_t dib = 0;
  if (picture && !PictureDib(m, a[2], "_APPpopupBitmap : ", &dib)) return a.Answer(kNil);
  MenuHandle popup = MenuCreate();
  if (picture) {
    bool added = false;
    // The popup's handle takes the place of a command id, and ReleaseMenuObject later uses it to
    // remove the entry from the parent.
    KeepClientHeight(m, window, [&] { added = MenuAppend(parent, kMenuPopup | kMenuBitmap, popup, nullptr, dib); });
    if (!added) Log2D(LogInfo, "_append_popup_bitmap : Fail to create the item\n");
  } else {
    std::string label = StringCut(m, a[2], kPopupLabelSize);
    MenuAppend(parent, kMenuPopup, popup, label.c_str());
    RedrawBar(m, window);
  }
  // The window is copied from the parent menu, so a change several levels down still redraws the
  // right bar.
  int r =
      PushMenuObject(m, 3, {static_cast<int32_t>(popup), static_cast<int32_t>(parent), static_cast<int32_t>(window)},
                     TypeMenu2D, static_cast<int32_t>(popup), TypeMenu2D, static_cast<int32_t>(parent));
  // No object owns the popup after a failure, so it is destroyed here and not by
  // ReleaseMenuObject.
  if (r != 0) {
    MenuDestroy(popup);
    return -1;
  }
  NativeArgs b(m, 4);
  Value block = Kernel()->StackPeek(m, 0);
  // A picture popup keeps its bitmap, index 2, and a text popup its parent menu, index 1. The
  // count of 4 above covers the three arguments and the new value on top.
  Kernel()->BlockSetField(m, RefBlock(block), picture ? Handle2DSource : Handle2DParent, b[picture ? 2 : 1]);
  return a.Answer(Kernel()->StackPull(m));
}

int Native__APPpopup(Machine* m) { return AppendPopup(m, false); }
int Native__APPpopupBitmap(Machine* m) { return AppendPopup(m, true); }

// fun [Chn] ObjMenu
int Native__CRpopupMenu(Machine* m) {
  NativeArgs a(m, 1);
  MenuHandle menu = MenuCreate();
  Log2D(LogDebug, "(DBG) _CRpopupMenu : Menu %d\n", static_cast<int>(menu));
  // Parent and window are both 0, so ReleaseMenuObject removes the menu from no parent, and the
  // natives that redraw a bar skip it.
  if (PushMenuObject(m, 1, {static_cast<int32_t>(menu), 0, 0}, TypeMenu2D, static_cast<int32_t>(menu), TypeWindow2D,
                     0) != 0) {
    MenuDestroy(menu);
    return -1;
  }
  return a.Answer(Kernel()->StackPull(m));
}

// fun [ObjMenuItem fun [ObjMenuItem u0] u1 u0] ObjMenuItem
int Native__CBmenu(Machine* m) { return Kernel()->ObjectSetReflex(m, ObjectTypeNumber(TypeMenuItem2D), 0); }

MenuHandle ItemMenu(Machine* m, Value item) { return static_cast<MenuHandle>(RecordWord(m, item, kItemMenuWord)); }
uint32_t ItemId(Machine* m, Value item) { return static_cast<uint32_t>(RecordWord(m, item, kItemIdWord)); }

int EnableItem(Machine* m, bool enable, const char* nil_message) {
  NativeArgs a(m, 1);
  if (a.Nil(0)) {
    Log2D(LogInfo, "%s", nil_message);
    return a.Answer(kNil);
  }
  // The item is named by its command id within its own menu; flags of 0 enable it again.
  MenuEnable(ItemMenu(m, a[0]), ItemId(m, a[0]), enable ? 0 : kMenuGrayed);
  return a.Answer(a[0]);
}

int Native__ENmenuItem(Machine* m) { return EnableItem(m, true, "EnableMenuItem : Menu parameter is NIL\n"); }
int Native__DImenuItem(Machine* m) { return EnableItem(m, false, "DisableMenuItem : Menu parameter is NIL\n"); }

// The check asked by a state: 1 checks, 0 unchecks, nil or -1 toggles;
// false for any other value.
bool CheckOf(const NativeArgs& a, int32_t index, bool checked_now, bool* check) {
  if (a.Nil(index) || a.Int(index) == -1) {
    *check = !checked_now;
    return true;
  }
  if (a.Int(index) != 0 && a.Int(index) != 1) return false;
  *check = a.Int(index) == 1;
  return true;
}

// fun [ObjMenuItem I] ObjMenuItem
int Native__CHKmenu(Machine* m) {
  NativeArgs a(m, 2);
  if (a.Nil(0)) {
    Log2D(LogInfo, "_check_menu_item : Item is NIL\n");
    return a.Answer(kNil);
  }
  MenuHandle menu = ItemMenu(m, a[0]);
  uint32_t id = ItemId(m, a[0]);
  uint32_t state = MenuState(menu, id, 0);
  bool check = false;
  // An item the menu does not find reports kMenuError and counts as unchecked, so a toggle asks
  // for the check.
  if (!CheckOf(a, 1, state != kMenuError && (state & kMenuChecked) != 0, &check)) {
    Log2D(LogInfo, "_check_menu_item : Etat value unknox\n");
    return a.Answer(a[0]);
  }
  MenuCheck(menu, id, check ? kMenuChecked : 0);
  return a.Answer(a[0]);
}

// fun [ObjMenuItem] I
int Native__GETcheckMenu(Machine* m) {
  NativeArgs a(m, 1);
  if (a.Nil(0)) {
    Log2D(LogInfo, "_get_check_menu_item : Item is NIL\n");
    // -1 sets a nil item apart from an unchecked one, which answers 0.
    return a.Answer(IntValue(-1));
  }
  uint32_t state = MenuState(ItemMenu(m, a[0]), ItemId(m, a[0]), 0);
  return a.Answer(IntValue(state != kMenuError && (state & kMenuChecked) != 0 ? 1 : 0));
}

// fun [ObjMenu I] ObjMenu
int Native__CHKpopup(Machine* m) {
  NativeArgs a(m, 2);
  Log2D(LogDebug, "Passage CHKpopup\r\n");
  if (a.Nil(0)) return a.Answer(kNil);
  MenuHandle popup = MenuOf(m, a[0]);
  MenuHandle parent = static_cast<MenuHandle>(RecordWord(m, a[0], kMenuParentWord));
  // The entry is found by comparing submenus, and its position is what the state and check calls
  // below take. It stays -1 when the parent does not hold the popup.
  int position = -1;
  for (int i = 0; i < MenuItemCount(parent); i++)
    if (MenuSubmenu(parent, i) == popup) position = i;
  if (parent == 0 || position < 0) {
    Log2D(LogDebug, "POS nil for menu\r\n");
    return a.Answer(a[0]);
  }
  uint32_t p = static_cast<uint32_t>(position);
  bool check = false;
  if (CheckOf(a, 1, (MenuState(parent, p, kMenuByPosition) & kMenuChecked) != 0, &check))
    MenuCheck(parent, p, kMenuByPosition | (check ? kMenuChecked : 0));
  return a.Answer(a[0]);
}

// fun [ObjMenuItem ObjBitmap ObjBitmap] ObjMenuItem
int Native__SETmenuItemBitmaps(Machine* m) {
  NativeArgs a(m, 3);
  if (a.Nil(0)) return a.Answer(kNil);
  uint32_t checked = 0, unchecked = 0;
  if (!PictureDib(m, a[1], "_SETmenuItemBitmaps : ", &checked) ||
      !PictureDib(m, a[2], "_SETmenuItemBitmaps : ", &unchecked))
    return a.Answer(kNil);
  // Argument 1 is the picture for the checked state and argument 2 the one for the unchecked
  // state; this call takes them the other way round.
  MenuSetCheckPictures(ItemMenu(m, a[0]), ItemId(m, a[0]), 0, unchecked, checked);
  MachineInterface* k = Kernel();
  // Once a[1] is pushed the stack holds four values, so argument 2 is read with a count of 4. The
  // 2 on top makes StackMakeTuple pair the two bitmaps.
  if (k->StackPush(m, a[1]) != 0 || k->StackPush(m, NativeArgs(m, 4)[2]) != 0 || k->StackPush(m, IntValue(2)) != 0 ||
      k->StackMakeTuple(m) != 0)
    return -1;
  Value pair = k->StackPull(m);
  // One field keeps both bitmaps reachable from the item; a later call replaces the pair.
  k->BlockSetField(m, RefBlock(a[0]), Handle2DSource, pair);
  return a.Answer(a[0]);
}

// fun [ObjMenu] ObjMenu
int Native__PAINTmenu(Machine* m) {
  NativeArgs a(m, 1);
  if (a.Nil(0)) return a.Answer(kNil);
  if (WndHandle window = MenuWindow(m, a[0]); window != 0) {
    WndDrawMenuBar(window);
    WndInvalidate(window, nullptr, true);
    WndUpdate(window);
  }
  return a.Answer(a[0]);
}

// fun [ObjMenuItem] I
int Native__DSmenuItem(Machine* m) {
  NativeArgs a(m, 1);
  if (a.Nil(0)) return a.Answer(kNil);
  // Taken from the record before the item is destroyed, because the redraw below still needs it.
  WndHandle window = static_cast<WndHandle>(RecordWord(m, a[0], kItemWindowWord));
  int r = 0;
  KeepClientHeight(m, window, [&] {
    // Destroying the object leads to ReleaseMenuItemObject, which deletes the entry from the menu.
    // The bar is redrawn inside the same KeepClientHeight, so that height it gives up is taken off
    // the window again.
    r = Kernel()->ObjectDestroyByHandle(m, ObjectTypeNumber(TypeMenuItem2D), static_cast<int32_t>(ItemId(m, a[0])));
    if (window != 0) WndDrawMenuBar(window);
  });
  if (r < 0) return r;
  return a.Answer(IntValue(0));
}

// fun [ObjMenu] I
int Native__DSmenu(Machine* m) {
  NativeArgs a(m, 1);
  if (a.Nil(0)) return a.Answer(IntValue(0));
  WndHandle window = MenuWindow(m, a[0]);
  int r = 0;
  KeepClientHeight(m, window, [&] {
    r = Kernel()->ObjectDestroyByHandle(m, ObjectTypeNumber(TypeMenu2D), static_cast<int32_t>(MenuOf(m, a[0])));
    // Tested again here because destroying the menu object comes first and the window may be gone
    // by then.
    if (window != 0 && WndExists(window)) {
      WndDrawMenuBar(window);
      WndValidate(window);
    }
  });
  if (r < 0) return r;
  if (window != 0 && WndExists(window)) {
    // The window is shown unless its flags say hidden; one without an object counts as not hidden.
    Value object = ObjectValueOf(m, TypeWindow2D, window);
    if (object == kNil || (RecordWord(m, object, WindowFlags) & WN_HIDDEN) == 0) WndShowWindow(window, kShowNormal);
  }
  return a.Answer(IntValue(0));
}

// fun [ObjWin ObjMenu I I I] ObjWin, also _DRAWmenuTree with a tree
int Native__DRAWmenu(Machine* m) {
  NativeArgs a(m, 5);
  if (a.Nil(1)) {
    Log2D(LogInfo, "_DRAWmenu Menu object is NIL\n");
    return a.Answer(a[0]);
  }
  // The main window owns the menu unless argument 0 is a window or a tree.
  WndHandle owner = MainWindow2D();
  int32_t kind = HandleKind(m, a[0]);
  if (!a.Nil(0) && (kind == Kind2DWindow || kind == Kind2DTree)) owner = ObjectWindow(m, a[0]);
  int32_t p = a.Int(4);
  uint32_t flags = kTrackRightButton;
  // Centring wins over left and left over right; bottom wins over top. Without alignment bits the
  // menu is centred both ways; 0x24, left and top, adds no flag, and 0x18 gives right and bottom.
  if ((p & PM_HCENTER_ALIGN) != 0)
    flags |= kTrackCenterAlign;
  else if ((p & PM_LEFT_ALIGN) == 0)
    flags |= (p & PM_RIGHT_ALIGN) != 0 ? kTrackRightAlign : kTrackCenterAlign;
  if ((p & PM_BOTTOM_ALIGN) != 0)
    flags |= kTrackBottomAlign;
  else if ((p & PM_TOP_ALIGN) == 0)
    flags |= kTrackVCenterAlign;
  int x = a.Int(2), y = a.Int(3);
  if ((p & PM_SCREEN) == 0) WndClientToScreen(owner, &x, &y);
  // Tested after the conversion, so it is the screen point (-1, -1) that stands for the pointer's
  // position.
  if (x == -1 && y == -1) InputPointerPosition(&x, &y);
  // The menu is not opened here: the request is kept and a message posted, so the native can
  // answer before HandlePopupMenuMessage starts to track the menu.
  request = {MenuOf(m, a[1]), flags, x, y, owner};
  WndPost(MainWindow2D(), PopupMenuMessage(), 0, 0);
  Log2D(LogInfo, "******End DrawMenu\n");
  return a.Answer(a[0]);
}
// The number in each row is the native's argument count and has to agree with the NativeArgs it
// builds. _DRAWmenuTree shares the native of _DRAWmenu, which accepts both kinds of first
// argument.
const NativeRecord kMenuPackage[] = {
    {"_CRmenu", 2, Native__CRmenu, "fun [Chn ObjWin ] ObjMenu"},
    {"_APPitem", 4, Native__APPitem, "fun [Chn ObjMenu I S ] ObjMenuItem"},
    {"_APPitemBitmap", 4, Native__APPitemBitmap, "fun [Chn ObjMenu I ObjBitmap] ObjMenuItem"},
    {"_APPpopup", 3, Native__APPpopup, "fun [Chn ObjMenu S] ObjMenu"},
    {"_APPpopupBitmap", 3, Native__APPpopupBitmap, "fun [Chn ObjMenu ObjBitmap] ObjMenu"},
    {"_CRpopupMenu", 1, Native__CRpopupMenu, "fun [Chn] ObjMenu"},
    {"_DRAWmenu", 5, Native__DRAWmenu, "fun [ObjWin ObjMenu I I I] ObjWin"},
    {"_DRAWmenuTree", 5, Native__DRAWmenu, "fun [ObjTree ObjMenu I I I] ObjTree"},
    {"_CBmenu", 3, Native__CBmenu, "fun [ObjMenuItem fun [ObjMenuItem u0] u1 u0] ObjMenuItem"},
    {"_ENmenuItem", 1, Native__ENmenuItem, "fun [ObjMenuItem ] ObjMenuItem"},
    {"_DImenuItem", 1, Native__DImenuItem, "fun [ObjMenuItem ] ObjMenuItem"},
    {"_CHKmenu", 2, Native__CHKmenu, "fun [ObjMenuItem I] ObjMenuItem"},
    {"_GETcheckMenu", 1, Native__GETcheckMenu, "fun [ObjMenuItem] I"},
    {"_CHKpopup", 2, Native__CHKpopup, "fun [ObjMenu I] ObjMenu"},
    {"_SETmenuItemBitmaps", 3, Native__SETmenuItemBitmaps, "fun [ObjMenuItem ObjBitmap ObjBitmap] ObjMenuItem"},
    {"_PAINTmenu", 1, Native__PAINTmenu, "fun [ObjMenu] ObjMenu"},
    {"_DSmenuItem", 1, Native__DSmenuItem, "fun [ObjMenuItem] I"},
    {"_DSmenu", 1, Native__DSmenu, "fun [ObjMenu] I"},
};
// Adding or dropping a row means changing this number too.
static_assert(std::size(kMenuPackage) == 18);

}  // namespace

uint32_t PopupMenuMessage() { return popup_menu_message; }
void SetPopupMenuMessage(uint32_t message) { popup_menu_message = message; }

int HandlePopupMenuMessage(Machine*, uint32_t, uint32_t, uint32_t, int32_t, int32_t*) {
  // Copied and cleared before tracking starts, so a request filed while the menu is open is not
  // wiped afterwards.
  PopupRequest shown = request;
  request = PopupRequest{};
  if (shown.menu != 0) MenuTrackPopup(shown.menu, shown.flags, shown.x, shown.y, shown.owner);
  return 1;
}

int ReleaseMenuObject(Machine* m, int32_t, Value value) {
  MenuHandle menu = MenuOf(m, value);
  MenuHandle parent = static_cast<MenuHandle>(RecordWord(m, value, kMenuParentWord));
  // Taken out of the parent before it is destroyed, so the parent is not left with an entry for a
  // dead menu.
  if (parent != 0) MenuRemove(parent, menu, 0);
  MenuDestroy(menu);
  return 0;
}

int ReleaseMenuItemObject(Machine* m, int32_t, Value value) {
  // The entry is found by command id, one reason why live items must not share an id.
  MenuDelete(ItemMenu(m, value), ItemId(m, value), 0);
  return 0;
}

int RegisterMenuPackage(Machine* m) {
  // Each registration starts the ids at 100 again.
  next_item_id = 100;
  return RegisterPackage2D(m, "menu.pkg", kMenuPackage);
}
