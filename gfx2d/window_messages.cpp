/*
 * Turns window messages into calls of script reflexes, the numbered callbacks stored on the
 * plug-in's objects. HandleWindowMessage2D serves ordinary windows and DialogWindowProc dialogs;
 * they share the helpers for commands, notifications, drops and pointer moves, but non-zero means
 * "pass on" in the first and "handled" in the second. A handler finds the object by its handle,
 * unpacks the message words and runs the reflex. Where work must happen between lookup and call,
 * ReflexStart comes first and ReflexFinish or ReflexCall completes it. One pointer state serves
 * all windows, so that repeated and synthetic moves reach no script.
 */
#include "window_messages.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cursor_package.h"
#include "handle_block.h"
#include "item_text.h"
#include "kernel/log.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/controls/tree_view.h"
#include "platform/display/cursor.h"
#include "platform/handles/address_table.h"
#include "platform/messages/dialogs.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"
#include "plugin.h"
#include "reflexes.h"
#include "text_package.h"
#include "transparency.h"
#include "tree_package.h"
#include "window_flags.h"

namespace {

// Places are screen coordinates, so they can be compared across windows. The initial -1, -1 makes
// the first move count as a change unless the pointer is really at that point.
struct PointerState {
  bool skip_next_move = false;
  int last_x = -1, last_y = -1;
};
PointerState pointer;

// Message coordinates are signed: a captured pointer left of the window gives a negative x. With
// lparam 0x0014FFF6, Low16 gives -10 and High16 gives 20; without the sign extension x would read
// 65526.
int32_t Signed16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }
int32_t Low16(int32_t v) { return Signed16(static_cast<uint32_t>(v)); }
int32_t High16(int32_t v) { return Signed16(static_cast<uint32_t>(v) >> 16); }
// Keeps the eight scan code bits and the extended-key bit above them, so right Ctrl gives 0x11D
// and left Ctrl 0x1D. The mask also drops the sign bits that the shift drags in when bit 31 is
// set, as it is on key release.
int32_t ScanCode(int32_t lparam) { return (lparam >> 16) & 0x1FF; }

// The flag word of the window's object, 0 without one.
int32_t WindowFlagsOf(Machine* m, WndHandle window) {
  Value object = ObjectValueOf(m, TypeWindow2D, window);
  return object == kNil ? 0 : RecordWord(m, object, WindowFlags);
}

bool HasWindowObject(Machine* m, WndHandle window) { return ObjectValueOf(m, TypeWindow2D, window) != kNil; }

// Mouse messages but moves: a capture, then the object's reflex unless the
// window swallows the mouse.
int MouseButton(Machine* m, WndHandle window, int32_t reflex, int32_t button, int32_t lparam, int no_object) {
  // The caller chooses the answer for a window without an object: presses and releases pass 1 and
  // go on to default handling, double clicks pass 0 and end here. A swallowing window answers 0,
  // so the message is used up without a reflex.
  if (!HasWindowObject(m, window)) return no_object;
  if ((WindowFlagsOf(m, window) & kSwallowMouseFlag) != 0) return 0;
  return RunReflex(m, TypeWindow2D, window, reflex, {Low16(lparam), High16(lparam), button});
}

// A skipped or unmoved pointer sets *idle and answers 1.
int MouseMove(Machine* m, WndHandle window, uint32_t keys, int32_t lparam, bool* idle = nullptr) {
  // Set first so that both early returns below report an idle move; it is cleared once the pointer
  // has really changed place.
  if (idle != nullptr) *idle = true;
  if (pointer.skip_next_move) {
    // The skip serves one message, whichever window gets it. The last place stays as it was, so
    // the next message is compared with the place before the skipped move.
    pointer.skip_next_move = false;
    return 1;
  }
  int x = 0, y = 0;
  InputPointerPosition(&x, &y);
  // Windows also sends mouse moves when the pointer stands still, for example when a window
  // appears beneath it. Comparing screen places filters these; the client coordinates in lparam
  // would change if only the window moved.
  if (x == pointer.last_x && y == pointer.last_y) return 1;
  if (idle != nullptr) *idle = false;
  pointer.last_x = x;
  pointer.last_y = y;
  Value object = ObjectValueOf(m, TypeWindow2D, window);
  if (object == kNil) return 1;
  if ((RecordWord(m, object, WindowFlags) & kSwallowMouseFlag) != 0) return 0;
  // The window's own cursor goes into the class every windows shares.
  uint32_t cursor = static_cast<uint32_t>(RecordWord(m, object, WindowCursor));
  // Repeated on each move that gets this far, because another window may have left its own cursor
  // in the class. A record word of 0 selects the default cursor.
  CursorSetClass(window, cursor != 0 ? cursor : DefaultCursor2D());
  // The low five bits of the key word are the left, right and middle buttons with Shift and Ctrl:
  // the left button with Ctrl gives 9.
  return RunReflex(m, TypeWindow2D, window, 8, {Low16(lparam), High16(lparam), static_cast<int32_t>(keys & 0x1F)});
}

