// "listbox": items with their selection, painted in rows (or columns), the
// user's clicks, double clicks and keys notified to the parent.
#include <algorithm>
#include <unordered_map>

#include "platform/controls/controls.h"
#include "platform/controls/list_box.h"
#include "platform/controls/list_items.h"
#include "platform/controls/text_paint.h"
#include "platform/display/compose.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

constexpr int kWindowColour = 5;
constexpr int kDefaultColumnWidth = 120;

// One window's state. A single-selection list goes by current, a multiple one by caret and anchor.
// What counts as selected is the flag in each item, so a newly set current goes together with
// SelectOnly to keep the two in step.
struct ListBox {
  ListItems items;
  intptr_t current = -1;  // single selection
  intptr_t caret = 0;
  intptr_t anchor = 0;
  size_t top = 0;  // the first row (column of a multi-column list) shown
  int column_width = kDefaultColumnWidth;
};

// References to an entry stay good while other lists come and go, but not once the window's own
// entry is erased on kMsgDestroy.
std::unordered_map<WndHandle, ListBox>& Lists() {
  static auto* lists = new std::unordered_map<WndHandle, ListBox>;
  return *lists;
}

uint32_t Style(WndHandle w) { return WndStyle(w); }
bool Multiple(WndHandle w) { return (Style(w) & (kListMultipleSel | kListExtendedSel)) != 0; }
bool Columns(WndHandle w) { return (Style(w) & kListMultiColumn) != 0; }

const Font* FontOf(WndHandle w) { return ControlFont(static_cast<uint32_t>(WndWord(w, kListWordFont))); }
int Row(WndHandle w) { return ListRowHeight(FontOf(w)); }
// A row cut off at the bottom does not count. The result is at least 1 even in a tiny window,
// because other code divides by it.
size_t RowsShown(WndHandle w) { return static_cast<size_t>(std::max(1, WndClientRect(w).height() / Row(w))); }
size_t ColumnsShown(const ListBox& l, WndHandle w) {
  return static_cast<size_t>(std::max(1, WndClientRect(w).width() / std::max(1, l.column_width)));
}

// How far the list can scroll, in rows (columns of a multi-column list).
size_t LastTop(const ListBox& l, WndHandle w) {
  // With 25 items and 10 rows shown, a plain list scrolls up to row 15. In columns the 25 items
  // need 3 columns, rounded up, so with 2 shown the last top is column 1.
  size_t count = l.items.size();
  if (Columns(w)) {
    size_t rows = RowsShown(w), columns = (count + rows - 1) / rows;
    return columns > ColumnsShown(l, w) ? columns - ColumnsShown(l, w) : 0;
  }
  return count > RowsShown(w) ? count - RowsShown(w) : 0;
}

void UpdateBars(ListBox& l, WndHandle w) {
  int bar = Columns(w) ? kScrollHorizontal : kScrollVertical;
  uint32_t style = bar == kScrollVertical ? kStyleVScroll : kStyleHScroll;
  // The limit is passed as a function, so it is worked out from the client size at the moment it
  // is asked for.
  if ((Style(w) & style) != 0) ListUpdateBar(w, bar, l.top, [&l, w] { return LastTop(l, w); });
  // Done with or without a bar: after items are deleted or the window grows, the old top could lie
  // past the limit.
  l.top = std::min(l.top, LastTop(l, w));
}

void Changed(ListBox& l, WndHandle w) {
  UpdateBars(l, w);
  WndInvalidate(w, nullptr, true);
}

void Notify(WndHandle w, uint32_t code) {
  if ((Style(w) & kListNotify) != 0) ControlNotify(w, code);
}

// The item under a client point, -1 for none.
intptr_t ItemAt(const ListBox& l, WndHandle w, int x, int y) {
  // A drag holds the capture and can bring points outside the client; they belong to no item.
  if (x < 0 || y < 0 || y >= WndClientRect(w).height() || x >= WndClientRect(w).width()) return -1;
  size_t row = static_cast<size_t>(y / Row(w)), index;
  if (Columns(w)) {
    size_t column = l.top + static_cast<size_t>(x / std::max(1, l.column_width));
    // The strip below the last whole row is nobody's. With 10 rows shown, row 10 of column 0 would
    // otherwise count as item 10, which stands at the top of column 1.
    if (row >= RowsShown(w)) return -1;
    index = column * RowsShown(w) + row;
  } else {
    index = l.top + row;
  }
  return index < l.items.size() ? static_cast<intptr_t>(index) : -1;
}

