// listtab.pkg, iwnhead.pkg and listbitmap.pkg on a script machine,
// headless: columns and items, sorting through the script's comparison,
// the user's clicks as reflexes, image lists of 16-bit colour.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gfx2d/gfx2d_fixture.h"
#include "platform/controls/image_list.h"
#include "platform/controls/list_view.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

// The script side of these tests. Each item carries a number besides its text, and fill gives 5, 9
// and 1 in that order; a sort compares these numbers, so the tests can follow the items by them. A
// comparison returns 1 when its first item belongs after the second: ascending answers 0 for 1 and
// 5, and 1 for 5 and 1. The failing and destroying comparisons misbehave on purpose in the middle
// of a sort.
const char kTabs[] = R"(
typeof win = ObjWin;;
typeof tab = ObjListTab;;
typeof head = ObjHead;;
typeof images = ObjBitmapList;;
typeof bmp = ObjBitmap;;

fun say(s)= _fooS s; 0;;
fun sayI(i)= _fooS if i == nil then "nil" else itoa i; 0;;
fun onColumn(t, p, c)= _fooS strcat "column " itoa c; 0;;
fun onDouble(t, p, r, z)= _fooS strcat "double " strcat itoa r strcat " " itoa z; 0;;
fun onClick(t, p, r)= _fooS strcat "click " itoa r; 0;;
fun ascending(t, p, a, b)= if a < b then 0 else 1;;
fun failing(t, p, a, b)= _MVwindow nil 0 0; 1;;
fun destroying(t, p, a, b)= _fooS "destroying"; _DSlistTab t; 1;;
fun window()= set win = _CRwindow _channel nil 100 100 300 300 WN_NORMAL "tabs"; 0;;
fun makeTab()=
  set tab = _CBlistTabSelect _CBlistTabDClick _CBlistTabColumn _CRlistTab _channel win 10 10 200 150 0
    @onColumn 0 @onDouble 0 @onClick 0;
  _ADDlistTabColumn tab 0 100 ET_ALIGN_LEFT "Name";
  _ADDlistTabColumn tab 1 80 ET_ALIGN_RIGHT "Size";
  _DELlistTabColumn tab 0;
  0;;
fun fill()= _ADDlistTabItem tab 0 5 "five"; _ADDlistTabItem tab 1 9 "nine"; _ADDlistTabItem tab 2 1 "one"; _SETlistTabItem tab 0 1 "5k"; 0;;
fun sort()= _SORTlistTab tab; 0;;
fun sortUp()= _CBlistTabSort tab @ascending 0; sort;;
fun sortFailing()= _CBlistTabSort tab @failing 0; sort;;
fun sortDestroying()= _CBlistTabSort tab @destroying 0; sort;;
fun count()= sayI _GETlistTabCount tab;;
fun countNil()= sayI _GETlistTabCount nil;;
fun selMinus()= say if nil == _SELlistTabItem tab (0-1) then "nil" else "tab";;
fun sel(i)= say if nil == _SELlistTabItem tab i then "nil" else "tab";;
fun geometry()= let _GETlistTabSizePosition tab -> [w h x y] in (_fooS strcat itoa w strcat " " strcat itoa h strcat " " strcat itoa x strcat " " itoa y; 0);;
fun makeHead()= set head = _CRheader _channel win 10 200 200 20 0; _ADDheaderColumn head 0 50 0 "A"; _ADDheaderColumn head 1 50 0 nil; 0;;

typeof first = BitmapIndex;;
typeof second = BitmapIndex;;
fun makeImages()= set images = _CRbitmapList _channel 16 32; 0;;
fun image(c)= let _CRbitmap _channel 64 16 -> b in (_FILLbitmap b c; _ADDbitmapList images b);;
fun addWhite()= set first = image 0xffffff; 0;;
fun addGrey()= set second = image 0x808080; 0;;
fun addDestroyed()= let _CRbitmap _channel 32 16 -> b in (_DSbitmap b; _ADDbitmapList images b; 0);;
fun countImages()= sayI _GETbitmapListCount images;;
fun delSecond()= _DELbitmapFromList images second; countImages;;
fun delNil()= _DELbitmapFromList images nil; countImages;;
fun nilImages()= _ADDbitmapList nil nil; sayI _GETbitmapListCount nil; _DELbitmapFromList nil nil; 0;;
fun showImages()= _SETlistTabBitmaps tab images; _SETlistTabBitmap tab 0 second; _SETlistTabBitmap tab 1 nil; 0;;
)";

