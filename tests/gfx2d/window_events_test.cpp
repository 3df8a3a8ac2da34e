// Scripts' windows, headless, with input injected through the layer's router:
// messages reach the reflexes the scripts set, by the rows of the table.
#include <gtest/gtest.h>

#include <string>

#include "gfx2d/gfx2d_fixture.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"
#include "window_messages.h"

namespace {

// Every reflex of the window prints what it received. Command texts give
// their integers in hexadecimal.
const char kEvents[] = R"(
typeof win = ObjWin;;
typeof inner = ObjWin;;

fun say(text, n)= _fooS strcat text itoa n; 0;;
fun pair(text, a, b)= _fooS strcat text strcat itoa a strcat " " itoa b; 0;;
fun three(text, a, b, c)= _fooS strcat text strcat itoa a strcat " " strcat itoa b strcat " " itoa c; 0;;

fun onPaint(w, p)= _fooS "paint"; 0;;
fun onMove(w, p, x, y)= pair "move " x y;;
fun onSize(w, p, x, y)= pair "size " x y;;
fun onClick(w, p, x, y, b)= three "click " x y b;;
fun onUnclick(w, p, x, y, b)= three "unclick " x y b;;
fun onDClick(w, p, x, y, b)= three "dclick " x y b;;
fun onKeydown(w, p, scan, key)= pair "keydown " scan key;;
fun onKeyup(w, p, scan)= say "keyup " scan;;
fun onCursor(w, p, x, y, k)= three "cursor " x y k;;
fun onFocus(w, p)= _fooS "focus"; 0;;
fun onKillFocus(w, p)= _fooS "killfocus"; 0;;
fun onDestroy(w, p)= _fooS "destroy"; 0;;
fun onClose(w, p)= _fooS "close"; 0;;
fun onWheel(w, p, x, y, n, k)= _fooS strcat "wheel " strcat itoa x strcat " " strcat itoa y strcat " " strcat itoa n strcat " " itoa k; 0;;
fun onSuspend(w, p)= _fooS "suspend"; 0;;
fun onResume(w, p)= _fooS "resume"; 0;;
fun count(l)= if l == nil then 0 else 1 + count tl l;;
fun onDrop(w, p, x, y, files)= three "drop " x y count files;;

fun watch(w)=
	_CBwinPaint w @onPaint 0;
	_CBwinMove w @onMove 0;
	_CBwinSize w @onSize 0;
	_CBwinClick w @onClick 0;
	_CBwinUnclick w @onUnclick 0;
	_CBwinDClick w @onDClick 0;
	_CBwinKeydown w @onKeydown 0;
	_CBwinKeyup w @onKeyup 0;
	_CBcursorMove w @onCursor 0;
	_CBwinFocus w @onFocus 0;
	_CBwinKillFocus w @onKillFocus 0;
	_CBwinDestroy w @onDestroy 0;
	_CBwinClose w @onClose 0;
	_CBwinWheel w @onWheel 0;
	_CBwinSuspend w @onSuspend 0;
	_CBwinResume w @onResume 0;
	_CBwinDropFile w @onDrop 0;
	w;;

fun open(flags)= set win = watch _CRwindow _channel nil 100 50 200 100 flags "events"; 0;;
fun geometry()= let _GETwindowSizePosition win -> [w h x y] in (_fooS strcat "client " strcat itoa w strcat " " strcat itoa h strcat " at " strcat itoa x strcat " " itoa y; 0);;
fun outer()= let _GETwindowExSizePosition win -> [w h x y] in (_fooS strcat "outer " strcat itoa w strcat " " strcat itoa h strcat " at " strcat itoa x strcat " " itoa y; 0);;
fun resize(w, h)= _SIZEwindow win w h 10 20; 0;;
fun resizeEx(w, h)= _SIZEwindowEx win w h 10 20; 0;;
fun show(mode)= _SHOWwindow win mode; 0;;
fun destroy()= _DSwindow win; 0;;
fun minSize(w, h)= _SETwindowMinSize win w h; 0;;
fun noClose()= _CBwinClose win nil 0; 0;;
fun openNormal()= open WN_NORMAL;;
fun openDrop()= open WN_NORMAL + WN_DRAGDROP;;
fun openHidden()= open WN_HIDDEN + WN_MINIMIZE + WN_HSCROLL;;
)";