// Keeps the item in view.
void Show(ListBox& l, WndHandle w, intptr_t index) {
  if (index < 0) return;
  // Scrolls as little as possible: with top 0 and 10 rows shown, item 12 moves top to 3 and
  // becomes the last row. In a multi-column list the same sum is done in columns, hence the
  // division.
  size_t at = static_cast<size_t>(index), shown = RowsShown(w);
  if (Columns(w)) {
    at /= shown;
    shown = ColumnsShown(l, w);
  }
  if (at < l.top) l.top = at;
  if (at >= l.top + shown) l.top = at + 1 - shown;
}

// An index of -1 leaves nothing selected.
void SelectOnly(ListBox& l, intptr_t index) {
  for (ListItem& i : l.items) i.selected = false;
  if (index >= 0 && static_cast<size_t>(index) < l.items.size()) l.items[static_cast<size_t>(index)].selected = true;
}

void SelectRange(ListBox& l, intptr_t a, intptr_t b) {
  for (ListItem& i : l.items) i.selected = false;
  for (intptr_t k = std::min(a, b); k <= std::max(a, b); k++) l.items[static_cast<size_t>(k)].selected = true;
}

// The user picks an item by pointer or key.
void Pick(ListBox& l, WndHandle w, intptr_t index, bool control, bool shift) {
  if ((Style(w) & kListNoSel) != 0 || index < 0) return;
  // A single list moves its selection. In an extended list Control flips the item and moves the
  // anchor, Shift selects from the anchor without moving it, and a plain pick selects the one item
  // and sets the anchor. A multiple list that is not extended flips the item whatever the keys.
  // Control is tested first, so with both keys held it wins.
  if (!Multiple(w)) {
    l.current = index;
    SelectOnly(l, index);
  } else if (control && (Style(w) & kListExtendedSel) != 0) {
    l.items[static_cast<size_t>(index)].selected = !l.items[static_cast<size_t>(index)].selected;
    l.anchor = index;
  } else if (shift && (Style(w) & kListExtendedSel) != 0) {
    SelectRange(l, l.anchor, index);
  } else if ((Style(w) & kListExtendedSel) == 0) {
    l.items[static_cast<size_t>(index)].selected = !l.items[static_cast<size_t>(index)].selected;
  } else {
    SelectOnly(l, index);
    l.anchor = index;
  }
  l.caret = index;
  Show(l, w, index);
  Changed(l, w);
  // Comes last, because the parent's handler runs here and may change or destroy the list; the
  // callers do not touch l afterwards either.
  Notify(w, kNotifyListSelChange);
}

// A move with the button pressed in the list picks the item under the
// pointer (an extended list's range from its anchor), a row past an edge
// when outside, which scrolls.
void Drag(ListBox& l, WndHandle w, int x, int y) {
  if ((Style(w) & kListNoSel) != 0 || l.items.empty()) return;
  // Such a list flips an item at each pick, so a drag would flip what it passes over.
  if (Multiple(w) && (Style(w) & kListExtendedSel) == 0) return;
  Rect client = WndClientRect(w);
  intptr_t count = static_cast<intptr_t>(l.items.size()), at;
  if (!Columns(w) && y < 0) {
    // Picking the hidden row above makes Show scroll by one: with top 5 it picks item 4 and top
    // becomes 4. At top 0 the clamp below keeps item 0.
    at = static_cast<intptr_t>(l.top) - 1;
  } else if (!Columns(w) && y >= client.height()) {
    at = static_cast<intptr_t>(l.top + RowsShown(w));
  } else {
    // The columns have no row past an edge to pick, so the point is held inside the client. Where
    // no item lies there, the last one is taken.
    at = ItemAt(l, w, std::clamp(x, 0, std::max(0, client.width() - 1)),
                std::clamp(y, 0, std::max(0, client.height() - 1)));
    if (at < 0) at = count - 1;
  }
  at = std::clamp<intptr_t>(at, 0, count - 1);
  // Without this each small move over the same item would notify the parent again.
  if (at == (Multiple(w) ? l.caret : l.current)) return;
  // Shift is passed as held for an extended list, which gives the range from the anchor to the
  // pointer.
  Pick(l, w, at, false, Multiple(w));
}

