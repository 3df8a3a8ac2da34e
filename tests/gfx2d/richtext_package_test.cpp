// richtext.pkg headless: formats by script ranges read back from the
// control, whole texts, lines, the pixels of bold runs and the click reflex
// by injection.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gfx2d/gfx2d_fixture.h"
#include "kernel/log.h"
#include "platform/controls/controls.h"
#include "platform/controls/richedit.h"
#include "platform/display/compose.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"
#include "richtext.h"
#include "support/log_capture.h"

namespace {

// Runs small script functions against a rich text control and checks the outcome from the
// control's side: formats, text, style bits, scroll bars and pixels. The script counts a line
// break as one character and the control as two, so expected positions differ between a command
// and the check after it. Each test opens a window with one control, and Control() looks that
// control up afresh because tests destroy and remake it. Printed() hands over the output since its
// last call, so each check covers only the commands just run.
const char kRich[] = R"(
typeof win = ObjWin;;
typeof rt = ObjRichText;;

fun say(n)= _fooS itoa n; 0;;
fun text(s)= set rt = _CRrichText _channel win 0 0 280 180 0 s; 0;;
fun open(s)= set win = _CRwindow _channel nil 0 0 300 200 WN_NORMAL "rich"; text s;;
fun bold(a, b)= _SETboldRichText rt 1 a b; 0;;
fun italic(a, b)= _SETitalicRichText rt 1 a b; 0;;
fun size(n)= _SETsizeRichText rt n 0 (0-1); 0;;
fun face(f)= _SETfontRichText rt f 0 (0-1); 0;;
fun offset(n)= _SEToffsetRichText rt n 0 (0-1); 0;;
fun colour(c, a, b)= _SETcolorRichText rt c a b; 0;;
fun setText(s, flags)= _SETtextRichText rt s "DejaVu Serif" 10 255 flags; 0;;
fun add(s, f, n, c, flags)= _ADDtextRichText rt s f n c flags; 0;;
fun get()= _fooS _GETrichText rt; 0;;
fun line(n)= _fooS _GETrichTextLine rt n; 0;;
fun lines()= say _GETlineCountRichText rt;;
fun del(n)= _DELlineRichText rt n; get;;
fun at(x, y)= say _GETcharFromPos rt x y;;
fun rtf()= _RTFtoRichText rt "{\\rtf1 x}"; get;;
fun nils()= say _GETlineCountRichText nil; _fooS if nil == _SETboldRichText nil 1 0 1 then "nil" else "made";
  _SETfontRichText rt nil 0 1; _fooS if nil == _GETrichText nil then "nil" else "made"; 0;;
fun onClick(r, p, x, y)= _fooS strcat "click " strcat itoa x strcat " " itoa y; 0;;
fun listen()= _CBclickRichText rt @onClick 0; 0;;
fun destroy()= say _DSrichText rt;;
fun count(l)= if l == nil then 0 else 1 + count tl l;;
fun onDrop(r, p, x, y, files)= _fooS strcat "drop " strcat itoa x strcat " " strcat itoa y strcat " " itoa count files; 0;;
fun dropTarget()= set rt = _CBrichTextDropFile _CRrichText _channel win 0 0 200 100 131072 "drop" @onDrop 0; 0;;
fun readOnly()= set rt = _CRrichText _channel win 0 0 200 100 262144 "fixed"; 0;;
fun alone()= set rt = _CRrichText _channel nil 10 10 200 100 0 "alone"; 0;;
fun nilChannel()= _fooS if nil == _CRrichText nil win 0 0 10 10 0 "x" then "nil" else "made"; 0;;
fun rep(s, n)= if n == 0 then "" else let rep s (n/2) -> h in let strcat h h -> hh in
  if (n - (n/2)*2) == 1 then strcat hh s else hh;;
fun tooLongToMake()= text rep "x" 32000; get;;
// ET_HSCROLL, ET_VSCROLL and ET_TABFOCUS.
fun scrolling()= set rt = _CRrichText _channel win 0 0 200 100 2051 rep "x\n" 40; listen;;
fun toLine30()= _SCROLLrichText rt 0 30; say _GETrichTextFirstLine rt;;
fun first()= say _GETrichTextFirstLine rt;;
fun longest()= setText rep "x" 31999 0; lines;;
fun tooLongToSet()= setText rep "y" 32000 0; _fooI strlen _GETrichText rt; 0;;
fun tooLongToAdd()= add rep "z" 32000 nil nil nil nil; add "z" nil nil nil nil; _fooI strlen _GETrichText rt; 0;;
// Command texts read numbers in hexadecimal: these keep them decimal.
fun italicOutside()= italic 9 (0-5);;
fun size12()= size 12;;
fun sizeHuge()= size 1000000000;;
fun offset20()= offset 20;;
fun red()= colour 255 0 1;;
fun boldRaised()= setText "one\ntwo" 18;;
fun addPlain()= add "\nthree" "DejaVu Sans" 8 65280 nil;;
fun delBefore()= del (0-1);;
fun atRight()= at 200 20;;
)";

