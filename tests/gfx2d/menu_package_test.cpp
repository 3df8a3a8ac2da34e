// menu.pkg on a script machine, headless, with input injected through the
// layer's router: menu bars that keep the client height, items and their
// ids, checks, popups shown from the loop and chosen by the pointer.
#include <gtest/gtest.h>

#include <string>

#include "gfx2d/gfx2d_fixture.h"
#include "kernel/veskobj.h"
#include "object_types.h"
#include "platform/menus/menus.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"
#include "win/mainwnd.h"

namespace {

// Every function ends in 0 and shows its outcome by printing through _fooS, so a test compares
// text. The globals carry state from one run to the next: window has to run before makeBar,
// makeFree before the show functions that use free, and makeBar before those that use open, grey,
// file or bar. A chosen item prints "chose " and the string bound to it. churn destroys each item
// as soon as it is appended, so free keeps its length while the command ids go on counting.
const char kMenus[] = R"(
typeof win = ObjWin;;
typeof bar = ObjMenu;;
typeof file = ObjMenu;;
typeof free = ObjMenu;;
typeof open = ObjMenuItem;;
typeof quit = ObjMenuItem;;
typeof grey = ObjMenuItem;;

fun onItem(i, p)= _fooS strcat "chose " p; 0;;
fun say(n)= _fooS itoa n; 0;;
fun window()= set win = _CRwindow _channel nil 100 100 300 200 WN_NORMAL "menus"; 0;;
fun makeBar()=
  set bar = _CRmenu _channel win;
  set file = _APPpopup _channel bar "File";
  set open = _CBmenu _APPitem _channel file 0 "Open" @onItem "open";
  set grey = _CBmenu _APPitem _channel file ME_DISABLED "Grey" @onItem "grey";
  _APPitem _channel file ME_SEPARATOR nil;
  set quit = _CBmenu _APPitem _channel bar 0 "Quit" @onItem "quit";
  0;;
fun makeFree()=
  set free = _CRpopupMenu _channel;
  _CBmenu _APPitem _channel free 0 "First" @onItem "first";
  _CBmenu _APPitem _channel free ME_CHECKED "Second" @onItem "second";
  _APPitem _channel free 0 "Silent";
  0;;
fun showAtPointer()= _DRAWmenu win free (0-1) (0-1) PM_SCREEN|PM_LEFT_ALIGN|PM_TOP_ALIGN; 0;;
fun showAt(x, y, p)= _DRAWmenu win free x y p; 0;;
fun showLeftTop()= showAt 200 100 PM_LEFT_ALIGN|PM_TOP_ALIGN;;
fun showRightBottom()= showAt 200 100 PM_RIGHT_ALIGN|PM_BOTTOM_ALIGN;;
fun showCentred()= showAt 200 100 0;;
fun showCentreFirst()= showAt 200 100 PM_HCENTER_ALIGN|PM_LEFT_ALIGN|PM_BOTTOM_ALIGN;;
fun showNil()= _DRAWmenu win nil 0 0 0; 0;;
fun showThenDestroy()= showAtPointer; _DSmenu free; 0;;
fun check(s)= _CHKmenu open s; say _GETcheckMenu open;;
fun checkMinus()= check (0-1);;
fun checkNil()= _CHKmenu open nil; say _GETcheckMenu open;;
fun checkOfNil()= _CHKmenu nil 1; say _GETcheckMenu nil;;
fun checkPopup(s)= _CHKpopup file s; 0;;
fun destroyItem()= say _DSmenuItem grey;;
fun destroyNil()= say _DSmenu nil; 0;;
fun destroyBar()= say _DSmenu bar;;
fun destroyWindow()= _DSwindow win; 0;;
fun disable()= _DImenuItem open; 0;;
fun enable()= _ENmenuItem open; 0;;
fun pictures()=
  let _CRbitmap _channel 16 16 -> bm in
  let _CRbitmap _channel 16 16 -> gone in
  (
    _DSbitmap gone;
    _fooS if nil == _APPitemBitmap _channel bar 0 bm then "refused" else "picture";
    _fooS if nil == _APPitemBitmap _channel bar 0 gone then "refused" else "picture";
    _fooS if nil == _APPpopupBitmap _channel bar gone then "refused" else "popup";
    _fooS if nil == _SETmenuItemBitmaps open bm nil then "refused" else "pictures";
    _fooS if nil == _SETmenuItemBitmaps open gone bm then "refused" else "pictures";
    0
  );;
fun churn(n)= if n == 0 then 0 else (_DSmenuItem _APPitem _channel free 0 "gone"; churn n - 1);;
fun keepFirst()= set free = _CRpopupMenu _channel; set quit = _APPitem _channel free 0 "kept"; churn 65435;;
fun oneMore()= _APPitem _channel free 0 "after"; 0;;
fun appendNil()= if nil == _APPpopup _channel nil "x" then _fooS "nil" else _fooS "made"; 0;;
)";

