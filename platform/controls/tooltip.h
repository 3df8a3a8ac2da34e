// The class "tooltips_class32": a popup that shows a tool's text after the
// pointer has rested over the tool for the hover delay, fed with the tool
// windows' mouse messages (relayed, or seen by subclassing the tool window).
#pragma once

#include <cstdint>
#include <string>

#include "platform/messages/window_state.h"

constexpr char kTooltipClass[] = "tooltips_class32";
constexpr uint32_t kTooltipAlwaysTip = 0x01;  // TTS_ALWAYSTIP

// Messages (Win32 values).
constexpr uint32_t kMsgTooltipActivate = 0x0401;  // wparam: on
constexpr uint32_t kMsgTooltipAddTool = 0x0404;   // lparam: a TooltipTool handle; 1 added, 0 refused
constexpr uint32_t kMsgTooltipRelay = 0x0407;     // lparam: a RelayedMessage handle
constexpr uint32_t kTooltipSubclass = 0x10;       // TTF_SUBCLASS
// The middle button's messages, which tools relay too.
constexpr uint32_t kMsgMButtonDown = 0x0207;
constexpr uint32_t kMsgMButtonUp = 0x0208;

// Notification codes to the tool window (WM_NOTIFY).
constexpr int32_t kNotifyTipNeedText = -520;  // TTN_NEEDTEXTA
constexpr int32_t kNotifyTipShow = -521;      // TTN_SHOW
constexpr int32_t kNotifyTipPop = -522;       // TTN_POP

// The pointer rests this long (ms) before the tip shows.
constexpr uint32_t kTooltipDelayMs = 500;
// The timer of the hover delay (kMsgTimer's wparam to the tooltip), and
// the one that looks, while the pointer rests on a tool, whether it left.
constexpr uintptr_t kTooltipHoverTimer = 1;
constexpr uintptr_t kTooltipLeaveTimer = 2;
constexpr uint32_t kTooltipLeaveMs = 100;

// TOOLINFO: the tool is the rectangle of the window's client area; the
// tooltip keeps a copy of the text.
struct TooltipTool {
  uint32_t flags = 0;
  WndHandle window = 0;
  uintptr_t id = 0;
  Rect rect;
  std::string text;
};

// MSG as TTM_RELAYEVENT reads it: the pointer in screen coordinates.
struct RelayedMessage {
  Msg msg;
  uint32_t time = 0;
  int x = 0, y = 0;
};

// NMHDR: WM_NOTIFY's lparam (an address-table handle, valid while handled).
struct NotifyHeader {
  WndHandle from = 0;
  uintptr_t id = 0;
  int32_t code = 0;
};

intptr_t TooltipProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
