// help.pkg: a help document of the partitions opened by the desktop's
// opener for a window. Only document kinds are opened: another file (a
// .desktop entry, a script) could run code when opened.
#include <strings.h>

#include <cstring>

#include "bitmap.h"
#include "handle_block.h"
#include "native_args.h"
#include "pack_paths.h"
#include "packages.h"
#include "platform/shell/shell.h"
#include "plugin.h"
#include "registration.h"

namespace {

bool IsHelpDocument(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* dot = std::strrchr(slash != nullptr ? slash : path, '.');
  if (dot == nullptr) return false;
  for (const char* kind : {".htm", ".html", ".pdf", ".txt", ".chm", ".hlp"})
    if (strcasecmp(dot, kind) == 0) return true;
  return false;
}

}  // namespace

int Native__OPENhelp(Machine* m) {
  NativeArgs args{m, 2};
  if (args.Nil(0) || args.Nil(1) || ObjectWindow(m, args[0]) == 0) return args.Answer(kNil);
  char path[kPathTextSize];
  StringText(m, args[1], path, sizeof path);
  Log2D(LogDebug, "Fichier d'aide %s", path);
  if (!IsHelpDocument(path)) {
    Log2D(LogInfo, "_OPENhelp : %s is not a help document\n", path);
  } else if (!PackPathFound(path)) {
    Log2D(LogInfo, "_OPENhelp : %s not found\n", path);
  } else if (!ShellOpen(path, "")) {
    Log2D(LogInfo, "_OPENhelp : no opener for %s\n", path);
  }
  return args.Answer(kNil);
}

int RegisterHelpPackage(Machine* m) {
  constexpr NativeRecord kRows[] = {
      {"_OPENhelp", 2, Native__OPENhelp, "fun [ObjWin P] ObjHelp"},
  };
  return RegisterPackage2D(m, "help.pkg", kRows);
}