void Paint(ListBox& l, WndHandle w) {
  Surface* s = WndClientPixels(w);
  if (s == nullptr) return;
  s->Fill(0, 0, s->width(), s->height(), PixelOfColour(SysColor(kWindowColour)));
  bool focused = WndFocus() == w, enabled = WndIsEnabled(w);
  intptr_t caret = Multiple(w) ? l.caret : l.current;
  if (!Columns(w)) {
    PaintListRows(s, FontOf(w), l.items, l.top, {0, 0, s->width(), s->height()}, caret, focused, enabled);
    return;
  }
  // Column after column, each as tall as the rows shown.
  size_t rows = RowsShown(w);
  ListItems column;
  // One column more than the whole ones shown, for the part of a column at the right edge.
  for (size_t c = 0; c <= ColumnsShown(l, w); c++) {
    size_t first = (l.top + c) * rows;
    if (first >= l.items.size()) break;
    // PaintListRows paints one run of rows, so each column's items are copied into a list of their
    // own.
    column.assign(l.items.begin() + static_cast<long>(first),
                  l.items.begin() + static_cast<long>(std::min(first + rows, l.items.size())));
    int left = static_cast<int>(c) * l.column_width;
    // The caret is counted from the column's first item: caret 12 is row 2 in the column that
    // starts at 10, and in the other columns it falls outside their rows.
    PaintListRows(s, FontOf(w), column, 0, {left, 0, left + l.column_width, static_cast<int>(rows) * Row(w)},
                  caret - static_cast<intptr_t>(first), focused, enabled);
  }
}

void Scroll(ListBox& l, WndHandle w, uintptr_t wparam) {
  // A page is as many columns or rows as are shown, in the same unit as top.
  size_t page = Columns(w) ? ColumnsShown(l, w) : RowsShown(w);
  l.top = ListScrolledTop(wparam, l.top, page, LastTop(l, w));
  Changed(l, w);
}

// Serves the program's messages, not the user's picks, so the parent is not notified.
intptr_t SetCurrent(ListBox& l, WndHandle w, intptr_t index) {
  if (Multiple(w) || (Style(w) & kListNoSel) != 0) return kListError;
  if (index < 0 || static_cast<size_t>(index) >= l.items.size()) {
    // -1 clears the selection; a wrong position changes nothing.
    if (index == -1) {
      l.current = -1;
      SelectOnly(l, -1);
      Changed(l, w);
    }
    return kListError;
  }
  l.current = l.caret = index;
  SelectOnly(l, index);
  Show(l, w, index);
  Changed(l, w);
  return index;
}

