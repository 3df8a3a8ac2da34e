#include "win/settings.h"

HostSettings& Settings() {
  static HostSettings settings;
  return settings;
}
