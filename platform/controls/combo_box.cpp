// "combobox": a selection field over a list that drops down as a popup
// window of its own (which holds the capture and the keys while open); the
// user's choice is notified to the parent.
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

constexpr int kWindowColour = 5, kFace = 15, kShadow = 16, kText = 18, kHighlight = 20, kGrayText = 17;
constexpr int kButtonWidth = 16;
constexpr int kDefaultListRows = 8;

// The state of one box, made by its first message and erased when the window is destroyed.
struct Combo {
  ListItems items;  // `selected` marks the hot row while dropped
  // The choice made, -1 for none. Moving the hot row leaves it alone until Choose.
  intptr_t current = -1;
  int dropped_height = 0;  // the height asked for, list included
  WndHandle list = 0;      // the dropped list, 0 when closed
  // The first item shown in the dropped list.
  size_t top = 0;
  // Set once the first message has done the setup.
  bool sized = false;
  WndHandle edit = 0;  // the edit part of a drop-down box, 0 for none
};

// Allocated once and never freed, so it outlives static destructors at exit.
std::unordered_map<WndHandle, Combo>& Combos() {
  static auto* combos = new std::unordered_map<WndHandle, Combo>;
  return *combos;
}
// The combo box of each dropped list.
std::unordered_map<WndHandle, WndHandle>& Owners() {
  static auto* owners = new std::unordered_map<WndHandle, WndHandle>;
  return *owners;
}

uint32_t Pixel(int index) { return PixelOfColour(SysColor(index)); }
const Font* FontOf(WndHandle w) { return ControlFont(static_cast<uint32_t>(WndWord(w, kListWordFont))); }
int FieldHeight(WndHandle w) { return ListRowHeight(FontOf(w)) + 6; }
// Kinds 0 to 2 have an edit part; only 3, the drop-down list, does without.
bool HasEdit(WndHandle w) { return (WndStyle(w) & 3u) != kComboDropDownList; }

// The field shows the selection; a combo with an edit part keeps its text
// when nothing is selected.
void SetCurrent(Combo& c, WndHandle w, intptr_t index) {
  // The index must be -1 or a valid item, as it is not checked here. The parent is not told
  // either: messages from the program come this way, and Choose adds the notification for the
  // user's choices.
  c.current = index;
  if (index >= 0)
    WndSetText(w, c.items[static_cast<size_t>(index)].text.c_str());
  else if (!HasEdit(w))
    WndSetText(w, "");
  // The edit keeps a text of its own, so it is set besides the box's.
  if (index >= 0 && WndExists(c.edit))
    WndSend(c.edit, kMsgSetText, 0, reinterpret_cast<intptr_t>(c.items[static_cast<size_t>(index)].text.c_str()));
  WndInvalidate(w, nullptr, true);
}

// The edit part over the field but its button.
Rect EditPlace(WndHandle w) {
  Rect client = WndClientRect(w);
  // One pixel is left around the edit and 16 for the button: a client of 100 by 22 gives {1, 1,
  // 83, 21}. The lower bound of 1 keeps the size from going negative in a tiny box.
  return {1, 1, std::max(1, client.width() - kButtonWidth - 1), std::max(1, client.height() - 1)};
}

void MakeEdit(Combo& c, WndHandle w) {
  if (!HasEdit(w) || c.edit != 0) return;
  Rect r = EditPlace(w);
  // A local copy, because info.text points into it until the window is created.
  std::string text = WndText(w);
  WndCreateInfo info;
  info.class_name = kEditClass;
  info.text = text.c_str();
  info.style = kStyleChild | kStyleVisible | kEditAutoHScroll;
  info.x = r.left, info.y = r.top, info.width = r.width(), info.height = r.height();
  info.parent = w;
  c.edit = WndCreateWindow(info);
  if (c.edit != 0) WndSend(c.edit, kMsgSetFont, static_cast<uint32_t>(WndWord(w, kListWordFont)), 0);
}

size_t RowsShown(const Combo& c, WndHandle w) {
  int row = ListRowHeight(FontOf(w));
  int room = c.dropped_height - FieldHeight(w);
  // With rows of 16 and a field of 22, a dropped height of 120 leaves 98, so 6 rows. Room for no
  // more than one row counts as no height asked for and gives 8.
  size_t rows = static_cast<size_t>(std::max(1, room > row ? room / row : kDefaultListRows));
  // A short list shrinks to its items, and an empty one still shows one blank row.
  return std::max<size_t>(1, std::min(rows, c.items.size()));
}

