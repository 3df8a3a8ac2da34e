// "SysTreeView32": the items of every tree live in one table by handle,
// each knowing its tree, parent and children; the visible ones are painted
// in rows, indented by depth, with buttons and lines as the style asks.
#include "platform/controls/tree_view.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/image_list.h"
#include "platform/controls/list_box.h"
#include "platform/controls/list_items.h"
#include "platform/controls/text_paint.h"
#include "platform/display/compose.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

constexpr int kWindowColour = 5, kWindowText = 8, kHighlight = 13, kHighlightText = 14, kShadow = 16;
constexpr int kIndent = 19;
// A press at (50, 50) is still a click at (53, 53) and becomes a drag at (54, 50): either axis
// alone is enough.
constexpr int kDragDistance = 4;
constexpr int kSideStep = 8;  // pixels a unit of sideways scrolling

// A parent of 0 marks a top-level item. The children are handles in display order, and each item
// must stand in exactly one list, its parent's or the tree's roots.
struct Node {
  WndHandle tree = 0;
  uint32_t parent = 0;
  std::vector<uint32_t> children;
  std::string text;
  int image = 0, selected_image = 0;
  uint32_t state = 0;
};

// Handles of 0 mean none, for the caret, the drop target and the pressed item alike. The row order
// is not stored here but worked out by Rows when needed.
struct Tree {
  std::vector<uint32_t> roots;
  uint32_t caret = 0, drop = 0;
  uint32_t images = 0;
  size_t top = 0;         // the first visible row shown
  size_t left = 0;        // sideways, in kSideStep units
  bool bars_due = false;  // the items changed since the bars were set
  uint32_t pressed = 0;   // a press that may become a drag
  int press_x = 0, press_y = 0;
};

// One counter serves every tree, so a handle names one item across all of them; next is the first
// candidate for the coming insertion.
struct Trees {
  std::unordered_map<WndHandle, Tree> trees;
  std::unordered_map<uint32_t, Node> nodes;
  uint32_t next = 1;
};

// Allocated once and never deleted, so the tables outlast the destructors run at program exit.
Trees& All() {
  static auto* all = new Trees;
  return *all;
}

// Answers null for 0, for an unknown handle and for another tree's item, so callers can pass
// handles from messages directly. The pointer holds until that item is erased.
Node* NodeOf(WndHandle w, uint32_t item) {
  auto it = All().nodes.find(item);
  return it == All().nodes.end() || it->second.tree != w ? nullptr : &it->second;
}

// A parent of 0 selects the top level; null means that the parent is not an item of this tree.
std::vector<uint32_t>* SiblingsOf(Tree& t, uint32_t parent, WndHandle w) {
  if (parent == 0) return &t.roots;
  Node* p = NodeOf(w, parent);
  return p == nullptr ? nullptr : &p->children;
}

uint32_t Pixel(int index) { return PixelOfColour(SysColor(index)); }
const Font* FontOf(WndHandle w) { return ControlFont(static_cast<uint32_t>(WndWord(w, kListWordFont))); }

// The taller of text and image decides: a text row of 15 with images 16 high gives 17.
int RowHeight(const Tree& t, WndHandle w) {
  int h = ListRowHeight(FontOf(w)), iw = 0, ih = 0;
  if (ImageListSize(t.images, &iw, &ih)) h = std::max(h, ih + 1);
  return h;
}

// The visible items in order with their depths.
void Visible(WndHandle w, const std::vector<uint32_t>& items, int depth, std::vector<std::pair<uint32_t, int>>* out) {
  // An item is put out before its children, and a collapsed item's children are skipped with
  // everything below them.
  for (uint32_t i : items) {
    Node* n = NodeOf(w, i);
    if (n == nullptr) continue;
    out->push_back({i, depth});
    if ((n->state & kTreeStateExpanded) != 0) Visible(w, n->children, depth + 1, out);
  }
}

