/*
 * Runs an edit window from its messages, keeping one state per window with its text, scrolling,
 * font and a record of what was last drawn. EditProc answers painting, text, font and size
 * messages itself, then offers the rest to the input handler, EditMessage and the buffer's
 * messages in turn, and last to the default procedure. Handlers change the state first, then
 * invalidate the window; a later paint draws from the state through a freshly built EditView. A
 * message to the parent may end with the window destroyed, so the state must be looked up again
 * before further use.
 */
#include "platform/controls/edit.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/controls/controls.h"
#include "platform/controls/edit_buffer.h"
#include "platform/controls/edit_input.h"
#include "platform/controls/edit_messages.h"
#include "platform/controls/edit_view.h"
#include "platform/controls/text_paint.h"
#include "platform/display/compose.h"
#include "platform/handles/address_table.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

// System colours of an edit's picture.
constexpr int kWindow = 5, kWindowText = 8, kHighlight = 13, kHighlightText = 14, kFace = 15, kGrayText = 17;
// What EM_LIMITTEXT 0 sets: no limit a text could reach.
constexpr size_t kNoLimit = 0x7FFFFFFE;

// Joins buffer, drawing and window so that the input code can work through EditControl alone. The
// multiline mode and the password character are taken from the style when the state is made;
// read-only, number and lowercase are read from the window at each use.
struct EditState final : EditControl {
  EditState(WndHandle window, bool multiline) : window(window), buffer_(multiline) {}
  EditBuffer& buffer() override { return buffer_; }
  bool Replace(std::string_view text, bool honour_limit) override {
    return buffer_.ReplaceSelection(text, honour_limit);
  }
  bool Delete(bool backward) override { return backward ? buffer_.DeleteBackward() : buffer_.DeleteForward(); }
  std::optional<std::string> Incoming(std::string_view text) override;
  bool Hidden() const override { return password != 0; }
  std::optional<size_t> PlaceAt(int x, int y) override;
  std::optional<int> PlaceX(size_t at) override;
  size_t PlaceOnLine(int line, int x) override;
  int VisibleLines() override;
  int WidestLine() override;
  int ColumnWidth() override;
  void ScrollToCaret() override;
  void Redraw() override;
  void RedrawSelection() override;
  void RedrawCaret() override;

  WndHandle window;
  EditBuffer buffer_;
  uint32_t font = 0;  // WM_SETFONT's handle
  // The font that advances was measured from; FontOf measures again when the pointer differs.
  const Font* advances_of = nullptr;
  EditAdvances advances{};
  char password = 0;
  // What the last redraw saw: while the lines and the scrolling stay, only
  // the lines the selection spanned then and spans now are drawn again.
  int drawn_lines = -1, drawn_first = -1, drawn_x = -1;
  // First and last line of the selection at the last RedrawSelection.
  int drawn_low = 0, drawn_high = 0;
};

// The map owns the states, so a pointer from StateOf holds until the window's entry is erased.
std::unordered_map<WndHandle, std::unique_ptr<EditState>>& States() {
  static std::unordered_map<WndHandle, std::unique_ptr<EditState>> states;
  return states;
}

uint32_t Style(WndHandle w) { return WndStyle(w); }

