/*
 * Draws a button straight into its client pixels, from back to front: the face colour first, then
 * edges or box, then image or caption, and the focus dots last. ButtonPaint branches by kind into
 * group box, push button, and the check and radio forms that share a box beside a caption. The
 * state bits alone decide the pressed, focused and checked looks, so nothing is remembered between
 * paints.
 */
#include "platform/controls/button_paint.h"

#include <algorithm>
#include <string>

#include "platform/controls/button.h"
#include "platform/controls/controls.h"
#include "platform/controls/text_paint.h"
#include "platform/display/compose.h"
#include "platform/drawing/dib.h"

namespace {

// System colour indices of the three-dimensional look.
constexpr int kFace = 15, kShadow = 16, kGrayText = 17, kText = 18, kHighlight = 20, kDarkShadow = 21, kWindow = 5;

uint32_t Pixel(int index) { return PixelOfColour(SysColor(index)); }

// The bottom and right lines are drawn last and so own the top right and bottom left corners.
void Frame(Surface* s, int x, int y, int w, int h, uint32_t top_left, uint32_t bottom_right) {
  s->Fill(x, y, w, 1, top_left);
  s->Fill(x, y, 1, h, top_left);
  s->Fill(x, y + h - 1, w, 1, bottom_right);
  s->Fill(x + w - 1, y, 1, h, bottom_right);
}

// Every other pixel of a rectangle, as the focus is shown.
void FocusFrame(Surface* s, int x, int y, int w, int h) {
  uint32_t ink = Pixel(kText);
  for (int i = 0; i < w; i += 2) s->Fill(x + i, y, 1, 1, ink), s->Fill(x + i, y + h - 1, 1, 1, ink);
  for (int i = 0; i < h; i += 2) s->Fill(x, y + i, 1, 1, ink), s->Fill(x + w - 1, y + i, 1, 1, ink);
}

// The strokes cover columns 3 to 9 and rows 3 to 9, which centres the mark in the 13-pixel box.
void CheckMark(Surface* s, int x, int y) {
  uint32_t ink = Pixel(kText);
  // Down to the right from the left middle, then up to the top right.
  for (int i = 0; i < 3; i++) s->Fill(x + 3 + i, y + 5 + i, 1, 3, ink);
  for (int i = 0; i < 4; i++) s->Fill(x + 6 + i, y + 6 - i, 1, 3, ink);
}

// The section centred inside the edges; a deleted one shows nothing.
void PaintImage(Surface* s, uint32_t section, int shift, int inset) {
  const DibSection* dib = DibGet(section);
  if (dib == nullptr) return;
  // An image larger than the surface gets a negative origin and loses both sides evenly. Width 20
  // on a surface of 16 gives x0 = -2; with an inset of 2, drawing starts at x = 2 with image
  // column 4.
  int x0 = (s->width() - dib->width) / 2 + shift, y0 = (s->height() - dib->height) / 2 + shift;
  for (int y = std::max(inset, y0); y < std::min(s->height() - inset, y0 + dib->height); y++)
    for (int x = std::max(inset, x0); x < std::min(s->width() - inset, x0 + dib->width); x++) {
      const uint8_t* p = dib->bits + static_cast<int64_t>(y - y0) * dib->pitch +
                         static_cast<int64_t>(x - x0) * (dib->bits_per_pixel / 8);
      // An 8-bit pixel is an index, so p moves to its colour table entry; both forms then read as
      // blue, green, red.
      if (dib->bits_per_pixel == 8) p = dib->colors[*p];
      s->Set(x, y, (static_cast<uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0]);
    }
}

}  // namespace

