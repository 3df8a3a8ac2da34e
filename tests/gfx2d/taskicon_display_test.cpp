// TASKICON.pkg on a display with a system tray: trayer on the test's own
// Xvfb docks the icon, xdotool clicks it and xwd reads its picture back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gfx2d/gfx2d_fixture.h"
#include "platform/messages/window_state.h"
#include "platform/tray/tray.h"
#include "support/xvfb.h"
#include "win/mainwnd.h"
// Last: Xlib's macros would reach into the headers above.
#include <X11/Xlib.h>

namespace {

const char kIcon[] = R"(
typeof icon = ObjIcon;;
fun onPress(i, p, b)= _fooS strcat "press " itoa b; 0;;
fun onRelease(i, p, b)= _fooS strcat "release " itoa b; 0;;
fun onDouble(i, p, b)= _fooS strcat "double " itoa b; 0;;
fun onMove(i, p)= _fooS "move"; 0;;
fun make()=
  let _CRbitmap _channel 16 16 -> b in (
  _FILLbitmap b 255;
  _PUTpixel24 b 0 0 16777215;
  set icon = _CRtaskIcon2 _channel b "red square";
  _CBtaskIconClick icon @onPress 0;
  _CBtaskIconUClick icon @onRelease 0;
  _CBtaskIconDClick icon @onDouble 0;
  _CBtaskIconMove icon @onMove 0;
  0);;
)";

// The output of a command, "" when it fails.
std::string Output(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return "";
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  return pclose(p) == 0 ? out : "";
}

uint32_t BigEndian(const std::string& bytes, size_t at) {
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

// An X window dump of 32-bit pixels: its size and 0x00RRGGBB pixels.
struct Dump {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

bool ReadXwd(const std::string& file, Dump* dump) {
  if (file.size() < 100) return false;
  uint32_t header = BigEndian(file, 0), byte_order = BigEndian(file, 28), bits = BigEndian(file, 44);
  uint32_t pitch = BigEndian(file, 48), colours = BigEndian(file, 76);
  dump->width = static_cast<int>(BigEndian(file, 16));
  dump->height = static_cast<int>(BigEndian(file, 20));
  size_t start = header + colours * 12;
  if (bits != 32 || file.size() < start + static_cast<size_t>(pitch) * dump->height) return false;
  for (int y = 0; y < dump->height; y++)
    for (int x = 0; x < dump->width; x++) {
      size_t at = start + static_cast<size_t>(y) * pitch + 4 * x;
      uint32_t p = byte_order == 0 ? static_cast<uint8_t>(file[at]) | (static_cast<uint8_t>(file[at + 1]) << 8) |
                                         (static_cast<uint8_t>(file[at + 2]) << 16)
                                   : BigEndian(file, at) & 0xFFFFFF;
      dump->pixels.push_back(p);
    }
  return true;
}

class TrayOnADisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TheXvfb() < 0) GTEST_SKIP() << "Xvfb cannot start a display in this sandbox";
    display_ = ":" + std::to_string(TheXvfb());
    setenv("DISPLAY", display_.c_str(), 1);
    ASSERT_TRUE(StartTrayer());
    WndSetDesktopSize(1024, 768);
    // Once a process: a second registration of a class fails.
    static const bool registered = RegisterWindowClasses();
    ASSERT_TRUE(registered);
    script_ = std::make_unique<Gfx2DScript>(kIcon);
    main_ = CreateMainWindow("icons", false);
    ASSERT_NE(main_, 0u);
    MainWindowAttach(main_, script_->m());
    // The loop wakes now and then, so the waits below stay bounded.
    WndSetTimer(main_, 1, 20);
  }
  void TearDown() override {
    script_.reset();
    if (trayer_ > 0) {
      kill(trayer_, SIGTERM);
      waitpid(trayer_, nullptr, 0);
    }
  }

  // trayer, once the tray selection is its own.
  bool StartTrayer() {
    trayer_ = fork();
    if (trayer_ < 0) return false;
    if (trayer_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      execlp("trayer", "trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "200",
             "--heighttype", "pixel", "--height", "24", static_cast<char*>(nullptr));
      _exit(127);
    }
    Display* x = XOpenDisplay(display_.c_str());
    if (x == nullptr) return false;
    Atom selection = XInternAtom(x, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x))).c_str(), False);
    bool owned = false;
    for (int i = 0; i < 400 && !owned; i++) {
      owned = XGetSelectionOwner(x, selection) != 0;
      if (!owned) usleep(25000);
    }
    XCloseDisplay(x);
    return owned;
  }

  // Dispatches until the condition holds (bounded); whether it did.
  template <typename Condition>
  bool PumpUntil(Condition done) {
    for (int i = 0; i < 500 && !done(); i++) {
      Msg msg;
      if (!MsgGet(&msg)) return false;
      MsgDispatch(msg);
    }
    return done();
  }
  // What the reflexes printed, pointer moves aside.
  std::string Clicks() {
    std::istringstream lines(script_->Printed());
    for (std::string line; std::getline(lines, line);) {
      if (line == "move")
        moves_++;
      else
        clicks_ += line + "\n";
    }
    return clicks_;
  }
  bool Xdotool(const std::string& arguments) { return std::system(("xdotool " + arguments).c_str()) == 0; }

  std::string display_;
  pid_t trayer_ = 0;
  std::unique_ptr<Gfx2DScript> script_;
  WndHandle main_ = 0;
  std::string clicks_;
  int moves_ = 0;
};

