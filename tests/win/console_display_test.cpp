#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/display/window.h"
#include "win/console.h"
#include "win/log.h"
#include "win/mainwnd.h"
#include "win/settings.h"

namespace {

pid_t g_server = 0;

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Runs at exit, when nothing is drawn any more, so no display call meets a
// dead server.
void StopServer() {
  if (g_server <= 0) return;
  kill(g_server, SIGTERM);
  waitpid(g_server, nullptr, 0);
  g_server = 0;
}

// An Xvfb on a free display number; its number, or -1 when none starts.
int StartXvfb() {
  int number = -1;
  for (int n = 97; n < 160 && number < 0; n++)
    if (!Exists("/tmp/.X" + std::to_string(n) + "-lock") && !Exists("/tmp/.X11-unix/X" + std::to_string(n)))
      number = n;
  if (number < 0) return -1;
  std::string name = ":" + std::to_string(number);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test
    execlp("Xvfb", "Xvfb", name.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  g_server = pid;
  std::atexit(StopServer);
  std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      g_server = 0;
      return -1;
    }
    if (Exists(socket)) return number;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

TEST(ConsoleOnADisplay, TheMainWindowIsShownAndPainted) {
  int number = StartXvfb();
  if (number < 0) GTEST_SKIP() << "Xvfb cannot start a display in this sandbox";
  setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
  if (!DisplayPresent()) GTEST_SKIP() << "SDL2 cannot open the Xvfb display";

  ASSERT_TRUE(RegisterWindowClasses());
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

}  // namespace
