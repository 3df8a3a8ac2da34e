// Layered windows (WS_EX_LAYERED): the colour key and the alpha by which a
// top-level window is laid over what lies behind it when the desktop is
// composed; on X11 the alpha also becomes the screen window's opacity.
#pragma once

#include <cstdint>

#include "platform/messages/messages.h"

// SetLayeredWindowAttributes' flags (Win32 values).
constexpr uint32_t kLayeredColourKey = 1;  // LWA_COLORKEY
constexpr uint32_t kLayeredAlpha = 2;      // LWA_ALPHA

struct LayeredAttributes {
  uint32_t key = 0;  // 0x00BBGGRR
  uint8_t alpha = 255;
  uint32_t flags = 0;
};

// False, as Win32, for a window without the layered extended style.
bool WndSetLayeredAttributes(WndHandle window, const LayeredAttributes& attributes);
// False for a window that is not layered or was never given attributes.
bool WndLayeredAttributes(WndHandle window, LayeredAttributes* attributes);
// The window is being destroyed.
void LayeredForget(WndHandle window);
