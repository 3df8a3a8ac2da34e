// A host program of its own: it starts the kernel through the embedded
// entry with a package of natives, and keeps the message loop itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kernel/env.h"
#include "kernel/toplevel/registration.h"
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
int registrations = 0;

// The host's window: a hang ends the pump instead of the test run.
intptr_t HostWindowProc(WndHandle, uint32_t message, uintptr_t wparam, intptr_t) {
  if (message == kMsgTimer && wparam == kWatchdogTimer) watchdog = true;
  return 0;
}

// fun [I] I: keeps its argument for the host; 1.
int Native_hostRecord(Machine* m) {
  recorded = StackPeek(m, 0);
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
  fs::path root_;
  fs::path saved_directory_;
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
  // A listener stands for the supervisor, so no launcher is started.
  uint16_t port = 0;
  Fd supervisor = RawListen("127.0.0.1", &port);
  ASSERT_TRUE(supervisor);
  fs::path system = root_ / "system";
  Write(system / "kry.ini", "port " + std::to_string(port) + "\necho 0\ndisk " + (root_ / "cache/").string() +
                                " 1000000\ndisk " VESK_REPOSITORY "/\n");
  ASSERT_TRUE(RegistrySetString(RegistryRoot::ClassesRoot, "vesk_file\\shell\\open\\command", nullptr,
                                "\"" + (system / "krywin").string() + "\" \"/elsewhere/%1\""));
  fs::path script = root_ / "scripts/host.vsk";
  Write(script, "_loadhard \"HostPackage\"\n_hostRecord 42\n");

  ASSERT_TRUE(WndRegisterClass("HostProgram", HostWindowProc));
  WndHandle host = WndCreate("HostProgram");
  LogCapture log;
  ASSERT_EQ(VESKWinMainActiveX(nullptr, nullptr, script.c_str(), 0, RegisterHostPackage, 0, host, nullptr),
            static_cast<int>(TeardownMessage));
  EXPECT_EQ(fs::current_path(), system);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ServiceFind("ActiveXhwnd")), host);

  WndSetTimer(host, kWatchdogTimer, kWatchdogMs);
  Msg msg;
  bool ended = false;
  while (!ended && !watchdog && MsgGet(&msg)) {
    MsgDispatch(msg);
    ended = msg.message == TeardownMessage;
  }
  ASSERT_TRUE(ended) << log.all();
  EXPECT_EQ(registrations, 1);
  EXPECT_EQ(recorded, IntValue(0x42)) << log.all();  // command texts write hexadecimal
  EXPECT_EQ(MachineState(), -1);
  EXPECT_FALSE(WndExists(MainWindow()));
  EXPECT_TRUE(log.contains("Dead Vesk Machine 1 ")) << log.all();
  WndDestroy(host);
}

}  // namespace
