// krywin: the command users run; hands its command line to the kernel.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/messages/dialogs.h"
#include "platform/messages/window_state.h"
#include "win/entry.h"
#include "win/launch.h"

int main(int argc, char** argv) {
  std::optional<std::string> command_line = LauncherCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!command_line) {
    std::fprintf(stderr, "krywin: an argument holds a double quote\n");
    return 2;
  }
  // The dialogs of the 2D plug-in's WN_DIALOG windows, modeless (101) and
  // the one WN_MODAL asks for (102), which is modeless too.
  for (int id : {101, 102}) DialogRegisterTemplate(id, {kStylePopup | kStyleCaption | kStyleSysMenu, 200, 100});
  return VESKWinMain(nullptr, nullptr, command_line->c_str(), 0, 0);
}
