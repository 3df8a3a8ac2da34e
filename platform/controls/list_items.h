// The items of list boxes and combo boxes, found, inserted and painted as
// the system's lists do: texts compare without regard to case.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/display/surface.h"
#include "platform/fonts/font.h"
#include "platform/messages/window_state.h"

struct ListItem {
  std::string text;
  bool selected = false;
};
using ListItems = std::vector<ListItem>;

// The first item after `start` (from the first for -1 or out of range,
// round to it) whose text equals, or begins with, the text; -1 for none.
intptr_t ListFind(const ListItems& items, intptr_t start, const char* text, bool exact);
// Inserts before `index` (-1: at the end, or in order when sorted); the
// new index, kListError past the end, kListErrorSpace when full.
intptr_t ListInsert(ListItems* items, intptr_t index, const char* text, bool sorted);
// Copies the text and its NUL to the buffer; its length, or kListError.
intptr_t ListCopyText(const ListItems& items, uintptr_t index, intptr_t buffer);
intptr_t ListTextLength(const ListItems& items, uintptr_t index);

// The height of a row in the font.
int ListRowHeight(const Font* font);
// Paints rows from `first` in `area` (one column), the selected ones
// highlighted and the caret (-1 none) framed when focused.
void PaintListRows(Surface* s, const Font* font, const ListItems& items, size_t first, const Rect& area, intptr_t caret,
                   bool focused, bool enabled);

// What every control of the list family answers alike: focus changes
// repaint, WM_SETFONT and WM_GETFONT keep the font in kListWordFont. True
// when the message was one of them, its answer in *result.
bool ListFamilyMessage(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t* result);

// Where a scroll bar's code (SB_ in wparam's low word, the thumb's place in
// its high word) moves the first line shown, kept within 0..last; `top` for
// another code. `page` is the lines a page holds.
size_t ListScrolledTop(uintptr_t wparam, size_t top, size_t page, size_t last);
// The lines the wheel of a WM_MOUSEWHEEL moves: negative up.
int ListWheelLines(uintptr_t wparam);
// Shows the bar while the list scrolls (`last`, how far, asked again once
// the bar took its room, is above 0) and sets its range and the place `top`
// (kept within the last); the last.
size_t ListUpdateBar(WndHandle w, int bar, size_t top, const std::function<size_t()>& last);
