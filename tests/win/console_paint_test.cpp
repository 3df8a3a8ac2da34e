/*
 * Checks the console's drawing pixel by pixel in a window that needs no display. Text takes one of
 * two routes: Write changes only the console's contents, which Paint then draws through a paint
 * message, while LogWrite goes through the attached console and redraws a shown window at once.
 * The fixture attaches both window and console before a test runs, and cells are compared as
 * strings of pixel values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/display/window.h"
#include "win/console.h"
#include "win/log.h"
#include "win/mainwnd.h"
#include "win/settings.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

// The main window of a headless process, painting a console of the test's.
class ConsolePaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps the window headless even where the tests are started from a desktop session.
    unsetenv("DISPLAY");
    // The static runs the registration once per process and keeps its result for later tests.
    static bool registered = RegisterWindowClasses();
    ASSERT_TRUE(registered);
    settings_ = Settings();
    window_ = CreateMainWindow("paint", false);
    ASSERT_NE(window_, 0u);
    MainWindowAttach(window_, nullptr);
    LogAttachConsole(&console_);
    ASSERT_NE(ConsoleFont(), nullptr);
    w_ = ConsoleFont()->cell_width();
    // One pixel row separates the text rows, so a row starts every cell height plus one. Cell
    // leaves that gap out.
    step_ = ConsoleFont()->cell_height() + 1;
  }
  // The log and the main window are detached before the window is destroyed and console_ goes away
  // with the fixture, so neither keeps a reference to something gone.
  void TearDown() override {
    ConsoleHide();
    LogAttachConsole(nullptr);
    MainWindowAttach(0, nullptr);
    WndDestroy(window_);
    Settings() = settings_;
  }

  void Write(const std::string& text) { console_.Write(text.data(), text.size()); }
  // Returns the window's live surface, not a copy: a later paint changes what the reference shows.
  const Surface& Paint() {
    WndSend(window_, kMsgPaint, 0, 0);
    return *WndPixels(window_);
  }
  // The cell's pixels, row by row.
  std::string Cell(const Surface& s, int row, int column) const {
    std::string out;
    for (int y = row * step_; y < row * step_ + step_ - 1; y++)
      for (int x = column * w_; x < (column + 1) * w_; x++) out += std::to_string(s.At(x, y)) + ",";
    return out;
  }
  bool AllWhite(const Surface& s, int y) const {
    for (int x = 0; x < s.width(); x++)
      if (s.At(x, y) != kWhite) return false;
    return true;
  }

  HostSettings settings_;
  Console console_;
  WndHandle window_ = 0;
  int w_ = 0;
  int step_ = 0;
};

TEST_F(ConsolePaintTest, TheWindowIsCaptionedAndHoldsTwentyFiveRowsOfEightyCells) {
  EXPECT_EQ(WndText(window_), "paint");
  const Surface* s = WndPixels(window_);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->width(), 80 * w_);
  // Of the 25 rows, 24 hold text and the last is the status line. The extra pixel goes with the
  // wider gap above that line.
  EXPECT_EQ(s->height(), 25 * step_ + 1);
}

TEST_F(ConsolePaintTest, AGlyphCellIsInkedAndABlankCellIsNot) {
  Write("Hello");
  const Surface& s = Paint();
  std::string blank = Cell(s, 5, 5);
  // The argument is a set of characters, not a text to match. White prints as 16777215, so black,
  // printed as 0, would be found.
  EXPECT_EQ(blank.find_first_not_of("16777215,"), std::string::npos);
  EXPECT_NE(Cell(s, 0, 0), blank);
  EXPECT_NE(Cell(s, 0, 0), Cell(s, 0, 1));  // 'H' and 'e'
}

TEST_F(ConsolePaintTest, TheCursorCellDiffersFromABlankCell) {
  Write("ab");
  const Surface& s = Paint();
  EXPECT_NE(Cell(s, 0, 2), Cell(s, 0, 40));
  Write("\x14");  // the cursor off
  EXPECT_EQ(Cell(Paint(), 0, 2), Cell(Paint(), 0, 40));
}

TEST_F(ConsolePaintTest, TheStatusLineLiesTwoPixelsBelowTheLastRow) {
  // The newlines lead to row 23, the last text row, and 79 characters stop short of its final
  // column, so nothing scrolls. With a step of 17, pixel rows 407 and 408 must be white and ink
  // may start at 409.
  Write(std::string(23, '\n') + std::string(79, '_'));
  const Surface& s = Paint();
  int last_row_end = 23 * step_ + step_ - 1;
  bool last_row_inked = false;
  for (int y = 23 * step_; y < last_row_end; y++) last_row_inked |= !AllWhite(s, y);
  EXPECT_TRUE(last_row_inked);
  EXPECT_TRUE(AllWhite(s, last_row_end));
  EXPECT_TRUE(AllWhite(s, last_row_end + 1));
  bool status_inked = false;
  for (int y = last_row_end + 2; y < s.height(); y++) status_inked |= !AllWhite(s, y);
  EXPECT_TRUE(status_inked);  // "]" and the cursor
}

TEST_F(ConsolePaintTest, ShowingIsRecordedOnlyWhereLogwinAllows) {
  EXPECT_FALSE(WndShown(window_));
  ConsoleShow();
  EXPECT_TRUE(WndShown(window_));
  ConsoleHide();
  EXPECT_FALSE(WndShown(window_));
  Settings().logwin = false;
  ConsoleShow();
  EXPECT_FALSE(WndShown(window_));
}

// A write to the shown console redraws exactly the span it changed: the
// cells of the span as a full paint draws them, every other cell (and the
// status line) left as it was.
TEST_F(ConsolePaintTest, AWriteRedrawsOnlyItsSpan) {
  constexpr uint32_t kMarker = 0x123456;
  struct Case {
    const char* what;
    std::string before;  // written without a repaint
    std::string text;    // logged
    // The span runs from the old cursor cell to the new one, both included. In the first case
    // "abc" fills columns 5 to 7 and the cursor lands on 8. An ignored byte leaves just the cursor
    // cell, and a scroll or form feed covers all 24 rows.
    int first_row, first_column, last_row, last_column;
  } cases[] = {
      {"within a row", "\n     ", "abc", 1, 5, 1, 8},
      {"across rows", "\n\n" + std::string(70, ' '), "ab\n\ncd", 2, 70, 4, 2},
      {"backspace to the row above", "\n\n\n", "\b", 2, 79, 3, 0},
      {"an ignored byte", "\n\nxy", "\xc8", 2, 2, 2, 2},
      {"a scroll", "abc", std::string(24, '\n'), 0, 0, 23, 79},
      {"a form feed", "abc", "\f", 0, 0, 23, 79},
  };
  Settings().logwin = true;
  ConsoleShow();
  LogSetEnabled(true);
  Surface* pixels = WndPixels(window_);
  ASSERT_NE(pixels, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Assigned in place, so the address given to LogAttachConsole stays valid.
    console_ = Console();
    Write(c.before);
    // Any cell the log write draws loses this colour, which shows exactly where it drew.
    pixels->Fill(0, 0, pixels->width(), pixels->height(), kMarker);
    LogWrite(LogAlways, c.text.c_str());
    // Copied because the full paint below, which supplies the expected cells, draws into the same
    // surface.
    Surface written = *pixels;
    ASSERT_TRUE(ConsolePaint(console_, window_));
    const Surface& full = *pixels;
    std::string marker = Cell(Surface(w_, step_, kMarker), 0, 0);
    // Cells are numbered across rows, so a span over several rows is one range: row 2, column 70
    // is 230 and row 4, column 2 is 322.
    int first = c.first_row * 80 + c.first_column, last = c.last_row * 80 + c.last_column;
    std::string wrong;  // the cells that differ from what they should hold
    for (int row = 0; row < 24; row++)
      for (int column = 0; column < 80; column++) {
        int at = row * 80 + column;
        const std::string& expected = at >= first && at <= last ? Cell(full, row, column) : marker;
        if (Cell(written, row, column) != expected) wrong += " " + std::to_string(row) + "," + std::to_string(column);
      }
    EXPECT_EQ(wrong, "");
    bool status_kept = true;
    for (int y = 24 * step_; y < written.height(); y++)
      for (int x = 0; x < written.width(); x++) status_kept &= written.At(x, y) == kMarker;
    EXPECT_TRUE(status_kept);
  }
}

// The text must still enter the console, so that it is there once the window is shown.
TEST_F(ConsolePaintTest, AWriteToAHiddenConsoleDrawsNothing) {
  Surface* pixels = WndPixels(window_);
  pixels->Fill(0, 0, pixels->width(), pixels->height(), 0x123456);
  LogSetEnabled(true);
  LogWrite(LogAlways, "unseen\n");
  EXPECT_EQ(console_.Row(0).substr(0, 6), "unseen");
  for (int y = 0; y < pixels->height(); y++)
    for (int x = 0; x < pixels->width(); x++) ASSERT_EQ(pixels->At(x, y), 0x123456u) << x << "," << y;
}

TEST_F(ConsolePaintTest, AForeignWindowIsNotPainted) {
  // This window is not the one attached as main window, so a paint message must not draw the
  // console into it. It starts out white, which makes any ink visible.
  WndHandle other = WndCreate("GenericClass");
  ASSERT_TRUE(WndSetClientSize(other, 8, 8, kWhite));
  Write("x");
  WndSend(other, kMsgPaint, 0, 0);
  for (int y = 0; y < 8; y++) EXPECT_TRUE(AllWhite(*WndPixels(other), y));
  WndDestroy(other);
  EXPECT_EQ(WndPixels(other), nullptr);
}

}  // namespace
