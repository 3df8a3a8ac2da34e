/*
 * Runs a button from its messages: everything that changes while it is used sits in one state
 * word, the check in the low two bits, pushed and focus above them. Mouse and keys only press and
 * raise the button through SetBits; a release that counts goes on to Click, which settles the
 * check and then tells the parent. Each real change of state invalidates the window, and the paint
 * message hands kind, state and font to ButtonPaint.
 */
#include "platform/controls/button.h"

#include <vector>

#include "platform/controls/button_paint.h"
#include "platform/controls/controls.h"
#include "platform/messages/window_state.h"

namespace {

uint32_t Kind(WndHandle window) { return WndStyle(window) & kButtonKindMask; }

uint32_t State(WndHandle window) { return static_cast<uint32_t>(WndWord(window, kButtonWordState)); }

// An unchanged state returns early, so repeated mouse moves or key repeats cause no repaint.
void SetState(WndHandle window, uint32_t state) {
  if (state == State(window)) return;
  WndSetWord(window, kButtonWordState, static_cast<int32_t>(state));
  WndInvalidate(window, nullptr, true);
}

void SetBits(WndHandle window, uint32_t bits, bool on) {
  SetState(window, on ? State(window) | bits : State(window) & ~bits);
}

// Only the two check bits are replaced; pushed and focus stay. State 12 (pushed and focus) with
// check 1 becomes 13.
void SetCheck(WndHandle window, uintptr_t check) {
  uint32_t kind = Kind(window);
  if (kind == kButtonPush || kind == kButtonDefaultPush || kind == kButtonGroupBox) return;
  SetState(window, (State(window) & ~3u) | (static_cast<uint32_t>(check) & 3u));
}

// The group runs from the sibling with the group style at or before the
// button to the next one with it, in creation order.
void ClearOtherRadios(WndHandle window) {
  WndHandle parent = WndParent(window);
  if (parent == 0) return;
  std::vector<WndHandle> order = ChildrenInCreationOrder(parent);
  size_t at = 0;
  while (at < order.size() && order[at] != window) at++;
  if (at == order.size()) return;
  // Without a group style before the button the walk stops at the oldest child, which then starts
  // the group.
  size_t first = at;
  while (first > 0 && (WndStyle(order[first]) & kStyleGroup) == 0) first--;
  for (size_t i = first; i < order.size(); i++) {
    // The test skips the first member, whose own group style would end the loop at once. With A
    // (group), B, C, D (group) and C clicked, A and B are cleared and D stops it.
    if (i > first && (WndStyle(order[i]) & kStyleGroup) != 0) break;
    // Other classes use the same low style bits for their own styles, so the class is checked too.
    if (order[i] != window && Kind(order[i]) == kButtonAutoRadio && IsButtonWindow(order[i]))
      SetCheck(order[i], kButtonUnchecked);
  }
}

// A click as the user makes it: auto kinds change their check, then the
// parent hears BN_CLICKED.
void Click(WndHandle window) {
  uint32_t kind = Kind(window);
  // An indeterminate box (2) lacks the checked bit, so a click makes it checked.
  if (kind == kButtonAutoCheckBox)
    SetCheck(window, (State(window) & kButtonChecked) ? kButtonUnchecked : kButtonChecked);
  if (kind == kButtonAutoRadio) {
    SetCheck(window, kButtonChecked);
    ClearOtherRadios(window);
  }
  ControlNotify(window, kNotifyButtonClicked);
}

bool Inside(WndHandle window, intptr_t lparam) {
  // The halves are signed: under capture the pointer may be left of or above the client, and
  // 0xFFFF must read as -1.
  int x = static_cast<int16_t>(lparam & 0xFFFF), y = static_cast<int16_t>((lparam >> 16) & 0xFFFF);
  Rect client = WndClientRect(window);
  return x >= 0 && y >= 0 && x < client.width() && y < client.height();
}

}  // namespace

intptr_t ButtonProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Painting comes before the group box test, since group boxes are drawn here too.
  if (message == kMsgPaint) {
    WndBeginPaint(window);
    ButtonPaint(window, Kind(window), State(window), static_cast<uint32_t>(WndWord(window, kButtonWordFont)));
    return 0;
  }
  // Group boxes take no input.
  if (Kind(window) == kButtonGroupBox) return WndDefaultProc(window, message, wparam, lparam);
  switch (message) {
    case kMsgLButtonDown:
    case kMsgLButtonDblClk:
      WndSetFocus(window);
      WndSetCapture(window);
      SetBits(window, kButtonPushed, true);
      return 0;
    case kMsgMouseMove:
      // While captured, the button rises when the pointer leaves it and sinks again when it
      // returns.
      if (WndCapture() == window) SetBits(window, kButtonPushed, Inside(window, lparam));
      return 0;
    case kMsgLButtonUp:
      if (WndCapture() != window) return 0;
      WndReleaseCapture();
      if ((State(window) & kButtonPushed) != 0 && Inside(window, lparam)) {
        // Raised before Click, so the parent finds the button up when it is notified.
        SetBits(window, kButtonPushed, false);
        Click(window);
      } else {
        SetBits(window, kButtonPushed, false);
      }
      return 0;
    case kMsgKeyDown:
      if (wparam == kVkSpace) SetBits(window, kButtonPushed, true);
      return 0;
    case kMsgKeyUp:
      // A space released without its press here, or after the focus was lost in between, is no
      // click.
      if (wparam == kVkSpace && (State(window) & kButtonPushed) != 0) {
        SetBits(window, kButtonPushed, false);
        Click(window);
      }
      return 0;
    case kMsgSetFocus: SetBits(window, kButtonFocus, true); return 0;
    case kMsgKillFocus:
      // Losing the focus abandons a press: with capture and pushed gone, the later release does
      // nothing.
      if (WndCapture() == window) WndReleaseCapture();
      SetBits(window, kButtonFocus | kButtonPushed, false);
      return 0;
    case kMsgButtonGetCheck: return State(window) & 3u;
    case kMsgButtonSetCheck: SetCheck(window, wparam); return 0;
    case kMsgButtonGetState: return State(window);
    case kMsgButtonClick: Click(window); return 0;
    case kMsgSetFont:
      WndSetWord(window, kButtonWordFont, static_cast<int32_t>(wparam));
      if (lparam != 0) WndInvalidate(window, nullptr, true);
      return 0;
    case kMsgGetFont: return static_cast<uint32_t>(WndWord(window, kButtonWordFont));
    case kMsgButtonGetImage:
      return wparam == kImageBitmap ? static_cast<uint32_t>(WndWord(window, kButtonWordImage)) : 0;
    case kMsgButtonSetImage: {
      if (wparam != kImageBitmap) return 0;
      // The replaced handle goes back to the sender; it is not freed here.
      uint32_t old = static_cast<uint32_t>(WndWord(window, kButtonWordImage));
      WndSetWord(window, kButtonWordImage, static_cast<int32_t>(lparam));
      WndInvalidate(window, nullptr, true);
      return old;
    }
    default: return WndDefaultProc(window, message, wparam, lparam);
  }
}
