// The layer's list family and menus by their messages and calls: what each
// answers, table by table, and what the user's pointer and keys notify.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/controls/tree_view.h"
#include "platform/menus/menus.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

std::vector<uint32_t> commands;  // code << 16 | id
std::vector<int32_t> notices;    // WM_NOTIFY codes

// A window procedure is a plain function and cannot reach the fixture, so it records into a vector
// at file level and passes the message on.
intptr_t Parent(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == kMsgCommand) commands.push_back(static_cast<uint32_t>(wparam));
  return WndDefaultProc(window, message, wparam, lparam);
}

// Appends a list view row "row N" as item N.
void AddRow(WndHandle view, int n) {
  ListViewItem item;
  item.mask = kItemText;
  item.item = n;
  // The item holds just a pointer to these letters, so the string has to outlive the send below.
  std::string text = "row " + std::to_string(n);
  item.text = text.c_str();
  WndSend(view, kMsgListViewInsertItem, 0, reinterpret_cast<intptr_t>(&item));
}

class Lists : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ControlsRegisterClasses());
    // The static registers the class once for the whole program, while its result is checked again
    // in each test.
    static const bool registered = WndRegisterClassEx({"ListsTestParent", Parent, 0, -1, 0});
    ASSERT_TRUE(registered);
    WndCreateInfo info;
    info.class_name = "ListsTestParent";
    info.style = kStyleVisible;
    info.x = 0, info.y = 0, info.width = 400, info.height = 300;
    parent_ = WndCreateWindow(info);
    // Emptied after the window is made, so nothing left from an earlier test or from the creation
    // is counted.
    commands.clear();
    InputReset();
  }
  // Children that a test leaves open are destroyed along with their parent.
  void TearDown() override { WndDestroy(parent_); }
  // The size of 150 by 100 is relied on below: searches for a cell stop at these limits, and a
  // pointer at y 200 counts as below the list.
  WndHandle Child(const char* class_name, uint32_t style) {
    WndCreateInfo info;
    info.class_name = class_name;
    info.style = kStyleChild | kStyleVisible | style;
    info.x = 10, info.y = 10, info.width = 150, info.height = 100;
    info.parent = parent_;
    return WndCreateWindow(info);
  }
  // The signed wparam lets callers pass -1 for "before the first" or "at the end". A null text
  // gives an lparam of 0.
  static intptr_t Text(WndHandle w, uint32_t message, intptr_t wparam, const char* text) {
    return WndSend(w, message, static_cast<uintptr_t>(wparam), reinterpret_cast<intptr_t>(text));
  }
  WndHandle parent_ = 0;
};