// Finds windows by walking the window tree or asking the menu layer, since the script's own window
// value isn't handed to C++. A test runs a script function, calls Pump when something was posted,
// then looks at the windows and at the printed text.
class MenuPackage : public Gfx2DScriptTest {
 protected:
  // The first child of the root that is neither an open popup nor the kernel's main window, which
  // leaves the one made by the script's window function. It gives 0 when there is none.
  static WndHandle Top() {
    for (WndHandle w : WndChildren(0))
      if (!IsPopup(w) && w != MainWindow()) return w;
    return 0;
  }
  // The kernel's main window, which popup requests travel to.
  static void AttachMainWindow(Gfx2DScript& s) {
    // The window classes have to be registered before CreateMainWindow makes a window of one of
    // them.
    RegisterWindowClasses();
    MainWindowAttach(CreateMainWindow("main", false), s.m());
  }
  // The buffer is zeroed and holds 15 characters and the terminator, so a popup class name has to
  // stay within that length to compare equal.
  static bool IsPopup(WndHandle w) {
    char name[16] = {};
    WndGetClassName(w, name, sizeof(name));
    return std::string(name) == kMenuPopupClass;
  }
  static int MenuOpenPopupsCount() { return MenuOpenPopups(nullptr, 0); }
  // The level must stay below 4, the length of the array. A level that isn't open gives 0, so a
  // test can assert on the handle before using its rectangle.
  static WndHandle Popup(int level) {
    WndHandle open[4] = {};
    return MenuOpenPopups(open, 4) > level ? open[level] : 0;
  }
  // Dispatches what the natives and the layer posted.
  static void Pump(WndHandle any) {
    // The marker goes in behind everything already posted, and the loop ends when it comes out
    // again, so it neither blocks on an empty queue nor stops early. A message that a handler
    // posts during the loop lands behind the marker and waits for the next Pump.
    constexpr uint32_t kMarker = kMsgUser + 0x3fe;
    ASSERT_TRUE(WndPost(any, kMarker, 0, 0));
    for (Msg msg; MsgGet(&msg) && msg.message != kMarker;) MsgDispatch(msg);
  }
  // The pointer moves first, because the button calls carry no position of their own. Press times
  // are 1010 apart: the first click presses at 1000 and releases at 1010, the second presses at
  // 2010.
  void ClickAt(int x, int y, InputButtonId button = kInputLeft) {
    InputPointer(x, y);
    InputButton(button, true, time_ += 1000);
    InputButton(button, false, time_ += 10);
  }
  // The screen centre of a popup's item row of the given height from its top.
  static void ItemPoint(WndHandle popup, int row_top, int* x, int* y) {
    // The y offset counts from the popup's top edge and is used as given: 8 falls in the first row
    // and 30 in the second. The x offset of 30 only has to land inside the popup.
    Rect r = WndWindowRect(popup);
    *x = r.left + 30;
    *y = r.top + row_top;
  }
  uint32_t time_ = 0;
};
INSTANTIATE_NATIVE_TEST(MenuPackage);