// An index into this list is the row number that top, painting, hit testing and the arrow keys
// share. It is rebuilt on each call, so it must not be kept across a change to the items.
std::vector<std::pair<uint32_t, int>> Rows(Tree& t, WndHandle w) {
  std::vector<std::pair<uint32_t, int>> rows;
  Visible(w, t.roots, 0, &rows);
  return rows;
}

// The x of an item's button (and where its lines meet), by its depth.
int Indent(WndHandle w, int depth) {
  // At depth 2 this gives 38, or 57 with lines at the root. Without that style depth 0 gives 0,
  // which leaves top-level items no room for a button or lines.
  bool at_root = (WndStyle(w) & kTreeLinesAtRoot) != 0;
  return (depth + (at_root ? 1 : 0)) * kIndent;
}

// Counts whole rows only, and at least one, so that paging and scrolling still move in a very low
// window: 100 pixels at 17 a row give 5.
size_t RowsShown(const Tree& t, WndHandle w) {
  return static_cast<size_t>(std::max(1, WndClientRect(w).height() / RowHeight(t, w)));
}
// The highest top that still fills the window: 12 rows with 5 shown give 7, and 0 when everything
// fits.
size_t LastTop(Tree& t, WndHandle w) {
  size_t rows = Rows(t, w).size(), shown = RowsShown(t, w);
  return rows > shown ? rows - shown : 0;
}

// How far the widest visible row reaches past the client area, in units.
size_t LastLeft(Tree& t, WndHandle w) {
  const Font* font = FontOf(w);
  int iw = 0, ih = 0, widest = 0;
  // The 3 pixels after the image and the 4 added to the text are the same as in Paint; changing
  // one side alone would let the bar stop short of, or run past, what is drawn.
  int image = ImageListSize(t.images, &iw, &ih) ? iw + 3 : 0;
  for (const auto& [item, depth] : Rows(t, w)) {
    int text = font != nullptr ? font->Extent(NodeOf(w, item)->text).width + 4 : 0;
    widest = std::max(widest, Indent(w, depth) + image + text);
  }
  // Rounded up so that the last pixels can be reached: 20 pixels over give 3 units, or 24 pixels.
  int over = widest - WndClientRect(w).width();
  return over > 0 ? static_cast<size_t>((over + kSideStep - 1) / kSideStep) : 0;
}

// The bars show while the visible items overflow, whatever the style, as
// the system's trees do; each bar's room may call for the other.
void UpdateBars(Tree& t, WndHandle w) {
  // In the second pass the vertical bar is set again with the height that the horizontal bar left
  // in the first. The limits are passed as functions so that they are computed from the client
  // area at that moment.
  for (int pass = 0; pass < 2; pass++) {
    // The minimum means that this step can pull the position back after rows vanished but can
    // never push it further down.
    t.top = std::min(t.top, ListUpdateBar(w, kScrollVertical, t.top, [&t, w] { return LastTop(t, w); }));
    t.left = std::min(t.left, ListUpdateBar(w, kScrollHorizontal, t.left, [&t, w] { return LastLeft(t, w); }));
  }
}

// The bars follow at the next message that is not the tree's own, so that
// filling a tree stays linear.
void Changed(WndHandle w) {
  // Looked up with find, so that a window without a tree entry does not gain one here.
  if (auto it = All().trees.find(w); it != All().trees.end()) it->second.bars_due = true;
  WndInvalidate(w, nullptr, true);
}

void Scrolled(Tree& t, WndHandle w) {
  UpdateBars(t, w);
  WndInvalidate(w, nullptr, true);
}

// Scrolls so that the item's row, when visible, is shown.
void ShowItem(Tree& t, WndHandle w, uint32_t item) {
  std::vector<std::pair<uint32_t, int>> rows = Rows(t, w);
  auto at = std::find_if(rows.begin(), rows.end(), [item](const auto& r) { return r.first == item; });
  // An item under a collapsed parent has no row; nothing scrolls, and its parents are not opened.
  if (at == rows.end()) return;
  size_t row = static_cast<size_t>(at - rows.begin()), shown = RowsShown(t, w);
  // Moves no further than needed. With 5 rows shown from 0, row 7 sets the top to 3, so that rows
  // 3 to 7 show; a row above the top becomes the top.
  if (row < t.top) t.top = row;
  if (row >= t.top + shown) t.top = row + 1 - shown;
  UpdateBars(t, w);
}