void CloseList(Combo& c) {
  WndHandle list = c.list;
  if (list == 0) return;
  // The links are cut before the window is destroyed, so messages sent during the destruction find
  // no owner and a nested CloseList returns at once.
  c.list = 0;
  Owners().erase(list);
  // Capture and key grab are given up only if this list still holds them; another window may have
  // taken them since.
  if (WndCapture() == list) WndReleaseCapture();
  if (InputKeyGrab() == list) InputSetKeyGrab(0);
  WndDestroy(list);
}

void Hot(Combo& c, intptr_t index) {
  // Leaves at most one row marked; -1 clears them all.
  for (size_t i = 0; i < c.items.size(); i++) c.items[i].selected = static_cast<intptr_t>(i) == index;
  if (index >= 0) {
    size_t rows =
        c.list != 0
            ? static_cast<size_t>(std::max(1, WndClientRect(c.list).height() / ListRowHeight(FontOf(Owners()[c.list]))))
            : 1;
    size_t at = static_cast<size_t>(index);
    // Scrolls no further than needed to show the row: with 8 rows from top 0, index 10 moves top
    // to 3, and rows 3 to 10 show.
    if (at < c.top) c.top = at;
    if (at >= c.top + rows) c.top = at + 1 - rows;
  }
  if (c.list != 0) WndInvalidate(c.list, nullptr, false);
}

bool RegisterListClass() {
  // Registered on first use; the result is kept, so a failure is not tried again.
  static const bool registered = [] {
    WndClassInfo info;
    info.name = kComboListClass;
    info.procedure = ComboListProc;
    info.background = kWindowColour;
    return WndRegisterClassEx(info);
  }();
  return registered;
}

void OpenList(Combo& c, WndHandle w) {
  if (c.list != 0 || !RegisterListClass()) return;
  Rect r = WndWindowRect(w);
  int rows = static_cast<int>(RowsShown(c, w));
  WndCreateInfo info;
  info.class_name = kComboListClass;
  info.style = kStylePopup | kStyleBorder;
  info.x = r.left;
  info.y = r.bottom;
  info.width = r.width();
  // The height is the whole window's, so both borders are added to leave full rows in the client.
  info.height = rows * ListRowHeight(FontOf(w)) + 2 * kMetricBorder;
  info.parent = w;
  WndHandle list = WndCreateWindow(info);
  if (list == 0) return;
  // List and owner are recorded before Hot, which reaches the font through Owners.
  c.list = list;
  Owners()[list] = w;
  c.top = 0;
  Hot(c, c.current);
  // Shown without activation, so the focus stays in the box; the key grab below brings the keys to
  // the list.
  WndShowWindow(list, kShowNoActivate);
  // With the capture, presses outside reach the list too, which is how it learns to close.
  WndSetCapture(list);
  InputSetKeyGrab(list);
}

void Choose(Combo& c, WndHandle w, intptr_t index) {
  // Closing comes first, so the parent is notified with the list gone and the new selection in
  // place. A negative index, as from Return with no hot row, just closes.
  CloseList(c);
  if (index < 0) return;
  SetCurrent(c, w, index);
  ControlNotify(w, kNotifyComboSelChange);
}

void PaintField(WndHandle w) {
  Surface* s = WndClientPixels(w);
  if (s == nullptr) return;
  int width = s->width(), height = s->height();
  s->Fill(0, 0, width, height, Pixel(kWindowColour));
  bool focused = WndFocus() == w;
  Rect field{2, 0, width - kButtonWidth, height};
  // Only a box without an edit part shows the focus itself; otherwise the edit has it.
  if (focused && !HasEdit(w)) s->Fill(field.left, 2, field.width() - 2, height - 4, Pixel(13));
  uint32_t ink = Pixel(!WndIsEnabled(w) ? kGrayText : focused && !HasEdit(w) ? 14 : kText);
  if (const Font* font = FontOf(w)) PaintText(s, *font, WndText(w), 4, (height - font->cell_height()) / 2, ink, field);
  // The drop button with its arrow.
  int bx = width - kButtonWidth;
  s->Fill(bx, 0, kButtonWidth, height, Pixel(kFace));
  s->Fill(bx, 0, kButtonWidth, 1, Pixel(kHighlight));
  s->Fill(bx, height - 1, kButtonWidth, 1, Pixel(kShadow));
  s->Fill(width - 1, 0, 1, height, Pixel(kShadow));
  int ax = bx + 4, ay = height / 2 - 2;
  // Four rows of 8, 6, 4 and 2 pixels, each one further in, make the arrow point down.
  for (int i = 0; i < 4; i++) s->Fill(ax + i, ay + i, 8 - 2 * i, 1, Pixel(kText));
}

