/*
 * Measures menu items, turns the sizes into rectangles and paints each item's picture or text,
 * highlight, check mark and arrow inside them. ItemSize feeds both PopupItemRects and
 * BarItemRects, whose results run parallel to the menu's items, so that one index serves for both
 * lists. Popups and bars share PaintItem, which tells them apart by the left offset of the text.
 * No layout is kept: the rectangles are worked out anew from the menu and the control font on each
 * call, and the tracking calls the same functions for its hit tests.
 */
#include "platform/menus/menu_layout.h"

#include <algorithm>

#include "platform/controls/picture_paint.h"
#include "platform/controls/text_paint.h"
#include "platform/display/compose.h"

namespace {

constexpr int kColourMenuText = 7, kColourHighlight = 13, kColourHighlightText = 14, kColourGrayText = 17;
constexpr int kColourShadow = 16, kColourLight = 20;
constexpr int kCheckColumn = 16;  // check marks and their pictures
constexpr int kArrowColumn = 16;  // the submenu arrow
constexpr int kSeparatorHeight = 8;
constexpr int kBarPadding = 8;

uint32_t Pixel(int index) { return PixelOfColour(SysColor(index)); }

// Without a control font a line counts as 13 pixels, so that rows still have a height to be laid
// out and hit.
int TextHeight() {
  const Font* font = ControlFont(0);
  return font != nullptr ? font->cell_height() : 13;
}

int TextWidth(const std::string& text) {
  const Font* font = ControlFont(0);
  return font != nullptr ? font->Extent(text).width : 0;
}

// A picture's size, or a text's.
void ItemSize(const MenuItem& item, int* width, int* height) {
  *width = TextWidth(item.text);
  *height = TextHeight() + 6;
  // The separator bit is tested before the bitmap bit, in the same order as in PaintItem, so that
  // an item with both is measured as what is painted.
  if ((item.flags & kMenuSeparator) != 0) {
    *width = 0, *height = kSeparatorHeight;
  } else if ((item.flags & kMenuBitmap) != 0) {
    int w = 0, h = 0;
    DibSize(item.dib, &w, &h);
    *width = w, *height = std::max(h + 4, 8);
  }
}

void CheckMark(Surface* s, int x, int y, uint32_t ink) {
  for (int i = 0; i < 3; i++) s->Fill(x + 3 + i, y + 5 + i, 1, 3, ink);
  for (int i = 0; i < 4; i++) s->Fill(x + 6 + i, y + 6 - i, 1, 3, ink);
}

// The item's picture or text in r, highlighted or not.
void PaintItem(Surface* s, const MenuItem& item, Rect r, const Rect& clip, bool hot, int text_left) {
  if ((item.flags & kMenuSeparator) != 0) {
    int y = r.top + r.height() / 2 - 1;
    s->Fill(r.left + 2, y, r.width() - 4, 1, Pixel(kColourShadow));
    s->Fill(r.left + 2, y + 1, r.width() - 4, 1, Pixel(kColourLight));
    return;
  }
  bool grey = (item.flags & (kMenuGrayed | kMenuDisabled)) != 0;
  // The highlight is cut to the clip by hand, since Fill is given no clip; for an item wholly
  // outside it the box is empty and nothing is filled.
  Rect box{std::max(r.left, clip.left), std::max(r.top, clip.top), std::min(r.right, clip.right),
           std::min(r.bottom, clip.bottom)};
  if (hot && !box.Empty()) s->Fill(box.left, box.top, box.width(), box.height(), Pixel(kColourHighlight));
  // Grey goes before hot: an unavailable item under the pointer gets the highlight behind it but
  // keeps its grey ink.
  uint32_t ink = Pixel(grey ? kColourGrayText : hot ? kColourHighlightText : kColourMenuText);
  if ((item.flags & kMenuBitmap) != 0) {
    PaintDib(s, item.dib, r.left + text_left, r.top + 2, clip);
  } else if (const Font* font = ControlFont(0)) {
    PaintText(s, *font, item.text, r.left + text_left, r.top + (r.height() - font->cell_height()) / 2, ink, clip);
  }
  // A bar passes 4 (half its padding) and a popup 18, so this test against 16 keeps the submenu
  // arrow off bars as well.
  if (text_left < kCheckColumn) return;  // bars show no check column
  bool checked = (item.flags & kMenuChecked) != 0;
  uint32_t picture = checked ? item.checked_picture : item.unchecked_picture;
  int cy = r.top + (r.height() - 13) / 2;
  if (picture != 0)
    PaintDib(s, picture, r.left + 2, cy, clip);
  else if (checked)
    CheckMark(s, r.left + 2, cy, ink);
  if ((item.flags & kMenuPopup) != 0) {
    // A small triangle pointing right.
    int ax = r.right - kArrowColumn + 5, ay = r.top + r.height() / 2;
    // Four columns of 7, 5, 3 and 1 pixels, each starting one lower, give the point at mid-height.
    for (int i = 0; i < 4; i++) s->Fill(ax + i, ay - 3 + i, 1, 7 - 2 * i, ink);
  }
}

}  // namespace

