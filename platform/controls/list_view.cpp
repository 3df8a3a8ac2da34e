// "SysListView32" and "SysHeader32": rows and columns painted in the
// report look (other views as one column of rows), the user's clicks,
// double and right clicks and column clicks notified to the parent.
#include "platform/controls/list_view.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/image_list.h"
#include "platform/controls/list_box.h"
#include "platform/controls/list_items.h"
#include "platform/controls/text_paint.h"
#include "platform/display/compose.h"
#include "platform/handles/address_table.h"
#include "platform/messages/window_state.h"

namespace {

constexpr int kWindowColour = 5, kWindowText = 8, kHighlight = 13, kHighlightText = 14, kFace = 15, kShadow = 16,
              kLight = 20;
// Bounds the columns of views and headers, and also the sub-item a set or get may name, since
// setting a text grows the row's texts up to that index.
constexpr int kMaxColumns = 1024;
constexpr int kSideStep = 8;  // pixels a unit of sideways scrolling

struct Column {
  std::string text;
  int width = 0;
  int format = kFormatLeft;
};

// One item. texts holds at least the first column but may be shorter than the view's columns, so
// code that reads another column checks the size first.
struct Row {
  std::vector<std::string> texts;  // by column
  intptr_t param = 0;
  int image = 0;
  uint32_t state = 0;
};

// All that one list view window remembers, found by its handle in Views(). Code that alters rows,
// columns or images ends in Changed, which moves the stamp, clamps top and left through UpdateBars
// and repaints.
struct View {
  std::vector<Column> columns;
  std::vector<Row> rows;
  uint32_t small_images = 0;
  size_t top = 0;
  size_t left = 0;  // sideways, in kSideStep units
  // The widest first-column text in pixels; -1 when to be measured again.
  mutable int widest = 0;
  uint64_t changes = 0;  // every change of the rows, so a sort knows
};

// The map is allocated once and not freed, so no static destructor removes it at exit. References
// to its entries survive inserts and rehashing, but not the erase of their own entry, which
// kMsgDestroy does.
std::unordered_map<WndHandle, View>& Views() {
  static auto* views = new std::unordered_map<WndHandle, View>;
  return *views;
}
std::unordered_map<WndHandle, std::vector<Column>>& Headers() {
  static auto* headers = new std::unordered_map<WndHandle, std::vector<Column>>;
  return *headers;
}

uint32_t Pixel(int index) { return PixelOfColour(SysColor(index)); }
const Font* FontOf(WndHandle w) { return ControlFont(static_cast<uint32_t>(WndWord(w, kListWordFont))); }
bool Report(WndHandle w) { return (WndStyle(w) & 3u) == kListViewReport; }

// The taller of the text row and the image plus one pixel. Layout, hit testing and painting all
// take the height from here, so they agree on where a row lies.
int RowHeight(const View& v, WndHandle w) {
  int h = ListRowHeight(FontOf(w)), iw = 0, ih = 0;
  if (ImageListSize(v.small_images, &iw, &ih)) h = std::max(h, ih + 1);
  return h;
}
int HeaderHeight(WndHandle w) { return Report(w) ? ListRowHeight(FontOf(w)) + 4 : 0; }

// Tells the parent about an event at the given item and column, -1 standing for none. The parent's
// code runs before this returns, so a caller must not rely on its view still existing.
void Send(WndHandle w, int32_t code, int32_t item, int32_t sub_item) {
  ListViewNotify n;
  n.item = item;
  n.sub_item = sub_item;
  ControlSendNotify(w, code, &n.header);
}

// Whole rows below the header band. The minimum of 1 holds even in a window too small for one row,
// because PerLine hands this number on as a divisor.
size_t RowsShown(const View& v, WndHandle w) {
  return static_cast<size_t>(std::max(1, (WndClientRect(w).height() - HeaderHeight(w)) / RowHeight(v, w)));
}

// The list and small-icon views lay their items out in cells as wide as
// the widest item's image and text: the list view down columns (scrolled
// sideways), the small-icon view along rows (scrolled up and down).
bool ListLook(WndHandle w) { return (WndStyle(w) & 3u) == kListViewList; }
bool SmallIconLook(WndHandle w) { return (WndStyle(w) & 3u) == kListViewSmallIcon; }
int TextWidth(WndHandle w, const std::string& text) {
  const Font* font = FontOf(w);
  return font != nullptr ? font->Extent(text).width : 0;
}
// The widest text is measured again only when widest is -1, as that walks all rows; the cache is
// mutable so that const layout code can fill it. With a widest text of 50 and images 16 wide, a
// cell is 16 + 2 + 50 + 8 = 76 pixels. The minimum of 16 keeps it usable as a divisor.
int CellWidth(const View& v, WndHandle w) {
  if (v.widest < 0) {
    v.widest = 0;
    for (const Row& r : v.rows) v.widest = std::max(v.widest, r.texts.empty() ? 0 : TextWidth(w, r.texts[0]));
  }
  int iw = 0, ih = 0;
  int image = ImageListSize(v.small_images, &iw, &ih) ? iw + 2 : 0;
  return std::max(16, image + v.widest + 8);
}
// The items a line holds: one in a report, a column's in the list view, a
// row's in the small-icon view.
size_t PerLine(const View& v, WndHandle w) {
  if (ListLook(w)) return RowsShown(v, w);
  if (SmallIconLook(w)) return static_cast<size_t>(std::max(1, WndClientRect(w).width() / CellWidth(v, w)));
  return 1;
}
// Rounded up so that a partly filled line counts: 10 items at 4 a line make 3 lines.
size_t Lines(const View& v, WndHandle w) {
  size_t per = PerLine(v, w);
  return (v.rows.size() + per - 1) / per;
}
// The largest top that still fills the view: 30 lines with 10 shown give 20. The list view scrolls
// sideways instead, so its lines count as 0 here and top stays 0.
size_t LastTop(const View& v, WndHandle w) {
  size_t shown = RowsShown(v, w), lines = ListLook(w) ? 0 : Lines(v, w);
  return lines > shown ? lines - shown : 0;
}

// How far a report's columns (the list view's) reach past the client area,
// in units.
size_t LastLeft(const View& v, WndHandle w) {
  if (SmallIconLook(w)) return 0;
  int wide = 0;
  // The count is capped while still a size_t, before the cast to int and the multiplication.
  if (ListLook(w)) wide = static_cast<int>(std::min<size_t>(Lines(v, w), kMaxWindowExtent)) * CellWidth(v, w);
  if (Report(w))
    for (const Column& c : v.columns) wide += c.width;
  // Rounded up to whole units so that the last pixels can be reached: 20 pixels over give (20 + 7)
  // / 8 = 3 units, or 24 pixels.
  int over = wide - WndClientRect(w).width();
  return over > 0 ? static_cast<size_t>((over + kSideStep - 1) / kSideStep) : 0;
}
int LeftPixels(const View& v) { return static_cast<int>(v.left) * kSideStep; }

// The bars show while the rows or a report's columns overflow, whatever the
// style, as the system's list views do; each bar's room may call for the
// other.
void UpdateBars(View& v, WndHandle w) {
  // A vertical bar takes width and may make the columns overflow; the horizontal bar then takes
  // height and may hide rows. The second pass lets the first bar take account of the second.
  for (int pass = 0; pass < 2; pass++) {
    v.top = std::min(v.top, ListUpdateBar(w, kScrollVertical, v.top, [&v, w] { return LastTop(v, w); }));
    v.left = std::min(v.left, ListUpdateBar(w, kScrollHorizontal, v.left, [&v, w] { return LastLeft(v, w); }));
  }
}

// Called after a change to rows, columns or images. The new stamp makes a sort in progress give up
// its result, and the bars come before the repaint because they can move top and left.
void Changed(View& v, WndHandle w) {
  v.changes++;
  UpdateBars(v, w);
  WndInvalidate(w, nullptr, true);
}

// Accepts a top beyond the end and clamps it, so callers need to guard only against going below 0.
void ScrollTo(View& v, WndHandle w, size_t top) {
  v.top = std::min(top, LastTop(v, w));
  UpdateBars(v, w);
  WndInvalidate(w, nullptr, true);
}

// The row and column under a client point, -1 for none.
void HitTest(const View& v, WndHandle w, int x, int y, int32_t* item, int32_t* sub_item) {
  *item = -1, *sub_item = -1;
  Rect client = WndClientRect(w);
  if (!client.Contains(x, y) || y < HeaderHeight(w)) return;
  if (!Report(w)) {
    // With 10 rows a column, cells 80 wide and 40 pixels scrolled, x = 130 falls in column 170 /
    // 80 = 2; y = 45 at 18 a row is row 2, so the index is 2 * 10 + 2 = 22.
    size_t per = PerLine(v, w), along = static_cast<size_t>((x + LeftPixels(v)) / CellWidth(v, w)),
           down = static_cast<size_t>(y / RowHeight(v, w)), index;
    if (ListLook(w)) {
      // The strip below the last whole row belongs to no item. Without this test it would be taken
      // for the top of the next column.
      if (down >= per) return;
      index = along * per + down;
    } else {
      if (along >= per) return;
      index = (v.top + down) * per + along;
    }
    if (index < v.rows.size()) *item = static_cast<int32_t>(index), *sub_item = 0;
    return;
  }
  size_t row = v.top + static_cast<size_t>((y - HeaderHeight(w)) / RowHeight(v, w));
  if (row >= v.rows.size()) return;
  // The columns start left of the client area by the scrolled distance, just as Paint draws them.
  int left = -LeftPixels(v);
  for (size_t c = 0; c < v.columns.size(); c++) {
    if (x >= left && x < left + v.columns[c].width) *sub_item = static_cast<int32_t>(c);
    left += v.columns[c].width;
  }
  // Space to the right of the last column hits nothing, even beside an existing row, and leaves
  // both results at -1.
  if (*sub_item < 0) return;
  *item = static_cast<int32_t>(row);
}

// The header button under a client point of a header band, -1 for none.
int ColumnAt(const std::vector<Column>& columns, int x, int start) {
  int left = start;
  for (size_t c = 0; c < columns.size(); c++) {
    if (x >= left && x < left + columns[c].width) return static_cast<int>(c);
    left += columns[c].width;
  }
  return -1;
}

// Draws the band for both the report's own header and the separate header control. start is the
// left edge of the first column, negative when scrolled sideways.
void PaintHeaderBand(Surface* s, const Font* font, const std::vector<Column>& columns, int height, int start) {
  s->Fill(0, 0, s->width(), height, Pixel(kFace));
  int left = start;
  for (const Column& c : columns) {
    Rect r{left, 0, std::min(left + c.width, s->width()), height};
    s->Fill(r.left, 0, 1, height, Pixel(kLight));
    s->Fill(r.right - 1, 0, 1, height, Pixel(kShadow));
    s->Fill(r.left, height - 1, r.width(), 1, Pixel(kShadow));
    if (font != nullptr) {
      int tw = font->Extent(c.text).width;
      // In a column 100 wide, a text of 40 starts 30 pixels in when centred, 56 when right-aligned
      // and 4 otherwise.
      int x = c.format == kFormatCenter  ? left + (c.width - tw) / 2
              : c.format == kFormatRight ? left + c.width - tw - 4
                                         : left + 4;
      PaintText(s, *font, c.text, x, (height - font->cell_height()) / 2, Pixel(kWindowText),
                {r.left + 1, 0, r.right - 1, height});
    }
    left += c.width;
  }
}

void Paint(View& v, WndHandle w) {
  Surface* s = WndClientPixels(w);
  // Without a surface there is nothing to draw on, and the paint ends here.
  if (s == nullptr) return;
  s->Fill(0, 0, s->width(), s->height(), Pixel(kWindowColour));
  const Font* font = FontOf(w);
  int header = HeaderHeight(w), row_height = RowHeight(v, w);
  if (header > 0) PaintHeaderBand(s, font, v.columns, header, -LeftPixels(v));
  int iw = 0, ih = 0;
  bool images = ImageListSize(v.small_images, &iw, &ih);
  size_t per = PerLine(v, w);
  int cell = Report(w) ? 0 : CellWidth(v, w);
  // From the first line shown (the list view's first column) on.
  size_t first = ListLook(w) ? static_cast<size_t>(LeftPixels(v) / cell) : v.top;
  // The cap makes a first line past the end start beyond the last item, so the loop does not run:
  // 10 items at 4 a line start at (10 / 4 + 1) * 4 = 12 at most.
  for (size_t i = std::min(first, v.rows.size() / per + 1) * per; i < v.rows.size(); i++) {
    size_t line = i / per, at = i % per;
    int top = ListLook(w) ? static_cast<int>(at) * row_height : header + static_cast<int>(line - v.top) * row_height;
    int left = ListLook(w) ? static_cast<int>(std::min<size_t>(line, kMaxWindowExtent)) * cell - LeftPixels(v)
                           : static_cast<int>(at) * cell - LeftPixels(v);
    // Items come in line order, so the first one beyond the right edge (list view) or the bottom
    // (other views) ends the painting.
    if (ListLook(w) ? left >= s->width() : top >= s->height()) break;
    const Row& row = v.rows[i];
    bool selected = (row.state & (kStateSelected | kStateDropHilited)) != 0;
    size_t columns = Report(w) ? v.columns.size() : 1;
    for (size_t c = 0; c < columns; c++) {
      int width = Report(w) ? v.columns[c].width : cell;
      Rect r{left, top, std::min(left + width, s->width()), std::min(top + row_height, s->height())};
      int x = left + 2;
      if (c == 0 && images) {
        ImageListDraw(v.small_images, row.image, s, x, top + (row_height - ih) / 2, r);
        x += iw + 2;
      }
      // The highlight covers the first column's text but not its image, starting one pixel before
      // the text. Other columns keep the plain background and ink.
      if (c == 0 && selected) s->Fill(x - 1, r.top, r.right - x + 1, r.height(), Pixel(kHighlight));
      if (font != nullptr && c < row.texts.size())
        PaintText(s, *font, row.texts[c], x, top + 1, Pixel(c == 0 && selected ? kHighlightText : kWindowText), r);
      left += width;
    }
  }
}

// Changes just the bits in mask: a state of 3 with mask 2 and new state 0 becomes 1. An index past
// the end is ignored.
void SetState(View& v, size_t index, uint32_t state, uint32_t mask) {
  if (index >= v.rows.size()) return;
  Row& row = v.rows[index];
  row.state = (row.state & ~mask) | (state & mask);
}

// The user's press on a row: it becomes the selection (Control toggles it
// in a list that allows several).
void Press(View& v, WndHandle w, int32_t item, bool control) {
  if (item < 0) return;
  bool single = (WndStyle(w) & kListViewSingleSel) != 0;
  // Control flips this row's selection and leaves the other rows and the focus as they were. Any
  // other press moves both selection and focus to this row, also in lists that allow several.
  if (control && !single) {
    v.rows[static_cast<size_t>(item)].state ^= kStateSelected;
  } else {
    for (Row& r : v.rows) r.state &= ~(kStateSelected | kStateFocused);
    v.rows[static_cast<size_t>(item)].state |= kStateSelected | kStateFocused;
  }
  Changed(v, w);
}

// The arrows, Home and End move the selection from the focused item (by a
// line's items across lines) and scroll it into view; no notification, as
// the system's views send no click for them.
void Key(View& v, WndHandle w, uintptr_t key) {
  if (v.rows.empty()) return;
  auto focused =
      std::find_if(v.rows.begin(), v.rows.end(), [](const Row& r) { return (r.state & kStateFocused) != 0; });
  // -1 when no row has the focus; any of the handled keys then goes to the first item.
  long from = focused == v.rows.end() ? -1 : static_cast<long>(focused - v.rows.begin());
  long per = static_cast<long>(PerLine(v, w)), last = static_cast<long>(v.rows.size()) - 1, to;
  // Up and down, left and right: the list view's lines are columns, the
  // small-icon view's rows; a report does not move sideways.
  long vertical = SmallIconLook(w) ? per : 1, sideways = ListLook(w) ? per : SmallIconLook(w) ? 1 : 0;
  switch (key) {
    case kVkUp: to = from - vertical; break;
    case kVkDown: to = from + vertical; break;
    case kVkLeft: to = from - sideways; break;
    case kVkRight: to = from + sideways; break;
    case kVkHome: to = 0; break;
    case kVkEnd: to = last; break;
    default: return;
  }
  if (from < 0) to = 0;
  // An arrow that would leave the list does nothing. With 4 items a row and 10 in all, Down from
  // item 8 gives 12, past the last index 9, and the selection stays.
  if (to == from || (key != kVkHome && key != kVkEnd && (to < 0 || to > last))) return;
  Press(v, w, static_cast<int32_t>(to), false);
  size_t line = static_cast<size_t>(to) / static_cast<size_t>(per);
  if (ListLook(w)) {
    // Sideways by cells: the column's left edge within the view.
    size_t cell = static_cast<size_t>(CellWidth(v, w)), shown = static_cast<size_t>(WndClientRect(w).width());
    size_t units = line * cell / kSideStep, end = (line * cell + cell + kSideStep - 1) / kSideStep;
    if (units < v.left) v.left = units;
    if (end > v.left + shown / kSideStep) v.left = end - shown / kSideStep;
  } else {
    size_t shown = RowsShown(v, w);
    if (line < v.top) v.top = line;
    if (line >= v.top + shown) v.top = line + 1 - shown;
  }
  UpdateBars(v, w);
}

// Takes the handle instead of a View reference, because the entry has to be looked up again after
// the comparison has run. False leaves the rows as they are: no view, no comparison, an aborted
// sort, or a view changed meanwhile.
bool Sort(WndHandle w, intptr_t sort, ListViewCompare compare) {
  auto it = Views().find(w);
  if (it == Views().end() || compare == nullptr) return false;
  // The comparison may change or destroy the view: it sorts a copy, applied
  // only to the view as it was.
  std::vector<Row> rows = it->second.rows;
  uint64_t stamp = it->second.changes;
  std::vector<intptr_t> params;
  for (const Row& r : rows) params.push_back(r.param);
  std::vector<size_t> order(rows.size());
  // Sorts positions by the rows' params; the rows are moved only once the whole order is known.
  bool done = MergeSortOrder(params.data(), params.size(), compare, sort, order.data());
  // The earlier iterator may be dead if the comparison destroyed the view, so it is found afresh
  // before the stamp is compared.
  it = Views().find(w);
  if (!done || it == Views().end() || it->second.changes != stamp) return false;
  std::vector<Row> sorted;
  sorted.reserve(rows.size());
  for (size_t i : order) sorted.push_back(std::move(rows[i]));
  it->second.rows = std::move(sorted);
  Changed(it->second, w);
  return true;
}

intptr_t Message(View& v, WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  auto* item = reinterpret_cast<ListViewItem*>(lparam);
  switch (message) {
    case kMsgListViewSetImageList: {
      // Other image lists are answered with 0 and not kept. The handle replaced goes back to the
      // caller; its size feeds both row height and cell width.
      if (wparam != 1) return 0;
      uint32_t old = v.small_images;
      v.small_images = static_cast<uint32_t>(lparam);
      Changed(v, w);
      return old;
    }
    case kMsgListViewGetItemCount: return static_cast<intptr_t>(v.rows.size());
    case kMsgListViewInsertItem: {
      if (item == nullptr || item->sub_item != 0 || item->item < 0) return -1;
      // An index past the end appends, and the answer is the index really used, which may differ
      // from the one asked for.
      size_t at = std::min(static_cast<size_t>(item->item), v.rows.size());
      Row row;
      row.texts.assign(std::max<size_t>(1, v.columns.size()), "");
      if ((item->mask & kItemText) != 0 && item->text != nullptr) row.texts[0] = item->text;
      if ((item->mask & kItemParam) != 0) row.param = item->param;
      if ((item->mask & kItemImage) != 0) row.image = item->image;
      if ((item->mask & kItemState) != 0) row.state = item->state & item->state_mask;
      // A new text can only widen the cells, so a known width is extended by measuring one text.
      // When it is already -1, the next CellWidth measures this row with the others.
      if (v.widest >= 0) v.widest = std::max(v.widest, TextWidth(w, row.texts[0]));
      v.rows.insert(v.rows.begin() + static_cast<long>(at), std::move(row));
      Changed(v, w);
      return static_cast<intptr_t>(at);
    }
    case kMsgListViewSetItem:
    case kMsgListViewGetItem: {
      // Rejects bad indexes before the row is touched. The limit on sub_item bounds how far the
      // resize below can grow one row.
      if (item == nullptr || item->item < 0 || static_cast<size_t>(item->item) >= v.rows.size() || item->sub_item < 0 ||
          item->sub_item >= kMaxColumns)
        return 0;
      Row& row = v.rows[static_cast<size_t>(item->item)];
      size_t column = static_cast<size_t>(item->sub_item);
      if (message == kMsgListViewGetItem) {
        if ((item->mask & kItemParam) != 0) item->param = row.param;
        if ((item->mask & kItemImage) != 0) item->image = row.image;
        if ((item->mask & kItemState) != 0) item->state = row.state & item->state_mask;
        return 1;
      }
      if ((item->mask & kItemText) != 0) {
        if (row.texts.size() <= column) row.texts.resize(column + 1);
        row.texts[column] = item->text != nullptr ? item->text : "";
        // The replaced text may have been the widest, and a maximum cannot be shrunk without
        // measuring all rows again.
        if (column == 0) v.widest = -1;
      }
      // Param and image belong to the row as a whole, so a set through another column leaves them
      // alone.
      if (column == 0 && (item->mask & kItemParam) != 0) row.param = item->param;
      if (column == 0 && (item->mask & kItemImage) != 0) row.image = item->image;
      if ((item->mask & kItemState) != 0)
        row.state = (row.state & ~item->state_mask) | (item->state & item->state_mask);
      Changed(v, w);
      return 1;
    }
    case kMsgListViewDeleteItem:
      if (wparam >= v.rows.size()) return 0;
      v.rows.erase(v.rows.begin() + static_cast<long>(wparam));
      v.widest = -1;
      Changed(v, w);
      return 1;
    case kMsgListViewDeleteAllItems:
      v.rows.clear();
      // No rows means a widest text of exactly 0, so nothing needs to be measured again.
      v.top = 0, v.widest = 0;
      Changed(v, w);
      return 1;
    case kMsgListViewSetCallbackMask: return 1;
    case kMsgListViewHitTest:
    case kMsgListViewSubItemHitTest: {
      auto* hit = reinterpret_cast<ListViewHit*>(lparam);
      if (hit == nullptr) return -1;
      HitTest(v, w, hit->x, hit->y, &hit->item, &hit->sub_item);
      return hit->item;
    }
    case kMsgListViewInsertColumn: {
      auto* column = reinterpret_cast<ListViewColumn*>(lparam);
      if (column == nullptr || v.columns.size() >= kMaxColumns) return -1;
      // wparam is unsigned, so an index of -1 arrives as a huge number and appends the column.
      size_t at = std::min(static_cast<size_t>(wparam), v.columns.size());
      Column c;
      if ((column->mask & kColumnText) != 0 && column->text != nullptr) c.text = column->text;
      if ((column->mask & kColumnWidth) != 0) c.width = std::clamp(column->width, 0, kMaxWindowExtent);
      if ((column->mask & kColumnFormat) != 0) c.format = column->format;
      v.columns.insert(v.columns.begin() + static_cast<long>(at), std::move(c));
      Changed(v, w);
      return static_cast<intptr_t>(at);
    }
    case kMsgListViewGetColumnCount: return static_cast<intptr_t>(v.columns.size());
    case kMsgListViewSetItemState: {
      if (item == nullptr) return 0;
      // Narrowed to 32 bits and sign-extended, so that 0xFFFFFFFF becomes -1. A negative index
      // applies the state to all rows.
      intptr_t index = static_cast<intptr_t>(static_cast<int32_t>(wparam));
      if (index >= static_cast<intptr_t>(v.rows.size())) return 0;
      // Giving the focus to a row first takes it from the others, since Key starts from the first
      // focused row it finds.
      if ((item->state & kStateFocused) != 0 && (item->state_mask & kStateFocused) != 0)
        for (Row& r : v.rows) r.state &= ~kStateFocused;
      for (size_t i = 0; i < v.rows.size(); i++)
        if (index < 0 || static_cast<intptr_t>(i) == index) SetState(v, i, item->state, item->state_mask);
      Changed(v, w);
      return 1;
    }
    case kMsgListViewGetItemState:
      return wparam < v.rows.size() ? static_cast<intptr_t>(v.rows[wparam].state & static_cast<uint32_t>(lparam)) : 0;
    case kMsgListViewSortItems:
      // v must not be used after this call, as the comparison may have destroyed the view; the
      // answer comes from Sort alone.
      return Sort(w, static_cast<intptr_t>(wparam), reinterpret_cast<ListViewCompare>(lparam)) ? 1 : 0;
    default: return 0;
  }
}

}  // namespace

