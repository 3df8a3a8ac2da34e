#include "platform/controls/edit.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/clipboard/clipboard.h"
#include "platform/controls/controls.h"
#include "platform/controls/edit_buffer.h"
#include "platform/controls/edit_view.h"
#include "platform/controls/text_paint.h"
#include "platform/display/compose.h"
#include "platform/handles/address_table.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

// Virtual keys the edit moves by.
constexpr uint32_t kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26,
                   kVkRight = 0x27, kVkDown = 0x28, kVkInsert = 0x2D, kVkDelete = 0x2E;
// System colours of an edit's picture.
constexpr int kWindow = 5, kWindowText = 8, kHighlight = 13, kHighlightText = 14, kFace = 15, kGrayText = 17;
constexpr int kWheelLines = 3;
// What EM_LIMITTEXT 0 sets: no limit a text could reach.
constexpr size_t kNoLimit = 0x7FFFFFFE;

struct EditState {
  explicit EditState(bool multiline) : buffer(multiline) {}
  EditBuffer buffer;
  uint32_t font = 0;  // WM_SETFONT's handle
  const Font* advances_of = nullptr;
  EditAdvances advances{};
  int first_line = 0, x_offset = 0;
  char password = 0;
  bool focused = false, caret_on = false, dragging = false;
  int goal_x = -1;  // the column Up and Down keep
  // What the last redraw saw: while the lines and the scrolling stay, only
  // the lines the selection spanned then and spans now are drawn again.
  int drawn_lines = -1, drawn_first = -1, drawn_x = -1;
  int drawn_low = 0, drawn_high = 0;
};

std::unordered_map<WndHandle, std::unique_ptr<EditState>>& States() {
  static std::unordered_map<WndHandle, std::unique_ptr<EditState>> states;
  return states;
}

uint32_t Style(WndHandle w) { return WndStyle(w); }

char Lower(char c) {
  auto b = static_cast<unsigned char>(c);
  if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7)) return static_cast<char>(b + 0x20);
  if (b == 0x8A || b == 0x8C || b == 0x8E) return static_cast<char>(b + 0x10);
  if (b == 0x9F) return static_cast<char>(0xFF);
  return c;
}

