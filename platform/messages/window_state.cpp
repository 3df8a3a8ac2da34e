/*
 * Keeps the place, style, stacking order, focus, capture and paint state of windows in one Layout,
 * a State per handle. Calls that move, size or show a window change its State first and then send
 * the messages, so a procedure that asks back sees the new values. Invalidation grows one
 * rectangle per window and marks a paint due; WndNextPaint hands due windows out one at a time and
 * WndBeginPaint takes the rectangle and clears it. A sent message may run code that destroys the
 * window, so a State pointer must be looked up again after a send before it is used.
 */
#include "platform/messages/window_state.h"

#include <algorithm>
#include <unordered_map>

#include "platform/handles/address_table.h"
#include "platform/messages/window_state_internal.h"

namespace {

// A parent of 0 is the test for a top-level window; WndCreateWindow sets either parent or owner,
// not both. Pointers to a State survive new entries in the map, since unordered_map does not move
// its elements, but not WndForgetState.
struct State {
  WndHandle parent = 0;
  WndHandle owner = 0;
  uint32_t style = 0;
  uint32_t ex_style = 0;
  Rect rect;      // window rectangle: parent's client coordinates, or screen
  Rect restored;  // while minimized or maximized
  // In client coordinates: the box around everything invalidated since the last paint, empty when
  // nothing is.
  Rect invalid;
  // Asks WndBeginPaint to send the erase message first; once set it stays until a paint or a
  // validation.
  bool erase = false;
  bool paint_due = false;           // handed to the loop once per invalidation
  std::vector<WndHandle> children;  // topmost first
  ScrollBar bars[2];
  int menu_height = 0;  // the menu bar's band below the caption
  // The class's extra bytes as 32-bit words, sized once when the State is made.
  std::vector<int32_t> words;
};

struct Layout {
  std::unordered_map<WndHandle, State> states;
  std::vector<WndHandle> top_level;  // topmost first
  WndHandle focus = 0;
  WndHandle foreground = 0;
  WndHandle capture = 0;
  Rect desktop{0, 0, 1024, 768};
  // Counts the top-level windows placed by default; its remainder by 10 picks the next step of the
  // cascade.
  int cascade = 0;
};

// The layout's change counter, and the count at which the paint walk last
// found nothing: every change that can make a paint due (an invalidation, a
// show, a new parent) moves it. Apart from the layout, so that the loop's
// turns read them without the guard of its first use.
constinit uint64_t g_generation = 0;
// Starts unequal to the generation, so the first WndNextPaint walks the windows.
constinit uint64_t g_no_paint_at = UINT64_MAX;

// Only the loop's thread reaches it.
Layout& TheLayout() {
  // Never deleted, so it can still be reached while static objects are destroyed at exit.
  static Layout* layout = new Layout;
  return *layout;
}

// A change that makes a paint possible must come through here: while the two counters are equal,
// WndNextPaint answers 0 without looking.
void Touch() { g_generation++; }

// Windows made without WndCreateWindow (WndCreate alone) get a hidden
// top-level state of no size on first use.
State* StateOf(WndHandle window) {
  Layout& l = TheLayout();
  auto it = l.states.find(window);
  if (it != l.states.end()) return &it->second;
  // Without this check, a question about a destroyed handle would make a fresh State for it.
  if (window == 0 || !WndExists(window)) return nullptr;
  State& s = l.states[window];
  s.words.assign(static_cast<size_t>(WndClassExtraBytes(window) / 4), 0);
  // Appended, so such a window starts at the bottom of the stacking order.
  l.top_level.push_back(window);
  return &s;
}

// The list that holds the window itself, by reference, so that callers can reorder it in place.
std::vector<WndHandle>& SiblingsOf(const State& s) {
  Layout& l = TheLayout();
  if (s.parent == 0) return l.top_level;
  return l.states[s.parent].children;
}

// The mask is compared whole: a style with only some of its bits has no caption.
bool HasCaption(uint32_t style) { return (style & kStyleCaption) == kStyleCaption; }

// Widths of the non-client area on each side.
Rect NonClient(const State& s) {
  int side = ((s.style & (kStyleBorder | 0x00400000)) != 0 ? kMetricBorder : 0) +
             ((s.style & kStyleThickFrame) != 0 ? kMetricFrame : 0) +
             ((s.ex_style & kExStyleClientEdge) != 0 ? kMetricClientEdge : 0);
  // The menu band counts as part of the top inset: with a menu of 20, a captioned window's client
  // area starts at side + kMetricCaption + 20.
  Rect nc{side, side + (HasCaption(s.style) ? kMetricCaption : 0) + s.menu_height, side, side};
  // Scroll bars take their room from the right and bottom, so showing one does not move the client
  // area's origin.
  if (s.bars[kScrollVertical].shown) nc.right += kMetricScrollBar;
  if (s.bars[kScrollHorizontal].shown) nc.bottom += kMetricScrollBar;
  return nc;
}

// x goes in the low 16 bits and y in the high 16, as Win32 packs points. The mask keeps a negative
// x from spilling into y: (-5, 10) gives 0x000AFFFB.
int32_t PackPoint(int x, int y) {
  return static_cast<int32_t>((static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) << 16));
}

