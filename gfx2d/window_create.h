// Windows of scripts: the Win32 styles of their flags and the natives that
// make them.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/machine.h"
#include "platform/messages/messages.h"

// A script's window title: "(VESK)", then the separator and the title
// unless it is nil (33,000-byte buffer).
std::string TitleText(Machine* m, Value title, const char* separator);

// What BuildNativeWindow reads of a WindowRecord.
struct WindowRequest {
  int32_t x, y, width, height, flags;
};
// Creates the window of a record under the parent window (0 none), hidden;
// 0 on failure.
WndHandle BuildNativeWindow(const WindowRequest& request, const char* title, WndHandle parent);
// Its steps without dialogs, the log line and the group box's procedure:
// the class and styles of the flags, the client size asked for, the window
// with its pixels. 0 on failure.
WndHandle CreateStyledWindow(const WindowRequest& request, const char* title, WndHandle parent);
// The Win32 style of a flag word for a window with or without a parent,
// and the flags as they end up (WN_NOBACKGROUND adds no border and caption).
struct WindowStyle {
  const char* class_name;
  uint32_t style, ex_style;
  int32_t flags;
  bool group_box;
};
WindowStyle StyleOfFlags(int32_t flags, bool has_parent);
// The style _SETwindowStyle gives a top-level window for the flags.
uint32_t PopupStyleOfFlags(int32_t flags);

int Native__CRwindow(Machine* m);
int Native__CRscrollWindow(Machine* m);
