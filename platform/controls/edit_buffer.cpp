/*
 * Keeps a text, the starts of its lines and a selection in step through editing. Changes go
 * through SetText or ReplaceSelection, which bring the line starts up to date before placing the
 * anchor and caret; the two deletions widen an empty selection and then replace it with nothing.
 * The first line start is 0, so there is at least one line. The word and line moves just compute
 * places and leave moving the caret to the caller.
 */
#include "platform/controls/edit_buffer.h"

#include <algorithm>

namespace {

// Letters, digits and the code page's letters make words.
bool WordByte(char c) {
  // A plain char may be signed, and bytes from 0x80 up would then fail the comparisons below.
  auto b = static_cast<unsigned char>(c);
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || b >= 0xC0 ||
         b == 0x8A || b == 0x8C || b == 0x8E || b == 0x9A || b == 0x9C || b == 0x9E || b == 0x9F;
}

}  // namespace

EditBuffer::EditBuffer(bool multiline) : multiline_(multiline) {}

void EditBuffer::SetText(std::string_view text) {
  text_.assign(text);
  Relines(0);
  anchor_ = caret_ = 0;
}

bool EditBuffer::IsBreakAt(size_t at) const {
  return multiline_ && at + 1 < text_.size() && text_[at] == '\r' && text_[at + 1] == '\n';
}

size_t EditBuffer::Clamp(size_t at) const {
  // In a multi-line text of ab, CR LF, cd, place 99 becomes 6 and place 3 becomes 2.
  at = std::min(at, text_.size());
  // Never between the CR and the LF of a line break.
  if (at > 0 && IsBreakAt(at - 1)) at--;
  return at;
}

std::string EditBuffer::Selected() const { return text_.substr(SelectionStart(), SelectionEnd() - SelectionStart()); }

void EditBuffer::Select(size_t anchor, size_t caret) {
  anchor_ = Clamp(anchor);
  caret_ = Clamp(caret);
}

void EditBuffer::MoveCaret(size_t to, bool extend) {
  caret_ = Clamp(to);
  if (!extend) anchor_ = caret_;
}

void EditBuffer::Splice(size_t from, size_t to, std::string_view text) {
  // Lines up to this one keep their starts. A CR just before the splice lies on this same line, so
  // a break completed by the new text is found too.
  int line = LineFromChar(from);
  text_.replace(from, to - from, text);
  Relines(line);
}

void EditBuffer::Relines(int from_line) {
  size_t at = starts_[static_cast<size_t>(from_line)];
  starts_.resize(static_cast<size_t>(from_line) + 1);
  if (!multiline_) return;
  // For ab, CR LF, cd the second start is 4. A text ending in CR LF gets an empty last line.
  for (size_t i = at; i + 1 < text_.size(); i++)
    if (text_[i] == '\r' && text_[i + 1] == '\n') starts_.push_back(++i + 1);
}

bool EditBuffer::ReplaceSelection(std::string_view text, bool honour_limit) {
  size_t from = SelectionStart(), to = SelectionEnd();
  if (honour_limit) {
    size_t kept = text_.size() - (to - from);
    // Ten characters with four selected keep 6, so a limit of 8 leaves room for 2. A kept text
    // beyond the limit gives 0 instead of a wrapped difference.
    size_t room = kept < limit_ ? limit_ - kept : 0;
    if (text.size() > room) {
      text = text.substr(0, room);
      // A line break is put in whole or not at all.
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    }
  }
  if (text.empty() && from == to) return false;
  Splice(from, to, text);
  anchor_ = caret_ = Clamp(from + text.size());
  return true;
}

bool EditBuffer::DeleteBackward() {
  if (!HasSelection()) {
    if (caret_ == 0) return false;
    // Selects the place before the caret, so a CR LF goes as a whole.
    anchor_ = PreviousPlace(caret_);
  }
  return ReplaceSelection({}, false);
}

bool EditBuffer::DeleteForward() {
  if (!HasSelection()) {
    if (caret_ >= text_.size()) return false;
    anchor_ = NextPlace(caret_);
  }
  return ReplaceSelection({}, false);
}

int EditBuffer::LineFromChar(size_t at) const {
  auto it = std::upper_bound(starts_.begin(), starts_.end(), at);
  return static_cast<int>(it - starts_.begin()) - 1;
}

long EditBuffer::LineStart(int line) const {
  if (line < 0 || line >= LineCount()) return -1;
  return static_cast<long>(starts_[static_cast<size_t>(line)]);
}

std::string_view EditBuffer::Line(int line) const {
  if (line < 0 || line >= LineCount()) return {};
  size_t from = starts_[static_cast<size_t>(line)];
  // The 2 taken off is the CR LF before the next line's start; the last line has none.
  size_t to = line + 1 < LineCount() ? starts_[static_cast<size_t>(line) + 1] - 2 : text_.size();
  return std::string_view(text_).substr(from, to - from);
}

size_t EditBuffer::PreviousPlace(size_t at) const {
  if (at == 0) return 0;
  return at >= 2 && IsBreakAt(at - 2) ? at - 2 : at - 1;
}

size_t EditBuffer::NextPlace(size_t at) const {
  if (at >= text_.size()) return text_.size();
  return IsBreakAt(at) ? at + 2 : at + 1;
}

size_t EditBuffer::WordLeft(size_t at) const {
  // With two words parted by two spaces, a start at the second word crosses the spaces first, then
  // runs to the first word's beginning.
  at = PreviousPlace(at);
  while (at > 0 && !WordByte(text_[at])) at = PreviousPlace(at);
  while (at > 0 && WordByte(text_[at - 1])) at--;
  return at;
}

size_t EditBuffer::WordRight(size_t at) const {
  while (at < text_.size() && WordByte(text_[at])) at++;
  while (at < text_.size() && !WordByte(text_[at])) at = NextPlace(at);
  return at;
}

size_t EditBuffer::LineHome(size_t at) const { return static_cast<size_t>(LineStart(LineFromChar(at))); }

size_t EditBuffer::LineEnd(size_t at) const {
  int line = LineFromChar(at);
  return static_cast<size_t>(LineStart(line)) + Line(line).size();
}

void EditBuffer::WordAround(size_t at, size_t* start, size_t* end) const {
  at = Clamp(at);
  size_t home = LineHome(at), stop = LineEnd(at);
  // The run grows both ways over bytes of the same kind, within the line. The line's end counts as
  // no word, so right after a word the run is empty.
  bool word = at < stop && WordByte(text_[at]);
  size_t s = at, e = at;
  while (s > home && WordByte(text_[s - 1]) == word) s--;
  while (e < stop && WordByte(text_[e]) == word) e++;
  *start = s;
  *end = e;
}