void ButtonPaint(WndHandle window, uint32_t kind, uint32_t state, uint32_t font_handle) {
  Surface* s = WndClientPixels(window);
  if (s == nullptr) return;
  int w = s->width(), h = s->height();
  const Font* font = ControlFont(font_handle);
  std::string text = WndText(window);
  // Without a font the text sizes are 0 and the captions below are skipped, while edges and boxes
  // are still drawn.
  int text_width = font != nullptr ? font->Extent(text).width : 0;
  int text_height = font != nullptr ? font->cell_height() : 0;
  uint32_t ink = Pixel(WndIsEnabled(window) ? kText : kGrayText);
  bool pushed = (state & kButtonPushed) != 0, focused = (state & kButtonFocus) != 0;
  s->Fill(0, 0, w, h, Pixel(kFace));
  Rect all{0, 0, w, h};
  if (kind == kButtonGroupBox) {
    // A frame from the caption's middle down, the caption over it.
    int top = text_height / 2;
    // The frame starts half a caption down: a text 16 high puts its top line at 8.
    Frame(s, 0, top, w, h - top, Pixel(kShadow), Pixel(kHighlight));
    if (font != nullptr && !text.empty()) {
      // Wipes the frame line behind the caption with 2 pixels to spare on each side, as the text
      // starts at 8.
      s->Fill(6, 0, text_width + 4, text_height, Pixel(kFace));
      PaintText(s, *font, text, 8, 0, ink, all);
    }
    return;
  }
  if (kind == kButtonPush || kind == kButtonDefaultPush) {
    int edge = 0;
    // The default or focused button gets a dark outer line, and edge moves all other edges in by
    // one pixel to make room.
    if (kind == kButtonDefaultPush || focused) {
      Frame(s, 0, 0, w, h, Pixel(kDarkShadow), Pixel(kDarkShadow));
      edge = 1;
    }
    if (pushed) {
      Frame(s, edge, edge, w - 2 * edge, h - 2 * edge, Pixel(kShadow), Pixel(kShadow));
    } else {
      // The raised look takes two rings, at edge and edge + 1, which is why the image below is
      // kept inside edge + 2.
      Frame(s, edge, edge, w - 2 * edge, h - 2 * edge, Pixel(kHighlight), Pixel(kDarkShadow));
      Frame(s, edge + 1, edge + 1, w - 2 * edge - 2, h - 2 * edge - 2, Pixel(kFace), Pixel(kShadow));
    }
    // Image and caption move one pixel right and down with the press; the focus dots stay.
    int shift = pushed ? 1 : 0;
    if ((WndStyle(window) & kButtonBitmap) != 0)
      PaintImage(s, static_cast<uint32_t>(WndWord(window, kButtonWordImage)), shift, edge + 2);
    else if (font != nullptr)
      PaintText(s, *font, text, (w - text_width) / 2 + shift, (h - text_height) / 2 + shift, ink, all);
    if (focused) FocusFrame(s, 4, 4, w - 8, h - 8);
    return;
  }
  // Check boxes and radio buttons: the box on the left, or on the right
  // with the left-text style, the caption beside it.
  bool left_text = (WndStyle(window) & kButtonLeftText) != 0;
  int box_x = left_text ? w - kButtonBoxSize : 0, box_y = (h - kButtonBoxSize) / 2;
  s->Fill(box_x, box_y, kButtonBoxSize, kButtonBoxSize, Pixel(pushed ? kFace : kWindow));
  Frame(s, box_x, box_y, kButtonBoxSize, kButtonBoxSize, Pixel(kShadow), Pixel(kHighlight));
  uint32_t check = state & 3u;
  bool radio = kind == kButtonRadio || kind == kButtonAutoRadio;
  // The dot is 5 pixels with 4 on each side, filling out the 13 of the box.
  if (check == kButtonChecked && radio) s->Fill(box_x + 4, box_y + 4, 5, 5, Pixel(kText));
  // Checked and indeterminate boxes show the same mark; a radio button shows its dot only when
  // checked.
  if (check != kButtonUnchecked && !radio) CheckMark(s, box_x, box_y);
  int text_x = left_text ? 0 : kButtonBoxSize + 4, text_y = (h - text_height) / 2;
  // The clip ends 2 pixels short of the box, so a long caption cannot run into it on either side.
  Rect text_clip{left_text ? 0 : kButtonBoxSize + 2, 0, left_text ? w - kButtonBoxSize - 2 : w, h};
  if (font != nullptr) PaintText(s, *font, text, text_x, text_y, ink, text_clip);
  if (focused && font != nullptr) FocusFrame(s, text_x - 1, text_y, text_width + 2, text_height);
}
