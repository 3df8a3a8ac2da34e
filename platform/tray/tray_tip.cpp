/*
 * Renders a tip into a block of pixels: black text on the paper colour, with padding on all four
 * sides. A text extent of 50 by 12 gives a picture of 56 by 18.
 */
#include "platform/display/surface.h"
#include "platform/fonts/font.h"
#include "platform/tray/tray_internal.h"

namespace {

constexpr int kTipPadding = 3;

}  // namespace

std::vector<uint32_t> TipPicture(const std::string& tip, int* width, int* height) {
  const Font* font = FontFromHandle(FontDefaultControl());
  // Width and height are left untouched here, so callers check for an empty result first.
  if (tip.empty() || font == nullptr) return {};
  FontExtent extent = font->Extent(tip);
  *width = extent.width + 2 * kTipPadding;
  *height = extent.height + 2 * kTipPadding;
  std::vector<uint32_t> pixels(static_cast<size_t>(*width) * *height, kTrayTipPaper);
  int w = *width;
  font->Draw(tip, kTipPadding, kTipPadding, {0, 0, *width, *height}, [&](int x, int y, int length, uint8_t coverage) {
    for (int k = x; k < x + length; k++) {
      uint32_t& p = pixels[static_cast<size_t>(y) * w + k];
      p = BlendPixel(0, p, coverage);
    }
  });
  return pixels;
}
