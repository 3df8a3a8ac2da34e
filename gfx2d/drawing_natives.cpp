/*
 * Draws figures and copies pixels for scripts, into a window's client pixels or a bitmap's DIB. A
 * native reads its arguments by position, resolves its objects to a Canvas, draws only when that
 * canvas is ok, and lets Drawn report a change to a window. Plain copies go through Transfer,
 * which clips first; stretching walks its own rectangles, and a window that simulates transparency
 * is composed in its snapshot before the copy. A Canvas only points at pixels, so it must not be
 * kept.
 */
#include "drawing_natives.h"

#include <algorithm>
#include <vector>

#include "bitmap.h"
#include "bitmap_copy.h"
#include "handle_block.h"
#include "platform/display/compose.h"
#include "platform/display/screen.h"
#include "platform/drawing/figures.h"
#include "platform/handles/address_table.h"
#include "platform/messages/window_state.h"
#include "plugin.h"
#include "transparency.h"
#include "window_composition.h"

Canvas CanvasOfRecord(int32_t* record) {
  Canvas c;
  if (record == nullptr || record[BitmapPixels] == 0) return c;
  // Must run before BitmapDib is read, since it makes the DIB when the record has none yet. If the
  // lookup still finds nothing, the canvas stays not ok.
  MakeBitmapDib(record);
  if (DibSection* dib = DibGet(static_cast<uint32_t>(record[BitmapDib]))) {
    c.target = DrawTargetOfDib(*dib);
    c.ok = true;
  }
  return c;
}

Canvas CanvasOf(Machine* m, Value object) {
  Canvas c;
  switch (HandleKind(m, object)) {
    case Kind2DWindow: {
      WndHandle w = ObjectWindow(m, object);
      // A zero window handle is not asked for pixels; like a window without a surface, it leaves
      // the canvas not ok.
      if (Surface* s = w == 0 ? nullptr : WndClientPixels(w)) {
        c.target = DrawTargetOfPixels(s->data(), s->width(), s->height());
        c.ok = c.window = true;
      }
      break;
    }
    case Kind2DBitmap: return CanvasOfRecord(BitmapRecordOf(m, object));
    default: break;
  }
  return c;
}

void Drawn(const Canvas& c) {
  // A bitmap has nothing on the screen to refresh, so only window canvases report.
  if (c.window) ScreenPixelsChanged();
}