// Fills the header, so callers set just the fields that follow it. Without a parent, or when the
// address table gives no handle, nothing is sent.
void ControlSendNotify(WndHandle control, int32_t code, NotifyHeader* header) {
  WndHandle parent = WndParent(control);
  if (parent == 0) return;
  *header = {control, ControlId(control), code};
  // lparam carries a table handle in place of the pointer. It is valid only while WndSend runs and
  // is removed right after, so a receiver must not keep it.
  uint32_t handle = AddressTableAdd(header);
  if (handle == 0) return;
  WndSend(parent, kMsgNotify, ControlId(control), static_cast<intptr_t>(handle));
  AddressTableRemove(handle);
}

// A bottom-up merge sort on indexes, with runs of width 1, 2, 4 and so on. For params 3, 1, 2 and
// an ascending comparison, the first pass gives the indexes 1, 0, 2 and the second 1, 2, 0. Even
// inconsistent answers yield a permutation, since each merge moves every index once. On an abort,
// order is not written.
bool MergeSortOrder(const intptr_t* params, size_t count, ListViewCompare compare, intptr_t sort, size_t* order) {
  std::vector<size_t> from(count), to(count);
  for (size_t i = 0; i < count; i++) from[i] = i;
  for (size_t width = 1; width < count; width *= 2) {
    for (size_t lo = 0; lo < count; lo += 2 * width) {
      // Both ends are cut at count, so a last run without a partner has mid equal to hi and is
      // copied as it is.
      size_t mid = std::min(lo + width, count), hi = std::min(lo + 2 * width, count);
      size_t a = lo, b = mid, k = lo;
      while (a < mid && b < hi) {
        int answer = compare(params[from[a]], params[from[b]], sort);
        if (answer == kSortAbort) return false;
        // On a tie the left run goes first, which keeps equal items in their former order.
        to[k++] = answer > 0 ? from[b++] : from[a++];
      }
      while (a < mid) to[k++] = from[a++];
      while (b < hi) to[k++] = from[b++];
    }
    from.swap(to);
  }
  std::copy(from.begin(), from.end(), order);
  return true;
}

