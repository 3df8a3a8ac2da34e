/*
 * Keeps a list's rows in a plain vector and does the work that list windows share: searching,
 * inserting, copying text out, painting, and turning scroll bar and wheel input into a first row.
 * The caller owns the vector and the first row shown. What is kept between calls lives in the
 * window itself: the font handle in its extra words and the bar's range and place. A scroll
 * message goes through ListScrolledTop, the new top through ListUpdateBar, and the result to
 * PaintListRows as its first row.
 */
#include "platform/controls/list_items.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/controls/controls.h"
#include "platform/controls/list_box.h"
#include "platform/controls/text_paint.h"
#include "platform/display/compose.h"

namespace {

constexpr int kWindowText = 8, kHighlight = 13, kHighlightText = 14, kGrayText = 17;
// Lists hold at most this many items, as the system's do.
constexpr size_t kMaxItems = 0x7FFFFFF;

uint32_t Pixel(int index) { return PixelOfColour(SysColor(index)); }

// An exact match needs equal lengths, a prefix match an item at least as long. So "ab" matches
// "ABC" as a prefix but not exactly, and an empty text is a prefix of any item.
bool Matches(const std::string& item, const char* text, bool exact) {
  size_t n = std::strlen(text);
  if (exact) return item.size() == n && strncasecmp(item.c_str(), text, n) == 0;
  return item.size() >= n && strncasecmp(item.c_str(), text, n) == 0;
}

}  // namespace

intptr_t ListFind(const ListItems& items, intptr_t start, const char* text, bool exact) {
  if (text == nullptr || items.empty()) return kListError;
  size_t count = items.size();
  // The search begins one past start and wraps, so the start item itself is tried last. With 3
  // items and start 2, from is 3 and the modulo visits 0, 1, 2.
  size_t from = start < 0 || static_cast<size_t>(start) >= count ? 0 : static_cast<size_t>(start) + 1;
  for (size_t k = 0; k < count; k++) {
    size_t i = (from + k) % count;
    if (Matches(items[i].text, text, exact)) return static_cast<intptr_t>(i);
  }
  return kListError;
}

intptr_t ListInsert(ListItems* items, intptr_t index, const char* text, bool sorted) {
  if (items->size() >= kMaxItems) return kListErrorSpace;
  std::string t = text != nullptr ? text : "";
  size_t at;
  if (index < 0 && sorted) {
    // upper_bound puts a new item after those equal to it, so duplicates stay in order of arrival.
    // It relies on the list already being in this case-blind order, which inserts at explicit
    // indexes can break.
    at = static_cast<size_t>(std::upper_bound(items->begin(), items->end(), t,
                                              [](const std::string& a, const ListItem& b) {
                                                return strcasecmp(a.c_str(), b.text.c_str()) < 0;
                                              }) -
                             items->begin());
  } else if (index < 0) {
    at = items->size();
  } else if (static_cast<size_t>(index) > items->size()) {
    return kListError;
  } else {
    at = static_cast<size_t>(index);
  }
  items->insert(items->begin() + static_cast<long>(at), ListItem{std::move(t), false});
  return static_cast<intptr_t>(at);
}

intptr_t ListCopyText(const ListItems& items, uintptr_t index, intptr_t buffer) {
  if (index >= items.size() || buffer == 0) return kListError;
  const std::string& t = items[index].text;
  // The caller must provide the text's length plus one byte; ListTextLength gives the length
  // without the NUL.
  std::memcpy(reinterpret_cast<char*>(buffer), t.c_str(), t.size() + 1);
  return static_cast<intptr_t>(t.size());
}

intptr_t ListTextLength(const ListItems& items, uintptr_t index) {
  return index < items.size() ? static_cast<intptr_t>(items[index].text.size()) : kListError;
}

// The two extra pixels leave one above and one below the text, which PaintListRows starts at top +
// 1. The floor of 4 keeps the height from being zero where callers divide by it.
int ListRowHeight(const Font* font) { return std::max(font != nullptr ? font->cell_height() + 2 : 16, 4); }

