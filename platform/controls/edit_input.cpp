/*
 * Turns keyboard, mouse, focus, timer, scroll and clipboard messages into changes of a control's
 * buffer and scrolling. EditInputMessage finds the control and hands the work to helpers, several
 * of which return whether the text changed. A changed text goes to EditChanged, which scrolls,
 * redraws and tells the parent; a mere caret move goes to Moved, which does the same without
 * telling. The control is reached through EditControl's methods, so the drawing stays with whoever
 * implements them. Messages that are not taken set *handled to false for the caller to pass on.
 */
#include "platform/controls/edit_input.h"

#include <algorithm>

#include "platform/clipboard/clipboard.h"
#include "platform/controls/controls.h"
#include "platform/controls/edit_view.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

// Virtual keys the edit moves by.
constexpr uint32_t kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26,
                   kVkRight = 0x27, kVkDown = 0x28, kVkInsert = 0x2D, kVkDelete = 0x2E;
// Lines scrolled for one notch of the wheel.
constexpr int kWheelLines = 3;

bool ReadOnly(WndHandle w) { return (WndStyle(w) & kEditReadOnly) != 0; }

// The move done, the control hears when the selection went elsewhere.
template <typename Move>
void Moving(EditControl* c, Move move) {
  // Moves and selections run through here; edits by Replace and Delete do not.
  EditBuffer& b = c->buffer();
  size_t anchor = b.anchor(), caret = b.caret();
  move(b);
  if (b.anchor() != anchor || b.caret() != caret) c->SelectionMoved();
}

void MoveCaret(EditControl* c, size_t to, bool extend) {
  Moving(c, [&](EditBuffer& b) { b.MoveCaret(to, extend); });
}

// The caret shows at once after a move and blinks on from there.
void CaretAfresh(WndHandle w, EditControl* c) {
  // A text can also change in an edit without the focus, as by EM_REPLACESEL, and must not start a
  // blinking caret there.
  if (!c->focused) return;
  c->caret_on = true;
  WndSetTimer(w, kEditCaretTimer, kEditCaretBlinkMs);
}

void Moved(WndHandle w, EditControl* c) {
  // Scrolling goes first, because the redraw compares the scrolling with what it last drew.
  c->ScrollToCaret();
  CaretAfresh(w, c);
  c->RedrawSelection();
}

void Copy(EditControl* c) {
  // An empty selection leaves the clipboard as it was.
  if (!c->Hidden() && c->buffer().HasSelection()) ClipboardSetText(c->buffer().Selected());
}

bool Cut(WndHandle w, EditControl* c) {
  // These tests must stand before Copy, which silently does nothing for a hidden text; the
  // deletion would then lose text that never reached the clipboard.
  if (c->Hidden() || ReadOnly(w) || !c->buffer().HasSelection()) return false;
  Copy(c);
  return c->Replace({}, false);
}

// Text only, held to the limit: a single line takes the clipboard's first
// line, a multi-line text its lines with CR LF ends.
bool Paste(WndHandle w, EditControl* c) {
  std::string text;
  if (ReadOnly(w) || !ClipboardGetText(&text)) return false;
  std::string in;
  if (!c->buffer().multiline()) {
    in = text.substr(0, text.find_first_of("\r\n"));
  } else {
    // A lone CR, a lone LF and a CR LF each become one CR LF, the one form the buffer breaks lines
    // at. The inner step over the LF keeps a pair from counting as two breaks.
    for (size_t i = 0; i < text.size(); i++) {
      if (text[i] == '\r' || text[i] == '\n') {
        in += "\r\n";
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
      } else {
        in += text[i];
      }
    }
  }
  // The control may refuse the text or alter it, as an edit does for its number and lowercase
  // styles, so what goes in is the returned text.
  std::optional<std::string> taken = c->Incoming(in);
  return taken && c->Replace(*taken, true);
}

