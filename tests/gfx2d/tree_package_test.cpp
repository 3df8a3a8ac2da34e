// wtree.pkg on a script machine, headless, with input injected through the
// layer's router: items inserted first, last and sorted, expansion and
// selection reflexes, right and double clicks, drags onto items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx2d/gfx2d_fixture.h"
#include "platform/controls/image_list.h"
#include "platform/controls/tree_view.h"
#include "platform/display/compose.h"
#include "platform/menus/menus.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"
#include "win/mainwnd.h"

namespace {

// Builds a small tree from a script and works it both by script calls and by injected mouse input,
// comparing the lines that the script's reflexes print. The script makes two roots, b above a, and
// gives a two children, d above c; `window` must run before `makeTree`, and the other functions
// use the globals these set. For the mouse tests, hit tests turn a row number into a client point,
// which is mapped to the screen and sent through the input router. Printed text is used up by each
// check, so an expected string covers just the steps since the one before.
const char kTrees[] = R"(
typeof win = ObjWin;;
typeof tree = ObjTree;;
typeof images = ObjBitmapList;;
typeof a = ObjTreeItem;;
typeof b = ObjTreeItem;;
typeof c = ObjTreeItem;;
typeof d = ObjTreeItem;;
typeof menu = ObjMenu;;

fun name(i)= if i == nil then "nil" else if i == a then "a" else if i == b then "b" else if i == c then "c"
  else if i == d then "d" else "other";;
fun say(s)= _fooS s; 0;;
fun onExpand(t, p, i, s)= _fooS strcat "expand " strcat name i strcat " " itoa s; 0;;
fun onSelect(t, p, i)= _fooS strcat "select " name i; 0;;
fun onDrag(t, p, i, j)= _fooS strcat "drag " strcat name i strcat " " name j; 0;;
fun onRight(t, p, i, x, y, k)= _fooS strcat "right " strcat name i strcat " " itoa k; 0;;
fun onDouble(t, p, i, x, y)= _fooS strcat "double " name i; 0;;
fun onItem(i, p)= _fooS "menu item"; 0;;
fun window()= set win = _CRwindow _channel nil 100 100 300 300 WN_NORMAL "trees"; 0;;
fun makeTree()=
  set tree = _CBtreeDClick _CBtreeRClick _CBtreeDrag _CBtreeSelect _CBtreeExpand
    _CRtree _channel win 10 10 200 200 TV_BUTTON @onExpand 0 @onSelect 0 @onDrag 0 @onRight 0 @onDouble 0;
  set a = _ADDtreeChild tree nil 0 "a";
  set b = _ADDtreeChild tree nil TREE_INSERT_FIRST "b";
  set c = _ADDtreeChild tree a TREE_INSERT_SORT "m";
  set d = _ADDtreeChild tree a TREE_INSERT_SORT|TREE_INSERT_FIRST "z";
  0;;
fun order()= say strcat name _GETtreeBrother tree nil strcat " " strcat name _GETtreeBrother tree _GETtreeBrother tree nil
  strcat " " strcat name _GETtreeChild tree a strcat " " name _GETtreeBrother tree _GETtreeChild tree a;;
fun expand(s)= _SETtreeItemState tree a s; say itoa _GETtreeItemState tree a;;
fun expandNil()= expand nil;;
fun select(i)= say if nil == _SELtreeItem tree i then "refused" else "selected";;
fun selectC()= select c;;
fun selectNil()= select nil;;
fun addToNil()= say name _ADDtreeChild nil nil 0 "x";;
fun stale()= _DStreeItem tree c; say strcat name _GETtreeChild tree c strcat " " strcat name _GETtreeBrother tree c
  strcat " " if nil == _SELtreeItem tree c then "refused" else "selected";;
fun bitmapOfNil()= _SETtreeItemBitmap nil a nil nil; 0;;
fun deleteB()= _DStreeItem tree b; 0;;
fun makeImages()= set images = _CRbitmapList _channel 16 16; let _CRbitmap _channel 32 16 -> bm in (_FILLbitmap bm 0xffffff;
  _ADDbitmapList images bm); _SETtreeBitmaps tree images; 0;;
fun popup()= set menu = _CRpopupMenu _channel; _CBmenu _APPitem _channel menu 0 "Item" @onItem 0;
  _DRAWmenuTree tree menu 20 20 PM_LEFT_ALIGN|PM_TOP_ALIGN; 0;;
)";