// A minimized window has no client area.
int ClientWidth(const State& s) {
  if ((s.style & kStyleMinimize) != 0) return 0;
  Rect nc = NonClient(s);
  // A window narrower than its frame has no client area rather than a negative one: width 10 with
  // 8 on each side gives 0, not -6.
  return std::max(0, s.rect.width() - nc.left - nc.right);
}
int ClientHeight(const State& s) {
  if ((s.style & kStyleMinimize) != 0) return 0;
  Rect nc = NonClient(s);
  return std::max(0, s.rect.height() - nc.top - nc.bottom);
}

// The wparam of WM_SIZE: 1 minimized, 2 maximized, 0 otherwise. Minimized wins if both bits are
// set.
int SizeKind(const State& s) {
  if ((s.style & kStyleMinimize) != 0) return 1;
  if ((s.style & kStyleMaximize) != 0) return 2;
  return 0;
}

// Marks the whole client area of the window and its descendants, with erase. It sends nothing;
// hidden windows are marked too and wait until WndNextPaint finds them visible.
void InvalidateTree(WndHandle window) {
  WndInvalidate(window, nullptr, true);
  if (State* s = StateOf(window))
    for (WndHandle child : std::vector<WndHandle>(s->children)) InvalidateTree(child);
}

// Where a window stood, to tell what a change moved or sized.
struct Before {
  // The position is the window rectangle's corner, but the size is the client area's, because
  // WM_SIZE is about the client area.
  int x, y, width, height;
};
// Must be taken before the style changes, as the client size depends on it: once the minimize bit
// is set the size reads 0 by 0 and the change would go unnoticed.
Before Snapshot(const State& s) { return {s.rect.left, s.rect.top, ClientWidth(s), ClientHeight(s)}; }

// Puts the rectangle in place and sends WM_MOVE and WM_SIZE for what changed
// since `before`.
void ApplyRect(WndHandle window, Rect r, bool repaint, Before before) {
  Touch();
  State* s = StateOf(window);
  if (s == nullptr) return;
  // The top left corner stays and only the extent is clamped, so a right edge left of the left
  // edge becomes width 0.
  r.right = r.left + std::clamp(r.width(), 0, kMaxWindowExtent);
  r.bottom = r.top + std::clamp(r.height(), 0, kMaxWindowExtent);
  s->rect = r;
  // All that the messages need is worked out before the first send. The procedure may destroy the
  // window, so from then on only the handle is used, and a handle that is gone is ignored.
  int w = ClientWidth(*s), h = ClientHeight(*s);
  bool moved = r.left != before.x || r.top != before.y;
  bool sized = w != before.width || h != before.height;
  Rect nc = NonClient(*s);
  int kind = SizeKind(*s);
  // Whether it moved is judged by the window's corner, but WM_MOVE carries the client area's
  // origin.
  if (moved) WndSend(window, kMsgMove, 0, PackPoint(r.left + nc.left, r.top + nc.top));
  if (sized) WndSend(window, kMsgSize, static_cast<uintptr_t>(kind), PackPoint(w, h));
  // Each window keeps its own pixels: a move alone needs no paint.
  if (repaint || sized) InvalidateTree(window);
}
void ApplyRect(WndHandle window, Rect r, bool repaint) {
  // For callers that have not changed the style: the State still shows the old place and size.
  if (State* s = StateOf(window)) ApplyRect(window, r, repaint, Snapshot(*s));
}

// The tracking sizes a top-level window's procedure asks for.
MinMaxInfo AskMinMax(WndHandle window) {
  Rect d = WndDesktopRect();
  // These defaults stand when the procedure leaves the message alone. The largest tracking size is
  // the desktop plus the frame on both sides, so the frame may hang over the edges.
  MinMaxInfo info{0,
                  0,
                  d.width(),
                  d.height(),
                  0,
                  0,
                  3 * kMetricCaption,
                  kMetricCaption + 2 * kMetricBorder,
                  d.width() + 2 * (kMetricBorder + kMetricFrame),
                  d.height() + 2 * (kMetricBorder + kMetricFrame)};
  // The procedure gets a table handle in lparam instead of the address. It is good only during the
  // send: the entry is removed and info leaves the stack right after.
  uint32_t handle = AddressTableAdd(&info);
  WndSend(window, kMsgGetMinMaxInfo, 0, static_cast<intptr_t>(handle));
  AddressTableRemove(handle);
  return info;
}

// Must run while s.parent still names the old parent, since that picks the list to remove from.
void Unlink(WndHandle window, const State& s) {
  std::vector<WndHandle>& siblings = SiblingsOf(s);
  std::erase(siblings, window);
}