intptr_t Message(ListBox& l, WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  const char* text = reinterpret_cast<const char*>(lparam);
  // Passes through 32 signed bits, so that a -1 sent as 0xFFFFFFFF stays -1.
  intptr_t index = static_cast<intptr_t>(static_cast<int32_t>(wparam));
  switch (message) {
    case kMsgListAddString:
    case kMsgListInsertString: {
      // Only adding honours the sort style. An insertion goes to the position asked for, even in a
      // sorted list.
      intptr_t at = ListInsert(&l.items, message == kMsgListAddString ? -1 : index, text,
                               message == kMsgListAddString && (Style(w) & kListSort) != 0);
      // Keeps current on the same item: an insertion at 3 with current 3 makes it 4. With no
      // selection, -1 is below any position and stays.
      if (at >= 0 && l.current >= at) l.current++;
      if (at >= 0) Changed(l, w);
      return at;
    }
    case kMsgListDeleteString:
      if (wparam >= l.items.size()) return kListError;
      l.items.erase(l.items.begin() + static_cast<long>(wparam));
      // Deleting the current item leaves no selection; deleting one before it moves current down,
      // so 5 becomes 4. A current just set to -1 cannot pass the second test.
      if (l.current == index) l.current = -1;
      if (l.current > index) l.current--;
      // Held to the items left, and 0 when none are.
      l.caret = std::min<intptr_t>(l.caret, std::max<intptr_t>(0, static_cast<intptr_t>(l.items.size()) - 1));
      Changed(l, w);
      return static_cast<intptr_t>(l.items.size());
    case kMsgListResetContent:
      // Starts afresh except for the column width, which belongs to the layout and not to the
      // content.
      l = ListBox{{}, -1, 0, 0, 0, l.column_width};
      Changed(l, w);
      return 0;
    case kMsgListSetSel: {
      if (!Multiple(w)) return kListError;
      intptr_t at = static_cast<intptr_t>(static_cast<int32_t>(lparam));
      if (at >= static_cast<intptr_t>(l.items.size())) return kListError;
      // A negative position sets or clears every item and leaves the caret where it was.
      for (size_t i = 0; i < l.items.size(); i++)
        if (at < 0 || static_cast<intptr_t>(i) == at) l.items[i].selected = wparam != 0;
      if (at >= 0) l.caret = at;
      Changed(l, w);
      return 0;
    }
    case kMsgListSetCurSel: return SetCurrent(l, w, index);
    case kMsgListGetSel: return wparam < l.items.size() ? (l.items[wparam].selected ? 1 : 0) : kListError;
    case kMsgListGetSelection: return Multiple(w) ? l.caret : l.current;
    case kMsgListGetText: return ListCopyText(l.items, wparam, lparam);
    case kMsgListGetTextLength: return ListTextLength(l.items, wparam);
    case kMsgListGetCount: return static_cast<intptr_t>(l.items.size());
    case kMsgListSelectString: {
      intptr_t at = ListFind(l.items, index, text, false);
      return at < 0 ? kListError : SetCurrent(l, w, at);
    }
    case kMsgListFindString: return ListFind(l.items, index, text, false);
    case kMsgListFindStringExact: return ListFind(l.items, index, text, true);
    case kMsgListGetSelCount:
      if (!Multiple(w)) return kListError;
      return std::count_if(l.items.begin(), l.items.end(), [](const ListItem& i) { return i.selected; });
    case kMsgListGetSelItems: {
      if (!Multiple(w) || lparam == 0) return kListError;
      auto* out = reinterpret_cast<int32_t*>(lparam);
      intptr_t n = 0;
      // wparam is the number of entries out has room for; selected items beyond it are left out.
      for (size_t i = 0; i < l.items.size() && static_cast<uintptr_t>(n) < wparam; i++)
        if (l.items[i].selected) out[n++] = static_cast<int32_t>(i);
      return n;
    }
    case kMsgListSetColumnWidth:
      // Cut to the largest extent while still unsigned, so the conversion to int cannot overflow,
      // then raised to at least 1.
      l.column_width = std::max(1, static_cast<int>(std::min<uintptr_t>(wparam, kMaxWindowExtent)));
      Changed(l, w);
      return 0;
    // In a multi-column list top counts columns, so it is turned into the first item shown: column
    // 2 of 10 rows answers 20.
    case kMsgListGetTopIndex: return static_cast<intptr_t>(Columns(w) ? l.top * RowsShown(w) : l.top);
    case kMsgListSetTopIndex:
      if (wparam >= l.items.size()) return kListError;
      // The reverse: item 25 with 10 rows shown scrolls to column 2, the one that holds it.
      l.top = Columns(w) ? wparam / RowsShown(w) : wparam;
      Changed(l, w);
      return 0;
    case kMsgListItemFromPoint: {
      // Each half is read as a signed 16-bit number, so that points left of or above the client
      // come out negative.
      int x = static_cast<int16_t>(lparam & 0xFFFF), y = static_cast<int16_t>((lparam >> 16) & 0xFFFF);
      intptr_t at = ItemAt(l, w, x, y);
      return at >= 0 ? at : 0x10000;
    }
    default: return kListError;
  }
}

// Takes the whole range of numbers between the two messages. One in it that Message has no case
// for answers kListError and does not reach the default procedure.
bool IsListMessage(uint32_t message) { return message >= kMsgListAddString && message <= kMsgListItemFromPoint; }

}  // namespace