// Win32's MINMAXINFO arrives as an address-table handle.
void SetMinMaxTrack(Machine* m, WndHandle window, int32_t lparam) {
  // Windows can ask for the limits while a window is still being created, before its object
  // exists, so a missing machine, heap or object leaves the system's values alone.
  if (m == nullptr || m->heap == nullptr || window == MainWindow2D()) return;
  Value object = ObjectValueOf(m, TypeWindow2D, window);
  MinMaxInfo* info = AddressTableGetAs<MinMaxInfo>(static_cast<uint32_t>(lparam));
  if (object == kNil || info == nullptr) return;
  const struct {
    int32_t word;
    int32_t* target;
  } tracks[] = {{WindowMinTrackWidth, &info->min_track_width},
                {WindowMinTrackHeight, &info->min_track_height},
                {WindowMaxTrackWidth, &info->max_track_width},
                {WindowMaxTrackHeight, &info->max_track_height}};
  // Only positive words replace a limit. A record with minimum width 200 and zeros elsewhere
  // changes that one field and keeps the system's other three.
  for (const auto& t : tracks)
    if (int32_t v = RecordWord(m, object, t.word); v > 0) *t.target = v;
}

// Page codes move by the visible client extent; top and bottom go to the
// ends; the thumb codes take the thumb's place; every result stays in range.
void HandleScrollMessage(Machine* m, WndHandle window, uint32_t wparam, bool vertical) {
  uint32_t code = wparam & 0xFFFF;
  // Code 8 only tells that scrolling has ended; without this return it would fall into the default
  // case and be read as a thumb position.
  if (code == 8) return;
  int bar = vertical ? kScrollVertical : kScrollHorizontal;
  ScrollBar b = WndScrollBar(window, bar);
  Rect client = WndClientRect(window);
  // At least 1, so that a page code still moves the position when the client area is empty.
  int page = std::max(1, vertical ? client.height() : client.width());
  int pos = b.pos;
  switch (code) {
    case 0: pos = b.pos - 1; break;
    case 1: pos = b.pos + 1; break;
    case 2: pos = b.pos - page; break;
    case 3: pos = b.pos + page; break;
    case 6: pos = b.min; break;
    case 7: pos = b.max; break;
    default: pos = Signed16(wparam >> 16); break;
  }
  // The position is not clamped here, so the move below reads both positions back from the bars
  // instead of using pos. A vertical position of 120 puts the inner window at y -120.
  WndSetScrollPos(window, bar, pos);
  Value object = ObjectValueOf(m, TypeWindow2D, window);
  if (object == kNil) return;
  WndHandle inner = static_cast<WndHandle>(RecordWord(m, object, WindowScrollChild));
  if (inner == 0) return;
  Rect r = WndWindowRect(inner);
  // The inner window moves with its pixels, without a repaint.
  WndMove(inner, -WndScrollBar(window, kScrollHorizontal).pos, -WndScrollBar(window, kScrollVertical).pos, r.width(),
          r.height(), false);
}