// A window counts as within itself, and handle 0 is within nothing. The walk ends because
// WndSetParent refuses to make a loop of parents.
bool IsWithin(WndHandle window, WndHandle ancestor) {
  for (WndHandle w = window; w != 0; w = WndParent(w))
    if (w == ancestor) return true;
  return false;
}

WndHandle TopLevelOf(WndHandle window) {
  WndHandle w = window;
  while (WndParent(w) != 0) w = WndParent(w);
  return w;
}

// Adds to *x and *y, so the caller sets the start value. A child at (10, 10) in a parent at (100,
// 100) whose client area is inset by (8, 30) lands on (118, 140).
void ScreenOrigin(WndHandle window, int* x, int* y) {
  State* s = StateOf(window);
  if (s == nullptr) return;
  *x += s->rect.left;
  *y += s->rect.top;
  if (s->parent != 0) {
    State* p = StateOf(s->parent);
    Rect nc = NonClient(*p);
    *x += nc.left;
    *y += nc.top;
    ScreenOrigin(s->parent, x, y);
  }
}

// Takes screen coordinates and goes down through the children until none contains the point.
WndHandle DeepestAt(WndHandle window, int x, int y) {
  State* s = StateOf(window);
  if (s == nullptr) return 0;
  int cx = x, cy = y;
  WndScreenToClient(window, &cx, &cy);
  // A point on the frame or a scroll bar belongs to this window; children are looked at only
  // inside the client area.
  if (!WndClientRect(window).Contains(cx, cy)) return window;
  for (WndHandle child : s->children) {
    State* c = StateOf(child);
    // Hidden and disabled children let the point through to a sibling below or to the parent.
    if (c == nullptr || (c->style & kStyleVisible) == 0 || (c->style & kStyleDisabled) != 0) continue;
    if (c->rect.Contains(cx, cy)) return DeepestAt(child, x, y);
  }
  return window;
}

constexpr uint32_t kSysColors[kSysColorCount] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
    0xFCF7F4, 0xABABAB, 0xFF9933, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x544E43, 0xFFFFFF, 0x696969,
    0xE3E3E3, 0x000000, 0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0,
};

}  // namespace

// An index out of range answers 0, which is also the value of some entries, so it cannot serve as
// an error sign.
uint32_t SysColor(int index) { return index >= 0 && index < kSysColorCount ? kSysColors[index] : 0; }

Rect AdjustWindowRect(Rect client, uint32_t style, uint32_t ex_style) {
  // A scratch State with just the two styles. Its menu height is 0 and the scroll bar styles are
  // not read, so the result has no room for either.
  State s;
  s.style = style;
  s.ex_style = ex_style;
  Rect nc = NonClient(s);
  return {client.left - nc.left, client.top - nc.top, client.right + nc.right, client.bottom + nc.bottom};
}

WndHandle WndCreateWindow(const WndCreateInfo& info) {
  bool child = (info.style & kStyleChild) != 0;
  // The parent is checked before WndCreate, so a refusal leaves no window to undo.
  if (info.parent != 0 && !WndExists(info.parent)) return 0;
  if (child && info.parent == 0) return 0;
  WndHandle window = WndCreate(info.class_name);
  if (window == 0) return 0;
  Layout& l = TheLayout();
  State& s = l.states[window];
  s.words.assign(static_cast<size_t>(WndClassExtraBytes(window) / 4), 0);
  // These bits are held back for WndShowWindow below: if they were set already, it would take the
  // window for one on display and skip the first invalidation.
  s.style = info.style & ~(kStyleVisible | kStyleMinimize | kStyleMaximize);
  s.ex_style = info.ex_style;
  if (child) {
    s.parent = info.parent;
    // New windows go in front of their siblings, here and in the top-level list.
    StateOf(info.parent)->children.insert(StateOf(info.parent)->children.begin(), window);
  } else {
    s.owner = info.parent;
    l.top_level.insert(l.top_level.begin(), window);
  }
  int x = info.x, y = info.y;
  // One default coordinate makes both default. The cascade gives 32 for the first window, 56 for
  // the second, 248 for the tenth, and 32 again for the eleventh.
  if (x == kDefaultPosition || y == kDefaultPosition) {
    if (child) {
      x = 0, y = 0;
    } else {
      // Cascaded from the desktop's corner, as Win32 places new windows.
      x = 32 + 24 * (l.cascade % 10);
      y = x;
      l.cascade++;
    }
  }
  // Written directly, without ApplyRect, so the first rectangle sends no WM_MOVE or WM_SIZE.
  s.rect = {x, y, x + std::clamp(info.width, 0, kMaxWindowExtent), y + std::clamp(info.height, 0, kMaxWindowExtent)};
  s.bars[kScrollVertical].shown = (info.style & kStyleVScroll) != 0;
  s.bars[kScrollHorizontal].shown = (info.style & kStyleHScroll) != 0;
  if (info.text != nullptr) WndSetText(window, info.text);
  if ((info.style & kStyleMinimize) != 0) WndShowWindow(window, kShowMinimize);
  // kShowMinimized rather than kShowShow keeps a window created minimized from taking the
  // foreground and the focus.
  if ((info.style & kStyleVisible) != 0)
    WndShowWindow(window, (info.style & kStyleMinimize) ? kShowMinimized : kShowShow);
  // The procedure may have destroyed the window during the messages above; the caller then gets 0.
  return WndExists(window) ? window : 0;
}

