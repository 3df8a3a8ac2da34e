/*
 * Records the screen mode a program asks for, once its size passes the checks, and reports it
 * until it is restored.
 */
#include "platform/display/display.h"

#include <SDL.h>

#include "platform/display/window.h"
#include "platform/messages/window_state.h"

namespace {

bool g_changed = false;
// Holds a taken mode only while g_changed is true; restoring clears just the flag.
DisplayMode g_mode = {};

// Compares sizes only, not depth or frequency. An SDL error gives a negative count, so the loop
// never runs and the size is refused.
bool ListedBySdl(int32_t width, int32_t height) {
  int n = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < n; i++) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(0, i, &mode) == 0 && mode.w == width && mode.h == height) return true;
  }
  return false;
}

}  // namespace

bool DisplayModes(std::vector<DisplayMode>* modes, DisplayMode* current) {
  // Headless: there is no screen to switch.
  modes->clear();
  *current = {};
  return false;
}

bool DisplayModeChange(int32_t width, int32_t height, int32_t bits_per_pixel) {
  if (width < 1 || height < 1 || width > kMaxWindowExtent || height > kMaxWindowExtent) return false;
  if (DisplayPresent() && !ListedBySdl(width, height)) return false;
  g_changed = true;
  g_mode = {width, height, bits_per_pixel, 0};
  return true;
}

void DisplayModeRestore() { g_changed = false; }

bool DisplayModeChanged(DisplayMode* mode) {
  if (g_changed && mode != nullptr) *mode = g_mode;
  return g_changed;
}