// A typed character; true when the text changed.
bool Typed(WndHandle w, EditControl* c, unsigned char ch) {
  EditBuffer& b = c->buffer();
  switch (ch) {
    // These codes come before the read-only test so that selecting and copying work in a read-only
    // edit; Cut and Paste test for it themselves.
    case 1: EditSelect(c, 0, b.size()); return false;  // Ctrl+A
    case 3: Copy(c); return false;                     // Ctrl+C
    case 24: return Cut(w, c);                         // Ctrl+X
    case 22: return Paste(w, c);                       // Ctrl+V
    default: break;
  }
  if (ReadOnly(w)) return false;
  if (ch == 8) return c->Delete(true);
  if (ch == 13) return b.multiline() && c->Replace("\r\n", true);
  if (ch == 9) return b.multiline() && c->Replace("\t", true);
  // Drops the control codes left over; 127 is what Ctrl+Backspace types.
  if (ch < 32 || ch == 127) return false;
  char byte = static_cast<char>(ch);
  std::optional<std::string> taken = c->Incoming(std::string_view(&byte, 1));
  return taken && c->Replace(*taken, true);
}

// Key downs: moves (Shift extends the selection, Control by words and to
// the ends), Delete and the Insert combinations. True when the text changed;
// *moved when the caret went elsewhere.
bool KeyDown(WndHandle w, EditControl* c, uint32_t vk, bool* moved) {
  bool shift = InputKeyHeld(kVkShift), control = InputKeyHeld(kVkControl);
  EditBuffer& b = c->buffer();
  size_t caret = b.caret();
  *moved = true;
  // A single line has nowhere to go up or down, so these keys step left and right.
  if (!b.multiline() && (vk == kVkUp || vk == kVkDown)) vk = vk == kVkUp ? kVkLeft : kVkRight;
  // goal_x is the column that vertical moves aim for, with -1 for none. Kept across them, it lets
  // a caret that began at x 80 return to 80 after crossing a shorter line; other keys forget it.
  if (vk != kVkUp && vk != kVkDown && vk != kVkPrior && vk != kVkNext) c->goal_x = -1;
  switch (vk) {
    case kVkLeft:
    case kVkRight: {
      bool left = vk == kVkLeft;
      // A plain arrow with a selection drops it and goes to that side's end, without a further
      // step.
      if (!shift && !control && b.HasSelection()) {
        MoveCaret(c, left ? b.SelectionStart() : b.SelectionEnd(), false);
      } else {
        size_t to = control ? (left ? b.WordLeft(caret) : b.WordRight(caret))
                            : (left ? b.PreviousPlace(caret) : b.NextPlace(caret));
        MoveCaret(c, to, shift);
      }
      return false;
    }
    case kVkHome: MoveCaret(c, control ? 0 : b.LineHome(caret), shift); return false;
    case kVkEnd: MoveCaret(c, control ? b.size() : b.LineEnd(caret), shift); return false;
    case kVkUp:
    case kVkDown:
    case kVkPrior:
    case kVkNext: {
      std::optional<int> x = c->PlaceX(caret);
      if (!x) return false;
      int step = vk == kVkUp || vk == kVkDown ? 1 : c->VisibleLines();
      int line = b.LineFromChar(caret) + (vk == kVkUp || vk == kVkPrior ? -step : step);
      if (c->goal_x < 0) c->goal_x = *x;
      // A page moves the view and the caret by the same number of lines.
      if (vk == kVkPrior || vk == kVkNext) c->ScrollLines(vk == kVkPrior ? -step : step);
      line = std::clamp(line, 0, b.LineCount() - 1);
      MoveCaret(c, c->PlaceOnLine(line, c->goal_x), shift);
      return false;
    }
    case kVkDelete:
      // Shift+Delete cuts, Ctrl+Insert copies and Shift+Insert pastes.
      if (shift) return Cut(w, c);
      return !ReadOnly(w) && c->Delete(false);
    case kVkInsert:
      if (control) Copy(c);
      if (shift) return Paste(w, c);
      *moved = false;
      return false;
    default: *moved = false; return false;
  }
}

int32_t Signed16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }

// Lets the view scroll until the last line is the top one.
int LastFirstLine(EditControl* c) { return std::max(0, c->buffer().LineCount() - 1); }