void WndForgetState(WndHandle window) {
  Touch();
  Layout& l = TheLayout();
  // Looked up directly, since StateOf could make a State for a window that never had one.
  auto it = l.states.find(window);
  if (it == l.states.end()) return;
  // The window leaves its list before the State goes, as the State tells which list that is.
  // Focus, foreground and capture are cleared without messages.
  Unlink(window, it->second);
  if (l.focus == window) l.focus = 0;
  if (l.foreground == window) l.foreground = 0;
  if (l.capture == window) l.capture = 0;
  l.states.erase(window);
}

WndHandle WndParent(WndHandle window) {
  State* s = StateOf(window);
  return s == nullptr ? 0 : s->parent;
}
WndHandle WndOwner(WndHandle window) {
  State* s = StateOf(window);
  return s == nullptr ? 0 : s->owner;
}
bool WndIsChild(WndHandle window) { return WndParent(window) != 0; }

bool WndSetParent(WndHandle window, WndHandle parent) {
  State* s = StateOf(window);
  State* p = StateOf(parent);
  // Works only from one parent to another; a top-level window is refused. IsWithin also refuses
  // the window itself and its descendants, which would close a loop and make every walk up the
  // parents endless.
  if (s == nullptr || p == nullptr || s->parent == 0 || IsWithin(parent, window)) return false;
  if (s->parent == parent) return true;
  Touch();
  InvalidateTree(window);
  Unlink(window, *s);
  // The rectangle keeps its numbers, now counted from the new parent's client area, so the window
  // may shift on the screen without a WM_MOVE.
  s->parent = parent;
  p->children.insert(p->children.begin(), window);
  InvalidateTree(window);
  return true;
}

// Parent 0 asks for the top-level windows. The result is a copy, so the caller may create or
// destroy windows while going through it.
std::vector<WndHandle> WndChildren(WndHandle parent) {
  if (parent == 0) return TheLayout().top_level;
  State* s = StateOf(parent);
  return s == nullptr ? std::vector<WndHandle>() : s->children;
}

namespace {
// The extra word at the byte index, null outside the class's bytes.
int32_t* WordOf(WndHandle window, int index) {
  State* s = StateOf(window);
  // The index is in bytes and must be a multiple of 4: with 8 extra bytes, 0 and 4 give the two
  // words and 8 gives null.
  if (s == nullptr || index < 0 || index % 4 != 0 || static_cast<size_t>(index / 4) >= s->words.size()) return nullptr;
  return &s->words[static_cast<size_t>(index / 4)];
}
}  // namespace

bool WndSetWord(WndHandle window, int index, int32_t value) {
  int32_t* word = WordOf(window, index);
  if (word != nullptr) *word = value;
  return word != nullptr;
}
// A bad index and a stored 0 look alike here; only WndSetWord tells them apart.
int32_t WndWord(WndHandle window, int index) {
  int32_t* word = WordOf(window, index);
  return word != nullptr ? *word : 0;
}

uint32_t WndStyle(WndHandle window) {
  State* s = StateOf(window);
  return s == nullptr ? 0 : s->style;
}
uint32_t WndExStyle(WndHandle window) {
  State* s = StateOf(window);
  return s == nullptr ? 0 : s->ex_style;
}

void WndSetStyle(WndHandle window, uint32_t style) {
  Touch();
  State* s = StateOf(window);
  if (s == nullptr) return;
  constexpr uint32_t kKept = kStyleVisible | kStyleMinimize | kStyleMaximize;
  // Visible, minimized and maximized keep their present values, because WndShowWindow has to swap
  // rectangles and send messages when they change.
  s->style = (style & ~kKept) | (s->style & kKept);
}
void WndSetExStyle(WndHandle window, uint32_t ex_style) {
  if (State* s = StateOf(window)) s->ex_style = ex_style;
}

// In screen coordinates for children too, unlike the stored rectangle.
Rect WndWindowRect(WndHandle window) {
  State* s = StateOf(window);
  if (s == nullptr) return {};
  int x = 0, y = 0;
  ScreenOrigin(window, &x, &y);
  return {x, y, x + s->rect.width(), y + s->rect.height()};
}

Rect WndClientRect(WndHandle window) {
  State* s = StateOf(window);
  if (s == nullptr) return {};
  return {0, 0, ClientWidth(*s), ClientHeight(*s)};
}

void WndClientToScreen(WndHandle window, int* x, int* y) {
  State* s = StateOf(window);
  if (s == nullptr) return;
  Rect nc = NonClient(*s);
  *x += nc.left;
  *y += nc.top;
  ScreenOrigin(window, x, y);
}