// What the styles make of text coming in.
std::string Incoming(WndHandle w, std::string_view text) {
  std::string out(text);
  if ((Style(w) & kEditLowercase) != 0) std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

// The window's state, made at its first message from its creation text.
EditState* StateOf(WndHandle w) {
  auto& states = States();
  auto it = states.find(w);
  if (it != states.end()) return it->second.get();
  if (!WndExists(w)) return nullptr;
  auto s = std::make_unique<EditState>((Style(w) & kEditMultiline) != 0);
  s->buffer.SetText(Incoming(w, WndText(w)));
  if ((Style(w) & kEditPassword) != 0) s->password = '*';
  return states.emplace(w, std::move(s)).first->second.get();
}

// The font drawn with; null only when no font loads.
const Font* FontOf(EditState* s) {
  const Font* font = ControlFont(s->font);
  if (font != nullptr && font != s->advances_of) {
    s->advances = EditAdvancesOf(*font);
    s->advances_of = font;
  }
  return font;
}

EditAlign AlignOf(WndHandle w) {
  uint32_t style = Style(w);
  if ((style & kEditCenter) != 0) return EditAlign::kCenter;
  if ((style & kEditRight) != 0) return EditAlign::kRight;
  return EditAlign::kLeft;
}

std::optional<EditView> ViewOf(WndHandle w, EditState* s) {
  const Font* font = FontOf(s);
  if (font == nullptr) return std::nullopt;
  return EditView(s->buffer, *font, s->advances, AlignOf(w), s->password, s->first_line, s->x_offset, WndClientRect(w));
}

void UpdateScrollBars(WndHandle w, EditState* s) {
  uint32_t style = Style(w);
  if ((style & kStyleVScroll) != 0) {
    WndSetScrollRange(w, kScrollVertical, 0, std::max(0, s->buffer.LineCount() - 1));
    WndSetScrollPos(w, kScrollVertical, s->first_line);
  }
  if ((style & kStyleHScroll) != 0) {
    if (auto v = ViewOf(w, s)) WndSetScrollRange(w, kScrollHorizontal, 0, v->WidestLine());
    WndSetScrollPos(w, kScrollHorizontal, s->x_offset);
  }
}

void Redraw(WndHandle w, EditState* s) {
  UpdateScrollBars(w, s);
  WndInvalidate(w, nullptr, false);
  s->drawn_lines = -1;
}

// After a move or a change: the lines it touched.
void RedrawSelection(WndHandle w, EditState* s) {
  const EditBuffer& b = s->buffer;
  int low = b.LineFromChar(b.SelectionStart()), high = b.LineFromChar(b.SelectionEnd());
  auto v = ViewOf(w, s);
  if (!v || s->drawn_lines != b.LineCount() || s->drawn_first != s->first_line || s->drawn_x != s->x_offset) {
    Redraw(w, s);
  } else {
    UpdateScrollBars(w, s);
    Rect r = v->LinesRect(std::min(low, s->drawn_low), std::max(high, s->drawn_high));
    WndInvalidate(w, &r, false);
  }
  s->drawn_lines = b.LineCount();
  s->drawn_first = s->first_line;
  s->drawn_x = s->x_offset;
  s->drawn_low = low;
  s->drawn_high = high;
}

// The caret shows at once after a move and blinks on from there.
void CaretAfresh(WndHandle w, EditState* s) {
  if (!s->focused) return;
  s->caret_on = true;
  WndSetTimer(w, kEditCaretTimer, kEditCaretBlinkMs);
}

void ScrollLines(EditState* s, int lines) {
  s->first_line = std::clamp(s->first_line + lines, 0, std::max(0, s->buffer.LineCount() - 1));
}

// Scrolls the caret into view.
void ScrollToCaret(WndHandle w, EditState* s) {
  auto v = ViewOf(w, s);
  if (!v) return;
  int line = s->buffer.LineFromChar(s->buffer.caret());
  int visible = v->VisibleLines();
  if (line < s->first_line) s->first_line = line;
  if (line >= s->first_line + visible) s->first_line = line - visible + 1;
  int width = WndClientRect(w).width();
  int x = v->PlaceX(s->buffer.caret());
  if (x < kEditMargin) s->x_offset -= kEditMargin - x + width / 4;
  if (x > width - kEditMargin - 1) s->x_offset += x - (width - kEditMargin - 1) + width / 4;
  s->x_offset = std::max(0, s->x_offset);
}

void Moved(WndHandle w, EditState* s) {
  ScrollToCaret(w, s);
  CaretAfresh(w, s);
  RedrawSelection(w, s);
}

// After a change: the caret in view, then EN_CHANGE, the last thing done
// (the parent may destroy the edit).
void Changed(WndHandle w, EditState* s) {
  Moved(w, s);
  WndHandle parent = WndParent(w);
  if (parent != 0)
    WndSend(parent, kMsgCommand, (static_cast<uintptr_t>(kNotifyTextChanged) << 16) | ControlId(w),
            static_cast<intptr_t>(w));
}

bool ReadOnly(WndHandle w) { return (Style(w) & kEditReadOnly) != 0; }

void Copy(EditState* s) {
  // A password is never handed out.
  if (s->password == 0 && s->buffer.HasSelection()) ClipboardSetText(s->buffer.Selected());
}

bool Cut(WndHandle w, EditState* s) {
  if (s->password != 0 || ReadOnly(w) || !s->buffer.HasSelection()) return false;
  Copy(s);
  return s->buffer.ReplaceSelection({}, false);
}

// Text only, held to the limit: a single line takes the clipboard's first
// line, a multi-line edit its lines with CR LF ends, a number edit digits
// only.
bool Paste(WndHandle w, EditState* s) {
  std::string text;
  if (ReadOnly(w) || !ClipboardGetText(&text)) return false;
  std::string in;
  if (!s->buffer.multiline()) {
    in = text.substr(0, text.find_first_of("\r\n"));
  } else {
    for (size_t i = 0; i < text.size(); i++) {
      if (text[i] == '\r' || text[i] == '\n') {
        in += "\r\n";
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
      } else {
        in += text[i];
      }
    }
  }
  if ((Style(w) & kEditNumber) != 0 && in.find_first_not_of("0123456789") != std::string::npos) return false;
  return s->buffer.ReplaceSelection(Incoming(w, in), true);
}

// A typed character; true when the text changed.
bool Typed(WndHandle w, EditState* s, unsigned char c) {
  bool multiline = s->buffer.multiline();
  switch (c) {
    case 1: s->buffer.Select(0, s->buffer.size()); return false;  // Ctrl+A
    case 3: Copy(s); return false;                                // Ctrl+C
    case 24: return Cut(w, s);                                    // Ctrl+X
    case 22: return Paste(w, s);                                  // Ctrl+V
    default: break;
  }
  if (ReadOnly(w)) return false;
  if (c == 8) return s->buffer.DeleteBackward();
  if (c == 13) return multiline && s->buffer.ReplaceSelection("\r\n", true);
  if (c == 9) return multiline && s->buffer.ReplaceSelection("\t", true);
  if (c < 32 || c == 127) return false;
  if ((Style(w) & kEditNumber) != 0 && (c < '0' || c > '9')) return false;
  char byte = static_cast<char>(c);
  return s->buffer.ReplaceSelection(Incoming(w, std::string_view(&byte, 1)), true);
}

// Key downs: moves (Shift extends the selection, Control by words and to
// the ends), Delete and the Insert combinations. True when the text changed;
// *moved when the caret went elsewhere.
bool KeyDown(WndHandle w, EditState* s, uint32_t vk, bool* moved) {
  bool shift = InputKeyHeld(kVkShift), control = InputKeyHeld(kVkControl);
  EditBuffer& b = s->buffer;
  size_t caret = b.caret();
  auto v = ViewOf(w, s);
  *moved = true;
  if (!b.multiline() && (vk == kVkUp || vk == kVkDown)) vk = vk == kVkUp ? kVkLeft : kVkRight;
  if (vk != kVkUp && vk != kVkDown && vk != kVkPrior && vk != kVkNext) s->goal_x = -1;
  switch (vk) {
    case kVkLeft:
    case kVkRight: {
      bool left = vk == kVkLeft;
      if (!shift && !control && b.HasSelection()) {
        b.MoveCaret(left ? b.SelectionStart() : b.SelectionEnd(), false);
      } else {
        size_t to = control ? (left ? b.WordLeft(caret) : b.WordRight(caret))
                            : (left ? b.PreviousPlace(caret) : b.NextPlace(caret));
        b.MoveCaret(to, shift);
      }
      return false;
    }
    case kVkHome: b.MoveCaret(control ? 0 : b.LineHome(caret), shift); return false;
    case kVkEnd: b.MoveCaret(control ? b.size() : b.LineEnd(caret), shift); return false;
    case kVkUp:
    case kVkDown:
    case kVkPrior:
    case kVkNext: {
      if (!v) return false;
      int step = vk == kVkUp || vk == kVkDown ? 1 : v->VisibleLines();
      int line = b.LineFromChar(caret) + (vk == kVkUp || vk == kVkPrior ? -step : step);
      if (s->goal_x < 0) s->goal_x = v->PlaceX(caret);
      if (vk == kVkPrior || vk == kVkNext) ScrollLines(s, vk == kVkPrior ? -step : step);
      line = std::clamp(line, 0, b.LineCount() - 1);
      EditView after = *ViewOf(w, s);
      b.MoveCaret(after.PlaceAt(s->goal_x, after.LineY(line) + after.line_height() / 2), shift);
      return false;
    }
    case kVkDelete:
      if (shift) return Cut(w, s);
      return !ReadOnly(w) && b.DeleteForward();
    case kVkInsert:
      if (control) Copy(s);
      if (shift) return Paste(w, s);
      *moved = false;
      return false;
    default: *moved = false; return false;
  }
}

int32_t Signed16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }

