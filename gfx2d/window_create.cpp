/*
 * Turns a script's request into a native window and a kernel object whose value is a handle block.
 * The creating natives push the block above their arguments, fill its record, build the window,
 * store its handle in the record, show it, and last of all bind block and window in
 * CreateWindowObject. StyleOfFlags translates the WN_ flags for plain windows and group boxes,
 * while WN_DIALOG takes a dialog template instead. Stack positions matter throughout: the block
 * must be on top while its record is filled, and the arguments are then reread with a larger
 * count.
 */
#include "window_create.h"

#include <string>
#include <vector>

#include "handle_block.h"
#include "kernel/log.h"
#include "native_args.h"
#include "object_types.h"
#include "platform/controls/controls.h"
#include "platform/display/compose.h"
#include "platform/messages/dialogs.h"
#include "platform/messages/window_state.h"
#include "window_classes.h"
#include "window_flags.h"
#include "window_messages.h"

namespace {

// The style rows that _SETwindowStyle shares with window creation.
uint32_t CommonStyle(int32_t f, bool group_box) {
  // Some flags take away and others add: with f = 0 a window gets clipped children, a border and a
  // caption. A group box never gets the border or caption here, whatever its flags.
  uint32_t style = 0;
  if ((f & WN_NOCLIPCHILDREN) == 0) style |= kStyleClipChildren;
  if (!group_box && (f & WN_NOBORDER) == 0) style |= kStyleBorder;
  if (!group_box && (f & WN_NOCAPTION) == 0) style |= kStyleCaption;
  if ((f & WN_MINIMIZE) != 0) style |= kStyleMinimize;
  if ((f & WN_MINBOX) != 0) style |= kStyleMinimizeBox;
  if ((f & WN_MAXBOX) != 0) style |= kStyleMaximizeBox;
  // A sizing frame brings the maximize box along, even without WN_MAXBOX.
  if ((f & WN_SIZEBOX) != 0) style |= kStyleThickFrame | kStyleMaximizeBox;
  if ((f & WN_MENU) != 0) style |= kStyleSysMenu;
  if ((f & WN_HSCROLL) != 0) style |= kStyleHScroll;
  if ((f & WN_VSCROLL) != 0) style |= kStyleVScroll;
  return style;
}

// Shows a new window as its flags ask.
void ShowNew(WndHandle window, int32_t flags, const char* hidden_message) {
  // Hidden wins over minimized when both flags are set. hidden_message is a format with one %d,
  // for the window handle.
  if ((flags & WN_HIDDEN) != 0) {
    WndShowWindow(window, kShowHide);
    Log2D(LogDebug, hidden_message, static_cast<int>(window));
  } else if ((flags & WN_MINIMIZE) != 0) {
    WndShowWindow(window, kShowMinimized);
  } else {
    WndShowWindow(window, kShowNormal);
    if ((flags & kSwallowMouseFlag) != 0) WndSetFocus(window);
  }
  WndUpdate(window);
}

// The window record of a new handle block on the stack top.
void FillRecord(Machine* m, const WindowRequest& request) {
  // The order of the array is the layout of the record's first ten words, so an entry can't be
  // moved without breaking its readers.
  Value block = Kernel()->StackPeek(m, 0);
  const int32_t words[] = {request.x, request.y, request.width, request.height, request.flags, 0, 32, 32, 8000, 8000};
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(words)); i++) SetRecordWord(m, block, i, words[i]);
}

// [channel, block] become [block] as the window's object; 0 or the
// kernel's code.
int CreateWindowObject(Machine* m, Value channel, WndHandle window, WndHandle parent) {
  MachineInterface* k = Kernel();
  Value block = k->StackPeek(m, 0);
  // The block is pushed a second time because ObjectCreate uses up the channel and leaves the
  // value above it. The stack goes from [block] to [block, channel, block] to [block, block], and
  // the pull leaves the caller's block on top.
  if (k->StackPush(m, channel) != 0 || k->StackPush(m, block) != 0) return -1;
  int32_t type = ObjectTypeNumber(TypeWindow2D);
  int r = k->ObjectCreate(m, type, static_cast<int32_t>(window), type, static_cast<int32_t>(parent));
  if (r != 0) return r;
  k->StackPull(m);
  return 0;
}

