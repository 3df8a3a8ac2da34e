// The record behind a windowed control (layout A): x, y, width, height,
// the creation flags, the window handle.
#pragma once

#include <cstdint>

constexpr int32_t kControlRecordWords = 6;
constexpr int32_t kControlFlagsWord = 4;
constexpr int32_t kControlWindowWord = 5;