// Fits the parent's scroll bars to the child: the range of a bar is what the child's client area
// exceeds the parent's by. A child 500 high in a parent 300 high gives a vertical range of 0 to
// 200. Parents without an object or without a scroll flag are left alone.
void UpdateScrollBarsForChild(Machine* m, WndHandle child) {
  WndHandle parent = WndParent(child);
  if (parent == 0) return;
  Value object = ObjectValueOf(m, TypeWindow2D, parent);
  if (object == kNil) return;
  int32_t flags = RecordWord(m, object, WindowFlags);
  if ((flags & (WN_HSCROLL | WN_VSCROLL)) == 0) return;
  // Both excesses are measured before a bar is shown or hidden, since that can itself change the
  // parent's client size.
  int rh = WndClientRect(child).height() - WndClientRect(parent).height();
  int rw = WndClientRect(child).width() - WndClientRect(parent).width();
  Log2D(LogInfo, "Passage rh = %d rw = %d\n", rh, rw);
  const struct {
    int32_t flag;
    int bar;
    int extent;
  } bars[] = {{WN_VSCROLL, kScrollVertical, rh}, {WN_HSCROLL, kScrollHorizontal, rw}};
  for (const auto& b : bars) {
    if ((flags & b.flag) == 0) continue;
    if (b.extent > 0) {
      WndSetScrollRange(parent, b.bar, 0, b.extent);
      // A position still beyond the new range goes to one below its end: 250 with a range of 200
      // becomes 199.
      if (WndScrollBar(parent, b.bar).pos > b.extent) WndSetScrollPos(parent, b.bar, std::max(b.extent - 1, 0));
      WndShowScrollBar(parent, b.bar, true);
    } else {
      // The child fits in this direction, so the bar goes and its position returns to 0; the move
      // below then puts the child back at the parent's edge.
      WndShowScrollBar(parent, b.bar, false);
      WndSetScrollPos(parent, b.bar, 0);
    }
  }
  Rect r = WndWindowRect(child);
  WndMove(child, -WndScrollBar(parent, kScrollHorizontal).pos, -WndScrollBar(parent, kScrollVertical).pos, r.width(),
          r.height(), false);
}

// Reflex (index, item text or nil) of a list or combo control.
int RunSelectionReflex(Machine* m, ObjectType2D type, WndHandle control, int32_t reflex) {
  // ReflexStart answers 0 when the call has begun and its arguments must follow. A failed start
  // (-1) is reported as handled, and 1 lets the message pass on.
  int r = ReflexStart(m, type, control, reflex);
  if (r != 0) return r == -1 ? 0 : r;
  bool combo = type == TypeComboBox2D;
  int32_t index = static_cast<int32_t>(WndSend(control, combo ? kMsgComboGetSelection : kMsgListGetSelection, 0, 0));
  // The two pushes must match the count given to ReflexCall.
  if (Kernel()->StackPush(m, IntValue(index)) != 0 || PushItemText(m, control, index, combo) != 0) return -1;
  return Kernel()->ReflexCall(m, 2);
}

bool IsObject(Machine* m, ObjectType2D type, WndHandle handle) { return ObjectValueOf(m, type, handle) != kNil; }

}  // namespace

void ResetPointerState2D() { pointer = PointerState{}; }
void SkipNextMouseMove2D() { pointer.skip_next_move = true; }

void SyntheticPointerMove2D(int x, int y) {
  // Set before the pointer moves, because MouseMove consumes the flag while CursorSetPos is still
  // running.
  pointer.skip_next_move = true;
  CursorSetPos(x, y);
  // The move is sent at once; one that reached no script window ends here.
  pointer.skip_next_move = false;
}

// The function keys are consecutive in both numberings, so an offset is enough: F1 (0x70) gives
// 0xFFBE and F16 (0x7F) gives 0xFFCD. The other keys are mapped one by one. Letters, digits and
// keys such as Shift are not in the table and give 0, on which the callers run no key-down reflex.
int32_t VirtualKeyToKeysym(uint32_t virtual_key) {
  if (virtual_key >= 0x70 && virtual_key <= 0x7F) return static_cast<int32_t>(0xFFBE + (virtual_key - 0x70));
  switch (virtual_key) {
    case 0x13: return 0xFF13;
    case 0x14: return 0xFFE5;
    case 0x1B: return 0xFF1B;
    case 0x21: return 0xFF55;
    case 0x22: return 0xFF56;
    case 0x23: return 0xFF57;
    case 0x24: return 0xFF50;
    case 0x25: return 0xFF51;
    case 0x26: return 0xFF52;
    case 0x27: return 0xFF53;
    case 0x28: return 0xFF54;
    case 0x2C: return 0xFF15;
    case 0x2D: return 0xFF63;
    case 0x2E: return 0xFFFF;
    case 0x90: return 0xFF7F;
    case 0x91: return 0xFF14;
    default: return 0;
  }
}

