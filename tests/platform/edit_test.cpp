// The classes "Edit" and "RichEdit", headless: their messages, typing and
// keys, selection by mouse and keys, the caret, the clipboard and when they
// tell their parent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clipboard/clipboard.h"
#include "platform/controls/controls.h"
#include "platform/controls/edit.h"
#include "platform/controls/edit_buffer.h"
#include "platform/controls/edit_view.h"
#include "platform/controls/richedit.h"
#include "platform/display/compose.h"
#include "platform/handles/address_table.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

// Both counters are raised by Parent below and zeroed in SetUp; a test that counts one step zeroes
// changes again just before it.
int changes = 0;
int colour_asks = 0;

// The parent's window procedure: it counts what the edits tell it and still hands each message to
// the default procedure, whose answer the edit gets. The notification code is the high word of
// wparam.
intptr_t Parent(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == kMsgCommand && (wparam >> 16) == kNotifyTextChanged) changes++;
  if (message == kMsgCtlColorEdit) {
    colour_asks++;
    // Here wparam is the handle of the colours of the paint in progress, so the mode must be
    // accepted while the message is being answered.
    EXPECT_TRUE(ControlColorsSetBackgroundMode(static_cast<uint32_t>(wparam), kBackgroundTransparent));
  }
  return WndDefaultProc(window, message, wparam, lparam);
}

// Virtual keys and the characters typing gives.
constexpr uint32_t kLeft = 0x25, kRight = 0x27, kUp = 0x26, kDown = 0x28, kHome = 0x24, kEnd = 0x23, kDelete = 0x2E;

// Gives each test a fresh visible parent with zeroed counters. Edits are made as its children, and
// those a test does not destroy itself are left to the destruction of the parent in TearDown.
class Edit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ControlsRegisterClasses());
    // Static, so the class is registered once for the whole run and not again for the next test;
    // the kept result is still asserted each time.
    static const bool registered = WndRegisterClassEx({"EditTestParent", Parent, 0, -1, 0});
    ASSERT_TRUE(registered);
    WndCreateInfo info;
    info.class_name = "EditTestParent";
    info.style = kStyleVisible;
    info.x = 0, info.y = 0, info.width = 400, info.height = 300;
    parent_ = WndCreateWindow(info);
    ASSERT_NE(parent_, 0u);
    // Input state outlives a single test, so it is reset here and in TearDown; a key left down by
    // a failed test would otherwise change the next one.
    InputReset();
    changes = colour_asks = 0;
  }
  void TearDown() override {
    InputReset();
    WndDestroy(parent_);
  }

  WndHandle Make(uint32_t style, const char* text = "") { return MakeOf(kEditClass, style, text); }
  // Makes a 200 by 100 child at (10, 10) and gives it the focus, so that InputText and Key reach
  // the newest edit. A test with several edits has to set the focus back itself.
  WndHandle MakeOf(const char* class_name, uint32_t style, const char* text) {
    WndCreateInfo info;
    info.class_name = class_name;
    info.text = text;
    info.style = kStyleChild | kStyleVisible | style;
    info.x = 10, info.y = 10, info.width = 200, info.height = 100;
    info.parent = parent_;
    WndHandle e = WndCreateWindow(info);
    WndSetFocus(e);
    return e;
  }
  static std::string Text(WndHandle e) {
    // One byte more than the length makes room for the closing NUL; the count that kMsgGetText
    // returns leaves it out, so the second resize drops it again.
    std::string out(static_cast<size_t>(WndSend(e, kMsgGetTextLength, 0, 0)) + 1, '\0');
    out.resize(static_cast<size_t>(WndSend(e, kMsgGetText, out.size(), reinterpret_cast<intptr_t>(out.data()))));
    return out;
  }
  // The two ends come back through pointers, the lower first, whichever end the caret is at: End
  // and two Shift+Left in "abc" give 1 and 3.
  static std::pair<uint32_t, uint32_t> Selection(WndHandle e) {
    uint32_t start = 0, end = 0;
    WndSend(e, kMsgEditGetSelection, reinterpret_cast<uintptr_t>(&start), reinterpret_cast<intptr_t>(&end));
    return {start, end};
  }
  // Presses and releases one key inside its modifiers: they go down before it and up after it, so
  // they are held for both of its events and none stays down for the next call.
  static void Key(uint32_t vk, bool shift = false, bool control = false) {
    if (shift) InputKey(kVkShift, 0x2A, false, true);
    if (control) InputKey(kVkControl, 0x1D, false, true);
    InputKey(vk, 0, false, true);
    InputKey(vk, 0, false, false);
    if (control) InputKey(kVkControl, 0x1D, false, false);
    if (shift) InputKey(kVkShift, 0x2A, false, false);
  }
  static void SetText(WndHandle e, const char* text) { WndSend(e, kMsgSetText, 0, reinterpret_cast<intptr_t>(text)); }

  WndHandle parent_ = 0;
};