// The first message for a window creates its entry and kMsgDestroy erases it. The destroy case is
// handled before the lookup, because Views()[w] would create an entry just to remove it.
intptr_t ListViewProc(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == kMsgDestroy) {
    Views().erase(w);
    return WndDefaultProc(w, message, wparam, lparam);
  }
  View& v = Views()[w];
  if (message >= 0x1000 && message < 0x1100) return Message(v, w, message, wparam, lparam);
  // Read as signed 16-bit values, so that a point left of or above the client area stays negative:
  // 0xFFFF is -1.
  int x = static_cast<int16_t>(lparam & 0xFFFF), y = static_cast<int16_t>((lparam >> 16) & 0xFFFF);
  int32_t item = -1, sub_item = -1;
  // (the cells' layout may measure every item: only for presses)
  if (message == kMsgLButtonDown || message == kMsgLButtonDblClk || message == kMsgRButtonDown)
    HitTest(v, w, x, y, &item, &sub_item);
  switch (message) {
    case kMsgPaint:
      WndBeginPaint(w);
      Paint(v, w);
      return 0;
    case kMsgLButtonDown:
      // The focus change runs the other window's reflexes, which may
      // destroy this view.
      WndSetFocus(w);
      // Once the entry is erased v refers to freed memory, so this test has to come before any
      // further use of it.
      if (Views().count(w) == 0) return 0;
      if (y < HeaderHeight(w)) {
        // The start matches the one Paint gives the header band, so a click finds the button drawn
        // under it while scrolled.
        if (int c = ColumnAt(v.columns, x, -LeftPixels(v)); c >= 0) Send(w, kNotifyColumnClick, -1, c);
        return 0;
      }
      Press(v, w, item, (wparam & 0x08) != 0);
      // Sent last, because the parent's handler may destroy the view. A press on empty space
      // changes no selection but is still reported, with item -1.
      Send(w, kNotifyClick, item, sub_item);
      return 0;
    case kMsgLButtonDblClk:
      if (y >= HeaderHeight(w)) Send(w, kNotifyDoubleClick, item, sub_item);
      return 0;
    case kMsgSize: UpdateBars(v, w); return 0;
    case kMsgKeyDown: Key(v, w, wparam); return 0;
    case kMsgVScroll: ScrollTo(v, w, ListScrolledTop(wparam, v.top, RowsShown(v, w), LastTop(v, w))); return 0;
    case kMsgHScroll:
      v.left =
          ListScrolledTop(wparam, v.left, static_cast<size_t>(WndClientRect(w).width() / kSideStep), LastLeft(v, w));
      UpdateBars(v, w);
      WndInvalidate(w, nullptr, true);
      return 0;
    case kMsgMouseWheel:
      // Bounded below by 0 while signed, since a negative value would turn into a huge size_t and
      // ScrollTo would jump to the end.
      ScrollTo(v, w, static_cast<size_t>(std::max<long>(0, static_cast<long>(v.top) + ListWheelLines(wparam))));
      return 0;
    case kMsgRButtonDown:
      WndSetFocus(w);
      if (Views().count(w) == 0) return 0;
      if (y >= HeaderHeight(w)) {
        // Control is ignored here: a right press on a row makes it the sole selection before the
        // parent hears of it.
        Press(v, w, item, false);
        Send(w, kNotifyRightClick, item, sub_item);
      }
      return 0;
    default: {
      intptr_t result = 0;
      // Text widths depend on the font, so the cached one is dropped before the new font is
      // stored; the repaint then measures with the new one.
      if (message == kMsgSetFont) v.widest = -1;
      if (ListFamilyMessage(w, message, wparam, &result)) return result;
      return WndDefaultProc(w, message, wparam, lparam);
    }
  }
}