// makeFree runs first and takes 100 to 102, so makeBar's items follow at 103. The File popup
// itself takes no number, but the separator takes 105, which is why Quit has 106.
TEST_P(MenuPackage, CommandIdsCountFromOneHundredOverAllMenus) {
  Gfx2DScript s(kMenus);
  Stress();
  AttachMainWindow(s);
  ASSERT_EQ(s.Run("window"), 0);
  ASSERT_EQ(s.Run("makeFree"), 0);
  ASSERT_EQ(s.Run("makeBar"), 0);
  MenuHandle bar = WndMenu(Top());
  ASSERT_NE(bar, 0u);
  MenuHandle file = MenuSubmenu(bar, 0);
  EXPECT_EQ(MenuItemId(file, 0), 103u);  // after the free popup's three
  EXPECT_EQ(MenuItemId(file, 1), 104u);
  EXPECT_EQ(MenuItemId(bar, 1), 106u);
  int32_t type = ObjectTypeNumber(TypeMenuItem2D);
  EXPECT_GE(ObjectFindByHandle(s.m(), type, 100), 0);
  EXPECT_GE(ObjectFindByHandle(s.m(), type, 101), 0);
}

// Sixty-five thousand items made and destroyed: collected at every
// allocation this takes minutes, so it runs without the collector's stress
// (the other cases run the menu natives under it).
TEST_P(MenuPackage, CommandIdsStayIn16BitsAndPassOverLiveOnes) {
  Gfx2DScript s(kMenus);
  // 65435 items from 101 end exactly at 65535, so the next one made has to wrap. Making one fewer
  // in churn would leave the wrap untested.
  ASSERT_EQ(s.Run("keepFirst"), 0);  // id 100 kept, 101 to 65535 made and gone
  ASSERT_EQ(s.Run("oneMore"), 0);
  int32_t type = ObjectTypeNumber(TypeMenuItem2D);
  EXPECT_GE(ObjectFindByHandle(s.m(), type, 100), 0);
  EXPECT_GE(ObjectFindByHandle(s.m(), type, 101), 0);  // the count began again at 100, which is taken
  EXPECT_LT(ObjectFindByHandle(s.m(), type, 65536), 0);
}

TEST_P(MenuPackage, TheBarKeepsTheClientHeightAndGoesWithItsWindow) {
  Gfx2DScript s(kMenus);
  Stress();
  AttachMainWindow(s);
  ASSERT_EQ(s.Run("window"), 0);
  WndHandle w = Top();
  Rect client = WndClientRect(w);
  Rect before = WndWindowRect(w);
  ASSERT_EQ(s.Run("makeBar"), 0);
  EXPECT_GT(WndMenuBarHeight(w), 0);
  EXPECT_EQ(WndClientRect(w).height(), client.height());
  // The outer window grows by the bar's height. With a bar 20 high, a window 200 high becomes 220
  // and its client area stays as it was.
  EXPECT_EQ(WndWindowRect(w).height(), before.height() + WndMenuBarHeight(w));
  int32_t item = ObjectTypeNumber(TypeMenuItem2D), menu = ObjectTypeNumber(TypeMenu2D);
  // The handles are read while the window lives, since they can't be asked of it after
  // destroyWindow. The File popup hangs under the bar, so its object has to go too.
  MenuHandle bar = WndMenu(w);
  MenuHandle file = MenuSubmenu(bar, 0);
  ASSERT_EQ(s.Run("destroyWindow"), 0);
  EXPECT_FALSE(WndExists(w));
  EXPECT_LT(ObjectFindByHandle(s.m(), menu, static_cast<int32_t>(bar)), 0);
  EXPECT_LT(ObjectFindByHandle(s.m(), menu, static_cast<int32_t>(file)), 0);
  // No free popup was made here, so 100 to 103 are Open, Grey, the separator and Quit in the order
  // makeBar appends them.
  for (int32_t id = 100; id < 104; id++) EXPECT_LT(ObjectFindByHandle(s.m(), item, id), 0) << id;
}

