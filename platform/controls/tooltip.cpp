/*
 * Shows a tool's text in a popup once the pointer has stayed on the tool. Mouse messages reach
 * Relay from kMsgTooltipRelay or from ToolSubclassProc; Relay records the tool and starts two
 * timers, whose messages lead TooltipProc to Show or Pop. Each tooltip's state sits in Tips()
 * under its window, while SubclassedTools() keeps what is needed to pass a tool window's messages
 * on and to give its procedure back.
 */
#include "platform/controls/tooltip.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "platform/controls/text_paint.h"
#include "platform/display/compose.h"
#include "platform/handles/address_table.h"
#include "platform/messages/input.h"

namespace {

constexpr int kInfoText = 23, kInfoBackground = 24;
constexpr int kPadding = 3;
constexpr int kBelowPointer = 20;

// The rectangle is in the window's client coordinates, so screen positions are converted before
// they are tested against it.
struct Tool {
  WndHandle window = 0;
  uintptr_t id = 0;
  Rect rect;
  std::string text;
};

// Both indexes point into tools, with -1 for none. Tools are only ever appended, so an index keeps
// naming the same tool. While the tip shows, hovered and shown are equal.
struct Tip {
  std::vector<Tool> tools;
  bool active = true;
  int hovered = -1;  // the tool the pointer rests over
  int shown = -1;    // the tool whose text shows
  int x = 0, y = 0;  // where the pointer rests
};

std::unordered_map<WndHandle, Tip>& Tips() {
  static std::unordered_map<WndHandle, Tip> tips;
  return tips;
}

// Tool windows the tooltips subclassed: their procedures before, and the
// tooltip each relays to.
struct Subclassed {
  WndProc previous = nullptr;
  WndHandle tip = 0;
};
std::unordered_map<WndHandle, Subclassed>& SubclassedTools() {
  static std::unordered_map<WndHandle, Subclassed> tools;
  return tools;
}

// The header lives on this stack frame and travels as a table handle, so the handle is removed as
// soon as the send returns; a receiver must not keep it.
void Notify(WndHandle tip, const Tool& tool, int32_t code) {
  if (!WndExists(tool.window)) return;
  NotifyHeader header{tip, tool.id, code};
  uint32_t h = AddressTableAdd(&header);
  WndSend(tool.window, kMsgNotify, tool.id, static_cast<intptr_t>(h));
  AddressTableRemove(h);
}

// Whether the pointer is on the tool's rectangle.
bool PointerOn(const Tool& tool) {
  int x = 0, y = 0;
  InputPointerPosition(&x, &y);
  WndScreenToClient(tool.window, &x, &y);
  return WndExists(tool.window) && tool.rect.Contains(x, y);
}

// Ends a waiting or showing tip. The shown index is cleared before the window is hidden and the
// tool is notified, so a call that comes back here meanwhile finds nothing left to hide and sends
// no second notification.
void Pop(WndHandle window, Tip& tip) {
  WndKillTimer(window, kTooltipHoverTimer);
  WndKillTimer(window, kTooltipLeaveTimer);
  tip.hovered = -1;
  if (tip.shown < 0) return;
  int shown = tip.shown;
  tip.shown = -1;
  WndShowWindow(window, kShowHide);
  if (shown < static_cast<int>(tip.tools.size())) Notify(window, tip.tools[static_cast<size_t>(shown)], kNotifyTipPop);
}

// Stops only the hover timer: the leave timer must go on running to notice when the pointer moves
// off the tool.
void Show(WndHandle window, Tip& tip) {
  WndKillTimer(window, kTooltipHoverTimer);
  if (!tip.active || tip.hovered < 0 || tip.hovered >= static_cast<int>(tip.tools.size())) return;
  const Tool& tool = tip.tools[static_cast<size_t>(tip.hovered)];
  if (tool.text.empty() || !WndExists(tool.window)) return;
  const Font* font = ControlFont(0);
  // The padding counts on both sides: a text 60 pixels wide gives a window 66 wide.
  int width = (font != nullptr ? font->Extent(tool.text).width : 0) + 2 * kPadding;
  int height = (font != nullptr ? font->cell_height() : 0) + 2 * kPadding;
  WndSetText(window, tool.text.c_str());
  WndMove(window, tip.x, tip.y + kBelowPointer, width, height, true);
  tip.shown = tip.hovered;
  WndShowWindow(window, kShowNoActivate);
  WndBringToTop(window);
  Notify(window, tool, kNotifyTipShow);
}

// A mouse message of a tool window, the pointer at (x, y) on the screen.
void Relay(WndHandle window, Tip& tip, WndHandle from, uint32_t message, int x, int y) {
  if (message != kMsgMouseMove) {
    // A press or release ends the tip.
    Pop(window, tip);
    return;
  }
  // Rectangles are matched in the sending window's client coordinates, while x and y stay in
  // screen coordinates to place the popup.
  int cx = x, cy = y;
  WndScreenToClient(from, &cx, &cy);
  int over = -1;
  // The search runs to the end, so where rectangles overlap the tool added last wins.
  for (size_t i = 0; i < tip.tools.size(); i++)
    if (tip.tools[i].window == from && tip.tools[i].rect.Contains(cx, cy)) over = static_cast<int>(i);
  if (over < 0) {
    Pop(window, tip);
    return;
  }
  // Moves within the same tool change nothing: the delay runs from the first move onto it, and the
  // popup is placed by that point.
  if (over == tip.hovered || over == tip.shown) return;
  Pop(window, tip);
  tip.hovered = over;
  tip.x = x;
  tip.y = y;
  if (!tip.active) return;
  WndSetTimer(window, kTooltipHoverTimer, kTooltipDelayMs);
  // A window may get no further mouse message once the pointer is outside it, so this timer looks
  // for itself.
  WndSetTimer(window, kTooltipLeaveTimer, kTooltipLeaveMs);
}

bool IsMouseMessage(uint32_t message) {
  return message == kMsgMouseMove || message == kMsgLButtonDown || message == kMsgLButtonUp ||
         message == kMsgRButtonDown || message == kMsgRButtonUp || message == kMsgMButtonDown ||
         message == kMsgMButtonUp;
}

// The procedure a tooltip puts on a tool window added with TTF_SUBCLASS.
intptr_t ToolSubclassProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  auto it = SubclassedTools().find(window);
  if (it == SubclassedTools().end()) return WndDefaultProc(window, message, wparam, lparam);
  // A copy, because the entry is erased below on kMsgDestroy before the previous procedure is
  // called.
  Subclassed s = it->second;
  if (IsMouseMessage(message)) {
    auto tip = Tips().find(s.tip);
    if (tip != Tips().end()) {
      int x = 0, y = 0;
      InputPointerPosition(&x, &y);
      Relay(s.tip, tip->second, window, message, x, y);
    }
  }
  if (message == kMsgDestroy) SubclassedTools().erase(window);
  return s.previous != nullptr ? s.previous(window, message, wparam, lparam)
                               : WndDefaultProc(window, message, wparam, lparam);
}