// WM_VSCROLL and WM_HSCROLL: by a line or a column, a page, to the thumb
// or to an end.
void Scroll(EditControl* c, int bar, uint32_t wparam, int client_width) {
  bool vertical = bar == kScrollVertical;
  int page = vertical ? c->VisibleLines() : client_width;
  int step = vertical ? 1 : c->ColumnWidth();
  // A reference to the control's own field, so the cases below scroll it in place and the clamp
  // after them mends any overshoot: x_offset 150 plus a page of 200 in a text 300 wide ends at
  // 300.
  int& at = vertical ? c->first_line : c->x_offset;
  int top = vertical ? LastFirstLine(c) : c->WidestLine();
  switch (wparam & 0xFFFF) {
    case kScrollLineUp: at -= step; break;
    case kScrollLineDown: at += step; break;
    case kScrollPageUp: at -= page; break;
    case kScrollPageDown: at += page; break;
    case kScrollThumbPosition:
    case kScrollThumbTrack: at = static_cast<int>((wparam >> 16) & 0xFFFF); break;
    case kScrollTop: at = 0; break;
    case kScrollBottom: at = top; break;
    default: return;
  }
  at = std::clamp(at, 0, top);
  c->Redraw();
}

}  // namespace

// Works on code page 1252 bytes and keeps the length, so places in the text stay the same. 0xC0 to
// 0xDE lie 0x20 below their small letters, except the multiplication sign 0xD7; 0x8A, 0x8C and
// 0x8E lie 0x10 below, and 0x9F pairs with 0xFF.
std::string EditLowercased(WndHandle w, std::string_view text) {
  std::string out(text);
  if ((WndStyle(w) & kEditLowercase) == 0) return out;
  for (char& c : out) {
    auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7))
      c = static_cast<char>(b + 0x20);
    else if (b == 0x8A || b == 0x8C || b == 0x8E)
      c = static_cast<char>(b + 0x10);
    else if (b == 0x9F)
      c = static_cast<char>(0xFF);
  }
  return out;
}

void EditControl::ScrollLines(int lines) { first_line = std::clamp(first_line + lines, 0, LastFirstLine(this)); }

void EditUpdateScrollBars(WndHandle w, EditControl* c) {
  uint32_t style = WndStyle(w);
  if ((style & kStyleVScroll) != 0) {
    // The ranges equal the limits Scroll clamps to, so a thumb position is a first line or an x
    // offset as it stands.
    WndSetScrollRange(w, kScrollVertical, 0, LastFirstLine(c));
    WndSetScrollPos(w, kScrollVertical, c->first_line);
  }
  if ((style & kStyleHScroll) != 0) {
    WndSetScrollRange(w, kScrollHorizontal, 0, c->WidestLine());
    WndSetScrollPos(w, kScrollHorizontal, c->x_offset);
  }
}

void EditLineScroll(EditControl* c, int columns, int lines) {
  c->ScrollLines(lines);
  // The column count comes from a message and may be any 32-bit value, so the product is formed in
  // 64 bits before it is clamped.
  int64_t x = int64_t{c->x_offset} + int64_t{columns} * c->ColumnWidth();
  c->x_offset = static_cast<int>(std::clamp<int64_t>(x, 0, c->WidestLine()));
}

int EditScrollToX(int x_offset, int caret_x, int width) {
  // Goes a quarter of the width further than needed, so that typing on does not scroll at each
  // character. With width 200 and the caret 10 left of the margin, the offset falls by 10 + 50 =
  // 60, but not below 0.
  if (caret_x < kEditMargin) x_offset -= kEditMargin - caret_x + width / 4;
  if (caret_x > width - kEditMargin - 1) x_offset += caret_x - (width - kEditMargin - 1) + width / 4;
  return std::max(0, x_offset);
}

void EditSelect(EditControl* c, size_t anchor, size_t caret) {
  Moving(c, [&](EditBuffer& b) { b.Select(anchor, caret); });
}

// The parent is told last, after the control is up to date, since it may destroy the window while
// it handles the message. Callers must not use c afterwards.
void EditChanged(WndHandle w, EditControl* c) {
  Moved(w, c);
  WndHandle parent = WndParent(w);
  if (parent != 0)
    WndSend(parent, kMsgCommand, (static_cast<uintptr_t>(kNotifyTextChanged) << 16) | ControlId(w),
            static_cast<intptr_t>(w));
}

