// Where an edit buffer's characters lie in a client area, and its picture:
// lines one cell high from the first visible one, aligned, scrolled
// sideways by a number of pixels, tabs every eight average characters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/controls/edit_buffer.h"
#include "platform/display/surface.h"
#include "platform/fonts/font.h"
#include "platform/messages/window_state.h"

// Pixels between the client's edge and the text.
constexpr int kEditMargin = 2;

enum class EditAlign { kLeft, kCenter, kRight };
// ES_CENTER and ES_RIGHT of the window.
EditAlign EditAlignOf(WndHandle w);
// How far right a line of the width starts in the room between the margins.
int EditAlignShift(EditAlign align, int width, int room);

// Each byte's advance in a font: with no kerning a text's extent is the
// sum of its bytes' advances. Kept by the control for its font.
using EditAdvances = std::array<int, 256>;
EditAdvances EditAdvancesOf(const Font& font);

class EditView {
 public:
  // password: the character shown for each one, or 0 to show them.
  EditView(const EditBuffer& buffer, const Font& font, const EditAdvances& advances, EditAlign align, char password,
           int first_line, int x_offset, const Rect& client);

  int line_height() const;
  // Whole lines the client shows, at least 1.
  int VisibleLines() const;
  int LineWidth(int line) const;
  // The widest line (what sideways scrolling spans).
  int WidestLine() const;
  // Client coordinates of the place's left edge and its line's top.
  int PlaceX(size_t at) const;
  int LineY(int line) const;
  // The place nearest to the client point (lines above and below clamp).
  size_t PlaceAt(int x, int y) const;
  int average_width() const { return average_; }

  struct Colours {
    uint32_t text, background;          // 0x00RRGGBB
    uint32_t paper;                     // behind the text runs when opaque
    uint32_t selected_text, selection;  // of the selection
    bool opaque = true;
  };
  // The part inside clip: the lines, the selection when shown and the
  // caret when shown.
  void Paint(Surface* surface, const Colours& colours, bool show_selection, bool show_caret, Rect clip) const;
  // The client rectangle of the lines from first to last.
  Rect LinesRect(int first, int last) const;

 private:
  unsigned char Shown(char c) const { return password_ != 0 ? static_cast<unsigned char>(password_) : c; }
  int Advance(unsigned char c, int x) const;  // x from the line's start, for tabs
  int LineLeft(int line) const;
  void PaintRun(Surface* surface, int line, size_t from, size_t to, uint32_t ink, uint32_t paper, bool fill,
                const Rect& clip) const;

  const EditBuffer& buffer_;
  const Font& font_;
  const EditAdvances& advances_;
  EditAlign align_;
  char password_;
  int first_line_, x_offset_;
  Rect client_;
  int average_ = 1;
};
