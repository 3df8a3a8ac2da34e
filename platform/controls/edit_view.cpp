/*
 * Turns places in an edit's text into client pixels and back, and paints the text, its selection
 * and its caret. Everything rests on one walk: from the start of a line each byte's advance is
 * added to x, so line widths, caret places, hit tests and painted runs agree. A view keeps
 * references to the buffer, the font and the advances, which must outlive it, but copies the
 * scroll and the client rectangle, so a later scroll needs a new view.
 */
#include "platform/controls/edit_view.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/controls/controls.h"
#include "platform/controls/text_paint.h"

namespace {

constexpr int kTabCharacters = 8;

}  // namespace

EditAlign EditAlignOf(WndHandle w) {
  uint32_t style = WndStyle(w);
  if ((style & kEditCenter) != 0) return EditAlign::kCenter;
  if ((style & kEditRight) != 0) return EditAlign::kRight;
  return EditAlign::kLeft;
}

// A line that fills or exceeds the room starts at the left margin whatever the alignment, so its
// beginning can still be reached. A width of 40 in a room of 100 shifts by 30 centred and by 60 at
// the right.
int EditAlignShift(EditAlign align, int width, int room) {
  if (align == EditAlign::kLeft || width >= room) return 0;
  return align == EditAlign::kCenter ? (room - width) / 2 : room - width;
}

EditAdvances EditAdvancesOf(const Font& font) {
  EditAdvances table{};
  // The counter is an int because an 8-bit one could never reach 256 and the loop would not end.
  for (int c = 0; c < 256; c++) {
    char byte = static_cast<char>(c);
    table[static_cast<size_t>(c)] = font.Extent(std::string_view(&byte, 1)).width;
  }
  return table;
}

EditView::EditView(const EditBuffer& buffer, const Font& font, const EditAdvances& advances, EditAlign align,
                   char password, int first_line, int x_offset, const Rect& client)
    : buffer_(buffer),
      font_(font),
      advances_(advances),
      align_(align),
      password_(password),
      first_line_(first_line),
      x_offset_(x_offset),
      client_(client) {
  // The width of 'x' serves as the average. It is held to at least 1 because the tab stops are a
  // multiple of it and Advance takes a remainder by them.
  average_ = std::max(1, advances_['x']);
}

// At least 1, since VisibleLines and PlaceAt divide by it.
int EditView::line_height() const { return std::max(1, font_.cell_height()); }

int EditView::VisibleLines() const { return std::max(1, (client_.height() - 2 * kEditMargin) / line_height()); }

// A tab reaches to the next stop, so its advance depends on x. With an average of 7 the stops are
// 56 apart: from x 60 the tab advances 52 and ends at 112, and from exactly 56 it advances a full
// 56.
int EditView::Advance(unsigned char c, int x) const {
  if (c == '\t' && password_ == 0) {
    int stop = kTabCharacters * average_;
    return stop - x % stop;
  }
  return advances_[c];
}

int EditView::LineWidth(int line) const {
  int x = 0;
  for (char c : buffer_.Line(line)) x += Advance(Shown(c), x);
  return x;
}

// Measures every line of the text at each call, so the cost grows with the text.
int EditView::WidestLine() const {
  int widest = 0;
  for (int i = 0; i < buffer_.LineCount(); i++) widest = std::max(widest, LineWidth(i));
  return widest;
}

// A left-aligned line needs no measuring, which spares a walk over its text. The sideways scroll
// is subtracted last, so a larger offset moves the text left.
int EditView::LineLeft(int line) const {
  int shift =
      align_ == EditAlign::kLeft ? 0 : EditAlignShift(align_, LineWidth(line), client_.width() - 2 * kEditMargin);
  return kEditMargin + shift - x_offset_;
}

int EditView::PlaceX(size_t at) const {
  int line = buffer_.LineFromChar(at);
  size_t start = static_cast<size_t>(buffer_.LineStart(line));
  std::string_view text = buffer_.Line(line);
  int x = 0;
  // A place past the line's text, such as one within its line break, gets the x of the text's end.
  for (size_t i = 0; i < at - start && i < text.size(); i++) x += Advance(Shown(text[i]), x);
  return LineLeft(line) + x;
}

Rect EditView::LinesRect(int first, int last) const {
  return {0, LineY(first), client_.width(), LineY(last) + line_height()};
}

int EditView::LineY(int line) const { return kEditMargin + (line - first_line_) * line_height(); }