void Send(WndHandle w, int32_t code, uint32_t old_item, uint32_t new_item, uint32_t action) {
  TreeNotify n;
  n.action = action;
  n.old_item = old_item;
  n.new_item = new_item;
  // Without a new item, as when the selection is cleared, the state keeps the structure's default.
  // The pointer's position goes out in the tree's client coordinates.
  if (Node* node = NodeOf(w, new_item)) n.new_state = node->state;
  InputPointerPosition(&n.x, &n.y);
  WndScreenToClient(w, &n.x, &n.y);
  ControlSendNotify(w, code, &n.header);
}

// Moves the caret, and the selected flag with it, so that one item at most carries the flag. Item
// 0 clears the selection, and choosing the current caret again does nothing and sends nothing. The
// notification comes last, so its handler already sees the new selection.
void Select(Tree& t, WndHandle w, uint32_t item, bool notify) {
  if (item != 0 && NodeOf(w, item) == nullptr) return;
  uint32_t old = t.caret;
  if (old == item) return;
  if (Node* n = NodeOf(w, old)) n->state &= ~kTreeStateSelected;
  t.caret = item;
  if (Node* n = NodeOf(w, item)) n->state |= kTreeStateSelected;
  ShowItem(t, w, item);
  WndInvalidate(w, nullptr, false);
  if (notify) Send(w, kNotifyTreeSelChanged, old, item, 0);
}

// Answers true only when the state really changed, which UserExpand relies on to send its
// notification. An action other than the three known ones is refused.
bool Expand(WndHandle w, uint32_t item, uint32_t action) {
  Node* n = NodeOf(w, item);
  if (n == nullptr) return false;
  bool open = (n->state & kTreeStateExpanded) != 0;
  bool want = action == kTreeExpand ? true : action == kTreeCollapse ? false : !open;
  if (action != kTreeExpand && action != kTreeCollapse && action != kTreeToggle) return false;
  if (want == open) return false;
  // Flipping the bit is enough, since the wanted state is known to differ from the present one.
  n->state ^= kTreeStateExpanded;
  Changed(w);
  return true;
}

// Removes the item with its children from the table.
void Forget(Tree& t, WndHandle w, uint32_t item) {
  // The item's entry in its parent's list is left to the caller. Children go first, down to the
  // leaves.
  Node* n = NodeOf(w, item);
  if (n == nullptr) return;
  std::vector<uint32_t> children = n->children;
  for (uint32_t c : children) Forget(t, w, c);
  // Handles come round again once the counter wraps, so one left here could later name an
  // unrelated item.
  if (t.caret == item) t.caret = 0;
  if (t.drop == item) t.drop = 0;
  if (t.pressed == item) t.pressed = 0;
  All().nodes.erase(item);
}

// Item 0 or kTreeRoot empties the whole tree. If the caret is among the removed items it becomes
// 0, without a selection notification.
bool Delete(Tree& t, WndHandle w, uint32_t item) {
  if (item == kTreeRoot || item == 0) {
    std::vector<uint32_t> roots = t.roots;
    for (uint32_t r : roots) Forget(t, w, r);
    t.roots.clear();
    Changed(w);
    return true;
  }
  Node* n = NodeOf(w, item);
  if (n == nullptr) return false;
  // Unlinking has to come first: the parent is read from the node, which Forget erases.
  if (std::vector<uint32_t>* siblings = SiblingsOf(t, n->parent, w)) std::erase(*siblings, item);
  Forget(t, w, item);
  Changed(w);
  return true;
}

