// The ET_ flags of the text controls' flag word, as const.pkg gives them to
// scripts (the formatted texts read them too).
#pragma once

#include <cstdint>

constexpr int32_t ET_HSCROLL = 0x1;
constexpr int32_t ET_VSCROLL = 0x2;
constexpr int32_t ET_ALIGN_CENTER = 0x4;
constexpr int32_t ET_ALIGN_LEFT = 0x8;
constexpr int32_t ET_LOWERCASE = 0x10;
constexpr int32_t ET_NUMBER = 0x20;
constexpr int32_t ET_PASSWORD = 0x40;
constexpr int32_t ET_BORDER = 0x80;
constexpr int32_t ET_ALIGN_RIGHT = 0x100;
constexpr int32_t ET_AHSCROLL = 0x200;
constexpr int32_t ET_AVSCROLL = 0x400;
constexpr int32_t ET_TABFOCUS = 0x800;
constexpr int32_t ET_UPBORDER = 0x1000;
constexpr int32_t ET_TRANSPARENT = 0x2000;
constexpr int32_t ET_SIZEBOX = 0x4000;
constexpr int32_t ET_HIDDEN = 0x8000;
constexpr int32_t ET_DOWN = 0x10000;
constexpr int32_t ET_DRAGDROP = 0x20000;
constexpr int32_t ET_NOEDIT = 0x40000;