void WndScreenToClient(WndHandle window, int* x, int* y) {
  int ox = 0, oy = 0;
  // Converting (0, 0) gives the client area's origin on the screen, which is then subtracted. For
  // an unknown window it stays 0 and the point is unchanged.
  WndClientToScreen(window, &ox, &oy);
  *x -= ox;
  *y -= oy;
}

bool WndMove(WndHandle window, int x, int y, int width, int height, bool repaint) {
  State* s = StateOf(window);
  if (s == nullptr) return false;
  // Only framed top-level windows are asked for their limits; children and bare windows take the
  // size as given.
  if (s->parent == 0 && (HasCaption(s->style) || (s->style & kStyleThickFrame) != 0)) {
    MinMaxInfo info = AskMinMax(window);
    // std::clamp needs a lower bound no greater than the upper, so the upper is raised to the
    // minimum: limits of 300 to 200 give 300.
    width = std::clamp(width, info.min_track_width, std::max(info.min_track_width, info.max_track_width));
    height = std::clamp(height, info.min_track_height, std::max(info.min_track_height, info.max_track_height));
    s = StateOf(window);  // the procedure may have destroyed it
    if (s == nullptr) return false;
  }
  width = std::clamp(width, 0, kMaxWindowExtent);
  height = std::clamp(height, 0, kMaxWindowExtent);
  Rect r{x, y, x + width, y + height};
  // No message is sent in this case; the rectangle takes effect when the window is restored.
  if ((s->style & (kStyleMinimize | kStyleMaximize)) != 0) {
    s->restored = r;  // a minimized or maximized window keeps its place
    return true;
  }
  ApplyRect(window, r, repaint);
  return true;
}

// Answers whether the window was visible before, so false also stands for an unknown window.
bool WndShowWindow(WndHandle window, int command) {
  Touch();
  State* s = StateOf(window);
  if (s == nullptr) return false;
  bool was_visible = (s->style & kStyleVisible) != 0;
  bool was_special = (s->style & (kStyleMinimize | kStyleMaximize)) != 0;
  // Going from minimized to maximized or back keeps the rectangle saved first; saving the present
  // one would later restore the window off the screen.
  Rect normal = was_special ? s->restored : s->rect;
  Before before = Snapshot(*s);
  switch (command) {
    case kShowHide:
      s->style &= ~kStyleVisible;
      if (IsWithin(TheLayout().focus, window)) WndSetFocus(0);
      if (IsWithin(TheLayout().capture, window)) WndReleaseCapture();
      // Each window has its own pixels, but the parent is drawn again where the child was.
      if (WndParent(window) != 0) InvalidateTree(WndParent(window));
      return was_visible;
    case kShowMinimized:
    case kShowMinimize:
      s->style |= kStyleVisible;
      s->style = (s->style | kStyleMinimize) & ~kStyleMaximize;
      s->restored = normal;
      // Minimized windows are parked far off the screen at -32000, as in Win32. The client size
      // drops to 0, so a window that had a client area gets WM_SIZE with kind 1.
      ApplyRect(window, {-32000, -32000, -32000 + kMetricMinimizedWidth, -32000 + kMetricCaption + 2 * kMetricBorder},
                true, before);
      // Only kShowMinimize takes the focus away; kShowMinimized leaves it where it is.
      if (command == kShowMinimize && TheLayout().focus != 0 && IsWithin(TheLayout().focus, window)) WndSetFocus(0);
      return was_visible;
    case kShowMaximize: {
      s->style = (s->style | kStyleVisible | kStyleMaximize) & ~kStyleMinimize;
      s->restored = normal;
      // A child fills its parent's client area, a top-level window the desktop.
      Rect d = WndParent(window) != 0 ? WndClientRect(WndParent(window)) : WndDesktopRect();
      Rect nc = NonClient(*s);
      int frame = nc.left;  // the frame goes off the screen, as Win32 does
      // With a frame of 8 on a 1024 by 768 desktop this gives (-8, -8, 1032, 776): 1040 wide, less
      // 8 on each side, leaves a client area of 1024.
      ApplyRect(window, {d.left - frame, d.top - frame, d.right + frame, d.bottom + frame}, true, before);
      if (WndParent(window) == 0) WndSetForeground(window);
      return was_visible;
    }
    case kShowNormal:
    case kShowRestore:
      s->style = (s->style | kStyleVisible) & ~(kStyleMinimize | kStyleMaximize);
      ApplyRect(window, normal, true, before);
      if (WndParent(window) == 0) WndSetForeground(window);
      return was_visible;
    default:  // show, show without activation
      s->style |= kStyleVisible;
      // A window already on display keeps its pixels and needs no new paint.
      if (!was_visible) InvalidateTree(window);
      if (command == kShowShow && WndParent(window) == 0) WndSetForeground(window);
      return was_visible;
  }
}