void Paint(WndHandle window) {
  WndBeginPaint(window);
  Surface* s = WndClientPixels(window);
  if (s == nullptr) return;
  // Background first, then a one-pixel frame, then the text that Show stored as the window's text.
  s->Fill(0, 0, s->width(), s->height(), PixelOfColour(SysColor(kInfoBackground)));
  uint32_t ink = PixelOfColour(SysColor(kInfoText));
  s->Fill(0, 0, s->width(), 1, ink);
  s->Fill(0, s->height() - 1, s->width(), 1, ink);
  s->Fill(0, 0, 1, s->height(), ink);
  s->Fill(s->width() - 1, 0, 1, s->height(), ink);
  if (const Font* font = ControlFont(0))
    PaintText(s, *font, WndText(window), kPadding, kPadding, ink, Rect{0, 0, s->width(), s->height()});
}

}  // namespace

intptr_t TooltipProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  Tip& tip = Tips()[window];
  switch (message) {
    case kMsgPaint: Paint(window); return 0;
    case kMsgTooltipAddTool: {
      const TooltipTool* t = AddressTableGetAs<TooltipTool>(static_cast<uint32_t>(lparam));
      if (t == nullptr || !WndExists(t->window)) return 0;
      tip.tools.push_back(Tool{t->window, t->id, t->rect, t->text});
      // A window with several tools is subclassed once. A second time would record
      // ToolSubclassProc as its own previous procedure, and each message would then call itself
      // without end.
      if ((t->flags & kTooltipSubclass) != 0 && SubclassedTools().count(t->window) == 0) {
        Subclassed& s = SubclassedTools()[t->window];
        s.tip = window;
        s.previous = WndSubclass(t->window, ToolSubclassProc);
      }
      return 1;
    }
    case kMsgTooltipActivate:
      tip.active = wparam != 0;
      if (!tip.active) Pop(window, tip);
      return 0;
    case kMsgTooltipRelay: {
      const RelayedMessage* r = AddressTableGetAs<RelayedMessage>(static_cast<uint32_t>(lparam));
      if (r != nullptr && IsMouseMessage(r->msg.message)) Relay(window, tip, r->msg.window, r->msg.message, r->x, r->y);
      return 0;
    }
    case kMsgTimer: {
      // A pointer that left the tool (for another window) ends it.
      int rested = tip.shown >= 0 ? tip.shown : tip.hovered;
      if (rested >= 0 && rested < static_cast<int>(tip.tools.size()) &&
          !PointerOn(tip.tools[static_cast<size_t>(rested)]))
        Pop(window, tip);
      else if (wparam == kTooltipHoverTimer)
        Show(window, tip);
      return 0;
    }
    case kMsgDestroy:
      WndKillTimer(window, kTooltipHoverTimer);
      // Gives the tool windows their former procedures back before this tooltip's state goes. The
      // comma expression restores one, then erases its entry and yields the next iterator.
      for (auto it = SubclassedTools().begin(); it != SubclassedTools().end();)
        it = it->second.tip == window ? (WndSubclass(it->first, it->second.previous), SubclassedTools().erase(it))
                                      : std::next(it);
      Tips().erase(window);
      return 0;
    default: return WndDefaultProc(window, message, wparam, lparam);
  }
}
