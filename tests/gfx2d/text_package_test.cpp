// text.pkg on a script machine, headless, with input injected through the
// layer's router: creation and styles, texts in and out with their line
// ends, lines, limits, reflexes and the dead-machine tests after them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx2d/gfx2d_fixture.h"
#include "platform/controls/controls.h"
#include "platform/handles/address_table.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

// Runs text control commands on a script machine and checks both sides: what the script reads
// back, with LF line ends, and what the control itself holds, with CR LF. A window has to be
// opened first, since each control is created in the script's win. Creating a control points the
// script's text variable at it, and Control() finds the same one from outside as the top window's
// front child. Reflexes are set off by input sent to the focused control, and dead_tests collects
// the numbers of the tests made after them.
const char kTexts[] = R"(
typeof win = ObjWin;;
typeof text = ObjText;;

fun say(s)= _fooS s; 0;;
fun sayI(n)= _fooS itoa n; 0;;
fun open(flags)= set win = _CRwindow _channel nil 0 0 400 300 flags "texts"; 0;;
fun openNormal()= open WN_NORMAL;;
fun openDialog()= open WN_DIALOG;;
fun static(flags, s)= set text = _CRtext _channel win 10 10 200 100 flags s; 0;;
fun line(flags, s)= set text = _CReditLine _channel win 10 10 200 20 flags s; 0;;
fun edit(flags, s)= set text = _CReditText _channel win 10 10 200 100 flags s; 0;;
fun staticABC()= static 0 "a\nb\nc";;
fun editABC()= edit 0 "a\nb\nc";;
fun show()= say strcat "[" strcat _GETtext text "]";;
fun count()= sayI _GETlineCount text;;
fun del(n)= _DELline text n; show;;
fun add(s)= _ADDtext text s; show;;
fun settext(s)= _SETtext text s; show;;
fun getline(n)= say strcat "<" strcat _GETline text n ">";;
fun first()= sayI _GETfirstLine text;;
fun setfirst(n)= _SETfirstLine text n; first;;
fun limit(n)= _SETtextSize text n; 0;;

fun onOk(t, p, s)= say strcat "ok " s; 0;;
fun onChange(t, p)= say "change"; 0;;
fun onMove(t, p, x, y)= say strcat "move " strcat itoa x strcat " " itoa y; 0;;
fun onSize(t, p, w, h)= say strcat "size " strcat itoa w strcat " " itoa h; 0;;
fun listCount(l)= if l == nil then 0 else 1 + listCount tl l;;
fun onDrop(t, p, x, y, files)= say strcat "drop " itoa listCount files; 0;;
fun onOkClose(t, p, s)= _closemachine; 0;;
fun okReflex()= _CBlineOk text @onOk 0; 0;;
fun okCloses()= _CBlineOk text @onOkClose 0; 0;;
fun changeReflex()= _CBtext text @onChange 0; 0;;
fun geometryReflexes()= _CBtextMove text @onMove 0; _CBtextSize text @onSize 0; 0;;
fun dropReflex()= _CBtextDropFile text @onDrop 0; 0;;
fun place()= _POSITIONtext text 20 30 120 40; 0;;
fun dbl(s, k)= if k == 0 then s else dbl strcat s s (k - 1);;
fun long()= set text = _CReditText _channel win 10 10 200 100 0 ""; _SETtext text strcat dbl "x\n" 13 strcat dbl "x\n" 12 strcat dbl "x\n" 11 dbl "x\n" 10; 0;;
fun delNegative()= del (0 - 1);;
fun edit32768()= edit 0 dbl "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww" 10;;
fun showLength()= sayI strlen _GETtext text;;
fun nilCases()= _fooS _GETtext nil; sayI _GETlineCount nil; sayI _GETfirstLine nil; _DELline nil 0; _fooS _GETline nil 0; sayI _DStext nil;;
fun destroy()= sayI _DStext text;;
)";