namespace {

constexpr int32_t kDrawInvisible = 2;
constexpr int32_t kPolygonMaxPoints = 1024;

// Keeps the low 24 bits, so a script's -1 becomes 0xFFFFFF.
uint32_t ColourOf(const NativeArgs& args, int32_t i) { return static_cast<uint32_t>(args.Int(i)) & 0xFFFFFF; }

// style, width and colour are argument positions, not values. A width below 1 or the invisible
// style gives the default pen.
DrawPen PenOf(const NativeArgs& args, int32_t style, int32_t width, int32_t colour) {
  if (args.Int(width) < 1 || args.Int(style) == kDrawInvisible) return {};
  return {args.Int(width), ColourOf(args, colour)};
}

// Takes argument positions like PenOf; the first member says whether the figure is filled.
DrawBrush BrushOf(const NativeArgs& args, int32_t style, int32_t colour) {
  return {args.Int(style) != kDrawInvisible, ColourOf(args, colour)};
}

// Every pixel of the clipped copy from src to dst.
void Transfer(const Canvas& dst, const Canvas& src, CopyRect r) {
  // r is a copy, so clipping it leaves the caller's rectangle alone. When nothing remains, no
  // screen change is reported either.
  if (!ClipCopyRect(dst.target.width, dst.target.height, src.target.width, src.target.height, r)) return;
  for (int64_t y = 0; y < r.h; y++)
    for (int64_t x = 0; x < r.w; x++)
      DrawSetPixel(dst.target, r.dx + x, r.dy + y, DrawGetPixel(src.target, r.sx + x, r.sy + y));
  Drawn(dst);
}

// (window, bitmap) canvases for a transfer, or false when either is missing.
bool Pair(Machine* m, Value window, Value bitmap, Canvas* w, Canvas* b) {
  // The kinds are checked strictly and in this order, so callers pass the window first whichever
  // way the pixels go.
  if (HandleKind(m, window) != Kind2DWindow || HandleKind(m, bitmap) != Kind2DBitmap) return false;
  *b = CanvasOf(m, bitmap);
  *w = CanvasOf(m, window);
  return w->ok && b->ok;
}

// The snapshot record of a window that simulates transparency, or null.
int32_t* SimulatedSnapshot(Machine* m, Value window) {
  // Only the low byte of the word is the flag.
  if ((RecordWord(m, window, WindowSimulated) & 0xFF) == 0) return nullptr;
  // The record holds a table key, not a pointer. A key without an entry gives null, and the caller
  // then makes a plain copy.
  return AddressTableGetAs<int32_t>(static_cast<uint32_t>(RecordWord(m, window, WindowSnapshot)));
}

// The bitmap over the desktop behind the window, composed in the window's
// snapshot and shown from its corner to the bitmap's far corner; false when
// the pictures are not all 24-bit.
bool ComposeSimulated(Machine* m, Value window, Value bitmap, int32_t* snapshot, const Canvas& w, int64_t x,
                      int64_t y) {
  Canvas k = CanvasOfRecord(snapshot);
  PixelView kv = BitmapView(snapshot), sv = BitmapView(DesktopSnapshot()), bv = BitmapView(BitmapRecordOf(m, bitmap));
  // Decided before the window's record is written, so the caller can fall back to a plain copy
  // with nothing changed.
  if (!k.ok || kv.bytes_per_pixel != 3 || bv.bytes_per_pixel != 3) return false;
  WndPlacement placement;
  WndGetPlacement(ObjectWindow(m, window), &placement);
  // Records the window corner the snapshot is composed for.
  SetRecordWord(m, window, WindowSnapshotX, placement.restored.left);
  SetRecordWord(m, window, WindowSnapshotY, placement.restored.top);
  // The desktop picture is checked apart: without a 24-bit one nothing is composed, and the window
  // shows what its snapshot already holds.
  if (sv.pixels != nullptr && sv.bytes_per_pixel == 3)
    ComposeOverDesktop(kv, sv, bv, placement.restored.left, placement.restored.top, x, y,
                       KeyAndAlphaOfWord(RecordWord(m, window, WindowLayeredColour)),
                       RecordWord(m, window, WindowLayeredMode));
  // Starts at the window's corner, not at (x, y): a 100 by 50 bitmap at (20, 10) copies 120 by 60
  // pixels, so the strips left of and above it come from the snapshot too.
  Transfer(w, k, {0, 0, 0, 0, x + bv.width, y + bv.height});
  return true;
}

// The canvas of the first argument; false, with the line logged, for nil.
bool Target(Machine* m, const NativeArgs& args, const char* nil_line, Canvas* c) {
  // Only nil fails here. An object of another kind passes with a canvas that is not ok, so the
  // native draws nothing and answers the object.
  if (args.Nil(0)) {
    Log2D(LogInfo, "%s", nil_line);
    return false;
  }
  *c = CanvasOf(m, args[0]);
  return true;
}

}  // namespace

int Native__DRAWrectangle(Machine* m) {
  NativeArgs args{m, 10};
  Canvas c;
  if (!Target(m, args, "DrawRectangle : Buffer is NIL\n", &c)) return args.Answer(kNil);
  if (c.ok) {
    // Widened to 64 bits so that adding the width or height cannot overflow. The size becomes a
    // far corner: x 10 and width 30 give 10 and 40.
    int64_t x = args.Int(1), y = args.Int(2);
    DrawRectangle(c.target, x, y, x + args.Int(3), y + args.Int(4), PenOf(args, 5, 6, 7), BrushOf(args, 8, 9));
    Drawn(c);
  }
  return args.Answer(args[0]);
}