int HandleCommand2D(Machine* m, uint32_t code, uint32_t id, WndHandle control) {
  // Code 1 is a changed selection. Other combo box codes match no case below and end in the final
  // 1.
  if (code == 1 && IsObject(m, TypeComboBox2D, control)) return RunSelectionReflex(m, TypeComboBox2D, control, 0);
  // Without a control the command comes from a menu, and the command id is itself the handle of
  // the menu item's object. The answer is 1 whatever the reflex returned.
  if (control == 0) {
    RunReflex(m, TypeMenuItem2D, id, 0);
    return 1;
  }
  if (IsObject(m, TypeButton2D, control)) return RunReflex(m, TypeButton2D, control, 0);
  // The message doesn't carry the check state, so the control is asked for it and the script gets
  // it as its one argument.
  if (IsObject(m, TypeCheck2D, control))
    return RunReflex(m, TypeCheck2D, control, 0, {static_cast<int32_t>(WndSend(control, kMsgButtonGetCheck, 0, 0))});
  if (code == kNotifyTextChanged && IsObject(m, TypeText2D, control)) return RunReflex(m, TypeText2D, control, 0);
  // In a list box code 1, a changed selection, runs reflex 0, and code 2, a double click, runs
  // reflex 1.
  if ((code == 1 || code == 2) && IsObject(m, TypeListBox2D, control))
    return RunSelectionReflex(m, TypeListBox2D, control, code == 1 ? 0 : 1);
  return 1;
}

namespace {

// The list view's row under the pointer, -1 for none.
int32_t RowUnderPointer(WndHandle list) {
  // Uses the pointer's place at the time of the call, not one stored in the notification. The list
  // view fills in the local structure before WndSend returns, so passing its address is enough.
  ListViewHit hit;
  InputPointerPosition(&hit.x, &hit.y);
  WndScreenToClient(list, &hit.x, &hit.y);
  WndSend(list, kMsgListViewSubItemHitTest, 0, reinterpret_cast<intptr_t>(&hit));
  return hit.item;
}

}  // namespace

// An unknown handle or code does nothing. The answer is 1 in each case, so default handling
// follows even after a reflex has run.
int HandleNotify2D(Machine* m, WndHandle, int32_t header) {
  const NotifyHeader* h = AddressTableGetAs<NotifyHeader>(static_cast<uint32_t>(header));
  if (h == nullptr) return 1;
  WndHandle from = h->from;
  switch (h->code) {
    case kNotifyColumnClick: {
      // Notification structures begin with the common header, so the header pointer can be cast
      // once its code tells which structure it heads.
      const auto* n = reinterpret_cast<const ListViewNotify*>(h);
      RunReflex(m, TypeListTab2D, from, 1, {n->sub_item});
      return 1;
    }
    case kNotifyDoubleClick: RunReflex(m, TypeListTab2D, from, 2, {RowUnderPointer(from), 0}); return 1;
    case kNotifyClick:
    case kNotifyRightClick: {
      int32_t row = RowUnderPointer(from);
      Log2D(LogDebug, "Item found = %d\n", row);
      RunReflex(m, TypeListTab2D, from, h->code == kNotifyClick ? 3 : 4, {row});
      return 1;
    }
    case kNotifyTreeItemExpanded: {
      const auto* n = reinterpret_cast<const TreeNotify*>(h);
      TreeExpanded(m, from, n->new_item, n->new_state);
      return 1;
    }
    case kNotifyTreeSelChanged: TreeSelected(m, from, reinterpret_cast<const TreeNotify*>(h)->new_item); return 1;
    case kNotifyTreeBeginDrag: StartTreeDrag(m, from, reinterpret_cast<const TreeNotify*>(h)->new_item); return 1;
    case -109: Log2D(LogDebug, "Set BEGINDRAG\n"); return 1;
    case -150: Log2D(LogDebug, "Get DISP info\n"); return 1;
    default: return 1;
  }
}