intptr_t Message(Combo& c, WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  const char* text = reinterpret_cast<const char*>(lparam);
  // Narrowed to 32 bits first, so that -1 passed as 0xFFFFFFFF is -1 again.
  intptr_t index = static_cast<intptr_t>(static_cast<int32_t>(wparam));
  switch (message) {
    case kMsgComboAddString:
    case kMsgComboInsertString: {
      // An open list is closed before the items change, since its height and hot row were set for
      // the old ones.
      CloseList(c);
      // Only adding sorts, and only with the sort style; an insertion goes where the caller says.
      intptr_t at = ListInsert(&c.items, message == kMsgComboAddString ? -1 : index, text,
                               message == kMsgComboAddString && (WndStyle(w) & kComboSort) != 0);
      // The selection follows its item: inserting at 1 with 2 selected makes it 3. With none
      // selected, -1 stays.
      if (at >= 0 && c.current >= at) c.current++;
      return at;
    }
    case kMsgComboDeleteString:
      // The comparison is unsigned, so a negative index is refused as well.
      if (wparam >= c.items.size()) return kListError;
      CloseList(c);
      c.items.erase(c.items.begin() + static_cast<long>(wparam));
      if (c.current == index) SetCurrent(c, w, -1);
      // Deleting item 1 with 3 selected makes it 2. If the selected item itself went, current is
      // already -1 and stays so.
      if (c.current > index) c.current--;
      return static_cast<intptr_t>(c.items.size());
    case kMsgComboGetCount: return static_cast<intptr_t>(c.items.size());
    case kMsgComboGetSelection: return c.current;
    case kMsgComboGetText: return ListCopyText(c.items, wparam, lparam);
    case kMsgComboGetTextLength: return ListTextLength(c.items, wparam);
    case kMsgComboResetContent:
      CloseList(c);
      c.items.clear();
      SetCurrent(c, w, -1);
      return 0;
    case kMsgComboFindString: return ListFind(c.items, index, text, false);
    case kMsgComboFindStringExact: return ListFind(c.items, index, text, true);
    case kMsgComboSelectString: {
      intptr_t at = ListFind(c.items, index, text, false);
      if (at >= 0) SetCurrent(c, w, at);
      return at;
    }
    case kMsgComboSetCurSel:
      if (index < 0 || static_cast<size_t>(index) >= c.items.size()) {
        // Clearing with -1 works yet answers kListError; other bad indices get the same answer and
        // change nothing.
        if (index == -1) SetCurrent(c, w, -1);
        return kListError;
      }
      SetCurrent(c, w, index);
      return index;
    case kMsgComboShowDropDown:
      if (wparam != 0)
        OpenList(c, w);
      else
        CloseList(c);
      return 1;
    case kMsgComboGetDroppedState: return c.list != 0 ? 1 : 0;
    default: return kListError;
  }
}

// Keeps the field one row high; a taller size asked is the list's room.
void KeepFieldHeight(Combo& c, WndHandle w) {
  Rect r = WndWindowRect(w);
  // Also ends the recursion: the move below may bring a size message back here, and by then the
  // height fits. Created 120 high with a field of 22, the box keeps 120 as dropped_height and
  // shrinks to 22.
  if (r.height() <= FieldHeight(w)) return;
  c.dropped_height = r.height();
  int x = r.left, y = r.top;
  if (WndHandle parent = WndParent(w); parent != 0) {
    // The window rectangle is in screen coordinates, but a child is moved in its parent's.
    WndScreenToClient(parent, &x, &y);
  }
  WndMove(w, x, y, r.width(), FieldHeight(w), true);
}

void PlaceEdit(const Combo& c, WndHandle w) {
  if (!WndExists(c.edit)) return;
  Rect r = EditPlace(w);
  WndMove(c.edit, r.left, r.top, r.width(), r.height(), true);
}

}  // namespace