// Commands run in turn, each printing exactly its lines.
struct Step {
  // A function name and its arguments: strings in quotes, integers in hexadecimal.
  const char* command;
  const char* printed;
};
// The steps share one machine, so each starts from the text the step before it left. Printed() is
// compared whole, so output still unread from before the first step would fail that step.
void RunSteps(Gfx2DScript& s, std::initializer_list<Step> steps) {
  for (const Step& c : steps) {
    ASSERT_EQ(s.Run(c.command), 0) << c.command;
    EXPECT_EQ(s.Printed(), c.printed) << c.command;
  }
}

class TextPackage : public ::testing::Test {
 protected:
  void SetUp() override { WndSetDesktopSize(1024, 768); }
  DeadTests dead_;
  // Has to stay below dead_, because members are initialised in order and this reference binds to
  // a part of it.
  std::vector<int>& dead_tests = dead_.places;
  // 0 when no window is open; Control() likewise gives 0 when the top window has no children.
  static WndHandle Top() { return WndChildren(0).empty() ? 0 : WndChildren(0).front(); }
  // The newest control of the top window.
  static WndHandle Control() { return WndChildren(Top()).empty() ? 0 : WndChildren(Top()).front(); }
  static std::string WindowText(WndHandle w) {
    // One byte more than the text for the terminating zero. The length that kMsgGetText returns
    // leaves the zero out, so the resize cuts it off again.
    std::string out(static_cast<size_t>(WndSend(w, kMsgGetTextLength, 0, 0)) + 1, '\0');
    out.resize(static_cast<size_t>(WndSend(w, kMsgGetText, out.size(), reinterpret_cast<intptr_t>(out.data()))));
    return out;
  }
};

TEST_F(TextPackage, StaticTextsKeepTheScriptsTextAndShowItsLines) {
  Gfx2DScript s(kTexts);
  ASSERT_EQ(s.Run("openNormal"), 0);
  ASSERT_EQ(s.Run("staticABC"), 0);
  WndHandle w = Control();
  EXPECT_EQ(WindowText(w), "a\r\nb\r\nc");
  EXPECT_EQ(WndStyle(w) & (kEditMultiline | kEditReadOnly), kEditMultiline | kEditReadOnly);
  // Running staticABC between steps makes a new control with the full three lines, so each
  // deletion starts from a known text. A line number past the end changes nothing and prints
  // nothing, whereas a negative one is reported.
  RunSteps(s, {
                  {"show", "[a\nb\nc]\n"},
                  {"count", "3\n"},
                  {"del 0", "[b\nc]\n"},
                  {"staticABC", ""},
                  {"del 2", "[a\nb\n]\n"},  // the LF before the last line stays
                  {"staticABC", ""},
                  {"del 1", "[a\nc]\n"},
                  {"del 5", "[a\nc]\n"},
                  {"delNegative", "DelTextLine : line number must be >=0 \n[a\nc]\n"},
                  {"add \"\\nd\"", "[a\nc\nd]\n"},
                  {"settext \"x\\ny\"", "[x\ny]\n"},
                  {"getline 1", "getline last char : 0 121\n<y>\n"},
              });
  // The last text went to the newest control, the one made by the third staticABC, and its LF
  // became CR LF on the way in.
  EXPECT_EQ(WindowText(Control()), "x\r\ny");
}

TEST_F(TextPackage, EditLinesAndEditTexts) {
  Gfx2DScript s(kTexts);
  ASSERT_EQ(s.Run("openNormal"), 0);
  // An edit line refuses counting, adding and deleting: each prints its own message, the count is
  // -1 and the text stays. The numbers after "last char" are the last two bytes of the line, 108
  // and 111 for the "lo" of "hello", with 0 where there is no such byte.
  RunSteps(s, {
                  {"line 0 \"a\\nb\"", ""},
                  {"show", "[a\nb]\n"},  // an edit line holds its text unchanged
                  {"count", "_get_linecount ; Object is't a TEXT or EDIT_TEXT Object\n-1\n"},
                  {"add \"c\"", "Can't add text on an item of type 3[a\nb]\n"},
                  {"del 0", "DelTextLine : Parameter object must be a static text or an edit text\n[a\nb]\n"},
                  {"editABC", ""},
                  {"count", "3\n"},
                  {"del 2", "[a\nb\n]\n"},
                  {"add \"c\"", "[a\nb\nc]\n"},
                  {"getline 0", "getline last char : 0 97\n<a>\n"},
                  {"getline 7", "getline last char : 0 0\n<>\n"},
                  {"edit 0 \"hello\"", ""},
                  {"getline 0", "getline last char : 108 111\n<hello>\n"},
                  {"nilCases",
                   "Object is NIL\nNIL\n_get_linecount : Object is NIL\n-1\nObjet Texte is NIL\n-1\nDelTextLine : Text "
                   "Object is "
                   "NIL\n_get_line : Object is NIL\nNIL\n0\n"},
              });
}