// A modeless dialog of the host's template 101, or 102 for WN_MODAL, placed
// so that its client area is width + 1 by height + 1 (scripts lay out by
// that pixel); a default position keeps the place the dialog was made at.
WndHandle BuildDialog(const WindowRequest& request, const char* title, WndHandle parent) {
  bool modal = (request.flags & WN_MODAL) != 0;
  WndHandle dialog = WndCreateDialog(modal ? 102 : 101, parent, DialogWindowProc);
  if (modal) Log2D(LogInfo, "Fenetre modale\n");
  if (dialog == 0) return 0;
  // The frame is measured on the finished dialog, as outer size minus client size. With an outer
  // width of 208, a client width of 200 and 300 asked for, the dialog becomes 300 + 208 + 1 - 200
  // = 309 wide and its client area 301.
  Rect outer = WndWindowRect(dialog), client = WndClientRect(dialog);
  WndPlacement p;
  WndGetPlacement(dialog, &p);
  int32_t x = request.x == kWindowDefaultPosition ? p.restored.left : request.x;
  int32_t y = request.y == kWindowDefaultPosition ? p.restored.top : request.y;
  p.restored = {x, y, x + request.width + (outer.width() + 1 - client.width()),
                y + request.height + (outer.height() + 1 - client.height())};
  WndSetPlacement(dialog, p);
  WndSetText(dialog, title);
  return dialog;
}

int32_t PositionArg(Value v) { return v == kNil ? kWindowDefaultPosition : ValueInt(v); }

}  // namespace

// Every title starts with the same prefix: nil gives "(VESK)" alone, without the separator, and
// "abc" with a space gives "(VESK) abc". The room for the script's text is what prefix and
// separator leave of 33000, 32993 in that second case.
std::string TitleText(Machine* m, Value title, const char* separator) {
  constexpr int32_t kTitleBuffer = 33000;
  std::string text = "(VESK)";
  if (title == kNil) return text;
  std::vector<char> buffer(kTitleBuffer);
  int32_t room = kTitleBuffer - static_cast<int32_t>(text.size() + std::char_traits<char>::length(separator));
  StringText(m, title, buffer.data(), room);
  return text + separator + buffer.data();
}

WindowStyle StyleOfFlags(int32_t flags, bool has_parent) {
  WindowStyle w{kGenericClass2D, 0, 0, flags, false};
  // A reference into the result, so flags added below reach both CommonStyle and the caller
  // through w.flags.
  int32_t& f = w.flags;
  if ((f & WN_NOBACKGROUND) != 0) {
    w.class_name = kNoBackgroundClass2D;
    f |= WN_NOBORDER | WN_NOCAPTION;
  }
  // Group is tested before child, and both need a parent; without one the window becomes a popup.
  // A group box also replaces the no-background class chosen above, but keeps the flags that came
  // with it.
  if ((f & WN_GROUP) != 0 && has_parent) {
    w.class_name = kButtonClass;
    w.style = kStyleChild | kStyleClipSiblings | kStyleGroupBox;
    w.group_box = true;
  } else if ((f & WN_CHILD) != 0 && has_parent) {
    w.style = kStyleChild | kStyleClipSiblings;
    if ((f & WN_CHILDMENU) == 0) f |= WN_NOCAPTION;
  } else {
    w.style = kStylePopup;
  }
  // Must follow the branches, which may have added WN_NOCAPTION: a child without WN_CHILDMENU
  // loses its caption here.
  w.style |= CommonStyle(f, w.group_box);
  if ((f & WN_DRAGDROP) != 0) w.ex_style |= kExStyleAcceptFiles;
  if ((f & WN_DOWN) != 0) w.ex_style |= kExStyleClientEdge;
  return w;
}

