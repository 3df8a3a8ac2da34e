// krywin: the command users run; hands its command line to the kernel.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "win/entry.h"
#include "win/launch.h"

int main(int argc, char** argv) {
  std::optional<std::string> command_line = LauncherCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!command_line) {
    std::fprintf(stderr, "krywin: an argument holds a double quote\n");
    return 2;
  }
  return VESKWinMain(nullptr, nullptr, command_line->c_str(), 0, 0);
}
