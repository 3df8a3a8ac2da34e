// font.pkg: GDI fonts of scripts (kind 9, "OBJTYPFONT"), the default font
// of controls created later, and the font behind a font value.
#pragma once

#include <cstdint>

#include "kernel/machine.h"
#include "platform/fonts/font.h"
#include "platform/messages/messages.h"

// The 4 words of a font's record.
constexpr int32_t kFontRecordWords = 4;
constexpr int32_t kFontHeightWord = 0;
constexpr int32_t kFontOrientationWord = 1;
constexpr int32_t kFontFlagsWord = 2;
constexpr int32_t kFontHandleWord = 3;

// The font of a font value, null for nil, another kind or a deleted font.
const Font* FontOfValue(Machine* m, Value font);
// WM_SETFONT (redraw on) with the default font, when one is set, to a
// control just created.
void ApplyDefaultFont2D(WndHandle control);

// Destructor of "OBJTYPFONT": deletes the font.
int ReleaseFontObject(Machine* m, int32_t handle, Value value);
