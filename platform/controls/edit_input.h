// The user's editing, shared by the classes that edit an EditBuffer ("Edit"
// and "RichEdit"): typing and editing keys, mouse selection with double-click
// words, the blinking caret, cut, copy and paste, and EN_CHANGE to the
// parent. Each class says through its EditControl how it lays out, changes
// and redraws its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/controls/edit_buffer.h"
#include "platform/messages/messages.h"

// The caret's blinking: its window timer's id and half period.
constexpr uintptr_t kEditCaretTimer = 0xCA7;
constexpr uint32_t kEditCaretBlinkMs = 530;

class EditControl {
 public:
  virtual ~EditControl() = default;
  virtual EditBuffer& buffer() = 0;

  // Changes of the text: the selection replaced (with the limit honoured
  // only what fits), the selection or one character deleted. False when
  // nothing changed.
  virtual bool Replace(std::string_view text, bool honour_limit) = 0;
  virtual bool Delete(bool backward) = 0;
  // What the styles make of text the user brings; nothing when refused.
  virtual std::optional<std::string> Incoming(std::string_view text) { return std::string(text); }
  // A hidden text (a password) never goes to the clipboard.
  virtual bool Hidden() const { return false; }
  // After the selection moved elsewhere.
  virtual void SelectionMoved() {}

  // Layout in client coordinates: the place nearest to a point, the left
  // edge of a place, the place of a line nearest to x, the whole lines
  // shown (at least 1), the widest line's pixels and a column's (at least
  // 1). Nothing while no font loads.
  virtual std::optional<size_t> PlaceAt(int x, int y) = 0;
  virtual std::optional<int> PlaceX(size_t at) = 0;
  virtual size_t PlaceOnLine(int line, int x) = 0;
  virtual int VisibleLines() = 0;
  virtual int WidestLine() = 0;
  virtual int ColumnWidth() = 0;
  virtual void ScrollToCaret() = 0;
  // The first line shown moved by lines, held to the text.
  void ScrollLines(int lines);

  // Redraws: all of it, what the last move or change touched, the caret.
  virtual void Redraw() = 0;
  virtual void RedrawSelection() = 0;
  virtual void RedrawCaret() = 0;

  bool focused = false, caret_on = false, dragging = false;
  int goal_x = -1;                   // the column Up and Down keep
  int first_line = 0, x_offset = 0;  // the scroll: the first line shown, pixels sideways
};

// WM_DESTROY of an edit class: the window's state dropped from the class's
// states and the caret's timer stopped, before the default procedure.
template <class States>
intptr_t EditDestroy(States& states, WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  states.erase(w);
  WndKillTimer(w, kEditCaretTimer);
  return WndDefaultProc(w, message, wparam, lparam);
}

// Finds a window's control again after a message that may have destroyed it.
using EditControlOf = EditControl* (*)(WndHandle);

// The user's messages: characters, keys, mouse buttons and moves, the
// wheel and the scroll bars, the focus, the caret's timer, cut, copy,
// paste and clear. *handled false for the others.
intptr_t EditInputMessage(WndHandle w, EditControlOf find, uint32_t message, uintptr_t wparam, intptr_t lparam,
                          bool* handled);

// The sideways scroll that shows a caret at client x in a client of the
// width, a quarter of the width past the edge it crossed.
int EditScrollToX(int x_offset, int caret_x, int width);
// The text, lowered (code page 1252) when the window has ES_LOWERCASE.
std::string EditLowercased(WndHandle w, std::string_view text);
// WS_VSCROLL and WS_HSCROLL bars follow the lines, the widest line and the
// scroll; each class calls it when it redraws.
void EditUpdateScrollBars(WndHandle w, EditControl* c);
// EM_LINESCROLL: by lines and by columns, held to the text.
void EditLineScroll(EditControl* c, int columns, int lines);
// The selection set; what a moved selection drops follows.
void EditSelect(EditControl* c, size_t anchor, size_t caret);
// After a change: the caret in view and redrawn, then EN_CHANGE, the last
// thing done (the parent may destroy the control).
void EditChanged(WndHandle w, EditControl* c);