// The window's state, made at its first message from its creation text.
EditState* StateOf(WndHandle w) {
  // Null means that the window has no state and no longer exists, which is how Paint notices a
  // destruction during its message to the parent.
  auto& states = States();
  auto it = states.find(w);
  if (it != states.end()) return it->second.get();
  if (!WndExists(w)) return nullptr;
  auto s = std::make_unique<EditState>(w, (Style(w) & kEditMultiline) != 0);
  s->buffer_.SetText(EditLowercased(w, WndText(w)));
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

std::optional<EditView> ViewOf(WndHandle w, EditState* s) {
  // FontOf has to run before s->advances is read, since it brings the advances in line with the
  // font. A view takes the present scrolling and client size, so build a new one after changing
  // either.
  const Font* font = FontOf(s);
  if (font == nullptr) return std::nullopt;
  return EditView(s->buffer_, *font, s->advances, EditAlignOf(w), s->password, s->first_line, s->x_offset,
                  WndClientRect(w));
}

void Redraw(WndHandle w, EditState* s) {
  EditUpdateScrollBars(w, s);
  WndInvalidate(w, nullptr, false);
  // A buffer has at least one line, so -1 matches no count and the next RedrawSelection
  // invalidates the whole window.
  s->drawn_lines = -1;
}

// After a move or a change: the lines it touched.
void RedrawSelection(WndHandle w, EditState* s) {
  const EditBuffer& b = s->buffer_;
  int low = b.LineFromChar(b.SelectionStart()), high = b.LineFromChar(b.SelectionEnd());
  auto v = ViewOf(w, s);
  if (!v || s->drawn_lines != b.LineCount() || s->drawn_first != s->first_line || s->drawn_x != s->x_offset) {
    Redraw(w, s);
  } else {
    EditUpdateScrollBars(w, s);
    Rect r = v->LinesRect(std::min(low, s->drawn_low), std::max(high, s->drawn_high));
    WndInvalidate(w, &r, false);
  }
  // Recorded after Redraw, which sets drawn_lines to -1; the other way round the next move would
  // redraw the whole window again.
  s->drawn_lines = b.LineCount();
  s->drawn_first = s->first_line;
  s->drawn_x = s->x_offset;
  s->drawn_low = low;
  s->drawn_high = high;
}

// Scrolls the caret into view.
void ScrollToCaret(WndHandle w, EditState* s) {
  auto v = ViewOf(w, s);
  if (!v) return;
  int line = s->buffer_.LineFromChar(s->buffer_.caret());
  int visible = v->VisibleLines();
  if (line < s->first_line) s->first_line = line;
  if (line >= s->first_line + visible) s->first_line = line - visible + 1;
  s->x_offset = EditScrollToX(s->x_offset, v->PlaceX(s->buffer_.caret()), WndClientRect(w).width());
}

bool ReadOnly(WndHandle w) { return (Style(w) & kEditReadOnly) != 0; }

EditControl* ControlOf(WndHandle w) { return StateOf(w); }

std::optional<std::string> EditState::Incoming(std::string_view text) {
  // One other character refuses the whole text: 12a is turned away, not cut to 12. Typing and
  // pasting are checked here; WM_SETTEXT and EM_REPLACESEL do not pass through.
  if ((Style(window) & kEditNumber) != 0 && text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  return EditLowercased(window, text);
}

std::optional<size_t> EditState::PlaceAt(int x, int y) {
  auto v = ViewOf(window, this);
  if (!v) return std::nullopt;
  return v->PlaceAt(x, y);
}

std::optional<int> EditState::PlaceX(size_t at) {
  auto v = ViewOf(window, this);
  if (!v) return std::nullopt;
  return v->PlaceX(at);
}

size_t EditState::PlaceOnLine(int line, int x) {
  auto v = ViewOf(window, this);
  if (!v) return buffer_.caret();
  // Aiming at the middle of the line keeps the point off the border with its neighbours.
  return v->PlaceAt(x, v->LineY(line) + v->line_height() / 2);
}

int EditState::VisibleLines() {
  auto v = ViewOf(window, this);
  // Without a font a page counts as one line, so that scrolling by a page still moves.
  return v ? v->VisibleLines() : 1;
}

int EditState::WidestLine() {
  auto v = ViewOf(window, this);
  return v ? v->WidestLine() : 0;
}

int EditState::ColumnWidth() {
  auto v = ViewOf(window, this);
  return v ? v->average_width() : 1;
}

void EditState::ScrollToCaret() { ::ScrollToCaret(window, this); }
void EditState::Redraw() { ::Redraw(window, this); }
void EditState::RedrawSelection() { ::RedrawSelection(window, this); }

void EditState::RedrawCaret() {
  if (auto v = ViewOf(window, this)) {
    int line = buffer_.LineFromChar(buffer_.caret());
    Rect r = v->LinesRect(line, line);
    WndInvalidate(window, &r, false);
  }
}

// Sign-extends a packed coordinate: 0xFFFE becomes -2, a point left of or above the client area.
int32_t Signed16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }

void Paint(WndHandle w, EditState* s) {
  Rect invalid = WndBeginPaint(w);
  if (invalid.Empty()) invalid = WndClientRect(w);
  bool enabled = WndIsEnabled(w);
  int paper = ReadOnly(w) || !enabled ? kFace : kWindow;
  ControlColors colors{kBackgroundOpaque, SysColor(enabled ? kWindowText : kGrayText), SysColor(paper)};
  if (WndHandle parent = WndParent(w); parent != 0) {
    // The handle names a variable on this stack. The parent may change the colours through it
    // while the message runs, and it must leave the table before this function returns.
    uint32_t handle = AddressTableAdd(&colors);
    WndSend(parent, kMsgCtlColorEdit, handle, static_cast<intptr_t>(w));
    AddressTableRemove(handle);
    // The parent may have destroyed the edit.
    if ((s = StateOf(w)) == nullptr) return;
  }
  Surface* pixels = WndClientPixels(w);
  auto v = ViewOf(w, s);
  if (pixels == nullptr || !v) return;
  // The text colour, background and background mode are read after the parent has answered, so its
  // changes count. The paper and highlight colours come straight from the system colours.
  EditView::Colours c{PixelOfColour(colors.text),          PixelOfColour(SysColor(paper)),
                      PixelOfColour(colors.background),    PixelOfColour(SysColor(kHighlightText)),
                      PixelOfColour(SysColor(kHighlight)), colors.background_mode != kBackgroundTransparent};
  v->Paint(pixels, c, s->focused, s->focused && s->caret_on, invalid);
}

// The edit messages; *handled false for the others.
intptr_t EditMessage(WndHandle w, EditState* s, uint32_t message, uintptr_t wparam, intptr_t lparam, bool* handled) {
  EditBuffer& b = s->buffer_;
  auto index = static_cast<int32_t>(wparam);
  *handled = true;
  switch (message) {
    case kMsgEditSetSelection: {
      auto end = static_cast<int32_t>(lparam);
      // A negative end means the end of the text, so 0 and -1 select everything. A negative start
      // drops the selection and leaves the caret where it is.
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
      // Keeps the index inside steps; the thumb and end codes are answered with 0.
      if (wparam > kScrollPageDown) return 0;
      int before = s->first_line;
      s->ScrollLines(steps[wparam]);
      Redraw(w, s);
      return static_cast<intptr_t>((static_cast<uint32_t>(s->first_line - before) & 0xFFFF) | (1u << 16));
    }
    case kMsgEditLineScroll: {
      if (!b.multiline()) return 0;
      EditLineScroll(s, index, static_cast<int32_t>(lparam));
      Redraw(w, s);
      return 1;
    }
    case kMsgEditScrollCaret:
      ScrollToCaret(w, s);
      Redraw(w, s);
      return 1;
    case kMsgEditReplaceSelection: {
      const char* text = reinterpret_cast<const char*>(lparam);
      // Held to the limit, unlike WM_SETTEXT. EditChanged comes last because the parent it tells
      // may destroy the edit, and s with it.
      if (b.ReplaceSelection(EditLowercased(w, text != nullptr ? text : ""), true)) EditChanged(w, s);
      return 0;
    }
    // A text already longer than the new limit stays; the limit binds later insertions.
    case kMsgEditLimitText: b.SetLimit(wparam == 0 ? kNoLimit : std::min<size_t>(wparam, kNoLimit)); return 0;
    case kMsgEditSetPasswordChar:
      // Zero shows the text and also allows copying and cutting, since Hidden tests this
      // character.
      s->password = static_cast<char>(wparam);
      Redraw(w, s);
      return 0;
    case kMsgEditGetFirstVisibleLine: {
      if (b.multiline()) return s->first_line;
      auto v = ViewOf(w, s);
      // A single line answers with its first visible character instead of a line.
      return v ? static_cast<intptr_t>(v->PlaceAt(kEditMargin, kEditMargin)) : 0;
    }
    case kMsgEditSetReadOnly:
      WndSetStyle(w, wparam != 0 ? Style(w) | kEditReadOnly : Style(w) & ~kEditReadOnly);
      Redraw(w, s);
      return 1;
    case kMsgEditPosFromChar: {
      auto v = ViewOf(w, s);
      // An index equal to the size is accepted: it is the caret's place after the last character.
      if (!v || wparam > b.size()) return -1;
      int x = v->PlaceX(wparam), y = v->LineY(b.LineFromChar(wparam));
      // Each coordinate is cut to 16 bits: an x of -3 is sent as 0xFFFD, to be read as signed.
      return static_cast<intptr_t>((static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) << 16));
    }
    case kMsgEditCharFromPos: {
      auto v = ViewOf(w, s);
      if (!v) return 0;
      size_t at = v->PlaceAt(Signed16(static_cast<uint32_t>(lparam)), Signed16(static_cast<uint32_t>(lparam) >> 16));
      // The index keeps its low 16 bits, so character 70000 comes back as 4464.
      return static_cast<intptr_t>((at & 0xFFFF) | (static_cast<uint32_t>(b.LineFromChar(at)) << 16));
    }
    default: *handled = false; return 0;
  }
}

}  // namespace

