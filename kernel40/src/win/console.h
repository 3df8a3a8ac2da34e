// The text screen of the main window: 24 rows of 80 characters with a cursor.
#pragma once

#include <cstdint>
#include <string>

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

// Whether the main window shows its console (hidden at start). "logwin no"
// keeps it hidden. The window is not drawn on a display yet, so this is the
// whole of its visibility.
void ConsoleShow();
void ConsoleHide();
bool ConsoleShown();