intptr_t ListBoxProc(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Comes before the lookup below, which would create the state again for a window that is going
  // away.
  if (message == kMsgDestroy) {
    Lists().erase(w);
    return WndDefaultProc(w, message, wparam, lparam);
  }
  // The first message creates the state, so a window needs no setup of its own.
  ListBox& l = Lists()[w];
  if (IsListMessage(message)) return Message(l, w, message, wparam, lparam);
  int x = static_cast<int16_t>(lparam & 0xFFFF), y = static_cast<int16_t>((lparam >> 16) & 0xFFFF);
  switch (message) {
    case kMsgPaint:
      WndBeginPaint(w);
      Paint(l, w);
      return 0;
    case kMsgSize: UpdateBars(l, w); return 0;
    case kMsgLButtonDown: {
      // The focus change runs the other window's reflexes, which may
      // destroy this list.
      WndSetFocus(w);
      if (Lists().count(w) == 0) return 0;
      // With the capture the moves go on arriving outside the list, and Drag needs those to
      // scroll.
      WndSetCapture(w);
      Pick(l, w, ItemAt(l, w, x, y), (wparam & kKeyControl) != 0, (wparam & kKeyShift) != 0);
      return 0;
    }
    case kMsgMouseMove:
      if (WndCapture() == w && (wparam & kKeyLeftButton) != 0) Drag(l, w, x, y);
      return 0;
    case kMsgLButtonUp:
      if (WndCapture() == w) WndReleaseCapture();
      return 0;
    case kMsgLButtonDblClk:
      WndSetCapture(w);
      // Only the notification: the selection does not change here.
      if (ItemAt(l, w, x, y) >= 0) Notify(w, kNotifyListDoubleClick);
      return 0;
    case kMsgKeyDown: {
      // With nothing selected in a single list from is -1, so Down goes to item 0, and Up is
      // clamped to item 0 as well.
      intptr_t from = Multiple(w) ? l.caret : l.current, count = static_cast<intptr_t>(l.items.size());
      intptr_t page = static_cast<intptr_t>(RowsShown(w)), to;
      switch (wparam) {
        case kVkUp: to = from - 1; break;
        case kVkDown: to = from + 1; break;
        case kVkPrior: to = from - page; break;
        case kVkNext: to = from + page; break;
        case kVkHome: to = 0; break;
        case kVkEnd: to = count - 1; break;
        case kVkSpace: to = from; break;
        default: return 0;
      }
      // An empty list has to leave here, because the clamp below would get an upper bound of -1.
      if (count == 0) return 0;
      to = std::clamp<intptr_t>(to, 0, count - 1);
      bool extended = (Style(w) & kListExtendedSel) != 0, control = InputKeyHeld(kVkControl);
      bool shift = InputKeyHeld(kVkShift);
      if (wparam != kVkSpace && ((extended && control && !shift) || (Multiple(w) && !extended))) {
        // The caret moves alone (Control in an extended list, always in a
        // multiple one); Space then picks there.
        l.caret = to;
        Show(l, w, to);
        Changed(l, w);
        return 0;
      }
      // Space does nothing in a single list. In an extended one Control with Space flips the
      // caret's item, and Shift with a moving key selects from the anchor.
      if (wparam != kVkSpace || Multiple(w)) Pick(l, w, to, wparam == kVkSpace && control, shift);
      return 0;
    }
    case kMsgMouseWheel: {
      int lines = ListWheelLines(wparam);
      // The wheel acts as that many clicks on a scroll bar arrow, 0 for up and 1 for down.
      for (int i = 0; i < std::abs(lines); i++) Scroll(l, w, lines < 0 ? 0 : 1);
      return 0;
    }
    case kMsgVScroll:
    case kMsgHScroll: Scroll(l, w, wparam); return 0;
    case kMsgSetFocus:
    // The rows are painted with the focus in mind, so gaining or losing it needs a repaint.
    case kMsgKillFocus: WndInvalidate(w, nullptr, false); return 0;
    case kMsgSetFont:
      WndSetWord(w, kListWordFont, static_cast<int32_t>(wparam));
      // The font sets the row height, so the rows shown and the scroll limit are worked out again.
      Changed(l, w);
      return 0;
    case kMsgGetFont: return static_cast<uint32_t>(WndWord(w, kListWordFont));
    default: return WndDefaultProc(w, message, wparam, lparam);
  }
}