// Answers the new handle, or 0 when the parent is unknown or the item to insert after is not among
// that parent's children.
uint32_t Insert(Tree& t, WndHandle w, const TreeInsert& in) {
  uint32_t parent = in.parent == kTreeRoot ? 0 : in.parent;
  std::vector<uint32_t>* siblings = SiblingsOf(t, parent, w);
  if (siblings == nullptr) return 0;
  std::string text = (in.item.mask & kTreeItemText) != 0 && in.item.text != nullptr ? in.item.text : "";
  size_t at = siblings->size();
  if (in.after == kTreeFirst) {
    at = 0;
  } else if (in.after == kTreeSort) {
    // Stops at the first sibling that sorts later, so it counts on the siblings being in order
    // already. Case is ignored and equal texts are passed over: "b" put into "a", "B", "c" lands
    // after "B".
    at = 0;
    while (at < siblings->size() && strcasecmp(All().nodes[(*siblings)[at]].text.c_str(), text.c_str()) <= 0) at++;
  } else if (in.after != kTreeLast) {
    auto it = std::find(siblings->begin(), siblings->end(), in.after);
    if (it == siblings->end()) return 0;
    at = static_cast<size_t>(it - siblings->begin()) + 1;
  }
  Trees& all = All();
  // Passes over 0, handles in use and values from kTreeRoot up. After 0x3FFFFFFF the mask brings
  // the counter to 0, which is skipped as it means no item.
  while (all.next == 0 || all.nodes.count(all.next) != 0 || all.next >= kTreeRoot)
    all.next = (all.next + 1) & 0x3FFFFFFF;
  uint32_t item = all.next;
  all.next = (all.next + 1) & 0x3FFFFFFF;
  Node n;
  n.tree = w;
  n.parent = parent;
  n.text = std::move(text);
  if ((in.item.mask & kTreeItemImage) != 0) n.image = in.item.image;
  if ((in.item.mask & kTreeItemSelectedImage) != 0) n.selected_image = in.item.selected_image;
  all.nodes[item] = std::move(n);
  // The insertion may have moved the parent's node: look its list up again.
  siblings = SiblingsOf(t, parent, w);
  siblings->insert(siblings->begin() + static_cast<long>(at), item);
  Changed(w);
  return item;
}

// The first three relations belong to the tree and ignore the item. The others start from the item
// and answer 0 when there is no such neighbour or the relation is unknown.
uint32_t Next(Tree& t, WndHandle w, uint32_t relation, uint32_t item) {
  switch (relation) {
    case kTreeNextRoot: return t.roots.empty() ? 0 : t.roots.front();
    case kTreeCaret: return t.caret;
    case kTreeDropHilite: return t.drop;
    default: break;
  }
  Node* n = NodeOf(w, item);
  if (n == nullptr) return 0;
  if (relation == kTreeChild) return n->children.empty() ? 0 : n->children.front();
  if (relation == kTreeParent) return n->parent;
  std::vector<uint32_t>* siblings = SiblingsOf(t, n->parent, w);
  // The search succeeds because Insert and Delete keep every item in its parent's list.
  auto it = std::find(siblings->begin(), siblings->end(), item);
  if (relation == kTreeNext) return it + 1 < siblings->end() ? *(it + 1) : 0;
  if (relation == kTreePrevious) return it > siblings->begin() ? *(it - 1) : 0;
  return 0;
}

// The item under a client point and whether the point is on its button.
uint32_t HitTest(Tree& t, WndHandle w, int x, int y, bool* on_button) {
  *on_button = false;
  if (!WndClientRect(w).Contains(x, y)) return 0;
  std::vector<std::pair<uint32_t, int>> rows = Rows(t, w);
  // With the top at 3 and rows 17 high, y = 40 falls in row 3 + 2 = 5. The check above rules out a
  // negative y, which would wrap in the cast.
  size_t row = t.top + static_cast<size_t>(y / RowHeight(t, w));
  if (row >= rows.size()) return 0;
  // This is the centre that Paint calls joint, and the two must stay equal. At depth 0 with lines
  // at the root it is 19 - 9 = 10, so x from 5 to 15 counts as the button.
  int button = Indent(w, rows[row].second) - kIndent / 2 - static_cast<int>(t.left) * kSideStep;
  *on_button = (WndStyle(w) & kTreeHasButtons) != 0 && std::abs(x - button) <= 5;
  return rows[row].first;
}