void PaintMenuBar(WndHandle window, Surface* s, const Rect& band, const Rect& clip) {
  // Cleared before the menu is looked up, so that a band without a menu still gets a plain
  // background.
  if (!clip.Empty()) s->Fill(clip.left, clip.top, clip.width(), clip.height(), Pixel(kSysColorMenu));
  MenuData* menu = MenuDataOf(WndMenu(window));
  if (menu == nullptr) return;
  std::vector<Rect> rects = BarItemRects(*menu, band.width());
  int open = MenuBarOpenItem(window);
  for (size_t i = 0; i < rects.size(); i++) {
    Rect r{band.left + rects[i].left, band.top + rects[i].top, band.left + rects[i].right, band.top + rects[i].bottom};
    PaintItem(s, menu->items[i], r, clip, static_cast<int>(i) == open, kBarPadding / 2);
  }
}

int MenuBarHeight() { return TextHeight() + 6; }

// The right edges are set last, when the widest item is known. With rows of 19, 8 and 19 pixels
// the tops are 2, 21 and 29 and the height is 50; texts up to 40 wide give a width of 84 and right
// edges at 82.
std::vector<Rect> PopupItemRects(const MenuData& menu, int* width, int* height) {
  std::vector<Rect> rects;
  int widest = 0, y = 2;
  for (const MenuItem& item : menu.items) {
    int w = 0, h = 0;
    ItemSize(item, &w, &h);
    widest = std::max(widest, w);
    rects.push_back({2, y, 0, y + h});
    y += h;
  }
  *width = 2 + kCheckColumn + std::max(widest, 40) + 8 + kArrowColumn + 2;
  *height = y + 2;
  for (Rect& r : rects) r.right = *width - 2;
  return rects;
}

std::vector<Rect> BarItemRects(const MenuData& menu, int band_width) {
  std::vector<Rect> rects;
  int x = 0, height = MenuBarHeight();
  for (const MenuItem& item : menu.items) {
    int w = 0, h = 0;
    ItemSize(item, &w, &h);
    if ((item.flags & kMenuSeparator) != 0) w = kSeparatorHeight;
    // Items past the band's end shrink to nothing but keep their place in the list. In a band of
    // 100, items 40 and 60 wide take 0 to 48 and 48 to 100, and a third gets the empty 100 to 100.
    int right = std::min(x + w + kBarPadding, std::max(band_width, x));
    rects.push_back({x, 0, right, height});
    x = right;
  }
  return rects;
}

Rect MenuBarBand(WndHandle window) {
  Rect w = WndWindowRect(window);
  uint32_t style = WndStyle(window);
  // One of the border bits is enough for the border's inset, while the caption counts only with
  // all the bits of kStyleCaption set.
  int inset = ((style & (kStyleBorder | 0x00400000)) != 0 ? kMetricBorder : 0) +
              ((style & kStyleThickFrame) != 0 ? kMetricFrame : 0);
  int top = w.top + inset + ((style & kStyleCaption) == kStyleCaption ? kMetricCaption : 0);
  return {w.left + inset, top, w.right - inset, top + WndMenuBarHeight(window)};
}

void PaintPopup(WndHandle popup, const MenuData& menu, int hot) {
  Surface* s = WndClientPixels(popup);
  if (s == nullptr) return;
  s->Fill(0, 0, s->width(), s->height(), Pixel(kSysColorMenu));
  int width = 0, height = 0;
  std::vector<Rect> rects = PopupItemRects(menu, &width, &height);
  Rect all{0, 0, s->width(), s->height()};
  for (size_t i = 0; i < rects.size(); i++)
    PaintItem(s, menu.items[i], rects[i], all, static_cast<int>(i) == hot, kCheckColumn + 2);
}
