/*
 * Paints windows into a Surface in software, for one top window or the whole desktop. DrawWindow
 * draws the frame parts, copies the client pixels and then recurses into the visible children,
 * with a clip that shrinks to each client area. Rectangles from the window calls are in screen
 * coordinates and are shifted into the picture's at every level. Layered windows are composed
 * apart and then keyed or blended over what is already there. The overlay is painted last.
 */
#include "platform/display/compose.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "platform/display/layered.h"
#include "platform/display/text.h"
#include "platform/display/window.h"
#include "platform/messages/codepage.h"
#include "platform/messages/window_state.h"

namespace {

constexpr int kColourFrame = 6;
constexpr int kColourActiveBorder = 10;
constexpr int kColourActiveCaption = 2;
constexpr int kColourInactiveCaption = 3;
constexpr int kColourCaptionText = 9;
constexpr int kColourInactiveCaptionText = 19;
constexpr int kColourScrollBar = 0;
constexpr int kColourFace = 15;
constexpr int kColourShadow = 16;
constexpr int kColourButtonText = 18;
constexpr int kColourHighlight = 20;
constexpr int kCaptionFontPixels = 12;

// While this is null the menu bar is a plain filled band.
MenuBarPainter menu_bar_painter = nullptr;
ComposeOverlay overlay = nullptr;

uint32_t Sys(int index) { return PixelOfColour(SysColor(index)); }

// Rectangles that do not meet give crossed edges, so FillClipped and DrawWindow test Empty before
// they use the result.
Rect Intersect(const Rect& a, const Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

void FillClipped(Surface* s, Rect r, const Rect& clip, uint32_t colour) {
  r = Intersect(r, clip);
  if (!r.Empty()) s->Fill(r.left, r.top, r.width(), r.height(), colour);
}

// A one-pixel outline.
void Outline(Surface* s, const Rect& r, const Rect& clip, uint32_t colour) {
  // Right and bottom are exclusive, so the last row and column lie at bottom - 1 and right - 1.
  FillClipped(s, {r.left, r.top, r.right, r.top + 1}, clip, colour);
  FillClipped(s, {r.left, r.bottom - 1, r.right, r.bottom}, clip, colour);
  FillClipped(s, {r.left, r.top, r.left + 1, r.bottom}, clip, colour);
  FillClipped(s, {r.right - 1, r.top, r.right, r.bottom}, clip, colour);
}

// Opened once, at the first caption drawn. Null when the font could not be made ready; captions
// then have no text but are otherwise complete.
TextDrawer* CaptionFont() {
  static std::unique_ptr<TextDrawer> drawer = [] {
    auto d = std::make_unique<TextDrawer>();
    d->Open(kMonoFontPath, kCaptionFontPixels);
    return d;
  }();
  return drawer->ready() ? drawer.get() : nullptr;
}

// A caption button's glyph: a cross, a box or a bar, in the button's square.
void Glyph(Surface* s, const Rect& box, int hit, const Rect& clip) {
  uint32_t ink = Sys(kColourButtonText);
  // x1 and y1 are the last pixels inside the glyph: a box from 0 to 18 gives 4 to 13, which leaves
  // four pixels free on both sides.
  int x0 = box.left + 4, y0 = box.top + 4, x1 = box.right - 5, y1 = box.bottom - 5;
  if (hit == kHitClose) {
    for (int i = 0; x0 + i <= x1 && y0 + i <= y1; i++) {
      FillClipped(s, {x0 + i, y0 + i, x0 + i + 1, y0 + i + 1}, clip, ink);
      FillClipped(s, {x1 - i, y0 + i, x1 - i + 1, y0 + i + 1}, clip, ink);
    }
  } else if (hit == kHitMaxButton) {
    Outline(s, {x0, y0, x1 + 1, y1 + 1}, clip, ink);
  } else {
    FillClipped(s, {x0, y1 - 1, x1 + 1, y1 + 1}, clip, ink);
  }
}

// The frame, caption, client edge and scroll bars of a window whose window
// rectangle lies at r in the picture.
void DrawNonClient(WndHandle w, Surface* s, const Rect& r, const Rect& clip) {
  uint32_t style = WndStyle(w);
  // Counts the pixels that border and frame have taken so far, so that the caption and menu bar
  // start inside them.
  int inset = 0;
  if ((style & (kStyleBorder | 0x00400000)) != 0) {
    Outline(s, r, clip, Sys(kColourFrame));
    inset = kMetricBorder;
  }
  if ((style & kStyleThickFrame) != 0) {
    for (int i = 0; i < kMetricFrame; i++)
      Outline(s, {r.left + inset + i, r.top + inset + i, r.right - inset - i, r.bottom - inset - i}, clip,
              Sys(kColourActiveBorder));
    inset += kMetricFrame;
  }
  if ((style & kStyleCaption) == kStyleCaption) {
    bool active = WndForeground() == w;
    Rect band{r.left + inset, r.top + inset, r.right - inset, r.top + inset + kMetricCaption};
    FillClipped(s, band, clip, Sys(active ? kColourActiveCaption : kColourInactiveCaption));
    int buttons = 0;
    if ((style & kStyleSysMenu) != 0) {
      const int hits[] = {kHitClose, kHitMaxButton, kHitMinButton};
      bool boxes = (style & (kStyleMinimizeBox | kStyleMaximizeBox)) != 0;
      // Either box style brings all three squares; otherwise there is just the close button.
      buttons = boxes ? 3 : 1;
      for (int i = 0; i < buttons; i++) {
        // Counted from the right end: close takes the last square of the band, and each further
        // button the square to its left.
        Rect box{band.right - (i + 1) * kMetricCaption, band.top, band.right - i * kMetricCaption, band.bottom};
        FillClipped(s, {box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}, clip, Sys(kColourFace));
        Glyph(s, box, hits[i], clip);
      }
    }
    if (TextDrawer* font = CaptionFont()) {
      // The text is first drawn on a line of its own and then copied pixel by pixel, because
      // DrawCell is given no clip. The width is at least 1 even when the band has shrunk to
      // nothing.
      Surface line(std::max(1, band.width()), font->cell_height(), 0);
      std::string text = WndText(w);
      int x = 4;
      uint32_t paper = Sys(active ? kColourActiveCaption : kColourInactiveCaption);
      uint32_t ink = Sys(active ? kColourCaptionText : kColourInactiveCaptionText);
      line.Fill(0, 0, line.width(), line.height(), paper);
      for (char c : text) {
        // Stops at the first character that would not fit whole before the buttons.
        if (x + font->cell_width() > band.width() - buttons * kMetricCaption) break;
        font->DrawCell(&line, x, 0, CodePointFromCp1252(static_cast<uint8_t>(c)), ink, paper);
        x += font->cell_width();
      }
      // Centres the line in the caption. With a font taller than the caption this lies above the
      // band, which is why the copy below tests the band's top and bottom too.
      int top = band.top + (kMetricCaption - line.height()) / 2;
      for (int y = 0; y < line.height(); y++)
        for (int xx = 0; xx < line.width() - buttons * kMetricCaption && xx < band.width(); xx++)
          if (clip.Contains(band.left + xx, top + y) && top + y >= band.top && top + y < band.bottom)
            s->Set(band.left + xx, top + y, line.At(xx, y));
    }
  }
  if (int menu = WndMenuBarHeight(w); menu > 0) {
    int top = r.top + inset + ((style & kStyleCaption) == kStyleCaption ? kMetricCaption : 0);
    Rect band{r.left + inset, top, r.right - inset, top + menu};
    if (menu_bar_painter != nullptr)
      menu_bar_painter(w, s, band, Intersect(band, clip));
    else
      FillClipped(s, band, clip, Sys(kSysColorMenu));
  }
  int cx = 0, cy = 0;
  WndClientToScreen(w, &cx, &cy);
  Rect screen = WndWindowRect(w);
  Rect client = WndClientRect(w);
  // The client origin keeps its distance from the window's corner: with the window at screen x
  // 100, the client at 104 and r.left 10, c.left is 14.
  Rect c{r.left + cx - screen.left, r.top + cy - screen.top, 0, 0};
  c.right = c.left + client.width();
  c.bottom = c.top + client.height();
  if ((WndExStyle(w) & kExStyleClientEdge) != 0) {
    Rect edge{c.left - kMetricClientEdge, c.top - kMetricClientEdge, c.right + kMetricClientEdge,
              c.bottom + kMetricClientEdge};
    // The bars lie outside the client rectangle but inside the edge, so the edge grows around
    // those shown.
    if (WndScrollBar(w, kScrollVertical).shown) edge.right += kMetricScrollBar;
    if (WndScrollBar(w, kScrollHorizontal).shown) edge.bottom += kMetricScrollBar;
    Outline(s, edge, clip, Sys(kColourShadow));
    // Shares its right and bottom lines with the outline before and paints over them, so the
    // shadow colour stays at the left and top.
    Outline(s, {edge.left + 1, edge.top + 1, edge.right, edge.bottom}, clip, Sys(kColourHighlight));
  }
  for (int bar : {kScrollVertical, kScrollHorizontal}) {
    ScrollBar b = WndScrollBar(w, bar);
    if (!b.shown) continue;
    bool v = bar == kScrollVertical;
    Rect track = v ? Rect{c.right, c.top, c.right + kMetricScrollBar, c.bottom}
                   : Rect{c.left, c.bottom, c.right, c.bottom + kMetricScrollBar};
    FillClipped(s, track, clip, Sys(kColourScrollBar));
    int length = v ? track.height() : track.width();
    // What is left for the thumb to travel: the length less the two end boxes and the thumb
    // itself.
    int room = length - 3 * kMetricScrollBar;
    // With room 100, a range of 0 to 50 and pos 25, the thumb starts 50 pixels past the first end
    // box. An empty range or no room leaves it right against that box, and the test also prevents
    // a division by zero.
    int at = kMetricScrollBar + (b.max > b.min && room > 0 ? room * (b.pos - b.min) / (b.max - b.min) : 0);
    Rect thumb = v ? Rect{track.left, track.top + at, track.right, track.top + at + kMetricScrollBar}
                   : Rect{track.left + at, track.top, track.left + at + kMetricScrollBar, track.bottom};
    for (const Rect& box : {thumb,
                            v ? Rect{track.left, track.top, track.right, track.top + kMetricScrollBar}
                              : Rect{track.left, track.top, track.left + kMetricScrollBar, track.bottom},
                            v ? Rect{track.left, track.bottom - kMetricScrollBar, track.right, track.bottom}
                              : Rect{track.right - kMetricScrollBar, track.top, track.right, track.bottom}}) {
      FillClipped(s, box, clip, Sys(kColourFace));
      Outline(s, box, clip, Sys(kColourShadow));
    }
  }
  if ((style & kStyleGroupBox) == kStyleGroupBox && (style & kStyleChild) != 0)
    Outline(s, {r.left, r.top + 6, r.right, r.bottom}, clip, Sys(kColourShadow));
}

// The window at r (its window rectangle in the picture), then its children
// bottom first, each clipped to this window's client area.
void DrawWindow(WndHandle w, Surface* s, const Rect& r, const Rect& clip) {
  DrawNonClient(w, s, r, clip);
  int cx = 0, cy = 0;
  WndClientToScreen(w, &cx, &cy);
  Rect screen = WndWindowRect(w);
  Rect client = WndClientRect(w);
  // The client origin in the picture, found as in DrawNonClient; cx and cy stay its screen
  // position.
  int ox = r.left + cx - screen.left, oy = r.top + cy - screen.top;
  Rect inner = Intersect(clip, {ox, oy, ox + client.width(), oy + client.height()});
  // Nothing of the client area is in view, so the children, which are clipped to it, need no visit
  // either.
  if (inner.Empty()) return;
  // Without pixels the area keeps what was drawn before, and the children are still painted.
  if (Surface* pixels = WndClientPixels(w)) {
    for (int y = inner.top; y < inner.bottom; y++)
      for (int x = inner.left; x < inner.right; x++) s->Set(x, y, pixels->At(x - ox, y - oy));
  }
  std::vector<WndHandle> children = WndChildren(w);
  // Runs backwards so that the first child in the list is painted last and covers its siblings.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if ((WndStyle(*it) & kStyleVisible) == 0) continue;
    Rect cr = WndWindowRect(*it);
    // From screen to picture by way of the client origin: a child at screen x 120 in a client at
    // 104, with ox 14, lands at 30.
    Rect placed{ox + cr.left - cx, oy + cr.top - cy, ox + cr.right - cx, oy + cr.bottom - cy};
    DrawWindow(*it, s, placed, inner);
  }
}

// A layered window's picture over the desktop: its key colour lets what is
// behind show, its alpha blends.
void LayOver(WndHandle w, Surface* s, const Rect& r, const LayeredAttributes& layered) {
  Surface window(0, 0, 0);
  // Composed whole first, since key and alpha apply to the finished picture, children and frame
  // included.
  ComposeWindow(w, &window);
  // Brought into the pixel layout, as it is compared with pixels of the surface.
  uint32_t key = PixelOfColour(layered.key);
  bool keyed = (layered.flags & kLayeredColourKey) != 0, blended = (layered.flags & kLayeredAlpha) != 0;
  // A window that begins above or left of the picture starts at its first visible pixel: r.top -5
  // starts at y 5.
  for (int y = std::max(0, -r.top); y < window.height() && r.top + y < s->height(); y++)
    for (int x = std::max(0, -r.left); x < window.width() && r.left + x < s->width(); x++) {
      uint32_t p = window.At(x, y);
      if (keyed && p == key) continue;
      s->Set(r.left + x, r.top + y, blended ? BlendPixel(p, s->At(r.left + x, r.top + y), layered.alpha) : p);
    }
}

}  // namespace

