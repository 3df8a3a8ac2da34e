// The text-editing core of the edit classes: the text (code page 1252
// bytes), its lines, the selection with its caret, and the user's limit.
// No window: the classes that show a buffer ("Edit", and the formatted text
// built over it) keep one each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What Win32's edits hold by default for the user to type.
constexpr size_t kEditDefaultLimit = 32767;

class EditBuffer {
 public:
  // A multi-line buffer breaks lines at CR LF; a single-line one is one
  // line whatever it holds.
  explicit EditBuffer(bool multiline);

  bool multiline() const { return multiline_; }
  const std::string& text() const { return text_; }
  size_t size() const { return text_.size(); }

  // Replaces the whole text, past the limit too (the limit binds the user
  // only); the caret at the start, nothing selected.
  void SetText(std::string_view text);

  // The selection runs between the anchor and the caret, its moving end.
  size_t anchor() const { return anchor_; }
  size_t caret() const { return caret_; }
  size_t SelectionStart() const { return anchor_ < caret_ ? anchor_ : caret_; }
  size_t SelectionEnd() const { return anchor_ < caret_ ? caret_ : anchor_; }
  bool HasSelection() const { return anchor_ != caret_; }
  std::string Selected() const;
  // Both ends held to the text and kept off the middle of a line break.
  void Select(size_t anchor, size_t caret);
  // The caret to the place; the anchor follows unless the selection extends.
  void MoveCaret(size_t to, bool extend);

  // Replaces the selection with the text, the caret after it. With the
  // limit honoured only what fits is put in. False when nothing changed.
  bool ReplaceSelection(std::string_view text, bool honour_limit);
  // Backspace and Delete: the selection, or one character (a whole line
  // break) before or after the caret. False when nothing changed.
  bool DeleteBackward();
  bool DeleteForward();

  size_t limit() const { return limit_; }
  void SetLimit(size_t limit) { limit_ = limit; }

  // Lines count from 0; a line's characters run without its CR LF.
  int LineCount() const { return static_cast<int>(starts_.size()); }
  // The line holding the character (the last line past the end).
  int LineFromChar(size_t at) const;
  // The first character of the line; -1 past the last line.
  long LineStart(int line) const;
  std::string_view Line(int line) const;

  // Caret moves: the place before the previous or after the next word, and
  // the line's start and end.
  size_t PreviousPlace(size_t at) const;
  size_t NextPlace(size_t at) const;
  size_t WordLeft(size_t at) const;
  size_t WordRight(size_t at) const;
  size_t LineHome(size_t at) const;
  size_t LineEnd(size_t at) const;
  // The word around the place, for a double click.
  void WordAround(size_t at, size_t* start, size_t* end) const;

 private:
  bool IsBreakAt(size_t at) const;  // CR LF at at
  size_t Clamp(size_t at) const;
  void Splice(size_t from, size_t to, std::string_view text);
  void Relines(int from_line);

  bool multiline_;
  std::string text_;
  std::vector<size_t> starts_{0};  // first character of each line
  size_t anchor_ = 0, caret_ = 0;
  size_t limit_ = kEditDefaultLimit;
};