class WindowEvents : public ::testing::Test {
 protected:
  void SetUp() override { WndSetDesktopSize(1024, 768); }
  // The client origin of the script's one window, in screen coordinates.
  static WndHandle Window() { return WndChildren(0).empty() ? 0 : WndChildren(0).front(); }
};

TEST_F(WindowEvents, CreationPaintsAndSizesReachReflexes) {
  Gfx2DScript s(kEvents);
  ASSERT_EQ(s.Run("openNormal"), 0);
  EXPECT_EQ(s.Printed(), "");  // creation ran before the reflexes were set
  WndHandle w = Window();
  ASSERT_NE(w, 0u);
  EXPECT_EQ(WndText(w), "(VESK)events");
  EXPECT_EQ(WndFocus(), w);
  // The loop's paint comes once the queue is empty.
  ASSERT_EQ(WndNextPaint(), w);
  MsgDispatch({w, kMsgPaint, 0, 0});
  EXPECT_EQ(s.Printed(), "paint\n");
  EXPECT_TRUE(WndUpdateRect(w).Empty());

  ASSERT_EQ(s.Run("geometry"), 0);
  EXPECT_EQ(s.Printed(), "client 200 100 at 100 50\n");
  ASSERT_EQ(s.Run("resize 12c 96"), 0);
  EXPECT_EQ(s.Printed(), "move 14 42\nsize 300 150\npaint\n");  // the client origin inside frame and caption
  ASSERT_EQ(s.Run("geometry"), 0);
  EXPECT_EQ(s.Printed(), "client 300 150 at 10 20\n");
  ASSERT_EQ(s.Run("resizeEx c8 64"), 0);
  s.Printed();
  ASSERT_EQ(s.Run("outer"), 0);
  EXPECT_EQ(s.Printed(), "outer 200 100 at 10 20\n");
  // The tracking sizes of the record hold a window the user sizes; the
  // minimum stays at the maximum.
  ASSERT_EQ(s.Run("minSize 2710 2710"), 0);
  WndMove(w, 10, 20, 100, 100, false);
  EXPECT_EQ(WndWindowRect(w).width(), 8000);
  EXPECT_EQ(WndWindowRect(w).height(), 8000);
}

TEST_F(WindowEvents, PointerInputRunsClickMoveAndDoubleClickReflexes) {
  Gfx2DScript s(kEvents);
  ASSERT_EQ(s.Run("openNormal"), 0);
  WndHandle w = Window();
  int x = 0, y = 0;
  WndClientToScreen(w, &x, &y);
  s.Printed();
  InputPointer(x + 5, y + 6);
  InputPointer(x + 5, y + 6);  // the same place again runs nothing
  InputButton(kInputLeft, true, 1000);
  InputButton(kInputRight, true, 1100);
  InputButton(kInputRight, false, 1200);  // the left button is still down: the capture stays
  EXPECT_EQ(WndCapture(), w);
  InputButton(kInputLeft, false, 1300);
  EXPECT_EQ(WndCapture(), 0u);
  EXPECT_EQ(s.Printed(), "cursor 5 6 0\nclick 5 6 1\nclick 5 6 2\nunclick 5 6 2\nunclick 5 6 1\n");
  InputButton(kInputLeft, true, 2000);
  InputButton(kInputLeft, false, 2050);
  InputButton(kInputLeft, true, 2100);  // the second press on the same place
  InputButton(kInputLeft, false, 2150);
  EXPECT_EQ(s.Printed(), "click 5 6 1\nunclick 5 6 1\ndclick 5 6 1\nunclick 5 6 1\n");
  SkipNextMouseMove2D();
  InputPointer(x + 7, y + 7);
  InputPointer(x + 8, y + 7);
  EXPECT_EQ(s.Printed(), "cursor 8 7 0\n");
  InputWheel(1);
  InputWheel(-2);
  EXPECT_EQ(s.Printed(), "wheel 8 7 1 0\nwheel 8 7 -2 0\n");
}

