// Captions of controls drawn into their client pixels.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/display/surface.h"
#include "platform/fonts/font.h"
#include "platform/messages/window_state.h"

// The font a control was given with WM_SETFONT, or the default one; null
// only when no font loads.
const Font* ControlFont(uint32_t font_handle);
// Draws the text with its cell's top-left corner at (x, y) in the pixel
// colour (0x00RRGGBB), blended over what is there, inside clip.
void PaintText(Surface* surface, const Font& font, std::string_view text, int x, int y, uint32_t pixel,
               const Rect& clip);
