/*
 * Turns pointer, button, key, text, drop and power input into window messages, sent at once rather
 * than posted, so a handler may have destroyed windows or moved the focus by the time a send
 * returns. Pointer input goes to the capture or the window under the pointer; keys and text go to
 * the key grab, the focus or the foreground window. One router keeps the pointer position and the
 * held buttons and modifiers between events: a button event carries no position, so InputPointer
 * must come before it.
 */
#include "platform/messages/input.h"

#include <cstdlib>

#include "platform/handles/address_table.h"
#include "platform/messages/codepage.h"
#include "platform/messages/window_state.h"

namespace {

// The last press in a client area, with x and y in its window's client coordinates, kept to
// compare with the next one.
struct Press {
  WndHandle window = 0;
  InputButtonId button = kInputLeft;
  uint32_t time = 0;
  int x = 0, y = 0;
  bool armed = false;  // the next press may make a double click
};

struct Router {
  int x = 0, y = 0;
  bool buttons[3] = {false, false, false};
  bool shift = false, control = false, alt = false;
  uint32_t last_key_lparam = 0;
  Press last_press;
  int scroll_bar = -1;  // the bar a press went to, for its end of scrolling
  WndHandle scroll_window = 0;
  WndHandle key_grab = 0;
};

InputMenuBarPress menu_bar_press = nullptr;

Router& TheRouter() {
  static Router router;
  return router;
}

struct Drop {
  std::vector<std::string> paths;
  int x, y;
};

// x goes in the low word and y in the high, each cut to 16 bits, so (-1, 2) packs to 0x0002FFFF.
// Negative values occur when a captured pointer is left of or above the client area.
int32_t PackPoint(int x, int y) {
  return static_cast<int32_t>((static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) << 16));
}

uint32_t KeyState() {
  Router& r = TheRouter();
  return (r.buttons[kInputLeft] ? kKeyLeftButton : 0) | (r.buttons[kInputRight] ? kKeyRightButton : 0) |
         (r.buttons[kInputMiddle] ? kKeyMiddleButton : 0) | (r.shift ? kKeyShift : 0) | (r.control ? kKeyControl : 0);
}

// Where pointer input goes: the capture, else the window under the pointer
// when it is enabled; with the hit-test code of the point.
WndHandle PointerTarget(int* hit) {
  Router& r = TheRouter();
  // A capture counts as a client hit wherever the pointer is, so moves and releases outside the
  // window still reach it.
  if (WndHandle c = WndCapture(); c != 0 && WndExists(c)) {
    *hit = kHitClient;
    return c;
  }
  WndHandle w = WndFromPoint(r.x, r.y);
  if (w == 0 || !WndIsEnabled(w)) return 0;
  *hit = WndHitTest(w, r.x, r.y);
  return w;
}

// A grab whose window is gone is passed over, not cleared. The result is 0 without a grab, focus
// or foreground window, and callers then drop the input.
WndHandle KeyTarget() {
  if (WndHandle g = TheRouter().key_grab; g != 0 && WndExists(g)) return g;
  WndHandle w = WndFocus();
  return w != 0 ? w : WndForeground();
}

constexpr uint32_t kDownMessage[3] = {kMsgLButtonDown, kMsgRButtonDown, 0x0207};
constexpr uint32_t kUpMessage[3] = {kMsgLButtonUp, kMsgRButtonUp, 0x0208};
constexpr uint32_t kDoubleMessage[3] = {kMsgLButtonDblClk, kMsgRButtonDblClk, 0x0209};

// A press on a scroll bar: arrows step a line, the trough a page, the thumb
// gives its position.
void ScrollPress(WndHandle w, int hit) {
  Router& r = TheRouter();
  int bar = hit == kHitVScroll ? kScrollVertical : kScrollHorizontal;
  int cx = r.x, cy = r.y;
  WndScreenToClient(w, &cx, &cy);
  Rect client = WndClientRect(w);
  int along = bar == kScrollVertical ? cy : cx;
  int length = bar == kScrollVertical ? client.bottom : client.right;
  ScrollBar b = WndScrollBar(w, bar);
  int code;
  int track = length - 2 * kMetricScrollBar;
  // The thumb is as long as an arrow, so its start moves over the track less one arrow. Were
  // kMetricScrollBar 16, a length of 132 with position 50 of 0 to 100 gives a track of 100 and a
  // thumb at 16 + 84 * 50 / 100 = 58, covering 58 to 73. An empty range or a short track puts it
  // right after the first arrow.
  int thumb = b.max > b.min && track > kMetricScrollBar
                  ? kMetricScrollBar + (track - kMetricScrollBar) * (b.pos - b.min) / (b.max - b.min)
                  : kMetricScrollBar;
  if (along < kMetricScrollBar)
    code = 0;
  else if (along >= length - kMetricScrollBar)
    code = 1;
  else if (along < thumb)
    code = 2;
  else if (along >= thumb + kMetricScrollBar)
    code = 3;
  else
    code = 4 | (b.pos << 16);  // the thumb where it stands
  uint32_t message = bar == kScrollVertical ? kMsgVScroll : kMsgHScroll;
  WndSend(w, message, static_cast<uintptr_t>(static_cast<uint32_t>(code)), 0);
  // Kept so that the left button's release ends the scrolling on this bar, wherever the pointer is
  // by then.
  r.scroll_bar = bar;
  r.scroll_window = w;
}