bool WndIsVisible(WndHandle window) {
  // A hidden ancestor hides the window, whatever its own bit says.
  for (WndHandle w = window; w != 0; w = WndParent(w)) {
    State* s = StateOf(w);
    if (s == nullptr || (s->style & kStyleVisible) == 0) return false;
  }
  return window != 0;
}
bool WndIsMinimized(WndHandle window) { return (WndStyle(window) & kStyleMinimize) != 0; }
bool WndIsMaximized(WndHandle window) { return (WndStyle(window) & kStyleMaximize) != 0; }

bool WndGetPlacement(WndHandle window, WndPlacement* placement) {
  State* s = StateOf(window);
  if (s == nullptr || placement == nullptr) return false;
  *placement = WndPlacement{};
  placement->show = WndIsMinimized(window) ? kShowMinimized : WndIsMaximized(window) ? kShowMaximize : kShowNormal;
  placement->restored = (s->style & (kStyleMinimize | kStyleMaximize)) != 0 ? s->restored : s->rect;
  return true;
}

bool WndSetPlacement(WndHandle window, const WndPlacement& placement) {
  State* s = StateOf(window);
  if (s == nullptr) return false;
  Rect r = placement.restored;
  // The rectangle is stored before the show command, so that minimizing or maximizing below saves
  // this one as the place to restore.
  if ((s->style & (kStyleMinimize | kStyleMaximize)) != 0)
    s->restored = r;
  else
    ApplyRect(window, r, true);
  if (placement.show == kShowMinimized || placement.show == kShowMaximize) WndShowWindow(window, placement.show);
  return true;
}

// No window is moved or told; one already maximized keeps its size.
void WndSetDesktopSize(int width, int height) { TheLayout().desktop = {0, 0, width, height}; }
Rect WndDesktopRect() { return TheLayout().desktop; }

// Changes only the order among siblings; focus and foreground stay.
bool WndBringToTop(WndHandle window) {
  Touch();
  State* s = StateOf(window);
  if (s == nullptr) return false;
  std::vector<WndHandle>& siblings = SiblingsOf(*s);
  std::erase(siblings, window);
  siblings.insert(siblings.begin(), window);
  InvalidateTree(window);
  return true;
}

// Answers whether the window was disabled before, not whether the call succeeded.
bool WndEnable(WndHandle window, bool enable) {
  Touch();
  State* s = StateOf(window);
  if (s == nullptr) return false;
  bool was_disabled = (s->style & kStyleDisabled) != 0;
  if (enable)
    s->style &= ~kStyleDisabled;
  else
    s->style |= kStyleDisabled;
  // The focus may not stay on a disabled window or on anything inside it.
  if (!enable && IsWithin(TheLayout().focus, window)) WndSetFocus(0);
  return was_disabled;
}
// Looks at the window's own bit only; a disabled parent does not count.
bool WndIsEnabled(WndHandle window) {
  State* s = StateOf(window);
  return s != nullptr && (s->style & kStyleDisabled) == 0;
}

WndHandle WndSetFocus(WndHandle window) {
  Layout& l = TheLayout();
  WndHandle old = l.focus;
  if (window != 0 && StateOf(window) == nullptr) return old;
  if (old == window) return old;
  // Stored before the messages, so WndFocus already answers the new window inside the
  // kMsgKillFocus handler.
  l.focus = window;
  if (old != 0 && WndExists(old)) WndSend(old, kMsgKillFocus, window, 0);
  // That handler may have moved the focus on or destroyed the new window; the check keeps
  // kMsgSetFocus from a window that no longer has the focus.
  if (window != 0 && WndExists(window) && l.focus == window) WndSend(window, kMsgSetFocus, old, 0);
  return old;
}
WndHandle WndFocus() { return TheLayout().focus; }

bool WndSetForeground(WndHandle window) {
  Touch();
  if (StateOf(window) == nullptr) return false;
  WndHandle top = TopLevelOf(window);
  Layout& l = TheLayout();
  std::erase(l.top_level, top);
  l.top_level.insert(l.top_level.begin(), top);
  l.foreground = top;
  // Focus already inside the window stays on its control; otherwise the top-level window itself
  // gets it.
  if (!IsWithin(l.focus, top)) WndSetFocus(top);
  return true;
}
WndHandle WndForeground() { return TheLayout().foreground; }

WndHandle WndSetCapture(WndHandle window) {
  Layout& l = TheLayout();
  WndHandle old = l.capture;
  // An unknown window, 0 included, leaves the capture as it was; WndReleaseCapture is the way to
  // end it.
  if (StateOf(window) != nullptr) l.capture = window;
  return old;
}
void WndReleaseCapture() { TheLayout().capture = 0; }
WndHandle WndCapture() { return TheLayout().capture; }