void Paint(Tree& t, WndHandle w) {
  Surface* s = WndClientPixels(w);
  if (s == nullptr) return;
  s->Fill(0, 0, s->width(), s->height(), Pixel(kWindowColour));
  const Font* font = FontOf(w);
  int row_height = RowHeight(t, w), iw = 0, ih = 0;
  bool images = ImageListSize(t.images, &iw, &ih);
  bool lines = (WndStyle(w) & kTreeHasLines) != 0, buttons = (WndStyle(w) & kTreeHasButtons) != 0;
  std::vector<std::pair<uint32_t, int>> rows = Rows(t, w);
  Rect all{0, 0, s->width(), s->height()};
  // Starts at the scrolled row and stops at the first one below the surface, so that a long tree
  // costs no drawing for its hidden rows.
  for (size_t r = t.top; r < rows.size(); r++) {
    int top = static_cast<int>(r - t.top) * row_height;
    if (top >= s->height()) break;
    Node* n = NodeOf(w, rows[r].first);
    int indent = Indent(w, rows[r].second), mid = top + row_height / 2;
    int x = indent - static_cast<int>(t.left) * kSideStep, joint = x - kIndent / 2;
    // Every second pixel is set, which gives dotted lines: one across to the item and one down the
    // full row, joining up with the rows above and below.
    if (lines && indent > 0) {
      for (int k = joint; k < x; k += 2) s->Fill(k, mid, 1, 1, Pixel(kShadow));
      for (int k = top; k < top + row_height; k += 2) s->Fill(joint, k, 1, 1, Pixel(kShadow));
    }
    // A 9 by 9 box centred on the joint. Its background covers the dots, so it must follow the
    // lines. The bar across is drawn in both states, and the upright one only when collapsed,
    // turning minus into plus.
    if (buttons && !n->children.empty() && indent > 0) {
      s->Fill(joint - 4, mid - 4, 9, 9, Pixel(kWindowColour));
      s->Fill(joint - 4, mid - 4, 9, 1, Pixel(kShadow));
      s->Fill(joint - 4, mid + 4, 9, 1, Pixel(kShadow));
      s->Fill(joint - 4, mid - 4, 1, 9, Pixel(kShadow));
      s->Fill(joint + 4, mid - 4, 1, 9, Pixel(kShadow));
      s->Fill(joint - 2, mid, 5, 1, Pixel(kWindowText));
      if ((n->state & kTreeStateExpanded) == 0) s->Fill(joint, mid - 2, 1, 5, Pixel(kWindowText));
    }
    // The drop target looks like the selection, though the caret stays where it is.
    bool selected = (n->state & kTreeStateSelected) != 0 || t.drop == rows[r].first;
    if (images) {
      ImageListDraw(t.images, selected ? n->selected_image : n->image, s, x + 1, top + (row_height - ih) / 2, all);
      x += iw + 3;
    }
    int width = font != nullptr ? font->Extent(n->text).width + 4 : 0;
    // The highlight covers the text alone, since x has already moved past the image.
    if (selected) s->Fill(x, top, width, row_height, Pixel(kHighlight));
    if (font != nullptr)
      PaintText(s, *font, n->text, x + 2, top + 1, Pixel(selected ? kHighlightText : kWindowText),
                {x, top, x + width, top + row_height});
  }
}

