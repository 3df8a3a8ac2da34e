// A host program of its own: it starts the kernel through the embedded
// entry with a package of natives, and keeps the message loop itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "kernel/env.h"
#include "kernel/toplevel/registration.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"
#include "platform/registry/registry.h"
#include "support/log_capture.h"
#include "win/entry.h"
#include "win/machine_start.h"
#include "win/mainwnd.h"
#include "win/net_fixture.h"
#include "win/plugins.h"

namespace {

namespace fs = std::filesystem;

constexpr uintptr_t kWatchdogTimer = 1;
constexpr uint32_t kWatchdogMs = 20000;

bool watchdog = false;
Value recorded = kNil;
std::vector<Value> records;
int registrations = 0;

// The host's window: a hang ends the pump instead of the test run.
intptr_t HostWindowProc(WndHandle, uint32_t message, uintptr_t wparam, intptr_t) {
  if (message == kMsgTimer && wparam == kWatchdogTimer) watchdog = true;
  return 0;
}

// fun [I] I: keeps its argument for the host; 1.
int Native_hostRecord(Machine* m) {
  recorded = StackPeek(m, 0);
  records.push_back(recorded);
  StackPoke(m, 0, IntValue(1));
  return 0;
}

int RegisterHostPackage(Machine* m) {
  registrations++;
  const char* names[] = {"_hostRecord"};
  const NativeWord functions[] = {Native_hostRecord};
  const int32_t codes[] = {1};
  const char* types[] = {"fun [I] I"};
  return PackageRegister(m, "HostPackage", 1, names, functions, codes, types);
}

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class ActiveXTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vesk-activex-" + std::to_string(getpid()));
    fs::create_directories(root_);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    saved_directory_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(saved_directory_);
    fs::remove_all(root_);
  }
  // kry.ini in the launcher's folder, whose command the registry names; a
  // listener stands for the supervisor, so no launcher is started.
  void Configure(const std::string& more) {
    supervisor_ = RawListen("127.0.0.1", &port_);
    ASSERT_TRUE(supervisor_);
    system_ = root_ / "system";
    Write(system_ / "kry.ini", "port " + std::to_string(port_) + "\necho 0\ndisk " + (root_ / "cache/").string() +
                                   " 1000000\ndisk " VESK_REPOSITORY "/\n" + more);
    ASSERT_TRUE(RegistrySetString(RegistryRoot::ClassesRoot, "vesk_file\\shell\\open\\command", nullptr,
                                  "\"" + (system_ / "krywin").string() + "\" \"/elsewhere/%1\""));
  }
  // The program's own window.
  static WndHandle Host(uint32_t style, int width, int height) {
    static const bool registered = WndRegisterClass("HostProgram", HostWindowProc);
    EXPECT_TRUE(registered);
    WndCreateInfo info;
    info.class_name = "HostProgram";
    info.style = style;
    info.x = info.y = 100;
    info.width = width;
    info.height = height;
    return WndCreateWindow(info);
  }
  // The host's loop until the machine's teardown (bounded by the watchdog),
  // with a look at each message dispatched; whether it ended.
  template <typename Look>
  bool RunUntilTeardown(WndHandle host, Look look) {
    WndSetTimer(host, kWatchdogTimer, kWatchdogMs);
    Msg msg;
    while (!watchdog && MsgGet(&msg)) {
      MsgDispatch(msg);
      if (msg.message == TeardownMessage) return true;
      look();
    }
    return false;
  }
  fs::path root_;
  fs::path saved_directory_;
  fs::path system_;
  uint16_t port_ = 0;
  Fd supervisor_;
};

// First: a machine's teardown turns the log, where boxes are shown, off.
TEST_F(ActiveXTest, FailedStartSaysSo) {
  LogCapture log;
  EXPECT_EQ(VESKWinMainActiveX(nullptr, nullptr, "$no-second-dollar", 0, RegisterHostPackage, 0, 0, nullptr), 0);
  EXPECT_TRUE(log.contains("Cannot open the ActiveX")) << log.all();
  // Without the association the folder stays.
  EXPECT_EQ(fs::current_path(), saved_directory_);
}