TEST_P(MenuPackage, DestroyingTheBarGivesTheHeightBack) {
  Gfx2DScript s(kMenus);
  Stress();
  AttachMainWindow(s);
  ASSERT_EQ(s.Run("window"), 0);
  WndHandle w = Top();
  Rect before = WndWindowRect(w);
  ASSERT_EQ(s.Run("makeBar"), 0);
  ASSERT_EQ(s.Run("destroyItem"), 0);
  EXPECT_EQ(s.Printed(), "0\n");
  // File held Open, Grey and the separator; without Grey two are left.
  EXPECT_EQ(MenuItemCount(MenuSubmenu(WndMenu(w), 0)), 2);
  ASSERT_EQ(s.Run("destroyBar"), 0);
  EXPECT_EQ(s.Printed(), "0\n");
  EXPECT_EQ(WndMenu(w), 0u);
  EXPECT_EQ(WndMenuBarHeight(w), 0);
  EXPECT_EQ(WndWindowRect(w).height(), before.height());
  ASSERT_EQ(s.Run("destroyNil"), 0);
  EXPECT_EQ(s.Printed(), "0\n");
}

TEST_P(MenuPackage, ChecksAndTheirRefusals) {
  Gfx2DScript s(kMenus);
  Stress();
  AttachMainWindow(s);
  ASSERT_EQ(s.Run("window"), 0);
  ASSERT_EQ(s.Run("makeBar"), 0);
  // The rows run in order on one item, and each starts from the state the row before left. Nil
  // toggles: the first checkNil gives 1 and the second 0. A repeated 1 stays 1, and the unknown
  // value 5 is logged and leaves the 1 of the row before. A nil item has no state and reads as -1.
  struct Case {
    const char* command;
    const char* printed;
  } cases[] = {
      {"checkNil", "1\n"},
      {"checkNil", "0\n"},
      {"check 1", "1\n"},
      {"check 1", "1\n"},
      {"check 0", "0\n"},
      {"checkMinus", "1\n"},
      {"check 5", "_check_menu_item : Etat value unknox\n1\n"},
      {"checkOfNil", "_check_menu_item : Item is NIL\n_get_check_menu_item : Item is NIL\n-1\n"},
      {"appendNil", "AppendPopup : Parent Parameter is NIL\nnil\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(s.Run(c.command), 0) << c.command;
    // Printed gives what came since it was last read, so each row sees its own lines only.
    EXPECT_EQ(s.Printed(), c.printed) << c.command;
  }
  MenuHandle bar = WndMenu(Top());
  ASSERT_EQ(s.Run("checkPopup 1"), 0);
  EXPECT_NE(MenuState(bar, 0, kMenuByPosition) & kMenuChecked, 0u);
  ASSERT_EQ(s.Run("checkPopup nil"), 0);
  EXPECT_EQ(MenuState(bar, 0, kMenuByPosition) & kMenuChecked, 0u);
  ASSERT_EQ(s.Run("disable"), 0);
  // 103 - 3 is 100, the id of Open when no free popup came before it. Without kMenuByPosition the
  // number is a command id, and the search starting at the bar reaches into the File popup.
  EXPECT_NE(MenuState(bar, 103 - 3, 0) & kMenuGrayed, 0u);
  ASSERT_EQ(s.Run("enable"), 0);
  EXPECT_EQ(MenuState(bar, 100, 0) & kMenuGrayed, 0u);
}

TEST_P(MenuPackage, PictureItemsAndDestroyedBitmaps) {
  Gfx2DScript s(kMenus);
  Stress();
  AttachMainWindow(s);
  ASSERT_EQ(s.Run("window"), 0);
  ASSERT_EQ(s.Run("makeBar"), 0);
  ASSERT_EQ(s.Run("pictures"), 0);
  // The five answers in script order: a live bitmap makes an item, a destroyed one is refused as
  // item and as popup, a nil second bitmap is accepted for Open, and a destroyed first one is
  // refused.
  EXPECT_EQ(s.Printed(), "picture\nrefused\nrefused\npictures\nrefused\n");
  MenuHandle bar = WndMenu(Top());
  // File and Quit were there already, so one more means that the refused calls appended nothing.
  ASSERT_EQ(MenuItemCount(bar), 3);
  EXPECT_NE(MenuState(bar, 2, kMenuByPosition) & kMenuBitmap, 0u);
}

TEST_P(MenuPackage, APopupShowsFromTheLoopAtThePointerAndAClickChooses) {
  Gfx2DScript s(kMenus);
  Stress();
  AttachMainWindow(s);
  ASSERT_EQ(s.Run("window"), 0);
  WndHandle w = Top();
  ASSERT_EQ(s.Run("makeFree"), 0);
  InputPointer(400, 300);
  ASSERT_EQ(s.Run("showAtPointer"), 0);
  // The native prints its closing line and returns before the popup exists; showing it is only a
  // posted request.
  EXPECT_EQ(s.Printed(), "******End DrawMenu\n");
  EXPECT_EQ(MenuOpenPopupsCount(), 0);  // not before the loop takes the message
  Pump(w);
  WndHandle popup = Popup(0);
  ASSERT_NE(popup, 0u);
  EXPECT_EQ(WndWindowRect(popup).left, 400);
  EXPECT_EQ(WndWindowRect(popup).top, 300);
  // The machine goes on while it is open.
  ASSERT_EQ(s.Run("say 7"), 0);
  EXPECT_EQ(s.Printed(), "7\n");
  int x = 0, y = 0;
  ItemPoint(popup, 8, &x, &y);
  ClickAt(x, y);
  // The click closes the popup at once, but the item's reflex is posted and prints only after the
  // next Pump.
  EXPECT_EQ(MenuOpenPopupsCount(), 0);
  Pump(w);
  EXPECT_EQ(s.Printed(), "chose first\n");
  // An item without a reflex closes the menu and runs nothing.
  ASSERT_EQ(s.Run("showAtPointer"), 0);
  Pump(w);
  // Eight above the bottom edge falls in the last row, Silent, which has no reflex bound.
  ItemPoint(Popup(0), WndWindowRect(Popup(0)).height() - 8, &x, &y);
  ClickAt(x, y);
  Pump(w);
  EXPECT_EQ(s.Printed(), "******End DrawMenu\n");
  EXPECT_EQ(MenuOpenPopupsCount(), 0);
}

TEST_P(MenuPackage, EscapeOrAPressOutsideClosesAndAGoneMenuShowsNothing) {
  Gfx2DScript s(kMenus);
  Stress();
  AttachMainWindow(s);
  ASSERT_EQ(s.Run("window"), 0);
  WndHandle w = Top();
  ASSERT_EQ(s.Run("makeFree"), 0);
  ASSERT_EQ(s.Run("showAt 10 10 0"), 0);
  Pump(w);
  ASSERT_NE(Popup(0), 0u);
  // Escape and the press outside both act within the input call, so the count is 0 without a Pump.
  InputKey(kVkEscape, 0x01, false, true);
  EXPECT_EQ(MenuOpenPopupsCount(), 0);
  ASSERT_EQ(s.Run("showAt 10 10 0"), 0);
  Pump(w);
  ASSERT_NE(Popup(0), 0u);
  ClickAt(900, 700);
  EXPECT_EQ(MenuOpenPopupsCount(), 0);
  Pump(w);
  // The request is still in the queue when the script destroys the menu, so the loop finds a menu
  // that is gone and opens nothing.
  ASSERT_EQ(s.Run("showThenDestroy"), 0);
  Pump(w);
  EXPECT_EQ(MenuOpenPopupsCount(), 0);
  ASSERT_EQ(s.Run("showNil"), 0);
  // The text gathers over all four shows. Both showAt calls and showThenDestroy print the closing
  // line; the nil menu prints its refusal in place of it.
  EXPECT_EQ(s.Printed(), "******End DrawMenu\n******End DrawMenu\n******End DrawMenu\n_DRAWmenu Menu object is NIL\n");
}

TEST_P(MenuPackage, AlignmentsPlaceThePopupAroundThePoint) {
  Gfx2DScript s(kMenus);
  Stress();
  AttachMainWindow(s);
  ASSERT_EQ(s.Run("window"), 0);
  WndHandle w = Top();
  ASSERT_EQ(s.Run("makeFree"), 0);
  int cx = 0, cy = 0;
  // These shows leave out PM_SCREEN, so 200, 100 counts from the client area's corner and has to
  // be moved to the screen before comparing.
  WndClientToScreen(w, &cx, &cy);
  // A factor of -2 is a whole width or height and -1 half of one. For a popup 120 wide,
  // showRightBottom puts the left edge at cx + 200 - 120 = cx + 80. Flags of 0 centre both ways,
  // and PM_HCENTER_ALIGN wins over PM_LEFT_ALIGN given with it.
  struct Case {
    const char* command;
    int dx, dy;  // in popup widths and heights, halves
  } cases[] = {
      {"showLeftTop", 0, 0},
      {"showRightBottom", -2, -2},
      {"showCentred", -1, -1},
      {"showCentreFirst", -1, -2},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(s.Run(c.command), 0) << c.command;
    Pump(w);
    WndHandle popup = Popup(0);
    ASSERT_NE(popup, 0u) << c.command;
    Rect r = WndWindowRect(popup);
    EXPECT_EQ(r.left, cx + 200 + c.dx * r.width() / 2) << c.command;
    EXPECT_EQ(r.top, cy + 100 + c.dy * r.height() / 2) << c.command;
    // Closes the popup, so that Popup(0) in the next row can't find this one.
    MenuEndTracking();
  }
}

TEST_P(MenuPackage, ABarChoiceOpensItsPopupAndRunsTheItem) {
  Gfx2DScript s(kMenus);
  Stress();
  AttachMainWindow(s);
  ASSERT_EQ(s.Run("window"), 0);
  WndHandle w = Top();
  ASSERT_EQ(s.Run("makeBar"), 0);
  Rect r = WndWindowRect(w);
  int cx = 0, cy = 0;
  WndClientToScreen(w, &cx, &cy);
  // The bar lies directly above the client area, so half its height above the client's top is its
  // middle.
  int bar_y = cy - WndMenuBarHeight(w) / 2;
  // "Quit" lies right of "File": a command on the bar itself.
  ClickAt(r.left + 10, bar_y);
  // A popup of the bar opens inside the click, with no Pump, unlike one shown by _DRAWmenu. Its
  // top meets the bar's lower edge, the client's top.
  WndHandle popup = Popup(0);
  ASSERT_NE(popup, 0u);
  EXPECT_EQ(WndWindowRect(popup).top, cy);
  int x = 0, y = 0;
  ItemPoint(popup, 30, &x, &y);  // the greyed second item
  ClickAt(x, y);
  // A press on a greyed item is swallowed: the popup stays open and nothing is posted, so the text
  // below holds only Open's line.
  EXPECT_NE(Popup(0), 0u);
  ItemPoint(popup, 8, &x, &y);
  ClickAt(x, y);
  Pump(w);
  EXPECT_EQ(s.Printed(), "chose open\n");
  EXPECT_EQ(MenuOpenPopupsCount(), 0);
}

}  // namespace
