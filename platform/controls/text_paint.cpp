/*
 * Picks a control's font and blends a line of text into a surface, touching only pixels that lie
 * inside both the clip and the surface.
 */
#include "platform/controls/text_paint.h"

#include <algorithm>

const Font* ControlFont(uint32_t font_handle) {
  const Font* font = FontFromHandle(font_handle);
  return font != nullptr ? font : FontFromHandle(FontDefaultControl());
}

void PaintText(Surface* surface, const Font& font, std::string_view text, int x, int y, uint32_t pixel,
               const Rect& clip) {
  // A clip from -5 to 200 on a surface 120 wide becomes 0 to 120.
  FontClip box{std::max(clip.left, 0), std::max(clip.top, 0), std::min(clip.right, surface->width()),
               std::min(clip.bottom, surface->height())};
  font.Draw(text, x, y, box, [&](int px, int py, int length, uint8_t coverage) {
    for (int k = px; k < px + length; k++) surface->Set(k, py, BlendPixel(pixel, surface->At(k, py), coverage));
  });
}