class TreePackage : public Gfx2DScriptTest {
 protected:
  static WndHandle Tree() { return ChildOfClass(kTreeViewClass); }
  // The client point of a visible row's text.
  static void RowPoint(WndHandle tree, int row, int* x, int* y) {
    // Scans down from the top so that the first hit lies on the upper edge of the first row,
    // whatever the border or font. With that edge at 2 and rows 16 high, row 1 gives y = 2 + 16 +
    // 8 = 26, the middle of the row. It counts on rows of equal height and an unscrolled tree;
    // when nothing is hit, the caller's x and y stay as they were.
    for (int yy = 0; yy < 200; yy++)
      for (int xx = 0; xx < 150; xx += 3) {
        TreeHit hit{xx, yy, 0};
        if (WndSend(tree, kMsgTreeHitTest, 0, reinterpret_cast<intptr_t>(&hit)) == 0) continue;
        // Rows are as high as the first found one's run.
        int top = yy, height = 0;
        // The height is the number of pixels below the edge that still hit the same item; the
        // bound of 100 ends the loop if the hits never change.
        while (height < 100) {
          TreeHit next{xx, top + height, 0};
          if (WndSend(tree, kMsgTreeHitTest, 0, reinterpret_cast<intptr_t>(&next)) != hit.item) break;
          height++;
        }
        *x = 60;
        *y = top + row * height + height / 2;
        return;
      }
  }
  // The pointer is moved first because the button event carries no position of its own. `gap` is
  // the time since the previous button event: the default of 1000 keeps two presses from pairing
  // up as a double click, and a test passes a small gap when it wants one.
  void Press(WndHandle tree, int x, int y, InputButtonId button, bool down, uint32_t gap = 1000) {
    WndClientToScreen(tree, &x, &y);
    InputPointer(x, y);
    InputButton(button, down, time_ += gap);
  }
  static void Move(WndHandle tree, int x, int y) {
    WndClientToScreen(tree, &x, &y);
    InputPointer(x, y);
  }
  // Dispatches what is already queued, then stops at a marker message posted behind it, so the
  // loop does not wait for a message that never comes. The marker itself is not dispatched.
  static void Pump(WndHandle any) {
    constexpr uint32_t kMarker = kMsgUser + 0x3fd;
    ASSERT_TRUE(WndPost(any, kMarker, 0, 0));
    for (Msg msg; MsgGet(&msg) && msg.message != kMarker;) MsgDispatch(msg);
  }
  // Clock of the injected button events; it only grows, so later events never seem older than
  // earlier ones.
  uint32_t time_ = 0;
};
INSTANTIATE_NATIVE_TEST(TreePackage);

TEST_P(TreePackage, ItemsGoFirstLastOrSortedAndStaleOnesDoNothing) {
  Gfx2DScript s(kTrees);
  Stress();
  ASSERT_EQ(s.Run("window"), 0);
  ASSERT_EQ(s.Run("makeTree"), 0);
  struct Case {
    const char* command;
    const char* printed;
  } cases[] = {
      {"order", "b a d c\n"},
      {"expand 1", "1\n"},
      {"expand 0", "0\n"},
      {"expandNil", "1\n"},
      {"selectC", "select c\nselected\n"},  // as Windows, a selection by message is notified
      {"selectNil", "refused\n"},
      {"addToNil", "other\n"},
      {"stale", "nil nil refused\n"},
      {"bitmapOfNil", ""},
  };
  // The cases share one script machine and their order counts: `expandNil` finds a collapsed by
  // the case before it and leaves it expanded, and `stale` deletes c, so `selectC` has to come
  // earlier. An expansion made by the script prints no "expand" line, while a selection does print
  // "select".
  for (const Case& c : cases) {
    ASSERT_EQ(s.Run(c.command), 0) << c.command;
    EXPECT_EQ(s.Printed(), c.printed) << c.command;
  }
}

TEST_P(TreePackage, ClicksExpandSelectAndRunTheReflexes) {
  Gfx2DScript s(kTrees);
  Stress();
  ASSERT_EQ(s.Run("window"), 0);
  ASSERT_EQ(s.Run("makeTree"), 0);
  WndHandle tree = Tree();
  ASSERT_NE(tree, 0u);
  int x = 0, y = 0;
  RowPoint(tree, 1, &x, &y);  // "a", below "b"
  Press(tree, x, y, kInputLeft, true);
  Press(tree, x, y, kInputLeft, false, 10);
  EXPECT_EQ(s.Printed(), "select a\n");
  // This press comes 110 after the first one (10 to the release, then 100) at the same point,
  // which makes it a double click.
  Press(tree, x, y, kInputLeft, true, 100);
  Press(tree, x, y, kInputLeft, false, 10);
  EXPECT_EQ(s.Printed(), "double a\nexpand a 1\n");
  Press(tree, x, y, kInputRight, true);
  Press(tree, x, y, kInputRight, false, 10);
  // The tree is 200 high and its few rows end well above 190, so this click meets no item and the
  // reflex gets nil.
  Press(tree, x, 190, kInputRight, true);
  Press(tree, x, 190, kInputRight, false, 10);
  EXPECT_EQ(s.Printed(), "right a 2\nright nil 2\n");
}