// The stand-alone header keeps its columns in Headers(), apart from any list view's. It follows
// the same pattern as ListViewProc: erase on destroy, otherwise find or create the entry.
intptr_t HeaderProc(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == kMsgDestroy) {
    Headers().erase(w);
    return WndDefaultProc(w, message, wparam, lparam);
  }
  std::vector<Column>& columns = Headers()[w];
  switch (message) {
    case kMsgHeaderGetItemCount: return static_cast<intptr_t>(columns.size());
    case kMsgHeaderInsertItem: {
      auto* c = reinterpret_cast<ListViewColumn*>(lparam);
      if (c == nullptr || columns.size() >= kMaxColumns) return -1;
      size_t at = std::min(static_cast<size_t>(wparam), columns.size());
      Column column;
      if (c->text != nullptr) column.text = c->text;
      column.width = std::clamp(c->width, 0, kMaxWindowExtent);
      columns.insert(columns.begin() + static_cast<long>(at), std::move(column));
      WndInvalidate(w, nullptr, true);
      return static_cast<intptr_t>(at);
    }
    case kMsgPaint: {
      WndBeginPaint(w);
      // The band fills the whole client height and starts at 0, because this control does not
      // scroll.
      if (Surface* s = WndClientPixels(w)) PaintHeaderBand(s, FontOf(w), columns, s->height(), 0);
      return 0;
    }
    default: {
      intptr_t result = 0;
      if (ListFamilyMessage(w, message, wparam, &result)) return result;
      return WndDefaultProc(w, message, wparam, lparam);
    }
  }
}