intptr_t ComboBoxProc(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Handled before the lookup below, which would make a new entry for a dying window. The list is
  // closed while its Combo still exists.
  if (message == kMsgDestroy) {
    if (auto it = Combos().find(w); it != Combos().end()) CloseList(it->second);
    Combos().erase(w);  // its edit goes with it, a child
    return WndDefaultProc(w, message, wparam, lparam);
  }
  // The table's entries stay where they are while others come and go.
  Combo& c = Combos()[w];
  if (!c.sized) {
    // Set before the setup, whose own calls can send messages back to this procedure and would
    // start it again.
    c.sized = true;
    // WS_VSCROLL is the dropped list's: the field shows no bar.
    WndShowScrollBar(w, kScrollVertical, false);
    KeepFieldHeight(c, w);
    // Made after the height is settled, because EditPlace measures the client.
    MakeEdit(c, w);
  }
  // Combo codes that Message does not know, such as 0x0145, answer kListError rather than going to
  // the default procedure.
  if ((message >= kMsgComboAddString && message <= kMsgComboShowDropDown) || message == kMsgComboGetDroppedState ||
      message == kMsgComboFindStringExact)
    return Message(c, w, message, wparam, lparam);
  switch (message) {
    case kMsgPaint:
      WndBeginPaint(w);
      PaintField(w);
      return 0;
    case kMsgSize:
      KeepFieldHeight(c, w);
      PlaceEdit(c, w);
      return 0;
    case kMsgSetFont:
      WndSetWord(w, kListWordFont, static_cast<int32_t>(wparam));
      if (WndExists(c.edit)) WndSend(c.edit, kMsgSetFont, wparam, 1);
      WndInvalidate(w, nullptr, true);
      return 0;
    case kMsgLButtonDown:
    case kMsgLButtonDblClk:
      // The focus change runs the other window's reflexes, which may
      // destroy this box.
      WndSetFocus(WndExists(c.edit) ? c.edit : w);
      // If the box is gone, c refers to an erased entry, so the table is asked before c is used.
      if (Combos().count(w) == 0) return 0;
      if (c.list != 0)
        CloseList(c);
      else
        OpenList(c, w);
      return 0;
    case kMsgKeyDown: {
      if (wparam != kVkUp && wparam != kVkDown) return 0;
      intptr_t to =
          std::clamp<intptr_t>(c.current + (wparam == kVkUp ? -1 : 1), 0, static_cast<intptr_t>(c.items.size()) - 1);
      // At either end of the items the index stays the same, and the parent is not notified.
      if (!c.items.empty() && to != c.current) Choose(c, w, to);
      return 0;
    }
    default: {
      intptr_t result = 0;
      if (ListFamilyMessage(w, message, wparam, &result)) return result;
      return WndDefaultProc(w, message, wparam, lparam);
    }
  }
}

intptr_t ComboListProc(WndHandle list, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  auto owner = Owners().find(list);
  // Covers the messages before OpenList records the owner and after CloseList removes it. The
  // count also keeps the lookup below from making an entry for a box that is gone.
  if (owner == Owners().end() || Combos().count(owner->second) == 0)
    return WndDefaultProc(list, message, wparam, lparam);
  // Copied, because CloseList erases the entry the iterator points to.
  WndHandle w = owner->second;
  Combo& c = Combos()[w];
  int x = static_cast<int16_t>(lparam & 0xFFFF), y = static_cast<int16_t>((lparam >> 16) & 0xFFFF);
  int row = ListRowHeight(FontOf(w));
  bool inside = WndClientRect(list).Contains(x, y);
  // With top 3 and rows of 16, y = 40 is item 5. Blank space below the last item counts as no row.
  intptr_t at = inside ? static_cast<intptr_t>(c.top) + y / row : -1;
  if (at >= static_cast<intptr_t>(c.items.size())) at = -1;
  switch (message) {
    case kMsgPaint: {
      WndBeginPaint(list);
      Surface* s = WndClientPixels(list);
      if (s == nullptr) return 0;
      s->Fill(0, 0, s->width(), s->height(), Pixel(kWindowColour));
      PaintListRows(s, FontOf(w), c.items, c.top, {0, 0, s->width(), s->height()}, -1, false, true);
      return 0;
    }
    case kMsgMouseMove:
      // Off the rows, the last hot row stays marked.
      if (at >= 0) Hot(c, at);
      return 0;
    case kMsgLButtonDown:
    case kMsgRButtonDown:
      if (!inside) {
        // A press on the field closes the list, as a press anywhere else.
        CloseList(c);
      }
      return 0;
    case kMsgLButtonUp:
      // The release chooses, not the press. The click that opened the list ends over the field,
      // where there is no row, so the list stays open; dragging onto a row and letting go picks
      // it.
      if (at >= 0) Choose(c, w, at);
      return 0;
    case kMsgKeyDown: {
      intptr_t hot = -1;
      for (size_t i = 0; i < c.items.size(); i++)
        if (c.items[i].selected) hot = static_cast<intptr_t>(i);
      if (wparam == kVkEscape) CloseList(c);
      if (wparam == kVkReturn) Choose(c, w, hot);
      // With no hot row both keys go to the first item; at the ends the mark stays put.
      if ((wparam == kVkUp || wparam == kVkDown) && !c.items.empty())
        Hot(c, std::clamp<intptr_t>(hot + (wparam == kVkUp ? -1 : 1), 0, static_cast<intptr_t>(c.items.size()) - 1));
      return 0;
    }
    default: return WndDefaultProc(list, message, wparam, lparam);
  }
}
