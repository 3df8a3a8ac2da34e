// listbox.pkg and box.pkg on a script machine, headless, with input
// injected through the layer's router: items by position, selections by
// natives (no reflex) and by the user (reflexes), drop-down choices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx2d/gfx2d_fixture.h"
#include "platform/controls/controls.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

// Small script functions that the tests start by name through Run. Results and reflexes are both
// printed with _fooS, so Printed shows them in the order they happened. The items and citems walks
// select each position before reading it, so all and call leave the last item selected. The twice
// function doubles a string n times: twice "a" 11 has 2048 characters.
const char kLists[] = R"(
typeof win = ObjWin;;
typeof list = ObjList;;
typeof combo = ObjBox;;

fun pair(p)= if p == nil then "nil" else let p -> [i s] in strcat itoa i strcat " " if s == nil then "nil" else s;;
fun pairs(l)= if l == nil then "" else strcat pair hd l strcat ";" pairs tl l;;
fun onList(l, p, i, s)= _fooS strcat p strcat " " pair [i s]; 0;;
fun onCombo(c, p, i, s)= _fooS strcat "combo " pair [i s]; 0;;
fun say(s)= _fooS s; 0;;
fun sayI(i)= _fooS if i == nil then "nil" else itoa i; 0;;
fun window()= set win = _CRwindow _channel nil 100 100 300 300 WN_NORMAL "lists"; 0;;
fun makeList(flags)= set list = _CBlistDclick _CBlistClick _CRlist _channel win 10 10 120 100 flags @onList "click" @onList "double"; 0;;
fun length(l)= if l == nil then 0 else 1 + length tl l;;
fun onDrop(l, p, x, y, files)= _fooS strcat "drop " itoa length files; 0;;
fun makeDropTarget()= makeList LB_DRAGDROP; _CBlistDropFile list @onDrop 0; 0;;
fun makeMultiple()= makeList LB_MULTIPLE;;
fun fill()= _ADDlist list nil "beta"; _ADDlist list 0 "alpha"; _ADDlist list 99 "delta"; _ADDlist list 2 "gamma"; _ADDlist list 4 "epsilon"; 0;;
fun items(i)= if i >= _GETlistCount list then "" else (_SELlist list i; strcat pair _GETlist list strcat ";" items i + 1);;
fun all()= say items 0;;
fun get()= say pair _GETlist list;;
fun pos(s)= sayI _POSlist list s;;
fun ssel(s)= _SSELlist list s; get;;
fun sel(i)= _SELlist list i; get;;
fun selMinus()= sel (0-1);;
fun del(i)= _DELlist list i; all;;
fun sdel(s)= _SDELlist list s; all;;
fun msel()= say pairs _GETlistMSel list;;
fun count()= sayI _GETlistCount list;;
fun nils()= sayI _GETlistCount nil; _ADDlist nil 0 "x"; _ADDlist list 0 nil; say pair _GETlist nil; 0;;
fun twice(s, n)= if n == 0 then s else twice strcat s s n - 1;;
fun long()= _RSTlist list; _ADDlist list 0 twice "a" 16; _SELlist list 0; let _GETlist list -> [i s] in sayI strlen s;;

fun makeCombo(flags)= set combo = _CBcombo _CRcombo _channel win 150 10 120 100 flags "start" @onCombo 0; 0;;
fun makeDropDown()= makeCombo 0;;
fun makeDropList()= makeCombo CB_NOEDIT;;
fun makeSorted()= makeCombo CB_SORT;;
fun onLongCombo(c, p, i, s)= _fooS strcat "combo " itoa strlen s; 0;;
fun makeLongCombo()= set combo = _CBcombo _CRcombo _channel win 150 10 120 100 CB_NOEDIT "start" @onLongCombo 0; _ADDcombo combo nil twice "a" 11; 0;;
fun cfill()= _ADDcombo combo nil "pear"; _ADDcombo combo nil "apple"; _ADDcombo combo 0 "fig"; 0;;
fun cget()= say pair _GETcombo combo;;
fun cpos(s)= sayI _POScombo combo s;;
fun csel(i)= say if nil == _SELcombo combo i then "refused" else "selected"; cget;;
fun cselMinus()= csel (0-1);;
fun cssel(s)= say if nil == _SSELcombo combo s then "refused" else "selected"; cget;;
fun ccount()= sayI _GETcomboCount combo;;
fun cnils()= sayI _GETcomboCount nil; _SELcombo nil 0; say pair _GETcombo nil; 0;;
fun citems(i)= if i >= _GETcomboCount combo then "" else (_SELcombo combo i; strcat pair _GETcombo combo strcat ";" citems i + 1);;
fun call()= say citems 0;;
)";

