// A script's surface shown in its 2D window: input in the surface's window
// reaches the window's reflexes in the window's coordinates.
#include <gtest/gtest.h>

#include "kivgl/kivgl_fixture.h"
#include "natives/plugin.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"
#include "win/machine_interface.h"
#include "win/mainwnd.h"
#include "win/settings.h"

namespace {

// Runs a script that puts a 40 by 30 surface at (100, 50) in its window, then clicks inside the
// surface's child window and checks that the script's reflex prints the point in the coordinates
// of the outer window.
const char kScript[] = R"(
fun onClick(w, p, x, y, b)= _fooS strcat "click " strcat itoa x strcat " " strcat itoa y strcat " " itoa b; 0;;
fun open()=
	let _CRwindow _channel nil 0 0 300 200 WN_NORMAL "3d" -> w in
	let _CRsurface _channel 40 30 -> s in
	(
		_CBwinClick w @onClick 0;
		_BLTsurface w 100 50 s 0 0 40 30;
		_fooS strcat "engine " itoa _GETengineState;
		0
	);;
)";

TEST(SurfaceScriptTest, AClickInTheSurfaceReachesTheWindowsReflex) {
  {
    KivGlScript s(kScript);
    ASSERT_EQ(s.Run("open"), 0);
    EXPECT_EQ(s.Printed(), "engine 0\n");
    WndHandle w = 0;
    for (WndHandle top : WndChildren(0))
      if (WndText(top).ends_with("3d")) w = top;
    ASSERT_NE(w, 0u);
    ASSERT_EQ(WndChildren(w).size(), 1u);
    WndHandle child = WndChildren(w).front();
    int x = 5, y = 7;
    WndClientToScreen(child, &x, &y);
    InputPointer(x, y);
    InputButton(kInputLeft, true, 1000);
    InputButton(kInputLeft, false, 1100);
    // Posted after the click so that the loop has a message to stop at; what is taken from the
    // queue before it is dispatched first.
    constexpr uint32_t kSentinel = kMsgUser + 78;
    WndPost(w, kSentinel, 0, 0);
    Msg msg;
    while (MsgGet(&msg)) {
      MsgDispatch(msg);
      if (msg.message == kSentinel) break;
    }
    // The child starts at (100, 50), so its point (5, 7) arrives as 100 + 5 = 105 and 50 + 7 = 57.
    EXPECT_EQ(s.Printed(), "click 105 57 1\n");
  }
}

}  // namespace
