// The WN_ flags of a window's flag word and the show modes of _SHOWwindow,
// as const.pkg gives them to scripts.
#pragma once

#include <cstdint>

constexpr int32_t WN_MINIMIZE = 0x1;
constexpr int32_t WN_NOBORDER = 0x2;
constexpr int32_t WN_NOCAPTION = 0x4;
constexpr int32_t WN_NOCLIPCHILDREN = 0x8;
constexpr int32_t WN_CHILD = 0x10;  // also WN_CHILDINSIDE
constexpr int32_t WN_MINBOX = 0x40;
constexpr int32_t WN_SIZEBOX = 0x80;
constexpr int32_t WN_MENU = 0x100;
constexpr int32_t WN_NOFOCUS = 0x400;
constexpr int32_t WN_DRAGDROP = 0x800;
constexpr int32_t WN_CHILDMENU = 0x1000;
constexpr int32_t WN_HIDDEN = 0x2000;
constexpr int32_t WN_DIALOG = 0x4000;
constexpr int32_t WN_DOWN = 0x8000;
constexpr int32_t WN_GROUP = 0x10000;
constexpr int32_t WN_MAXBOX = 0x20000;
constexpr int32_t WN_MODAL = 0x40000;
constexpr int32_t WN_HSCROLL = 0x80000;
constexpr int32_t WN_VSCROLL = 0x100000;
constexpr int32_t WN_NOBACKGROUND = 0x400000;  // also WN_TRANSPARENCY

constexpr int32_t WINDOW_MINIMIZED = 1;
constexpr int32_t WINDOW_MAXIMIZED = 2;
constexpr int32_t WINDOW_RESTORED = 3;
constexpr int32_t WINDOW_HIDDEN = 4;
constexpr int32_t WINDOW_UNHIDDEN = 5;