// Popup style regardless of any parent, and without the flags StyleOfFlags adds: WN_NOBACKGROUND
// alone keeps border and caption here.
uint32_t PopupStyleOfFlags(int32_t flags) { return kStylePopup | CommonStyle(flags, (flags & WN_GROUP) != 0); }

WndHandle BuildNativeWindow(const WindowRequest& request, const char* title, WndHandle parent) {
  WindowStyle w = StyleOfFlags(request.flags, parent != 0);
  // Tested before the group box, so a dialog request never reaches the button class.
  if ((request.flags & WN_DIALOG) != 0) return BuildDialog(request, title, parent);
  // The group box uses the button class, which has to be registered before the window is created.
  if (w.group_box) ControlsRegisterClasses();
  WndHandle window = CreateStyledWindow(request, title, parent);
  if (window == 0) return 0;
  Rect r = WndWindowRect(window);
  Log2D(LogDebug, "\nWINDOW %d %d\n", r.width(), r.height());
  // A group box's messages go through the kernel's hooks too.
  if (w.group_box && Services().window_proc != nullptr) WndSubclass(window, Services().window_proc);
  return window;
}

WndHandle CreateStyledWindow(const WindowRequest& request, const char* title, WndHandle parent) {
  WindowStyle w = StyleOfFlags(request.flags, parent != 0);
  // The client area gets the size asked for; minimized and maximized states
  // come with the show.
  Rect r = AdjustWindowRect({0, 0, request.width, request.height}, w.style, w.ex_style);
  WndCreateInfo info;
  info.class_name = w.class_name;
  info.text = title;
  info.style = w.style & ~kStyleMinimize;
  info.ex_style = w.ex_style;
  info.x = request.x;
  info.y = request.y;
  // The adjusted rectangle starts at negative coordinates, so its width has to be used, not its
  // right edge: a 300 wide client with a frame of 4 on each side runs from -4 to 304 and gives
  // 308.
  info.width = r.width();
  info.height = r.height();
  info.parent = parent;
  WndHandle window = WndCreateWindow(info);
  if (window == 0) return 0;
  // Every window keeps its own pixels: without them there is no window.
  if (WndClientPixels(window) == nullptr) {
    WndDestroy(window);
    return 0;
  }
  return window;
}

// fun [Chn ObjWin I I I I I S] ObjWin
int Native__CRwindow(Machine* m) {
  // This view counts the eight arguments alone, so its Answer is used only once the block has been
  // pulled off again.
  NativeArgs a(m, 8);
  if (a.Nil(0)) {
    Log2D(LogInfo, "_CRwindow : channel is NIL\n");
    return a.Answer(kNil);
  }
  std::string title = TitleText(m, a[7], "");
  if (PushHandleBlock(m, Kind2DWindow, kWindowRecordFields) != 0) {
    Log2D(LogDebug, "_create_window : Error in Alloc ULVEK memory\n");
    return -1;
  }
  NativeArgs args(m, 9);  // the block on top of the arguments
  // Scroll bar flags are removed: only _CRscrollWindow makes the inner window that such bars would
  // move.
  WindowRequest request{PositionArg(args[2]), PositionArg(args[3]), args.Int(4), args.Int(5),
                        args.Int(6) & ~(WN_HSCROLL | WN_VSCROLL)};
  FillRecord(m, request);
  Value block = Kernel()->StackPeek(m, 0);
  Kernel()->BlockSetField(m, RefBlock(block), Handle2DParent, args[1]);
  WndHandle parent = ObjectWindow(m, args[1]);
  WndHandle window = BuildNativeWindow(request, title.c_str(), parent);
  if (window == 0) {
    Log2D(LogInfo, "_create_window : Error in creating the WIN95 Object - Check the values\n");
    // Takes the unused block off, so that Answer sees just the arguments.
    Kernel()->StackPull(m);
    return a.Answer(kNil);
  }
  SetRecordWord(m, Kernel()->StackPeek(m, 0), WindowHandle, static_cast<int32_t>(window));
  ShowNew(window, request.flags, "Fenetre %d HIDDEN1\n");
  if ((request.flags & WN_HIDDEN) == 0) {
    WndSetForeground(window);
    WndBringToTop(window);
  }
  if (int r = CreateWindowObject(m, args[0], window, parent); r != 0) return r;
  return a.Answer(Kernel()->StackPull(m));
}