int Native__DRAWline(Machine* m) {
  NativeArgs args{m, 8};
  Canvas c;
  if (!Target(m, args, "DrawLine : Buffer is NIL\n", &c)) return args.Answer(kNil);
  if (c.ok) {
    DrawPoint ends[2] = {{args.Int(1), args.Int(2)}, {args.Int(3), args.Int(4)}};
    // A line without length becomes one pixel in the pen's colour, whatever the pen's width and
    // style.
    if (ends[0].x == ends[1].x && ends[0].y == ends[1].y)
      DrawSetPixel(c.target, ends[0].x, ends[0].y, ColourOf(args, 7));
    else
      DrawPolygon(c.target, ends, 2, PenOf(args, 5, 6, 7), DrawBrush{});
    Drawn(c);
  }
  return args.Answer(args[0]);
}

int Native__DRAWcircle(Machine* m) {
  NativeArgs args{m, 9};
  Canvas c;
  if (!Target(m, args, "DrawCircle : Buffer is NIL\n", &c)) return args.Answer(kNil);
  if (c.ok) {
    // The circle is the ellipse in the square around its centre: centre 50 and radius 20 span 30
    // to 70.
    int64_t x = args.Int(1), y = args.Int(2), r = args.Int(3);
    DrawEllipse(c.target, x - r, y - r, x + r, y + r, PenOf(args, 4, 5, 6), BrushOf(args, 7, 8));
    Drawn(c);
  }
  return args.Answer(args[0]);
}

int Native__DRAWpoly24(Machine* m) {
  MachineInterface* k = Kernel();
  NativeArgs args{m, 8};
  if (args.Nil(0) || args.Nil(2)) {
    Log2D(LogInfo, "(ERR) _DRAWpoly: Array of points empty or object bitmap nil\n");
    return args.Answer(kNil);
  }
  int32_t size = k->BlockSize(m, RefBlock(args[2])), n = args.Int(1);
  // The count may be smaller than the array but not larger, which keeps the reads below inside the
  // block. A wrong count answers the object, not nil.
  if (n < 1 || n > kPolygonMaxPoints || n > size) {
    Log2D(LogInfo, "(ERR) _Drawpoly : polygon size is wrong. ARRAY SIZE = %d , POINTS = %d \n", size, n);
    return args.Answer(args[0]);
  }
  // A nil element is no point.
  std::vector<DrawPoint> points;
  for (int32_t i = 0; i < n; i++) {
    Value point = k->BlockGetField(m, RefBlock(args[2]), i);
    if (point == kNil) continue;
    points.push_back(
        {ValueInt(k->BlockGetField(m, RefBlock(point), 0)), ValueInt(k->BlockGetField(m, RefBlock(point), 1))});
  }
  // Taken only after the points are read, just before drawing, because a canvas does not outlast
  // an allocation.
  Canvas c = CanvasOf(m, args[0]);
  if (c.ok) {
    DrawPolygon(c.target, points.data(), static_cast<int32_t>(points.size()), PenOf(args, 3, 4, 5),
                BrushOf(args, 6, 7));
    Drawn(c);
  }
  return args.Answer(args[0]);
}

int Native__BLTbitmap(Machine* m) {
  NativeArgs args{m, 4};
  Canvas w, b;
  if (!Pair(m, args[0], args[1], &w, &b)) return args.Answer(args[0]);
  int32_t* snapshot = SimulatedSnapshot(m, args[0]);
  // The plain copy serves both ordinary windows and a simulated one whose pictures could not be
  // composed.
  if (snapshot == nullptr || !ComposeSimulated(m, args[0], args[1], snapshot, w, args.Int(2), args.Int(3)))
    Transfer(w, b, {args.Int(2), args.Int(3), 0, 0, b.target.width, b.target.height});
  return args.Answer(args[0]);
}