// Caption buttons act as Win32's.
void NonClientPress(WndHandle w, int hit) {
  WndHandle top = w;
  while (WndParent(top) != 0) top = WndParent(top);
  switch (hit) {
    case kHitClose: WndSend(w, kMsgClose, 0, 0); return;
    case kHitMinButton: WndShowWindow(w, kShowMinimize); return;
    case kHitMaxButton: WndShowWindow(w, WndIsMaximized(w) ? kShowRestore : kShowMaximize); return;
    case kHitVScroll:
    case kHitHScroll: ScrollPress(w, hit); return;
    case kHitMenu:
      WndSetForeground(top);
      if (menu_bar_press != nullptr) menu_bar_press(w, TheRouter().x, TheRouter().y);
      return;
    default: WndSetForeground(top); return;
  }
}

}  // namespace

void InputPointer(int x, int y) {
  Router& r = TheRouter();
  r.x = x;
  r.y = y;
  int hit = kHitNowhere;
  WndHandle w = PointerTarget(&hit);
  if (w == 0 || hit != kHitClient) return;
  int cx = x, cy = y;
  WndScreenToClient(w, &cx, &cy);
  WndSend(w, kMsgMouseMove, KeyState(), PackPoint(cx, cy));
}

void InputButton(InputButtonId button, bool down, uint32_t time_ms) {
  Router& r = TheRouter();
  // The button indexes three-element arrays below.
  if (button < kInputLeft || button > kInputMiddle) return;
  if (!down && r.scroll_window != 0 && button == kInputLeft) {
    // The end of scrolling closes a press on a bar.
    WndHandle w = r.scroll_window;
    uint32_t message = r.scroll_bar == kScrollVertical ? kMsgVScroll : kMsgHScroll;
    // Cleared before the send, so that a release arriving from within the handler does not end the
    // scrolling twice.
    r.scroll_window = 0;
    r.buttons[button] = false;
    if (WndExists(w)) WndSend(w, message, 8, 0);
    return;
  }
  // Set before KeyState is read: a press carries its own button's bit, a release does not.
  r.buttons[button] = down;
  int hit = kHitNowhere;
  WndHandle w = PointerTarget(&hit);
  if (w == 0) return;
  if (hit != kHitClient) {
    if (down && button == kInputLeft) NonClientPress(w, hit);
    return;
  }
  int cx = r.x, cy = r.y;
  WndScreenToClient(w, &cx, &cy);
  uint32_t message = down ? kDownMessage[button] : kUpMessage[button];
  if (down) {
    uint32_t class_style = 0;
    WndClassOf(w, &class_style, nullptr);
    Press& p = r.last_press;
    // The unsigned difference stays right when the time wraps. Presses at 1000 and 1400 ms, 3
    // pixels apart, make a double click; another at 1600 ms is a plain press, since the double
    // click disarmed the record.
    bool twice = p.armed && p.window == w && p.button == button && time_ms - p.time <= kDoubleClickMs &&
                 std::abs(cx - p.x) <= kDoubleClickDistance && std::abs(cy - p.y) <= kDoubleClickDistance;
    if (twice && (class_style & kClassDoubleClicks) != 0) {
      message = kDoubleMessage[button];
      p.armed = false;  // a third press starts again
    } else {
      p = {w, button, time_ms, cx, cy, true};
    }
  }
  WndSend(w, message, KeyState(), PackPoint(cx, cy));
}

void InputWheel(int notches) {
  Router& r = TheRouter();
  WndHandle w = KeyTarget();
  if (w == 0) return;
  // One notch towards the user is -120, kept as 0xFF88 in the high word. The point sent with it
  // stays in screen coordinates, unlike that of the other mouse messages.
  uint32_t delta = static_cast<uint32_t>(notches * 120) & 0xFFFF;
  WndSend(w, kMsgMouseWheel, (delta << 16) | KeyState(), PackPoint(r.x, r.y));
}