class ListPackage : public Gfx2DScriptTest {
 protected:
  // A press and release at the client point of the window.
  void ClickAt(WndHandle w, int x, int y, uint32_t gap = 1000) {
    int sx = x, sy = y;
    // Pointer input is in screen coordinates, so the client point is converted in copies first.
    WndClientToScreen(w, &sx, &sy);
    InputPointer(sx, sy);
    InputButton(kInputLeft, true, time_ += gap);
    InputButton(kInputLeft, false, time_ += 10);
  }
  // The client y of a row's middle.
  static int RowY(WndHandle list, int row) {
    // Finds the row height by asking for the item at each y going down, with y in the high half of
    // the parameter. The first y that answers item 1 is the height of row 0: with 16, row 2 gives
    // 2 * 16 + 8 = 40. The list needs at least two items and must not be scrolled.
    int64_t h = 0;
    for (int y = 0; y < 100 && h == 0; y++)
      if (WndSend(list, kMsgListItemFromPoint, 0, static_cast<intptr_t>(y) << 16) == 1) h = y;
    return row * static_cast<int>(h) + static_cast<int>(h) / 2;
  }
  // The clock of the injected clicks. It runs forward through a whole test, so each press is timed
  // against the one before.
  uint32_t time_ = 0;
};
INSTANTIATE_NATIVE_TEST(ListPackage);

