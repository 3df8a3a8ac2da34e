/*
 * Picks a pixel format by score, builds one main context with it on a small child window, and
 * gives later surfaces contexts that share its lists. The main context lives in static state that
 * the surface makers read: until CreateMainGlContext has succeeded they refuse. A surface is
 * handed back as a heap record of plain words, which BeginSurface2D reads to make its context
 * current again. The window procedure links the other way, passing input up to the parent window
 * and ending the surface's object when its window is destroyed.
 */
#include "gl_contexts.h"

#include "platform/dialogs/message_box.h"
#include "platform/display/display.h"
#include "platform/gl/gl.h"
#include "platform/gl/glu.h"
#include "platform/messages/window_state.h"
#include "plugin.h"

namespace {

constexpr uint32_t kMsgCaptureChanged = 0x0215;
// The upper end of the mouse range that GlWindowProc passes on with translated coordinates; a
// higher number, such as the wheel's 0x020A, falls outside it.
constexpr uint32_t kMsgLastMouse = 0x0209;  // the middle button's double click

// All zero while there is no main context. The context field is filled last, so a nonzero context
// means that the other fields are valid too.
MainGlContext g_main;
WndHandle g_dying = 0;

// Score points of a format against the wishes.
int Score(const GlPixelFormat& f, int color, int depth, int dbl, int accel) {
  // The weights are separate bits, so a criterion outweighs all the lower ones together. Matching
  // the acceleration wish gives 0x1000, while everything below it adds up to 0x0CFF at most.
  bool generic = (f.flags & kGlFormatGeneric) != 0 && (f.flags & kGlFormatGenericAccelerated) == 0;
  // A format with both generic flags counts as accelerated but not as a full driver, so it loses
  // only the 0x0002 point against one with neither flag.
  bool full_driver = (f.flags & (kGlFormatGeneric | kGlFormatGenericAccelerated)) == 0;
  bool accelerated = !generic;
  bool double_buffered = (f.flags & kGlFormatDoubleBuffer) != 0;
  int s = 0;
  if ((f.flags & kGlFormatSupportOpenGl) && (f.flags & kGlFormatDrawToWindow)) s += 0x8000;
  // A wish for depth 0 earns nothing here from any format, so it has no influence at this level; a
  // format without depth bits then gains the 0x0400 of the exact match below.
  if (depth == -1 || (depth > 0 && f.depth_bits > 0)) s += 0x4000;
  if (dbl == -1 || (dbl == 0 && !double_buffered) || (dbl == 1 && double_buffered)) s += 0x2000;
  if (accel == -1 || (accel == 0 && generic) || (accel == 1 && accelerated)) s += 0x1000;
  if (color == -1 || color == f.color_bits) s += 0x0800;
  if (depth == -1 || depth == f.depth_bits) s += 0x0400;
  if (f.rgba) s += 0x0080;
  if (accelerated) s += 0x0040;
  if (f.color_bits > 16) s += 0x0020;
  if (f.depth_bits > 16) s += 0x0010;
  if (f.color_bits == 16) s += 0x0008;
  if (f.depth_bits == 16) s += 0x0004;
  if (full_driver) s += 0x0002;
  if (f.flags & kGlFormatDrawToBitmap) s += 0x0001;
  return s;
}

// Makes the context current unless it already is.
void MakeCurrent(uint32_t dc, uint32_t context) {
  if (GlCurrentDc() != dc || GlCurrentContext() != context) GlMakeCurrent(dc, context);
}

// A drawable and context on the window with the main format, sharing the
// main context's lists; false (both released) when either cannot be had.
bool ContextOn(WndHandle window, uint32_t* dc, uint32_t* context) {
  *dc = GlGetDc(window);
  *context = 0;
  // The format has to be on the drawable before a context is made for it. Using the main context's
  // own format keeps the two contexts alike enough to share lists.
  if (*dc != 0 && GlSetPixelFormat(*dc, g_main.format)) *context = GlCreateContext(*dc, g_main.context);
  if (*context != 0 && GlMakeCurrent(*dc, *context)) return true;
  GlDeleteContext(*context);
  GlReleaseDc(window, *dc);
  *dc = *context = 0;
  // The window is still the caller's to destroy. The main context is not made current again here
  // either; the callers' Discard does that.
  return false;
}

// The record [kind, dc, context, window] for the surface; -1 when the heap is full.
int32_t MakeRecord(Machine* m, int32_t kind, uint32_t dc, uint32_t context, WndHandle window) {
  MachineInterface* k = KivKernel();
  // The last argument asks for a raw block, where tuples are allocated with 1. The handles go in
  // as bare words, not as tagged values. On -1 the caller still owns the drawable, the context and
  // the window.
  int32_t b = k->BlockAlloc(m, kGlSurfaceRecordFields, 0);
  if (b < 0) return -1;
  k->BlockSetField(m, b, GlSurfaceKind, kind);
  k->BlockSetField(m, b, GlSurfaceDc, static_cast<Value>(dc));
  k->BlockSetField(m, b, GlSurfaceContext, static_cast<Value>(context));
  k->BlockSetField(m, b, GlSurfaceWindow, static_cast<Value>(window));
  return b;
}

// Undoes a half-made surface from the inside out: context, drawable, window. The failed attempt
// may have changed the current context, so the main one is made current again. While the main
// context itself is being built its field is still 0 and that last step is skipped.
void Discard(WndHandle window, uint32_t dc, uint32_t context) {
  GlDeleteContext(context);
  GlReleaseDc(window, dc);
  WndDestroy(window);
  if (g_main.context != 0) GlMakeCurrent(g_main.dc, g_main.context);
}

bool SizeInBounds(int32_t width, int32_t height) {
  return width >= 1 && height >= 1 && width <= kMaxWindowExtent && height <= kMaxWindowExtent;
}

// A box of the layer; the answer no when nobody could see it (logged).
int Ask(const char* text, const char* caption) {
  MessageBoxAnswer a = DialogMessageBox(text, caption);
  if (!a.shown) LogKiv(LogInfo, "%s: %s (answered no)\n", caption, text);
  return a.answer;
}

}  // namespace