// Handles the tree's own messages, which arrive before any pending update of the bars.
intptr_t Message(Tree& t, WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Holds a handle only for messages that pass one in lparam; those that pass a structure there
  // read the pointer instead.
  uint32_t item = static_cast<uint32_t>(lparam);
  switch (message) {
    case kMsgTreeInsertItem: {
      auto* in = reinterpret_cast<const TreeInsert*>(lparam);
      return in == nullptr ? 0 : Insert(t, w, *in);
    }
    case kMsgTreeDeleteItem: return Delete(t, w, item) ? 1 : 0;
    case kMsgTreeExpand: return Expand(w, item, static_cast<uint32_t>(wparam)) ? 1 : 0;
    case kMsgTreeGetCount:
      // Walks the items of all trees, so its cost grows with their total and not with this tree
      // alone.
      return static_cast<intptr_t>(
          std::count_if(All().nodes.begin(), All().nodes.end(), [w](const auto& n) { return n.second.tree == w; }));
    case kMsgTreeGetImageList: return t.images;
    case kMsgTreeSetImageList: {
      uint32_t old = t.images;
      // The answer is the list held before, even when another wparam leaves it in place.
      if (wparam == 0) t.images = item;
      Changed(w);
      return old;
    }
    case kMsgTreeGetNextItem: return Next(t, w, static_cast<uint32_t>(wparam), item);
    case kMsgTreeSelectItem:
      // Item 0 is let through, as it clears the caret or the drop target.
      if (item != 0 && NodeOf(w, item) == nullptr) return 0;
      if (wparam == kTreeCaret) {
        Select(t, w, item, true);
      } else if (wparam == kTreeDropHilite) {
        t.drop = item;
        WndInvalidate(w, nullptr, false);
      } else {
        return 0;
      }
      return 1;
    case kMsgTreeGetItem:
    case kMsgTreeSetItem: {
      auto* ti = reinterpret_cast<TreeItem*>(lparam);
      Node* n = ti != nullptr ? NodeOf(w, ti->item) : nullptr;
      if (n == nullptr) return 0;
      if (message == kMsgTreeGetItem) {
        if ((ti->mask & kTreeItemImage) != 0) ti->image = n->image;
        if ((ti->mask & kTreeItemSelectedImage) != 0) ti->selected_image = n->selected_image;
        if ((ti->mask & kTreeItemState) != 0) ti->state = n->state & ti->state_mask;
        return 1;
      }
      // The text is copied into the node, so the caller's buffer may go after the call; a null
      // text empties it.
      if ((ti->mask & kTreeItemText) != 0) n->text = ti->text != nullptr ? ti->text : "";
      if ((ti->mask & kTreeItemImage) != 0) n->image = ti->image;
      if ((ti->mask & kTreeItemSelectedImage) != 0) n->selected_image = ti->selected_image;
      Changed(w);
      return 1;
    }
    case kMsgTreeHitTest: {
      auto* hit = reinterpret_cast<TreeHit*>(lparam);
      if (hit == nullptr) return 0;
      bool on_button = false;
      hit->item = HitTest(t, w, hit->x, hit->y, &on_button);
      return hit->item;
    }
    case kMsgTreeGetItemState: {
      // Here the item comes in wparam, and lparam is the mask of the state bits wanted.
      Node* n = NodeOf(w, static_cast<uint32_t>(wparam));
      return n == nullptr ? 0 : static_cast<intptr_t>(n->state & static_cast<uint32_t>(lparam));
    }
    default: return 0;
  }
}

// The user expands or collapses: the parent hears of it.
void UserExpand(WndHandle w, uint32_t item) {
  // A program's own kMsgTreeExpand goes straight to Expand and sends no notification.
  if (Expand(w, item, kTreeToggle)) Send(w, kNotifyTreeItemExpanded, 0, item, kTreeToggle);
}

}  // namespace