class RichText : public ::testing::Test {
 protected:
  // The desktop needs a size before any window is made, so that the windows and the pointer
  // positions injected later fall on it.
  void SetUp() override { WndSetDesktopSize(1024, 768); }
  DeadTests dead_;
  std::vector<int>& dead_tests = dead_.places;
  // Takes the first child of the first top-level window, or 0 when either is missing. A test that
  // wants a second control destroys the first, or this lookup could return the old one.
  static WndHandle Control() {
    std::vector<WndHandle> top = WndChildren(0);
    if (top.empty()) return 0;
    std::vector<WndHandle> c = WndChildren(top.front());
    return c.empty() ? 0 : c.front();
  }
  // The format of control range [a, b)'s first character.
  static RichCharFormat FormatAt(int32_t a, int32_t b) {
    // Formats are read through the selection, so each call moves it. Text typed afterwards would
    // replace the range left selected here.
    RichRange range{a, b};
    WndSend(Control(), kMsgRichSetSelection, 0, reinterpret_cast<intptr_t>(&range));
    RichCharFormat f;
    WndSend(Control(), kMsgRichGetCharFormat, kRichSelection, reinterpret_cast<intptr_t>(&f));
    return f;
  }
  static bool Bold(int32_t at) { return (FormatAt(at, at + 1).effects & kRichBold) != 0; }
};

// A script position grows by one for each line break before it: in "a\n\nb" the b is at 3 for the
// script and at 3 + 2 = 5 for the control. Position 9 in "a\n" lies past the end, yet gains only
// the one break that exists and gives 10.
TEST(RichPositions, ScriptAndControlPositions) {
  struct Case {
    const char* script;
    size_t script_position;
    int32_t control_position;
  } cases[] = {
      {"a\nb", 2, 3},   {"a\nb", 3, 4}, {"a\n\nb", 3, 5}, {"a\n\nb", 2, 4},
      {"ab", 1, 1},     {"", 0, 0},     {"a\n", 2, 3},    {"a\n", 9, 10},  // past the text: its LF only
      {"\n\n\n", 3, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RichControlPosition(c.script, c.script_position), c.control_position)
        << c.script << " " << c.script_position;
  }
  // The way back subtracts the breaks passed, so 5 in the second text is 5 - 2 = 3.
  EXPECT_EQ(RichScriptPosition("a\nb", 3), 2);
  EXPECT_EQ(RichScriptPosition("a\n\nb", 5), 3);
  EXPECT_EQ(RichScriptPosition("a\nb", 0), 0);
}