// A reference to the static record, not a snapshot: after ReleaseMainGlContext its holder reads
// zeros.
const MainGlContext& MainContext() { return g_main; }
WndHandle GlWindowBeingDestroyed() { return g_dying; }

int ChooseGlPixelFormat(uint32_t, int* color_bits, int* depth_bits, int* double_buffer, int* accelerated) {
  GlPixelFormat f;
  // This first call serves only for its return value, the number of formats; what it writes to f
  // is overwritten in the loop.
  int n = GlDescribePixelFormat(1, &f);
  if (n == 0) return 0;
  int color = color_bits ? *color_bits : -1, depth = depth_bits ? *depth_bits : 24;
  int dbl = double_buffer ? *double_buffer : -1, accel = accelerated ? *accelerated : 1;
  int best = 0, best_score = 0;
  for (int i = 1; i <= n; i++) {
    GlDescribePixelFormat(i, &f);
    int s = Score(f, color, depth, dbl, accel);
    // The strict comparison keeps the earlier format on a tie. With the best score starting at 0,
    // a format that earns no point at all is not chosen.
    if (s > best_score) best = i, best_score = s;
  }
  if (best == 0) return 0;
  // After the loop f describes the last format tried, so the winner is read again before its
  // values go out.
  GlDescribePixelFormat(best, &f);
  bool generic = (f.flags & kGlFormatGeneric) != 0 && (f.flags & kGlFormatGenericAccelerated) == 0;
  if (color_bits) *color_bits = f.color_bits;
  if (depth_bits) *depth_bits = f.depth_bits;
  if (double_buffer) *double_buffer = (f.flags & kGlFormatDoubleBuffer) ? 1 : 0;
  if (accelerated) *accelerated = generic ? 0 : 1;
  return best;
}