size_t EditView::PlaceAt(int x, int y) const {
  // The division rounds towards zero, so a point just above the margin would count as on the first
  // line shown. The subtraction puts it on the line before, which lets a drag upwards reach hidden
  // lines.
  int line = first_line_ + (y - kEditMargin) / line_height() - (y < kEditMargin ? 1 : 0);
  line = std::clamp(line, 0, buffer_.LineCount() - 1);
  size_t start = static_cast<size_t>(buffer_.LineStart(line));
  std::string_view text = buffer_.Line(line);
  int left = LineLeft(line), at = 0;
  for (size_t i = 0; i < text.size(); i++) {
    // A character 7 wide that starts at 20 is split at 24: x 23 gives the place before it, x 24
    // the place after it.
    int advance = Advance(Shown(text[i]), at);
    // Nearer the character's right edge than its left: after it.
    if (x < left + at + (advance + 1) / 2) return start + i;
    at += advance;
  }
  return start + text.size();
}

void EditView::PaintRun(Surface* surface, int line, size_t from, size_t to, uint32_t ink, uint32_t paper, bool fill,
                        const Rect& clip) const {
  std::string_view text = buffer_.Line(line);
  to = std::min(to, text.size());
  if (from >= to) return;
  int x = 0;
  // The walk begins at the line's start even when the run does not, because a tab's width depends
  // on its distance from there.
  for (size_t i = 0; i < from; i++) x += Advance(Shown(text[i]), x);
  int left = LineLeft(line), top = LineY(line);
  std::string run;
  int run_x = x, start_x = x;
  auto flush = [&] {
    if (!run.empty()) PaintText(surface, font_, run, left + run_x, top, ink, clip);
    run.clear();
  };
  for (size_t i = from; i < to; i++) {
    unsigned char c = Shown(text[i]);
    int advance = Advance(c, x);
    if (c == '\t') {
      flush();
      run_x = x + advance;
    } else {
      if (run.empty()) run_x = x;
      run += static_cast<char>(c);
    }
    x += advance;
  }
  if (fill) {
    Rect box{std::max(clip.left, left + start_x), std::max(clip.top, top), std::min(clip.right, left + x),
             std::min(clip.bottom, top + line_height())};
    if (!box.Empty()) surface->Fill(box.left, box.top, box.width(), box.height(), paper);
  }
  flush();
}

// Each line is drawn in up to three pieces: before, inside and after the selection. The clip is
// first cut to the surface, and the caret comes last so that no line covers it.
void EditView::Paint(Surface* surface, const Colours& colours, bool show_selection, bool show_caret, Rect clip) const {
  clip = {std::max(clip.left, 0), std::max(clip.top, 0), std::min(clip.right, surface->width()),
          std::min(clip.bottom, surface->height())};
  if (clip.Empty()) return;
  surface->Fill(clip.left, clip.top, clip.width(), clip.height(), colours.background);
  size_t from = buffer_.SelectionStart(), to = buffer_.SelectionEnd();
  bool selection = show_selection && from != to;
  // One line more than the whole lines shown, so that a line cut off by the bottom edge is painted
  // too.
  int last = std::min(buffer_.LineCount() - 1, first_line_ + VisibleLines());
  for (int line = std::max(0, first_line_); line <= last; line++) {
    if (LineY(line) >= clip.bottom || LineY(line) + line_height() <= clip.top) continue;
    size_t start = static_cast<size_t>(buffer_.LineStart(line));
    size_t length = buffer_.Line(line).size();
    // For a line that starts at 10 with 5 characters and a selection from 12 to 30, a is 2 and b
    // is 5: two plain characters, three selected, none after. Without a selection both are the
    // length, and the first piece is the whole line.
    size_t a = selection ? std::clamp(from, start, start + length) - start : length;
    size_t b = selection ? std::clamp(to, start, start + length) - start : length;
    // The text's own background is the edit's: only a changed one is filled.
    bool fill = colours.opaque && colours.paper != colours.background;
    PaintRun(surface, line, 0, a, colours.text, colours.paper, fill, clip);
    PaintRun(surface, line, a, b, colours.selected_text, colours.selection, true, clip);
    PaintRun(surface, line, b, length, colours.text, colours.paper, fill, clip);
    // A selected line break shows as a little selected room.
    if (selection && from <= start + length && to > start + length && line + 1 < buffer_.LineCount()) {
      // Half an average character and one pixel wide: 4 pixels for an average of 7.
      Rect box{std::max(clip.left, PlaceX(start + length)), std::max(clip.top, LineY(line)),
               std::min(clip.right, PlaceX(start + length) + average_ / 2 + 1),
               std::min(clip.bottom, LineY(line) + line_height())};
      if (!box.Empty()) surface->Fill(box.left, box.top, box.width(), box.height(), colours.selection);
    }
  }
  if (show_caret) {
    // The caret's line may be scrolled out of view; the box cut to the clip then comes out empty
    // and nothing is drawn.
    int line = buffer_.LineFromChar(buffer_.caret());
    Rect box{std::max(clip.left, PlaceX(buffer_.caret())), std::max(clip.top, LineY(line)),
             std::min(clip.right, PlaceX(buffer_.caret()) + 1), std::min(clip.bottom, LineY(line) + line_height())};
    if (!box.Empty()) surface->Fill(box.left, box.top, box.width(), box.height(), colours.text);
  }
}
