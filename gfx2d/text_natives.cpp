/*
 * Draws script strings onto the canvas of a window or bitmap. Both natives read their arguments
 * through NativeArgs, find the font before they ask for a canvas, draw with the colour masked to
 * its low 24 bits, and then report the canvas as drawn. Each exit answers with the target
 * argument, so a refused call gives the script the same result as a successful one; only the log
 * of the first native tells them apart.
 */
#include "text_natives.h"

#include <algorithm>
#include <string_view>

#include "drawing_natives.h"
#include "font_package.h"
#include "handle_block.h"
#include "kernel/log.h"
#include "native_args.h"
#include "platform/drawing/text.h"
#include "plugin.h"
#include "script_strings.h"

namespace {

constexpr int32_t TD_BASELINE = 1, TD_BOTTOM = 2, TD_CENTER = 8, TD_RIGHT = 32;
constexpr size_t kTextBuffer = 33000;

// The text argument as the buffer holds it (nil is empty); valid until the
// next allocation.
std::string_view TextOf(Machine* m, Value text) {
  ScriptBytes bytes;
  if (!StringBytes(m, text, &bytes)) return {};
  // At most 32999 bytes are drawn: a longer string is cut, not refused. The view points at the
  // script's own bytes, so nothing may allocate between this call and the drawing.
  return {reinterpret_cast<const char*>(bytes.data), std::min(bytes.length, kTextBuffer - 1)};
}

// Each axis takes one choice and the first match wins: baseline beats bottom, centre beats right,
// and no flag means top left. Flags of 40 (8 + 32) therefore centre the text.
uint32_t AlignmentOf(int32_t flags) {
  uint32_t down = (flags & TD_BASELINE) != 0 ? kTextAlignBaseline
                  : (flags & TD_BOTTOM) != 0 ? kTextAlignBottom
                                             : kTextAlignTop;
  uint32_t across = (flags & TD_CENTER) != 0  ? kTextAlignCenter
                    : (flags & TD_RIGHT) != 0 ? kTextAlignRight
                                              : kTextAlignLeft;
  return down | across;
}

}  // namespace

int Native__TXTout(Machine* m) {
  NativeArgs a(m, 7);
  if (a.Nil(1)) {
    Log2D(LogInfo, "TextOut : Font is NIL\n");
    return a.Answer(a[0]);
  }
  if (a.Nil(0)) {
    Log2D(LogInfo, "TextOut : Buffer is NIL\n");
    return a.Answer(kNil);
  }
  int32_t kind = HandleKind(m, a[0]);
  if (kind != Kind2DWindow && kind != Kind2DBitmap) {
    Log2D(LogInfo, "TextOut : Parameter Win/Bitmap is type %d\n", kind);
    return a.Answer(a[0]);
  }
  const Font* font = FontOfValue(m, a[1]);
  Canvas c = CanvasOf(m, a[0]);
  if (font == nullptr) {
    Log2D(LogInfo, "Error in Text Out\n");
  } else if (c.ok) {
    DrawTextOut(c.target, *font, TextOf(m, a[6]), a.Int(2), a.Int(3), AlignmentOf(a.Int(4)),
                static_cast<uint32_t>(a.Int(5)) & 0xFFFFFF);
    Drawn(c);
  }
  return a.Answer(a[0]);
}

int Native__DRAWrectangleText(Machine* m) {
  NativeArgs a(m, 9);
  const Font* font = FontOfValue(m, a[1]);
  if (a.Nil(0) || font == nullptr || a.Nil(8)) return a.Answer(a[0]);
  Canvas c = CanvasOf(m, a[0]);
  if (!c.ok) return a.Answer(a[0]);
  int32_t flags = a.Int(7) & 0xFF;
  uint32_t format = kTextFormatWordBreak | kTextFormatEditControl;
  if ((flags & TD_BOTTOM) != 0) format |= kTextFormatBottom;
  if ((flags & TD_CENTER) != 0)
    format |= kTextFormatCenter;
  else if ((flags & TD_RIGHT) != 0)
    format |= kTextFormatRight;
  // Widened to 64 bits before the sums, so that a corner near the 32-bit limit cannot overflow: x
  // = 2147483647 with a width of 1 gives 2147483648.
  int64_t x = a.Int(2), y = a.Int(3);
  DrawTextInBox(c.target, *font, TextOf(m, a[8]), x, y, x + a.Int(4), y + a.Int(5), format,
                static_cast<uint32_t>(a.Int(6)) & 0xFFFFFF);
  Drawn(c);
  return a.Answer(a[0]);
}