intptr_t EditInputMessage(WndHandle w, EditControlOf find, uint32_t message, uintptr_t wparam, intptr_t lparam,
                          bool* handled) {
  EditControl* c = find(w);
  *handled = c != nullptr;
  if (c == nullptr) return 0;
  EditBuffer& b = c->buffer();
  // Signed, because a drag with the mouse captured reports points outside the client area.
  int32_t x = Signed16(static_cast<uint32_t>(lparam)), y = Signed16(static_cast<uint32_t>(lparam) >> 16);
  switch (message) {
    case kMsgSetFocus:
      c->focused = true;
      CaretAfresh(w, c);
      c->Redraw();
      return 0;
    case kMsgKillFocus:
      // Losing the focus also ends a drag, so the capture is given back below.
      c->focused = c->caret_on = c->dragging = false;
      WndKillTimer(w, kEditCaretTimer);
      if (WndCapture() == w) WndReleaseCapture();
      c->Redraw();
      return 0;
    case kMsgTimer:
      // Another timer's message is left unhandled for the caller to pass on.
      if (wparam != kEditCaretTimer) break;
      c->caret_on = c->focused && !c->caret_on;
      c->RedrawCaret();
      return 0;
    case kMsgChar:
      if (Typed(w, c, static_cast<unsigned char>(wparam)))
        EditChanged(w, c);
      else
        Moved(w, c);
      return 0;
    case kMsgKeyDown: {
      bool moved = false;
      if (KeyDown(w, c, static_cast<uint32_t>(wparam), &moved))
        EditChanged(w, c);
      else if (moved)
        Moved(w, c);
      return 0;
    }
    case kMsgLButtonDown: {
      if (WndFocus() != w) WndSetFocus(w);
      // Setting the focus runs other handlers, which may destroy the edit, so the control is
      // looked up again. The reference b dates from before and is not used in this case.
      if ((c = find(w)) == nullptr) return 0;
      WndSetCapture(w);
      if (std::optional<size_t> at = c->PlaceAt(x, y)) MoveCaret(c, *at, (wparam & kKeyShift) != 0);
      c->dragging = true;
      c->goal_x = -1;
      Moved(w, c);
      return 0;
    }
    case kMsgLButtonDblClk: {
      std::optional<size_t> at = c->PlaceAt(x, y);
      if (!at) return 0;
      size_t start = 0, end = 0;
      b.WordAround(*at, &start, &end);
      EditSelect(c, start, end);
      Moved(w, c);
      return 0;
    }
    case kMsgMouseMove: {
      // Needs the capture as well as the flag, so a drag whose capture went elsewhere stops
      // selecting.
      if (!c->dragging || WndCapture() != w) return 0;
      if (std::optional<size_t> at = c->PlaceAt(x, y)) MoveCaret(c, *at, true);
      Moved(w, c);
      return 0;
    }
    case kMsgLButtonUp:
      c->dragging = false;
      if (WndCapture() == w) WndReleaseCapture();
      return 0;
    case kMsgVScroll:
    case kMsgHScroll:
      Scroll(c, message == kMsgVScroll ? kScrollVertical : kScrollHorizontal, static_cast<uint32_t>(wparam),
             WndClientRect(w).width());
      return 0;
    case kMsgMouseWheel:
      if (!b.multiline()) return 0;
      // A notch counts 120 and turning away from the user is positive: 120 gives -120 / 120 * 3 =
      // -3, three lines up. The division comes first, so 60 gives 0.
      c->ScrollLines(-Signed16(static_cast<uint32_t>(wparam >> 16)) / 120 * kWheelLines);
      c->Redraw();
      return 0;
    case kMsgCut:
      if (Cut(w, c)) EditChanged(w, c);
      return 0;
    case kMsgCopy: Copy(c); return 0;
    case kMsgPaste:
      if (Paste(w, c)) EditChanged(w, c);
      return 0;
    case kMsgClear:
      // Deletes the selection without touching the clipboard, so a hidden text may be cleared too.
      if (!ReadOnly(w) && c->Replace({}, false)) EditChanged(w, c);
      return 0;
    default: break;
  }
  *handled = false;
  return 0;
}
