// Image lists: images of one size in 16-bit colour (5 bits a channel, no
// mask), made from DIB sections, drawn into lists and trees; and the one
// drag image, drawn over everything the compose group makes.
#pragma once

#include <cstdint>

#include "platform/display/surface.h"
#include "platform/messages/window_state.h"

// 0 is no list; handles are not reused soon. Sizes from 1 to 1024 pixels.
uint32_t ImageListCreate(int width, int height);
bool ImageListDestroy(uint32_t list);
bool ImageListExists(uint32_t list);
bool ImageListSize(uint32_t list, int* width, int* height);
// Adds the section's pixels, cut into images of the list's width from the
// left (a narrower section gives one image padded black); the first new
// index, -1 for an unknown list or section.
int ImageListAdd(uint32_t list, uint32_t dib);
// Removes the image (later ones move down; -1 removes all); false when
// there is no such image.
bool ImageListRemove(uint32_t list, int index);
int ImageListCount(uint32_t list);  // -1 for an unknown list
// The image's 16-bit pixel (x, y), 0 outside.
uint16_t ImageListPixel(uint32_t list, int index, int x, int y);
// Draws the image with its top-left corner at (x, y) inside clip; false
// when there is no such image.
bool ImageListDraw(uint32_t list, int index, Surface* surface, int x, int y, const Rect& clip);

// The drag image: one at a time, begun from an image with its hot spot,
// shown while entered over a window at a point of its window rectangle.
bool ImageListBeginDrag(uint32_t list, int index, int hot_x, int hot_y);
bool ImageListDragEnter(WndHandle window, int x, int y);
bool ImageListDragMove(int x, int y);
bool ImageListDragLeave(WndHandle window);
void ImageListEndDrag();
// Where the drag image is shown, in screen coordinates; false when hidden.
bool ImageListDragShown(int* x, int* y);
