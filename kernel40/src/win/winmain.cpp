#include "win/entry.h"

#include "win/console.h"
#include "win/log.h"

extern "C" int VESKWinMain(void*, void*, const char* command_line, int, int) {
  // No display yet: the console is shown on standard output.
  Console console(true);
  LogAttachConsole(&console);
  LogPrintf(LogAlways, "krywin: cannot run '%s': starting a machine from the launcher is not built yet\n",
            command_line != nullptr ? command_line : "");
  LogAttachConsole(nullptr);
  return 2;
}
