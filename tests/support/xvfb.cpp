#include "support/xvfb.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

pid_t g_server = 0;

// Runs at exit, when nothing is drawn any more, so no display call meets a
// dead server.
void StopServer() {
  if (g_server <= 0) return;
  kill(g_server, SIGTERM);
  waitpid(g_server, nullptr, 0);
  g_server = 0;
}

int StartXvfbOnce() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    // Its abstract socket only: that name is private to the network
    // namespace, where the socket file a server of another namespace on the
    // same number removes when it ends is not.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-nolisten", "unix", "-screen", "0",
           "1024x768x24", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  g_server = pid;
  // Xvfb writes the number once it accepts connections; end of file means
  // it died first.
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    waitpid(pid, nullptr, 0);
    g_server = 0;
    return -1;
  }
  return std::atoi(number.c_str());
}

// Servers starting side by side can fail to compile their keymap and end at
// once ("Failed to activate virtual core keyboard"): such a start is tried
// again.
int StartXvfb() {
  for (int attempt = 1; attempt <= 4; attempt++) {
    int number = StartXvfbOnce();
    if (number >= 0) {
      std::atexit(StopServer);
      return number;
    }
    usleep(static_cast<useconds_t>(attempt) * 200000);
  }
  return -1;
}

}  // namespace

int TheXvfb() {
  static int number = StartXvfb();
  return number;
}