intptr_t TreeViewProc(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Handled before the lookup below, which would create an entry for a window that is going away.
  if (message == kMsgDestroy) {
    if (auto it = All().trees.find(w); it != All().trees.end()) {
      Tree& t = it->second;
      Delete(t, w, kTreeRoot);
      All().trees.erase(w);
    }
    return WndDefaultProc(w, message, wparam, lparam);
  }
  // The first message of a window creates its empty tree.
  Tree& t = All().trees[w];
  if (message >= 0x1100 && message < 0x1200) return Message(t, w, message, wparam, lparam);
  if (t.bars_due) {
    // Cleared before the update, so that a message arriving while the bars are set does not start
    // another one.
    t.bars_due = false;
    UpdateBars(t, w);
  }
  // The halves are signed, since a position can lie left of or above the client area: 0xFFFE is
  // -2.
  int x = static_cast<int16_t>(lparam & 0xFFFF), y = static_cast<int16_t>((lparam >> 16) & 0xFFFF);
  bool on_button = false;
  switch (message) {
    case kMsgPaint:
      WndBeginPaint(w);
      Paint(t, w);
      return 0;
    case kMsgLButtonDown: {
      // The focus change runs the other window's reflexes, which may
      // destroy this tree.
      WndSetFocus(w);
      if (All().trees.count(w) == 0) return 0;
      uint32_t item = HitTest(t, w, x, y, &on_button);
      if (item == 0) return 0;
      // A press on the button toggles the item without selecting it or preparing a drag.
      if (on_button) {
        UserExpand(w, item);
        return 0;
      }
      Select(t, w, item, true);
      // The press becomes a drag once the pointer moves far enough.
      t.pressed = item;
      t.press_x = x, t.press_y = y;
      return 0;
    }
    case kMsgMouseMove:
      if (t.pressed != 0 && (wparam & kKeyLeftButton) != 0 &&
          (std::abs(x - t.press_x) >= kDragDistance || std::abs(y - t.press_y) >= kDragDistance)) {
        // Cleared before the send, so that one press starts one drag at most, also when the
        // handler causes further moves.
        uint32_t item = t.pressed;
        t.pressed = 0;
        Send(w, kNotifyTreeBeginDrag, 0, item, 0);
      }
      // The release may have gone to another window; a move without the button then ends the
      // press.
      if ((wparam & kKeyLeftButton) == 0) t.pressed = 0;
      return 0;
    case kMsgLButtonUp: t.pressed = 0; return 0;
    case kMsgLButtonDblClk:
      if (uint32_t item = HitTest(t, w, x, y, &on_button); item != 0) UserExpand(w, item);
      return 0;
    case kMsgKeyDown: {
      std::vector<std::pair<uint32_t, int>> rows = Rows(t, w);
      // Finds no row when there is no caret or it lies under a collapsed parent; Down then starts
      // at the first row and Up does nothing.
      auto at = std::find_if(rows.begin(), rows.end(), [&t](const auto& r) { return r.first == t.caret; });
      if (wparam == kVkUp && at != rows.end() && at != rows.begin()) Select(t, w, (at - 1)->first, true);
      if (wparam == kVkDown && at != rows.end() && at + 1 != rows.end()) Select(t, w, (at + 1)->first, true);
      if (wparam == kVkDown && at == rows.end() && !rows.empty()) Select(t, w, rows.front().first, true);
      Node* n = NodeOf(w, t.caret);
      // Items without children are left alone, so Right sends no notification for them.
      if (n != nullptr && wparam == kVkRight && (n->state & kTreeStateExpanded) == 0 && !n->children.empty())
        UserExpand(w, t.caret);
      if (n != nullptr && wparam == kVkLeft && (n->state & kTreeStateExpanded) != 0) UserExpand(w, t.caret);
      return 0;
    }
    case kMsgSize: UpdateBars(t, w); return 0;
    case kMsgVScroll:
      t.top = ListScrolledTop(wparam, t.top, RowsShown(t, w), LastTop(t, w));
      Scrolled(t, w);
      return 0;
    case kMsgHScroll:
      t.left =
          ListScrolledTop(wparam, t.left, static_cast<size_t>(WndClientRect(w).width() / kSideStep), LastLeft(t, w));
      Scrolled(t, w);
      return 0;
    case kMsgMouseWheel:
      // Added as signed numbers, so that going up past the start gives 0 instead of wrapping: 1
      // with -3 is -2, held to 0.
      t.top = static_cast<size_t>(
          std::clamp<long>(static_cast<long>(t.top) + ListWheelLines(wparam), 0, static_cast<long>(LastTop(t, w))));
      Scrolled(t, w);
      return 0;
    default: {
      intptr_t result = 0;
      // Messages shared with the list controls are tried before the default procedure.
      if (ListFamilyMessage(w, message, wparam, &result)) return result;
      return WndDefaultProc(w, message, wparam, lparam);
    }
  }
}