void Scroll(WndHandle w, EditState* s, int bar, uint32_t wparam) {
  auto v = ViewOf(w, s);
  if (!v) return;
  uint32_t code = wparam & 0xFFFF;
  bool vertical = bar == kScrollVertical;
  int page = vertical ? v->VisibleLines() : WndClientRect(w).width();
  int line = vertical ? 1 : v->average_width();
  int& at = vertical ? s->first_line : s->x_offset;
  int top = vertical ? std::max(0, s->buffer.LineCount() - 1) : v->WidestLine();
  switch (code) {
    case kScrollLineUp: at -= line; break;
    case kScrollLineDown: at += line; break;
    case kScrollPageUp: at -= page; break;
    case kScrollPageDown: at += page; break;
    case kScrollThumbPosition:
    case kScrollThumbTrack: at = static_cast<int>((wparam >> 16) & 0xFFFF); break;
    case kScrollTop: at = 0; break;
    case kScrollBottom: at = top; break;
    default: return;
  }
  at = std::clamp(at, 0, top);
  Redraw(w, s);
}

void Paint(WndHandle w, EditState* s) {
  Rect invalid = WndBeginPaint(w);
  if (invalid.Empty()) invalid = WndClientRect(w);
  bool enabled = WndIsEnabled(w);
  int paper = ReadOnly(w) || !enabled ? kFace : kWindow;
  ControlColors colors{kBackgroundOpaque, SysColor(enabled ? kWindowText : kGrayText), SysColor(paper)};
  if (WndHandle parent = WndParent(w); parent != 0) {
    uint32_t handle = AddressTableAdd(&colors);
    WndSend(parent, kMsgCtlColorEdit, handle, static_cast<intptr_t>(w));
    AddressTableRemove(handle);
    // The parent may have destroyed the edit.
    if ((s = StateOf(w)) == nullptr) return;
  }
  Surface* pixels = WndClientPixels(w);
  auto v = ViewOf(w, s);
  if (pixels == nullptr || !v) return;
  EditView::Colours c{PixelOfColour(colors.text),          PixelOfColour(SysColor(paper)),
                      PixelOfColour(colors.background),    PixelOfColour(SysColor(kHighlightText)),
                      PixelOfColour(SysColor(kHighlight)), colors.background_mode != kBackgroundTransparent};
  v->Paint(pixels, c, s->focused, s->focused && s->caret_on, invalid);
}