TEST_F(Lists, ListBoxMessages) {
  WndHandle list = Child(kListBoxClass, kListNotify);
  // The rows run in order on one list and build on each other. After the first three it holds
  // alpha, beta, Gamma. Later "al" selects item 0, and deleting that item answers the 2 left and
  // clears the selection.
  struct Case {
    uint32_t message;
    intptr_t wparam;
    const char* text;
    intptr_t lparam;
    intptr_t answer;
  } cases[] = {
      {kMsgListAddString, 0, "beta", 0, 0},
      {kMsgListInsertString, 0, "alpha", 0, 0},
      {kMsgListInsertString, -1, "Gamma", 0, 2},
      {kMsgListInsertString, 9, "far", 0, kListError},
      {kMsgListGetCount, 0, nullptr, 0, 3},
      {kMsgListFindStringExact, -1, "gamma", 0, 2},  // without regard to case
      {kMsgListFindStringExact, -1, "gam", 0, kListError},
      {kMsgListFindString, -1, "be", 0, 1},
      {kMsgListFindString, 1, "", 0, 2},  // after the start, round
      {kMsgListGetTextLength, 1, nullptr, 0, 4},
      {kMsgListGetTextLength, 3, nullptr, 0, kListError},
      {kMsgListSetCurSel, 2, nullptr, 0, 2},
      {kMsgListGetSelection, 0, nullptr, 0, 2},
      {kMsgListSetCurSel, 7, nullptr, 0, kListError},
      {kMsgListGetSelection, 0, nullptr, 0, 2},  // a wrong position changes nothing
      {kMsgListSetCurSel, -1, nullptr, 0, kListError},
      {kMsgListGetSelection, 0, nullptr, 0, -1},  // -1 clears
      {kMsgListSelectString, -1, "al", 0, 0},
      {kMsgListGetSelCount, 0, nullptr, 0, kListError},  // a single selection
      {kMsgListSetSel, 1, nullptr, 0, kListError},
      {kMsgListDeleteString, 0, nullptr, 0, 2},
      {kMsgListGetSelection, 0, nullptr, 0, -1},
      {kMsgListDeleteString, 5, nullptr, 0, kListError},
      {kMsgListResetContent, 0, nullptr, 0, 0},
      {kMsgListGetCount, 0, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    // A row with text sends its pointer; the others send the plain number.
    intptr_t lparam = c.text != nullptr ? reinterpret_cast<intptr_t>(c.text) : c.lparam;
    EXPECT_EQ(WndSend(list, c.message, static_cast<uintptr_t>(c.wparam), lparam), c.answer)
        << std::hex << c.message << " " << std::dec << c.wparam;
  }
  EXPECT_TRUE(commands.empty());  // the owner's messages notify nothing
}

TEST_F(Lists, ExtendedSelectionsAndTheUsersClicks) {
  WndHandle list = Child(kListBoxClass, kListNotify | kListExtendedSel);
  for (const char* t : {"a", "b", "c", "d"}) Text(list, kMsgListAddString, 0, t);
  // The wparam says whether to select and the lparam which item, so items 1 and 3 are selected
  // without touching each other.
  EXPECT_EQ(WndSend(list, kMsgListSetSel, 1, 1), 0);
  EXPECT_EQ(WndSend(list, kMsgListSetSel, 1, 3), 0);
  EXPECT_EQ(WndSend(list, kMsgListGetSelCount, 0, 0), 2);
  int32_t selected[4] = {};
  // The wparam is the room in the array, counted in items. Two are selected, so two places are
  // filled, in rising order, and the answer says how many.
  EXPECT_EQ(WndSend(list, kMsgListGetSelItems, 4, reinterpret_cast<intptr_t>(selected)), 2);
  EXPECT_EQ(selected[0], 1);
  EXPECT_EQ(selected[1], 3);
  // Setting the one current item belongs to single-selection lists and is refused here.
  EXPECT_EQ(WndSend(list, kMsgListSetCurSel, 0, 0), kListError);
  // A click selects one item alone and notifies, a double click notifies.
  int x = 5, y = 5;
  // The pointer is given in screen coordinates, so the client point is converted in place first.
  WndClientToScreen(list, &x, &y);
  InputPointer(x, y);
  InputButton(kInputLeft, true, 1000);
  InputButton(kInputLeft, false, 1010);
  EXPECT_EQ(WndSend(list, kMsgListGetSelCount, 0, 0), 1);
  // This press comes 100 after the first one at the same spot, which makes it a double click.
  InputButton(kInputLeft, true, 1100);
  InputButton(kInputLeft, false, 1110);
  uint16_t id = ControlId(list);
  // Each click leaves one notice: the second press reports the double click and no further
  // selection change. The selections set by message above do not appear.
  EXPECT_EQ(commands, (std::vector<uint32_t>{kNotifyListSelChange << 16 | id, kNotifyListDoubleClick << 16 | id}));
}

TEST_F(Lists, ADragWithTheButtonDownSelectsByStyleAndScrollsAtTheEdge) {
  struct Case {
    uint32_t style;
    std::vector<int> selected;  // after a press on item 1 and a drag to item 3
  } cases[] = {
      {kListNotify, {3}},
      {kListNotify | kListExtendedSel, {1, 2, 3}},
      {kListNotify | kListMultipleSel, {1}},  // a press toggles, a drag does not select
      {kListNotify | kListNoSel, {}},
  };
  for (const Case& c : cases) {
    WndHandle list = Child(kListBoxClass, c.style);
    for (int i = 0; i < 30; i++) Text(list, kMsgListAddString, 0, std::to_string(i).c_str());
    // Finds the height of a row as the first y where item 1 begins. With rows of 16 it stops at
    // 16, so the press at 17 falls on item 1 and the drag to 49 on item 3. The message takes x in
    // the low word and y in the high word.
    int row = 1;
    while (WndSend(list, kMsgListItemFromPoint, 0, 5 | row << 16) != 1) row++;
    // The coordinates are copies, so the conversion can overwrite them without changing the
    // caller's values.
    auto at = [list](int x, int y) {
      WndClientToScreen(list, &x, &y);
      InputPointer(x, y);
    };
    commands.clear();
    at(5, row + 1);
    InputButton(kInputLeft, true, 2000);
    at(5, 3 * row + 1);
    std::vector<int> selected;
    // The button is still down here, so this is the selection during the drag, not after the
    // release.
    for (int i = 0; i < 30; i++)
      if (WndSend(list, kMsgListGetSel, static_cast<uintptr_t>(i), 0) == 1) selected.push_back(i);
    EXPECT_EQ(selected, c.selected) << std::hex << c.style;
    // Each change the drag made was notified; below the list it scrolls.
    bool picks = c.style == kListNotify || (c.style & kListExtendedSel) != 0;
    // The pointer jumps from item 1 to item 3 in one move, so a list that follows it notifies once
    // for the press and once for the move. The toggling list notifies for the press alone.
    EXPECT_EQ(commands.size(), c.style & kListNoSel ? 0u : picks ? 2u : 1u) << std::hex << c.style;
    at(5, 200);
    EXPECT_EQ(WndSend(list, kMsgListGetTopIndex, 0, 0) > 0, picks) << std::hex << c.style;
    // Released before the list goes, so the next style starts with the button up.
    InputButton(kInputLeft, false, 2010);
    WndDestroy(list);
  }
}

TEST_F(Lists, TreesAndListViewsShowAVerticalBarWhileTheirRowsOverflow) {
  struct Case {
    const char* class_name;
    std::function<void(WndHandle, int)> add;
    std::function<void(WndHandle)> clear;
    std::function<int(WndHandle, int y)> row_at;  // the row index under a client y, -1 none
  } cases[] = {
      {kTreeViewClass,
       [](WndHandle w, int i) {
         TreeInsert in;
         in.item.mask = kTreeItemText;
         std::string text = "item " + std::to_string(i);
         in.item.text = text.c_str();
         WndSend(w, kMsgTreeInsertItem, 0, reinterpret_cast<intptr_t>(&in));
       },
       [](WndHandle w) { WndSend(w, kMsgTreeDeleteItem, 0, kTreeRoot); },
       [](WndHandle w, int y) {
         TreeHit hit{5, y, 0};
         // A miss answers 0. The walk stops at 0 without comparing it, so a miss falls through to
         // -1.
         uint32_t item = static_cast<uint32_t>(WndSend(w, kMsgTreeHitTest, 0, reinterpret_cast<intptr_t>(&hit)));
         int index = 0;
         for (uint32_t i = static_cast<uint32_t>(WndSend(w, kMsgTreeGetNextItem, kTreeNextRoot, 0)); i != 0;
              i = static_cast<uint32_t>(WndSend(w, kMsgTreeGetNextItem, kTreeNext, i)), index++)
           if (i == item) return index;
         return -1;
       }},
      {kListViewClass,
       [](WndHandle w, int i) {
         // The column goes in with the first row, since a report shows its rows in columns.
         if (i == 0) {
           ListViewColumn column{kColumnWidth | kColumnText, kFormatLeft, 100, "name", 0};
           WndSend(w, kMsgListViewInsertColumn, 0, reinterpret_cast<intptr_t>(&column));
         }
         AddRow(w, i);
       },
       [](WndHandle w) { WndSend(w, kMsgListViewDeleteAllItems, 0, 0); },
       [](WndHandle w, int y) {
         // The list view answers with the index itself, so no walk is needed as for the tree.
         ListViewHit hit{5, y, -1, -1};
         return static_cast<int>(WndSend(w, kMsgListViewHitTest, 0, reinterpret_cast<intptr_t>(&hit)));
       }},
  };
  for (const Case& c : cases) {
    // The names are compared by address, which works because the table entry was made from the
    // same constant.
    WndHandle w = Child(c.class_name, c.class_name == kListViewClass ? kListViewReport : 0);
    // (a tree sets its bars at its next paint)
    c.add(w, 0);
    WndUpdate(w);
    EXPECT_FALSE(WndScrollBar(w, kScrollVertical).shown) << c.class_name;
    for (int i = 1; i < 40; i++) c.add(w, i);
    WndUpdate(w);
    ScrollBar bar = WndScrollBar(w, kScrollVertical);
    ASSERT_TRUE(bar.shown) << c.class_name;
    // Looked for rather than taken as 0, because a report's header covers the top of the view.
    int first_y = 0;
    while (c.row_at(w, first_y) < 0) first_y++;
    // A bar's codes and the wheel move the first row shown, within the range.
    struct Step {
      uint32_t message;
      uintptr_t wparam;
      int pos;
    } steps[] = {
        {kMsgVScroll, 1, 1},                                        // a line down
        {kMsgVScroll, 7, bar.max},                                  // the bottom
        {kMsgVScroll, 1, bar.max},                                  // no further
        {kMsgVScroll, 6, 0},                                        // the top
        {kMsgVScroll, 5 | 4u << 16, 4},                             // the thumb
        {kMsgMouseWheel, static_cast<uintptr_t>(0xFF88) << 16, 7},  // a notch down
        {kMsgMouseWheel, 240u << 16, 1},                            // two up
    };
    // Each step starts where the one before left the bar. The thumb's position is in the high
    // word, so it lands on 4. The wheel's 0xFF88 is -120 as a signed word, one notch of three
    // rows, giving 7; 240 is two notches the other way, giving 1.
    for (const Step& s : steps) {
      WndSend(w, s.message, s.wparam, 0);
      // A vertical position counts rows, so it equals the index of the first row shown. Checking
      // both catches a bar that moves without its rows.
      EXPECT_EQ(WndScrollBar(w, kScrollVertical).pos, s.pos) << c.class_name << " " << s.wparam;
      EXPECT_EQ(c.row_at(w, first_y), s.pos) << c.class_name << " " << s.wparam;
    }
    // At the bottom the last row is the last one shown.
    WndSend(w, kMsgVScroll, 7, 0);
    // The view has room for a few of the 40 rows, so at the bottom even the row half way down must
    // be a late one.
    EXPECT_EQ(c.row_at(w, first_y + (WndClientRect(w).height() - first_y) / 2) > 20, true) << c.class_name;
    c.clear(w);
    // The view was scrolled to its end when the rows went, so the bar has to vanish from there
    // too.
    WndUpdate(w);
    EXPECT_FALSE(WndScrollBar(w, kScrollVertical).shown) << c.class_name;
    WndDestroy(w);
  }
}

TEST_F(Lists, RowsWiderThanTheViewScrollSideways) {
  WndHandle tree = Child(kTreeViewClass, 0);
  // Sixty wide letters do not fit in a view of 150 pixels, while "short" does.
  std::string wide(60, 'w');
  TreeInsert in;
  in.item.mask = kTreeItemText;
  in.item.text = "short";
  WndSend(tree, kMsgTreeInsertItem, 0, reinterpret_cast<intptr_t>(&in));
  WndUpdate(tree);
  EXPECT_FALSE(WndScrollBar(tree, kScrollHorizontal).shown);
  in.item.text = wide.c_str();
  WndSend(tree, kMsgTreeInsertItem, 0, reinterpret_cast<intptr_t>(&in));
  WndUpdate(tree);
  ScrollBar bar = WndScrollBar(tree, kScrollHorizontal);
  ASSERT_TRUE(bar.shown);
  EXPECT_GT(bar.max, 0);
  WndSend(tree, kMsgHScroll, 7, 0);
  EXPECT_EQ(WndScrollBar(tree, kScrollHorizontal).pos, bar.max);
  WndSend(tree, kMsgTreeDeleteItem, 0, kTreeRoot);
  WndUpdate(tree);
  EXPECT_FALSE(WndScrollBar(tree, kScrollHorizontal).shown);

  // A report's columns move under the header: a press finds the column
  // shown there.
  WndHandle view = Child(kListViewClass, kListViewReport);
  for (const char* name : {"a", "b", "c"}) {
    // Three columns of 100 make 300 pixels in a view of at most 150, so about half of them is out
    // of sight.
    ListViewColumn column{kColumnWidth | kColumnText, kFormatLeft, 100, name, 0};
    WndSend(view, kMsgListViewInsertColumn, 9, reinterpret_cast<intptr_t>(&column));
  }
  AddRow(view, 0);
  ASSERT_TRUE(WndScrollBar(view, kScrollHorizontal).shown);
  int row_y = 0;
  // row_y is held by reference because the search below goes on changing it until the point is
  // under the header. A sub_item left at -1 means no column was hit.
  auto column_at = [view, &row_y](int x) {
    ListViewHit hit{x, row_y, -1, -1};
    WndSend(view, kMsgListViewHitTest, 0, reinterpret_cast<intptr_t>(&hit));
    return hit.sub_item;
  };
  while (row_y < 100 && column_at(5) < 0) row_y++;
  // At the end the view is moved by about 150, so x 5 shows about 155, in column 1. A page back
  // returns to column 0. The thumb counts units of eight pixels: 13 of them are 104, and x 5 then
  // shows 109, again column 1.
  struct Step {
    uintptr_t code;
    int column_at_left;
  } steps[] = {{6, 0}, {7, 1}, {2, 0}, {5 | 13u << 16, 1}};  // top, bottom, a page back, the thumb
  for (const Step& s : steps) {
    WndSend(view, kMsgHScroll, s.code, 0);
    EXPECT_EQ(column_at(5), s.column_at_left) << s.code;
  }
  WndSend(view, kMsgHScroll, 7, 0);
  EXPECT_EQ(column_at(WndClientRect(view).width() - 8), 2);  // the last column ends at the right
}

TEST_F(Lists, ListAndSmallIconViewsLayTheirItemsOutInCells) {
  struct Case {
    uint32_t look;
    bool down_columns;  // the list view fills columns, the small-icon view rows
  } cases[] = {{kListViewList, true}, {kListViewSmallIcon, false}};
  for (const Case& c : cases) {
    WndHandle view = Child(kListViewClass, c.look);
    for (int i = 0; i < 30; i++) AddRow(view, i);
    auto at = [view](int x, int y) {
      ListViewHit hit{x, y, -1, -1};
      return static_cast<int>(WndSend(view, kMsgListViewHitTest, 0, reinterpret_cast<intptr_t>(&hit)));
    };
    // The next cell sideways and the next one down.
    int x = 2, y = 2;
    while (x < 150 && at(x, 2) == 0) x++;
    while (y < 100 && at(2, y) == 0) y++;
    // Both searches stopped at the first pixel beyond item 0. If a column holds six items, the
    // list view finds item 1 below and item 6 beside; the small-icon view finds item 1 beside and
    // the first item of its second row below.
    int along = at(x, 2), down = at(2, y);
    EXPECT_EQ(c.down_columns ? down : along, 1) << c.look;
    EXPECT_GT(c.down_columns ? along : down, 1) << c.look;
    // Items that fill columns run off to the right and items that fill rows run off the bottom, so
    // each look shows one bar and not the other.
    EXPECT_EQ(WndScrollBar(view, kScrollHorizontal).shown, c.down_columns) << c.look;
    EXPECT_EQ(WndScrollBar(view, kScrollVertical).shown, !c.down_columns) << c.look;
    // A line on moves the first cell shown by a column's or a row's items.
    if (c.down_columns) {
      // The bar moves in units of eight pixels, so the second column may not land exactly on the
      // edge. If it began at 100, the position is 12 and the move 96; the column then begins at 4
      // and is tested at 6.
      WndSend(view, kMsgHScroll, 5 | static_cast<uintptr_t>(x / 8) << 16, 0);
      EXPECT_EQ(at(x - x / 8 * 8 + 2, 2), along) << c.look;
    } else {
      // Here a line is a whole row of cells, so the item that was one row down is now in the
      // corner.
      WndSend(view, kMsgVScroll, 1, 0);
      EXPECT_EQ(at(2, 2), down) << c.look;
    }
    WndDestroy(view);
  }
}

TEST_F(Lists, KeysOfListsThatSelectSeveral) {
  struct Step {
    uint32_t key;
    bool control, shift;
    std::vector<int> selected;
  };
  // The caret starts on item 0. In the extended list it goes to 1, then with Control to 2 and 3,
  // where Space adds 3. Shift+Up takes it to 2 with 3 as the anchor, and the plain Space keeps 2
  // alone. In the multiple list Space toggles 1, End moves to 4, and two more presses switch 4 on
  // and off.
  struct Case {
    uint32_t style;
    std::vector<Step> steps;
  } cases[] = {
      {kListExtendedSel,
       {
           {kVkDown, false, false, {1}},
           {kVkDown, true, false, {1}},  // Control moves the caret alone
           {kVkDown, true, false, {1}},
           {kVkSpace, true, false, {1, 3}},  // and Control+Space toggles there
           {kVkUp, false, true, {2, 3}},     // Shift extends from the anchor
           {kVkSpace, false, false, {2}},
       }},
      {kListMultipleSel,
       {
           {kVkDown, false, false, {}},  // the arrows move the caret alone
           {kVkSpace, false, false, {1}},
           {kVkEnd, false, false, {1}},
           {kVkSpace, false, false, {1, 4}},
           {kVkSpace, false, false, {1}},
       }},
  };
  auto key = [](uint32_t vk, bool down) { InputKey(vk, 0, false, down); };
  for (const Case& c : cases) {
    WndHandle list = Child(kListBoxClass, kListNotify | c.style);
    for (const char* t : {"a", "b", "c", "d", "e"}) Text(list, kMsgListAddString, 0, t);
    // Keys go to the window with the focus, so each new list needs it before the steps.
    WndSetFocus(list);
    for (const Step& s : c.steps) {
      // The modifiers go down before the key and up after it, so none is still held when the next
      // step begins.
      if (s.control) key(kVkControl, true);
      if (s.shift) key(kVkShift, true);
      key(s.key, true);
      key(s.key, false);
      if (s.shift) key(kVkShift, false);
      if (s.control) key(kVkControl, false);
      std::vector<int> selected;
      for (int i = 0; i < 5; i++)
        if (WndSend(list, kMsgListGetSel, static_cast<uintptr_t>(i), 0) == 1) selected.push_back(i);
      EXPECT_EQ(selected, s.selected) << std::hex << c.style << " key " << s.key;
    }
    WndDestroy(list);
  }
}

TEST_F(Lists, ListViewKeysMoveTheSelectionAndKeepItInView) {
  struct Step {
    uint32_t key;
    int selected;
    bool scrolled;  // the bar of the view's scrolling off its start
  };
  // Unlike the list box, a view with nothing selected takes item 0 on the first arrow and moves
  // from the second on. In a report the right arrow leaves the selection alone. End reaches 29,
  // the last of 30 rows.
  struct Case {
    uint32_t look;
    int bar;
    std::vector<Step> steps;
  } cases[] = {
      {kListViewReport,
       kScrollVertical,
       {{kVkDown, 0, false},
        {kVkDown, 1, false},
        {kVkRight, 1, false},
        {kVkEnd, 29, true},
        {kVkUp, 28, true},
        {kVkHome, 0, false}}},
      {kListViewList, kScrollHorizontal, {{kVkDown, 0, false}, {kVkEnd, 29, true}, {kVkHome, 0, false}}},
      {kListViewSmallIcon,
       kScrollVertical,
       {{kVkRight, 0, false}, {kVkRight, 1, false}, {kVkLeft, 0, false}, {kVkEnd, 29, true}}},
  };
  for (const Case& c : cases) {
    WndHandle view = Child(kListViewClass, c.look);
    for (int i = 0; i < 30; i++) AddRow(view, i);
    WndSetFocus(view);
    for (const Step& s : c.steps) {
      InputKey(s.key, 0, false, true);
      InputKey(s.key, 0, false, false);
      // Stays -1 when no item has the selected state, which no step expects.
      int selected = -1;
      for (int i = 0; i < 30; i++)
        if (WndSend(view, kMsgListViewGetItemState, static_cast<uintptr_t>(i), kStateSelected) != 0) selected = i;
      EXPECT_EQ(selected, s.selected) << c.look << " key " << s.key;
      // The bar must follow the selection: Up from 29 to 28 leaves the view scrolled, while Home
      // brings it back to 0.
      EXPECT_EQ(WndScrollBar(view, c.bar).pos > 0, s.scrolled) << c.look << " key " << s.key;
    }
    WndDestroy(view);
  }
}

TEST_F(Lists, ComboBoxMessages) {
  WndHandle combo = Child(kComboBoxClass, kComboDropDownList | kComboSort | kComboHasStrings);
  // Adding sorts, so apple goes in front of pear. Inserting does not: fig stays at position 2
  // behind pear. Deleting the selected apple answers the 2 left and clears the selection. Dropping
  // the list down answers 1 both for showing and for hiding, so the state is asked for separately.
  struct Case {
    uint32_t message;
    intptr_t wparam;
    const char* text;
    intptr_t answer;
  } cases[] = {
      {kMsgComboAddString, 0, "pear", 0},
      {kMsgComboAddString, 0, "apple", 0},
      {kMsgComboInsertString, 2, "fig", 2},
      {kMsgComboInsertString, 5, "x", kListError},
      {kMsgComboGetCount, 0, nullptr, 3},
      {kMsgComboFindStringExact, -1, "FIG", 2},
      {kMsgComboSetCurSel, 1, nullptr, 1},
      {kMsgComboGetSelection, 0, nullptr, 1},
      {kMsgComboSetCurSel, 9, nullptr, kListError},
      {kMsgComboGetSelection, 0, nullptr, 1},
      {kMsgComboSetCurSel, -1, nullptr, kListError},
      {kMsgComboGetSelection, 0, nullptr, -1},
      {kMsgComboSelectString, -1, "ap", 0},
      {kMsgComboDeleteString, 0, nullptr, 2},
      {kMsgComboGetSelection, 0, nullptr, -1},
      {kMsgComboGetDroppedState, 0, nullptr, 0},
      {kMsgComboShowDropDown, 1, nullptr, 1},
      {kMsgComboGetDroppedState, 0, nullptr, 1},
      {kMsgComboShowDropDown, 0, nullptr, 1},
      {kMsgComboGetDroppedState, 0, nullptr, 0},
  };
  // Messages without a string go through the same helper; their null text becomes an lparam of 0.
  for (const Case& c : cases)
    EXPECT_EQ(Text(combo, c.message, c.wparam, c.text), c.answer)
        << std::hex << c.message << " " << std::dec << c.wparam;
  EXPECT_EQ(WndText(combo), "");  // nothing selected: a list-only box shows nothing
  EXPECT_TRUE(commands.empty());
}

TEST_F(Lists, TreeItemsAreCheckedHandles) {
  WndHandle tree = Child(kTreeViewClass, kTreeHasButtons | kTreeLinesAtRoot);
  TreeInsert in;
  in.item.mask = kTreeItemText;
  in.item.text = "root";
  uint32_t root = static_cast<uint32_t>(WndSend(tree, kMsgTreeInsertItem, 0, reinterpret_cast<intptr_t>(&in)));
  // The same struct is filled again for each insertion, so the fields not set anew keep their
  // values.
  in.parent = root;
  in.item.text = "b";
  uint32_t b = static_cast<uint32_t>(WndSend(tree, kMsgTreeInsertItem, 0, reinterpret_cast<intptr_t>(&in)));
  // b is already there, but sorting by text puts a before it; the table below relies on that
  // order.
  in.after = kTreeSort;
  in.item.text = "a";
  uint32_t a = static_cast<uint32_t>(WndSend(tree, kMsgTreeInsertItem, 0, reinterpret_cast<intptr_t>(&in)));
  ASSERT_NE(a, 0u);
  // A relation that leads nowhere, such as the next item after b, answers 0, and so does an
  // unknown handle like 12345.
  struct Case {
    uint32_t relation, item, answer;
  } cases[] = {
      {kTreeNextRoot, 0, root}, {kTreeChild, root, a},  {kTreeNext, a, b},      {kTreeNext, b, 0},
      {kTreePrevious, b, a},    {kTreeParent, a, root}, {kTreeChild, 12345, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<uint32_t>(WndSend(tree, kMsgTreeGetNextItem, c.relation, c.item)), c.answer)
        << c.relation << " " << c.item;
  EXPECT_EQ(WndSend(tree, kMsgTreeExpand, kTreeExpand, root), 1);
  // The answer tells whether something changed, so expanding an open item gives 0.
  EXPECT_EQ(WndSend(tree, kMsgTreeExpand, kTreeExpand, root), 0);
  EXPECT_EQ(WndSend(tree, kMsgTreeGetItemState, root, kTreeStateExpanded), static_cast<intptr_t>(kTreeStateExpanded));
  EXPECT_EQ(WndSend(tree, kMsgTreeDeleteItem, 0, root), 1);
  // Gone with their parent: their handles name nothing now.
  EXPECT_EQ(WndSend(tree, kMsgTreeGetNextItem, kTreeNext, a), 0);
  EXPECT_EQ(WndSend(tree, kMsgTreeDeleteItem, 0, b), 0);
  EXPECT_EQ(WndSend(tree, kMsgTreeGetCount, 0, 0), 0);
  // Another tree's item is unknown here.
  WndHandle other = Child(kTreeViewClass, 0);
  // The old parent was an item of the first tree and is deleted, so the new item has to go in at
  // the top level.
  in.parent = 0;
  uint32_t foreign = static_cast<uint32_t>(WndSend(other, kMsgTreeInsertItem, 0, reinterpret_cast<intptr_t>(&in)));
  EXPECT_EQ(WndSend(tree, kMsgTreeSelectItem, kTreeCaret, foreign), 0);
}

TEST(Menus, ItemsByCommandAndPosition) {
  // The bar gets one entry, which opens sub; the commands are put into sub and looked up from the
  // bar.
  MenuHandle bar = MenuCreate(), sub = MenuCreate();
  ASSERT_TRUE(MenuAppend(bar, kMenuPopup, sub, "File"));
  ASSERT_TRUE(MenuAppend(sub, kMenuString, 100, "Open"));
  ASSERT_TRUE(MenuAppend(sub, kMenuSeparator, 0, nullptr));
  ASSERT_TRUE(MenuAppend(sub, kMenuChecked | kMenuGrayed, 101, "Grey"));
  // Lookups by command go down into submenus, so a menu that contained itself would give them no
  // end.
  EXPECT_FALSE(MenuAppend(sub, kMenuPopup, bar, "loop"));  // a menu inside itself
  struct Case {
    uint32_t item, flags, state;
  } cases[] = {
      {100, 0, 0},  // found in the submenu by command
      {101, 0, kMenuChecked | kMenuGrayed},
      {1, kMenuByPosition, kMenuError},  // the bar has one entry
      {0, kMenuByPosition, kMenuPopup},
      {102, 0, kMenuError},
  };
  for (const Case& c : cases) EXPECT_EQ(MenuState(bar, c.item, c.flags), c.state) << c.item;
  // The answer is the state before the call: 0 for the first check, then the checked flag when it
  // is taken off again.
  EXPECT_EQ(MenuCheck(bar, 100, kMenuChecked), 0u);
  EXPECT_EQ(MenuCheck(bar, 100, 0), kMenuChecked);
  EXPECT_EQ(MenuEnable(bar, 101, 0), kMenuGrayed);
  // An unknown command answers the error value, which is distinct from 0, the answer for an item
  // that was enabled.
  EXPECT_EQ(MenuEnable(bar, 7, 0), kMenuError);
  // With no by-position flag the popup entry is named by its submenu's handle.
  EXPECT_TRUE(MenuRemove(bar, sub, 0));  // detached, not destroyed
  EXPECT_TRUE(MenuExists(sub));
  EXPECT_EQ(MenuItemCount(bar), 0);
  ASSERT_TRUE(MenuAppend(bar, kMenuPopup, sub, "File"));
  // Unlike the removal above, this also destroys the submenu, so its handle is no longer valid.
  EXPECT_TRUE(MenuDelete(bar, 0, kMenuByPosition));  // destroyed with it
  EXPECT_FALSE(MenuExists(sub));
  EXPECT_TRUE(MenuDestroy(bar));
  EXPECT_FALSE(MenuDestroy(bar));
  // A destroyed menu is refused at once, without waiting for a choice by the user.
  EXPECT_FALSE(MenuTrackPopup(bar, 0, 0, 0, 0));
}

}  // namespace