TEST_F(TextPackage, LinesLimitsAndScrolling) {
  Gfx2DScript s(kTexts);
  ASSERT_EQ(s.Run("openNormal"), 0);
  std::string long_line(300, 'q');
  // Marks the two bytes before position 256, where the returned line is cut. The printed 121 and
  // 122 are 'y' and 'z', so a cut one byte off would show.
  long_line[254] = 'y';
  long_line[255] = 'z';
  ASSERT_EQ(s.Run("edit 0 \"" + long_line + "\""), 0);
  ASSERT_EQ(s.Run("getline 0"), 0);
  EXPECT_EQ(s.Printed(), "getline last char : 121 122\n<" + long_line.substr(0, 256) + ">\n");
  WndHandle w = Control();
  // Read before any limit is set, as the value that the out-of-range limits must bring back. The
  // cases sit on the upper edge: 32367 gives the default, 32366 is taken.
  const int32_t default_limit = static_cast<int32_t>(WndSend(w, kMsgEditGetLimitText, 0, 0));
  struct Case {
    const char* command;
    int32_t limit;
  } limits[] = {// command texts give integers in hexadecimal
                {"limit 0", default_limit},
                {"limit 7e6f", default_limit},  // 32367
                {"limit 7e6e", 32366},
                {"limit 5", 5}};
  for (const Case& c : limits) {
    ASSERT_EQ(s.Run(c.command), 0);
    EXPECT_EQ(WndSend(w, kMsgEditGetLimitText, 0, 0), c.limit) << c.command;
  }
  ASSERT_EQ(s.Run("editABC"), 0);
  // Drops what is still unread, so that the first step below compares its own output only.
  s.Printed();
  RunSteps(s, {
                  {"setfirst 0", "0\n"},
                  {"setfirst 2", "2\n"},
                  {"setfirst 1", "1\n"},
                  {"setfirst 3", "1\n"},  // the line count: out of range, logged at debug level
              });
}

TEST_F(TextPackage, NoTextIsCutOnItsWayOut) {
  Gfx2DScript s(kTexts);
  ASSERT_EQ(s.Run("openNormal"), 0);
  // 30,720 bytes, every other one a line end: 46,080 in the control.
  ASSERT_EQ(s.Run("long"), 0);
  // dbl with k gives 2^k copies, so the four parts hold 8192 + 4096 + 2048 + 1024 = 15360 lines of
  // "x" and LF. That is 30720 bytes in the script, and 3 * 15360 = 46080 once each LF has become
  // CR LF.
  EXPECT_EQ(WndSend(Control(), kMsgGetTextLength, 0, 0), 46080);
  ASSERT_EQ(s.Run("showLength"), 0);
  EXPECT_EQ(s.Printed(), "30720\n");
  // Only CR LF ends a line: lone CRs and the CR before a break stay.
  WndSend(Control(), kMsgSetText, 0, reinterpret_cast<intptr_t>("a\rb\r\r\nc\r\n"));
  ASSERT_EQ(s.Run("show"), 0);
  EXPECT_EQ(s.Printed(), "[a\rb\r\nc\n]\n");
  // A creation text of 32,000 bytes is refused, as before.
  ASSERT_EQ(s.Run("edit32768"), 0);
  EXPECT_EQ(s.Printed(), "String too long\n");
  // The control before this one still holds text, so an empty text shows that a new control was
  // made without its text, not that no control was made.
  EXPECT_EQ(WindowText(Control()), "");
}