bool WndInvalidate(WndHandle window, const Rect* rect, bool erase) {
  Touch();
  State* s = StateOf(window);
  if (s == nullptr) return false;
  Rect client{0, 0, ClientWidth(*s), ClientHeight(*s)};
  Rect r = rect != nullptr ? *rect : client;
  // Clipped to the client area, so a minimized window or a rectangle outside ends as empty: the
  // call answers true and marks nothing.
  r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, client.right), std::min(r.bottom, client.bottom)};
  if (r.Empty()) return true;
  // An empty rectangle is replaced, not joined, since its zeros would pull the box to the origin.
  // Otherwise the box covers both: (0, 0, 10, 10) and (90, 90, 100, 100) give (0, 0, 100, 100).
  if (s->invalid.Empty())
    s->invalid = r;
  else
    s->invalid = {std::min(s->invalid.left, r.left), std::min(s->invalid.top, r.top),
                  std::max(s->invalid.right, r.right), std::max(s->invalid.bottom, r.bottom)};
  s->erase = s->erase || erase;
  s->paint_due = true;
  return true;
}

bool WndValidate(WndHandle window) {
  Touch();
  State* s = StateOf(window);
  if (s == nullptr) return false;
  s->invalid = {};
  s->erase = false;
  s->paint_due = false;
  return true;
}

Rect WndUpdateRect(WndHandle window) {
  State* s = StateOf(window);
  return s == nullptr ? Rect{} : s->invalid;
}

Rect WndBeginPaint(WndHandle window) {
  Touch();
  State* s = StateOf(window);
  if (s == nullptr) return {};
  if (s->erase) {
    // Cleared before the send, so a WndBeginPaint inside the erase handler does not send the erase
    // again.
    s->erase = false;
    WndSend(window, kMsgEraseBackground, 0, 0);
    s = StateOf(window);
    if (s == nullptr) return {};
  }
  // Read after the erase, so parts invalidated by its handler belong to this paint.
  Rect r = s->invalid;
  s->invalid = {};
  s->paint_due = false;
  return r;
}

// Paints at once by a direct send, past the queue; nothing happens when nothing is invalid.
void WndUpdate(WndHandle window) {
  State* s = StateOf(window);
  // The loop's paint stays due until the window is validated.
  if (s == nullptr || s->invalid.Empty()) return;
  WndSend(window, kMsgPaint, 0, 0);
}

WndHandle WndNextPaint() {
  // Nothing has changed since a walk that found no paint, so an idle loop pays for one compare.
  if (g_generation == g_no_paint_at) return 0;
  Layout& l = TheLayout();
  // Parents before their children, top-level windows topmost first.
  std::vector<WndHandle> pending(l.top_level.rbegin(), l.top_level.rend());
  // pending is a stack read from its back, which is why lists are added in reverse: the topmost
  // window comes off first.
  while (!pending.empty()) {
    WndHandle w = pending.back();
    pending.pop_back();
    State* s = StateOf(w);
    // Skipping a hidden window skips its children too; their marks stay for when it is shown.
    if (s == nullptr || (s->style & kStyleVisible) == 0) continue;
    if (s->paint_due && !s->invalid.Empty()) {
      // Only the mark is cleared, not the rectangle: a procedure that never validates gets one
      // paint per invalidation instead of an endless run of them.
      s->paint_due = false;
      return w;
    }
    pending.insert(pending.end(), s->children.rbegin(), s->children.rend());
  }
  // Set only after a full walk without a find; after a find the next call must walk again for the
  // other windows.
  g_no_paint_at = g_generation;
  return 0;
}

ScrollBar WndScrollBar(WndHandle window, int bar) {
  State* s = StateOf(window);
  return s == nullptr || (bar != 0 && bar != 1) ? ScrollBar{} : s->bars[bar];
}

int WndSetScrollPos(WndHandle window, int bar, int pos) {
  Touch();
  State* s = StateOf(window);
  if (s == nullptr || (bar != 0 && bar != 1)) return 0;
  ScrollBar& b = s->bars[bar];
  int old = b.pos;
  // In a range of 0 to 100, 150 becomes 100. The answer is the position before the call.
  b.pos = std::clamp(pos, b.min, std::max(b.min, b.max));
  return old;
}

void WndSetScrollRange(WndHandle window, int bar, int min, int max) {
  State* s = StateOf(window);
  if (s == nullptr || (bar != 0 && bar != 1)) return;
  ScrollBar& b = s->bars[bar];
  b.min = min;
  // A maximum below the minimum is raised to it, which also keeps the bounds of the next clamp in
  // order.
  b.max = std::max(min, max);
  b.pos = std::clamp(b.pos, b.min, b.max);
}

void WndShowScrollBar(WndHandle window, int bar, bool show) {
  Touch();
  State* s = StateOf(window);
  if (s == nullptr || (bar != 0 && bar != 1) || s->bars[bar].shown == show) return;
  int w = ClientWidth(*s), h = ClientHeight(*s);
  s->bars[bar].shown = show;
  // A minimized window has client size 0 before and after, so it gets no WM_SIZE here.
  if (ClientWidth(*s) != w || ClientHeight(*s) != h)
    WndSend(window, kMsgSize, static_cast<uintptr_t>(SizeKind(*s)), PackPoint(ClientWidth(*s), ClientHeight(*s)));
  InvalidateTree(window);
}

