// button.pkg: push buttons, check boxes and radio buttons of script
// windows, their reflexes and the subclass procedures that see their keys.
#include <string>

#include "bitmap.h"
#include "control_create.h"
#include "control_keys.h"
#include "control_record.h"
#include "handle_block.h"
#include "kernel/log.h"
#include "native_args.h"
#include "packages.h"
#include "platform/controls/controls.h"
#include "platform/controls/tooltip.h"
#include "platform/handles/address_table.h"
#include "platform/messages/dialogs.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"
#include "registration.h"
#include "script_strings.h"
#include "window_flags.h"
#include "window_messages.h"
#include "window_natives.h"

namespace {

// The two sets must not be mixed: bit 4 gives a push button a client edge but makes a check box a
// radio button.
constexpr int32_t PB_DEFAULT = 1, PB_TABFOCUS = 2, PB_DOWN = 4, PB_DRAGDROP = 8;
constexpr int32_t CH_TABFOCUS = 1, CH_DOWN = 2, CH_RADIO = 4, CH_LEFT = 8;

// The class procedure of the first control of each kind, which every
// later one calls; and the identifiers of buttons in dialogs, never reset.
WndProc button_class_proc = nullptr;
WndProc check_class_proc = nullptr;
// Push buttons and bitmap buttons draw from this one count, since both get their identifier in
// PushButtonInfo.
uint16_t next_dialog_id = 100;

// The tooltip window of every _TIPbutton, made by the first; gone at unload.
WndHandle tooltip = 0;

// Picks the messages that ButtonSubclassProc relays to the tooltip: moves, and presses and
// releases of the three buttons. Others, such as double clicks and the wheel, are not relayed.
bool IsButtonMouseMessage(uint32_t message) {
  switch (message) {
    case kMsgMouseMove:
    case kMsgLButtonDown:
    case kMsgLButtonUp:
    case kMsgRButtonDown:
    case kMsgRButtonUp:
    case kMsgMButtonDown:
    case kMsgMButtonUp: return true;
    default: return false;
  }
}

// The button's mouse message to the tooltip, which starts or ends its tip.
void RelayToTooltip(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  Log2D(LogInfo, "Send mouse relay to ToolTip passage 1\n");
  // The record lives on this stack frame and goes to the tooltip as an address table handle,
  // because the message carries a number. WndSend returns after the message is handled, so the
  // handle can be removed before the record ends.
  RelayedMessage relay{{w, message, wparam, lparam}, 0, 0, 0};
  // The position comes from the pointer itself, not from the coordinates in lparam.
  InputPointerPosition(&relay.x, &relay.y);
  Log2D(LogDebug, "Send Mouse relay to tooltip %d\n", tooltip);
  // Activation goes out before every relay, so the tooltip is switched on when the mouse message
  // reaches it.
  WndSend(tooltip, kMsgTooltipActivate, 1, 0);
  uint32_t h = AddressTableAdd(&relay);
  WndSend(tooltip, kMsgTooltipRelay, 0, static_cast<intptr_t>(h));
  AddressTableRemove(h);
}

void LogTooltipNotify(intptr_t lparam) {
  // lparam is an address table handle here, not a pointer; one that doesn't resolve gives nullptr
  // and is ignored.
  const NotifyHeader* header = AddressTableGetAs<NotifyHeader>(static_cast<uint32_t>(lparam));
  // The test for 0 matters before the first tip is made: a header whose sender is 0 would
  // otherwise count as coming from the tooltip.
  if (header == nullptr || header->from != tooltip || tooltip == 0) return;
  if (header->code == kNotifyTipShow) Log2D(LogDebug, "Notify: SHOW TIP\n");
  if (header->code == kNotifyTipPop) Log2D(LogDebug, "Notify :POP TIP\n");
  if (header->code == kNotifyTipNeedText) Log2D(LogDebug, "Notify : TIP Needed Text\n");
}

// Serves push buttons and bitmap buttons alike. It does its own work first and then passes the
// message on to the class procedure in every case, so the button still draws, presses and releases
// as usual.
intptr_t ButtonSubclassProc(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  Machine* m = KernelMachine();
  if (message == kMsgNotify) LogTooltipNotify(lparam);
  // Relaying needs no machine, unlike the key and drop handling below, so it isn't tied to the
  // test of m.
  if (tooltip != 0 && IsButtonMouseMessage(message)) RelayToTooltip(w, message, wparam, lparam);
  if (m != nullptr && message == kMsgKeyUp) {
    // Return acts on the default button of the parent window, which need not be the button that
    // has the focus.
    if (wparam == kVkReturn) PressDefaultButton(m, WndParent(w));
    if (wparam == kVkTab) TabToNextControl(m, w, TypeButton2D);
    // Runs after each key release, not just after Return or Tab.
    DeadTest(201);
  }
  if (m != nullptr && message == kMsgDropFiles) {
    // wparam is the handle of the drop, and 1 is the reflex number that Native__CBbuttonDropFile
    // sets. The two must stay the same, or dropped files would no longer reach the script's
    // function.
    HandleDropFiles(m, w, static_cast<uint32_t>(wparam), TypeButton2D, 1);
    // A failing drop reflex ends the machine here, not at a later message.
    DeadTest(201);
  }
  return CallClass(button_class_proc, w, message, wparam, lparam);
}

// Handles Return and Tab as buttons do, but relays nothing to the tooltip and takes no dropped
// files.
intptr_t CheckSubclassProc(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  Machine* m = KernelMachine();
  if (m != nullptr && message == kMsgKeyUp) {
    if (wparam == kVkReturn) PressDefaultButton(m, WndParent(w));
    if (wparam == kVkTab) TabToNextControl(m, w, TypeCheck2D);
  }
  return CallClass(check_class_proc, w, message, wparam, lparam);
}

// The styles, extended styles and identifiers of push buttons and check
// boxes.
WndCreateInfo PushButtonInfo(const ControlPlacement& p, bool dialog, uint16_t* id) {
  // Flags 3 in a dialog give a default button with a tab stop and the next identifier, 100 for the
  // first. The same flags in another window give an ordinary push button with identifier 0,
  // because the default and tab bits count only in dialogs.
  WndCreateInfo info = ControlWindowInfo(kButtonClass, p);
  int32_t f = p.flags;
  info.style |= dialog && (f & PB_DEFAULT) != 0 ? kButtonDefaultPush : kButtonPush;
  if (dialog && (f & PB_TABFOCUS) != 0) info.style |= kStyleTabStop;
  if ((f & PB_DOWN) != 0) info.ex_style |= kExStyleClientEdge;
  // Without this style the window gets no drop messages, and a reflex set by _CBbuttonDropFile
  // would never be called.
  if ((f & PB_DRAGDROP) != 0) info.ex_style |= kExStyleAcceptFiles;
  *id = dialog ? next_dialog_id++ : 0;
  return info;
}

WndCreateInfo BitmapButtonInfo(const ControlPlacement& p, bool dialog, uint16_t* id) {
  // Building on the push button keeps flags and identifiers the same for both; only the bitmap
  // style is added.
  WndCreateInfo info = PushButtonInfo(p, dialog, id);
  info.style |= kButtonBitmap;
  return info;
}

WndCreateInfo CheckBoxInfo(const ControlPlacement& p, bool dialog, uint16_t* id) {
  WndCreateInfo info = ControlWindowInfo(kButtonClass, p);
  int32_t f = p.flags;
  // The automatic styles change the mark themselves on a click, so no code here has to, and
  // Native__GETcheck just reads the state.
  info.style |= (f & CH_RADIO) != 0 ? kButtonAutoRadio : kButtonAutoCheckBox;
  if ((f & CH_LEFT) != 0) info.style |= kButtonLeftText;
  if (dialog && (f & CH_TABFOCUS) != 0) info.style |= kStyleTabStop;
  if ((f & CH_DOWN) != 0) info.ex_style |= kExStyleClientEdge;
  *id = 0;
  return info;
}

// The entries go by position. The address of button_class_proc must go with ButtonSubclassProc,
// which calls through that variable; the check box has its own pair for the same reason.
const ControlKind kPushButton{Kind2DPushButton,
                              512,
                              nullptr,
                              false,
                              false,
                              0,
                              nullptr,
                              TypeButton2D,
                              ButtonSubclassProc,
                              &button_class_proc,
                              PushButtonInfo,
                              "_CRbutton : channel NIL\n",
                              "_CRbutton : parent NIL\n",
                              " _create_push_buttonn : Error in alloc ULVEK Memory\n",
                              "CreatePushButton : Parent must be a Window\n",
                              "_create_push_button : Error in creating the WIN Object-Check the values\n",
                              LogDebug};
const ControlKind kCheckBox{Kind2DCheckBox,
                            1024,
                            nullptr,
                            false,
                            false,
                            0,
                            nullptr,
                            TypeCheck2D,
                            CheckSubclassProc,
                            &check_class_proc,
                            CheckBoxInfo,
                            "_CRcheckBox : channel NIL\n",
                            "_CRcheckBox : parent NIL\n",
                            nullptr,
                            "CreateCheckBox : Parent must be a window\n",
                            "_create_check_box : Error in creating the WIN Object\n",
                            LogDebug};

// Shares object type, subclass procedure and class procedure with the push button, so _CBbutton
// and _DSbutton work on both. The kind still differs, which is how Native__SETbuttonBitmap and
// Native__TIPbutton tell them apart.
const ControlKind kBitmapButton{Kind2DBitmapButton,
                                1,
                                nullptr,
                                false,
                                false,
                                0,
                                nullptr,
                                TypeButton2D,
                                ButtonSubclassProc,
                                &button_class_proc,
                                BitmapButtonInfo,
                                "_CRbuttonBitmap : channel NIL\n",
                                "_CRbuttonBitmap : parent NIL\n",
                                nullptr,
                                "CreatePushButtonBitmap : Parent object must be a window\n",
                                nullptr,
                                LogDebug,
                                true};

// The object type a button value is destroyed as; none for other kinds.
bool ButtonType(int32_t kind, ObjectType2D* type) {
  // The type is written only when the answer is true, so a caller must test the answer before
  // using it.
  if (kind == Kind2DPushButton || kind == Kind2DBitmapButton)
    *type = TypeButton2D;
  else if (kind == Kind2DCheckBox)
    *type = TypeCheck2D;
  else
    return false;
  return true;
}

int Native__CRbutton(Machine* m) { return CreateControl(m, kPushButton); }
int Native__CRcheck(Machine* m) { return CreateControl(m, kCheckBox); }
int Native__CBbutton(Machine* m) { return Kernel()->ObjectSetReflex(m, ObjectTypeNumber(TypeButton2D), 0); }
// Buttons have two reflexes under one type: 0 is set by _CBbutton and 1 by this native. Check
// boxes have a type of their own, so their reflex 0 doesn't clash with the button's.
int Native__CBbuttonDropFile(Machine* m) { return Kernel()->ObjectSetReflex(m, ObjectTypeNumber(TypeButton2D), 1); }
int Native__CBcheck(Machine* m) { return Kernel()->ObjectSetReflex(m, ObjectTypeNumber(TypeCheck2D), 0); }

// fun [ObjButton] I, also _DScheck
int Native__DSbutton(Machine* m) {
  NativeArgs a(m, 1);
  ObjectType2D type;
  // The type has to be found from the kind because this native serves both buttons and check
  // boxes. Any other value is left alone and still answers 0.
  if (ButtonType(HandleKind(m, a[0]), &type)) {
    int r = Kernel()->ObjectDestroyByHandle(m, ObjectTypeNumber(type), static_cast<int32_t>(ObjectWindow(m, a[0])));
    if (r < 0) return r;
  }
  return a.Answer(IntValue(0));
}

// fun [ObjButton] ObjButton, also _PAINTcheck
int Native__PAINTbutton(Machine* m) {
  NativeArgs a(m, 1);
  ObjectType2D type;
  if (ButtonType(HandleKind(m, a[0]), &type)) {
    WndHandle w = ObjectWindow(m, a[0]);
    // Nothing is drawn unless part of the window is waiting for paint. If so, the whole window is
    // marked for erasing and the paint message is sent directly, so drawing is done before the
    // script goes on.
    if (!WndUpdateRect(w).Empty()) {
      WndInvalidate(w, nullptr, true);
      WndSend(w, kMsgPaint, 0, 0);
    }
  }
  return a.Answer(a[0]);
}

// fun [ObjCheck] I
int Native__GETcheck(Machine* m) {
  NativeArgs a(m, 1);
  if (a.Nil(0)) {
    Log2D(LogInfo, "GetCheckBox : CheckBox is NIL\n");
    // The error answer is -1 because 0 is the state of an unchecked box.
    return a.Answer(IntValue(-1));
  }
  if (HandleKind(m, a[0]) != Kind2DCheckBox) {
    Log2D(LogInfo, "GetCheckBox : Not a check box \n");
    return a.Answer(IntValue(-1));
  }
  return a.Answer(IntValue(static_cast<int32_t>(WndSend(ObjectWindow(m, a[0]), kMsgButtonGetCheck, 0, 0))));
}

// fun [ObjCheck I] ObjCheck
int Native__SETcheck(Machine* m) {
  NativeArgs a(m, 2);
  if (a.Nil(0)) {
    Log2D(LogInfo, "SetCheckBox : Check Box is NIL\n");
    return a.Answer(kNil);
  }
  if (HandleKind(m, a[0]) != Kind2DCheckBox) {
    Log2D(LogInfo, "SetCheckBox : Not a Check box\n");
    // A value of another kind comes back unchanged, unlike nil.
    return a.Answer(a[0]);
  }
  // Only a number above 0 sets the mark; nil, 0 and negative numbers clear it.
  bool set = !a.Nil(1) && a.Int(1) > 0;
  WndSend(ObjectWindow(m, a[0]), kMsgButtonSetCheck, set ? kButtonChecked : kButtonUnchecked, 0);
  return a.Answer(a[0]);
}

int Native__CRbuttonBitmap(Machine* m) { return CreateControl(m, kBitmapButton); }

// fun [ObjButton ObjBitmap] ObjButton
int Native__SETbuttonBitmap(Machine* m) {
  NativeArgs a(m, 2);
  if (a.Nil(0) || a.Nil(1)) {
    Log2D(LogInfo, "_SETbuttonBitmap : one of the parameter is NIL\n");
    return a.Answer(a[0]);
  }
  // Tested before anything is stored, so a destroyed bitmap leaves the button as it was.
  if (BitmapDestroyed(BitmapRecordOf(m, a[1]), "_SETbuttonBitmap : ")) return a.Answer(kNil);
  // The button's block remembers the bitmap even when the kind test below skips the drawing.
  Kernel()->BlockSetField(m, RefBlock(a[0]), Handle2DSource, a[1]);
  if (HandleKind(m, a[0]) == Kind2DBitmapButton) {
    ShowButtonBitmap(m, a[0], a[1]);
    // Paints at once instead of waiting for the next paint message.
    WndUpdate(ObjectWindow(m, a[0]));
  }
  return a.Answer(a[0]);
}

// fun [ObjButton S] ObjButton
int Native__TIPbutton(Machine* m) {
  constexpr size_t kTipLimit = 999;
  NativeArgs a(m, 2);
  ScriptBytes text;
  bool has_text = StringBytes(m, a[1], &text);
  // A text of 999 bytes is accepted and one of 1000 is refused. The test comes before any window
  // is made, so a refused text has no effect.
  if (has_text && text.length > kTipLimit) {
    Log2D(LogInfo, "(ERROR) _TIPxxxx : String too long.\n");
    return a.Answer(a[0]);
  }
  if (a.Nil(0)) return a.Answer(kNil);
  ControlsRegisterClasses();
  // One window serves all tips. The second test covers a tooltip that was destroyed while its old
  // handle was still kept here.
  if (tooltip == 0 || !WndExists(tooltip)) {
    WndCreateInfo info;
    info.class_name = kTooltipClass;
    // With this style tips show even while the window that owns the button is inactive.
    info.style = kStylePopup | kTooltipAlwaysTip;
    tooltip = WndCreateWindow(info);
  }
  // Just a plain push button gives a tool window; a bitmap button counts as none here and is
  // logged.
  WndHandle tool = HandleKind(m, a[0]) == Kind2DPushButton ? ObjectWindow(m, a[0]) : 0;
  if (tool == 0) Log2D(LogInfo, "(ERROR) _TIPxxxx : Handler NULL\n");
  // A nil text is an empty tip, which never shows.
  TooltipTool t{kTooltipSubclass, tool, 0, Rect{0, 0, 100, 100},
                has_text ? std::string(reinterpret_cast<const char*>(text.data), text.length) : std::string()};
  // As with the relayed mouse message, the handle is valid only during the send. The tooltip has
  // to take what it needs of the tool before WndSend returns.
  uint32_t h = AddressTableAdd(&t);
  if (WndSend(tooltip, kMsgTooltipAddTool, 0, static_cast<intptr_t>(h)) == 0)
    Log2D(LogInfo, "(ERROR) _TIPxxx : Add Tip failed\n");
  AddressTableRemove(h);
  return a.Answer(a[0]);
}

// Several check box names point to the button native, such as _DScheck and _PAINTcheck, because
// ButtonType sorts out the kind. The signature strings still differ, so scripts see separate
// types.
const NativeRecord kButtonPackage[] = {
    {"_CRbutton", 8, Native__CRbutton, "fun [ Chn ObjWin I I I I I S ] ObjButton"},
    {"_CRbuttonBitmap", 8, Native__CRbuttonBitmap, "fun [ Chn ObjWin ObjBitmap I I I I I] ObjButton"},
    {"_CRcheck", 8, Native__CRcheck, "fun [ Chn ObjWin I I I I I S ] ObjCheck"},
    {"_CBbutton", 3, Native__CBbutton, "fun [ ObjButton fun [ ObjButton u0] u1 u0] ObjButton"},
    {"_CBbuttonDropFile", 3, Native__CBbuttonDropFile, "fun [ObjButton fun[ObjButton u0 I I [P r1]]u1 u0] ObjButton"},
    {"_CBcheck", 3, Native__CBcheck, "fun [ ObjCheck fun [ ObjCheck u0 I] u1 u0] ObjCheck"},
    {"_DSbutton", 1, Native__DSbutton, "fun [ ObjButton ] I"},
    {"_DScheck", 1, Native__DSbutton, "fun [ ObjCheck ] I"},
    {"_PAINTbutton", 1, Native__PAINTbutton, "fun [ ObjButton ] ObjButton"},
    {"_PAINTcheck", 1, Native__PAINTbutton, "fun [ ObjCheck ] ObjCheck"},
    {"_GETcheck", 1, Native__GETcheck, "fun [ ObjCheck ] I"},
    {"_SETcheck", 2, Native__SETcheck, "fun [ ObjCheck I ] ObjCheck"},
    {"_SETbuttonBitmap", 2, Native__SETbuttonBitmap, "fun [ ObjButton ObjBitmap] ObjButton"},
    {"_GETbuttonSizePosition", 1, Native__GETwindowExSizePosition, "fun [ ObjButton ] [ I I I I ]"},
    {"_GETcheckSizePosition", 1, Native__GETwindowExSizePosition, "fun [ ObjCheck ] [ I I I I ]"},
    {"_GETbuttonPositionSize", 1, Native__GETwindowExPositionSize, "fun [ ObjButton ] [ I I I I]"},
    {"_GETcheckPositionSize", 1, Native__GETwindowExPositionSize, "fun [ ObjCheck ] [ I I I I ]"},
    {"_SIZEbutton", 5, Native__SIZEwindow, "fun [ ObjButton I I I I ] ObjButton"},
    {"_SIZEcheck", 5, Native__SIZEwindow, "fun [ ObjCheck I I I I ] ObjCheck"},
    {"_POSITIONbutton", 5, Native__POSITIONwindow, "fun [ ObjButton I I I I ] ObjButton"},
    {"_POSITIONcheck", 5, Native__POSITIONwindow, "fun [ ObjCheck I I I I] ObjCheck"},
    {"_SETbuttonName", 2, Native__SETwindowName, "fun [ ObjButton S ] ObjButton"},
    {"_SETcheckName", 2, Native__SETwindowName, "fun [ ObjCheck S ] ObjCheck"},
    {"_SHOWbutton", 2, Native__SHOWwindow, "fun [ ObjButton I ] ObjButton"},
    {"_SHOWcheck", 2, Native__SHOWwindow, "fun [ ObjCheck I] ObjCheck"},
    {"_ENbutton", 2, Native__ENwindow, "fun [ObjButton I] ObjButton"},
    {"_ENcheck", 2, Native__ENwindow, "fun [ObjCheck I] ObjCheck"},
    {"_TIPbutton", 2, Native__TIPbutton, "fun [ObjButton  S] ObjButton"},
};
// A row added or removed must be matched here.
static_assert(std::size(kButtonPackage) == 28);

}  // namespace

// Clearing the handle stops the subclass procedure from relaying to a dead window and makes the
// next _TIPbutton create a new one.
void DestroyTooltip2D() {
  if (tooltip != 0) WndDestroy(tooltip);
  tooltip = 0;
}

int RegisterButtonPackage(Machine* m) { return RegisterPackage2D(m, "button.pkg", kButtonPackage); }