TEST_F(TextPackage, FlagsGiveTheStylesEachKindHonours) {
  Gfx2DScript s(kTexts);
  ASSERT_EQ(s.Run("openNormal"), 0);
  // Command texts give integers in hexadecimal: the sums of ET_ flags.
  struct Case {
    const char* command;
    uint32_t style_mask, style;
    uint32_t ex_style;
  } cases[] = {
      {"line 142 \"\"", kEditPassword | kStyleVScroll | kEditRight, kEditPassword, 0},
      {"edit 142 \"\"", kEditPassword | kStyleVScroll | kEditRight, kStyleVScroll | kEditRight, 0},
      {"static 880 \"\"", kStyleTabStop | kStyleBorder, kStyleBorder, 0},
      {"line 5800 \"\"", kStyleTabStop | kStyleDialogFrame | kStyleThickFrame, kStyleTabStop | kStyleDialogFrame, 0},
      {"edit 30030 \"\"", kEditNumber | kEditLowercase, kEditNumber | kEditLowercase,
       kExStyleClientEdge | kExStyleAcceptFiles},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(s.Run(c.command), 0) << c.command;
    WndHandle w = Control();
    // The mask names the bits a case is about, including those that must stay clear: flags 142
    // give an edit line the password style but neither scroll bar nor right alignment, and an edit
    // text the reverse. The extended style is compared whole.
    EXPECT_EQ(WndStyle(w) & c.style_mask, c.style) << c.command;
    EXPECT_EQ(WndExStyle(w), c.ex_style) << c.command;
    EXPECT_TRUE(WndIsVisible(w)) << c.command;
  }
  ASSERT_EQ(s.Run("edit 8000 \"\""), 0);
  EXPECT_FALSE(WndIsVisible(Control()));
  // Nothing was read since the machine started, so this also shows that the visible controls above
  // printed nothing.
  EXPECT_EQ(s.Printed(), "Fenetre texte Hidden\n");
  ASSERT_EQ(s.Run("openDialog"), 0);
  ASSERT_EQ(s.Run("static 800 \"\""), 0);
  // The flag 800 is also part of 880 above, where a static text in a normal window got no tab stop
  // from it; in a dialog it does.
  EXPECT_NE(WndStyle(Control()) & kStyleTabStop, 0u);
}

TEST_F(TextPackage, EnterRunsTheLineOkReflexOfAnEditLineOnly) {
  Gfx2DScript s(kTexts);
  ASSERT_EQ(s.Run("openNormal"), 0);
  ASSERT_EQ(s.Run("line 0 \"\""), 0);
  // Injected keys go to the window with the focus, so each new control needs it before it is typed
  // into.
  WndSetFocus(Control());
  InputText("abc");
  // Without the reflex the control takes Enter as usual (and inserts nothing).
  InputKey(kVkReturn, 0x1C, false, true);
  ASSERT_EQ(s.Run("okReflex"), 0);
  // Clears the places recorded so far, so that only those of the next key press are compared.
  dead_tests.clear();
  InputKey(kVkReturn, 0x1C, false, true);
  // Also covers the first Enter, whose output would still be unread here.
  EXPECT_EQ(s.Printed(), "ok abc\n");
  EXPECT_EQ(WindowText(Control()), "abc");
  EXPECT_EQ(dead_tests, std::vector<int>{207});  // after the line-ok reflex too
  ASSERT_EQ(s.Run("edit 0 \"ab\""), 0);
  ASSERT_EQ(s.Run("okReflex"), 0);
  WndSetFocus(Control());
  InputKey(kVkReturn, 0x1C, false, true);
  EXPECT_EQ(s.Printed(), "");
  // The reflex is set but does not run, and the control handles Enter itself. The caret stands at
  // the start of the text, so the line end lands before "ab".
  EXPECT_EQ(WindowText(Control()), "\r\nab");
}