uint32_t CreateMainGlContext() {
  WndCreateInfo info;
  info.class_name = kGlWindowClass;
  info.text = kGlWindowClass;
  info.style = kStyleChild;
  info.x = info.y = 0;
  info.width = info.height = 1;
  info.parent = Globals().main_window;
  WndHandle window = WndCreateWindow(info);
  uint32_t dc = GlGetDc(window);
  int color = -1, depth = -1, dbl = 1, accel = 1;
  // The four wishes are replaced by the chosen format's real values here, and those are what
  // g_main keeps and the log prints.
  int format = dc == 0 || !GlAvailable() ? 0 : ChooseGlPixelFormat(dc, &color, &depth, &dbl, &accel);
  if (format == 0) {
    LogKiv(LogAlways, "****        Unable to select a pixel format for OpenGL         ****\n");
    Discard(window, dc, 0);
    return 0;
  }
  if (!GlSetPixelFormat(dc, format)) {
    LogKiv(LogAlways, "****         Can't Set The PixelFormat for OPENGL !!!          ****\n");
    Discard(window, dc, 0);
    return 0;
  }
  // The context stays 0 here although the format is already stored. It is set only at the end, so
  // Discard on the failing paths below does not try to make a doomed main context current.
  g_main = {window, dc, 0, format, color, depth, dbl};
  uint32_t context = GlCreateContext(dc, 0);
  if (context == 0 || !GlMakeCurrent(dc, context)) {
    LogKiv(LogAlways, "****        Unable to create the OpenGL context                ****\n");
    Discard(window, dc, context);
    g_main = {};
    return 0;
  }
  GlPixelFormat f;
  GlDescribePixelFormat(format, &f);
  // Acceleration was only a wish worth points, so where just generic formats exist one of them
  // still wins the choice. It is refused here, and hardware surfaces then cannot be made.
  if ((f.flags & kGlFormatGeneric) != 0 && (f.flags & kGlFormatGenericAccelerated) == 0) {
    LogKiv(LogAlways, "**** Generic Software                                          ****\n");
    // The context of a generic format is never used: it goes at once.
    GlMakeCurrent(0, 0);
    Discard(window, dc, context);
    g_main = {};
    return 0;
  }
  // Plain generic formats have already returned, so a set flag means a generic format with
  // acceleration and a clear one a full driver.
  if (f.flags & kGlFormatGenericAccelerated)
    LogKiv(LogAlways, "**** MCD ACCELERATED                                           ****\n");
  else
    LogKiv(LogAlways, "**** ICD ACCELERATED                                           ****\n");
  LogKiv(LogAlways, "**** Color  : %d                                               ****\n", color);
  LogKiv(LogAlways, "**** Depth  : %d                                               ****\n", depth);
  LogKiv(LogAlways, dbl ? "**** Buffer : double                                           ****\n"
                        : "**** Buffer : simple                                           ****\n");
  g_main.context = context;
  return context;
}

// Goes in the order of dependence: the context is made not current, then deleted, then the
// drawable and the window go. The handles are tested one by one and a failed step only logs.
// Clearing the record makes a second call do nothing and stops further surfaces.
void ReleaseMainGlContext() {
  if (g_main.context != 0) {
    if (!GlMakeCurrent(0, 0)) LogKiv(LogInfo, "------ Can't set the current rendering context to NULL ! ------\n");
    if (GlDeleteContext(g_main.context))
      LogKiv(LogInfo, "--> mainglrc released : OK\n");
    else
      LogKiv(LogInfo, "------ Can't delete the MAIN rendering context ! ------\n");
  }
  if (g_main.dc != 0) {
    if (GlReleaseDc(g_main.window, g_main.dc))
      LogKiv(LogInfo, "--> mainhdc released : OK\n");
    else
      LogKiv(LogInfo, "------ Can't release the MAIN device context ! ------\n");
  }
  if (g_main.window != 0) {
    if (WndDestroy(g_main.window))
      LogKiv(LogInfo, "--> mainhwnd released : OK\n");
    else
      LogKiv(LogInfo, "------ Can't destroy the MAIN window ! ------\n");
  }
  g_main = {};
}

int32_t CreateChildGlSurface(Machine* m, int32_t width, int32_t height, WndHandle* window) {
  *window = 0;
  // Without a main context there is no format to set and nothing to share, so no window is made.
  if (!SizeInBounds(width, height) || g_main.context == 0) return -1;
  WndCreateInfo info;
  info.class_name = kGlWindowClass;
  info.text = kGlWindowClass;
  info.style = kStyleChild;
  info.x = info.y = 0;
  info.width = width, info.height = height;
  info.parent = Globals().main_window;
  WndHandle w = WndCreateWindow(info);
  if (w == 0) return -1;
  WndShowWindow(w, kShowNormal);
  uint32_t dc, context;
  if (!ContextOn(w, &dc, &context)) {
    // ContextOn has already released its drawable and context, hence the zeros; only the window is
    // left to destroy.
    Discard(w, 0, 0);
    return -1;
  }
  // The viewport belongs to the context that ContextOn has just made current, which stays current
  // when this returns.
  Gl().Viewport(0, 0, width, height);
  int32_t record = MakeRecord(m, kGlSurfaceWindowed, dc, context, w);
  if (record < 0) {
    Discard(w, dc, context);
    return -1;
  }
  *window = w;
  return record;
}

