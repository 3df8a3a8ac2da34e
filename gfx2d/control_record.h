// The record behind a windowed control (layout A): x, y, width, height,
// the creation flags, the window handle.
#pragma once

#include <cstdint>

constexpr int32_t kControlRecordWords = 6;
constexpr int32_t kControlFlagsWord = 4;
constexpr int32_t kControlWindowWord = 5;

// A bitmap button's record: layout A with the bitmap's DIB in word 5 and the
// window handle in word 6.
constexpr int32_t kBitmapButtonRecordWords = 7;
constexpr int32_t kBitmapButtonImageWord = 5;
constexpr int32_t kBitmapButtonWindowWord = 6;
