// The notification area (Shell_NotifyIcon): icons added, changed and
// removed by owner window and id; mouse events on them reach the owner as
// its callback message (wparam the id, lparam the mouse message). On a
// display whose system tray is owned, icons are XEmbed windows docked in
// it; otherwise they are only recorded, and TrayTestMouse stands for the
// user. Loop's thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/messages/messages.h"
#include "platform/tray/icon.h"

// Which fields a change carries (NIF_).
constexpr uint32_t kTrayFieldMessage = 1;
constexpr uint32_t kTrayFieldIcon = 2;
constexpr uint32_t kTrayFieldTip = 4;
// The tip's bytes, without its end mark.
constexpr size_t kTrayTipMax = 63;

struct TrayIconData {
  WndHandle owner = 0;
  uint32_t id = 0;
  uint32_t fields = 0;
  uint32_t callback_message = 0;
  uint32_t icon = 0;  // an icon handle; its picture is copied
  std::string tip;    // cut to kTrayTipMax bytes
};

// NIM_ADD: false when the owner already has an icon of that id, or the
// owner or the icon handle is unknown.
bool TrayAdd(const TrayIconData& data);
// NIM_MODIFY: the fields named change; false for an icon not there.
bool TrayModify(const TrayIconData& data);
// NIM_DELETE: false for an icon not there.
bool TrayDelete(WndHandle owner, uint32_t id);

// Whether icons are shown: a display whose tray selection is owned.
bool TrayShown();

// What the layer keeps of an icon, for tests; false for one not there.
struct TrayIconState {
  Icon picture;
  std::string tip;
  uint32_t callback_message = 0;
  bool docked = false;
};
bool TrayIconOf(WndHandle owner, uint32_t id, TrayIconState* state);
// The user's mouse on the icon: posts its callback message with the mouse
// message (WM_MOUSEMOVE, WM_LBUTTONDOWN ...) to its owner; false for an
// icon not there.
bool TrayTestMouse(WndHandle owner, uint32_t id, uint32_t mouse_message);
