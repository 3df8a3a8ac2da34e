// listbox.pkg: list boxes of script windows, their items by position,
// single and multiple selections, the click, double-click and drop reflexes.
#include <string>
#include <vector>

#include "control_create.h"
#include "control_keys.h"
#include "handle_block.h"
#include "item_text.h"
#include "kernel/log.h"
#include "list_natives.h"
#include "native_args.h"
#include "packages.h"
#include "platform/controls/controls.h"
#include "platform/messages/input.h"
#include "registration.h"
#include "script_strings.h"
#include "window_messages.h"
#include "window_natives.h"

namespace {

// Bits of the script's flags argument; ListBoxInfo turns each into a window style or an extended
// style.
constexpr int32_t LB_VSCROLL = 1, LB_NOSELECTION = 2, LB_MULTICOLUMN = 4, LB_BORDER = 8, LB_TABFOCUS = 16,
                  LB_HSCROLL = 32, LB_DOWN = 64, LB_MULTIPLE = 128, LB_DRAGDROP = 256;
// Caps how many selected positions _GETlistMSel asks for, and so the size of its buffer.
constexpr int32_t kMostSelected = 32767;

// The list box class's own procedure, which the subclass procedure calls for every message.
// kListBox hands out its address so that creation can fill it.
WndProc list_class_proc = nullptr;

// Adds the dialog keys and file drops to the class's behaviour. Nothing is swallowed: after its
// own work each message still goes on to the class procedure. Without a machine only the class
// procedure runs.
intptr_t ListBoxSubclassProc(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  Machine* m = KernelMachine();
  if (m != nullptr && message == kMsgKeyUp) {
    // The default button belongs to the parent window, not to the list.
    if (wparam == kVkReturn) PressDefaultButton(m, WndParent(w));
    if (wparam == kVkTab) TabToNextControl(m, w, TypeListBox2D);
  }
  if (m != nullptr && message == kMsgDropFiles) {
    // The 2 is the reflex number that _CBlistDropFile sets; the two must stay equal.
    HandleDropFiles(m, w, static_cast<uint32_t>(wparam), TypeListBox2D, 2);
    // A failing drop reflex ends the machine here, as the buttons' does.
    DeadTest(212);
  }
  return CallClass(list_class_proc, w, message, wparam, lparam);
}

WndCreateInfo ListBoxInfo(const ControlPlacement& p, bool, uint16_t* id) {
  WndCreateInfo info = ControlWindowInfo(kListBoxClass, p);
  info.text = "TestListBox";
  // Set for every list whatever the flags: the first makes the control tell its parent of clicks
  // and selections, the second keeps the height asked for instead of trimming it to whole items.
  info.style |= kListNotify | kListNoIntegralHeight;
  const struct {
    int32_t flag;
    uint32_t style, ex_style;
  } flags[] = {
      {LB_VSCROLL, kStyleVScroll, 0},   {LB_NOSELECTION, kListNoSel, 0},    {LB_MULTICOLUMN, kListMultiColumn, 0},
      {LB_BORDER, kStyleBorder, 0},     {LB_TABFOCUS, kStyleTabStop, 0},    {LB_HSCROLL, kStyleHScroll, 0},
      {LB_DOWN, 0, kExStyleClientEdge}, {LB_MULTIPLE, kListExtendedSel, 0}, {LB_DRAGDROP, 0, kExStyleAcceptFiles}};
  // Flags 9, for example, match LB_VSCROLL and LB_BORDER and add both styles; bits without a row
  // are ignored.
  for (const auto& f : flags)
    if ((p.flags & f.flag) != 0) info.style |= f.style, info.ex_style |= f.ex_style;
  *id = 0;
  return info;
}

// What CreateControl needs to make a list box. The fields are given by position, so their order
// has to follow ControlKind.
const ControlKind kListBox{Kind2DListBox,
                           0,
                           nullptr,
                           false,
                           false,
                           0,
                           nullptr,
                           TypeListBox2D,
                           ListBoxSubclassProc,
                           &list_class_proc,
                           ListBoxInfo,
                           "_CRlist : channel is NIL\n",
                           "_CRlist : Parent is NIL\n",
                           nullptr,
                           "CreateListBox : Parent is'nt a window\n",
                           "_create_list_box : Error in creating the WIN Object : Check the values\n",
                           LogDebug};

// The list box's window, 0 for nil or another kind.
WndHandle ListOf(Machine* m, Value list) { return HandleKind(m, list) == Kind2DListBox ? ObjectWindow(m, list) : 0; }

intptr_t FindExact(WndHandle w, const std::string& text) {
  // Starting at -1 searches from the first item. The result is the first match's position,
  // negative when there is none.
  return WndSend(w, kMsgListFindStringExact, static_cast<uintptr_t>(-1), reinterpret_cast<intptr_t>(text.c_str()));
}

// The arguments are handled by CreateControl; only the description is particular to lists.
int Native__CRlist(Machine* m) { return CreateControl(m, kListBox); }

// fun [ObjList I S] ObjList
int Native__ADDlist(Machine* m) {
  NativeArgs a(m, 3);
  // The string is tested first, so a nil string answers the list as it came, even a nil one.
  if (a.Nil(2)) {
    Log2D(LogInfo, "_ADDlist string is NIL\n");
    return a.Answer(a[0]);
  }
  if (a.Nil(0)) {
    Log2D(LogInfo, "_add_list_item : Object ListBox is NIL\n");
    return a.Answer(kNil);
  }
  WndHandle w = ListOf(m, a[0]);
  // The text is cut to the item limit and copied, so the pointer sent below stays valid during the
  // call.
  std::string text = StringCut(m, a[2], kListItemTextSize);
  intptr_t count = WndSend(w, kMsgListGetCount, 0, 0);
  // -1 appends. With three items, position 1 inserts before the second, while 3, -5 or nil go to
  // the end.
  intptr_t at = a.Nil(1) || a.Int(1) < 0 || a.Int(1) >= count ? -1 : a.Int(1);
  WndSend(w, kMsgListInsertString, static_cast<uintptr_t>(at), reinterpret_cast<intptr_t>(text.c_str()));
  return a.Answer(a[0]);
}

// fun [ObjList I] ObjList
int Native__DELlist(Machine* m) {
  NativeArgs a(m, 2);
  if (!a.Nil(1)) WndSend(ListOf(m, a[0]), kMsgListDeleteString, static_cast<uint32_t>(a.Int(1)), 0);
  return a.Answer(a[0]);
}

// fun [ObjList S] ObjList
int Native__SDELlist(Machine* m) {
  NativeArgs a(m, 2);
  WndHandle w = ListOf(m, a[0]);
  if (w != 0 && !a.Nil(1)) {
    // Removes only the first item with this whole text; duplicates stay.
    intptr_t at = FindExact(w, StringCut(m, a[1], kListItemTextSize));
    if (at >= 0) WndSend(w, kMsgListDeleteString, static_cast<uintptr_t>(at), 0);
  }
  return a.Answer(a[0]);
}

// fun [ObjList I] ObjList
int Native__SELlist(Machine* m) {
  NativeArgs a(m, 2);
  WndHandle w = ListOf(m, a[0]);
  // A nil position is passed as -1. A position the control rejects is logged, and the list is
  // answered all the same.
  int32_t at = a.Nil(1) ? -1 : a.Int(1);
  if (w != 0 && WndSend(w, kMsgListSetCurSel, static_cast<uint32_t>(at), 0) == kListError)
    Log2D(LogInfo, "Wrong position in select_list_item\n");
  return a.Answer(a[0]);
}

// fun [ObjList S] ObjList: the whole text first, then a prefix.
int Native__SSELlist(Machine* m) {
  NativeArgs a(m, 2);
  WndHandle w = ListOf(m, a[0]);
  if (w != 0 && !a.Nil(1)) {
    std::string text = StringCut(m, a[1], kListItemTextSize);
    // The exact search keeps a longer item from winning: with "abcd" before "abc", the text "abc"
    // selects the second, where a prefix search alone would stop at the first.
    intptr_t at = FindExact(w, text);
    if (at >= 0)
      WndSend(w, kMsgListSetCurSel, static_cast<uintptr_t>(at), 0);
    else
      WndSend(w, kMsgListSelectString, static_cast<uintptr_t>(-1), reinterpret_cast<intptr_t>(text.c_str()));
  }
  return a.Answer(a[0]);
}

// fun [ObjList S] I
int Native__POSlist(Machine* m) {
  NativeArgs a(m, 2);
  WndHandle w = ListOf(m, a[0]);
  if (w == 0 || a.Nil(1)) return a.Answer(kNil);
  intptr_t at = FindExact(w, StringCut(m, a[1], kListItemTextSize));
  // Absence is nil, because 0 is the first item's position.
  return a.Answer(at < 0 ? kNil : IntValue(static_cast<int32_t>(at)));
}

// Pushes the pair [position, text]; 0 or -1.
int PushPair(Machine* m, WndHandle w, int32_t at) {
  MachineInterface* k = Kernel();
  // StackMakeTuple takes its field count from the top of the stack, so the order is position,
  // text, then 2. The text is nil if the item has gone. After -1 the values already pushed remain,
  // and callers return -1 at once.
  if (k->StackPush(m, IntValue(at)) != 0 || PushListBoxItemText(m, w, at) != 0 || k->StackPush(m, IntValue(2)) != 0)
    return -1;
  return k->StackMakeTuple(m) != 0 ? -1 : 0;
}

// fun [ObjList] [I S]
int Native__GETlist(Machine* m) {
  NativeArgs a(m, 1);
  WndHandle w = ListOf(m, a[0]);
  // A value that is no list joins the case of no selection: both answer nil.
  intptr_t at = w != 0 ? WndSend(w, kMsgListGetSelection, 0, 0) : kListError;
  if (at < 0) return a.Answer(kNil);
  if (PushPair(m, w, static_cast<int32_t>(at)) != 0) return -1;
  return a.Answer(Kernel()->StackPull(m));
}

// fun [ObjList] [[I S] r1]: built from the last selected item backwards.
int Native__GETlistMSel(Machine* m) {
  NativeArgs a(m, 1);
  MachineInterface* k = Kernel();
  WndHandle w = ListOf(m, a[0]);
  intptr_t n = w != 0 ? WndSend(w, kMsgListGetSelCount, 0, 0) : kListError;
  // Covers an empty selection and a control that refuses the question, as a single-selection list
  // does.
  if (n <= 0) return a.Answer(kNil);
  std::vector<int32_t> selected(static_cast<size_t>(std::min<intptr_t>(n, kMostSelected)));
  // The control says how many positions it wrote, and only those are used below.
  n = WndSend(w, kMsgListGetSelItems, selected.size(), reinterpret_cast<intptr_t>(selected.data()));
  if (n <= 0) return a.Answer(kNil);
  // The nil that ends the script list; each round wraps the list so far in one more cell.
  if (k->StackPush(m, kNil) != 0) return -1;
  // Going backwards puts the first selected item at the head. For positions 1 and 4 the first
  // round makes [[4 text] nil] and the second [[1 text] [[4 text] nil]].
  for (intptr_t i = n; i-- > 0;) {
    if (PushPair(m, w, selected[static_cast<size_t>(i)]) != 0) return -1;
    // Swaps the top two values, as the pair must be the cell's first field and the list so far its
    // second. Everything stays on the stack, where the collector can see it, until the next
    // allocation.
    Value pair = k->StackPeek(m, 0);
    k->StackPoke(m, 0, k->StackPeek(m, 1));
    k->StackPoke(m, 1, pair);
    if (k->StackPush(m, IntValue(2)) != 0 || k->StackMakeTuple(m) != 0) return -1;
  }
  return a.Answer(k->StackPull(m));
}

// fun [ObjList] I
int Native__GETlistCount(Machine* m) {
  NativeArgs a(m, 1);
  if (a.Nil(0)) {
    Log2D(LogInfo, "DBG listbox NIL\n");
    return a.Answer(kNil);
  }
  WndHandle w = ListOf(m, a[0]);
  // The window is checked first, so a destroyed list answers nil and not a count.
  intptr_t n = WndExists(w) ? WndSend(w, kMsgListGetCount, 0, 0) : kListError;
  return a.Answer(n < 0 ? kNil : IntValue(static_cast<int32_t>(n)));
}

int Native__RSTlist(Machine* m) {
  NativeArgs a(m, 1);
  WndSend(ListOf(m, a[0]), kMsgListResetContent, 0, 0);
  return a.Answer(a[0]);
}

int Native__SETlistColumn(Machine* m) {
  NativeArgs a(m, 2);
  // A nil, zero or negative width is ignored and the columns stay as they are.
  if (!a.Nil(1) && a.Int(1) > 0) WndSend(ListOf(m, a[0]), kMsgListSetColumnWidth, static_cast<uint32_t>(a.Int(1)), 0);
  return a.Answer(a[0]);
}

int Native__PAINTlist(Machine* m) {
  NativeArgs a(m, 1);
  // Repaints only the region already waiting, not the whole list.
  PaintPending(ListOf(m, a[0]), false);
  return a.Answer(a[0]);
}

// Reflexes 0, 1 and 2 are click, double-click and drop. The native's three arguments are left on
// the stack for ObjectSetReflex, which also supplies the result.
int Native__CBlistClick(Machine* m) { return Kernel()->ObjectSetReflex(m, ObjectTypeNumber(TypeListBox2D), 0); }
int Native__CBlistDclick(Machine* m) { return Kernel()->ObjectSetReflex(m, ObjectTypeNumber(TypeListBox2D), 1); }
int Native__CBlistDropFile(Machine* m) { return Kernel()->ObjectSetReflex(m, ObjectTypeNumber(TypeListBox2D), 2); }

int Native__DSlist(Machine* m) {
  NativeArgs a(m, 1);
  if (WndHandle w = ListOf(m, a[0]); w != 0) {
    // The kernel finds the object by its window handle and destroys it. A value that is not a list
    // skips this and answers 0; a negative code goes straight back to the machine.
    int r = Kernel()->ObjectDestroyByHandle(m, ObjectTypeNumber(TypeListBox2D), static_cast<int32_t>(w));
    if (r < 0) return r;
  }
  return a.Answer(IntValue(0));
}

// The rows for size, position, showing and enabling reuse the window natives, with only the script
// type naming a list.
const NativeRecord kListBoxPackage[] = {
    {"_CRlist", 7, Native__CRlist, "fun [ Chn ObjWin I I I I I ] ObjList"},
    {"_ADDlist", 3, Native__ADDlist, "fun [ ObjList I S ] ObjList"},
    {"_DELlist", 2, Native__DELlist, "fun [ ObjList I ] ObjList"},
    {"_SDELlist", 2, Native__SDELlist, "fun [ ObjList S ] ObjList"},
    {"_SELlist", 2, Native__SELlist, "fun [ ObjList I ] ObjList"},
    {"_SSELlist", 2, Native__SSELlist, "fun [ ObjList S ] ObjList"},
    {"_POSlist", 2, Native__POSlist, "fun [ ObjList S ] I"},
    {"_GETlist", 1, Native__GETlist, "fun [ObjList] [I S]"},
    {"_GETlistMSel", 1, Native__GETlistMSel, "fun [ObjList  ] [[I S] r1]"},
    {"_GETlistCount", 1, Native__GETlistCount, "fun [ObjList] I"},
    {"_RSTlist", 1, Native__RSTlist, "fun [ObjList] ObjList"},
    {"_SETlistColumn", 2, Native__SETlistColumn, "fun [ObjList I] ObjList"},
    {"_PAINTlist", 1, Native__PAINTlist, "fun [ObjList] ObjList"},
    {"_CBlistClick", 3, Native__CBlistClick, "fun [ ObjList fun [ObjList u0 I S]u1 u0] ObjList"},
    {"_CBlistDclick", 3, Native__CBlistDclick, "fun [ ObjList fun [ObjList u0 I S]u1 u0] ObjList"},
    {"_CBlistDropFile", 3, Native__CBlistDropFile, "fun [ObjList fun[ObjList u0 I I [P r1]] u1 u0] ObjList"},
    {"_DSlist", 1, Native__DSlist, "fun [ ObjList ] I"},
    {"_GETlistSizePosition", 1, Native__GETwindowExSizePosition, "fun [ ObjList ] [ I I I I ]"},
    {"_GETlistPositionSize", 1, Native__GETwindowExPositionSize, "fun [ObjList] [I I I I]"},
    {"_SIZElist", 5, Native__SIZEwindow, "fun [ObjList I I I I ] ObjList"},
    {"_POSITIONlist", 5, Native__POSITIONwindow, "fun [ObjList I I I I ] ObjList"},
    {"_SHOWlist", 2, Native__SHOWwindow, "fun [ObjList I] ObjList"},
    {"_ENlist", 2, Native__ENwindow, "fun [ObjList I] ObjList"},
};
// Stops the build when a row is added or lost without this count being changed.
static_assert(std::size(kListBoxPackage) == 23);

}  // namespace

void PaintPending(WndHandle control, bool whole) {
  if (control == 0) return;
  // The region is read before anything is invalidated, since invalidating would change it. If
  // nothing waits for painting, the control is left alone.
  Rect r = WndUpdateRect(control);
  if (r.Empty()) return;
  WndInvalidate(control, whole ? nullptr : &r, true);
  // Sent, not queued, so the painting is done when this returns.
  WndSend(control, kMsgPaint, 0, 0);
}

int RegisterListBoxPackage(Machine* m) { return RegisterPackage2D(m, "listbox.pkg", kListBoxPackage); }
