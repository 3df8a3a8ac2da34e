// listtab.pkg and iwnhead.pkg: report list views with columns, items,
// parameters and small images, sorted by a script's comparison; headers.
#include "listtab_package.h"

#include <string>

#include "control_create.h"
#include "handle_block.h"
#include "kernel/log.h"
#include "native_args.h"
#include "packages.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/messages/window_state.h"
#include "reflexes.h"
#include "registration.h"
#include "script_strings.h"
#include "window_natives.h"

namespace {

constexpr int32_t LV_BORDER = 1, LV_DOWN = 2, LV_SMALLICON = 4, LV_LIST = 8, LV_SINGLESEL = 16;
constexpr int32_t ET_ALIGN_CENTER = 4, ET_ALIGN_LEFT = 8, ET_ALIGN_RIGHT = 256;
constexpr int32_t kTabRecordWords = 6;  // the window first, then x, y, width, height, flags
constexpr int32_t kTextSize = 33000;

// The error of the comparison reflex that ended a sort.
int sort_error = 0;

// Answers 0 for a value of any other kind, so a header handed to a list view native finds no
// window, and the callers that test for 0 leave the control alone.
WndHandle TabOf(Machine* m, Value v, int32_t kind) { return HandleKind(m, v) == kind ? ObjectWindow(m, v) : 0; }

// (channel, parent, x, y, width, height, flags) -> a list view or header.
int CreateTab(Machine* m, bool header) {
  MachineInterface* k = Kernel();
  NativeArgs a(m, 7);
  // A nil parent is not a kernel error: the script gets nil back and the native returns 0.
  if (a.Nil(1)) {
    Log2D(LogInfo, header ? "(ERROR) _CRheader : Parent is NIL\n" : "(ERROR) _CRlistTab : Parent is NIL\n");
    return a.Answer(kNil);
  }
  // All the arguments must be read before the block is pushed, because NativeArgs counts down from
  // the top of the stack. With one more value on top, a[1] would read the slot of a[2].
  WndHandle parent = static_cast<WndHandle>(RecordWord(m, a[1], WindowHandle));
  int32_t x = a.Int(2), y = a.Int(3), width = a.Int(4), height = a.Int(5), flags = a.Int(6);
  if (PushHandleBlock(m, header ? Kind2DHeader : Kind2DListTab, kTabRecordWords) != 0) {
    Log2D(LogDebug, "(ERROR) _CRlistTab : Error in alloc ULVEK Memory\n");
    return -1;
  }
  Value block = k->StackPeek(m, 0);
  k->BlockSetField(m, RefBlock(block), Handle2DParent, IntValue(0));
  // Word 0 stays 0 until the window exists; the geometry and flags are recorded as the script gave
  // them.
  const int32_t words[] = {0, x, y, width, height, flags};
  for (int32_t i = 0; i < kTabRecordWords; i++) SetRecordWord(m, block, i, words[i]);
  ControlsRegisterClasses();
  WndCreateInfo info;
  info.class_name = header ? kHeaderClass : kListViewClass;
  info.text = "";
  info.style = kStyleChild;
  // The flags shape only a list view; a header just keeps them in its record.
  if (header) {
    info.style |= kHeaderButtons;
  } else {
    info.style |= kListViewNoSortHeader;
    // Small icons win over the list layout, and with neither flag the view is a report. Flags 12
    // (4 + 8) give small icons, 8 gives a list and 17 gives a bordered, single-selection report.
    info.style |= (flags & LV_SMALLICON) != 0 ? kListViewSmallIcon
                  : (flags & LV_LIST) != 0    ? kListViewList
                                              : kListViewReport;
    if ((flags & LV_SINGLESEL) != 0) info.style |= kListViewSingleSel;
    if ((flags & LV_BORDER) != 0) info.style |= kStyleBorder;
    if ((flags & LV_DOWN) != 0) info.ex_style |= kExStyleClientEdge;
  }
  info.x = x, info.y = y, info.width = width, info.height = height;
  info.parent = parent;
  WndHandle window = WndCreateWindow(info);
  if (window == 0)
    return DropControlBlock(m, a, LogInfo,
                            header ? "(ERROR) _CRheader : Error in creating the WIN95 Object - Check the values\n"
                                   : "(ERROR) _CRlistTab : Error in creating the WIN95 Object - Check the values\n");
  SetRecordWord(m, k->StackPeek(m, 0), 0, static_cast<int32_t>(window));
  // With an empty callback mask the control keeps all item states itself and asks its owner for
  // none.
  if (!header) WndSend(window, kMsgListViewSetCallbackMask, 0, 0);
  // The arguments lie under the block now.
  return ShowControlObject(m, a, NativeArgs(m, 8)[0], header ? TypeHeader2D : TypeListTab2D, window, parent);
}

int Native__CRlistTab(Machine* m) { return CreateTab(m, false); }
int Native__CRheader(Machine* m) { return CreateTab(m, true); }

// fun [ObjListTab I I I S] ObjListTab
int Native__ADDlistTabColumn(Machine* m) {
  NativeArgs a(m, 5);
  WndHandle w = TabOf(m, a[0], Kind2DListTab);
  // A wrong first argument is answered back unchanged, without an error code, so script calls can
  // still be chained.
  if (w == 0) return a.Answer(a[0]);
  // The column points into this string, so it has to outlive the insert message below.
  std::string title = StringCut(m, a[4], kTextSize);
  int32_t align = a.Int(3);
  ListViewColumn c;
  // A nil title leaves the text bit out of the mask, so the column is inserted without a text.
  c.mask = kColumnFormat | kColumnWidth | kColumnSubItem | (a.Nil(4) ? 0 : kColumnText);
  // The tests run center, left, right and the first match wins: 264 (256 + 8) aligns left, as does
  // a value with none of the three bits.
  c.format = (align & ET_ALIGN_CENTER) != 0  ? kFormatCenter
             : (align & ET_ALIGN_LEFT) != 0  ? kFormatLeft
             : (align & ET_ALIGN_RIGHT) != 0 ? kFormatRight
                                             : kFormatLeft;
  c.width = a.Int(2);
  c.text = title.c_str();
  c.sub_item = a.Int(1);
  // A negative position is raised to 0 before the cast, which would otherwise turn -1 into
  // 4294967295.
  WndSend(w, kMsgListViewInsertColumn, static_cast<uint32_t>(std::max(a.Int(1), 0)), reinterpret_cast<intptr_t>(&c));
  WndUpdate(w);
  return a.Answer(a[0]);
}

// fun [ObjListTab I] ObjListTab: no column is removed.
int Native__DELlistTabColumn(Machine* m) { return NativeArgs(m, 2).Answer(NativeArgs(m, 2)[0]); }

// fun [ObjListTab I I S] ObjListTab
int Native__ADDlistTabItem(Machine* m) {
  NativeArgs a(m, 4);
  WndHandle w = TabOf(m, a[0], Kind2DListTab);
  if (w == 0) return a.Answer(a[0]);
  std::string text = StringCut(m, a[3], kTextSize);
  ListViewItem item;
  item.mask = kItemText | kItemParam;
  // A nil position inserts the item at the front.
  item.item = a.Nil(1) ? 0 : a.Int(1);
  item.text = text.c_str();
  // This number is what a sort later hands to the comparison, so it must identify the item to the
  // script.
  item.param = a.Int(2);
  // A refused insertion is only logged; the script still gets its list view back and cannot tell.
  if (WndSend(w, kMsgListViewInsertItem, 0, reinterpret_cast<intptr_t>(&item)) < 0)
    Log2D(LogDebug, "(ERROR) _ADDlistTabITem failed\n");
  WndUpdate(w);
  return a.Answer(a[0]);
}

// Sets one field of an item by its mask; nil item: nothing.
int SetItem(Machine* m, int32_t args, uint32_t mask) {
  // The count must be the calling native's own argument count, since a[0] is looked up at depth
  // args - 1.
  NativeArgs a(m, args);
  WndHandle w = TabOf(m, a[0], Kind2DListTab);
  if (w == 0 || a.Nil(1)) return a.Answer(a[0]);
  std::string text;
  ListViewItem item;
  item.mask = mask;
  item.item = a.Int(1);
  // The mask also decides how the arguments are read: for a text the third is the column and the
  // fourth the string, while for a parameter or an image the third is the value itself.
  if (mask == kItemText) {
    item.sub_item = a.Int(2);
    text = StringCut(m, a[3], kTextSize);
    item.text = a.Nil(3) ? nullptr : text.c_str();
  }
  if (mask == kItemParam) item.param = a.Int(2);
  // A nil image index falls back to image 0 instead of removing the image.
  if (mask == kItemImage) item.image = a.Nil(2) ? 0 : a.Int(2);
  WndSend(w, kMsgListViewSetItem, 0, reinterpret_cast<intptr_t>(&item));
  return a.Answer(a[0]);
}

// The counts 4, 3 and 3 repeat those in the package table and have to change together with them.
int Native__SETlistTabItem(Machine* m) { return SetItem(m, 4, kItemText); }
int Native__SETlistTabParam(Machine* m) { return SetItem(m, 3, kItemParam); }
int Native__SETlistTabBitmap(Machine* m) { return SetItem(m, 3, kItemImage); }

// fun [ObjListTab ObjBitmapList] ObjListTab: the view shows the list's
// images but does not keep the list (its object does).
int Native__SETlistTabBitmaps(Machine* m) {
  NativeArgs a(m, 2);
  WndHandle w = TabOf(m, a[0], Kind2DListTab);
  // A second argument of another kind sends nothing, so the images already shown stay.
  if (w != 0 && HandleKind(m, a[1]) == Kind2DBitmapList)
    WndSend(w, kMsgListViewSetImageList, 1, RecordWord(m, a[1], 0));
  return a.Answer(a[0]);
}

int Native__DELlistTabItem(Machine* m) {
  NativeArgs a(m, 2);
  WndHandle w = TabOf(m, a[0], Kind2DListTab);
  // Nil and negative positions are stopped here, before the unsigned cast would make them huge.
  if (w != 0 && !a.Nil(1) && a.Int(1) >= 0) WndSend(w, kMsgListViewDeleteItem, static_cast<uint32_t>(a.Int(1)), 0);
  return a.Answer(a[0]);
}

// Only the items go; the columns stay.
int Native__RSTlistTab(Machine* m) {
  NativeArgs a(m, 1);
  WndSend(TabOf(m, a[0], Kind2DListTab), kMsgListViewDeleteAllItems, 0, 0);
  return a.Answer(a[0]);
}

int Native__GETlistTabCount(Machine* m) {
  NativeArgs a(m, 1);
  WndHandle w = TabOf(m, a[0], Kind2DListTab);
  // An argument that is no list view counts 0, the same as an empty one.
  return a.Answer(IntValue(static_cast<int32_t>(w != 0 ? WndSend(w, kMsgListViewGetItemCount, 0, 0) : 0)));
}

// Slot 0 holds the comparison used by _SORTlistTab. The arguments are left on the stack for
// ObjectSetReflex, whose code is this native's result.
int Native__CBlistTabSort(Machine* m) {
  Log2D(LogInfo, "REGISTER REFLEX\n");
  int r = Kernel()->ObjectSetReflex(m, ObjectTypeNumber(TypeListTab2D), 0);
  Log2D(LogDebug, "res = %d\n", r);
  return r;
}
// Slots 1 to 3 belong to column, double click and selection; they must stay below the reflex count
// that the list view type is registered with, which is 5.
int Native__CBlistTabColumn(Machine* m) { return Kernel()->ObjectSetReflex(m, ObjectTypeNumber(TypeListTab2D), 1); }
int Native__CBlistTabDClick(Machine* m) { return Kernel()->ObjectSetReflex(m, ObjectTypeNumber(TypeListTab2D), 2); }
int Native__CBlistTabSelect(Machine* m) { return Kernel()->ObjectSetReflex(m, ObjectTypeNumber(TypeListTab2D), 3); }

// The list view's comparison: reflex 0 with both parameters; without a
// reflex the larger parameter comes first.
int CompareListTabItems(intptr_t first, intptr_t second, intptr_t sort) {
  // The control passes only three numbers to its callback, so the machine is fetched from the
  // kernel; the third number is the handle of the window being sorted.
  Machine* m = KernelMachine();
  Log2D(LogDebug, "lparamsort %d\n", static_cast<int>(sort));
  int r = ReflexStart(m, TypeListTab2D, static_cast<uint32_t>(sort), 0);
  if (r == 1 || r == -1) {
    Log2D(LogDebug, "reflexe pas trouve\n");
    // Parameters 3 and 5 give 1, which puts the item with 5 ahead; 5 and 3 give 0 and keep their
    // order.
    return first <= second ? 1 : 0;
  }
  if (r != 0) {
    // The callback can return only a comparison result, so the kernel's code travels through
    // sort_error and the sort is told to stop.
    sort_error = r;
    return kSortAbort;
  }
  Log2D(LogDebug, "reflexe trouve\n");
  r = ReflexFinish(m, {static_cast<int32_t>(first), static_cast<int32_t>(second)});
  if (r != 0) {
    sort_error = r;
    return kSortAbort;
  }
  // Index 0 is the top of the stack, so -2 is a slot already popped; it must be read before
  // anything is pushed over it.
  Value answer = Kernel()->StackPeek(m, -2);
  // Only an integer 0 from the script counts as 0; every other answer, -1 included, becomes 1.
  return answer == IntValue(0) ? 0 : 1;
}

// fun [ObjListTab] ObjListTab
int Native__SORTlistTab(Machine* m) {
  NativeArgs a(m, 1);
  WndHandle w = TabOf(m, a[0], Kind2DListTab);
  if (w == 0) return a.Answer(a[0]);
  Log2D(LogDebug, "HANDLER = %d\n", static_cast<int>(w));
  // Cleared first, or the failure of an earlier sort would be reported again.
  sort_error = 0;
  // The window travels as the message's first parameter and reaches the comparison as its sort
  // argument, where it selects the object whose reflex runs.
  WndSend(w, kMsgListViewSortItems, w, reinterpret_cast<intptr_t>(&CompareListTabItems));
  if (sort_error != 0) return sort_error;
  return a.Answer(a[0]);
}

int Native__DSlistTab(Machine* m) {
  NativeArgs a(m, 1);
  if (WndHandle w = TabOf(m, a[0], Kind2DListTab); w != 0) {
    // Destruction goes through the kernel's object, whose registered destructor closes the window.
    // Only a negative code is passed on; otherwise the script gets 0, even when the argument was
    // no list view.
    int r = Kernel()->ObjectDestroyByHandle(m, ObjectTypeNumber(TypeListTab2D), static_cast<int32_t>(w));
    if (r < 0) return r;
  }
  return a.Answer(IntValue(0));
}

// fun [ObjHead I I I S] ObjHead
int Native__ADDheaderColumn(Machine* m) {
  NativeArgs a(m, 5);
  WndHandle w = TabOf(m, a[0], Kind2DHeader);
  if (w == 0) return a.Answer(a[0]);
  std::string text = StringCut(m, a[4], kTextSize);
  // Header columns are described by the same record as list view columns.
  ListViewColumn c;
  c.mask = kColumnWidth | (a.Nil(4) ? 0 : kColumnText);
  c.width = a.Int(2);
  c.text = a.Nil(4) ? nullptr : text.c_str();
  WndSend(w, kMsgHeaderInsertItem, static_cast<uint32_t>(std::max(a.Int(1), 0)), reinterpret_cast<intptr_t>(&c));
  WndUpdate(w);
  return a.Answer(a[0]);
}

// Each row gives the script name, argument count, function and script type. The count must equal
// the one the function gives NativeArgs, or it reads the wrong slots. The last five rows reuse
// natives shared with other windows.
const NativeRecord kListTabPackage[] = {
    {"_CRlistTab", 7, Native__CRlistTab, "fun [Chn ObjWin I I I I I] ObjListTab"},
    {"_ADDlistTabColumn", 5, Native__ADDlistTabColumn, "fun [ObjListTab I I I S] ObjListTab"},
    {"_DELlistTabColumn", 2, Native__DELlistTabColumn, "fun [ObjListTab I] ObjListTab"},
    {"_ADDlistTabItem", 4, Native__ADDlistTabItem, "fun [ObjListTab I I S] ObjListTab"},
    {"_SETlistTabItem", 4, Native__SETlistTabItem, "fun [ObjListTab I I S] ObjListTab"},
    {"_SETlistTabParam", 3, Native__SETlistTabParam, "fun [ObjListTab I I] ObjListTab"},
    {"_SETlistTabBitmaps", 2, Native__SETlistTabBitmaps, "fun [ObjListTab ObjBitmapList] ObjListTab"},
    {"_SETlistTabBitmap", 3, Native__SETlistTabBitmap, "fun [ObjListTab I BitmapIndex]ObjListTab"},
    {"_DELlistTabItem", 2, Native__DELlistTabItem, "fun [ObjListTab I] ObjListTab"},
    {"_RSTlistTab", 1, Native__RSTlistTab, "fun [ObjListTab] ObjListTab"},
    {"_GETlistTabCount", 1, Native__GETlistTabCount, "fun [ObjListTab] I"},
    {"_CBlistTabSort", 3, Native__CBlistTabSort, "fun [ObjListTab fun[ObjListTab u0 I I] I u0] ObjListTab"},
    {"_SORTlistTab", 1, Native__SORTlistTab, "fun [ObjListTab] ObjListTab"},
    {"_CBlistTabColumn", 3, Native__CBlistTabColumn, "fun [ObjListTab fun[ObjListTab u0 I]u1 u0]ObjListTab"},
    {"_CBlistTabDClick", 3, Native__CBlistTabDClick, "fun [ObjListTab fun[ObjListTab u0 I I] u1 u0] ObjListTab"},
    {"_CBlistTabSelect", 3, Native__CBlistTabSelect, "fun [ObjListTab fun[ObjListTab u0 I] u1 u0] ObjListTab"},
    {"_DSlistTab", 1, Native__DSlistTab, "fun [ObjListTab] I"},
    {"_GETlistTabSizePosition", 1, Native__GETwindowExSizePosition, "fun [ObjListTab] [I I I I]"},
    {"_GETlistTabPositionSize", 1, Native__GETwindowExPositionSize, "fun [ObjListTab] [I I I I]"},
    {"_SIZElistTab", 5, Native__SIZEwindow, "fun [ObjListTab I I I I] ObjListTab"},
    {"_POSITIONlistTab", 5, Native__POSITIONwindow, "fun [ObjListTab I I I I] ObjListTab"},
    {"_ENlistTab", 2, Native__ENwindow, "fun [ObjListTab I] ObjListTab"},
};
// A row lost or added by accident stops the build.
static_assert(std::size(kListTabPackage) == 22);

const NativeRecord kHeaderPackage[] = {
    {"_CRheader", 7, Native__CRheader, "fun [Chn ObjWin I I I I I] ObjHead"},
    {"_ADDheaderColumn", 5, Native__ADDheaderColumn, "fun [ObjHead I I I S] ObjHead"},
};

}  // namespace

// fun [ObjListTab I] ObjListTab
int Native__SELlistTabItem(Machine* m) {
  NativeArgs a(m, 2);
  WndHandle w = TabOf(m, a[0], Kind2DListTab);
  // -1 (and any other position before the first) changes nothing.
  if (w == 0 || a.Nil(1) || a.Int(1) < 0) return a.Answer(kNil);
  WndSetFocus(w);
  ListViewItem item;
  item.state = kStateFocused | kStateSelected;
  // The mask names the bits to change and the state their new values, so cut and drop highlighting
  // are cleared while focus and selection are set.
  item.state_mask = kStateFocused | kStateSelected | kStateCut | kStateDropHilited;
  WndSend(w, kMsgListViewSetItemState, static_cast<uint32_t>(a.Int(1)), reinterpret_cast<intptr_t>(&item));
  return a.Answer(a[0]);
}

int RegisterListTabPackage(Machine* m) { return RegisterPackage2D(m, "listtab.pkg", kListTabPackage); }
int RegisterHeaderPackage(Machine* m) { return RegisterPackage2D(m, "iwnhead.pkg", kHeaderPackage); }
