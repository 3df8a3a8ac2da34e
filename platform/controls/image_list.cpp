/*
 * Keeps image lists by handle, together with the state of one drag image. Adding cuts a DIB
 * section into images of packed 16-bit pixels, and drawing widens them again onto a surface. A
 * drag begins from an image, stays hidden until it enters a window, then moves, leaves or ends;
 * entering, moving, leaving and ending each update the shared drag state and report the screen
 * changed, and the overlay callback draws the image from that state.
 */
#include "platform/controls/image_list.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "platform/display/compose.h"
#include "platform/display/screen.h"
#include "platform/drawing/dib.h"

namespace {

constexpr int kMaxSide = 1024;

struct ImageList {
  int width = 0, height = 0;
  // Each image holds width * height pixels row by row, so pixel (x, y) is at y * width + x.
  std::vector<std::vector<uint16_t>> images;
};

struct Lists {
  std::unordered_map<uint32_t, ImageList> lists;
  uint32_t next = 1;
};

Lists& TheLists() {
  // Allocated once and never freed, so the lists stay usable while other static objects are
  // destroyed at exit.
  static auto* lists = new Lists;
  return *lists;
}

// The pointer stays good while other lists are added, since the map does not move its elements,
// but not after this list is erased.
ImageList* ListOf(uint32_t list) {
  auto it = TheLists().lists.find(list);
  return it == TheLists().lists.end() ? nullptr : &it->second;
}

// The upper five bits of each channel are kept, red highest: (255, 128, 0) packs to 0x7E00.
uint16_t Pack(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

// Five bits widened to eight, as the system shows 16-bit colour.
uint32_t Unpack(uint16_t v) {
  // The upper three of the five bits are repeated below, so the range stays full: 31 becomes 255,
  // 16 becomes 132 and 0 stays 0.
  auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
  return (widen((v >> 10) & 31) << 16) | (widen((v >> 5) & 31) << 8) | widen(v & 31);
}

struct Drag {
  // 0 means that no drag is under way.
  uint32_t list = 0;
  int index = -1;
  int hot_x = 0, hot_y = 0;
  WndHandle window = 0;
  int x = 0, y = 0;  // the point, in screen coordinates
  bool shown = false;
};
Drag drag;

void DrawDrag(Surface* picture, int origin_x, int origin_y) {
  if (!drag.shown || drag.list == 0) return;
  Rect all{0, 0, picture->width(), picture->height()};
  // The hot spot lies under the point, and the origin turns screen coordinates into the picture's:
  // a point at 300 with hot spot 10 and origin 200 draws from 90.
  ImageListDraw(drag.list, drag.index, picture, drag.x - drag.hot_x - origin_x, drag.y - drag.hot_y - origin_y, all);
}

// The overlay stays installed after a drag ends; DrawDrag then returns at once because nothing is
// shown.
void Moved() {
  ComposeSetOverlay(DrawDrag);
  ScreenPixelsChanged();
}

}  // namespace

uint32_t ImageListCreate(int width, int height) {
  // A width of at least 1 also matters later, as ImageListAdd divides by it.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return 0;
  // The counter moves forward within 30 bits and steps over 0 and over handles in use, so a
  // destroyed list's handle returns only after the counter has gone round.
  Lists& all = TheLists();
  while (all.next == 0 || all.lists.count(all.next) != 0) all.next = (all.next + 1) & 0x3FFFFFFF;
  uint32_t list = all.next;
  all.next = (all.next + 1) & 0x3FFFFFFF;
  all.lists[list] = ImageList{width, height, {}};
  return list;
}

bool ImageListDestroy(uint32_t list) {
  // Ended first, so that the drag does not go on naming a list that is gone.
  if (drag.list == list) ImageListEndDrag();
  return TheLists().lists.erase(list) != 0;
}

bool ImageListExists(uint32_t list) { return ListOf(list) != nullptr; }

bool ImageListSize(uint32_t list, int* width, int* height) {
  ImageList* l = ListOf(list);
  if (l == nullptr) return false;
  *width = l->width;
  *height = l->height;
  return true;
}

int ImageListAdd(uint32_t list, uint32_t dib) {
  ImageList* l = ListOf(list);
  DibSection* d = DibGet(dib);
  if (l == nullptr || d == nullptr || d->bits == nullptr) return -1;
  int first = static_cast<int>(l->images.size());
  // Only whole images count: a section 100 wide cut at 32 gives three, and its last 4 columns are
  // dropped.
  int count = std::max(1, d->width / l->width);
  for (int k = 0; k < count; k++) {
    // Starts out black, which is what remains where the section is narrower or lower than the
    // image.
    std::vector<uint16_t> image(static_cast<size_t>(l->width) * static_cast<size_t>(l->height), 0);
    for (int y = 0; y < std::min(l->height, d->height); y++) {
      const uint8_t* row = d->bits + static_cast<size_t>(y) * static_cast<size_t>(d->pitch);
      for (int x = 0; x < l->width && k * l->width + x < d->width; x++) {
        int sx = k * l->width + x;
        // An 8-bit pixel is looked up in the section's colour table, otherwise three bytes are the
        // pixel itself. Both have blue first, so p[2] is the red that Pack wants first.
        const uint8_t* p = d->bits_per_pixel == 8 ? d->colors[row[sx]] : row + 3 * sx;
        image[static_cast<size_t>(y) * static_cast<size_t>(l->width) + static_cast<size_t>(x)] = Pack(p[2], p[1], p[0]);
      }
    }
    l->images.push_back(std::move(image));
  }
  return first;
}

bool ImageListRemove(uint32_t list, int index) {
  ImageList* l = ListOf(list);
  if (l == nullptr) return false;
  if (index == -1) {
    l->images.clear();
    return true;
  }
  if (index < 0 || index >= static_cast<int>(l->images.size())) return false;
  l->images.erase(l->images.begin() + index);
  return true;
}

int ImageListCount(uint32_t list) {
  ImageList* l = ListOf(list);
  return l == nullptr ? -1 : static_cast<int>(l->images.size());
}

uint16_t ImageListPixel(uint32_t list, int index, int x, int y) {
  ImageList* l = ListOf(list);
  if (l == nullptr || index < 0 || index >= static_cast<int>(l->images.size()) || x < 0 || y < 0 || x >= l->width ||
      y >= l->height)
    return 0;
  return l->images[static_cast<size_t>(index)]
                  [static_cast<size_t>(y) * static_cast<size_t>(l->width) + static_cast<size_t>(x)];
}

bool ImageListDraw(uint32_t list, int index, Surface* s, int x, int y, const Rect& clip) {
  ImageList* l = ListOf(list);
  // A drag's image can be removed while the drag goes on. An index now past the end draws nothing.
  if (l == nullptr || index < 0 || index >= static_cast<int>(l->images.size())) return false;
  const std::vector<uint16_t>& image = l->images[static_cast<size_t>(index)];
  // The loops cover only what the clip, the image and the surface share, so no pixel needs a test
  // of its own. An image at x -5 starts with its column 5.
  int left = std::max({clip.left, x, 0}), top = std::max({clip.top, y, 0});
  int right = std::min({clip.right, x + l->width, s->width()}),
      bottom = std::min({clip.bottom, y + l->height, s->height()});
  for (int py = top; py < bottom; py++)
    for (int px = left; px < right; px++)
      s->Set(px, py,
             Unpack(image[static_cast<size_t>(py - y) * static_cast<size_t>(l->width) + static_cast<size_t>(px - x)]));
  return true;
}

bool ImageListBeginDrag(uint32_t list, int index, int hot_x, int hot_y) {
  if (ListOf(list) == nullptr || index < 0 || index >= ImageListCount(list)) return false;
  // No window and not shown: nothing appears before ImageListDragEnter.
  drag = Drag{list, index, hot_x, hot_y, 0, 0, 0, false};
  return true;
}

bool ImageListDragEnter(WndHandle window, int x, int y) {
  if (drag.list == 0 || !WndExists(window)) return false;
  Rect r = WndWindowRect(window);
  drag.window = window;
  drag.x = r.left + x;
  drag.y = r.top + y;
  drag.shown = true;
  Moved();
  return true;
}

bool ImageListDragMove(int x, int y) {
  // The window may have been destroyed since the drag entered it, so it is checked at each move.
  if (drag.list == 0 || !WndExists(drag.window)) return false;
  // The rectangle is asked for again each time, so the point stays right when the window itself
  // has moved.
  Rect r = WndWindowRect(drag.window);
  drag.x = r.left + x;
  drag.y = r.top + y;
  Moved();
  return true;
}

bool ImageListDragLeave(WndHandle window) {
  // A window of 0 leaves whichever window was entered. The drag itself goes on, and a later
  // ImageListDragEnter shows the image again.
  if (drag.list == 0 || (window != 0 && window != drag.window)) return false;
  drag.shown = false;
  Moved();
  return true;
}

void ImageListEndDrag() {
  drag = Drag{};
  Moved();
}

bool ImageListDragShown(int* x, int* y) {
  if (!drag.shown || drag.list == 0) return false;
  *x = drag.x - drag.hot_x;
  *y = drag.y - drag.hot_y;
  return true;
}