TEST_F(ActiveXTest, HostPackageRunsOnTheHostsLoop) {
  Configure("");
  fs::path system = system_;
  fs::path script = root_ / "scripts/host.vsk";
  Write(script, "_loadhard \"HostPackage\"\n_hostRecord 42\n");

  WndHandle host = Host(0, 0, 0);
  LogCapture log;
  ASSERT_EQ(VESKWinMainActiveX(nullptr, nullptr, script.c_str(), 0, RegisterHostPackage, 0, host, nullptr),
            static_cast<int>(TeardownMessage));
  EXPECT_EQ(fs::current_path(), system);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ServiceFind("ActiveXhwnd")), host);

  bool ended = RunUntilTeardown(host, [] {});
  ASSERT_TRUE(ended) << log.all();
  EXPECT_EQ(registrations, 1);
  EXPECT_EQ(recorded, IntValue(0x42)) << log.all();  // command texts write hexadecimal
  EXPECT_EQ(MachineState(), -1);
  EXPECT_FALSE(WndExists(MainWindow()));
  EXPECT_TRUE(log.contains("Dead Vesk Machine 1 ")) << log.all();
  WndDestroy(host);
}

// The 2D plug-in in the host: the script's window covers the host's client
// area, takes clicks and goes with its channel.
TEST_F(ActiveXTest, ScriptWindowInsideTheHostWindow) {
  Configure("disk " + (root_ / "scripts/").string() + "\nplugin " VESK_GFX2D " VESKloadGFX2D VESKfreeGFX2D\n");
  Write(root_ / "scripts/inside.pkg", R"(
typeof w = ObjWin;;
fun onClick(win, p, x, y, b)= _hostRecord x * 1000 + y; _closemachine;;
fun main()= _GETactiveXWindow _channel 0 "over";
  set w = _GETactiveXWindow _channel 12345 nil; _CBwinClick w @onClick 0; _hostRecord 1; 0;;
)");
  fs::path script = root_ / "scripts/inside.vsk";
  Write(script, "_loadhard \"HostPackage\"\n_load \"inside.pkg\"\nmain\n");

  WndHandle host = Host(kStylePopup | kStyleVisible, 400, 300);
  ASSERT_EQ(WndClientRect(host).width(), 400);
  LogCapture log;
  ASSERT_EQ(VESKWinMainActiveX(nullptr, nullptr, script.c_str(), 0, RegisterHostPackage, 0, host, nullptr),
            static_cast<int>(TeardownMessage));
  WndHandle inside = 0;
  bool ended = RunUntilTeardown(host, [&] {
    if (inside != 0 || records.empty()) return;
    // Each call makes one more window over the same area, the newest on top.
    std::vector<WndHandle> children = WndChildren(host);
    ASSERT_EQ(children.size(), 2u) << log.all();
    inside = children[0];
    EXPECT_EQ(WndText(children[1]), "(VESK)over");
    EXPECT_EQ(WndWindowRect(children[1]).width(), 400);
    // With its 1-pixel border it covers the host's client area.
    Rect outer = WndWindowRect(inside), client = WndClientRect(inside);
    int x = 0, y = 0;
    WndClientToScreen(host, &x, &y);
    EXPECT_EQ(outer.left, x);
    EXPECT_EQ(outer.top, y);
    EXPECT_EQ(outer.width(), 400);
    EXPECT_EQ(outer.height(), 300);
    EXPECT_EQ(client.width(), 398);
    EXPECT_EQ(client.height(), 298);
    EXPECT_NE(WndStyle(inside) & kStyleBorder, 0u);
    EXPECT_NE(WndStyle(inside) & kStyleChild, 0u);
    EXPECT_EQ(WndStyle(inside) & kStyleCaption, kStyleBorder);
    EXPECT_TRUE(WndIsVisible(inside));
    EXPECT_EQ(WndText(inside), "VESK://");
    // A click 20 right and 30 down into its client area.
    InputPointer(x + 1 + 20, y + 1 + 30);
    InputButton(kInputLeft, true, 1000);
    InputButton(kInputLeft, false, 1010);
  });
  ASSERT_TRUE(ended) << log.all();
  ASSERT_NE(inside, 0u) << log.all();
  ASSERT_EQ(records.size(), 2u) << log.all();
  EXPECT_EQ(records[1], IntValue(20 * 1000 + 30));
  EXPECT_FALSE(WndExists(inside));
  EXPECT_TRUE(WndExists(host));
  WndDestroy(host);
}

}  // namespace
