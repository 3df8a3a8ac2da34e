#include "platform/display/display.h"

bool DisplayModes(std::vector<DisplayMode>* modes, DisplayMode* current) {
  // Headless: there is no screen to switch.
  modes->clear();
  *current = {};
  return false;
}