intptr_t GetLine(EditState* s, int line, char* buffer) {
  if (buffer == nullptr) return 0;
  uint32_t room = 0;
  std::memcpy(&room, buffer, sizeof(room));
  std::string_view text = s->buffer.Line(s->buffer.multiline() ? line : 0);
  size_t n = std::min<size_t>(room, text.size());
  if (n > 0) std::memcpy(buffer, text.data(), n);
  return static_cast<intptr_t>(n);
}

// The edit messages; *handled false for the others.
intptr_t EditMessage(WndHandle w, EditState* s, uint32_t message, uintptr_t wparam, intptr_t lparam, bool* handled) {
  EditBuffer& b = s->buffer;
  auto index = static_cast<int32_t>(wparam);
  *handled = true;
  switch (message) {
    case kMsgEditGetSelection: {
      auto start = static_cast<uint32_t>(b.SelectionStart()), end = static_cast<uint32_t>(b.SelectionEnd());
      if (wparam != 0) *reinterpret_cast<uint32_t*>(wparam) = start;
      if (lparam != 0) *reinterpret_cast<uint32_t*>(lparam) = end;
      return static_cast<intptr_t>((start & 0xFFFF) | (end << 16));
    }
    case kMsgEditSetSelection: {
      auto end = static_cast<int32_t>(lparam);
      size_t to = end < 0 ? b.size() : static_cast<size_t>(end);
      if (index < 0)
        b.MoveCaret(b.caret(), false);
      else
        b.Select(static_cast<size_t>(index), to);
      Redraw(w, s);
      return 0;
    }
    case kMsgEditScroll: {
      if (!b.multiline()) return 0;
      auto v = ViewOf(w, s);
      int page = v ? v->VisibleLines() : 1;
      const int steps[] = {-1, 1, -page, page};
      if (wparam > kScrollPageDown) return 0;
      int before = s->first_line;
      ScrollLines(s, steps[wparam]);
      Redraw(w, s);
      return static_cast<intptr_t>((static_cast<uint32_t>(s->first_line - before) & 0xFFFF) | (1u << 16));
    }
    case kMsgEditLineScroll: {
      if (!b.multiline()) return 0;
      ScrollLines(s, static_cast<int32_t>(lparam));
      if (auto v = ViewOf(w, s)) s->x_offset = std::max(0, s->x_offset + index * v->average_width());
      Redraw(w, s);
      return 1;
    }
    case kMsgEditScrollCaret:
      ScrollToCaret(w, s);
      Redraw(w, s);
      return 1;
    case kMsgEditGetLineCount: return b.LineCount();
    case kMsgEditLineIndex: return b.LineStart(index < 0 ? b.LineFromChar(b.caret()) : index);
    case kMsgEditLineLength: {
      size_t at = index < 0 ? b.caret() : static_cast<size_t>(index);
      return static_cast<intptr_t>(b.Line(b.LineFromChar(std::min(at, b.size()))).size());
    }
    case kMsgEditReplaceSelection: {
      const char* text = reinterpret_cast<const char*>(lparam);
      if (b.ReplaceSelection(Incoming(w, text != nullptr ? text : ""), true)) Changed(w, s);
      return 0;
    }
    case kMsgEditGetLine: return GetLine(s, index, reinterpret_cast<char*>(lparam));
    case kMsgEditLimitText: b.SetLimit(wparam == 0 ? kNoLimit : std::min<size_t>(wparam, kNoLimit)); return 0;
    case kMsgEditGetLimitText: return static_cast<intptr_t>(b.limit());
    case kMsgEditLineFromChar:
      return b.LineFromChar(index < 0 ? b.SelectionStart() : std::min(static_cast<size_t>(index), b.size()));
    case kMsgEditSetPasswordChar:
      s->password = static_cast<char>(wparam);
      Redraw(w, s);
      return 0;
    case kMsgEditGetFirstVisibleLine: {
      if (b.multiline()) return s->first_line;
      auto v = ViewOf(w, s);
      return v ? static_cast<intptr_t>(v->PlaceAt(kEditMargin, kEditMargin)) : 0;
    }
    case kMsgEditSetReadOnly:
      WndSetStyle(w, wparam != 0 ? Style(w) | kEditReadOnly : Style(w) & ~kEditReadOnly);
      Redraw(w, s);
      return 1;
    case kMsgEditPosFromChar: {
      auto v = ViewOf(w, s);
      if (!v || wparam > b.size()) return -1;
      int x = v->PlaceX(wparam), y = v->LineY(b.LineFromChar(wparam));
      return static_cast<intptr_t>((static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) << 16));
    }
    case kMsgEditCharFromPos: {
      auto v = ViewOf(w, s);
      if (!v) return 0;
      size_t at = v->PlaceAt(Signed16(static_cast<uint32_t>(lparam)), Signed16(static_cast<uint32_t>(lparam) >> 16));
      return static_cast<intptr_t>((at & 0xFFFF) | (static_cast<uint32_t>(b.LineFromChar(at)) << 16));
    }
    default: *handled = false; return 0;
  }
}

}  // namespace