class ListTabPackage : public Gfx2DScriptTest {
 protected:
  // Reads each item's number in the order of the rows, straight from the view and without the
  // script. The mask asks for that field alone, so no text buffer is needed.
  static std::vector<intptr_t> Params(WndHandle tab) {
    std::vector<intptr_t> out;
    intptr_t n = WndSend(tab, kMsgListViewGetItemCount, 0, 0);
    for (int32_t i = 0; i < n; i++) {
      ListViewItem item;
      item.mask = kItemParam;
      item.item = i;
      WndSend(tab, kMsgListViewGetItem, 0, reinterpret_cast<intptr_t>(&item));
      out.push_back(item.param);
    }
    return out;
  }
  void ClickAt(WndHandle w, int x, int y, InputButtonId button = kInputLeft, uint32_t gap = 1000) {
    // The point is converted in place, which is harmless as x and y are the method's own copies.
    WndClientToScreen(w, &x, &y);
    InputPointer(x, y);
    InputButton(button, true, time_ += gap);
    InputButton(button, false, time_ += 10);
  }
  // Runs forward through a test, like real event times, so that the gap alone decides whether two
  // presses make a double click.
  uint32_t time_ = 0;
};
INSTANTIATE_NATIVE_TEST(ListTabPackage);

TEST_P(ListTabPackage, ItemsColumnsAndSorting) {
  Gfx2DScript s(kTabs);
  Stress();
  ASSERT_EQ(s.Run("window"), 0);
  ASSERT_EQ(s.Run("makeTab"), 0);
  ASSERT_EQ(s.Run("fill"), 0);
  WndHandle tab = ChildOfClass(kListViewClass);
  ASSERT_NE(tab, 0u);
  EXPECT_EQ(WndSend(tab, kMsgListViewGetColumnCount, 0, 0), 2);
  // The low two bits of the style hold the view's mode, and columns need the report mode.
  EXPECT_EQ(WndStyle(tab) & 3u, kListViewReport);
  // Position -1 is refused with nil. The view was made 200 by 150 at 10, 10, and the script is
  // told one more each way, 201 by 151.
  struct Case {
    const char* command;
    const char* printed;
  } cases[] = {
      {"count", "3\n"}, {"countNil", "0\n"}, {"selMinus", "nil\n"}, {"sel 1", "tab\n"}, {"geometry", "201 151 10 10\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(s.Run(c.command), 0) << c.command;
    EXPECT_EQ(s.Printed(), c.printed) << c.command;
  }
  ASSERT_EQ(s.Run("sort"), 0);  // no reflex: the larger parameters first
  EXPECT_EQ(Params(tab), (std::vector<intptr_t>{9, 5, 1}));
  ASSERT_EQ(s.Run("sortUp"), 0);
  EXPECT_EQ(Params(tab), (std::vector<intptr_t>{1, 5, 9}));
  // Covers both sorts: the line comes from setting the comparison, and sorting itself prints
  // nothing.
  EXPECT_EQ(s.Printed(), "REGISTER REFLEX\n");
  // A comparison that destroys the view: nothing is applied, nothing breaks.
  ASSERT_EQ(s.Run("sortDestroying"), 0);
  // The comparison destroys the view while the sort is running, so the sort must not touch it once
  // the script returns. The old handle is still good for asking whether the window exists.
  EXPECT_FALSE(WndExists(tab));
}

TEST_P(ListTabPackage, AFailingComparisonEndsTheSortWithItsError) {
  Gfx2DScript s(kTabs);
  Stress();
  ASSERT_EQ(s.Run("window"), 0);
  ASSERT_EQ(s.Run("makeTab"), 0);
  ASSERT_EQ(s.Run("fill"), 0);
  // The comparison returns 1, but its error counts for more: it reaches the caller of the script,
  // and the rows stay in the order fill gave them.
  EXPECT_NE(s.Run("sortFailing"), 0);
  EXPECT_EQ(Params(ChildOfClass(kListViewClass)), (std::vector<intptr_t>{5, 9, 1}));
}

TEST_P(ListTabPackage, ClicksDoubleClicksAndColumnClicksRunTheReflexes) {
  Gfx2DScript s(kTabs);
  Stress();
  ASSERT_EQ(s.Run("window"), 0);
  ASSERT_EQ(s.Run("makeTab"), 0);
  ASSERT_EQ(s.Run("fill"), 0);
  WndHandle tab = ChildOfClass(kListViewClass);
  // Hit-tests down from the top until some item answers. Header ends as the y of the first row, so
  // the clicks below do not depend on the font. The bound of 60 ends the search if no row is
  // found.
  ListViewHit hit{10, 1};
  int header = 0;
  while (header < 60 && WndSend(tab, kMsgListViewHitTest, 0, reinterpret_cast<intptr_t>(&hit)) < 0) hit.y = ++header;
  ClickAt(tab, 120, 3);  // the header band: the second column
  EXPECT_EQ(s.Printed(), "column 1\n");
  ClickAt(tab, 10, header + 2);
  EXPECT_EQ(s.Printed(), "click 0\n");
  ClickAt(tab, 10, 140);  // below the rows
  // Unlike the list box, which stays silent below its items, the view reports a click there with
  // row -1.
  EXPECT_EQ(s.Printed(), "click -1\n");
  ClickAt(tab, 10, header + 2);
  // 100 after the last release makes this press a double click. It gives the double reflex alone,
  // with row and column, and no second click.
  ClickAt(tab, 10, header + 2, kInputLeft, 100);
  EXPECT_EQ(s.Printed(), "click 0\ndouble 0 0\n");
  EXPECT_EQ(WndSend(tab, kMsgListViewGetItemState, 0, kStateSelected), static_cast<intptr_t>(kStateSelected));
}

TEST_P(ListTabPackage, ImageListsOfSixteenBitColour) {
  Gfx2DScript s(kTabs);
  Stress();
  ASSERT_EQ(s.Run("window"), 0);
  // Handles count on: the script's list is the one after this probe.
  uint32_t probe = ImageListCreate(1, 1);
  ImageListDestroy(probe);
  ASSERT_EQ(s.Run("makeImages"), 0);
  // This holds while nothing else creates an image list between the probe and makeImages. Knowing
  // the handle lets the test check the list without going through the script.
  uint32_t list = probe + 1;
  int w = 0, h = 0;
  ASSERT_TRUE(ImageListSize(list, &w, &h));
  EXPECT_EQ(w, 32);  // _CRbitmapList takes the height first
  EXPECT_EQ(h, 16);
  // Each case is checked twice, by what the script prints and by counting the images directly. A
  // destroyed bitmap adds nothing. The index kept in second is 2, and deleting it removes one
  // image of the grey pair, so the other moves down from 3 to 2. A nil index deletes nothing, and
  // a nil list counts as -1.
  struct Case {
    const char* command;
    const char* printed;
    int count;
  } cases[] = {
      {"addWhite", "", 2},  // 64 pixels wide: two images of 32
      {"addGrey", "", 4},
      {"addDestroyed", "", 4},
      {"countImages", "4\n", 4},
      {"delSecond", "3\n", 3},  // the grey pair began at 2
      {"delNil", "3\n", 3},
      {"nilImages",
       "(WARNING) _ADDbitmapList bitmap or bitmap list is NIL\n-1\n"
       "(ERROR) _DELbitmapFromList : list is NIL\n",
       3},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(s.Run(c.command), 0) << c.command;
    EXPECT_EQ(s.Printed(), c.printed) << c.command;
    EXPECT_EQ(ImageListCount(list), c.count) << c.command;
  }
  // Each channel keeps its top five bits. White becomes 31, 31, 31, which is 0x7FFF, and 0x80
  // becomes 16, so grey is 16 * 1024 + 16 * 32 + 16 = 0x4210.
  EXPECT_EQ(ImageListPixel(list, 0, 5, 5), 0x7FFF);
  EXPECT_EQ(ImageListPixel(list, 2, 5, 5), 0x4210);  // the grey image that stayed
  ASSERT_EQ(s.Run("makeTab"), 0);
  ASSERT_EQ(s.Run("fill"), 0);
  ASSERT_EQ(s.Run("showImages"), 0);
  // The view draws the list's images; the list is not the view's.
  WndHandle tab = ChildOfClass(kListViewClass);
  // Setting no list returns the one it replaces, which shows which list the view was using.
  EXPECT_EQ(static_cast<uint32_t>(WndSend(tab, kMsgListViewSetImageList, 1, 0)), list);
}

TEST_P(ListTabPackage, HeadersTakeTheirColumns) {
  Gfx2DScript s(kTabs);
  Stress();
  ASSERT_EQ(s.Run("window"), 0);
  // The second column has a nil title and still counts.
  ASSERT_EQ(s.Run("makeHead"), 0);
  WndHandle head = ChildOfClass(kHeaderClass);
  ASSERT_NE(head, 0u);
  EXPECT_EQ(WndSend(head, kMsgHeaderGetItemCount, 0, 0), 2);
}

TEST(ImageList, ImagesKeepFiveBitsAChannel) {
  uint32_t list = ImageListCreate(2, 1);
  ASSERT_NE(list, 0u);
  int w = 0, h = 0;
  ASSERT_TRUE(ImageListSize(list, &w, &h));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(ImageListCount(list), 0);
  // An empty list has no image 0 to remove. Adding bitmap 0 gives -1, a destroyed handle counts as
  // -1 where an empty list counts as 0, and a width of 0 yields the null handle.
  EXPECT_FALSE(ImageListRemove(list, 0));
  EXPECT_EQ(ImageListAdd(list, 0), -1);
  EXPECT_TRUE(ImageListDestroy(list));
  EXPECT_EQ(ImageListCount(list), -1);
  EXPECT_EQ(ImageListCreate(0, 5), 0u);
}

TEST(ListViewSort, AnyAnswersGiveAPermutation) {
  // The fixed seed makes a failing run repeatable.
  std::mt19937 random(7);
  for (size_t count : {0u, 1u, 2u, 3u, 17u, 100u, 1000u}) {
    std::vector<intptr_t> params(count);
    for (size_t i = 0; i < count; i++) params[i] = static_cast<intptr_t>(random() % 50);
    // The comparison is passed as a plain function, so its lambda cannot capture. A static pointer
    // lets it reach the generator.
    static std::mt19937* answers;
    answers = &random;
    std::vector<size_t> order(count);
    // The answers are random, -1, 0 or 1, and contradict each other, as a script's comparison may.
    // A sort that trusts them could run out of bounds or repeat an item.
    ASSERT_TRUE(MergeSortOrder(
        params.data(), count, [](intptr_t, intptr_t, intptr_t) { return static_cast<int>((*answers)() % 3) - 1; }, 0,
        order.data()));
    // There are count entries, each below count and none seen twice, which together make a
    // permutation.
    std::vector<bool> seen(count);
    for (size_t i : order) {
      ASSERT_LT(i, count);
      EXPECT_FALSE(seen[i]);
      seen[i] = true;
    }
  }
  // Consistent answers sort; an abort leaves the order unwritten.
  std::vector<intptr_t> params{3, 1, 2, 1};
  std::vector<size_t> order(4);
  ASSERT_TRUE(MergeSortOrder(
      params.data(), 4, [](intptr_t a, intptr_t b, intptr_t) { return a > b ? 1 : 0; }, 0, order.data()));
  // The order lists indices, not values: 1 and 3 hold the two ones, 2 holds the two and 0 the
  // three. The equal ones keep their first order, so the sort is stable.
  EXPECT_EQ(order, (std::vector<size_t>{1, 3, 2, 0}));
  EXPECT_FALSE(MergeSortOrder(
      params.data(), 4, [](intptr_t, intptr_t, intptr_t) { return kSortAbort; }, 0, order.data()));
}

}  // namespace