TEST_F(WindowEvents, KeysGiveKeysymsAndCharacters) {
  Gfx2DScript s(kEvents);
  ASSERT_EQ(s.Run("openNormal"), 0);
  s.Printed();
  InputKey('A', 0x1E, false, true);  // its character comes as text
  InputText("a");
  InputKey('A', 0x1E, false, false);
  InputKey(0x70, 0x3B, false, true);  // F1
  InputKey(0x1B, 0x01, false, true);  // Escape: the keysym, then the character
  InputKey(0x2E, 0x53, true, true);   // Delete, an extended key
  EXPECT_EQ(s.Printed(),
            "keydown 30 97\nkeyup 30\nkeydown 59 65470\nkeydown 1 65307\nkeydown 1 27\nkeydown 339 65535\n");
}

TEST_F(WindowEvents, FocusCloseDestroyPowerAndDrops) {
  Gfx2DScript s(kEvents);
  ASSERT_EQ(s.Run("openDrop"), 0);
  WndHandle w = Window();
  s.Printed();
  WndSetFocus(0);
  WndSetFocus(w);
  EXPECT_EQ(s.Printed(), "killfocus\nfocus\n");

  int x = 0, y = 0;
  WndClientToScreen(w, &x, &y);
  InputDrop(x + 3, y + 4, {"/tmp/first file", "/tmp/" + std::string(3000, 'b'), "/tmp/third"});
  EXPECT_EQ(s.Printed(), "drop 3 4 3\n");

  InputPower(4);
  InputPower(7);
  InputPower(10);
  EXPECT_EQ(s.Printed(), "suspend\nresume\n");

  // A close reflex keeps the window; without one the window goes.
  InputClose(w);
  EXPECT_TRUE(WndExists(w));
  ASSERT_EQ(s.Run("noClose"), 0);
  s.Printed();
  InputClose(w);
  EXPECT_FALSE(WndExists(w));
  EXPECT_EQ(s.Printed(), "destroy\n");
}

TEST_F(WindowEvents, FlagsGiveStylesAndShowStates) {
  Gfx2DScript s(kEvents);
  ASSERT_EQ(s.Run("openHidden"), 0);
  WndHandle w = Window();
  EXPECT_FALSE(WndIsVisible(w));
  EXPECT_EQ(WndStyle(w) & kStyleHScroll, 0u);  // a plain window has no scroll bar
  EXPECT_NE(WndStyle(w) & kStyleCaption, 0u);
  s.Printed();
  ASSERT_EQ(s.Run("show 5"), 0);
  EXPECT_TRUE(WndIsVisible(w));
  ASSERT_EQ(s.Run("show 2"), 0);
  EXPECT_TRUE(WndIsMaximized(w));
  ASSERT_EQ(s.Run("show 3"), 0);
  EXPECT_FALSE(WndIsMaximized(w));
  ASSERT_EQ(s.Run("show 0"), 0);
  EXPECT_NE(s.Printed().find("Etat non valide ou Handler NIL\n"), std::string::npos);
  // The object goes first, so the destroy reflex does not run.
  ASSERT_EQ(s.Run("destroy"), 0);
  EXPECT_FALSE(WndExists(w));
  EXPECT_EQ(s.Printed().find("destroy\n"), std::string::npos);
}

