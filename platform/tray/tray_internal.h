// What the record of icons shares with the X side inside this group.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "platform/tray/tray.h"

struct TrayEntry {
  WndHandle owner = 0;
  uint32_t id = 0;
  uint32_t callback_message = 0;
  Icon picture;
  std::string tip;
  unsigned long window = 0;  // the docked X window, 0 while only recorded
};

// Every icon, in the order they were added (references stay valid).
std::list<TrayEntry>& TrayEntries();

// Posts the icon's callback message with the mouse message.
void TrayPostMouse(const TrayEntry& entry, uint32_t mouse_message);

// The X side: a connection of its own, opened on the first icon when
// DISPLAY is set and kept; false when there is no display or no tray.
bool XTrayAvailable();
// Docks the icon (or redraws it when docked); false when not shown.
bool XTrayShow(TrayEntry* entry);
// Takes the icon's window away.
void XTrayRemove(TrayEntry* entry);

// The tip's picture: its text in the control font on the tip's paper,
// 0x00RRGGBB rows; empty for an empty tip or when no font loads.
constexpr uint32_t kTrayTipPaper = 0xFFFFE1;
std::vector<uint32_t> TipPicture(const std::string& tip, int* width, int* height);
