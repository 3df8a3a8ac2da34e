/*
 * Keeps the attributes given to each layered window and marks the screen as changed when they are
 * set, so that the next idle turn shows them.
 */
#include "platform/display/layered.h"

#include <unordered_map>

#include "platform/display/screen.h"
#include "platform/messages/window_state.h"

namespace {

std::unordered_map<WndHandle, LayeredAttributes>& Layered() {
  static std::unordered_map<WndHandle, LayeredAttributes> layered;
  return layered;
}

}  // namespace

bool WndSetLayeredAttributes(WndHandle window, const LayeredAttributes& attributes) {
  if (!WndExists(window) || (WndExStyle(window) & kExStyleLayered) == 0) return false;
  Layered()[window] = attributes;
  ScreenPixelsChanged();
  return true;
}

bool WndLayeredAttributes(WndHandle window, LayeredAttributes* attributes) {
  // The style is tested on each read, so attributes stored earlier are not reported once the
  // window has lost it.
  if ((WndExStyle(window) & kExStyleLayered) == 0) return false;
  auto it = Layered().find(window);
  if (it == Layered().end()) return false;
  *attributes = it->second;
  return true;
}

void LayeredForget(WndHandle window) { Layered().erase(window); }
