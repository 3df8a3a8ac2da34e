// krywin: the command users run; hands its command line to the kernel.
#include <string>

#include "win/entry.h"

int main(int argc, char** argv) {
  std::string command_line;
  for (int i = 1; i < argc; i++) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  return VESKWinMain(nullptr, nullptr, command_line.c_str(), 0, 0);
}
