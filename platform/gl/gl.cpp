/*
 * Renders OpenGL into memory for windows and copies the result into their client pixels. A
 * drawable from GlGetDc takes a format once, the format gives a context its depth size, and
 * GlMakeCurrent binds the two before calls through the table can draw. GlSwapBuffers then finishes
 * the frame and copies the drawable's bytes out. Drawables and contexts are heap objects that
 * callers know by address-table handles; the current pair sits in two globals, which releasing or
 * deleting either half resets.
 */
#include "platform/gl/gl.h"

#include <GL/osmesa.h>  // types and constants only: the calls come from dlsym
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/display/compose.h"
#include "platform/display/screen.h"
#include "platform/display/surface.h"
#include "platform/handles/address_table.h"

namespace {

struct OsMesa {
  OSMesaContext (*create)(GLenum format, GLint depth, GLint stencil, GLint accum, OSMesaContext share) = nullptr;
  void (*destroy)(OSMesaContext context) = nullptr;
  GLboolean (*make_current)(OSMesaContext context, void* buffer, GLenum type, GLsizei width, GLsizei height) = nullptr;
  OSMESAproc (*proc)(const char* name) = nullptr;
};

OsMesa g_mesa;
GlCalls g_gl;

bool Load() {
  // Local, so that its GL names do not take the place of another library's.
  void* lib = dlopen("libOSMesa.so.8", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return false;
  g_mesa.create = reinterpret_cast<decltype(g_mesa.create)>(dlsym(lib, "OSMesaCreateContextExt"));
  g_mesa.destroy = reinterpret_cast<decltype(g_mesa.destroy)>(dlsym(lib, "OSMesaDestroyContext"));
  g_mesa.make_current = reinterpret_cast<decltype(g_mesa.make_current)>(dlsym(lib, "OSMesaMakeCurrent"));
  g_mesa.proc = reinterpret_cast<decltype(g_mesa.proc)>(dlsym(lib, "OSMesaGetProcAddress"));
  if (!g_mesa.create || !g_mesa.destroy || !g_mesa.make_current || !g_mesa.proc) return false;
  GlCalls t;
  // All or nothing: the calls gather in a local table that reaches g_gl only when each name was
  // found, so g_gl is either full or all null.
  bool complete = true;
// The name gets its prefix here: Viewport is looked up as "glViewport".
#define VESK_GL_TAKE(ret, name, ...)                                    \
  t.name = reinterpret_cast<decltype(t.name)>(g_mesa.proc("gl" #name)); \
  complete = complete && t.name != nullptr;
  VESK_GL_CALLS(VESK_GL_TAKE)
#undef VESK_GL_TAKE
  if (complete) g_gl = t;
  return complete;
}

// Neither generic flag is set, which is how a Win32 descriptor marks a format of a full driver.
constexpr GlPixelFormat kFullDriver = {kGlFormatDrawToWindow | kGlFormatSupportOpenGl, true, 32, 0};

// The order fixes the public 1-based numbers: 1 is depth 24 double buffered, 2 is depth 24 single,
// 3 is depth 16 double, and so on to 6, depth 0 single.
std::vector<GlPixelFormat> LayerFormats() {
  std::vector<GlPixelFormat> formats;
  for (int depth : {24, 16, 0})
    for (uint32_t buffering : {kGlFormatDoubleBuffer, 0u}) {
      GlPixelFormat f = kFullDriver;
      f.flags |= buffering;
      f.depth_bits = depth;
      formats.push_back(f);
    }
  return formats;
}

std::vector<GlPixelFormat>& Formats() {
  static std::vector<GlPixelFormat> formats = LayerFormats();
  return formats;
}

struct Drawable {
  WndHandle window = 0;
  // 1-based number into Formats(); 0 means not chosen yet, and GlCreateContext refuses such a
  // drawable.
  int format = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // bottom row first, as OSMesa draws
};

struct Context {
  OSMesaContext mesa = nullptr;
};

uint32_t g_current_dc = 0;
uint32_t g_current_context = 0;

Drawable* DrawableOf(uint32_t dc) { return AddressTableGetAs<Drawable>(dc); }
Context* ContextOf(uint32_t context) { return AddressTableGetAs<Context>(context); }

// The buffer follows the window's client size; rows keep their distance from
// the top, so the overlap survives a new size.
// True when the buffer had to change.
bool FollowWindow(Drawable& d) {
  Surface* pixels = WndClientPixels(d.window);
  int w = pixels == nullptr ? 0 : pixels->width(), h = pixels == nullptr ? 0 : pixels->height();
  // A window without pixels still gets a 1 x 1 buffer, because Mesa refuses an empty one.
  w = std::max(w, 1), h = std::max(h, 1);
  if (w == d.width && h == d.height) return false;
  std::vector<uint8_t> fresh(static_cast<size_t>(w) * h * 4, 0);
  int cw = std::min(w, d.width), ch = std::min(h, d.height);
  // Growing from height 2 to 3 copies old row 1 to new row 2 and old row 0 to new row 1; new row
  // 0, the bottom, stays zero. A new drawable has size 0 and copies nothing.
  for (int y = 0; y < ch; y++)  // y counted from the top
    std::memcpy(&fresh[(static_cast<size_t>(h - 1 - y) * w) * 4],
                &d.rgba[(static_cast<size_t>(d.height - 1 - y) * d.width) * 4], static_cast<size_t>(cw) * 4);
  // The old storage is freed on return, so a context drawing into it must be bound again with the
  // new pointer, as GlMakeCurrent does right after this call.
  d.rgba.swap(fresh);
  d.width = w, d.height = h;
  return true;
}

// Mesa renders into a framebuffer of its own and copies it into the buffer
// at a finish: a new size gets the kept pixels drawn into the new one.
void DrawBufferIntoFramebuffer(const Drawable& d) {
  const GlCalls& gl = g_gl;
  // The caller's state is saved here and restored by the pops at the end; the client-side pixel
  // store has a stack of its own.
  gl.PushAttrib(GL_ALL_ATTRIB_BITS);
  gl.PushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  // Each of these could change or discard the fragments that DrawPixels makes, and the kept pixels
  // must arrive as they are.
  for (GLenum cap : {GL_DEPTH_TEST, GL_ALPHA_TEST, GL_BLEND, GL_TEXTURE_2D, GL_FOG, GL_LIGHTING, GL_STENCIL_TEST,
                     GL_SCISSOR_TEST, GL_DITHER})
    gl.Disable(cap);
  // The buffer's rows are tightly packed, whatever unpack layout the caller has set.
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gl.PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  // Window coordinates bypass the caller's matrices and viewport. DrawPixels fills upwards from
  // here, which matches the buffer's bottom-first rows.
  gl.WindowPos2i(0, 0);
  gl.DrawPixels(d.width, d.height, GL_RGBA, GL_UNSIGNED_BYTE, d.rgba.data());
  gl.PopClientAttrib();
  gl.PopAttrib();
}

}  // namespace

bool GlAvailable() {
  // The static runs Load once and keeps its answer, a failure included.
  static const bool loaded = Load();
  return loaded;
}

const GlCalls& Gl() {
  GlAvailable();
  return g_gl;
}

int GlDescribePixelFormat(int n, GlPixelFormat* out) {
  const auto& formats = Formats();
  if (n >= 1 && n <= static_cast<int>(formats.size()) && out != nullptr) *out = formats[n - 1];
  return static_cast<int>(formats.size());
}

void GlSetPixelFormats(const GlPixelFormat* formats, int count) {
  if (formats == nullptr)
    Formats() = LayerFormats();
  else
    Formats().assign(formats, formats + count);
}

uint32_t GlGetDc(WndHandle window) {
  if (!WndExists(window)) return 0;
  auto* d = new Drawable;
  d->window = window;
  FollowWindow(*d);
  uint32_t h = AddressTableAdd(d);
  // With the table full nobody could reach the drawable, so it is freed here.
  if (h == 0) delete d;
  return h;
}

WndHandle GlDcWindow(uint32_t dc) {
  Drawable* d = DrawableOf(dc);
  return d == nullptr ? 0 : d->window;
}

bool GlReleaseDc(WndHandle window, uint32_t dc) {
  Drawable* d = DrawableOf(dc);
  if (d == nullptr || d->window != window) return false;
  // Mesa holds a pointer into this drawable's buffer while it is current, so it is unbound before
  // the delete.
  if (g_current_dc == dc) GlMakeCurrent(0, 0);
  AddressTableRemove(dc);
  delete d;
  return true;
}

bool GlSetPixelFormat(uint32_t dc, int format) {
  Drawable* d = DrawableOf(dc);
  if (d == nullptr || d->format != 0 || format < 1 || format > static_cast<int>(Formats().size())) return false;
  d->format = format;
  return true;
}

uint32_t GlCreateContext(uint32_t dc, uint32_t share) {
  Drawable* d = DrawableOf(dc);
  if (d == nullptr || d->format == 0 || !GlAvailable()) return 0;
  Context* with = share == 0 ? nullptr : ContextOf(share);
  // An unknown share handle fails the call instead of giving a context that shares nothing.
  if (share != 0 && with == nullptr) return 0;
  OSMesaContext mesa =
      g_mesa.create(OSMESA_RGBA, Formats()[d->format - 1].depth_bits, 0, 0, with == nullptr ? nullptr : with->mesa);
  if (mesa == nullptr) return 0;
  auto* c = new Context{mesa};
  uint32_t h = AddressTableAdd(c);
  if (h == 0) {
    g_mesa.destroy(mesa);
    delete c;
  }
  return h;
}

bool GlDeleteContext(uint32_t context) {
  Context* c = ContextOf(context);
  if (c == nullptr) return false;
  // Unbinding comes first, so that Mesa does not destroy the context in use.
  if (g_current_context == context) GlMakeCurrent(0, 0);
  AddressTableRemove(context);
  g_mesa.destroy(c->mesa);
  delete c;
  return true;
}

// A single 0 among the two handles is not a request to unbind: its look-up gives null and the call
// fails, leaving the former pair current.
bool GlMakeCurrent(uint32_t dc, uint32_t context) {
  if (dc == 0 && context == 0) {
    if (GlAvailable()) g_mesa.make_current(nullptr, nullptr, GL_UNSIGNED_BYTE, 0, 0);
    g_current_dc = g_current_context = 0;
    return true;
  }
  Drawable* d = DrawableOf(dc);
  Context* c = ContextOf(context);
  if (d == nullptr || c == nullptr) return false;
  // The size is settled before the bind, since Mesa is handed the buffer's pointer and dimensions
  // there.
  bool resized = FollowWindow(*d);
  if (!g_mesa.make_current(c->mesa, d->rgba.data(), GL_UNSIGNED_BYTE, d->width, d->height)) return false;
  g_current_dc = dc, g_current_context = context;
  // This needs the context already current, as it draws through the GL table.
  if (resized) DrawBufferIntoFramebuffer(*d);
  return true;
}

uint32_t GlCurrentContext() { return g_current_context; }
uint32_t GlCurrentDc() { return g_current_dc; }

bool GlSwapBuffers(uint32_t dc) {
  Drawable* d = DrawableOf(dc);
  if (d == nullptr || !WndExists(d->window)) return false;
  // A drawable that is not current is copied as its last finish left it.
  if (g_current_dc == dc && g_gl.Finish != nullptr) g_gl.Finish();
  Surface* pixels = WndClientPixels(d->window);
  if (pixels == nullptr) return false;
  // The window may have changed size since the last GlMakeCurrent, so only the overlap is copied.
  int w = std::min(pixels->width(), d->width), h = std::min(pixels->height(), d->height);
  for (int y = 0; y < h; y++) {
    const uint8_t* row = &d->rgba[static_cast<size_t>(d->height - 1 - y) * d->width * 4];
    // Bytes 255, 128, 0 become 0xFF8000; alpha is dropped.
    for (int x = 0; x < w; x++, row += 4)
      pixels->Set(x, y, (static_cast<uint32_t>(row[0]) << 16) | (row[1] << 8) | row[2]);
  }
  ScreenPixelsChanged();
  return true;
}