TEST_P(TreePackage, DragsEndOnItemsOnEmptySpaceOrWithALostRelease) {
  Gfx2DScript s(kTrees);
  Stress();
  ASSERT_EQ(s.Run("window"), 0);
  ASSERT_EQ(s.Run("makeTree"), 0);
  ASSERT_EQ(s.Run("makeImages"), 0);
  WndHandle tree = Tree();
  int x = 0, y = 0, x2 = 0, y2 = 0;
  RowPoint(tree, 0, &x, &y);    // "b"
  RowPoint(tree, 1, &x2, &y2);  // "a"
  Press(tree, x, y, kInputLeft, true);
  Move(tree, x + 10, y + 10);  // far enough with the button down: a drag
  int dx = 0, dy = 0;
  EXPECT_TRUE(ImageListDragShown(&dx, &dy));
  // The drag image lies over the composed desktop where the pointer is.
  Surface desktop(1, 1, 0);
  ComposeDesktop(&desktop);
  EXPECT_EQ(desktop.At(dx + 3, dy + 3), 0xFFFFFFu);
  // The release point picks the target: the drag began on b and ends over a.
  Press(tree, x2, y2, kInputLeft, false, 10);
  EXPECT_EQ(s.Printed(), "select b\ndrag b a\n");
  EXPECT_FALSE(ImageListDragShown(&dx, &dy));
  // Onto empty space: the target is the integer 0.
  Press(tree, x, y, kInputLeft, true);
  Move(tree, x + 10, y + 10);
  Press(tree, x, 190, kInputLeft, false, 10);
  // There is no "select" line here because b is still selected from the first drag.
  EXPECT_EQ(s.Printed(), "drag b other\n");
  // A release never seen: the next move without the button ends the drag.
  Press(tree, x, y, kInputLeft, true);
  Move(tree, x + 10, y + 10);
  // Forgets that the button is held, so the next move arrives without it.
  InputReset();
  Move(tree, x + 20, y + 20);
  // The drag ends without a reflex; the selection goes to no item.
  EXPECT_EQ(s.Printed(), "select other\n");
  EXPECT_FALSE(ImageListDragShown(&dx, &dy));
  Press(tree, x2, y2, kInputLeft, false, 10);
  // The dragged item deleted during the drag: it ends without a reflex.
  Press(tree, x, y, kInputLeft, true);
  Move(tree, x + 10, y + 10);
  ASSERT_EQ(s.Run("deleteB"), 0);
  EXPECT_FALSE(ImageListDragShown(&dx, &dy));
  Press(tree, x2, y2, kInputLeft, false, 10);
  // One line for everything since the lost release: the late release printed nothing, the new
  // press selected b again as the selection had gone to no item, and the drag of the deleted item
  // ended silently.
  EXPECT_EQ(s.Printed(), "select b\n");
  // No drag: a release raises nothing.
  Press(tree, x2, y2, kInputLeft, false, 10);
  EXPECT_EQ(s.Printed(), "");
}

TEST_P(TreePackage, AMenuOverATreeRunsItsItem) {
  Gfx2DScript s(kTrees);
  Stress();
  RegisterWindowClasses();
  MainWindowAttach(CreateMainWindow("main", false), s.m());
  ASSERT_EQ(s.Run("window"), 0);
  ASSERT_EQ(s.Run("makeTree"), 0);
  ASSERT_EQ(s.Run("popup"), 0);
  WndHandle tree = Tree();
  // The popup is open only once the queued messages have run, so the queue is emptied before
  // looking for it.
  Pump(tree);
  WndHandle open[2] = {};
  ASSERT_EQ(MenuOpenPopups(open, 2), 1);
  Rect r = WndWindowRect(open[0]);
  InputPointer(r.left + 20, r.top + 8);
  InputButton(kInputLeft, true, time_ += 1000);
  InputButton(kInputLeft, false, time_ += 10);
  // The click only queues the choice; the item's reflex runs when these messages are dispatched.
  Pump(tree);
  EXPECT_EQ(s.Printed(), "******End DrawMenu\nmenu item\n");
}

}  // namespace
