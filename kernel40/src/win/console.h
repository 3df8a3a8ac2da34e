// The text screen of the main window: 24 rows of 80 characters with a cursor.
#pragma once

#include <cstdint>
#include <string>

#include "platform/display/text.h"
#include "platform/messages/messages.h"

class Console {
 public:
  static constexpr int kRows = 24;
  static constexpr int kColumns = 80;
  static constexpr unsigned char kCursorChar = 176;

  // With echo_stdout every written text also goes to standard output (the
  // headless host shows its console there).
  explicit Console(bool echo_stdout = false);

  void Write(const char* text, size_t length);

  unsigned char At(int row, int column) const { return screen_[row][column]; }
  std::string Row(int row) const;  // the 80 characters of a row
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  bool cursor_shown() const { return cursor_on_; }
  // The span the last write changed, as row * 80 + column, first to last.
  int changed_first() const { return changed_first_; }
  int changed_last() const { return changed_last_; }
  const std::string& status() const { return status_; }

 private:
  void Visit();
  void NextRow();
  void ChangeAll();

  unsigned char screen_[kRows][kColumns];
  int row_ = 0;
  int column_ = 0;
  bool cursor_on_ = true;
  unsigned char under_ = ' ';
  int changed_first_ = 0;
  int changed_last_ = 0;
  std::string status_;
  bool echo_stdout_;
};

// The window colour the console's text is drawn on.
constexpr uint32_t kConsolePaper = 0xFFFFFF;
// The console's fixed-width font, opened once; null when it cannot be.
TextDrawer* ConsoleFont();
// The window's client size for the console: 80 cells wide, 25 rows of
// (cell height + 1) and one pixel high; false without the font.
bool ConsoleWindowSize(int* width, int* height);
// Draws the 24 rows and the status line into the window's pixels; false when
// the window has no pixels or there is no font.
bool ConsolePaint(const Console& console, WndHandle window);
// Writes to the console; while the main window is shown, redraws only the
// span the write changed into its pixels and presents them.
void ConsoleWrite(Console& console, const char* text, size_t length);

// The window the console is drawn in; showing the console shows (and
// paints) it, and a window set while the console is shown is shown.
void ConsoleSetWindow(WndHandle window);
// Whether the main window shows its console (hidden at start). "logwin no"
// keeps it hidden.
void ConsoleShow();
void ConsoleHide();
bool ConsoleShown();