// fun [Chn ObjWin I I I I I I I S] [ObjWin ObjWin]
int Native__CRscrollWindow(Machine* m) {
  MachineInterface* k = Kernel();
  NativeArgs a(m, 10);
  if (a.Nil(0)) {
    Log2D(LogInfo, "_CRwindow : channel is NIL\n");
    return a.Answer(kNil);
  }
  std::string title = TitleText(m, a[9], " ");
  if (PushHandleBlock(m, Kind2DWindow, kWindowRecordFields) != 0) {
    Log2D(LogDebug, "(ERROR) _CRscrollWindow : out of memory \n");
    return -1;
  }
  NativeArgs outer_args(m, 11);
  // Arguments 4 and 5 size the outer window, 6 and 7 the inner one. The flags keep their scroll
  // bars here, unlike in _CRwindow.
  WindowRequest outer{PositionArg(outer_args[2]), PositionArg(outer_args[3]), outer_args.Int(4), outer_args.Int(5),
                      outer_args.Int(8)};
  FillRecord(m, outer);
  k->BlockSetField(m, RefBlock(k->StackPeek(m, 0)), Handle2DParent, outer_args[1]);
  WndHandle parent = ObjectWindow(m, outer_args[1]);
  WndHandle outer_window = BuildNativeWindow(outer, title.c_str(), parent);
  if (outer_window == 0) {
    Log2D(LogInfo, "(ERROR) _CRscrollWindow : Windows failed in creating object. Check values\n");
    k->StackPull(m);
    return a.Answer(kNil);
  }
  SetRecordWord(m, k->StackPeek(m, 0), WindowHandle, static_cast<int32_t>(outer_window));
  ShowNew(outer_window, outer.flags, "Fenetre %d HIDDEN2\n");
  WndBringToTop(outer_window);
  if (int r = CreateWindowObject(m, outer_args[0], outer_window, parent); r != 0) return r;

  // The inner window, moved by the outer one's scroll bars.
  if (PushHandleBlock(m, Kind2DWindow, kWindowRecordFields) != 0) {
    Log2D(LogDebug, "(ERROR) _CRscrollWindow : out of memory \n");
    return -1;
  }
  NativeArgs inner_args(m, 12);  // arguments, outer block, inner block
  // The inner window starts at the outer one's origin as a borderless child. WN_CHILD takes effect
  // because outer_window is passed as the parent.
  WindowRequest inner{0, 0, inner_args.Int(6), inner_args.Int(7), WN_NOBORDER | WN_CHILD};
  FillRecord(m, inner);
  // The outer block lies just under the inner one, so it becomes the inner window's parent value.
  k->BlockSetField(m, RefBlock(k->StackPeek(m, 0)), Handle2DParent, k->StackPeek(m, 1));
  WndHandle inner_window = BuildNativeWindow(inner, title.c_str(), outer_window);
  if (inner_window == 0) {
    Log2D(LogInfo, "(ERROR) _CRscrollWindow : Windows failed in creating object. Check values\n");
    // Drops both blocks at once, the inner and the outer.
    k->StackSetTop(m, k->StackGetTop(m) + 2);
    return a.Answer(kNil);
  }
  SetRecordWord(m, k->StackPeek(m, 0), WindowHandle, static_cast<int32_t>(inner_window));
  SetRecordWord(m, k->StackPeek(m, 1), WindowScrollChild, static_cast<int32_t>(inner_window));
  UpdateScrollChild(m, inner_window);
  WndShowWindow(inner_window, kShowNormal);
  WndUpdate(inner_window);
  WndBringToTop(inner_window);
  if (int r = CreateWindowObject(m, inner_args[0], inner_window, outer_window); r != 0) return r;
  // [outer, inner] as the result.
  if (k->StackPush(m, IntValue(2)) != 0 || k->StackMakeTuple(m) != 0) return -1;
  return a.Answer(k->StackPull(m));
}