int HandleDropFiles(Machine* m, WndHandle window, uint32_t drop, ObjectType2D type, int32_t reflex) {
  MachineInterface* k = Kernel();
  int count = DropFileCount(drop);
  int x = 0, y = 0;
  // Looked at before the reflex starts: a started call cannot be abandoned.
  if (count < 1 || !DropPoint(drop, &x, &y)) return IsObject(m, type, window) ? 0 : 1;
  if (ReflexStart(m, type, window, reflex) != 0) return 1;
  // These are the reflex's three arguments; the nil is the empty list that the loop extends in
  // place.
  if (k->StackPush(m, IntValue(x)) != 0 || k->StackPush(m, IntValue(y)) != 0 || k->StackPush(m, kNil) != 0) return -1;
  // From the last path to the first, so that the list runs in the shell's
  // order; each path whole, whatever its length.
  for (int i = count - 1; i >= 0; i--) {
    const std::string* path = DropFilePath(drop, i);
    if (path == nullptr) return -1;
    if (k->StackPushBuffer(m, path->data(), static_cast<int32_t>(path->size())) != 0) return -1;
    Value head = k->StackPeek(m, 0);
    // Swaps the new path below the list, since the tuple is made of the top two values in order.
    // Dropping a.txt and b.txt builds (b.txt, nil), then (a.txt, (b.txt, nil)), and the stack
    // depth is the same after each round.
    k->StackPoke(m, 0, k->StackPeek(m, 1));
    k->StackPoke(m, 1, head);
    if (k->StackPush(m, IntValue(2)) != 0 || k->StackMakeTuple(m) != 0) return -1;
  }
  return k->ReflexCall(m, 3);
}

int RunTextMoveReflex(Machine* m, WndHandle edit, int32_t x, int32_t y) {
  // Only the low 16 bits count, so an x of 65526 reaches the script as -10.
  return RunReflex(m, TypeText2D, edit, 1, {Signed16(static_cast<uint32_t>(x)), Signed16(static_cast<uint32_t>(y))});
}

int RunTextSizeReflex(Machine* m, WndHandle edit) {
  Rect client = WndClientRect(edit);
  return RunReflex(m, TypeText2D, edit, 2, {client.width(), client.height()});
}

// A window can play both parts: first it is the child that its parent's bars follow, then the
// parent whose own bars follow its inner window.
void UpdateScrollChild(Machine* m, WndHandle window) {
  UpdateScrollBarsForChild(m, window);
  Value object = ObjectValueOf(m, TypeWindow2D, window);
  if (object == kNil) return;
  if (WndHandle inner = static_cast<WndHandle>(RecordWord(m, object, WindowScrollChild)); inner != 0)
    UpdateScrollBarsForChild(m, inner);
}

