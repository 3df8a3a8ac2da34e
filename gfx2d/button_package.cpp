// button.pkg: push buttons, check boxes and radio buttons of script
// windows, their reflexes and the subclass procedures that see their keys.
#include <string>

#include "control_keys.h"
#include "control_record.h"
#include "handle_block.h"
#include "kernel/log.h"
#include "native_args.h"
#include "packages.h"
#include "platform/controls/controls.h"
#include "platform/messages/dialogs.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"
#include "registration.h"
#include "window_flags.h"
#include "window_messages.h"
#include "window_natives.h"

namespace {

constexpr int32_t PB_DEFAULT = 1, PB_TABFOCUS = 2, PB_DOWN = 4, PB_DRAGDROP = 8;
constexpr int32_t CH_TABFOCUS = 1, CH_DOWN = 2, CH_RADIO = 4, CH_LEFT = 8;

// The class procedure of the first control of each kind, which every
// later one calls; and the identifiers of buttons in dialogs, never reset.
WndProc button_class_proc = nullptr;
WndProc check_class_proc = nullptr;
uint16_t next_dialog_id = 100;

intptr_t CallClass(WndProc kept, WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return kept != nullptr ? kept(w, message, wparam, lparam) : WndDefaultProc(w, message, wparam, lparam);
}

intptr_t ButtonSubclassProc(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  Machine* m = KernelMachine();
  if (m != nullptr && message == kMsgKeyUp) {
    if (wparam == kVkReturn) PressDefaultButton(m, WndParent(w));
    if (wparam == kVkTab) TabToNextControl(m, w, TypeButton2D);
    DeadTest(201);
  }
  if (m != nullptr && message == kMsgDropFiles) {
    HandleDropFiles(m, w, static_cast<uint32_t>(wparam), TypeButton2D, 1);
    // A failing drop reflex ends the machine here, not at a later message.
    DeadTest(201);
  }
  return CallClass(button_class_proc, w, message, wparam, lparam);
}

intptr_t CheckSubclassProc(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  Machine* m = KernelMachine();
  if (m != nullptr && message == kMsgKeyUp) {
    if (wparam == kVkReturn) PressDefaultButton(m, WndParent(w));
    if (wparam == kVkTab) TabToNextControl(m, w, TypeCheck2D);
  }
  return CallClass(check_class_proc, w, message, wparam, lparam);
}

struct ControlKind {
  int32_t kind;
  int32_t caption_size;
  ObjectType2D type;
  WndProc subclass;
  WndProc* class_proc;
  const char* nil_channel;
  const char* nil_parent;
  const char* no_memory;  // null: none
  const char* not_window;
  const char* not_created;
};

struct Placement {
  int32_t x, y, width, height, flags;
};

// The style, extended style and identifier of a push button or check box.
WndCreateInfo ButtonInfo(int32_t kind, const Placement& p, bool dialog, uint16_t* id) {
  WndCreateInfo info;
  info.class_name = kButtonClass;
  info.style = kStyleChild;
  int32_t f = p.flags;
  if (kind == Kind2DPushButton) {
    info.style |= dialog && (f & PB_DEFAULT) != 0 ? kButtonDefaultPush : kButtonPush;
    if (dialog && (f & PB_TABFOCUS) != 0) info.style |= kStyleTabStop;
    if ((f & PB_DOWN) != 0) info.ex_style |= kExStyleClientEdge;
    if ((f & PB_DRAGDROP) != 0) info.ex_style |= kExStyleAcceptFiles;
    *id = dialog ? next_dialog_id++ : 0;
  } else {
    info.style |= (f & CH_RADIO) != 0 ? kButtonAutoRadio : kButtonAutoCheckBox;
    if ((f & CH_LEFT) != 0) info.style |= kButtonLeftText;
    if (dialog && (f & CH_TABFOCUS) != 0) info.style |= kStyleTabStop;
    if ((f & CH_DOWN) != 0) info.ex_style |= kExStyleClientEdge;
    *id = 0;
  }
  info.x = p.x, info.y = p.y, info.width = p.width, info.height = p.height;
  return info;
}

// (channel, parent, x, y, width, height, flags, caption) -> the control.
int CreateControl(Machine* m, const ControlKind& c) {
  MachineInterface* k = Kernel();
  NativeArgs a(m, 8);
  if (a.Nil(0)) {
    Log2D(LogDebug, "%s", c.nil_channel);
    return a.Answer(kNil);
  }
  if (a.Nil(1)) {
    Log2D(LogDebug, "%s", c.nil_parent);
    return a.Answer(kNil);
  }
  std::string caption(static_cast<size_t>(c.caption_size), '\0');
  caption.resize(static_cast<size_t>(StringText(m, a[7], caption.data(), c.caption_size)));
  if (PushHandleBlock(m, c.kind, kControlRecordWords) != 0) {
    if (c.no_memory != nullptr) Log2D(LogDebug, "%s", c.no_memory);
    return -1;
  }
  NativeArgs args(m, 9);  // the block on top of the arguments
  Value block = k->StackPeek(m, 0);
  Placement p{args.Int(2), args.Int(3), args.Int(4), args.Int(5), args.Int(6)};
  const int32_t words[] = {p.x, p.y, p.width, p.height, p.flags};
  for (int32_t i = 0; i < 5; i++) SetRecordWord(m, block, i, words[i]);
  k->BlockSetField(m, RefBlock(block), Handle2DParent, args[1]);
  if (HandleKind(m, args[1]) != Kind2DWindow) {
    Log2D(LogInfo, "%s", c.not_window);
    k->StackPull(m);
    return a.Answer(kNil);
  }
  WndHandle parent = static_cast<WndHandle>(RecordWord(m, args[1], WindowHandle));
  bool dialog = (RecordWord(m, args[1], WindowFlags) & WN_DIALOG) != 0;
  ControlsRegisterClasses();
  uint16_t id = 0;
  WndCreateInfo info = ButtonInfo(c.kind, p, dialog, &id);
  info.text = caption.c_str();
  info.parent = parent;
  WndHandle window = WndCreateWindow(info);
  if (window == 0) {
    Log2D(LogDebug, "%s", c.not_created);
    k->StackPull(m);
    return a.Answer(kNil);
  }
  ControlSetId(window, id);
  if ((info.style & kButtonKindMask) == kButtonDefaultPush) WndSend(parent, kMsgDialogSetDefaultId, id, 0);
  block = k->StackPeek(m, 0);
  SetRecordWord(m, block, kControlWindowWord, static_cast<int32_t>(window));
  WndProc previous = WndSubclass(window, c.subclass);
  if (*c.class_proc == nullptr) *c.class_proc = previous;
  WndShowWindow(window, kShowNormal);
  WndUpdate(window);
  if (k->StackPush(m, args[0]) != 0 || k->StackPush(m, block) != 0) return -1;
  int r = k->ObjectCreate(m, ObjectTypeNumber(c.type), static_cast<int32_t>(window), ObjectTypeNumber(TypeWindow2D),
                          static_cast<int32_t>(parent));
  if (r != 0) return r;
  return a.Answer(k->StackPull(m));
}

const ControlKind kPushButton{Kind2DPushButton,
                              512,
                              TypeButton2D,
                              ButtonSubclassProc,
                              &button_class_proc,
                              "_CRbutton : channel NIL\n",
                              "_CRbutton : parent NIL\n",
                              " _create_push_buttonn : Error in alloc ULVEK Memory\n",
                              "CreatePushButton : Parent must be a Window\n",
                              "_create_push_button : Error in creating the WIN Object-Check the values\n"};
const ControlKind kCheckBox{Kind2DCheckBox,
                            1024,
                            TypeCheck2D,
                            CheckSubclassProc,
                            &check_class_proc,
                            "_CRcheckBox : channel NIL\n",
                            "_CRcheckBox : parent NIL\n",
                            nullptr,
                            "CreateCheckBox : Parent must be a window\n",
                            "_create_check_box : Error in creating the WIN Object\n"};

// The object type a button value is destroyed as; none for other kinds.
bool ButtonType(int32_t kind, ObjectType2D* type) {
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
int Native__CBbuttonDropFile(Machine* m) { return Kernel()->ObjectSetReflex(m, ObjectTypeNumber(TypeButton2D), 1); }
int Native__CBcheck(Machine* m) { return Kernel()->ObjectSetReflex(m, ObjectTypeNumber(TypeCheck2D), 0); }

// fun [ObjButton] I, also _DScheck
int Native__DSbutton(Machine* m) {
  NativeArgs a(m, 1);
  ObjectType2D type;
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
    return a.Answer(a[0]);
  }
  bool set = !a.Nil(1) && a.Int(1) > 0;
  WndSend(ObjectWindow(m, a[0]), kMsgButtonSetCheck, set ? kButtonChecked : kButtonUnchecked, 0);
  return a.Answer(a[0]);
}

int Native__CRbuttonBitmap(Machine* m) {
  static bool said = false;
  return NotYet(m, 8, &said, "_CRbuttonBitmap");
}
int Native__SETbuttonBitmap(Machine* m) {
  static bool said = false;
  return NotYet(m, 2, &said, "_SETbuttonBitmap");
}
int Native__TIPbutton(Machine* m) {
  static bool said = false;
  return NotYet(m, 2, &said, "_TIPbutton");
}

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
static_assert(std::size(kButtonPackage) == 28);

}  // namespace

int RegisterButtonPackage(Machine* m) { return RegisterPackage2D(m, "button.pkg", kButtonPackage); }