TEST_F(RichText, FormatsOfScriptRanges) {
  Gfx2DScript s(kRich);
  // The doubled backslash leaves \n for the script's own parser, which turns it into the line
  // break.
  ASSERT_EQ(s.Run("open \"a\\nb\""), 0);
  ASSERT_NE(Control(), 0u);
  // b (script [2, 3)) is control [3, 4).
  ASSERT_EQ(s.Run("bold 2 3"), 0);
  EXPECT_FALSE(Bold(0));
  EXPECT_TRUE(Bold(3));
  // Ends out of order and past the text: held and put in order.
  ASSERT_EQ(s.Run("italicOutside"), 0);
  EXPECT_NE(FormatAt(0, 1).effects & kRichItalic, 0u);
  EXPECT_NE(FormatAt(3, 4).effects & kRichItalic, 0u);
  ASSERT_EQ(s.Run("size12"), 0);
  // One unit of size is 25 of height: 12 * 25 = 300. The sizes 10 and 8 used by other tests give
  // 250 and 200 in the same way.
  EXPECT_EQ(FormatAt(0, 1).height, 300);
  // Sizes beyond what the fonts draw are held to it, without overflow.
  ASSERT_EQ(s.Run("sizeHuge"), 0);
  EXPECT_EQ(FormatAt(3, 4).height, kRichMaxTwips);
  ASSERT_EQ(s.Run("offset20"), 0);
  EXPECT_EQ(FormatAt(0, 1).offset, 20);
  ASSERT_EQ(s.Run("red"), 0);
  EXPECT_EQ(FormatAt(0, 1).colour, 255u);
  // The range 0 to 1 covers just the a, so the b keeps its colour of 0.
  EXPECT_EQ(FormatAt(3, 4).colour, 0u);
  // A face of 31 characters is taken, one of 32 changes nothing.
  ASSERT_EQ(s.Run("face \"DejaVu Sans Mono\""), 0);
  EXPECT_STREQ(FormatAt(0, 1).face, "DejaVu Sans Mono");
  ASSERT_EQ(s.Run("face \"0123456789012345678901234567890\""), 0);
  EXPECT_STREQ(FormatAt(0, 1).face, "0123456789012345678901234567890");
  ASSERT_EQ(s.Run("face \"01234567890123456789012345678901\""), 0);
  EXPECT_STREQ(FormatAt(0, 1).face, "0123456789012345678901234567890");
}

TEST_F(RichText, PositionsAcrossTwoLineBreaks) {
  Gfx2DScript s(kRich);
  ASSERT_EQ(s.Run("open \"a\\n\\nb\""), 0);
  ASSERT_EQ(s.Run("bold 3 4"), 0);  // b, control [5, 6)
  EXPECT_TRUE(Bold(5));
  EXPECT_FALSE(Bold(0));
  // Control position 3 lies within the second line break. A conversion that forgot the breaks
  // would have made this spot bold and not the b.
  EXPECT_FALSE(Bold(3));
}

TEST_F(RichText, WholeTextsAndAppends) {
  Gfx2DScript s(kRich);
  ASSERT_EQ(s.Run("open \"\""), 0);
  ASSERT_EQ(s.Run("boldRaised"), 0);  // bold and raised
  // In control positions "one" takes 0 to 2 and the break 3 and 4, so 5 is the t of "two".
  RichCharFormat f = FormatAt(5, 6);
  EXPECT_STREQ(f.face, "DejaVu Serif");
  EXPECT_EQ(f.height, 250);
  EXPECT_EQ(f.colour, 255u);
  EXPECT_EQ(f.effects & (kRichBold | kRichItalic | kRichUnderline | kRichStrikeout), kRichBold);
  EXPECT_EQ(f.offset, 1);
  // Nil flags append plain text in the face, size and colour given.
  ASSERT_EQ(s.Run("addPlain"), 0);
  ASSERT_EQ(s.Run("get"), 0);
  EXPECT_EQ(s.Printed(), "one\ntwo\nthree\n");
  // "two" ends at 7 and the added break takes 8 and 9, which puts the first letter of "three" at
  // 10 and the "!" added later at 15.
  f = FormatAt(10, 11);
  EXPECT_STREQ(f.face, "DejaVu Sans");
  EXPECT_EQ(f.height, 200);
  EXPECT_EQ(f.colour, 65280u);
  EXPECT_EQ(f.effects & (kRichBold | kRichItalic | kRichUnderline | kRichStrikeout), 0u);
  EXPECT_EQ(f.offset, 0);
  EXPECT_TRUE(Bold(0));  // the earlier text keeps its format
  // Nil size and colour keep the format at the end.
  ASSERT_EQ(s.Run("add \"!\" nil nil nil 1"), 0);
  f = FormatAt(15, 16);
  EXPECT_EQ(f.height, 200);
  EXPECT_EQ(f.colour, 65280u);
  EXPECT_NE(f.effects & kRichUnderline, 0u);
  // The call leaves the text as it was; the output is the earlier text with the "!" added.
  ASSERT_EQ(s.Run("rtf"), 0);
  EXPECT_EQ(s.Printed(), "one\ntwo\nthree!\n");
}

