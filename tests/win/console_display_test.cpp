#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/display/window.h"
#include "support/xvfb.h"
#include "win/console.h"
#include "win/log.h"
#include "win/mainwnd.h"
#include "win/settings.h"
// Last: Xlib's macros would reach into the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Every case needs the display; it is skipped where none starts.
class ConsoleOnADisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TheXvfb() < 0) GTEST_SKIP() << "Xvfb cannot start a display in this sandbox";
    setenv("DISPLAY", (":" + std::to_string(TheXvfb())).c_str(), 1);
    if (!DisplayPresent()) GTEST_SKIP() << "SDL2 cannot open the Xvfb display";
  }
};

bool ClassesRegistered() {
  static bool registered = RegisterWindowClasses();
  return registered;
}

// What the X server shows, read over a connection of the test's own.
class Screen {
 public:
  Screen() : x_(XOpenDisplay(nullptr)) {
    // A failed request reads as "not shown", not as the end of the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~Screen() {
    if (x_ != nullptr) XCloseDisplay(x_);
  }
  bool open() const { return x_ != nullptr; }

  // The top-level window with this title, or 0.
  Window Titled(const std::string& title) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count) == 0) return 0;
    for (unsigned i = 0; i < count && found == 0; i++) {
      char* name = nullptr;
      if (XFetchName(x_, children[i], &name) != 0 && name != nullptr) {
        if (title == name) found = children[i];
        XFree(name);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // Whether the window shows exactly these pixels.
  bool Shows(Window window, const Surface& pixels) {
    XImage* image = XGetImage(x_, window, 0, 0, pixels.width(), pixels.height(), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    bool same = true;
    for (int y = 0; y < pixels.height() && same; y++)
      for (int x = 0; x < pixels.width() && same; x++) same = (XGetPixel(image, x, y) & 0xFFFFFF) == pixels.At(x, y);
    XDestroyImage(image);
    return same;
  }

 private:
  Display* x_;
};

TEST_F(ConsoleOnADisplay, TheMainWindowIsShownAndPainted) {
  ASSERT_TRUE(ClassesRegistered());
  HostSettings saved = Settings();
  Settings().logwin = true;
  Console console;
  LogAttachConsole(&console);
  WndHandle window = CreateMainWindow("display", false);
  ASSERT_NE(window, 0u);
  MainWindowAttach(window, nullptr);

  ConsoleShow();
  EXPECT_TRUE(WndShown(window));
  console.Write("on the screen", 13);
  EXPECT_TRUE(ConsolePaint(console, window));
  EXPECT_TRUE(WndPresent(window));
  EXPECT_TRUE(WndShow(window, true));
  ConsoleHide();
  EXPECT_FALSE(WndShown(window));

  LogAttachConsole(nullptr);
  MainWindowAttach(0, nullptr);
  WndDestroy(window);
  Settings() = saved;
}

// The screen window carries the main window's caption, and each logged
// text reaches the screen at once.
TEST_F(ConsoleOnADisplay, TheCaptionIsTheTitleAndWritesArePresented) {
  Screen screen;
  ASSERT_TRUE(screen.open());
  ASSERT_TRUE(ClassesRegistered());
  HostSettings saved = Settings();
  Settings().logwin = true;
  Console console;
  LogAttachConsole(&console);
  LogSetEnabled(true);
  WndHandle window = CreateMainWindow("/scripts/titled.pkg", false);
  ASSERT_NE(window, 0u);
  MainWindowAttach(window, nullptr);

  ConsoleShow();
  Window shown = screen.Titled("/scripts/titled.pkg");
  ASSERT_NE(shown, 0u);
  EXPECT_TRUE(screen.Shows(shown, *WndPixels(window)));
  ASSERT_TRUE(WndSetText(window, "renamed"));
  EXPECT_EQ(screen.Titled("renamed"), shown);

  Surface before = *WndPixels(window);
  LogWrite(LogAlways, "presented\n");
  const Surface& after = *WndPixels(window);
  EXPECT_NE(std::vector<uint32_t>(before.data(), before.data() + before.width() * before.height()),
            std::vector<uint32_t>(after.data(), after.data() + after.width() * after.height()));
  EXPECT_TRUE(screen.Shows(shown, after));

  ConsoleHide();
  LogAttachConsole(nullptr);
  MainWindowAttach(0, nullptr);
  WndDestroy(window);
  Settings() = saved;
}

}  // namespace
