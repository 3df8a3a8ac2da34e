// Pictures of the class "button" in its client pixels.
#pragma once

#include <cstdint>

#include "platform/messages/messages.h"

// Paints the button of the kind and state bits with its caption in the
// font handle's font.
void ButtonPaint(WndHandle window, uint32_t kind, uint32_t state, uint32_t font_handle);

// The box of check boxes and radio buttons, in pixels.
constexpr int kButtonBoxSize = 13;