TEST_F(WindowEvents, ScrollWindowsMoveTheirInnerWindow) {
  Gfx2DScript s(kEvents + std::string(R"(
fun openScroll()=
	let _CRscrollWindow _channel nil 0 0 200 100 400 300 WN_NORMAL + WN_VSCROLL + WN_HSCROLL "scroll" -> [o i] in
	(set win = o; set inner = i; 0);;
)"));
  ASSERT_EQ(s.Run("openScroll"), 0);
  WndHandle outer = 0;
  for (WndHandle w : WndChildren(0))
    if (WndText(w) == "(VESK) scroll") outer = w;
  ASSERT_NE(outer, 0u);
  ASSERT_EQ(WndChildren(outer).size(), 1u);
  WndHandle inner = WndChildren(outer).front();
  ScrollBar v = WndScrollBar(outer, kScrollVertical);
  EXPECT_TRUE(v.shown);
  int range = 300 - WndClientRect(outer).height();
  EXPECT_EQ(v.max, range);
  // A page down moves by the visible height, the end goes to the bottom;
  // the inner window follows with its pixels, unpainted.
  while (WndNextPaint() != 0) {
  }
  WndValidate(inner);
  WndSend(outer, kMsgVScroll, 3, 0);
  EXPECT_TRUE(WndUpdateRect(inner).Empty());
  EXPECT_EQ(WndScrollBar(outer, kScrollVertical).pos, std::min(range, WndClientRect(outer).height()));
  WndSend(outer, kMsgVScroll, 7, 0);
  EXPECT_EQ(WndScrollBar(outer, kScrollVertical).pos, range);
  int x = 0, y = 0, ox = 0, oy = 0;
  WndClientToScreen(inner, &x, &y);
  WndClientToScreen(outer, &ox, &oy);
  EXPECT_EQ(oy - y, range);
  WndSend(outer, kMsgVScroll, 6, 0);
  EXPECT_EQ(WndScrollBar(outer, kScrollVertical).pos, 0);
  WndSend(outer, kMsgVScroll, 0, 0);  // a line up at the top stays in range
  EXPECT_EQ(WndScrollBar(outer, kScrollVertical).pos, 0);
}

TEST_F(WindowEvents, DialogsComeFromTheHostsTemplatesAndRunTheSameReflexes) {
  Gfx2DScript s(kEvents + std::string(R"(
fun openDialog(modal)= open WN_DIALOG + if modal then WN_MODAL else 0;;
)"));
  ASSERT_EQ(s.Run("openDialog 0"), 0);
  WndHandle d = Window();
  char name[16];
  WndGetClassName(d, name, sizeof name);
  EXPECT_STREQ(name, "#32770");
  EXPECT_EQ(WndText(d), "(VESK)events");
  EXPECT_EQ(WndOwner(d), 0u);
  // The client area is one pixel more than asked for, at the place asked.
  EXPECT_EQ(WndClientRect(d).width(), 201);
  EXPECT_EQ(WndClientRect(d).height(), 101);
  EXPECT_EQ(WndWindowRect(d).left, 100);
  s.Printed();
  int x = 0, y = 0;
  WndClientToScreen(d, &x, &y);
  InputPointer(x + 2, y + 3);
  InputButton(kInputLeft, true, 0);
  InputButton(kInputRight, true, 10);
  InputButton(kInputRight, false, 20);
  InputButton(kInputLeft, false, 30);
  EXPECT_EQ(s.Printed(), "cursor 2 3 0\nclick 2 3 1\nclick 2 3 3\nunclick 2 3 3\nunclick 2 3 1\n");
  // A dialog has no close reflex: a close becomes the cancel command, which
  // runs the destroy reflex and destroys the dialog.
  InputClose(d);
  EXPECT_FALSE(WndExists(d));
  EXPECT_EQ(s.Printed(), "destroy\n");
  ASSERT_EQ(s.Run("openDialog 1"), 0);
  EXPECT_NE(s.Printed().find("Fenetre modale\n"), std::string::npos);
}

TEST(WindowKeys, VirtualKeysToKeysyms) {
  const struct {
    uint32_t vk;
    int32_t keysym;
  } cases[] = {{0x41, 0},      {0x13, 0xFF13}, {0x1B, 0xFF1B}, {0x24, 0xFF50}, {0x25, 0xFF51},
               {0x2E, 0xFFFF}, {0x70, 0xFFBE}, {0x7F, 0xFFCD}, {0x90, 0xFF7F}, {0x91, 0xFF14},
               {0x9F, 0},      {160, 0},       {0xFFFF, 0}};
  for (const auto& c : cases) EXPECT_EQ(VirtualKeyToKeysym(c.vk), c.keysym) << c.vk;
}

}  // namespace