int HandleWindowMessage2D(Machine* m, uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t*) {
  switch (message) {
    case kMsgDestroy: {
      // The reflex is started while the object can still be found by its handle, and finished
      // after the record is gone. A start that fails with -1 still releases the record.
      int r = ReflexStart(m, TypeWindow2D, window, 7);
      if (r == 1) return 1;
      // The window is going already: its object goes without its destructor.
      int32_t record = Kernel()->ObjectFindByHandle(m, ObjectTypeNumber(TypeWindow2D), static_cast<int32_t>(window));
      if (record >= 0) {
        // Field 0 must be read, and its snapshot freed, before ObjectDestroy gives up the record.
        FreeWindowSnapshot2D(m, Kernel()->BlockGetField(m, record, 0));
        Kernel()->ObjectDestroy(m, record, -1);
      }
      return r == 0 ? ReflexFinish(m, {}) : 0;
    }
    case kMsgMove: return RunReflex(m, TypeWindow2D, window, 1, {Low16(lparam), High16(lparam)});
    case kMsgSize: {
      int r = ReflexStart(m, TypeWindow2D, window, 2);
      if (r != 0) return r == 1 ? 1 : 0;
      // Scroll upkeep may show or hide bars and so change the client area; the size is therefore
      // measured afterwards and not taken from lparam.
      UpdateScrollChild(m, window);
      Rect client = WndClientRect(window);
      return ReflexFinish(m, {client.width(), client.height()});
    }
    case kMsgSetFocus:
    case kMsgKillFocus: RunReflex(m, TypeWindow2D, window, message == kMsgSetFocus ? 9 : 10); return 1;
    case kMsgPaint: {
      int r = ReflexStart(m, TypeWindow2D, window, 0);
      if (r == 1) return 1;
      WndBeginPaint(window);
      if (r == 0) ReflexFinish(m, {});
      // Validated even when the reflex failed to start, because Windows repeats the paint message
      // as long as part of the window is invalid.
      WndValidate(window);
      return 0;
    }
    case kMsgClose: {
      // Without a started reflex the answer 1 lets the default handling close the window;
      // otherwise the reflex's own result decides.
      int r = ReflexStart(m, TypeWindow2D, window, 13);
      if (r != 0) return 1;
      return ReflexFinish(m, {});
    }
    case kMsgGetMinMaxInfo: SetMinMaxTrack(m, window, lparam); return 0;
    case kMsgNotify: HandleNotify2D(m, window, lparam); return 1;
    case kMsgKeyDown: {
      int32_t key = VirtualKeyToKeysym(wparam);
      if (key == 0) return 1;
      return RunReflex(m, TypeWindow2D, window, 5, {ScanCode(lparam), key});
    }
    case kMsgKeyUp: return RunReflex(m, TypeWindow2D, window, 6, {ScanCode(lparam)});
    // Characters share reflex 5 with key presses, so a script gets (59, 0xFFBE) for F1 and (30,
    // 97) for the letter a on a US keyboard.
    case kMsgChar: return RunReflex(m, TypeWindow2D, window, 5, {ScanCode(lparam), static_cast<int32_t>(wparam)});
    case kMsgCommand: return HandleCommand2D(m, wparam >> 16, wparam & 0xFFFF, static_cast<WndHandle>(lparam));
    case kMsgHScroll:
    case kMsgVScroll: HandleScrollMessage(m, window, wparam, message == kMsgVScroll); return 0;
    case kMsgMouseMove: return MouseMove(m, window, wparam, lparam);
    case kMsgLButtonDown:
    case kMsgRButtonDown:
      // Capture keeps the moves and the release coming to this window when the pointer leaves it
      // during a drag.
      WndSetCapture(window);
      return MouseButton(m, window, 3, message == kMsgLButtonDown ? 1 : 2, lparam, 1);
    case kMsgLButtonUp:
    case kMsgRButtonUp: {
      // On release the key word still lists the other button if it is held, and then the capture
      // must stay until that one is released too.
      uint32_t other = message == kMsgLButtonUp ? kKeyRightButton : kKeyLeftButton;
      if ((wparam & other) == 0) WndReleaseCapture();
      return MouseButton(m, window, 4, message == kMsgLButtonUp ? 1 : 2, lparam, 1);
    }
    case kMsgLButtonDblClk:
    case kMsgRButtonDblClk:
      // Windows sends the double click in place of the second press, so the capture has to be
      // taken here as well.
      WndSetCapture(window);
      return MouseButton(m, window, 11, message == kMsgLButtonDblClk ? 1 : 2, lparam, 0);
    case kMsgMouseWheel: {
      int x = Low16(lparam), y = High16(lparam);
      // Unlike the other mouse messages, the wheel message carries screen coordinates.
      WndScreenToClient(window, &x, &y);
      int r = ReflexStart(m, TypeWindow2D, window, 14);
      if (r != 0) return 1;
      // A wheel notch is 120 units: -240 gives -2, and a turn of less than one notch gives 0.
      return ReflexFinish(m, {x, y, Signed16(wparam >> 16) / 120, static_cast<int32_t>(wparam & 0x1F)});
    }
    case kMsgPowerBroadcast:
      // The values 4 and 7 are the system's suspend and resume events.
      if (wparam == 4) RunReflex(m, TypeWindow2D, window, 15);
      if (wparam == 7) RunReflex(m, TypeWindow2D, window, 16);
      return 1;
    case kMsgDropFiles: HandleDropFiles(m, window, wparam, TypeWindow2D, 12); return 0;
    default: return 1;
  }
}

void DeadTest(int where) {
  if (Services().check_dead != nullptr) Services().check_dead(where);
}

namespace {

// The button of a dialog's click: 3 when the other button is down too.
int32_t DialogButton(bool left, uint32_t keys) {
  // Releasing the right button while the left is held gives 3. Ordinary windows report 1 or 2
  // whatever else is pressed.
  if (left) return (keys & kKeyRightButton) != 0 ? 3 : 1;
  return (keys & kKeyLeftButton) != 0 ? 3 : 2;
}

// Unlike MouseButton, this doesn't look at the flag for swallowing the mouse.
int DialogMouse(Machine* m, WndHandle dialog, int32_t reflex, int32_t button, int32_t lparam) {
  return RunReflex(m, TypeWindow2D, dialog, reflex, {Low16(lparam), High16(lparam), button});
}

}  // namespace

