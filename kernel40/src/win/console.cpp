/*
 * Keeps a text screen in memory and draws it cell by cell into the main window. Console::Write
 * interprets the characters, moves the cursor and records the span of cells it touched;
 * ConsoleWrite then redraws just that span, while ConsolePaint draws everything. The wish to show
 * the console and the window handle are kept apart, so they can arrive in either order. The cursor
 * is a real character in the screen, and under_ saves the one it covers.
 */
#include "win/console.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/display/window.h"
#include "win/settings.h"

namespace {

// Set by ConsoleShow even while there is no window; ConsoleSetWindow acts on it later.
bool g_shown = false;
// The window the console is drawn in (the main window), 0 before it exists.
WndHandle g_window = 0;

void ShowWindow(bool show) {
  if (g_window == 0) return;
  WndShow(g_window, show);
  if (show) WndSend(g_window, kMsgPaint, 0, 0);
}

// The OEM fixed font is about this high.
constexpr int kFontPixels = 12;
constexpr uint32_t kInk = 0x000000;
// The cursor character of the OEM code page is the light shade.
constexpr char32_t kCursorGlyph = 0x2591;

// The cells from the column on, at the pixel row y.
void DrawText(TextDrawer* font, Surface* surface, int column, int y, const char* text, size_t length) {
  for (size_t i = 0; i < length; i++) {
    // Where char is signed, the cursor character 176 would be negative without this cast and would
    // not match below.
    unsigned char c = static_cast<unsigned char>(text[i]);
    font->DrawCell(surface, (column + static_cast<int>(i)) * font->cell_width(), y,
                   c == Console::kCursorChar ? kCursorGlyph : c, kInk, kConsolePaper);
  }
}

// The screen's cells from first to last (row * 80 + column) in reading order:
// the rest of the first row, the rows between and the start of the last.
void DrawSpan(const Console& console, TextDrawer* font, Surface* surface, int first, int last) {
  int step = font->cell_height() + 1;
  // A span from 85 to 170 draws columns 5 to 79 of row 1 and columns 0 to 10 of row 2.
  for (int row = first / Console::kColumns; row <= last / Console::kColumns; row++) {
    int from = std::max(first - row * Console::kColumns, 0);
    int to = std::min(last - row * Console::kColumns, Console::kColumns - 1);
    DrawText(font, surface, from, row * step, console.Row(row).data() + from, to - from + 1);
  }
}

}  // namespace

TextDrawer* ConsoleFont() {
  static TextDrawer font;
  // Opening is tried once; after a failure every later call gives null.
  static bool opened = font.Open(kMonoFontPath, kFontPixels);
  return opened ? &font : nullptr;
}

bool ConsoleWindowSize(int* width, int* height) {
  TextDrawer* font = ConsoleFont();
  if (font == nullptr) return false;
  *width = Console::kColumns * font->cell_width();
  *height = (Console::kRows + 1) * (font->cell_height() + 1) + 1;
  return true;
}

bool ConsolePaint(const Console& console, WndHandle window) {
  TextDrawer* font = ConsoleFont();
  Surface* surface = WndPixels(window);
  if (font == nullptr || surface == nullptr) return false;
  DrawSpan(console, font, surface, 0, Console::kRows * Console::kColumns - 1);
  const std::string& status = console.status();
  // A status longer than 80 characters shows its end.
  size_t shown = std::min(status.size(), static_cast<size_t>(Console::kColumns));
  int step = font->cell_height() + 1;
  // With a cell height of 12 this line starts at 23 * 13 + 14 = 313, within the 326 pixels that
  // ConsoleWindowSize gives.
  DrawText(font, surface, 0, (Console::kRows - 1) * step + font->cell_height() + 2,
           status.data() + status.size() - shown, shown);
  return true;
}

void ConsoleWrite(Console& console, const char* text, size_t length) {
  // The screen takes the text even when nothing can be drawn, so a later full paint shows it.
  console.Write(text, length);
  WndHandle window = g_window;
  if (!WndShown(window)) return;
  TextDrawer* font = ConsoleFont();
  Surface* surface = WndPixels(window);
  if (font == nullptr || surface == nullptr) return;
  DrawSpan(console, font, surface, console.changed_first(), console.changed_last());
  WndPresent(window);
}

void ConsoleShow() {
  if (!Settings().logwin) return;
  g_shown = true;
  ShowWindow(true);
}
void ConsoleHide() {
  g_shown = false;
  ShowWindow(false);
}

void ConsoleSetWindow(WndHandle window) {
  g_window = window;
  if (g_shown) ShowWindow(true);
}
bool ConsoleShown() { return g_shown; }

Console::Console(bool echo_stdout) : status_{']', static_cast<char>(kCursorChar)}, echo_stdout_(echo_stdout) {
  std::memset(screen_, ' ', sizeof screen_);
}

std::string Console::Row(int row) const { return std::string(reinterpret_cast<const char*>(screen_[row]), kColumns); }

void Console::Visit() {
  int at = row_ * kColumns + column_;
  changed_first_ = std::min(changed_first_, at);
  changed_last_ = std::max(changed_last_, at);
}

void Console::ChangeAll() {
  changed_first_ = 0;
  changed_last_ = kRows * kColumns - 1;
}

void Console::NextRow() {
  column_ = 0;
  if (row_ < kRows - 1) {
    row_++;
    return;
  }
  // On the last row the text moves up by one instead: the top row is lost and the cursor row
  // stays. Any cell may differ afterwards, so the whole screen counts as changed.
  std::memmove(screen_[0], screen_[1], sizeof(screen_[0]) * (kRows - 1));
  std::memset(screen_[kRows - 1], ' ', kColumns);
  ChangeAll();
}

void Console::Write(const char* text, size_t length) {
  if (echo_stdout_) {
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
  }
  // Takes the cursor character off before anything moves; otherwise it would scroll or stay behind
  // as text.
  screen_[row_][column_] = under_;
  // The span begins at the old cursor cell, which changes too. Writing "ab" from cell 165 gives
  // 165 to 167, the new cursor cell included.
  changed_first_ = changed_last_ = row_ * kColumns + column_;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      // Backspace only moves the cursor, from column 0 to the end of the row above; the character
      // there stays.
      case 8:
        if (column_ > 0) {
          column_--;
        } else if (row_ > 0) {
          row_--;
          column_ = kColumns - 1;
        }
        break;
      case 10: NextRow(); break;
      case 13: column_ = 0; break;
      case 11:
        if (row_ > 0) row_--;
        break;
      case 12:
        std::memset(screen_, ' ', sizeof screen_);
        row_ = column_ = 0;
        ChangeAll();
        break;
      case 17: cursor_on_ = true; break;
      case 20: cursor_on_ = false; break;
      case 9:
        if (++column_ == kColumns) NextRow();
        break;
      default:
        if (c < 32 || c > 127) break;
        screen_[row_][column_] = c;
        // Filling column 79 moves on at once, so 80 characters from column 0 followed by a line
        // feed leave an empty row.
        if (++column_ == kColumns) NextRow();
        break;
    }
    Visit();
  }
  // Saved even with the cursor off, since the next Write puts it back in either case.
  under_ = screen_[row_][column_];
  if (cursor_on_) screen_[row_][column_] = kCursorChar;
}