TEST_F(TrayOnADisplay, TheIconDocksTakesClicksAndShowsItsPicture) {
  ASSERT_EQ(script_->Run("make"), 0);
  EXPECT_TRUE(TrayShown());
  std::string window;
  ASSERT_TRUE(PumpUntil([&] {
    TrayIconState st;
    std::string info = Output("xwininfo -name 'Vesk notification icon' 2>/dev/null");
    if (!TrayIconOf(main_, 1, &st) || !st.docked || info.find("IsViewable") == std::string::npos) return false;
    size_t at = info.find("Window id: ");
    window = info.substr(at + 11, info.find(' ', at + 11) - at - 11);
    return true;
  }));

  ASSERT_TRUE(Xdotool("mousemove --window " + window + " 8 8"));
  ASSERT_TRUE(Xdotool("mousemove --window " + window + " 9 9"));
  // Over the icon its tip shows.
  EXPECT_TRUE(PumpUntil([&] {
    return Output("xwininfo -name 'Vesk notification tip' 2>/dev/null").find("IsViewable") != std::string::npos;
  }));
  ASSERT_TRUE(Xdotool("click 3"));
  EXPECT_TRUE(PumpUntil([&] { return Clicks() == "press 1\nrelease 1\n"; })) << clicks_;
  EXPECT_GT(moves_, 0);
  clicks_.clear();
  ASSERT_TRUE(Xdotool("click --repeat 2 --delay 100 1"));
  EXPECT_TRUE(PumpUntil([&] { return Clicks() == "press 0\nrelease 0\ndouble 0\nrelease 0\n"; })) << clicks_;

  // The red picture (red's top five bits) centred in the icon's window, its
  // transparent corner showing the tray.
  std::string file = Output("xwd -silent -id " + window);
  Dump dump;
  ASSERT_TRUE(ReadXwd(file, &dump));
  ASSERT_GE(dump.width, 16);
  ASSERT_GE(dump.height, 16);
  int left = (dump.width - 16) / 2, top = (dump.height - 16) / 2;
  EXPECT_EQ(dump.At(left + 8, top + 8), 0xF80000u);
  EXPECT_EQ(dump.At(left + 15, top + 15), 0xF80000u);
  EXPECT_NE(dump.At(left, top), 0xF80000u);
  EXPECT_NE(dump.At(left, top), 0xF8F8F8u);
  EXPECT_NE(dump.At(left, top), 0u);  // not the colour data's black
  EXPECT_EQ(script_->m()->error, 0);
}

TEST_F(TrayOnADisplay, IconsFollowTheTrayAwayAndBack) {
  ASSERT_EQ(script_->Run("make"), 0);
  auto docked = [&] {
    TrayIconState st;
    return TrayIconOf(main_, 1, &st) && st.docked;
  };
  ASSERT_TRUE(PumpUntil(docked));
  // Without a tray the icon is only kept, and its window is not left on the
  // desktop.
  kill(trayer_, SIGTERM);
  waitpid(trayer_, nullptr, 0);
  trayer_ = 0;
  EXPECT_TRUE(PumpUntil([&] { return !docked(); }));
  EXPECT_EQ(Output("xwininfo -name 'Vesk notification icon' 2>/dev/null"), "");
  // A new tray announces itself and gets the icon.
  ASSERT_TRUE(StartTrayer());
  EXPECT_TRUE(PumpUntil(docked));
  EXPECT_TRUE(PumpUntil([&] {
    return Output("xwininfo -name 'Vesk notification icon' 2>/dev/null").find("IsViewable") != std::string::npos;
  }));
}

}  // namespace