// The shared handlers' answers are dropped and constants returned, since zero means the opposite
// there. The message words are cut to the 32 bits those handlers take. The number given to
// DeadTest tells which branch had run its reflexes.
intptr_t DialogWindowProc(WndHandle dialog, uint32_t message, uintptr_t wparam_word, intptr_t lparam_word) {
  Machine* m = KernelMachine();
  if (m == nullptr) return 0;
  uint32_t wparam = static_cast<uint32_t>(wparam_word);
  int32_t lparam = static_cast<int32_t>(lparam_word);
  int32_t unused = 0;
  switch (message) {
    // A non-zero answer lets Windows place the initial focus itself.
    case kMsgInitDialog: return 1;
    case kMsgDestroy:
      HandleWindowMessage2D(m, dialog, message, wparam, lparam, &unused);
      DeadTest(102);
      return 1;
    case kMsgCommand:
      // A cancel command without a control is how Esc arrives in a dialog that has no cancel
      // button. The destroy handling runs before WndDestroy, so its reflex runs while the window
      // still exists.
      if ((wparam & 0xFFFF) == kIdCancel && lparam == 0) {
        HandleWindowMessage2D(m, dialog, kMsgDestroy, 0, 0, &unused);
        WndDestroy(dialog);
        return 0;
      }
      HandleCommand2D(m, wparam >> 16, wparam & 0xFFFF, static_cast<WndHandle>(lparam));
      DeadTest(103);
      return 1;
    case kMsgChar:
      RunReflex(m, TypeWindow2D, dialog, 5, {ScanCode(lparam), static_cast<int32_t>(wparam)});
      DeadTest(104);
      return 1;
    case kMsgKeyDown: {
      int32_t key = VirtualKeyToKeysym(wparam);
      if (key == 0) return 0;
      RunReflex(m, TypeWindow2D, dialog, 5, {ScanCode(lparam), key});
      DeadTest(105);
      return 1;
    }
    case kMsgKeyUp:
      // The Return key also presses the default button once controls exist.
      RunReflex(m, TypeWindow2D, dialog, 6, {ScanCode(lparam)});
      DeadTest(106);
      return 1;
    case kMsgLButtonUp:
      // Released whatever other buttons are down, unlike in HandleWindowMessage2D.
      WndReleaseCapture();
      DialogMouse(m, dialog, 4, DialogButton(true, wparam), lparam);
      DeadTest(107);
      return 1;
    case kMsgRButtonUp:
      DialogMouse(m, dialog, 4, DialogButton(false, wparam), lparam);
      DeadTest(108);
      return 1;
    case kMsgLButtonDown:
      WndSetCapture(dialog);
      DialogMouse(m, dialog, 3, DialogButton(true, wparam), lparam);
      DeadTest(109);
      return 1;
    case kMsgRButtonDown:
      DialogMouse(m, dialog, 3, DialogButton(false, wparam), lparam);
      DeadTest(110);
      return 1;
    case kMsgMouseMove: {
      bool idle = false;
      MouseMove(m, dialog, wparam, lparam, &idle);
      // A skipped or unmoved pointer has run no reflex, so the dead-machine test is left out.
      if (idle) return 0;
      DeadTest(111);
      return 1;
    }
    case kMsgPaint:
      Log2D(LogDebug, "\nDlgProc handler %d\n", static_cast<int>(dialog));
      HandleWindowMessage2D(m, dialog, message, wparam, lparam, &unused);
      DeadTest(112);
      return 0;
    case kMsgMove:
    case kMsgSize:
      HandleWindowMessage2D(m, dialog, message, wparam, lparam, &unused);
      DeadTest(message == kMsgMove ? 113 : 114);
      return 0;
    case kMsgSetFocus:
    case kMsgKillFocus:
      RunReflex(m, TypeWindow2D, dialog, message == kMsgSetFocus ? 9 : 10);
      DeadTest(message == kMsgSetFocus ? 115 : 116);
      return 0;
    case kMsgLButtonDblClk:
    case kMsgRButtonDblClk:
      WndSetCapture(dialog);
      DialogMouse(m, dialog, 11, message == kMsgLButtonDblClk ? 1 : 2, lparam);
      return 1;
    case kMsgNotify: HandleNotify2D(m, dialog, lparam); return 0;
    case kMsgDropFiles: HandleDropFiles(m, dialog, wparam, TypeWindow2D, 12); return 0;
    // In this message lparam is the edit control and wparam the device context it is about to draw
    // with.
    case kMsgCtlColorEdit: ApplyTextTransparency(m, static_cast<WndHandle>(lparam), wparam); return 0;
    default: return 0;
  }
}