int32_t CreateFullscreenGlSurface(Machine* m, int32_t width, int32_t height) {
  if (g_main.context == 0) return -1;
  // The display takes the main format's colour depth, because the new window will be given that
  // same format.
  if (!DisplayModeChange(width, height, g_main.color_bits)) {
    // Both answers end in -1: a yes only skips the second box, and nothing here closes the
    // program.
    if (Ask("The Requested Fullscreen Mode Is Not Supported By\nYour Video Card.", "VESK Engine") != kMessageBoxYes)
      Ask("Program Will Now Close.", "ERROR");
    return -1;
  }
  constexpr uint32_t kExStyleTopmost = 0x00000008, kExStyleAppWindow = 0x00040000;
  WndCreateInfo info;
  info.class_name = "GenericClass";
  info.text = "GenericClass";
  info.ex_style = kExStyleAppWindow | kExStyleTopmost;
  info.style = kStylePopup | kStyleClipSiblings | kStyleClipChildren;
  // The outer size is worked out from the wanted client area, so that the drawing area is width by
  // height whatever the styles add.
  Rect r = AdjustWindowRect({0, 0, width, height}, info.style, info.ex_style);
  info.x = info.y = 0;
  info.width = r.width(), info.height = r.height();
  info.parent = Globals().main_window;
  WndHandle w = WndCreateWindow(info);
  uint32_t dc = 0, context = 0;
  if (w == 0 || !ContextOn(w, &dc, &context)) {
    if (w != 0) Discard(w, 0, 0);
    // From the mode change on, a failing path has to restore the display mode, or the desktop
    // would be left in the surface's resolution.
    DisplayModeRestore();
    return -1;
  }
  WndShowWindow(w, kShowShow);
  WndSetForeground(w);
  WndSetFocus(w);
  Gl().Viewport(0, 0, width, height);
  int32_t record = MakeRecord(m, kGlSurfaceFullscreen, dc, context, w);
  if (record < 0) {
    Discard(w, dc, context);
    DisplayModeRestore();
  }
  return record;
}

int32_t GlRecordWord(Machine* m, int32_t record, int32_t word) {
  Value v = KivKernel()->BlockGetField(m, record, word);
  return v == kNil ? 0 : v;
}

bool BeginSurface2D(Machine* m, int32_t record, uint32_t* dc_out, WndHandle* window_out, uint32_t* context_out) {
  auto dc = static_cast<uint32_t>(GlRecordWord(m, record, GlSurfaceDc));
  auto context = static_cast<uint32_t>(GlRecordWord(m, record, GlSurfaceContext));
  auto window = static_cast<WndHandle>(GlRecordWord(m, record, GlSurfaceWindow));
  // Released records hold nil in these words, which GlRecordWord turns into 0, so one missing
  // handle is enough to refuse before any state changes.
  if (dc == 0 || context == 0 || window == 0) return false;
  MakeCurrent(dc, context);
  const GlCalls& gl = Gl();
  Rect client = WndClientRect(window);
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  // Bottom and top are swapped to make y grow downwards. In a client area of 640 by 480, y = 0
  // lies on the upper edge and y = 480 on the lower one.
  GluOrtho2D(0, client.width(), client.height(), 0);
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadIdentity();
  // These states and both matrices are left as set here, not restored. Drawing in 3D afterwards on
  // this context has to set up what it needs again.
  for (GLenum cap : {GL_TEXTURE_2D, GL_FOG, GL_LIGHTING, GL_DEPTH_TEST, GL_BLEND, GL_ALPHA_TEST}) gl.Disable(cap);
  if (dc_out) *dc_out = dc;
  if (window_out) *window_out = window;
  if (context_out) *context_out = context;
  return true;
}

intptr_t GlWindowProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  WndHandle parent = WndParent(window);
  if (parent == 0) return WndDefaultProc(window, message, wparam, lparam);
  switch (message) {
    case kMsgDestroy:
      // The surface object is registered under its window's handle, so that number finds it.
      // Without a machine there is no object to end.
      if (Machine* m = KivMachine())
        KivKernel()->ObjectDestroyByHandle(m, Globals().surface_type, static_cast<int32_t>(window));
      return 0;
    case kMsgSetFocus:
    case kMsgKillFocus:
    case kMsgPaint:
    case kMsgKeyDown:
    case kMsgKeyUp:
    case kMsgChar:
    // The parent gets a posted copy with unchanged parameters, and the default procedure below
    // still handles the original.
    case kMsgCaptureChanged: WndPost(parent, message, wparam, lparam); break;
    default:
      if (message >= kMsgMouseMove && message <= kMsgLastMouse) {
        // The halves are signed: during a capture the pointer can be left of or above the window,
        // and 0xFFFE has to be read as -2, not 65534.
        int x = static_cast<int16_t>(lparam & 0xFFFF), y = static_cast<int16_t>((lparam >> 16) & 0xFFFF);
        WndClientToScreen(window, &x, &y);
        WndScreenToClient(parent, &x, &y);
        // For a window at (100, 50) in its parent, the point (10, 20) is posted as (110, 70), that
        // is 0x0046006E. Masking x keeps a negative value from spilling into y's half.
        WndPost(parent, message, wparam,
                static_cast<intptr_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF)));
      }
      break;
  }
  return WndDefaultProc(window, message, wparam, lparam);
}