TEST_F(RichText, LinesCountsAndDeletions) {
  Gfx2DScript s(kRich);
  ASSERT_EQ(s.Run("open \"\""), 0);
  // The count is that of line breaks, not of lines: an empty text gives 0 and "a\nb" gives 1.
  ASSERT_EQ(s.Run("lines"), 0);
  EXPECT_EQ(s.Printed(), "0\n");
  struct Case {
    const char* command;
    const char* printed;
  } cases[] = {
      {"setText \"a\\nb\" 0", ""},
      {"lines", "1\n"},
      {"line 1", "getline last char : 0 98\nb\n"},
      {"line 5", "getline last char : 0 0\n\n"},
      {"del 0", "b\n"},
      {"setText \"a\\nb\\nc\" 0", ""},
      {"del 2", "a\nb\n\n"},  // the LF before the last line stays
      {"del 7", "a\nb\n\n"},  // past the end: nothing
      {"delBefore", "a\nb\n\n"},
      {"del 1", "a\n\n"},
  };
  // Each row works on the text the rows before it left, so their order matters. Reading a line
  // also logs the code of its last character, 98 for b and 0 for a line that does not exist. The
  // final \n of a printed text comes from the print call.
  for (const Case& c : cases) {
    ASSERT_EQ(s.Run(c.command), 0) << c.command;
    EXPECT_EQ(s.Printed(), c.printed) << c.command;
  }
}

TEST_F(RichText, NilsAndTheirLines) {
  Gfx2DScript s(kRich);
  ASSERT_EQ(s.Run("open \"x\""), 0);
  ASSERT_EQ(s.Run("nils"), 0);
  // The outputs follow the order of calls in nils: a count of 0 for a nil object, nil from the
  // bold setter, the line about the nil font, then the complaint and the nil of the text getter.
  EXPECT_EQ(s.Printed(), "0\nnil\nNIL font in _SETfontRichText\nObject is NIL\nnil\n");
  ASSERT_EQ(s.Run("destroy"), 0);
  EXPECT_EQ(s.Printed(), "0\n");
  // The window itself is still open, so 0 here means that the child control is gone.
  EXPECT_EQ(Control(), 0u);
}

TEST_F(RichText, LimitsOfTexts) {
  Gfx2DScript s(kRich);
  ASSERT_EQ(s.Run("open \"\""), 0);
  LogCapture log;
  ASSERT_EQ(s.Run("tooLongToMake"), 0);
  // Only the text is refused. The control is still made, empty, which is why the empty line
  // follows and why the next command can fill it.
  EXPECT_EQ(s.Printed(), "CreateRichText : String too long.\n\n");
  // The longest text accepted is 31999 characters. It has no line break, so the count printed is
  // 0.
  ASSERT_EQ(s.Run("longest"), 0);
  EXPECT_EQ(s.Printed(), "0\n");
  ASSERT_EQ(s.Run("tooLongToSet"), 0);
  // _fooI prints in hexadecimal: 0x7cff is 31999.
  EXPECT_EQ(s.Printed(), "7cff\n");  // 31999, unchanged
  // Tries two overflows: a piece of 32000 characters that is too long by itself, then a single
  // character that would bring the full text to 32000. The length must not change after either.
  ASSERT_EQ(s.Run("tooLongToAdd"), 0);
  EXPECT_EQ(s.Printed(), "7cff\n");
  EXPECT_NE(log.at(LogDebug).find("_SETtextRichText : string too long\n"), std::string::npos);
  EXPECT_NE(log.at(LogDebug).find("_ADDtextRichText : string too long\n"), std::string::npos);
  EXPECT_NE(log.at(LogDebug).find("_ADDrichText : string too long\n"), std::string::npos);
}