void InputKey(uint32_t virtual_key, uint32_t scan_code, bool extended, bool down) {
  Router& r = TheRouter();
  // Modifiers are recorded before a target is sought, so they stay right even when no window takes
  // the key.
  if (virtual_key == kVkShift) r.shift = down;
  if (virtual_key == kVkControl) r.control = down;
  if (virtual_key == kVkMenu) r.alt = down;
  // Repeat count 1, the scan code in bits 16 to 23 and the extended bit at 24: scan code 0x1E
  // gives 0x001E0001 pressed and 0xC01E0001 released.
  uint32_t lparam = 1 | ((scan_code & 0xFF) << 16) | (extended ? 1u << 24 : 0);
  if (!down) lparam |= 0xC0000000u;
  WndHandle w = KeyTarget();
  if (w == 0) return;
  r.last_key_lparam = lparam;
  WndSend(w, down ? kMsgKeyDown : kMsgKeyUp, virtual_key, static_cast<int32_t>(lparam));
  if (!down || !WndExists(w)) return;
  // Characters that text input never carries.
  uint32_t c = 0;
  if (virtual_key == kVkBack || virtual_key == kVkTab || virtual_key == kVkReturn || virtual_key == kVkEscape)
    c = virtual_key;
  else if (r.control && virtual_key >= 'A' && virtual_key <= 'Z')
    c = virtual_key - 'A' + 1;
  // Goes to the window that got the key down, even if its handler moved the focus. Control with C
  // arrives as 3.
  if (c != 0) WndSend(w, kMsgChar, c, static_cast<int32_t>(lparam));
}

void InputText(const std::string& utf8) {
  Router& r = TheRouter();
  for (char c : Cp1252FromUtf8(utf8)) {
    // Looked up for each character, because handling one may move the focus or destroy the window.
    WndHandle w = KeyTarget();
    if (w == 0) return;
    // The mask keeps the last key's scan code and extended bit but drops its release bits. The
    // cast to uint8_t keeps bytes from 0x80 up from being sign-extended.
    WndSend(w, kMsgChar, static_cast<uint8_t>(c), static_cast<int32_t>(r.last_key_lparam & 0x01FF0000u) | 1);
  }
}

void InputClose(WndHandle window) {
  if (WndExists(window)) WndSend(window, kMsgClose, 0, 0);
}

void InputDrop(int x, int y, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  WndHandle w = WndFromPoint(x, y);
  while (w != 0 && (WndExStyle(w) & kExStyleAcceptFiles) == 0) w = WndParent(w);
  if (w == 0) return;
  Drop drop{paths, x, y};
  WndScreenToClient(w, &drop.x, &drop.y);
  // The handle refers to this local Drop, so it must be removed before the function returns.
  uint32_t handle = AddressTableAdd(&drop);
  if (handle == 0) return;
  WndSend(w, kMsgDropFiles, handle, 0);
  AddressTableRemove(handle);
}

void InputPower(uint32_t event) {
  // Handling the event may destroy a window further on in the list, hence the check before each
  // send.
  for (WndHandle w : WndChildren(0))
    if (WndExists(w)) WndSend(w, kMsgPowerBroadcast, event, 0);
}

void InputPointerPosition(int* x, int* y) {
  *x = TheRouter().x;
  *y = TheRouter().y;
}

bool InputKeyHeld(uint32_t virtual_key) {
  const Router& r = TheRouter();
  if (virtual_key == kVkShift) return r.shift;
  if (virtual_key == kVkControl) return r.control;
  return virtual_key == kVkMenu && r.alt;
}

// Also forgets the pointer position, the key grab and an unfinished scroll; the menu bar handler
// lives outside the router and stays.
void InputReset() { TheRouter() = Router{}; }

void InputSetMenuBarPress(InputMenuBarPress press) { menu_bar_press = press; }
void InputSetKeyGrab(WndHandle window) { TheRouter().key_grab = window; }
WndHandle InputKeyGrab() {
  WndHandle g = TheRouter().key_grab;
  return g != 0 && WndExists(g) ? g : 0;
}

int DropFileCount(uint32_t drop) {
  Drop* d = AddressTableGetAs<Drop>(drop);
  return d == nullptr ? 0 : static_cast<int>(d->paths.size());
}

// The pointer leads into the Drop held by InputDrop, so a handler that needs the path later must
// copy the string.
const std::string* DropFilePath(uint32_t drop, int index) {
  Drop* d = AddressTableGetAs<Drop>(drop);
  if (d == nullptr || index < 0 || index >= static_cast<int>(d->paths.size())) return nullptr;
  return &d->paths[static_cast<size_t>(index)];
}

bool DropPoint(uint32_t drop, int* x, int* y) {
  Drop* d = AddressTableGetAs<Drop>(drop);
  if (d == nullptr) return false;
  *x = d->x;
  *y = d->y;
  return true;
}