TEST_P(ListPackage, ItemsGoWhereTheirPositionsSayAndAreFoundWhole) {
  Gfx2DScript s(kLists);
  Stress();
  ASSERT_EQ(s.Run("window"), 0);
  ASSERT_EQ(s.Run("makeList 0"), 0);
  // Traces the position rules: nil puts beta in the empty list, 0 puts alpha before it, 99 is past
  // the end and appends delta, 2 puts gamma before delta, and 4 equals the count and appends
  // epsilon.
  ASSERT_EQ(s.Run("fill"), 0);
  // The cases share one list and run in order, so each starts from the state the last one left.
  // The natives pos and sdel want the whole text, while ssel takes a beginning: "eps" finds
  // epsilon but "del" deletes nothing. A miss or a position too high keeps the selection, and -1
  // clears it although it prints the same complaint. In the last case 2^16 = 65536 characters go
  // in and 32999 come back.
  struct Case {
    const char* command;
    const char* printed;
  } cases[] = {
      {"all", "0 alpha;1 beta;2 gamma;3 delta;4 epsilon;\n"},
      {"count", "5\n"},
      {"pos \"gamma\"", "2\n"},
      {"pos \"gam\"", "nil\n"},
      {"ssel \"delta\"", "3 delta\n"},
      {"ssel \"eps\"", "4 epsilon\n"},
      {"ssel \"zzz\"", "4 epsilon\n"},
      {"sel 9", "Wrong position in select_list_item\n4 epsilon\n"},
      {"selMinus", "Wrong position in select_list_item\nnil\n"},
      {"del 9", "0 alpha;1 beta;2 gamma;3 delta;4 epsilon;\n"},
      {"del 1", "0 alpha;1 gamma;2 delta;3 epsilon;\n"},
      {"sdel \"delta\"", "0 alpha;1 gamma;2 epsilon;\n"},
      {"sdel \"del\"", "0 alpha;1 gamma;2 epsilon;\n"},
      {"msel", "\n"},
      {"nils", "DBG listbox NIL\nnil\n_add_list_item : Object ListBox is NIL\n_ADDlist string is NIL\nnil\n"},
      {"long", "32999\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(s.Run(c.command), 0) << c.command;
    EXPECT_EQ(s.Printed(), c.printed) << c.command;
  }
}

TEST_P(ListPackage, ClicksAndDoubleClicksOfTheUserRunTheReflexes) {
  Gfx2DScript s(kLists);
  Stress();
  ASSERT_EQ(s.Run("window"), 0);
  ASSERT_EQ(s.Run("makeList 0"), 0);
  ASSERT_EQ(s.Run("fill"), 0);
  WndHandle list = ChildOfClass(kListBoxClass);
  ASSERT_NE(list, 0u);
  // Sets a selection other than the one clicked next, so the click below has something to change.
  ASSERT_EQ(s.Run("sel 1"), 0);
  EXPECT_EQ(s.Printed(), "1 beta\n");  // no reflex for the script's own choice
  ClickAt(list, 20, RowY(list, 2));
  EXPECT_EQ(s.Printed(), "click 2 gamma\n");
  // The second press of a double click is the double click alone.
  ClickAt(list, 20, RowY(list, 2), 100);
  EXPECT_EQ(s.Printed(), "double 2 gamma\n");
  // Below the last item: no item, no reflex.
  ClickAt(list, 20, 95);
  EXPECT_EQ(s.Printed(), "");
  // Keys move the selection as the user's act.
  InputKey(kVkDown, 0x50, true, true);
  EXPECT_EQ(s.Printed(), "click 3 delta\n");
}

TEST_P(ListPackage, FilesDroppedOnAListReachItsDropReflex) {
  Gfx2DScript s(kLists);
  Stress();
  ASSERT_EQ(s.Run("window"), 0);
  ASSERT_EQ(s.Run("makeDropTarget"), 0);
  // The drop point is given on the screen, five pixels inside the list's window, so that the list
  // is the window it lands on.
  Rect r = WndWindowRect(ChildOfClass(kListBoxClass));
  InputDrop(r.left + 5, r.top + 5, {"/tmp/a", "/tmp/b", "/tmp/c"});
  EXPECT_EQ(s.Printed(), "drop 3\n");
}

TEST_P(ListPackage, MultipleSelectionsComeInAscendingPositions) {
  Gfx2DScript s(kLists);
  Stress();
  ASSERT_EQ(s.Run("window"), 0);
  ASSERT_EQ(s.Run("makeMultiple"), 0);
  ASSERT_EQ(s.Run("fill"), 0);
  WndHandle list = ChildOfClass(kListBoxClass);
  // With the extended style a plain click replaces the selection and a click with Control held
  // adds to it, which the clicks below rely on.
  EXPECT_NE(WndStyle(list) & kListExtendedSel, 0u);
  ASSERT_EQ(s.Run("sel 1"), 0);
  // The single-selection native refuses even a valid position on a multiple list. The read that
  // follows still answers, with item 0.
  EXPECT_EQ(s.Printed(), "Wrong position in select_list_item\n0 alpha\n");
  ClickAt(list, 20, RowY(list, 3));
  // Control has to be down before the second click, or beta would replace delta. It is released
  // afterwards so that the key does not stay held.
  InputKey(kVkControl, 0x1D, false, true);
  ClickAt(list, 20, RowY(list, 1));
  InputKey(kVkControl, 0x1D, false, false);
  // The reflexes come in click order, 3 before 1, while msel below gives the same two items by
  // position.
  EXPECT_EQ(s.Printed(), "click 3 delta\nclick 1 beta\n");
  ASSERT_EQ(s.Run("msel"), 0);
  EXPECT_EQ(s.Printed(), "1 beta;3 delta;\n");
}

TEST_P(ListPackage, ComboItemsSelectionsAndTheirRefusals) {
  Gfx2DScript s(kLists);
  Stress();
  ASSERT_EQ(s.Run("window"), 0);
  ASSERT_EQ(s.Run("makeDropList"), 0);
  // Two appends and one insert at 0 give fig, pear, apple. Without CB_SORT the appended items keep
  // the order they came in.
  ASSERT_EQ(s.Run("cfill"), 0);
  // These also build on each other. At first nothing is selected, whatever the initial text
  // "start" says. The call case then leaves item 2 selected, and refused choices keep it, except
  // -1, which clears the selection and yet returns nil like a refusal. Both cpos and cssel need
  // the whole text, unlike ssel on a list. The last message has no line end of its own, so the nil
  // follows it directly.
  struct Case {
    const char* command;
    const char* printed;
  } cases[] = {
      {"cget", "-1 nil\n"},
      {"call", "0 fig;1 pear;2 apple;\n"},
      {"ccount", "3\n"},
      {"cpos \"pear\"", "1\n"},
      {"cpos \"pe\"", "nil\n"},
      {"cssel \"apple\"", "selected\n2 apple\n"},
      {"cssel \"ap\"", "refused\n2 apple\n"},
      {"csel 7", "refused\n2 apple\n"},
      {"cselMinus", "refused\n-1 nil\n"},
      {"cnils",
       "GetComboCount : Combo Box is NIL\nnil\nSelectCombo : Combo Box is NIL\n"
       "GetComboSelection : Combo Box is NILnil\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(s.Run(c.command), 0) << c.command;
    EXPECT_EQ(s.Printed(), c.printed) << c.command;
  }
}

TEST_P(ListPackage, ASortingComboAppendsInOrder) {
  Gfx2DScript s(kLists);
  Stress();
  ASSERT_EQ(s.Run("window"), 0);
  ASSERT_EQ(s.Run("makeSorted"), 0);
  ASSERT_EQ(s.Run("cfill"), 0);
  ASSERT_EQ(s.Run("call"), 0);
  // Apple is added after pear but sorts before it. Fig was given position 0 and stays there, so an
  // explicit position overrides the sorting.
  EXPECT_EQ(s.Printed(), "0 fig;1 apple;2 pear;\n");
}

TEST_P(ListPackage, TheDroppedListIsAPopupAndAChoiceRunsTheReflex) {
  Gfx2DScript s(kLists);
  Stress();
  ASSERT_EQ(s.Run("window"), 0);
  ASSERT_EQ(s.Run("makeDropList"), 0);
  ASSERT_EQ(s.Run("cfill"), 0);
  WndHandle combo = ChildOfClass(kComboBoxClass);
  ASSERT_NE(combo, 0u);
  Rect field = WndWindowRect(combo);
  // The script asked for a height of 100, but the closed box takes less of it.
  EXPECT_LT(field.height(), 100);  // the rest is the list's room
  ClickAt(combo, 10, 5);
  ASSERT_EQ(WndSend(combo, kMsgComboGetDroppedState, 0, 0), 1);
  // Asking for the children of window 0 gives the top-level windows, and the list that has just
  // opened is the front one. Being parentless, it is not clipped to the box or its window.
  WndHandle dropped = WndChildren(0).front();
  EXPECT_EQ(WndParent(dropped), 0u);
  EXPECT_EQ(WndWindowRect(dropped).top, field.bottom);
  // The second row.
  int row = WndClientRect(dropped).height() / 3;
  // Three items fill the list's client area, so a third of its height is one row, and a row and a
  // half down is the middle of pear.
  ClickAt(dropped, 10, row + row / 2);
  EXPECT_EQ(WndSend(combo, kMsgComboGetDroppedState, 0, 0), 0);
  // Reading the output here also empties it, so the check after Escape sees just what the second
  // opening printed.
  EXPECT_EQ(s.Printed(), "combo 1 pear\n");
  EXPECT_EQ(WndText(combo), "pear");
  // Escape closes without a choice.
  ClickAt(combo, 10, 5);
  InputKey(kVkEscape, 0x01, false, true);
  EXPECT_EQ(WndSend(combo, kMsgComboGetDroppedState, 0, 0), 0);
  EXPECT_EQ(s.Printed(), "");
}

// An item longer than the reflex's old 1,024-byte buffer reaches it whole.
TEST_P(ListPackage, AComboChoiceReachesTheReflexWhole) {
  Gfx2DScript s(kLists);
  Stress();
  ASSERT_EQ(s.Run("window"), 0);
  // The single item has 2^11 = 2048 characters. Its reflex prints the length instead of the text,
  // so a shortened string shows up as a smaller number.
  ASSERT_EQ(s.Run("makeLongCombo"), 0);
  WndHandle combo = ChildOfClass(kComboBoxClass);
  ASSERT_NE(combo, 0u);
  ClickAt(combo, 10, 5);
  WndHandle dropped = WndChildren(0).front();
  // With one item in the list, a point three pixels down is sure to be in its row.
  ClickAt(dropped, 10, 3);
  EXPECT_EQ(s.Printed(), "combo 2048\n");
}

TEST_P(ListPackage, ADropDownBoxEditsItsTextAndShowsTheChoice) {
  Gfx2DScript s(kLists);
  Stress();
  ASSERT_EQ(s.Run("window"), 0);
  ASSERT_EQ(s.Run("makeDropDown"), 0);
  ASSERT_EQ(s.Run("cfill"), 0);
  WndHandle combo = ChildOfClass(kComboBoxClass);
  // The low two bits of the style hold the kind of box. Flags of 0 give the kind with an edit
  // part, CB_NOEDIT the one without.
  ASSERT_EQ(WndStyle(combo) & 3u, kComboDropDown);
  std::vector<WndHandle> inside = WndChildren(combo);
  // The edit is the one child. The list is a top-level window, so it does not appear here.
  ASSERT_EQ(inside.size(), 1u);
  WndHandle edit = inside[0];
  char text[64] = {};
  // The size passed along bounds the copy, so a longer text would be cut to fit the 64 bytes.
  WndSend(edit, kMsgGetText, sizeof(text), reinterpret_cast<intptr_t>(text));
  EXPECT_STREQ(text, "start");
  // A click in the edit part edits; typing changes the text, not the choice.
  Rect r = WndWindowRect(edit);
  // The rectangle is already in screen coordinates, so ClickAt, which converts from client ones,
  // does not fit. The clock still moves on by 1000, which keeps this click from pairing with
  // another.
  InputPointer(r.left + 3, r.top + 3);
  InputButton(kInputLeft, true, time_ += 1000);
  InputButton(kInputLeft, false, time_ += 10);
  EXPECT_EQ(WndFocus(), edit);
  InputText("!");
  WndSend(edit, kMsgGetText, sizeof(text), reinterpret_cast<intptr_t>(text));
  // Where the click put the caret depends on the font, so the test looks for the character
  // anywhere in the text.
  EXPECT_EQ(std::string(text).find('!') != std::string::npos, true);
  EXPECT_EQ(WndSend(combo, kMsgComboGetDroppedState, 0, 0), 0);
  EXPECT_EQ(s.Printed(), "");
  // The button drops the list; a choice shows in the edit.
  Rect field = WndWindowRect(combo);
  // Four pixels in from the right edge is on the drop button and clear of the edit part.
  InputPointer(field.right - 4, field.top + 4);
  InputButton(kInputLeft, true, time_ += 1000);
  InputButton(kInputLeft, false, time_ += 10);
  ASSERT_EQ(WndSend(combo, kMsgComboGetDroppedState, 0, 0), 1);
  WndHandle dropped = WndChildren(0).front();
  int row = WndClientRect(dropped).height() / 3;
  // Two rows and a half down is the middle of the third row, apple.
  ClickAt(dropped, 10, 2 * row + row / 2);
  EXPECT_EQ(s.Printed(), "combo 2 apple\n");
  WndSend(edit, kMsgGetText, sizeof(text), reinterpret_cast<intptr_t>(text));
  // The choice replaces the whole text, including the typed character.
  EXPECT_STREQ(text, "apple");
}

}  // namespace