int Native__STBLTbitmap(Machine* m) {
  NativeArgs args{m, 10};
  Canvas w, b;
  if (!Pair(m, args[0], args[5], &w, &b)) return args.Answer(args[0]);
  int64_t x = args.Int(1), y = args.Int(2), sx = args.Int(6), sy = args.Int(7);
  // Far corners are inclusive: x 10 and width 5 give 10 to 14.
  StretchRect r{x, y, x + args.Int(3) - 1, y + args.Int(4) - 1, sx, sy, sx + args.Int(8) - 1, sy + args.Int(9) - 1};
  // A width or height below 1 puts a far corner before its near one (width 0 at x 10 ends at 9),
  // and nothing is drawn.
  if (r.dx2 < r.dx1 || r.dy2 < r.dy1 || r.sx2 < r.sx1 || r.sy2 < r.sy1) return args.Answer(args[0]);
  if (!ClipStretchRect(w.target.width, w.target.height, b.target.width, b.target.height, r))
    return args.Answer(args[0]);
  // Visits destination pixels and supplies the source column and row for each, so source pixels
  // may repeat or be skipped.
  StretchWalk(r, [&](int64_t dx, int64_t dy, int64_t column, int64_t row) {
    DrawSetPixel(w.target, dx, dy, DrawGetPixel(b.target, column, row));
  });
  Drawn(w);
  return args.Answer(args[0]);
}

int Native__CPWbitmap(Machine* m) {
  NativeArgs args{m, 8};
  if (args.Nil(0) || args.Nil(3)) {
    Log2D(LogInfo, "_copy_bitmap_to_win : The window Obj or the bitmap is NIL\n");
    return args.Answer(args[0]);
  }
  Canvas w, b;
  if (Pair(m, args[0], args[3], &w, &b))
    Transfer(w, b, {args.Int(1), args.Int(2), args.Int(4), args.Int(5), args.Int(6), args.Int(7)});
  return args.Answer(args[0]);
}

int Native__BLTwindow(Machine* m) {
  NativeArgs args{m, 8};
  if (args.Nil(0) || args.Nil(3)) {
    Log2D(LogInfo, "_copy_win_to_bitmap : The window Obj or the bitmap is NIL\n");
    return args.Answer(args[0]);
  }
  Canvas w, b;
  // The bitmap is the first argument here and the window the fourth, hence the swapped positions.
  if (Pair(m, args[3], args[0], &w, &b))
    Transfer(b, w, {args.Int(1), args.Int(2), args.Int(4), args.Int(5), args.Int(6), args.Int(7)});
  return args.Answer(args[0]);
}

int Native__CAPTUREscreen(Machine* m) {
  NativeArgs args{m, 5};
  Canvas b;
  if (!Target(m, args, "_CAPTUREscreen : Bitmap object is NIL\n", &b)) return args.Answer(kNil);
  if (!b.ok) return args.Answer(args[0]);
  // A negative corner moves to 0 without shortening the size: x -10 with width 50 captures columns
  // 0 to 49 when the bitmap and the screen are that wide.
  int64_t x = std::max(args.Int(1), 0), y = std::max(args.Int(2), 0);
  int64_t w = std::min(args.Int(3), b.target.width), h = std::min(args.Int(4), b.target.height);
  if (w < 1 || h < 1) return args.Answer(kNil);
  Surface screen{0, 0, 0};
  ScreenCopy(&screen);
  Canvas s;
  // s points into screen's pixels, so screen has to live until the copy is done.
  s.target = DrawTargetOfPixels(screen.data(), screen.width(), screen.height());
  // The copy is clipped to the screen: from past its edge nothing comes.
  Transfer(b, s, {0, 0, x, y, std::min<int64_t>(w, screen.width() - x), std::min<int64_t>(h, screen.height() - y)});
  return args.Answer(args[0]);
}