TEST_F(Edit, LinesAnswerTheEditMessages) {
  // The line breaks count as characters: the lines start at 0, 4 and 6, the middle one is empty,
  // and the whole is 10 long. Line length is asked by a character's index, so 7 means the last
  // line and gives 4.
  WndHandle multi = Make(kEditMultiline, "ab\r\n\r\ncdef");
  // Without the multiline style the CR LF are plain characters of one line, hence a length of 6.
  WndHandle single = Make(0, "ab\r\ncd");
  struct Case {
    WndHandle edit;
    uint32_t message;
    intptr_t wparam;
    intptr_t expected;
  } cases[] = {
      {multi, kMsgEditGetLineCount, 0, 3},
      {single, kMsgEditGetLineCount, 0, 1},
      {multi, kMsgEditLineIndex, 0, 0},
      {multi, kMsgEditLineIndex, 1, 4},
      {multi, kMsgEditLineIndex, 2, 6},
      {multi, kMsgEditLineIndex, 3, -1},
      {multi, kMsgEditLineLength, 7, 4},
      {multi, kMsgEditLineLength, 4, 0},
      {single, kMsgEditLineLength, 0, 6},
      {multi, kMsgEditLineFromChar, 5, 1},
      {multi, kMsgEditLineFromChar, 99, 2},
      {multi, kMsgGetTextLength, 0, 10},
      {multi, kMsgEditGetLimitText, 0, static_cast<intptr_t>(kEditDefaultLimit)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WndSend(c.edit, c.message, static_cast<uintptr_t>(c.wparam), 0), c.expected)
        << c.message << " " << c.wparam;
  // A line without its line break and without a NUL, cut to the room.
  char line[16] = {};
  // The room is handed over in the first bytes of the buffer that receives the line. The copied
  // text overwrites it, so it has to be written again after a call that copied something.
  uint32_t room = 3;
  std::memcpy(line, &room, sizeof(room));
  EXPECT_EQ(WndSend(multi, kMsgEditGetLine, 2, reinterpret_cast<intptr_t>(line)), 3);
  EXPECT_EQ(std::string(line, 3), "cde");
  room = 16;
  std::memcpy(line, &room, sizeof(room));
  EXPECT_EQ(WndSend(multi, kMsgEditGetLine, 1, reinterpret_cast<intptr_t>(line)), 0);
  // The empty line before copied nothing, so the room of 16 still stands. A single line edit gives
  // its whole text whatever line is asked for.
  EXPECT_EQ(WndSend(single, kMsgEditGetLine, 5, reinterpret_cast<intptr_t>(line)), 6);
  EXPECT_EQ(std::string(line, 6), "ab\r\ncd");
}

// Each case types its text first and then presses its keys. For example "a\rb" becomes "a\r\nb"
// with the caret at 4; one Left goes to 3, the next passes CR and LF together and stops at 1.
// Down, End and Shift+Up in "ab\r\ncd" go to 4, then 6, then column 2 of the line above, which
// selects 2 to 6.
TEST_F(Edit, TypingAndEditingKeys) {
  struct Case {
    uint32_t style;
    const char* start;
    const char* typed;
    std::vector<uint32_t> keys;  // after the typing, each with Shift when | 0x1000
    const char* text;
    uint32_t sel_start, sel_end;
  } cases[] = {
      {0, "", "hello", {}, "hello", 5, 5},
      {0, "abc", "x", {kEnd}, "xabc", 4, 4},  // the caret starts at the start
      {0, "abc", "", {kEnd, kLeft | 0x1000, kLeft | 0x1000}, "abc", 1, 3},
      {0, "abc", "", {kEnd, kLeft | 0x1000, kDelete}, "ab", 2, 2},
      {0, "abc", "\b", {kRight, kDelete}, "ac", 1, 1},
      {kEditMultiline, "", "a\rb", {kLeft, kLeft}, "a\r\nb", 1, 1},  // over the line break at once
      {kEditMultiline, "ab\r\ncd", "", {kDown, kEnd, kUp | 0x1000}, "ab\r\ncd", 2, 6},
      {kEditMultiline, "ab\r\ncd", "", {kDown, kHome}, "ab\r\ncd", 4, 4},
      {kEditMultiline | kEditWantReturn, "ab", "\t\r", {}, "\t\r\nab", 3, 3},
      {0, "", "a\tb\r", {}, "ab", 2, 2},  // no tab or line break in a single line
      {kEditNumber, "", "1a2-3", {}, "123", 3, 3},
      {kEditLowercase, "", "AbC\xC3\x89", {}, "abc\xE9", 4, 4},  // typed in UTF-8
      {kEditReadOnly, "abc", "xy\b", {kDelete}, "abc", 0, 0},
  };
  for (const Case& c : cases) {
    WndHandle e = Make(c.style, c.start);
    InputText(c.typed);
    // The low twelve bits are the key and 0x1000 only marks Shift, so it has to be masked off
    // before the key is sent.
    for (uint32_t k : c.keys) Key(k & 0xFFF, (k & 0x1000) != 0);
    EXPECT_EQ(Text(e), c.text) << c.start << " + " << c.typed;
    EXPECT_EQ(Selection(e), std::make_pair(c.sel_start, c.sel_end)) << c.start << " + " << c.typed;
    WndDestroy(e);
  }
}

// The cases share the two edits and run in order, each on the text the one before left. Replacing
// the selection by message is told like typing, while new text is told by the single line edit
// only.
TEST_F(Edit, ChangesAreToldAfterTheUsersEditsAndAfterASingleLinesNewText) {
  WndHandle single = Make(0);
  WndHandle multi = Make(kEditMultiline);
  struct Case {
    WndHandle edit;
    const char* what;
    int told;
  } cases[] = {
      {single, "type", 1}, {single, "settext", 1}, {single, "move", 0}, {single, "replace", 1},
      {multi, "type", 1},  {multi, "settext", 0},  {multi, "back", 1},  {multi, "backAtStart", 0},
  };
  for (const Case& c : cases) {
    // The multiline edit was made last and holds the focus, so each case moves it to its own edit
    // before typing.
    WndSetFocus(c.edit);
    std::string what = c.what;
    if (what == "backAtStart") WndSend(c.edit, kMsgEditSetSelection, 0, 0);
    if (what == "back") Key(kEnd);
    // Zeroed after the caret is placed and before the step, so only what the step itself causes is
    // counted.
    changes = 0;
    if (what == "type") InputText("x");
    if (what == "settext") SetText(c.edit, "new");
    if (what == "move") Key(kLeft);
    if (what == "replace") WndSend(c.edit, kMsgEditReplaceSelection, 0, reinterpret_cast<intptr_t>("r"));
    if (what == "back" || what == "backAtStart") InputText("\b");
    EXPECT_EQ(changes, c.told) << what << (c.edit == multi ? " multi" : " single");
  }
}

// The limit of 4 cuts typing and pasting to the room left, but text set by message may be longer
// and stays whole.
TEST_F(Edit, TheLimitHoldsTheUserNotANewText) {
  WndHandle e = Make(kEditMultiline);
  WndSend(e, kMsgEditLimitText, 4, 0);
  InputText("abcdef");
  EXPECT_EQ(Text(e), "abcd");
  SetText(e, "0123456789");
  EXPECT_EQ(Text(e), "0123456789");
  // A line break goes in whole or not at all.
  SetText(e, "abc");
  // Three characters leave room for one, and a line break needs two, so Return adds nothing.
  WndSend(e, kMsgEditSetSelection, 3, 3);
  InputText("\r");
  EXPECT_EQ(Text(e), "abc");
  ClipboardSetText("xyz");
  // At the start, with the same room of one, a paste of "xyz" is cut to its "x"; unlike a line
  // break, it may go in by part.
  WndSend(e, kMsgEditSetSelection, 0, 0);
  WndSend(e, kMsgPaste, 0, 0);
  EXPECT_EQ(Text(e), "xabc");
}

// Walks one text through copy, paste and cut, then pastes into a fresh edit for each style, and
// last checks that a password stays out of the clipboard.
TEST_F(Edit, CutCopyAndPasteThroughTheClipboard) {
  WndHandle e = Make(0, "hello world");
  WndSend(e, kMsgEditSetSelection, 0, 5);
  Key('C', false, true);  // Ctrl+C
  std::string got;
  ASSERT_TRUE(ClipboardGetText(&got));
  EXPECT_EQ(got, "hello");
  // End also drops the selection; otherwise the paste would replace "hello" and not follow
  // "world".
  Key(kEnd);
  Key('V', false, true);
  EXPECT_EQ(Text(e), "hello worldhello");
  // Places 0 to 6 take in the space after the word, so "hello " with its space is what the
  // clipboard must hold.
  WndSend(e, kMsgEditSetSelection, 0, 6);
  Key(kDelete, true);  // Shift+Delete cuts
  EXPECT_EQ(Text(e), "worldhello");
  ASSERT_TRUE(ClipboardGetText(&got));
  EXPECT_EQ(got, "hello ");
  struct Case {
    uint32_t style;
    const char* clipboard;
    const char* pasted;
  } cases[] = {
      {0, "one\r\ntwo", "one"},                                    // a single line takes the first line
      {kEditMultiline, "one\ntwo\rthree", "one\r\ntwo\r\nthree"},  // line breaks become CR LF
      {kEditNumber, "12a", ""},                                    // digits only
      {kEditNumber, "42", "42"},
      {kEditLowercase, "ABC", "abc"},
      {kEditReadOnly, "abc", ""},
  };
  // A number edit refuses a paste with any other character as a whole: "12a" leaves it empty,
  // whereas typed characters are sifted one by one.
  for (const Case& c : cases) {
    WndHandle p = Make(c.style);
    ClipboardSetText(c.clipboard);
    WndSend(p, kMsgPaste, 0, 0);
    EXPECT_EQ(Text(p), c.pasted) << c.clipboard;
    WndDestroy(p);
  }
  // A password is never copied out.
  WndHandle secret = Make(kEditPassword, "secret");
  ClipboardSetText("before");
  // An end of -1 reaches to the end of the text. Copy and cut are then both tried: the clipboard
  // must keep "before", and the cut must not remove the text either.
  WndSend(secret, kMsgEditSetSelection, 0, -1);
  WndSend(secret, kMsgCopy, 0, 0);
  WndSend(secret, kMsgCut, 0, 0);
  ASSERT_TRUE(ClipboardGetText(&got));
  EXPECT_EQ(got, "before");
  EXPECT_EQ(Text(secret), "secret");
}

TEST_F(Edit, TheMouseSelects) {
  WndHandle e = Make(0, "abcdefgh");
  // The edit took the focus when made; it is taken away so that the click has to bring it back.
  WndSetFocus(parent_);
  Rect r = WndWindowRect(e);
  // The low word is the x inside the edit, read as signed 16 bits. Adding the left of the window's
  // rectangle turns it into a pointer position.
  int x5 = static_cast<int16_t>(WndSend(e, kMsgEditPosFromChar, 5, 0) & 0xFFFF);
  InputPointer(r.left + 1, r.top + 5);
  InputButton(kInputLeft, true, 1000);
  EXPECT_EQ(WndFocus(), e);  // a click focuses
  // The pointer moves while the button is down, so the selection runs from the press at place 0 to
  // the left edge of character 5.
  InputPointer(r.left + x5, r.top + 5);
  InputButton(kInputLeft, false, 1010);
  EXPECT_EQ(Selection(e), std::make_pair(0u, 5u));
  // Shift and a click extend the selection from its anchor.
  InputKey(kVkShift, 0x2A, false, true);
  int x2 = static_cast<int16_t>(WndSend(e, kMsgEditPosFromChar, 2, 0) & 0xFFFF);
  InputPointer(r.left + x2, r.top + 5);
  // The last argument is the time. Nearly 2000 after the earlier release, this press counts as a
  // new click and not as the second of a double one.
  InputButton(kInputLeft, true, 3000);
  InputButton(kInputLeft, false, 3010);
  InputKey(kVkShift, 0x2A, false, false);
  EXPECT_EQ(Selection(e), std::make_pair(0u, 2u));
  // A double click takes the word.
  SetText(e, "one two three");
  // Place 5 is the "w" of "two". The two presses 100 apart make a double click, which selects 4 to
  // 7, without the space after the word.
  int x5b = static_cast<int16_t>(WndSend(e, kMsgEditPosFromChar, 5, 0) & 0xFFFF);
  InputPointer(r.left + x5b, r.top + 5);
  InputButton(kInputLeft, true, 6000);
  InputButton(kInputLeft, false, 6010);
  InputButton(kInputLeft, true, 6100);
  InputButton(kInputLeft, false, 6110);
  EXPECT_EQ(Selection(e), std::make_pair(4u, 7u));
}

TEST_F(Edit, TheCaretBlinksInTheFocusedEdit) {
  WndHandle e = Make(0, "ab");
  Key(kEnd);
  int x = static_cast<int16_t>(WndSend(e, kMsgEditPosFromChar, 2, 0) & 0xFFFF);
  // Repaints the edit and looks at one pixel in the caret's column, a little below the top margin.
  // The paint has to be forced, because the timer and focus messages alone need not have redrawn
  // the pixels.
  auto caret_shown = [&] {
    WndInvalidate(e, nullptr, false);
    WndSend(e, kMsgPaint, 0, 0);
    Surface* s = WndClientPixels(e);
    return s->At(x, kEditMargin + 2) == PixelOfColour(SysColor(8));
  };
  EXPECT_TRUE(caret_shown());
  // The timer message is sent by hand, so each blink happens exactly when the test wants it and no
  // real time is waited for.
  WndSend(e, kMsgTimer, kEditCaretTimer, 0);
  EXPECT_FALSE(caret_shown());
  WndSend(e, kMsgTimer, kEditCaretTimer, 0);
  EXPECT_TRUE(caret_shown());
  WndSetFocus(parent_);
  EXPECT_FALSE(caret_shown());
  // A late tick after the focus is gone must not bring the caret back.
  WndSend(e, kMsgTimer, kEditCaretTimer, 0);
  EXPECT_FALSE(caret_shown());
}

// A read-only edit asks with the same message as a writable one, and once for each paint. Parent
// checks during the paint that the handle it gets is accepted.
TEST_F(Edit, TheParentIsAskedForTheColoursOfEveryPaint) {
  WndHandle e = Make(kEditReadOnly, "x");
  WndInvalidate(e, nullptr, false);
  WndSend(e, kMsgPaint, 0, 0);
  EXPECT_EQ(colour_asks, 1);
  // A handle that is no paint's colours is refused.
  EXPECT_FALSE(ControlColorsSetBackgroundMode(0, kBackgroundTransparent));
}

TEST_F(Edit, ScrollingMessages) {
  std::string many;
  // Each line ends in a break, so there are 51 lines, the last one empty.
  for (int i = 0; i < 50; i++) many += "line\r\n";
  WndHandle e = Make(kEditMultiline | kStyleVScroll, many.c_str());
  EXPECT_EQ(WndSend(e, kMsgEditGetFirstVisibleLine, 0, 0), 0);
  // The answer has 1 in the high word and the lines moved in the low word as a signed 16-bit
  // number: 1 down is 1, 1 up is 0xFFFF, and no move is 0.
  EXPECT_EQ(WndSend(e, kMsgEditScroll, kScrollLineDown, 0), (1 << 16) | 1);
  EXPECT_EQ(WndSend(e, kMsgEditGetFirstVisibleLine, 0, 0), 1);
  EXPECT_EQ(WndSend(e, kMsgEditScroll, kScrollLineUp, 0), (1 << 16) | 0xFFFF);
  EXPECT_EQ(WndSend(e, kMsgEditScroll, kScrollLineUp, 0), 1 << 16);  // at the top already
  // The lines to move are in lparam and count from the present view: from 0 by 20 to 20. The
  // scroll bar must show the same place.
  WndSend(e, kMsgEditLineScroll, 0, 20);
  EXPECT_EQ(WndSend(e, kMsgEditGetFirstVisibleLine, 0, 0), 20);
  EXPECT_EQ(WndScrollBar(e, kScrollVertical).pos, 20);
  // The caret at the end scrolls into view.
  WndSend(e, kMsgEditSetSelection, 0, 0);
  WndSend(e, kMsgEditScrollCaret, 0, 0);
  EXPECT_EQ(WndSend(e, kMsgEditGetFirstVisibleLine, 0, 0), 0);
}

// The rich edit takes the same input; its text carries formats.
class RichEdit : public Edit {
 protected:
  // The base comes first, since it makes the parent and zeroes the counters; the rich class is
  // registered on top of the plain ones.
  void SetUp() override {
    Edit::SetUp();
    ASSERT_TRUE(RichEditRegisterClass());
  }
  WndHandle MakeRich(const char* text = "") { return MakeOf(kRichEditClass, kEditMultiline, text); }
  static void Select(WndHandle e, int32_t from, int32_t to) {
    RichRange r{from, to};
    WndSend(e, kMsgRichSetSelection, 0, reinterpret_cast<intptr_t>(&r));
  }
  // Formats the range by selecting it, so the range stays selected afterwards. An empty range sets
  // what the insertion point carries for the next typed text.
  static void SetBold(WndHandle e, int32_t from, int32_t to) {
    Select(e, from, to);
    RichCharFormat f;
    // The mask names what the message is to change; the effects give its new state.
    f.mask = kRichMaskBold;
    f.effects = kRichBold;
    WndSend(e, kMsgRichSetCharFormat, kRichSelection, reinterpret_cast<intptr_t>(&f));
  }
  // Which characters are bold, as a string of b and -.
  static std::string BoldOnes(WndHandle e) {
    // Selects each character by itself and asks for its format, so the answer is never that of an
    // insertion point. This moves the selection, so a test has to check or use its own selection
    // first.
    size_t n = static_cast<size_t>(WndSend(e, kMsgGetTextLength, 0, 0));
    std::string out;
    for (size_t i = 0; i < n; i++) {
      Select(e, static_cast<int32_t>(i), static_cast<int32_t>(i + 1));
      RichCharFormat f;
      WndSend(e, kMsgRichGetCharFormat, kRichSelection, reinterpret_cast<intptr_t>(&f));
      out += (f.effects & kRichBold) != 0 ? 'b' : '-';
    }
    return out;
  }
};

// Inserted text takes the format of the character before it, or of the first character at the very
// start. With "ab" bold only at "a" and the caret at 2, the "x" follows the plain "b" and stays
// plain.
TEST_F(RichEdit, TypedAndPastedTextTakesTheFormatAtTheInsertionPoint) {
  struct Case {
    const char* start;
    int32_t bold_from, bold_to;  // made bold first
    int32_t caret;
    const char* typed;      // typed at the caret
    const char* clipboard;  // then pasted, when not null
    const char* text;
    const char* bold;
  } cases[] = {
      {"ab", 0, 2, 1, "x", nullptr, "axb", "bbb"},        // inside a bold run
      {"ab", 0, 1, 2, "x", nullptr, "abx", "b--"},        // after a plain character
      {"ab", 1, 1, 1, "xy", nullptr, "axyb", "-bb-"},     // what an empty selection carries
      {"ab", 0, 2, 1, "", "p\nq", "ap\r\nqb", "bbbbbb"},  // a paste into a run, its lines CR LF
      {"ab", 0, 2, 0, "", "z", "zab", "bbb"},             // at the start: the first character's
  };
  for (const Case& c : cases) {
    WndHandle e = MakeRich(c.start);
    SetBold(e, c.bold_from, c.bold_to);
    // When the bold range is empty and lies at the caret, selecting is skipped: the case is about
    // the format that this very selection carries, and a new selection could drop it.
    if (c.bold_from != c.caret || c.bold_to != c.caret) Select(e, c.caret, c.caret);
    InputText(c.typed);
    if (c.clipboard != nullptr) {
      ClipboardSetText(c.clipboard);
      Key('V', false, true);
    }
    EXPECT_EQ(Text(e), c.text) << c.start << " + " << c.typed;
    EXPECT_EQ(BoldOnes(e), c.bold) << c.start << " + " << c.typed;
    WndDestroy(e);
  }
}

TEST_F(RichEdit, KeysAndTheClipboardOfTheEdit) {
  WndHandle e = MakeRich("one two\r\nthree");
  Key(kRight, false, true);  // Ctrl+Right: a word on
  EXPECT_EQ(Selection(e), std::make_pair(4u, 4u));
  Key(kDown);
  // An index of -1 asks for the line the caret is on, which is enough here, as the column that
  // Down reaches is not checked.
  EXPECT_EQ(WndSend(e, kMsgEditLineFromChar, static_cast<uintptr_t>(-1), 0), 1);
  Key(kEnd, false, true);  // Ctrl+End: to the text's end
  EXPECT_EQ(Selection(e), std::make_pair(14u, 14u));
  // The anchor is the place Ctrl+End left, 14, so with Shift held the move to the start selects
  // all of 0 to 14.
  Key(kHome, true, true);  // Ctrl+Shift+Home: selects to the start
  EXPECT_EQ(Selection(e), std::make_pair(0u, 14u));
  InputText("\x01");  // Ctrl+A
  Key('C', false, true);
  std::string got;
  ASSERT_TRUE(ClipboardGetText(&got));
  EXPECT_EQ(got, "one two\r\nthree");
  Select(e, 0, 4);
  Key('X', false, true);
  EXPECT_EQ(Text(e), "two\r\nthree");
  ASSERT_TRUE(ClipboardGetText(&got));
  EXPECT_EQ(got, "one ");
  // A paste is held to the limit.
  WndSend(e, kMsgEditLimitText, 12, 0);
  // "two\r\nthree" is 10 long, so under the limit of 12 the paste has room for "ab" only.
  Select(e, 0, 0);
  ClipboardSetText("abcdef");
  WndSend(e, kMsgPaste, 0, 0);
  EXPECT_EQ(Text(e), "abtwo\r\nthree");
  // Read-only: copies, changes nothing.
  WndSend(e, kMsgEditSetReadOnly, 1, 0);
  // With something selected, both the cut and the typed "x" would change the text if the edit
  // allowed it.
  Select(e, 0, 2);
  WndSend(e, kMsgCut, 0, 0);
  InputText("x");
  EXPECT_EQ(Text(e), "abtwo\r\nthree");
}

TEST_F(RichEdit, TheMouseSelectsWordsAndDrags) {
  WndHandle e = MakeRich("one two three");
  WndSetFocus(parent_);
  Rect r = WndWindowRect(e);
  // A point right of the text gives the place after its last character, 13 here. The point goes in
  // by pointer, and the answer is a character index.
  RichPoint far{300, 5};
  ASSERT_EQ(WndSend(e, kMsgEditCharFromPos, 0, reinterpret_cast<intptr_t>(&far)), 13);
  // The x of a place: the edge where the nearest character changes.
  auto x_of = [&](int32_t place) {
    // Tries each pixel from the left and takes the first whose nearest place is the wanted one or
    // beyond; -1 means none was found across the edit's width of 200.
    for (int x = 0; x < 200; x++) {
      RichPoint p{x, 5};
      if (WndSend(e, kMsgEditCharFromPos, 0, reinterpret_cast<intptr_t>(&p)) >= place) return x;
    }
    return -1;
  };
  int x5 = x_of(5), x9 = x_of(9);
  InputPointer(r.left + x5, r.top + 5);
  InputButton(kInputLeft, true, 1000);
  EXPECT_EQ(WndFocus(), e);
  InputPointer(r.left + x9, r.top + 5);
  InputButton(kInputLeft, false, 1010);
  EXPECT_EQ(Selection(e), std::make_pair(5u, 9u));
  // Pressed long after the drag ended, so only the pair at 6000 and 6100 makes a double click;
  // place 5 lies in "two", which is 4 to 7.
  InputPointer(r.left + x5, r.top + 5);
  InputButton(kInputLeft, true, 6000);
  InputButton(kInputLeft, false, 6010);
  InputButton(kInputLeft, true, 6100);
  InputButton(kInputLeft, false, 6110);
  EXPECT_EQ(Selection(e), std::make_pair(4u, 7u));
}

// One edit serves all the cases in turn, so their order matters: "readOnly" comes last, because
// nothing makes the edit writable again.
TEST_F(RichEdit, ChangesAreToldAfterTheUsersEdits) {
  WndHandle e = MakeRich("ab");
  struct Case {
    const char* what;
    int told;
  } cases[] = {
      {"type", 1}, {"backAtStart", 0}, {"back", 1},   {"move", 0},    {"paste", 1},
      {"cut", 1},  {"cutNothing", 0},  {"format", 0}, {"settext", 0}, {"readOnly", 0},
  };
  for (const Case& c : cases) {
    std::string what = c.what;
    // The caret starts each case at 1, so a backspace has a character to take; the cases that must
    // change nothing then move it to 0.
    Select(e, 1, 1);
    if (what == "backAtStart" || what == "cutNothing") Select(e, 0, 0);
    if (what == "cut") Select(e, 0, 1);
    if (what == "readOnly") WndSend(e, kMsgEditSetReadOnly, 1, 0);
    // Filled for every case, as a cut in an earlier one leaves its own text there.
    ClipboardSetText("p");
    changes = 0;
    if (what == "type" || what == "readOnly") InputText("x");
    if (what == "back" || what == "backAtStart") InputText("\b");
    if (what == "move") Key(kRight);
    if (what == "paste") Key('V', false, true);
    if (what == "cut" || what == "cutNothing") WndSend(e, kMsgCut, 0, 0);
    if (what == "format") SetBold(e, 0, 1);
    if (what == "settext") SetText(e, "ab");
    EXPECT_EQ(changes, c.told) << what;
  }
}

TEST_F(RichEdit, TheCaretBlinksInTheFocusedEdit) {
  WndHandle e = MakeRich("");
  // The text is empty, so the caret stands at the left margin, and the pixel to look at is known
  // without asking for a place.
  auto caret_shown = [&] {
    WndInvalidate(e, nullptr, false);
    WndSend(e, kMsgPaint, 0, 0);
    return WndClientPixels(e)->At(kEditMargin, kEditMargin + 2) == PixelOfColour(SysColor(8));
  };
  EXPECT_TRUE(caret_shown());
  WndSend(e, kMsgTimer, kEditCaretTimer, 0);
  EXPECT_FALSE(caret_shown());
  // The caret is already at the start and cannot move; the key press alone must make it visible.
  Key(kLeft);  // a key shows it afresh
  EXPECT_TRUE(caret_shown());
  WndSetFocus(parent_);
  EXPECT_FALSE(caret_shown());
  WndSend(e, kMsgTimer, kEditCaretTimer, 0);
  EXPECT_FALSE(caret_shown());
}

TEST_F(RichEdit, TheCaretScrollsIntoView) {
  std::string many;
  for (int i = 0; i < 40; i++) many += "line\r\n";
  WndHandle e = MakeRich(many.c_str());
  // The caret goes to the empty last line, number 40. The view is 100 high, and a first line above
  // 30 means that it scrolled only after the caret had left it.
  Key(kEnd, false, true);
  int first = static_cast<int>(WndSend(e, kMsgEditGetFirstVisibleLine, 0, 0));
  EXPECT_GT(first, 30);
  Key(kHome, false, true);
  EXPECT_EQ(WndSend(e, kMsgEditGetFirstVisibleLine, 0, 0), 0);
  // Sideways: the end of a long line comes into view, and its start again.
  SetText(e, std::string(100, 'w').c_str());
  // The answer depends on how far the view is scrolled sideways: the left edge gives 0 only when
  // the start of the line is in view, and 100 near the right edge means that its end is.
  auto at = [&](int32_t x) {
    RichPoint p{x, 5};
    return WndSend(e, kMsgEditCharFromPos, 0, reinterpret_cast<intptr_t>(&p));
  };
  EXPECT_EQ(at(0), 0);
  Key(kEnd);
  EXPECT_EQ(at(190), 100);
  Key(kHome);
  EXPECT_EQ(at(0), 0);
}

TEST_F(RichEdit, AlignedAndLowercasedAsTheEdits) {
  // Where the nearest character to a point of the line changes to place 1.
  int x[3] = {};
  const uint32_t aligns[] = {0, kEditCenter, kEditRight};
  for (int i = 0; i < 3; i++) {
    WndHandle e = MakeOf(kRichEditClass, kEditMultiline | aligns[i], "ab");
    // Stops at the first pixel that is nearer to place 1 than to 0. A 0 in x means not found yet,
    // so the search goes on until a pixel above 0 matches.
    for (int at = 0; at < 200 && x[i] == 0; at++) {
      RichPoint p{at, 5};
      if (WndSend(e, kMsgEditCharFromPos, 0, reinterpret_cast<intptr_t>(&p)) >= 1) x[i] = at;
    }
    WndDestroy(e);
  }
  EXPECT_LT(x[0], 10);
  EXPECT_GT(x[2], 150);
  // Centring leaves half of the free width on the left and right alignment leaves all of it, so
  // the shifts are as one to two, give or take a pixel of rounding.
  EXPECT_NEAR(x[1] - x[0], (x[2] - x[0]) / 2, 1);
  WndHandle e = MakeOf(kRichEditClass, kEditMultiline | kEditLowercase, "AB");
  // Typing, replacing and pasting each insert at the caret and leave it behind what they put in,
  // so "C", "D" and "E" become "cde" before the lowercased "ab". New text by message is lowercased
  // too.
  InputText("C");
  WndSend(e, kMsgEditReplaceSelection, 0, reinterpret_cast<intptr_t>("D"));
  ClipboardSetText("E");
  WndSend(e, kMsgPaste, 0, 0);
  EXPECT_EQ(Text(e), "cdeab");
  SetText(e, "XY");
  EXPECT_EQ(Text(e), "xy");
}

// Both classes' bars: the edit's messages, the wheel and EM_LINESCROLL move
// the view, and the bars follow it and hold it to the text.
TEST_F(RichEdit, ScrollBarsFollowAndDriveBothClasses) {
  std::string many;
  for (int i = 0; i < 50; i++) many += i == 3 ? std::string(100, 'w') + "\r\n" : "line\r\n";
  constexpr int kWidest = -1;  // the widest line's pixels
  // A message and the view expected after it. The steps build on each other: the wheel leaves the
  // first line at 3, and scrolling by 5 lines then gives 8. Steps far past either end are held at
  // 0 or at the maximum.
  struct Step {
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    intptr_t first;
    int columns;  // the sideways scroll in columns, or kWidest
  } steps[] = {
      {kMsgVScroll, kScrollLineDown, 0, 1, 0},
      {kMsgVScroll, kScrollThumbTrack | (20u << 16), 0, 20, 0},
      {kMsgVScroll, kScrollBottom, 0, 50, 0},
      {kMsgVScroll, kScrollLineDown, 0, 50, 0},  // held at the last line
      {kMsgVScroll, kScrollTop, 0, 0, 0},
      {kMsgMouseWheel, 0xFF88u << 16, 0, 3, 0},  // a notch towards the user: three lines down
      {kMsgEditLineScroll, 2, 5, 8, 2},
      {kMsgHScroll, kScrollLineDown, 0, 8, 3},
      {kMsgHScroll, kScrollLineUp, 0, 8, 2},
      {kMsgEditLineScroll, static_cast<uintptr_t>(-1000), -100, 0, 0},
      {kMsgHScroll, kScrollBottom, 0, 0, kWidest},
      {kMsgEditLineScroll, 1000, 0, 0, kWidest},  // held at the widest line
  };
  for (const char* class_name : {kEditClass, kRichEditClass}) {
    WndHandle e = MakeOf(class_name, kEditMultiline | kStyleVScroll | kStyleHScroll, "");
    SetText(e, many.c_str());
    EXPECT_EQ(WndScrollBar(e, kScrollVertical).max, 50) << class_name;
    int widest = WndScrollBar(e, kScrollHorizontal).max;
    // A column's width depends on the font, so it is measured by one step to the right and the
    // view is put back. The sideways places below are multiples of it.
    WndSend(e, kMsgHScroll, kScrollLineDown, 0);
    int column = WndScrollBar(e, kScrollHorizontal).pos;
    WndSend(e, kMsgHScroll, kScrollTop, 0);
    ASSERT_GT(column, 0) << class_name;
    EXPECT_GT(widest, 100 * column / 2) << class_name;
    for (const Step& s : steps) {
      WndSend(e, s.message, s.wparam, s.lparam);
      // The step's index in the table goes into the failure message, since several steps send the
      // same message.
      std::string what = std::string(class_name) + " " + std::to_string(&s - steps);
      EXPECT_EQ(WndSend(e, kMsgEditGetFirstVisibleLine, 0, 0), s.first) << what;
      EXPECT_EQ(WndScrollBar(e, kScrollVertical).pos, s.first) << what;
      EXPECT_EQ(WndScrollBar(e, kScrollHorizontal).pos, s.columns == kWidest ? widest : s.columns * column) << what;
    }
    WndDestroy(e);
  }
}

}  // namespace