void WndSetMenuBarHeight(WndHandle window, int height) {
  State* s = StateOf(window);
  // Only top-level windows have a menu band; for a child the call does nothing.
  if (s == nullptr || s->parent != 0) return;
  height = std::clamp(height, 0, kMaxWindowExtent);
  Touch();
  if (s->menu_height == height) return;
  int w = ClientWidth(*s), h = ClientHeight(*s);
  s->menu_height = height;
  // The band takes its height from the client area, so the procedure hears of the new size before
  // the repaint is marked.
  if (ClientWidth(*s) != w || ClientHeight(*s) != h)
    WndSend(window, kMsgSize, static_cast<uintptr_t>(SizeKind(*s)), PackPoint(ClientWidth(*s), ClientHeight(*s)));
  InvalidateTree(window);
}

int WndMenuBarHeight(WndHandle window) {
  State* s = StateOf(window);
  return s == nullptr ? 0 : s->menu_height;
}

// Good only for comparing with an earlier value: one call may move it several times, and some move
// it without a visible change.
uint64_t WndLayoutGeneration() { return g_generation; }

WndHandle WndFromPoint(int x, int y) {
  for (WndHandle top : std::vector<WndHandle>(TheLayout().top_level)) {
    State* s = StateOf(top);
    if (s == nullptr || (s->style & kStyleVisible) == 0) continue;
    // The first visible window from the top that contains the point ends the search, even if it is
    // disabled; only children are passed over for that.
    if (WndWindowRect(top).Contains(x, y)) return DeepestAt(top, x, y);
  }
  return 0;
}

// Takes screen coordinates and tests from the inside out: client area, scroll bars, sizing frame,
// caption, menu band, and the border for what is left.
int WndHitTest(WndHandle window, int x, int y) {
  State* s = StateOf(window);
  if (s == nullptr) return kHitNowhere;
  Rect w = WndWindowRect(window);
  if (!w.Contains(x, y)) return kHitNowhere;
  int cx = x, cy = y;
  WndScreenToClient(window, &cx, &cy);
  Rect client = WndClientRect(window);
  if (client.Contains(cx, cy)) return kHitClient;
  if (s->bars[kScrollVertical].shown && cx >= client.right && cx < client.right + kMetricScrollBar && cy >= 0 &&
      cy < client.bottom)
    return kHitVScroll;
  if (s->bars[kScrollHorizontal].shown && cy >= client.bottom && cy < client.bottom + kMetricScrollBar && cx >= 0 &&
      cx < client.right)
    return kHitHScroll;
  Rect nc = NonClient(*s);
  int side = nc.left;
  if ((s->style & kStyleThickFrame) != 0) {
    bool left = x < w.left + side, right = x >= w.right - side;
    bool top = y < w.top + side, bottom = y >= w.bottom - side;
    // Corners come before sides, as a corner point lies on both. With a side of 8, (3, 3) from the
    // corner is top left and (3, 100) is left.
    if (top && left) return kHitTopLeft;
    if (top && right) return kHitTopRight;
    if (bottom && left) return kHitBottomLeft;
    if (bottom && right) return kHitBottomRight;
    if (left) return kHitLeft;
    if (right) return kHitRight;
    if (top) return kHitTop;
    if (bottom) return kHitBottom;
  }
  if (HasCaption(s->style) && y >= w.top + side && y < w.top + side + kMetricCaption) {
    // Buttons are caption-high squares from the right: close, maximize, minimize.
    int from_right = (w.right - side - 1 - x) / kMetricCaption;
    // With the right edge at 200, a side of 8 and a caption of 20, x = 191 gives from_right 0,
    // close, and x = 171 gives 1, maximize.
    int from_left = (x - w.left - side) / kMetricCaption;
    if ((s->style & kStyleSysMenu) != 0) {
      if (from_right == 0) return kHitClose;
      bool boxes = (s->style & (kStyleMinimizeBox | kStyleMaximizeBox)) != 0;
      // Either box style claims both squares, so each answers its button even when just one of the
      // styles is set.
      if (boxes && from_right == 1) return kHitMaxButton;
      if (boxes && from_right == 2) return kHitMinButton;
      // Tested last, so on a very narrow caption the buttons win over the system menu.
      if (from_left == 0) return kHitSysMenu;
    }
    return kHitCaption;
  }
  int menu_top = w.top + side + (HasCaption(s->style) ? kMetricCaption : 0);
  if (s->menu_height > 0 && y >= menu_top && y < menu_top + s->menu_height && x >= w.left + side && x < w.right - side)
    return kHitMenu;
  // Also reached by the square where two shown scroll bars meet, which belongs to neither.
  return kHitBorder;
}
