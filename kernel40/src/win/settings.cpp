#include "win/settings.h"

HostSettings& Settings() {
  static HostSettings settings;
  return settings;
}

namespace {

// Installed when the library loads, before anything reads the core's record.
const bool g_installed = (CoreConfigInstall(&Settings()), true);

}  // namespace