void ComposeSetMenuBarPainter(MenuBarPainter painter) { menu_bar_painter = painter; }
void ComposeSetOverlay(ComposeOverlay o) { overlay = o; }

// Swaps the lowest and third bytes and drops the highest: 0x112233 becomes 0x332211.
uint32_t PixelOfColour(uint32_t colour) {
  return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// Gives the window's surface when it matches the client size; otherwise has it sized anew with the
// class background, or 0 if the class names none. Null for a window that does not exist or when
// memory runs out, so callers must check.
Surface* WndClientPixels(WndHandle window) {
  if (!WndExists(window)) return nullptr;
  Rect client = WndClientRect(window);
  Surface* pixels = WndPixels(window);
  if (pixels != nullptr && pixels->width() == client.width() && pixels->height() == client.height()) return pixels;
  int background = -1;
  WndClassOf(window, nullptr, &background);
  uint32_t colour = background >= 0 ? Sys(background) : 0;
  try {
    WndSetClientSize(window, client.width(), client.height(), colour);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the memory is not there: the caller goes without
  }
  return WndPixels(window);
}

// Takes a colour in the system's layout, not a pixel value, and does nothing when the window has
// no pixels.
void WndFillClient(WndHandle window, uint32_t colour) {
  if (Surface* pixels = WndClientPixels(window))
    pixels->Fill(0, 0, pixels->width(), pixels->height(), PixelOfColour(colour));
}

// The picture takes the size of the window rectangle, with the window's corner at 0,0. The visible
// style of the top window is not tested here, only that of its children.
void ComposeWindow(WndHandle top, Surface* picture) {
  Rect r = WndWindowRect(top);
  *picture = Surface(std::max(0, r.width()), std::max(0, r.height()), 0);
  Rect all{0, 0, picture->width(), picture->height()};
  DrawWindow(top, picture, all, all);
  // Gets the screen position of the picture's corner, to place itself by.
  if (overlay != nullptr) overlay(picture, r.left, r.top);
}

void ComposeDesktop(Surface* picture) {
  Rect desktop = WndDesktopRect();
  *picture = Surface(std::max(0, desktop.width()), std::max(0, desktop.height()), 0);
  Rect all{0, 0, picture->width(), picture->height()};
  std::vector<WndHandle> tops = WndChildren(0);
  // Backwards, as with children: the first top window is painted last. Layered ones depend on this
  // order, since they blend with what is already painted.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    if ((WndStyle(*it) & kStyleVisible) == 0) continue;
    Rect r = WndWindowRect(*it);
    // The desktop need not start at 0: with its left at -100, a window at 50 lands at 150.
    Rect placed{r.left - desktop.left, r.top - desktop.top, r.right - desktop.left, r.bottom - desktop.top};
    LayeredAttributes layered;
    if (WndLayeredAttributes(*it, &layered))
      LayOver(*it, picture, placed, layered);
    else
      DrawWindow(*it, picture, placed, all);
  }
  if (overlay != nullptr) overlay(picture, desktop.left, desktop.top);
}
