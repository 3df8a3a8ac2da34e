// WN_ flags to Win32 styles, and the creation natives' titles and places.
#include <gtest/gtest.h>

#include <string>

#include "gfx2d/gfx2d_fixture.h"
#include "platform/messages/window_state.h"
#include "window_create.h"
#include "window_flags.h"

namespace {

// The dialog-frame half of a caption: a border alone lacks it.
constexpr uint32_t kFrame = kStyleCaption & ~kStyleBorder;

// Bits in has must be set and bits in lacks clear, while ex must match exactly. Child rows name
// kFrame in lacks, not kStyleCaption, since a caption includes the border bit and a plain child
// keeps its border. WN_CHILD and WN_GROUP count only with a parent: without one, both fall back to
// a captioned popup of the generic class.
TEST(WindowStyles, FlagsGiveClassesAndStyles) {
  const struct {
    int32_t flags;
    bool parent;
    const char* class_name;
    uint32_t has, lacks, ex;
  } cases[] = {
      {0, false, "GenericClass2D", kStylePopup | kStyleBorder | kStyleCaption | kStyleClipChildren, kStyleChild, 0},
      {WN_NOBACKGROUND, false, "NoBackgroundClass2D", kStylePopup, kStyleBorder | kFrame, 0},
      {WN_CHILD, true, "GenericClass2D", kStyleChild | kStyleClipSiblings | kStyleBorder, kFrame, 0},
      {WN_CHILD | WN_CHILDMENU, true, "GenericClass2D", kStyleChild | kStyleCaption, 0, 0},
      {WN_CHILD, false, "GenericClass2D", kStylePopup | kStyleCaption, kStyleChild, 0},
      {WN_GROUP, true, "button", kStyleChild | kStyleGroupBox, kStyleBorder | kStyleCaption, 0},
      {WN_GROUP, false, "GenericClass2D", kStylePopup | kStyleCaption, kStyleChild, 0},
      {WN_NOCLIPCHILDREN | WN_NOBORDER | WN_NOCAPTION, false, "GenericClass2D", kStylePopup,
       kStyleClipChildren | kStyleBorder | kStyleCaption, 0},
      {WN_MINBOX | WN_SIZEBOX | WN_MENU, false, "GenericClass2D",
       kStyleMinimizeBox | kStyleThickFrame | kStyleMaximizeBox | kStyleSysMenu, 0, 0},
      {WN_MAXBOX | WN_HSCROLL | WN_VSCROLL, false, "GenericClass2D", kStyleMaximizeBox | kStyleHScroll | kStyleVScroll,
       kStyleThickFrame, 0},
      {WN_DRAGDROP | WN_DOWN, false, "GenericClass2D", kStylePopup, 0, kExStyleAcceptFiles | kExStyleClientEdge},
      {WN_MINIMIZE, false, "GenericClass2D", kStyleMinimize, 0, 0},
  };
  for (const auto& c : cases) {
    WindowStyle w = StyleOfFlags(c.flags, c.parent);
    EXPECT_STREQ(w.class_name, c.class_name) << std::hex << c.flags;
    // Compared with the whole mask, because a nonzero test would pass with just one of several
    // wanted bits set.
    EXPECT_EQ(w.style & c.has, c.has) << std::hex << c.flags;
    EXPECT_EQ(w.style & c.lacks, 0u) << std::hex << c.flags;
    EXPECT_EQ(w.ex_style, c.ex) << std::hex << c.flags;
  }
  // The flags come back changed: a window without background also gains WN_NOBORDER and
  // WN_NOCAPTION.
  EXPECT_EQ(StyleOfFlags(WN_NOBACKGROUND, false).flags, WN_NOBACKGROUND | WN_NOBORDER | WN_NOCAPTION);
}

// The arguments run channel, parent, x, y, width, height, flags, title. The parent window is kept
// in a script variable so that destroyParent, a later command, can still reach it.
const char kCreate[] = R"(
typeof parent = ObjWin;;
fun titled(t)= _CRwindow _channel nil 5 6 50 40 0 t; 0;;
fun scrolled(t)= _CRscrollWindow _channel nil 5 6 50 40 80 90 0 t; 0;;
fun defaults()= _CRwindow _channel nil nil nil 50 40 0 nil; 0;;
fun minusOne()= _CRwindow _channel nil 0 - 1 0 - 1 50 40 0 "m"; 0;;
fun nilChannel()= _fooS if (_CRwindow nil nil 0 0 50 40 0 "x") == nil then "nil" else "made"; 0;;
fun withChild()= set parent = _CRwindow _channel nil 0 0 200 100 0 "p";
	_CRwindow _channel parent 1 2 50 40 WN_CHILD "c";
	0;;
fun destroyParent()= _DSwindow parent; 0;;
)";

