// box.pkg: combo boxes of script windows, a selection field over a list
// that drops down; their items by position and the selection reflex.
#include <string>

#include "control_create.h"
#include "handle_block.h"
#include "item_text.h"
#include "kernel/log.h"
#include "list_natives.h"
#include "native_args.h"
#include "packages.h"
#include "platform/controls/controls.h"
#include "registration.h"
#include "script_strings.h"
#include "window_natives.h"

namespace {

// These bits are combined by adding: 6 is CB_SORT with CB_NOEDIT, a sorted box whose field can't
// be typed in.
constexpr int32_t CB_AHSCROLL = 1, CB_SORT = 2, CB_NOEDIT = 4, CB_TABFOCUS = 8, CB_DOWN = 16;
constexpr int32_t kComboTextSize = 1024;

WndProc combo_class_proc = nullptr;  // combo boxes keep their class's own

// Turns the script's flags into window styles; CreateControl is handed it through kComboBox. Flags
// 17, for example, give an editable drop-down with a scrolling field and a client edge. The
// identifier stays 0, in dialogs too.
WndCreateInfo ComboBoxInfo(const ControlPlacement& p, bool dialog, uint16_t* id) {
  WndCreateInfo info = ControlWindowInfo(kComboBoxClass, p);
  info.style |= kStyleVScroll | kComboHasStrings;
  info.style |= (p.flags & CB_NOEDIT) != 0 ? kComboDropDownList : kComboDropDown;
  if ((p.flags & CB_AHSCROLL) != 0) info.style |= kComboAutoHScroll;
  if ((p.flags & CB_SORT) != 0) info.style |= kComboSort;
  // Outside a dialog CB_TABFOCUS has no effect.
  if (dialog && (p.flags & CB_TABFOCUS) != 0) info.style |= kStyleTabStop;
  if ((p.flags & CB_DOWN) != 0) info.ex_style |= kExStyleClientEdge;
  *id = 0;
  return info;
}

// The entries go by position, so a new one must keep the order of ControlKind's fields. Where the
// button kinds name a subclass procedure, this one has nullptr.
const ControlKind kComboBox{Kind2DComboBox,
                            kComboTextSize,
                            nullptr,
                            false,
                            false,
                            0,
                            nullptr,
                            TypeComboBox2D,
                            nullptr,
                            &combo_class_proc,
                            ComboBoxInfo,
                            "_CRcombo : channel NIL\n",
                            "_CRcombo : parent NIL\n",
                            nullptr,
                            "CreateComboBox : Parent is'nt a window\n",
                            "_create_combo_box : Error in creating the WIN Object : Check the values\n",
                            LogDebug};

int Native__CRcombo(Machine* m) { return CreateControl(m, kComboBox); }

// The combo's window, or 0 with the message logged for nil.
WndHandle ComboOf(Machine* m, Value combo, const char* nil_message) {
  // Nil and a value of another kind both give 0, but just nil is logged. A caller that must tell
  // them apart tests for nil itself.
  if (combo == kNil) {
    Log2D(LogInfo, "%s", nil_message);
    return 0;
  }
  return HandleKind(m, combo) == Kind2DComboBox ? ObjectWindow(m, combo) : 0;
}

// Gives the index of the item with this whole text, or a negative number when there is none. The
// start index of -1 makes the search begin at the first item. The text is cut to the same size as
// in Native__ADDcombo, so an item that was shortened when added is still found by its full text.
intptr_t FindExact(Machine* m, WndHandle w, Value text) {
  std::string t = StringCut(m, text, kListItemTextSize);
  return WndSend(w, kMsgComboFindStringExact, static_cast<uintptr_t>(-1), reinterpret_cast<intptr_t>(t.c_str()));
}

// fun [ObjBox I S] ObjBox
int Native__ADDcombo(Machine* m) {
  NativeArgs a(m, 3);
  if (a.Nil(0)) {
    Log2D(LogInfo, "AddComboItem : Combo Box is NIL\n");
    return a.Answer(kNil);
  }
  if (HandleKind(m, a[0]) != Kind2DComboBox) {
    Log2D(LogInfo, "AddComboItem : It is not a combo box\n");
    return a.Answer(kNil);
  }
  WndHandle w = ObjectWindow(m, a[0]);
  std::string text = StringCut(m, a[2], kListItemTextSize);
  intptr_t count = WndSend(w, kMsgComboGetCount, 0, 0);
  // Appending goes by the sorted rule when the box sorts.
  bool append = a.Nil(1) || a.Int(1) < 0 || a.Int(1) >= count;
  // With three items, position 1 inserts before the second one, while nil, -1, 3 and 7 all append.
  // An empty box has count 0, so there position 0 appends as well. An inserted item stays where it
  // was put, even in a sorted box.
  intptr_t r = append ? WndSend(w, kMsgComboAddString, 0, reinterpret_cast<intptr_t>(text.c_str()))
                      : WndSend(w, kMsgComboInsertString, static_cast<uint32_t>(a.Int(1)),
                                reinterpret_cast<intptr_t>(text.c_str()));
  // A negative result means the box refused the item. The window must also still exist for the
  // script to get its box back.
  return a.Answer(r < 0 || !WndExists(w) ? kNil : a[0]);
}

// fun [ObjBox I] ObjBox
int Native__DELcombo(Machine* m) {
  NativeArgs a(m, 2);
  if (a.Nil(0)) {
    Log2D(LogInfo, "DelComboItem : combo Box is NIL\n");
    return a.Answer(kNil);
  }
  // Nil has been logged and answered above, so the message here is never shown.
  WndHandle w = ComboOf(m, a[0], "");
  // Position -1 becomes 4294967295, which names no item. The result of the delete isn't looked at:
  // the script gets its box back either way.
  if (!a.Nil(1)) WndSend(w, kMsgComboDeleteString, static_cast<uint32_t>(a.Int(1)), 0);
  return a.Answer(a[0]);
}

// fun [ObjBox S] ObjBox
int Native__SDELcombo(Machine* m) {
  NativeArgs a(m, 2);
  // The lookup comes before the nil test because it writes the log line. A value of another kind
  // passes that test and is answered unchanged.
  WndHandle w = ComboOf(m, a[0], "DelComboString : combo Box is NIL\n");
  if (a.Nil(0)) return a.Answer(kNil);
  // One match is deleted for each call; further items with the same text stay.
  if (w != 0 && !a.Nil(1))
    if (intptr_t at = FindExact(m, w, a[1]); at >= 0) WndSend(w, kMsgComboDeleteString, static_cast<uintptr_t>(at), 0);
  return a.Answer(a[0]);
}

// fun [ObjBox S] I
int Native__POScombo(Machine* m) {
  NativeArgs a(m, 2);
  WndHandle w = ComboOf(m, a[0], "DelComboString : combo Box is NIL\n");
  if (w == 0 || a.Nil(1)) return a.Answer(kNil);
  intptr_t at = FindExact(m, w, a[1]);
  // Positions count from 0, so a missing text has to be nil to differ from the first item.
  return a.Answer(at < 0 ? kNil : IntValue(static_cast<int32_t>(at)));
}

// fun [ObjBox I] ObjBox
int Native__SELcombo(Machine* m) {
  NativeArgs a(m, 2);
  WndHandle w = ComboOf(m, a[0], "SelectCombo : Combo Box is NIL\n");
  if (w == 0) return a.Answer(kNil);
  // Nil stands for -1, the index that asks a combo box for no selection.
  int32_t at = a.Nil(1) ? -1 : a.Int(1);
  return a.Answer(WndSend(w, kMsgComboSetCurSel, static_cast<uint32_t>(at), 0) == kListError ? kNil : a[0]);
}

// fun [ObjBox S] ObjBox: whole texts only.
int Native__SSELcombo(Machine* m) {
  NativeArgs a(m, 2);
  WndHandle w = ComboOf(m, a[0], "SelectCombo : Combo Box is NIL\n");
  if (w == 0 || a.Nil(1)) return a.Answer(kNil);
  // Finding first and selecting by index keeps out the prefix matches that the combo box's own
  // select-by-text message would accept.
  intptr_t at = FindExact(m, w, a[1]);
  if (at < 0 || WndSend(w, kMsgComboSetCurSel, static_cast<uintptr_t>(at), 0) == kListError) return a.Answer(kNil);
  return a.Answer(a[0]);
}

// fun [ObjBox] [I S]
int Native__GETcombo(Machine* m) {
  NativeArgs a(m, 1);
  MachineInterface* k = Kernel();
  WndHandle w = ComboOf(m, a[0], "GetComboSelection : Combo Box is NIL");
  if (w == 0) return a.Answer(kNil);
  int32_t at = static_cast<int32_t>(WndSend(w, kMsgComboGetSelection, 0, 0));
  // The index, the text and the tuple's size 2 are pushed in that order, since StackMakeTuple
  // builds the pair from them. The first step that fails ends the chain. With no selection the
  // index is -1.
  if (k->StackPush(m, IntValue(at < 0 ? -1 : at)) != 0 || PushItemText(m, w, at, true) != 0 ||
      k->StackPush(m, IntValue(2)) != 0 || k->StackMakeTuple(m) != 0)
    return -1;
  return a.Answer(k->StackPull(m));
}

// fun [ObjBox] I
int Native__GETcomboCount(Machine* m) {
  NativeArgs a(m, 1);
  WndHandle w = ComboOf(m, a[0], "GetComboCount : Combo Box is NIL\n");
  // An empty box answers 0, so a box that is gone has to answer nil.
  if (!WndExists(w)) return a.Answer(kNil);
  return a.Answer(IntValue(static_cast<int32_t>(WndSend(w, kMsgComboGetCount, 0, 0))));
}

int Native__RSTcombo(Machine* m) {
  NativeArgs a(m, 1);
  WndHandle w = ComboOf(m, a[0], "ResetCombo : Combo Box is NIL\n");
  WndSend(w, kMsgComboResetContent, 0, 0);
  return a.Answer(a[0]);
}

int Native__PAINTcombo(Machine* m) {
  NativeArgs a(m, 1);
  if (HandleKind(m, a[0]) == Kind2DComboBox) PaintPending(ObjectWindow(m, a[0]), true);
  return a.Answer(a[0]);
}

// The kernel works on the three arguments where they lie on the stack, and its result is the
// native's own.
int Native__CBcombo(Machine* m) { return Kernel()->ObjectSetReflex(m, ObjectTypeNumber(TypeComboBox2D), 0); }

int Native__DScombo(Machine* m) {
  NativeArgs a(m, 1);
  if (HandleKind(m, a[0]) == Kind2DComboBox) {
    // The kernel finds the object by its type and window handle, not by the script value. A
    // negative result goes up as the native's error; other kinds of value are left alone and
    // answer 0.
    int r = Kernel()->ObjectDestroyByHandle(m, ObjectTypeNumber(TypeComboBox2D),
                                            static_cast<int32_t>(ObjectWindow(m, a[0])));
    if (r < 0) return r;
  }
  return a.Answer(IntValue(0));
}

// The number in each row is the count of arguments and must agree with what the native takes:
// _ADDcombo has 3, as in its NativeArgs. The last six rows use the natives shared by all windows.
const NativeRecord kBoxPackage[] = {
    {"_CRcombo", 8, Native__CRcombo, "fun [ Chn ObjWin I I I I I S ] ObjBox"},
    {"_ADDcombo", 3, Native__ADDcombo, "fun [ ObjBox I S ] ObjBox"},
    {"_DELcombo", 2, Native__DELcombo, "fun [ ObjBox I ] ObjBox"},
    {"_SDELcombo", 2, Native__SDELcombo, "fun [ ObjBox S ] ObjBox"},
    {"_POScombo", 2, Native__POScombo, "fun [ ObjBox S ] I"},
    {"_SELcombo", 2, Native__SELcombo, "fun [ ObjBox I ] ObjBox"},
    {"_SSELcombo", 2, Native__SSELcombo, "fun [ ObjBox S ] ObjBox"},
    {"_GETcombo", 1, Native__GETcombo, "fun [ ObjBox ] [I S]"},
    {"_GETcomboCount", 1, Native__GETcomboCount, "fun [ ObjBox ] I"},
    {"_RSTcombo", 1, Native__RSTcombo, "fun [ ObjBox ] ObjBox"},
    {"_PAINTcombo", 1, Native__PAINTcombo, "fun [ ObjBox ] ObjBox"},
    {"_CBcombo", 3, Native__CBcombo, "fun [ ObjBox fun [ ObjBox u0 I S] u1 u0] ObjBox"},
    {"_DScombo", 1, Native__DScombo, "fun [ ObjBox ] I"},
    {"_GETcomboSizePosition", 1, Native__GETwindowExSizePosition, "fun [ ObjBox ] [ I I I I ]"},
    {"_GETcomboPositionSize", 1, Native__GETwindowExPositionSize, "fun [ ObjBox ] [ I I I I ]"},
    {"_SIZEcombo", 5, Native__SIZEwindow, "fun [ ObjBox I I I I ] ObjBox"},
    {"_POSITIONcombo", 5, Native__POSITIONwindow, "fun [ ObjBox I I I I ] ObjBox"},
    {"_SHOWcombo", 2, Native__SHOWwindow, "fun [ ObjBox I ] ObjBox"},
    {"_ENcombo", 2, Native__ENwindow, "fun [ ObjBox I ] ObjBox"},
};
// Adding or removing a row means changing this count too.
static_assert(std::size(kBoxPackage) == 19);

}  // namespace

int RegisterBoxPackage(Machine* m) { return RegisterPackage2D(m, "box.pkg", kBoxPackage); }