// The widest column of pixels darker than the background.
int InkedWidth(WndHandle w) {
  // The paint message is dispatched directly, so the pixels are drawn before they are read and not
  // at some later turn of the loop.
  WndUpdate(w);
  MsgDispatch({w, kMsgPaint, 0, 0});
  const Surface* p = WndClientPixels(w);
  int right = -1;
  for (int y = 0; y < p->height(); y++)
    for (int x = 0; x < p->width(); x++)
      if ((p->At(x, y) & 0xFF) < 0x80) right = std::max(right, x);
  // Adding one turns the last inked column into a width; a blank control gives 0.
  return right + 1;
}

TEST_F(RichText, BoldRunsAreWiderInThePixels) {
  Gfx2DScript s(kRich);
  ASSERT_EQ(s.Run("open \"mmmmmmmm\""), 0);
  int plain = InkedWidth(Control());
  ASSERT_EQ(s.Run("bold 0 8"), 0);
  int bold = InkedWidth(Control());
  // Guards the comparison below, which a control that drew nothing at first would also pass.
  EXPECT_GT(plain, 20);
  EXPECT_GT(bold, plain);
}

TEST_F(RichText, ClicksReachTheReflexAndMapBack) {
  Gfx2DScript s(kRich);
  ASSERT_EQ(s.Run("open \"ab\\ncd\""), 0);
  ASSERT_EQ(s.Run("listen"), 0);
  // Drops what opening the window recorded, so the count below covers the clicks alone.
  dead_tests.clear();
  Rect r = WndWindowRect(Control());
  // The pointer is placed in screen coordinates, while the reflex receives them relative to the
  // control: 30 and 7.
  InputPointer(r.left + 30, r.top + 7);
  InputButton(kInputLeft, true, 1000);
  InputButton(kInputLeft, false, 1010);
  EXPECT_EQ(s.Printed(), "Search for a reflex click in rich edit text\nclick 30 7\n");
  InputButton(kInputRight, true, 3000);
  InputButton(kInputRight, false, 3010);
  EXPECT_EQ(s.Printed(), "Search for a reflex click in rich edit text\nclick 30 7\n");
  EXPECT_EQ(std::count(dead_tests.begin(), dead_tests.end(), 212), 2);  // after each release
  // Far right of the second line: after d, script position 5.
  ASSERT_EQ(s.Run("atRight"), 0);
  // The end of the text is control position 6; less the one line break it is 5 for the script.
  EXPECT_EQ(s.Printed(), "Result = index 5\n5\n");
  ASSERT_EQ(s.Run("at 0 0"), 0);
  EXPECT_EQ(s.Printed(), "Result = index 0\n0\n");
  // Typing tells the parent of a change, which runs no reflex of a rich text.
  WndSetFocus(Control());
  InputText("x");
  EXPECT_EQ(s.Printed(), "");
}