TEST_F(TextPackage, ChangeMoveSizeAndDropReflexes) {
  Gfx2DScript s(kTexts);
  ASSERT_EQ(s.Run("openNormal"), 0);
  ASSERT_EQ(s.Run("line 20000 \"\""), 0);
  ASSERT_EQ(s.Run("changeReflex"), 0);
  ASSERT_EQ(s.Run("geometryReflexes"), 0);
  ASSERT_EQ(s.Run("dropReflex"), 0);
  WndSetFocus(Control());
  InputText("x");
  EXPECT_EQ(s.Printed(), "change\n");
  // A new text of a single line is a change; of a multi-line text it is not.
  ASSERT_EQ(s.Run("settext \"y\""), 0);
  // The change comes first because the reflex runs inside the text change, before the script goes
  // on to show the text.
  EXPECT_EQ(s.Printed(), "change\n[y]\n");
  dead_tests.clear();
  ASSERT_EQ(s.Run("place"), 0);
  // Placing makes the window one pixel narrower and lower than asked.
  EXPECT_EQ(s.Printed(), "move 20 30\nsize 119 39\n");
  // One test follows each reflex, the move's before the size's.
  EXPECT_EQ(dead_tests, (std::vector<int>{205, 206}));
  // Taken after the placing, so that the drop point, in the same coordinates as this rectangle,
  // falls inside the control.
  Rect r = WndWindowRect(Control());
  dead_tests.clear();
  InputDrop(r.left + 2, r.top + 3, {"/tmp/a", "/tmp/b", "/tmp/c"});
  EXPECT_EQ(s.Printed(), "drop 3\n");
  EXPECT_EQ(dead_tests, std::vector<int>{207});
  ASSERT_EQ(s.Run("editABC"), 0);
  ASSERT_EQ(s.Run("changeReflex"), 0);
  ASSERT_EQ(s.Run("settext \"z\""), 0);
  EXPECT_EQ(s.Printed(), "[z]\n");
  // Kept before the destruction, because afterwards Control() would find another child, the edit
  // line made earlier.
  WndHandle w = Control();
  ASSERT_EQ(s.Run("destroy"), 0);
  EXPECT_EQ(s.Printed(), "0\n");
  EXPECT_FALSE(WndExists(w));
}

TEST_F(TextPackage, AFailingLineOkReflexEndsTheMachineAtOnce) {
  Gfx2DScript s(kTexts);
  ASSERT_EQ(s.Run("openNormal"), 0);
  ASSERT_EQ(s.Run("line 0 \"go\""), 0);
  ASSERT_EQ(s.Run("okCloses"), 0);
  WndSetFocus(Control());
  dead_tests.clear();
  InputKey(kVkReturn, 0x1C, false, true);
  // The machine's end destroys the window, whose hook tests first.
  ASSERT_FALSE(dead_tests.empty());
  // Only the last place is checked, since the destruction of the window inside the reflex adds
  // tests of its own before the one after the line-ok reflex.
  EXPECT_EQ(dead_tests.back(), 207);
}

TEST_F(TextPackage, DialogsMakeTheTextOfTransparentTextsTransparent) {
  Gfx2DScript s(kTexts);
  ASSERT_EQ(s.Run("openDialog"), 0);
  for (const char* command : {"static 2000 \"\"", "line 0 \"\""}) {
    ASSERT_EQ(s.Run(command), 0);
    ControlColors colors;
    // The message carries a handle from the address table in place of the pointer to colors. The
    // entry is removed before colors goes out of scope, so the table keeps no address of a dead
    // object.
    uint32_t handle = AddressTableAdd(&colors);
    // The parent gets the message and the control goes along as the last parameter, so the dialog
    // can tell whose text is being drawn. Both kinds are asked with the same message here, so the
    // difference in the answer comes from the control.
    WndSend(Top(), kMsgCtlColorEdit, handle, static_cast<intptr_t>(Control()));
    AddressTableRemove(handle);
    EXPECT_EQ(colors.background_mode,
              std::string(command) == "line 0 \"\"" ? kBackgroundOpaque : kBackgroundTransparent)
        << command;
  }
}

}  // namespace
