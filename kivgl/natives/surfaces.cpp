/*
 * Creates, shows, fills, measures, copies and releases the surfaces scripts draw on. HardwareMode
 * picks the form: a 24-bit DIB held by a 2D bitmap object, or an OpenGL context with a window of
 * its own. The object types must be found by FindObjectTypes2D before surfaces are created. The
 * fullscreen mark and the count of other surfaces exclude each other: creation checks them and
 * release must set them back. The copies cut their rectangle to both sides first, then move pixels
 * between top-first bitmaps and OpenGL's bottom-first rows.
 */
#include "surfaces.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "bitmaps2d.h"
#include "conventions.h"
#include "engine/modes.h"
#include "gl_contexts.h"
#include "kernel/records2d.h"
#include "platform/display/compose.h"
#include "platform/display/display.h"
#include "platform/display/screen.h"
#include "platform/drawing/copy_rect.h"
#include "platform/drawing/dib.h"
#include "platform/gl/gl.h"
#include "platform/handles/address_table.h"
#include "platform/messages/window_state.h"

namespace {

// Set before the fullscreen surface is created; cleared on failure, on release and on reset.
bool g_fullscreen = false;
// Live surfaces other than the fullscreen one, which is tracked by its mark alone.
int32_t g_surface_count = 0;
int32_t g_bitmap_type = -1;  // "OBJTYPBITMAP"
int32_t g_window_type = -1;  // "OBJTYPWINDOW"

constexpr int32_t kWindowedFlags = 320;  // WN_MENU + WN_MINBOX

MachineInterface* K() { return KivKernel(); }

// The first byte, blue, goes to the high bits, which matches script colours with red in the low
// byte: bytes 1, 2, 3 give 65536 + 512 + 3 = 66051.
int32_t BgrKey(const uint8_t* p) { return (p[0] << 16) | (p[1] << 8) | p[2]; }

// The DIB section of a software surface (a record of 14 words); -1 on failure.
int32_t MakeSurfaceDib(int32_t* record) {
  uint32_t dib = DibCreate(record[BitmapWidth], record[BitmapHeight], 24, nullptr);
  DibSection* section = DibGet(dib);
  // Record words have 32 bits, so the pixel pointer is kept as a number from the address table.
  // That number has to be removed when the section goes.
  uint32_t bits = section == nullptr ? 0 : AddressTableAdd(section->bits);
  if (bits == 0) {
    LogKiv(LogInfo, "BITMAP ERROR WIN32 Num %d", section == nullptr ? DibLastError() : kDibErrorNoMemory);
    DibDelete(dib);
    return -1;
  }
  section->bits[0] = 0;
  record[BitmapPixels] = static_cast<int32_t>(bits);
  record[BitmapBitsPerPixel] = section->bits_per_pixel;
  record[BitmapBytesPerPixel] = section->bits_per_pixel / 8;
  // Rounded up to a multiple of 4: a pitch of 15 becomes 16, and 16 stays 16.
  record[BitmapPitch] = (section->pitch + 3) / 4 * 4;
  record[BitmapReserved7] = 0;
  record[BitmapDib] = static_cast<int32_t>(dib);
  // The object's handle is a kernel number, as the 2D plug-in's bitmaps'
  // are: a DIB handle could equal one of theirs.
  record[BitmapId] = K()->NewUniqueNumber();
  return static_cast<int32_t>(dib);
}

// The software surface's bitmap object with the channel on the stack top;
// 0 with the value (or nil) in the channel's place, -1 when the heap is full.
int CreateSoftSurface(Machine* m, int32_t width, int32_t height) {
  MachineInterface* k = K();
  // A refused size isn't an error of the machine: the script gets nil in the channel's place and
  // the call returns 0.
  if (width <= 0 || height <= 0 || width > kMaxWindowExtent || height > kMaxWindowExtent) {
    k->StackPoke(m, 0, kNil);
    return 0;
  }
  int32_t handle = k->BlockAlloc(m, kHandleBlock2DFields, 1);
  if (handle < 0 || k->StackPush(m, RefValue(handle)) != 0) return -1;
  for (int32_t i = 0; i < kHandleBlock2DFields; i++) k->BlockSetField(m, handle, i, kNil);
  k->BlockSetField(m, handle, Handle2DKind, IntValue(Kind2DBitmap));
  int32_t record = k->BlockAllocZero(m, kBitmapRecordFields, 0);
  if (record < 0) return -1;
  // The handle block went on the stack before this second allocation, and its number is read back
  // from there, so nothing relies on the old number surviving the allocation.
  handle = RefBlock(k->StackPeek(m, 0));
  k->BlockSetField(m, handle, Handle2DRecord, RefValue(record));
  int32_t* r = RecordWords(m, record);
  r[BitmapWidth] = width, r[BitmapHeight] = height, r[BitmapBitsPerPixel] = 24, r[BitmapBytesPerPixel] = 3;
  // No DIB means nil for the script: the handle is dropped and the channel's slot overwritten.
  if (MakeSurfaceDib(r) < 0) {
    k->StackPull(m);
    k->StackPoke(m, 0, kNil);
    return 0;
  }
  int32_t id = r[BitmapId];
  int rc = k->ObjectCreate(m, g_bitmap_type, id, 0, 0);
  if (rc != 0) {
    // No object will ever release the section.
    DibDelete(static_cast<uint32_t>(r[BitmapDib]));
    AddressTableRemove(static_cast<uint32_t>(r[BitmapPixels]));
    r[BitmapDib] = r[BitmapPixels] = 0;
    return rc;
  }
  // Counted only once the object exists, so the failures above need no correction of the count.
  g_surface_count++;
  return 0;
}

// The hardware record of a surface value, -1 for nil.
int32_t GlRecord(Value surface) { return ValueIsRef(surface) ? RefBlock(surface) : -1; }

bool Released(Machine* m, int32_t record) {
  // A surface is usable only with its device context, its rendering context and its window
  // together; a negative record, from a nil value, counts as released.
  return record < 0 || GlRecordWord(m, record, GlSurfaceDc) == 0 || GlRecordWord(m, record, GlSurfaceContext) == 0 ||
         GlRecordWord(m, record, GlSurfaceWindow) == 0;
}

// The fullscreen window's ObjWin with the channel on the stack below the
// surface; 0, or ErrMemory with its line logged.
int MakeFullscreenWindow(Machine* m, WndHandle window, int32_t width, int32_t height) {
  MachineInterface* k = K();
  Value channel = k->StackPeek(m, 1);
  int32_t handle = k->BlockAllocZero(m, kHandleBlock2DFields, 1);
  if (handle < 0 || k->StackPush(m, RefValue(handle)) != 0) {
    LogKiv(LogDebug, "_create_window : Error in Alloc OpenGL memory\n");
    return -1;
  }
  int32_t record = k->BlockAllocZero(m, kWindowRecordFields, 0);
  if (record < 0) {
    LogKiv(LogInfo, "_create_window: Error in Alloc OpenGL MEmory\n");
    return -1;
  }
  handle = RefBlock(k->StackPeek(m, 0));
  k->BlockSetField(m, handle, Handle2DKind, IntValue(Kind2DWindow));
  k->BlockSetField(m, handle, Handle2DParent, kNil);
  k->BlockSetField(m, handle, Handle2DRecord, RefValue(record));
  k->BlockSetField(m, handle, Handle2DSource, kNil);
  int32_t* w = RecordWords(m, record);
  w[WindowWidth] = width, w[WindowHeight] = height, w[WindowFlags] = kWindowedFlags;
  w[WindowHandle] = static_cast<int32_t>(window);
  // Smallest and largest tracking sizes are equal, which pins the window to the size it was made
  // with.
  w[WindowMinTrackWidth] = w[WindowMaxTrackWidth] = width;
  w[WindowMinTrackHeight] = w[WindowMaxTrackHeight] = height;
  // [channel, ObjWin] for the object; the surface stays below.
  Value objwin = k->StackPull(m);
  // The stack goes from channel, surface, ObjWin to channel, surface, channel, ObjWin. Creating
  // the object turns the upper pair into one value, which is pulled, so the caller finds channel
  // and surface as before.
  channel = k->StackPeek(m, 1);
  if (k->StackPush(m, channel) != 0 || k->StackPush(m, objwin) != 0) return -1;
  k->ObjectCreate(m, g_window_type, static_cast<int32_t>(window), g_window_type, 0);
  k->StackPull(m);
  return 0;
}

// The script's window value is field 0 of the kernel object found by the window handle; nil when
// there is no such object.
Value FullscreenWindowValue(Machine* m, int32_t record) {
  int32_t object = K()->ObjectFindByHandle(m, g_window_type, GlRecordWord(m, record, GlSurfaceWindow));
  return object < 0 ? kNil : K()->BlockGetField(m, object, 0);
}

// The client size of a hardware surface after BeginSurface2D, false when
// released.
bool Begin(Machine* m, Value surface, int64_t* w, int64_t* h) {
  // Besides giving the size, a successful call leaves this surface's context current. With two
  // surfaces the last call wins, so the one to be read or drawn must be begun again just before.
  WndHandle window = 0;
  int32_t record = GlRecord(surface);
  if (record < 0 || !BeginSurface2D(m, record, nullptr, &window, nullptr)) return false;
  Rect client = WndClientRect(window);
  *w = client.width(), *h = client.height();
  return true;
}

void PixelStoreOrder() {
  Gl().PixelStorei(GL_PACK_LSB_FIRST, 0);
  Gl().PixelStorei(GL_UNPACK_LSB_FIRST, 0);
  // Rows in the byte vectors are packed without padding. Five RGB pixels take 15 bytes, where
  // OpenGL's default alignment of 4 would step 16 and skew the picture.
  Gl().PixelStorei(GL_PACK_ALIGNMENT, 1);
  Gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

// Draws a w x h RGBA block (bottom row first) at (x, y) of the current
// surface, its top-left corner there; with the alpha test when keyed.
void DrawBlock(int64_t x, int64_t y, int64_t w, int64_t h, const std::vector<uint8_t>& rgba, bool keyed,
               float reference) {
  const GlCalls& gl = Gl();
  // The raster position is the block's lower-left corner and y grows downwards: a block 10 high at
  // y = 20 starts at 30. OpenGL draws nothing at all when this position falls outside the view, so
  // callers must clip first.
  gl.RasterPos2i(static_cast<GLint>(x), static_cast<GLint>(y + h));
  if (keyed) {
    gl.Enable(GL_ALPHA_TEST);
    // Only pixels whose alpha equals the reference pass the test, so the caller must have written
    // its kept pixels with exactly that alpha. Blending is off so that they replace what lies
    // below.
    gl.AlphaFunc(GL_EQUAL, reference);
    gl.Disable(GL_BLEND);
  }
  gl.DrawPixels(static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  if (keyed) gl.Disable(GL_ALPHA_TEST);
}

// Nil and -1 both mean that there is no key. SoftCopy tests for nil alone, yet -1 has the same
// effect there, since BgrKey is never negative.
bool Keyed(Value key) { return key != kNil && ValueInt(key) != -1; }

// The software copies: _CPbitmap24's clipped, keyed copy between 24-bit bitmaps.
int SoftCopy(Machine* m, const Args& args) {
  if (args.Nil(0)) {
    LogKiv(LogInfo, "PaintBuffer : Window object is NIL\n");
    return args.Answer(kNil);
  }
  if (args.Nil(3)) {
    LogKiv(LogInfo, "PaintBuffer : Buffer object is NIL\n");
    return args.Answer(args[0]);
  }
  Pixels dst = PixelsOf(m, args[0]), src = PixelsOf(m, args[3]);
  // The loops below step 3 bytes a pixel, so both bitmaps must have 24 bits. Otherwise nothing is
  // copied and the destination is still the answer.
  if (dst.data == nullptr || src.data == nullptr || dst.bits != 24 || src.bits != 24) return args.Answer(args[0]);
  CopyRect r{args.Int(1), args.Int(2), args.Int(4), args.Int(5), args.Int(6), args.Int(7)};
  if (!ClipCopyRect(dst.width, dst.height, src.width, src.height, r)) return args.Answer(args[0]);
  bool keyed = !args.Nil(8);
  int32_t key = args.Int(8);
  for (int64_t j = 0; j < r.h; j++) {
    uint8_t* d = dst.at(r.dx, r.dy + j);
    const uint8_t* s = src.at(r.sx, r.sy + j);
    if (!keyed) {
      // Source and destination may be the same bitmap with overlapping rows, which memmove allows
      // and memcpy doesn't.
      std::memmove(d, s, static_cast<size_t>(r.w * 3));
      continue;
    }
    // A pixel equal to the key is skipped, leaving the destination's own pixel in view.
    for (int64_t i = 0; i < r.w; i++, d += 3, s += 3)
      if (BgrKey(s) != key) d[0] = s[0], d[1] = s[1], d[2] = s[2];
  }
  return args.Answer(args[0]);
}

// A failed fullscreen creation gives the mark and the mode back.
void FullscreenFailed() {
  g_fullscreen = false;
  DisplayModeRestore();
}

}  // namespace

bool FullscreenSurfaceActive() { return g_fullscreen; }
int32_t SurfaceCount() { return g_surface_count; }
// Resets the marks only; no surface, window or display mode is released here.
void ResetSurfaceState() { g_fullscreen = false, g_surface_count = 0; }

void FindObjectTypes2D() {
  g_bitmap_type = K()->ObjectTypeFind(kBitmapObjectTypeName);
  g_window_type = K()->ObjectTypeFind("OBJTYPWINDOW");
}

int ReleaseSurfaceObject(Machine* m, int32_t, Value surface) {
  int32_t record = GlRecord(surface);
  if (record < 0) return 0;
  int32_t kind = GlRecordWord(m, record, GlSurfaceKind);
  auto dc = static_cast<uint32_t>(GlRecordWord(m, record, GlSurfaceDc));
  auto context = static_cast<uint32_t>(GlRecordWord(m, record, GlSurfaceContext));
  auto window = static_cast<WndHandle>(GlRecordWord(m, record, GlSurfaceWindow));
  // A record already emptied stops here, so a second release can't lower the count or restore the
  // mode again.
  if (dc == 0 && context == 0 && window == 0) return 0;
  LogKiv(LogInfo, "\n------ Starting destroy of surface..\n");
  if (kind == kGlSurfaceFullscreen) {
    g_fullscreen = false;
    DisplayModeRestore();
  } else {
    g_surface_count--;
  }
  if (context != 0) {
    // The context is taken off the thread before it is deleted. The device context follows, and
    // the window goes last because the device context belongs to it.
    if (!GlMakeCurrent(0, 0)) LogKiv(LogInfo, "------ Can't set the current rendering context to NULL ! ------\n");
    if (!GlDeleteContext(context)) LogKiv(LogInfo, "------ Can't delete rendering context ! ------\n");
  }
  if (dc != 0 && !GlReleaseDc(window, dc)) LogKiv(LogInfo, "------ Can't release device context ! ------\n");
  // A window already being destroyed (its parent closing) goes by itself.
  if (window != GlWindowBeingDestroyed()) {
    if (kind != kGlSurfaceFullscreen && !WndSetParent(window, Globals().main_window))
      LogKiv(LogInfo, "------ Can't set the window parent ! ------\n");
    if (kind != kGlSurfaceFullscreen) {
      // The fullscreen window may have a kernel object of its own from MakeFullscreenWindow.
      // Destroying by that object lets the script's window go along; without one the window is
      // destroyed directly.
      if (!WndDestroy(window)) LogKiv(LogInfo, "------ Can't destroy the window ! ------\n");
    } else if (g_window_type >= 0 && K()->ObjectFindByHandle(m, g_window_type, static_cast<int32_t>(window)) >= 0) {
      K()->ObjectDestroyByHandle(m, g_window_type, static_cast<int32_t>(window));
    } else {
      WndDestroy(window);
    }
  }
  // No context is current after the deletion above, so the main one is put back for the drawing
  // that follows.
  const MainGlContext& main = MainContext();
  if (main.context != 0 && !GlMakeCurrent(main.dc, main.context))
    LogKiv(LogInfo, "------ Can't set the current rendering context to MAINcontext ! ------\n");
  LogKiv(LogInfo, "------ .. surface destroyed\n\n");
  // Emptying the three words marks the record as released for scripts that still hold the surface.
  for (int32_t w : {GlSurfaceDc, GlSurfaceContext, GlSurfaceWindow}) K()->BlockSetField(m, record, w, kNil);
  return 0;
}

int Native__CRsurface(Machine* m) {
  MachineInterface* k = K();
  // Arguments come off the stack in reverse, so height is pulled before width; the channel stays
  // on top.
  int32_t height = ValueInt(k->StackPull(m)), width = ValueInt(k->StackPull(m));
  if (!HardwareMode) return CreateSoftSurface(m, width, height);
  WndHandle window = 0;
  // No child surface is made while a fullscreen one is active; the -1 leads to the same nil answer
  // as a failed creation.
  int32_t record = g_fullscreen ? -1 : CreateChildGlSurface(m, width, height, &window);
  if (record < 0) {
    k->StackPoke(m, 0, kNil);
    return 0;
  }
  if (k->StackPush(m, RefValue(record)) != 0) return -1;
  int rc = k->ObjectCreate(m, Globals().surface_type, static_cast<int32_t>(window), -1, -1);
  if (rc != 0) return rc;
  g_surface_count++;
  return 0;
}

int Native__CRfullscreenSurface(Machine* m) {
  MachineInterface* k = K();
  int32_t height = ValueInt(k->StackPull(m)), width = ValueInt(k->StackPull(m));
  // Fullscreen needs hardware mode and no other live surface, child or fullscreen.
  if (g_surface_count != 0 || g_fullscreen || !HardwareMode) {
    k->StackPoke(m, 0, kNil);
    return 0;
  }
  // Marked before the creation, so FullscreenSurfaceActive already answers true while the window
  // is being made.
  g_fullscreen = true;
  int32_t record = CreateFullscreenGlSurface(m, width, height);
  if (record < 0) {
    FullscreenFailed();
    k->StackPoke(m, 0, kNil);
    return 0;
  }
  WndHandle window = static_cast<WndHandle>(GlRecordWord(m, record, GlSurfaceWindow));
  // [channel, surface]; the channel stays below for the window's object.
  if (k->StackPush(m, k->StackPeek(m, 0)) != 0 || k->StackPush(m, RefValue(record)) != 0) {
    // No object owns the record yet, so it is released by hand, which also clears the mark and
    // restores the display mode.
    ReleaseSurfaceObject(m, 0, RefValue(record));
    return -1;
  }
  // Takes the upper channel and the surface and leaves the surface, so the stack is channel,
  // surface, as MakeFullscreenWindow expects.
  k->ObjectCreate(m, Globals().surface_type, 0, -1, -1);
  if (MakeFullscreenWindow(m, window, width, height) != 0) {
    Value surface = k->StackPeek(m, 0);
    k->ObjectDestroyByValue(m, Globals().surface_type, surface);
    return -1;
  }
  // The surface replaces the channel as the one result.
  Value surface = k->StackPull(m);
  k->StackPoke(m, 0, surface);
  return 0;
}

int Native__GETwindowFromFullscreenSurface(Machine* m) {
  Args args{m, 1};
  int32_t record = GlRecord(args[0]);
  if (record < 0 || !HardwareMode || GlRecordWord(m, record, GlSurfaceKind) != kGlSurfaceFullscreen)
    return args.Answer(kNil);
  return args.Answer(FullscreenWindowValue(m, record));
}

int Native__GETsurfaceState(Machine* m) {
  // 0 while a fullscreen surface is active, 1 with at least one other surface, 2 with none.
  int32_t state = g_fullscreen ? 0 : g_surface_count != 0 ? 1 : 2;
  return Args{m, 0}.Answer(IntValue(state));
}

int Native__DSsurface(Machine* m) {
  Args args{m, 1};
  if (HardwareMode) {
    if (args.Nil(0)) return args.Answer(kNil);
    // The count isn't touched here in hardware mode: ReleaseSurfaceObject lowers it.
    K()->ObjectDestroyByValue(m, Globals().surface_type, args[0]);
    return args.Answer(IntValue(0));
  }
  if (!args.Nil(0)) {
    int32_t* r = RecordWords(m, Record2D(m, args[0]));
    // The object is looked up by its id first, so destroying a software surface twice lowers the
    // count once.
    if (r != nullptr && K()->ObjectFindByHandle(m, g_bitmap_type, r[BitmapId]) >= 0) {
      K()->ObjectDestroyByHandle(m, g_bitmap_type, r[BitmapId]);
      g_surface_count--;
    }
  }
  return args.Answer(IntValue(0));
}

int Native__FILLsurface(Machine* m) {
  Args args{m, 2};
  int32_t colour = args.Int(1);
  float red = static_cast<float>(colour & 255) / 255, green = static_cast<float>((colour >> 8) & 255) / 255,
        blue = static_cast<float>((colour >> 16) & 255) / 255;
  if (HardwareMode) {
    if (!MakeSurfaceCurrent(m, args[0])) return args.Answer(args[0]);
    const GlCalls& gl = Gl();
    // The colour goes to the back buffer and shows only after the buffers are swapped by one of
    // the BLT natives.
    gl.DrawBuffer(GL_BACK);
    gl.ClearColor(red, green, blue, 0);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    return args.Answer(args[0]);
  }
  return args.Answer(FillSoftSurface(m, args[0], colour) ? args[0] : kNil);
}

bool MakeSurfaceCurrent(Machine* m, Value surface) {
  int32_t record = GlRecord(surface);
  if (Released(m, record)) return false;
  auto dc = static_cast<uint32_t>(GlRecordWord(m, record, GlSurfaceDc));
  auto context = static_cast<uint32_t>(GlRecordWord(m, record, GlSurfaceContext));
  // The switch is made only when another context is current.
  if (GlCurrentContext() != context) GlMakeCurrent(dc, context);
  return true;
}

bool FillSoftSurface(Machine* m, Value surface, int32_t colour) {
  Pixels p = PixelsOf(m, surface);
  if (p.data == nullptr) return false;
  for (int32_t y = 0; y < p.height; y++)
    for (int32_t x = 0; x < p.width; x++) {
      uint8_t* px = p.at(x, y);
      // Bytes are stored blue, green, red: colour 255, pure red, becomes 0, 0, 255.
      px[0] = static_cast<uint8_t>(colour >> 16), px[1] = static_cast<uint8_t>(colour >> 8),
      px[2] = static_cast<uint8_t>(colour);
    }
  return true;
}

// The view points at the bitmap's own pixels and copies nothing, so it must not outlive the
// bitmap.
int BitmapViewFromValue(Machine* m, BitmapView* view, Value bitmap) {
  if (bitmap == kNil) return -1;
  Pixels p = PixelsOf(m, bitmap);
  if (p.data == nullptr) return -1;
  *view = {p.data, p.pitch, p.width, p.height};
  return 0;
}

int Native__GETsurfaceSize(Machine* m) {
  Args args{m, 1};
  if (HardwareMode) {
    int64_t w, h;
    // The size is that of the window's client area, which BLTsurface changes when it moves the
    // window, not the size asked for at creation.
    if (args.Nil(0) || !Begin(m, args[0], &w, &h)) return args.Answer(kNil);
    return args.AnswerTuple({IntValue(static_cast<int32_t>(w)), IntValue(static_cast<int32_t>(h))});
  }
  if (args.Nil(0)) {
    LogKiv(LogInfo, "GetBitmapWSize : Bitmap object is NIL\n");
    return args.AnswerTuple({kNil, kNil});
  }
  int32_t* r = RecordWords(m, Record2D(m, args[0]));
  if (r == nullptr) return args.Answer(kNil);
  return args.AnswerTuple({IntValue(r[BitmapWidth]), IntValue(r[BitmapHeight])});
}

int Native__BLTsurface(Machine* m) {
  Args args{m, 8};
  if (args.Nil(0) || args.Nil(3)) return args.Answer(HardwareMode ? kNil : args[0]);
  int32_t* win = RecordWords(m, Record2D(m, args[0]));
  auto parent = static_cast<WndHandle>(win == nullptr ? 0 : win[WindowHandle]);
  int64_t x = args.Int(1), y = args.Int(2), w = args.Int(6), h = args.Int(7);
  if (HardwareMode) {
    int32_t record = GlRecord(args[3]);
    if (GlRecordWord(m, record, GlSurfaceKind) == kGlSurfaceFullscreen || Released(m, record) || parent == 0)
      return args.Answer(kNil);
    auto window = static_cast<WndHandle>(GlRecordWord(m, record, GlSurfaceWindow));
    auto dc = static_cast<uint32_t>(GlRecordWord(m, record, GlSurfaceDc));
    // The surface's window moves into the target window the first time it is shown there, or when
    // the target changes; later calls only place it.
    if (WndParent(window) != parent) {
      WndSetParent(window, parent);
      WndShowWindow(window, kShowNormal);
    }
    // The window keeps to the layer's bounds; the buffer follows it.
    auto clamp = [](int64_t v) {
      return static_cast<int>(std::clamp<int64_t>(v, -kMaxWindowExtent, kMaxWindowExtent));
    };
    WndMove(window, clamp(x), clamp(y), clamp(w), clamp(h), true);
    // The context is made current for its own device context before the swap brings the back
    // buffer to the screen.
    GlMakeCurrent(dc, static_cast<uint32_t>(GlRecordWord(m, record, GlSurfaceContext)));
    GlSwapBuffers(dc);
    return args.Answer(args[0]);
  }
  Pixels p = PixelsOf(m, args[3]);
  Surface* client = parent == 0 ? nullptr : WndClientPixels(parent);
  if (p.data == nullptr || client == nullptr) return args.Answer(args[0]);
  // Unlike the hardware path, which shows the whole buffer, the software path copies from the
  // source offset in arguments 4 and 5.
  CopyRect r{x, y, args.Int(4), args.Int(5), w, h};
  if (ClipCopyRect(client->width(), client->height(), p.width, p.height, r)) {
    for (int64_t j = 0; j < r.h; j++) {
      const uint8_t* s = p.at(r.sx, r.sy + j);
      for (int64_t i = 0; i < r.w; i++, s += 3)
        client->Set(static_cast<int>(r.dx + i), static_cast<int>(r.dy + j),
                    (static_cast<uint32_t>(s[2]) << 16) | (s[1] << 8) | s[0]);
    }
    // Reported only when pixels were really written; a rectangle clipped away changes nothing on
    // the screen.
    ScreenPixelsChanged();
  }
  return args.Answer(args[0]);
}

int Native__BLTsurfaceFullScreen(Machine* m) {
  Args args{m, 1};
  int32_t record = GlRecord(args[0]);
  if (record < 0 || !HardwareMode || GlRecordWord(m, record, GlSurfaceKind) != kGlSurfaceFullscreen)
    return args.Answer(kNil);
  // After a release the device context is 0, and the swap is skipped.
  if (auto dc = static_cast<uint32_t>(GlRecordWord(m, record, GlSurfaceDc)); dc != 0) {
    GlMakeCurrent(dc, static_cast<uint32_t>(GlRecordWord(m, record, GlSurfaceContext)));
    GlSwapBuffers(dc);
  }
  return args.Answer(FullscreenWindowValue(m, record));
}

int Native__Bitmap2Surface(Machine* m) {
  Args args{m, 9};
  if (!HardwareMode) return SoftCopy(m, args);
  // Argument 8, the key, may be nil and is left out of this test.
  for (int32_t i = 0; i < 8; i++)
    if (args.Nil(i)) return args.Answer(args[0]);
  Pixels b = PixelsOf(m, args[3]);
  int64_t W, H;
  if (b.data == nullptr || b.bits != 24 || !Begin(m, args[0], &W, &H)) return args.Answer(args[0]);
  int64_t x = args.Int(1), y = args.Int(2), xs = args.Int(4), ys = args.Int(5), w = args.Int(6), h = args.Int(7);
  if (x > W || y > H - 1) return args.Answer(args[0]);
  if (x < 0) xs += x, x = 0;
  if (y < 0) ys += y, y = 0;
  if (x + w > W) w = W - x;
  // With H = 100, y = 90 and h = 20, h becomes 9 and rows 90 to 98 are drawn.
  if (y + h > H - 1) h = H - 1 - y;  // the last client row is never drawn
  if (xs < 0) w += xs, xs = 0;
  if (ys < 0) h += ys, ys = 0;
  if (xs + w > b.width) w = b.width - xs;
  if (ys + h > b.height) h = b.height - ys;
  // The cuts can leave nothing or go negative; this test must precede the buffer's size
  // calculation.
  if (w <= 0 || h <= 0) return args.Answer(args[0]);
  bool keyed = Keyed(args[8]);
  int32_t key = args.Int(8);
  std::vector<uint8_t> rgba(static_cast<size_t>(w * h * 4));
  for (int64_t j = 0; j < h; j++) {
    // Source rows are taken from the last to the first, since DrawBlock wants the bottom row
    // first: for h = 3 and ys = 0 the order is 2, 1, 0.
    const uint8_t* s = b.at(xs, ys + h - 1 - j);
    uint8_t* d = &rgba[static_cast<size_t>(j * w * 4)];
    for (int64_t i = 0; i < w; i++, s += 3, d += 4)
      d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = keyed && BgrKey(s) == key ? 0 : 255;
  }
  PixelStoreOrder();
  // Kept pixels carry alpha 255, which is the reference 1.0; those of the key carry 0 and fail the
  // test.
  DrawBlock(x, y, w, h, rgba, keyed, 1.0f);
  return args.Answer(args[0]);
}

int Native__Surface2Bitmap(Machine* m) {
  Args args{m, 9};
  if (!HardwareMode) return SoftCopy(m, args);
  for (int32_t i = 0; i < 8; i++)
    if (args.Nil(i)) return args.Answer(args[0]);
  Pixels b = PixelsOf(m, args[0]);
  if (b.data == nullptr || b.bits != 24) return args.Answer(args[0]);
  int64_t x = args.Int(1), y = args.Int(2), xs = args.Int(4), ys = args.Int(5), w = args.Int(6), h = args.Int(7);
  if (x > b.width || y > b.height) return args.Answer(args[0]);
  if (x < 0) xs += x, x = 0;
  if (y < 0) ys += y, y = 0;
  if (x + w > b.width) w = b.width - x;
  if (y + h > b.height) h = b.height - y;
  int64_t W, H;
  if (!Begin(m, args[3], &W, &H)) return args.Answer(args[0]);
  if (xs < 0) w += xs, xs = 0;
  if (ys < 0) h += ys, ys = 0;
  if (xs + w > W) w = W - xs;
  if (ys + h > H - 1) h = H - 1 - ys;
  if (w <= 0 || h <= 0) return args.Answer(args[0]);
  // Three bytes a pixel without row padding, which needs the pack alignment of 1 set by
  // PixelStoreOrder.
  std::vector<uint8_t> rgb(static_cast<size_t>(w * h * 3));
  PixelStoreOrder();
  // Scripts rely on the source rows counted from the surface's bottom.
  Gl().ReadPixels(static_cast<GLint>(xs), static_cast<GLint>(ys), static_cast<GLsizei>(w), static_cast<GLsizei>(h),
                  GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  b = PixelsOf(m, args[0]);
  bool keyed = Keyed(args[8]);
  int32_t key = args.Int(8);
  for (int64_t j = 0; j < h; j++) {
    // The rows read come bottom first and the bitmap runs top first: for h = 3, bitmap row 0 takes
    // the read row 2.
    const uint8_t* s = &rgb[static_cast<size_t>((h - 1 - j) * w * 3)];
    uint8_t* d = b.at(x, y + j);
    for (int64_t i = 0; i < w; i++, s += 3, d += 3) {
      // blue·65536 + green·256 + red, as _Bitmap2Surface compares.
      if (keyed && ((s[2] << 16) | (s[1] << 8) | s[0]) == key) continue;
      // Red, green, blue from OpenGL turns into the bitmap's blue, green, red.
      d[0] = s[2], d[1] = s[1], d[2] = s[0];
    }
  }
  return args.Answer(args[0]);
}

int Native__Surface2Surface(Machine* m) {
  Args args{m, 9};
  if (!HardwareMode) return SoftCopy(m, args);
  for (int32_t i = 0; i < 8; i++)
    if (args.Nil(i)) return args.Answer(args[0]);
  int64_t W, H, SW, SH;
  // Both surfaces must be live, and both sizes are needed for the cuts. The source is left as the
  // current one.
  if (!Begin(m, args[0], &W, &H) || !Begin(m, args[3], &SW, &SH)) return args.Answer(args[0]);
  int64_t x = args.Int(1), y = args.Int(2), xs = args.Int(4), ys = args.Int(5), w = args.Int(6), h = args.Int(7);
  if (x > W || y > H) return args.Answer(args[0]);
  if (x < 0) xs += x, x = 0;
  if (y < 0) ys += y, y = 0;
  if (x + w > W) w = W - x;
  if (y + h > H) h = H - y;
  if (xs < 0) w += xs, xs = 0;
  if (ys < 0) h += ys, ys = 0;
  if (xs + w > SW) w = SW - xs;
  if (ys + h > SH) h = SH - ys;
  if (w <= 0 || h <= 0) return args.Answer(args[0]);
  std::vector<uint8_t> rgba(static_cast<size_t>(w * h * 4));
  Begin(m, args[3], &SW, &SH);
  PixelStoreOrder();
  // Here ys counts from the top, so it is turned into OpenGL's bottom-based row: SH = 100, ys = 10
  // and h = 20 read from row 70.
  Gl().ReadPixels(static_cast<GLint>(xs), static_cast<GLint>(SH - ys - h), static_cast<GLsizei>(w),
                  static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  bool keyed = Keyed(args[8]);
  int32_t key = args.Int(8);
  // Pixels matching the key get alpha 255 and the others 0, the reverse of _Bitmap2Surface, hence
  // the reference 0.0 given to DrawBlock below.
  if (keyed)
    for (size_t i = 0; i < rgba.size(); i += 4)
      rgba[i + 3] = ((rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]) == key ? 255 : 0;
  // Reading needed the source's context; drawing needs the destination's, so it is begun again
  // here.
  Begin(m, args[0], &W, &H);
  DrawBlock(x, y, w, h, rgba, keyed, 0.0f);
  return args.Answer(args[0]);
}