TEST_F(RichText, ScrollFlagsGiveBarsThatFollowAndDriveTheText) {
  Gfx2DScript s(kRich);
  ASSERT_EQ(s.Run("open \"\""), 0);
  constexpr uint32_t kFlagged = kStyleHScroll | kStyleVScroll | kStyleTabStop;
  EXPECT_EQ(WndStyle(Control()) & kFlagged, 0u);
  // The plain control has to go first, so that Control() finds the one with scroll bars.
  WndDestroy(Control());
  ASSERT_EQ(s.Run("scrolling"), 0);
  WndHandle c = Control();
  EXPECT_EQ(WndStyle(c) & kFlagged, kFlagged);
  EXPECT_TRUE(WndScrollBar(c, kScrollHorizontal).shown);
  // Forty copies of "x\n" make 41 lines counting the empty last one, and the range ends at that
  // line's index, 40.
  EXPECT_EQ(WndScrollBar(c, kScrollVertical).max, 40);
  ASSERT_EQ(s.Run("toLine30"), 0);
  // The line that ends up on top may depend on the font and on how many lines fit, so the actual
  // value is read and the later checks are relative to it.
  int first = std::stoi(s.Printed());
  EXPECT_GT(first, 20);
  EXPECT_EQ(WndScrollBar(c, kScrollVertical).pos, first);
  // A press on the bar's lower arrow: one line on, and no click reflex.
  Rect r = WndWindowRect(c);
  // The horizontal bar takes the bottom strip, so the arrow sits one bar's height above the edge.
  // Half a bar more in each direction hits its middle.
  InputPointer(r.right - kMetricScrollBar / 2, r.bottom - kMetricScrollBar - kMetricScrollBar / 2);
  InputButton(kInputLeft, true, 1000);
  InputButton(kInputLeft, false, 1010);
  ASSERT_EQ(s.Run("first"), 0);
  // The control also has a click reflex, so a press wrongly passed on as a click would add its
  // line to this output.
  EXPECT_EQ(s.Printed(), std::to_string(first + 1) + "\n");
  EXPECT_EQ(WndScrollBar(c, kScrollVertical).pos, first + 1);
}

TEST_F(RichText, KindsOfControls) {
  Gfx2DScript s(kRich);
  ASSERT_EQ(s.Run("open \"\""), 0);
  ASSERT_EQ(s.Run("nilChannel"), 0);
  EXPECT_EQ(s.Printed(), "nil\n");
  // Typed text takes the format an empty selection carries.
  WndSetFocus(Control());
  // An empty range formats no character. It sets the format of the insertion point, which the
  // typed letters then take.
  ASSERT_EQ(s.Run("bold 0 0"), 0);
  InputText("hi");
  ASSERT_EQ(s.Run("get"), 0);
  EXPECT_EQ(s.Printed(), "hi\n");
  EXPECT_TRUE(Bold(1));
  WndDestroy(Control());
  ASSERT_EQ(s.Run("readOnly"), 0);
  EXPECT_NE(WndStyle(Control()) & kEditReadOnly, 0u);
  WndSetFocus(Control());
  InputText("x");
  // The typed x must have been dropped, though the control has the focus.
  ASSERT_EQ(s.Run("get"), 0);
  EXPECT_EQ(s.Printed(), "fixed\n");
  WndDestroy(Control());
  ASSERT_EQ(s.Run("dropTarget"), 0);
  Rect r = WndWindowRect(Control());
  dead_tests.clear();
  // The drop is reported once for both files, with its position relative to the control and the
  // number of files in the list.
  InputDrop(r.left + 12, r.top + 5, {"/tmp/a.txt", "/tmp/b.txt"});
  EXPECT_EQ(s.Printed(), "drop 12 5 2\n");
  EXPECT_EQ(dead_tests, std::vector<int>{212});
  // Without a parent, a window of its own.
  ASSERT_EQ(s.Run("alone"), 0);
  size_t shown = 0;
  // The new control is not a child of the test's window, so it is looked for among the top-level
  // windows. That window is there too, hence the check of the class name.
  for (WndHandle w : WndChildren(0)) {
    char name[16] = {};
    WndGetClassName(w, name, sizeof name);
    if (std::string(name) == kRichEditClass && WndIsVisible(w) && WndParent(w) == 0) shown++;
  }
  EXPECT_EQ(shown, 1u);
}

}  // namespace