bool ControlColorsSetBackgroundMode(uint32_t colors, int mode) {
  ControlColors* c = AddressTableGetAs<ControlColors>(colors);
  if (c == nullptr) return false;
  c->background_mode = mode;
  return true;
}

intptr_t EditProc(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == kMsgDestroy) {
    States().erase(w);
    WndKillTimer(w, kEditCaretTimer);
    return WndDefaultProc(w, message, wparam, lparam);
  }
  EditState* s = StateOf(w);
  if (s == nullptr) return WndDefaultProc(w, message, wparam, lparam);
  EditBuffer& b = s->buffer;
  int32_t x = Signed16(static_cast<uint32_t>(lparam)), y = Signed16(static_cast<uint32_t>(lparam) >> 16);
  switch (message) {
    case kMsgPaint: Paint(w, s); return 0;
    case kMsgEraseBackground: return 1;  // the paint fills it
    case kMsgSetText: {
      const char* text = reinterpret_cast<const char*>(lparam);
      b.SetText(Incoming(w, text != nullptr ? text : ""));
      s->first_line = s->x_offset = 0;
      Redraw(w, s);
      // Win32's edits tell of a new text only when they are single lines.
      if (!b.multiline()) Changed(w, s);
      return 1;
    }
    case kMsgGetText: {
      if (wparam == 0 || lparam == 0) return 0;
      size_t n = std::min(b.size(), static_cast<size_t>(wparam) - 1);
      std::memcpy(reinterpret_cast<char*>(lparam), b.text().data(), n);
      reinterpret_cast<char*>(lparam)[n] = '\0';
      return static_cast<intptr_t>(n);
    }
    case kMsgGetTextLength: return static_cast<intptr_t>(b.size());
    case kMsgSetFont:
      s->font = static_cast<uint32_t>(wparam);
      if (lparam != 0) Redraw(w, s);
      return 0;
    case kMsgGetFont: return s->font;
    case kMsgSetFocus:
      s->focused = true;
      CaretAfresh(w, s);
      Redraw(w, s);
      return 0;
    case kMsgKillFocus:
      s->focused = s->caret_on = s->dragging = false;
      WndKillTimer(w, kEditCaretTimer);
      if (WndCapture() == w) WndReleaseCapture();
      Redraw(w, s);
      return 0;
    case kMsgTimer:
      if (wparam != kEditCaretTimer) return WndDefaultProc(w, message, wparam, lparam);
      s->caret_on = s->focused && !s->caret_on;
      if (auto v = ViewOf(w, s)) {
        int line = b.LineFromChar(b.caret());
        Rect r = v->LinesRect(line, line);
        WndInvalidate(w, &r, false);
      }
      return 0;
    case kMsgSize: Redraw(w, s); return 0;
    case kMsgChar:
      if (Typed(w, s, static_cast<unsigned char>(wparam)))
        Changed(w, s);
      else
        Moved(w, s);
      return 0;
    case kMsgKeyDown: {
      bool moved = false;
      if (KeyDown(w, s, static_cast<uint32_t>(wparam), &moved))
        Changed(w, s);
      else if (moved)
        Moved(w, s);
      return 0;
    }
    case kMsgLButtonDown: {
      if (WndFocus() != w) WndSetFocus(w);
      if ((s = StateOf(w)) == nullptr) return 0;
      WndSetCapture(w);
      auto v = ViewOf(w, s);
      if (v) s->buffer.MoveCaret(v->PlaceAt(x, y), (wparam & kKeyShift) != 0);
      s->dragging = true;
      s->goal_x = -1;
      Moved(w, s);
      return 0;
    }
    case kMsgLButtonDblClk: {
      auto v = ViewOf(w, s);
      if (!v) return 0;
      size_t start = 0, end = 0;
      b.WordAround(v->PlaceAt(x, y), &start, &end);
      b.Select(start, end);
      Moved(w, s);
      return 0;
    }
    case kMsgMouseMove: {
      if (!s->dragging || WndCapture() != w) return 0;
      if (auto v = ViewOf(w, s)) b.MoveCaret(v->PlaceAt(x, y), true);
      Moved(w, s);
      return 0;
    }
    case kMsgLButtonUp:
      s->dragging = false;
      if (WndCapture() == w) WndReleaseCapture();
      return 0;
    case kMsgMouseWheel:
      if (!b.multiline()) return 0;
      ScrollLines(s, -Signed16(static_cast<uint32_t>(wparam >> 16)) / 120 * kWheelLines);
      Redraw(w, s);
      return 0;
    case kMsgVScroll:
    case kMsgHScroll: Scroll(w, s, message == kMsgVScroll ? kScrollVertical : kScrollHorizontal, wparam); return 0;
    case kMsgCut:
      if (Cut(w, s)) Changed(w, s);
      return 0;
    case kMsgCopy: Copy(s); return 0;
    case kMsgPaste:
      if (Paste(w, s)) Changed(w, s);
      return 0;
    case kMsgClear:
      if (!ReadOnly(w) && b.ReplaceSelection({}, false)) Changed(w, s);
      return 0;
    default: {
      bool handled = false;
      intptr_t r = EditMessage(w, s, message, wparam, lparam, &handled);
      return handled ? r : WndDefaultProc(w, message, wparam, lparam);
    }
  }
}