// Takes the greatest handle under 0 as the latest window, so it relies on handles growing; it
// gives 0 when there is no window.
WndHandle Newest() {
  WndHandle newest = 0;
  for (WndHandle w : WndChildren(0)) newest = std::max(newest, w);
  return newest;
}

// Both natives put (VESK) before the title, but only the scrolled one adds a space after it, and
// only when there is a title.
TEST(WindowCreation, TitlesPlacesAndChildren) {
  WndSetDesktopSize(1024, 768);
  Gfx2DScript s(kCreate);
  const struct {
    const char* command;
    const char* text;
  } titles[] = {{"titled nil", "(VESK)"},
                {"titled \"a\"", "(VESK)a"},
                {"scrolled \"a\"", "(VESK) a"},
                {"scrolled nil", "(VESK)"}};
  for (const auto& t : titles) {
    ASSERT_EQ(s.Run(t.command), 0) << t.command;
    EXPECT_EQ(WndText(Newest()), t.text) << t.command;
  }
  ASSERT_EQ(s.Run("defaults"), 0);
  EXPECT_GE(WndWindowRect(Newest()).left, 0);  // the system's cascade, not -2^31
  // A real -1 must stay a coordinate and not be taken for nil, which asks for the default place.
  ASSERT_EQ(s.Run("minusOne"), 0);
  EXPECT_EQ(WndWindowRect(Newest()).left, -1);
  EXPECT_EQ(WndWindowRect(Newest()).top, -1);
  // Drops what was printed so far, so that the next read holds the output of nilChannel alone.
  s.Printed();
  ASSERT_EQ(s.Run("nilChannel"), 0);
  EXPECT_EQ(s.Printed(), "_CRwindow : channel is NIL\nnil\n");

  ASSERT_EQ(s.Run("withChild"), 0);
  // This is the parent although the child was made later, because Newest looks only at windows
  // directly under 0.
  WndHandle p = Newest();
  ASSERT_EQ(WndChildren(p).size(), 1u);
  WndHandle c = WndChildren(p).front();
  EXPECT_EQ(WndStyle(c) & kFrame, 0u);  // a child has no caption
  // Destroying the parent's object takes the child's window too.
  ASSERT_EQ(s.Run("destroyParent"), 0);
  EXPECT_FALSE(WndExists(p));
  EXPECT_FALSE(WndExists(c));
}

TEST(WindowCreation, WithoutTheGenericClassTheOtherIsNotRegisteredAndTheLoadGoesOn) {
  ASSERT_TRUE(WndRegisterClass("GenericClass2D", WndDefaultProc));
  {
    // The fixture lives in an inner block so that its end, which runs the library's free entry,
    // comes before the last check. The class name is already taken here, so the library's own
    // registration fails and NoBackgroundClass2D is left out.
    Gfx2DScript s(kCreate);
    EXPECT_EQ(WndCreate("NoBackgroundClass2D"), 0u);
    EXPECT_EQ(s.Run("titled nil"), 0);  // window.pkg is there
  }
  EXPECT_EQ(WndCreate("GenericClass2D"), 0u);  // the free entry unregistered it by its name
}

}  // namespace