// Lets a parent set the mode while it handles kMsgCtlColorEdit, when Paint's handle is in the
// table.
bool ControlColorsSetBackgroundMode(uint32_t colors, int mode) {
  ControlColors* c = AddressTableGetAs<ControlColors>(colors);
  if (c == nullptr) return false;
  c->background_mode = mode;
  return true;
}

intptr_t EditProc(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Comes before StateOf, which could otherwise make a new state for a window that is going away.
  if (message == kMsgDestroy) return EditDestroy(States(), w, message, wparam, lparam);
  EditState* s = StateOf(w);
  if (s == nullptr) return WndDefaultProc(w, message, wparam, lparam);
  EditBuffer& b = s->buffer_;
  switch (message) {
    case kMsgPaint: Paint(w, s); return 0;
    case kMsgEraseBackground: return 1;  // the paint fills it
    case kMsgSetText: {
      const char* text = reinterpret_cast<const char*>(lparam);
      b.SetText(EditLowercased(w, text != nullptr ? text : ""));
      // The old scrolling could lie beyond the end of the new text.
      s->first_line = s->x_offset = 0;
      Redraw(w, s);
      // Win32's edits tell of a new text only when they are single lines.
      if (!b.multiline()) EditChanged(w, s);
      return 1;
    }
    case kMsgSetFont:
      s->font = static_cast<uint32_t>(wparam);
      // The new font is measured at the next ViewOf; whether to redraw now is the sender's choice.
      if (lparam != 0) Redraw(w, s);
      return 0;
    case kMsgGetFont: return s->font;
    case kMsgSize: Redraw(w, s); return 0;
    default: {
      bool handled = false;
      // The first handler to take the message ends the chain, so s is not touched after input
      // handling that may have destroyed the window. ControlOf lets that code look the control up
      // again.
      intptr_t r = EditInputMessage(w, ControlOf, message, wparam, lparam, &handled);
      if (!handled) r = EditMessage(w, s, message, wparam, lparam, &handled);
      if (!handled) r = EditBufferMessage(s->buffer_, message, wparam, lparam, &handled);
      return handled ? r : WndDefaultProc(w, message, wparam, lparam);
    }
  }
}