void PaintListRows(Surface* s, const Font* font, const ListItems& items, size_t first, const Rect& area, intptr_t caret,
                   bool focused, bool enabled) {
  int row = ListRowHeight(font);
  for (size_t i = first; i < items.size(); i++) {
    int top = area.top + static_cast<int>(i - first) * row;
    if (top >= area.bottom) break;
    // A last row that does not fit is cut at the area's bottom, and its highlight and frame shrink
    // with it.
    Rect r{area.left, top, area.right, std::min(top + row, area.bottom)};
    bool selected = items[i].selected;
    if (selected) s->Fill(r.left, r.top, r.width(), r.height(), Pixel(kHighlight));
    uint32_t ink = Pixel(!enabled ? kGrayText : selected ? kHighlightText : kWindowText);
    if (font != nullptr) PaintText(s, *font, items[i].text, r.left + 2, r.top + 1, ink, r);
    if (focused && static_cast<intptr_t>(i) == caret) {
      uint32_t dots = Pixel(selected ? kHighlightText : kWindowText);
      for (int x = r.left; x < r.right; x += 2) s->Fill(x, r.top, 1, 1, dots), s->Fill(x, r.bottom - 1, 1, 1, dots);
      for (int y = r.top; y < r.bottom; y += 2) s->Fill(r.left, y, 1, 1, dots), s->Fill(r.right - 1, y, 1, 1, dots);
    }
  }
}

bool ListFamilyMessage(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t* result) {
  *result = 0;
  switch (message) {
    case kMsgSetFocus:
    case kMsgKillFocus: WndInvalidate(w, nullptr, false); return true;
    case kMsgSetFont:
      WndSetWord(w, kListWordFont, static_cast<int32_t>(wparam));
      WndInvalidate(w, nullptr, true);
      return true;
    // Cast through uint32_t so that a handle with its top bit set is not sign-extended into a
    // negative answer.
    case kMsgGetFont: *result = static_cast<uint32_t>(WndWord(w, kListWordFont)); return true;
    default: return false;
  }
}

size_t ListScrolledTop(uintptr_t wparam, size_t top, size_t page, size_t last) {
  // Signed, so that a step up from 0 gives -1 and is clamped back to 0 instead of wrapping to a
  // huge size_t. A page of 0 still moves one line.
  long at = static_cast<long>(top), step = static_cast<long>(std::max<size_t>(page, 1));
  switch (wparam & 0xFFFF) {
    case 0: at -= 1; break;
    case 1: at += 1; break;
    case 2: at -= step; break;
    case 3: at += step; break;
    case 4:
    case 5: at = static_cast<long>((wparam >> 16) & 0xFFFF); break;
    case 6: at = 0; break;
    case 7: at = static_cast<long>(last); break;
    default: return top;
  }
  return static_cast<size_t>(std::clamp<long>(at, 0, static_cast<long>(last)));
}

int ListWheelLines(uintptr_t wparam) {
  constexpr int kLinesANotch = 3;
  // A turn of 120 gives -3 and one of -240 gives 6; anything short of 120 truncates to 0 lines.
  return -kLinesANotch * (static_cast<int16_t>((wparam >> 16) & 0xFFFF) / 120);
}

size_t ListUpdateBar(WndHandle w, int bar, size_t top, const std::function<size_t()>& last) {
  WndShowScrollBar(w, bar, last() > 0);
  size_t room = last();  // the bar took room
  WndSetScrollRange(w, bar, 0, static_cast<int>(std::min<size_t>(room, 0x7FFF)));
  // The cap of 0x7FFF applies to the bar's numbers alone. The room returned is uncapped, so
  // callers can clamp their own top by it.
  WndSetScrollPos(w, bar, static_cast<int>(std::min<size_t>(std::min(top, room), 0x7FFF)));
  return room;
}
