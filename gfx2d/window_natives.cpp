/*
 * Implements the natives with which scripts place, show, name, focus, restyle and destroy windows
 * and attach reflexes to them. A typical native wraps its arguments in NativeArgs with their
 * count, gets the window handle from the object and ends in one answer, often the object itself.
 * The geometry natives are thin calls of three shared functions that differ by argument order and
 * by client or outer size. Hidden state and size limits are kept in the window's record, where
 * later placing and the window messages read them. The reflex natives leave their arguments on the
 * stack for the kernel.
 */
#include "window_natives.h"

#include "drawing_natives.h"

#include <algorithm>
#include <string>
#include <vector>

#include "drawing_natives.h"
#include "handle_block.h"
#include "kernel/log.h"
#include "native_args.h"
#include "object_types.h"
#include "platform/display/window.h"
#include "platform/messages/window_state.h"
#include "window_create.h"
#include "window_flags.h"

namespace {

// Limits the whole window text, prefix included.
constexpr int32_t kTextBuffer = 33000;

// Script integers wrap as 32-bit words in the placing arithmetic.
int32_t Add32(int32_t a, int32_t b) {
  // Goes through unsigned arithmetic because signed overflow is undefined in C++: 2147483647 plus
  // 1 gives -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The kinds whose record is laid out for placing and outer geometry: every
// windowed kind but headers.
WndHandle PlacedWindow(Machine* m, Value object) {
  return HandleKind(m, object) == Kind2DHeader ? 0 : ObjectWindow(m, object);
}

// The position is that of the window's outer corner while the size is that of its client area, so
// the four numbers don't describe one rectangle. Nil and objects of other kinds answer nil.
int ClientGeometry(Machine* m, bool size_first) {
  NativeArgs a(m, 1);
  if (a.Nil(0) || HandleKind(m, a[0]) != Kind2DWindow) return a.Answer(kNil);
  WndHandle w = ObjectWindow(m, a[0]);
  WndPlacement p;
  WndGetPlacement(w, &p);
  int32_t x = p.restored.left, y = p.restored.top;
  // The placement keeps separate positions for the minimized and maximized states; the restored
  // corner would be wrong while either applies.
  if (p.show == kShowMinimized) {
    Log2D(LogInfo, "minimized\n");
    x = p.min_x, y = p.min_y;
  } else if (p.show == kShowMaximize) {
    Log2D(LogInfo, "maximized\n");
    x = p.max_x, y = p.max_y;
  }
  Rect c = WndClientRect(w);
  return size_first ? a.AnswerTuple({c.width(), c.height(), x, y}) : a.AnswerTuple({x, y, c.width(), c.height()});
}

// The restored rectangle with the one-pixel geometry scripts lay out by.
int OuterGeometry(Machine* m, bool size_first) {
  NativeArgs a(m, 1);
  WndHandle w = PlacedWindow(m, a[0]);
  if (w == 0) return a.Answer(kNil);
  WndPlacement p;
  WndGetPlacement(w, &p);
  // The added pixel mirrors the one Place takes off. Placing at x 10 with outer width 301 sets the
  // right edge to 310, a rectangle 300 wide, which is reported as 301 again.
  int32_t width = Add32(p.restored.width(), 1), height = Add32(p.restored.height(), 1);
  return size_first ? a.AnswerTuple({width, height, p.restored.left, p.restored.top})
                    : a.AnswerTuple({p.restored.left, p.restored.top, width, height});
}

// (object, x, y, w, h) in the native's order; client sizes for a window set
// by the client setters, outer sizes else.
int Place(Machine* m, bool size_first, bool client) {
  NativeArgs a(m, 5);
  Value object = a[0];
  WndHandle w = PlacedWindow(m, object);
  // Nil answers nil, while an object without a window that can be placed is handed back unchanged.
  if (a.Nil(0)) return a.Answer(kNil);
  if (w == 0) return a.Answer(object);
  int32_t x = a.Int(size_first ? 3 : 1), y = a.Int(size_first ? 4 : 2);
  int32_t width = a.Int(size_first ? 1 : 3), height = a.Int(size_first ? 2 : 4);
  bool window = HandleKind(m, object) == Kind2DWindow;
  int32_t dw = 0, dh = 0;
  if (window && client) {
    Rect outer = WndWindowRect(w), inner = WndClientRect(w);
    // The frame's share plus one, which the -1 below cancels. With an outer width of 316 and a
    // client width of 300, dw is 17; asking for 400 puts the right edge at x + 416, which leaves
    // 400 inside the same frame.
    dw = outer.width() + 1 - inner.width();
    dh = outer.height() + 1 - inner.height();
  }
  WndPlacement p;
  // The placement is read first so that only the restored rectangle changes; the show state and
  // the minimized and maximized positions are written back as they were.
  WndGetPlacement(w, &p);
  p.restored = {x, y, Add32(Add32(x, width), dw - 1), Add32(Add32(y, height), dh - 1)};
  bool hidden = window && (RecordWord(m, object, WindowFlags) & WN_HIDDEN) != 0;
  WndSetPlacement(w, p);
  // Setting a placement also applies its show state, which can bring up a hidden window, so one
  // flagged hidden is hidden again.
  if (hidden) WndShowWindow(w, kShowHide);
  WndUpdate(w);
  return a.Answer(a[0]);
}

// (window, function, parameter) -> the window, with reflex n stored.
int SetWindowReflex(Machine* m, int32_t reflex) {
  return Kernel()->ObjectSetReflex(m, ObjectTypeNumber(TypeWindow2D), reflex);
}

}  // namespace

// The caller keeps the logged flag, so each flag gives one log line however often the native is
// called. The args count must match the native's parameters, as they are replaced by the nil
// answer.
int NotYet(Machine* m, int32_t args, bool* logged, const char* name) {
  if (!*logged) {
    *logged = true;
    Log2D(LogInfo, "%s : not available yet\n", name);
  }
  return NativeArgs(m, args).Answer(kNil);
}

int Native__GETwindowSizePosition(Machine* m) { return ClientGeometry(m, true); }
int Native__GETwindowPositionSize(Machine* m) { return ClientGeometry(m, false); }
int Native__GETwindowExSizePosition(Machine* m) { return OuterGeometry(m, true); }
int Native__GETwindowExPositionSize(Machine* m) { return OuterGeometry(m, false); }
int Native__SIZEwindow(Machine* m) { return Place(m, true, true); }
int Native__POSITIONwindow(Machine* m) { return Place(m, false, true); }
int Native__SIZEwindowEx(Machine* m) { return Place(m, true, false); }
int Native__POSITIONwindowEx(Machine* m) { return Place(m, false, false); }

int Native__MVwindow(Machine* m) {
  NativeArgs a(m, 3);
  // A wrong object ends the call with -1 and no answer here, where the placing natives above
  // answer nil or the object.
  if (a.Nil(0)) {
    Log2D(LogInfo, "MoveWindow : Window object is NIL\n");
    return -1;
  }
  if (HandleKind(m, a[0]) != Kind2DWindow) {
    Log2D(LogInfo, "MoveWindow : the object isn't a window\n");
    return -1;
  }
  WndHandle w = ObjectWindow(m, a[0]);
  Rect r = WndWindowRect(w);
  // Moves the window directly, not through its placement, and keeps its outer size.
  WndMove(w, a.Int(1), a.Int(2), r.width(), r.height(), true);
  return a.Answer(a[0]);
}

int Native__SHOWwindow(Machine* m) {
  NativeArgs a(m, 2);
  Value object = a[0];
  if (a.Nil(0)) return a.Answer(kNil);
  int32_t kind = HandleKind(m, object);
  int32_t mode = a.Int(1);
  WndHandle w = ObjectWindow(m, object);
  constexpr int kNothing = -2;  // a mode that changes nothing but the repaint
  int command = -1;             // the mode counts as 0
  if (kind == Kind2DWindow) {
    int32_t flags = RecordWord(m, object, WindowFlags);
    // The flag is kept in step for windows whatever the mode: 4 sets it and any other value clears
    // it. Place reads it later to decide whether to hide the window again.
    SetRecordWord(m, object, WindowFlags, mode == WINDOW_HIDDEN ? flags | WN_HIDDEN : flags & ~WN_HIDDEN);
    const int commands[] = {-1, kShowMinimize, kShowMaximize, kShowRestore, kShowHide, kShowShow};
    // Mode 2 maximizes, mode 0 gives -1 and stops below, and a mode outside the table, such as 7,
    // only updates the window.
    command = mode >= 0 && mode <= WINDOW_UNHIDDEN ? commands[mode] : kNothing;
  } else if (kind == Kind2DStaticText || kind == Kind2DEditLine || kind == Kind2DEditText || kind == Kind2DPushButton ||
             kind == Kind2DCheckBox || kind == Kind2DComboBox || kind == Kind2DBitmapButton || kind == Kind2DListBox) {
    // Controls can just be hidden and shown; with other modes the command stays -1 and nothing
    // happens.
    if (mode == WINDOW_HIDDEN) command = kShowHide;
    if (mode == WINDOW_UNHIDDEN) command = kShowShow;
  } else {
    Log2D(LogInfo, "Unknow type of item\n");
  }
  if (w == 0 || command == -1) {
    Log2D(LogInfo, "Etat non valide ou Handler NIL\n");
    return a.Answer(object);
  }
  if (command != kNothing) WndShowWindow(w, command);
  WndUpdate(w);
  return a.Answer(object);
}

int Native__GETscreenSize(Machine* m) {
  DisplayPresent();  // on a display the desktop is the screen's size
  Rect d = WndDesktopRect();
  return NativeArgs(m, 0).AnswerTuple({d.width(), d.height()});
}

int Native__SETwindowName(Machine* m) {
  NativeArgs a(m, 2);
  if (a.Nil(0)) return a.Answer(kNil);
  int32_t kind = HandleKind(m, a[0]);
  WndHandle w = ObjectWindow(m, a[0]);
  // Tested before the kind, so a nil title gives a button or another control this text too.
  if (w != 0 && a.Nil(1)) {
    WndSetText(w, "(VESK)");
  } else if (w != 0 && (kind == Kind2DWindow || kind == Kind2DPushButton || kind == Kind2DCheckBox)) {
    std::string prefix = kind == Kind2DWindow ? "(VESK)" : "";
    std::vector<char> buffer(kTextBuffer);
    // The limit is reduced by the prefix length, so prefix and text together stay within the
    // buffer size: 32,994 for a window, 33,000 for a button. The title Map becomes (VESK)Map on a
    // window and stays Map on a button.
    StringText(m, a[1], buffer.data(), kTextBuffer - static_cast<int32_t>(prefix.size()));
    WndSetText(w, (prefix + buffer.data()).c_str());
  }
  return a.Answer(a[0]);
}

int Native__SETfocus(Machine* m) {
  NativeArgs a(m, 1);
  WndHandle w = 0;
  int32_t kind = HandleKind(m, a[0]);
  // Nil stands for the main window. The range test below relies on the numeric order of the kinds,
  // so reordering them changes which objects can take the focus.
  if (a.Nil(0))
    w = MainWindow2D();
  else if (kind >= Kind2DWindow && kind <= Kind2DEditText)
    w = ObjectWindow(m, a[0]);
  if (w != 0) {
    WndSetForeground(w);
    WndSetFocus(w);
  }
  return a.Answer(a[0]);
}

// No kind is checked here or in the two natives that follow: having a window handle is enough.
int Native__TOPwindow(Machine* m) {
  NativeArgs a(m, 1);
  if (WndHandle w = ObjectWindow(m, a[0]); w != 0) {
    WndBringToTop(w);
    WndSetForeground(w);
  }
  return a.Answer(a[0]);
}

int Native__PAINTwindow(Machine* m) {
  NativeArgs a(m, 1);
  if (WndHandle w = ObjectWindow(m, a[0]); w != 0) {
    // Marks the whole window without erasing its background. The update then sends the paint
    // message at once, so a paint reflex can run before this native returns.
    WndInvalidate(w, nullptr, false);
    WndUpdate(w);
  }
  return a.Answer(a[0]);
}

int Native__CLRwindow(Machine* m) {
  NativeArgs a(m, 1);
  if (WndHandle w = ObjectWindow(m, a[0]); w != 0) WndSend(w, kMsgEraseBackground, 0, 0);
  return a.Answer(a[0]);
}

int Native__DSwindow(Machine* m) {
  NativeArgs a(m, 1);
  if (WndHandle w = ObjectWindow(m, a[0]); w != 0)
    Kernel()->ObjectDestroyByHandle(m, ObjectTypeNumber(TypeWindow2D), static_cast<int32_t>(w));
  return a.Answer(IntValue(0));
}

int Native__GETsysColor(Machine* m) {
  NativeArgs a(m, 1);
  // Scripts count from one lower than SysColor: 4 asks for colour 5.
  return a.Answer(IntValue(static_cast<int32_t>(SysColor(Add32(a.Int(0), 1)))));
}

int Native__SETwindowMinSize(Machine* m) {
  NativeArgs a(m, 3);
  if (HandleKind(m, a[0]) == Kind2DWindow) {
    // The minimum is held to the stored maximum: with a maximum of 800, asking for 900 stores 800.
    // To raise both, the maximum must be set first. The window isn't resized here; the limits
    // apply when Windows next asks for them.
    SetRecordWord(m, a[0], WindowMinTrackWidth, std::min(RecordWord(m, a[0], WindowMaxTrackWidth), a.Int(1)));
    SetRecordWord(m, a[0], WindowMinTrackHeight, std::min(RecordWord(m, a[0], WindowMaxTrackHeight), a.Int(2)));
  }
  return a.Answer(a[0]);
}

int Native__SETwindowMaxSize(Machine* m) {
  NativeArgs a(m, 3);
  if (HandleKind(m, a[0]) == Kind2DWindow) {
    // The reverse rule: with a minimum of 200, asking for 100 stores 200, so to lower both the
    // minimum must be set first.
    SetRecordWord(m, a[0], WindowMaxTrackWidth, std::max(RecordWord(m, a[0], WindowMinTrackWidth), a.Int(1)));
    SetRecordWord(m, a[0], WindowMaxTrackHeight, std::max(RecordWord(m, a[0], WindowMinTrackHeight), a.Int(2)));
  }
  return a.Answer(a[0]);
}

int Native__ENwindow(Machine* m) {
  NativeArgs a(m, 2);
  if (WndHandle w = PlacedWindow(m, a[0]); w != 0) {
    int32_t state = a.Int(1);
    WndEnable(w, state != 0);
    Log2D(LogDebug, "'ENABLE winn %d etat %d\r\n", static_cast<int>(w), state);
  }
  return a.Answer(a[0]);
}

int Native__SETwindowStyle(Machine* m) {
  NativeArgs a(m, 2);
  if (HandleKind(m, a[0]) != Kind2DWindow) return a.Answer(kNil);
  WndHandle w = ObjectWindow(m, a[0]);
  // Hidden while the style changes and shown afterwards, because a visible window doesn't redraw
  // its frame for a new style by itself. The record's flag word stays as it was.
  WndShowWindow(w, kShowHide);
  WndSetStyle(w, PopupStyleOfFlags(a.Int(1)));
  WndShowWindow(w, kShowShow);
  WndUpdate(w);
  WndSetFocus(w);
  return a.Answer(IntValue(0));
}

int Native__FULLSCREENwindow(Machine* m) { return NativeArgs(m, 3).Answer(kNil); }
int Native__DESKTOPwindow(Machine* m) { return NativeArgs(m, 1).Answer(kNil); }

int Native__PAINTrectangle(Machine* m) { return Native__DRAWrectangle(m); }
int Native__PAINTline(Machine* m) { return Native__DRAWline(m); }
int Native__PAINTcircle(Machine* m) { return Native__DRAWcircle(m); }

// The number given here and in the natives below is the one HandleWindowMessage2D runs for the
// matching message, so both places must change together.
int Native__CBwinPaint(Machine* m) { return SetWindowReflex(m, 0); }
int Native__CBwinMove(Machine* m) { return SetWindowReflex(m, 1); }
int Native__CBwinSize(Machine* m) {
  // Only looks at the arguments: without an Answer they stay on the stack, where SetWindowReflex
  // needs them.
  NativeArgs a(m, 3);
  if (a.Nil(0)) {
    Log2D(LogDebug, "_CBwinSize : Window is NIL\n");
    return a.Answer(kNil);
  }
  return SetWindowReflex(m, 2);
}
int Native__CBwinClick(Machine* m) { return SetWindowReflex(m, 3); }
int Native__CBwinUnclick(Machine* m) { return SetWindowReflex(m, 4); }
int Native__CBwinKeydown(Machine* m) { return SetWindowReflex(m, 5); }
int Native__CBwinKeyup(Machine* m) { return SetWindowReflex(m, 6); }
int Native__CBwinDestroy(Machine* m) { return SetWindowReflex(m, 7); }
// Reflex 8 runs only for real changes of place, not for skipped or repeated moves.
int Native__CBcursorMove(Machine* m) { return SetWindowReflex(m, 8); }
int Native__CBwinFocus(Machine* m) { return SetWindowReflex(m, 9); }
int Native__CBwinKillFocus(Machine* m) { return SetWindowReflex(m, 10); }
int Native__CBwinDClick(Machine* m) { return SetWindowReflex(m, 11); }
int Native__CBwinDropFile(Machine* m) { return SetWindowReflex(m, 12); }
int Native__CBwinClose(Machine* m) { return SetWindowReflex(m, 13); }
// The script's function gets the client position, the signed notches and the key bits.
int Native__CBwinWheel(Machine* m) { return SetWindowReflex(m, 14); }
int Native__CBwinSuspend(Machine* m) { return SetWindowReflex(m, 15); }
int Native__CBwinResume(Machine* m) { return SetWindowReflex(m, 16); }
