/*
 * Mirrors the visible top-level windows as borderless SDL windows and turns SDL's events into the
 * layer's input. ScreenIdle drives both: it handles waiting events, then composes and shows the
 * windows if the layout generation differs from the one last shown. Code that changes pixels
 * without changing the layout resets that remembered generation to force a new pass. Without a
 * display the pictures are still composed, but no SDL window is made.
 */
#include "platform/display/screen.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/display/compose.h"
#include "platform/display/cursor.h"
#include "platform/display/layered.h"
#include "platform/display/window.h"
#include "platform/messages/codepage.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

// One top-level window's last picture and its SDL window. The SDL window is null while the window
// is hidden or there is no display; the picture stays either way.
struct Shown {
  Surface picture{0, 0, 0};
  SDL_Window* screen = nullptr;
  Rect placed;          // where the SDL window was put
  bool shaped = false;  // key pixels cut out of the X window
};

struct Screens {
  std::unordered_map<WndHandle, std::unique_ptr<Shown>> shown;
  // Paths gathered from single file events until SDL reports the drop complete.
  std::vector<std::string> drops;
};

// The layout generation the windows were last shown at, and whether the
// loop watches the X connection: apart from the screens, so that an idle
// turn with nothing to do reads them without the guard of their first use.
constinit uint64_t g_shown_generation = ~0ull;
constinit bool g_watching = false;

Screens& TheScreen() {
  static Screens screen;
  return screen;
}

// Gives 0 when no shown window has this id, as for an event that was queued before its SDL window
// was destroyed.
WndHandle WindowOfScreen(uint32_t sdl_id) {
  for (auto& [window, s] : TheScreen().shown)
    if (s->screen != nullptr && SDL_GetWindowID(s->screen) == sdl_id) return window;
  return 0;
}

// SDL's hit test asks where the caption and the frame are.
SDL_HitTestResult HitTest(SDL_Window*, const SDL_Point* point, void* data) {
  // The handle itself travels in the data pointer. SDL's point is relative to the window, so the
  // window's origin is added: (5, 3) in a window at (100, 50) is tested as (105, 53).
  WndHandle window = static_cast<WndHandle>(reinterpret_cast<uintptr_t>(data));
  Rect r = WndWindowRect(window);
  switch (WndHitTest(window, r.left + point->x, r.top + point->y)) {
    case kHitCaption: return SDL_HITTEST_DRAGGABLE;
    case kHitLeft: return SDL_HITTEST_RESIZE_LEFT;
    case kHitRight: return SDL_HITTEST_RESIZE_RIGHT;
    case kHitTop: return SDL_HITTEST_RESIZE_TOP;
    case kHitBottom: return SDL_HITTEST_RESIZE_BOTTOM;
    case kHitTopLeft: return SDL_HITTEST_RESIZE_TOPLEFT;
    case kHitTopRight: return SDL_HITTEST_RESIZE_TOPRIGHT;
    case kHitBottomLeft: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    case kHitBottomRight: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    default: return SDL_HITTEST_NORMAL;
  }
}

// The X connection wakes the loop when the server has events for us.
void XReady(int, uint32_t, uintptr_t) {}

// SDL's windows share one X connection, so one watch serves them all. If it cannot be set up,
// g_watching stays false and the next window created tries again.
void WatchConnection(SDL_Window* screen) {
  if (g_watching) return;
  SDL_SysWMinfo info;
  // SDL reads the version to know the layout of the struct, so it must be filled in before the
  // call.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(screen, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  g_watching = MsgWatchDescriptor(ConnectionNumber(info.info.x11.display), 0x001 /* EPOLLIN */, XReady, 0);
}

// The extended flag tells apart keys that share a virtual key and a scan code, such as the two
// Enter keys and the two Control keys.
struct KeyRow {
  SDL_Scancode scancode;
  uint32_t virtual_key, scan;
  bool extended;
};

// SDL's scan codes to Windows' virtual keys and set-1 scan codes.
constexpr KeyRow kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x1B, 0x01, false},     {SDL_SCANCODE_BACKSPACE, 0x08, 0x0E, false},
    {SDL_SCANCODE_TAB, 0x09, 0x0F, false},        {SDL_SCANCODE_RETURN, 0x0D, 0x1C, false},
    {SDL_SCANCODE_KP_ENTER, 0x0D, 0x1C, true},    {SDL_SCANCODE_SPACE, 0x20, 0x39, false},
    {SDL_SCANCODE_LSHIFT, 0x10, 0x2A, false},     {SDL_SCANCODE_RSHIFT, 0x10, 0x36, false},
    {SDL_SCANCODE_LCTRL, 0x11, 0x1D, false},      {SDL_SCANCODE_RCTRL, 0x11, 0x1D, true},
    {SDL_SCANCODE_LALT, 0x12, 0x38, false},       {SDL_SCANCODE_RALT, 0x12, 0x38, true},
    {SDL_SCANCODE_PAUSE, 0x13, 0x45, false},      {SDL_SCANCODE_CAPSLOCK, 0x14, 0x3A, false},
    {SDL_SCANCODE_PAGEUP, 0x21, 0x49, true},      {SDL_SCANCODE_PAGEDOWN, 0x22, 0x51, true},
    {SDL_SCANCODE_END, 0x23, 0x4F, true},         {SDL_SCANCODE_HOME, 0x24, 0x47, true},
    {SDL_SCANCODE_LEFT, 0x25, 0x4B, true},        {SDL_SCANCODE_UP, 0x26, 0x48, true},
    {SDL_SCANCODE_RIGHT, 0x27, 0x4D, true},       {SDL_SCANCODE_DOWN, 0x28, 0x50, true},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C, 0x37, true}, {SDL_SCANCODE_INSERT, 0x2D, 0x52, true},
    {SDL_SCANCODE_DELETE, 0x2E, 0x53, true},      {SDL_SCANCODE_NUMLOCKCLEAR, 0x90, 0x45, true},
    {SDL_SCANCODE_SCROLLLOCK, 0x91, 0x46, false},
};
// Set-1 scan codes of the letters A to Z and the digits 1 to 9, 0.
constexpr uint8_t kLetterScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
// Scan codes of F1 to F12. F11 and F12 do not follow on from F10, hence a table.
constexpr uint8_t kFunctionScans[12] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58};

void Key(SDL_Scancode code, bool down) {
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
    // SDL numbers the letters in alphabetical order, so C gives index 2, the key 'C' and the scan
    // code 0x2E.
    int i = code - SDL_SCANCODE_A;
    InputKey('A' + i, kLetterScans[i], false, down);
  } else if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0) {
    // SDL puts 0 after 9, as the scan codes do: the 1 key gives '1' and 0x02, the 0 key has index
    // 9 and gives '0' and 0x0B.
    int i = code - SDL_SCANCODE_1;  // 1 .. 9, then 0
    InputKey(i == 9 ? '0' : '1' + i, 0x02 + i, false, down);
  } else if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) {
    int i = code - SDL_SCANCODE_F1;
    InputKey(0x70 + i, kFunctionScans[i], false, down);
  } else {
    // A key that is not in the table produces no input.
    for (const KeyRow& k : kKeys)
      if (k.scancode == code) InputKey(k.virtual_key, k.scan, k.extended, down);
  }
}

// Takes a point relative to the SDL window and passes it on in screen coordinates, first as input,
// then to choose the cursor.
void PointerAt(WndHandle window, int x, int y) {
  Rect r = WndWindowRect(window);
  InputPointer(r.left + x, r.top + y);
  CursorFollowPointer(r.left + x, r.top + y);
}

void Event(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
      if (WndHandle w = WindowOfScreen(e.motion.windowID)) PointerAt(w, e.motion.x, e.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      WndHandle w = WindowOfScreen(e.button.windowID);
      if (w == 0) break;
      // The pointer goes to the place of the click first, so that the button does not act at an
      // older position.
      PointerAt(w, e.button.x, e.button.y);
      InputButtonId button = e.button.button == SDL_BUTTON_RIGHT    ? kInputRight
                             : e.button.button == SDL_BUTTON_MIDDLE ? kInputMiddle
                                                                    : kInputLeft;
      InputButton(button, e.type == SDL_MOUSEBUTTONDOWN, e.button.timestamp);
      break;
    }
    // SDL reports a flipped wheel with the opposite sign, so -1 becomes 1 here.
    case SDL_MOUSEWHEEL: InputWheel(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: Key(e.key.keysym.scancode, e.type == SDL_KEYDOWN); break;
    case SDL_TEXTINPUT: InputText(e.text.text); break;
    case SDL_DROPFILE:
      // SDL hands over ownership of the file name: it is copied into the list, then freed.
      if (e.drop.file != nullptr) TheScreen().drops.push_back(e.drop.file);
      SDL_free(e.drop.file);
      break;
    case SDL_DROPCOMPLETE: {
      int x = 0, y = 0;
      InputPointerPosition(&x, &y);
      std::vector<std::string> paths;
      // The swap also empties the shared list, so the next drop starts afresh.
      paths.swap(TheScreen().drops);
      InputDrop(x, y, paths);
      break;
    }
    case SDL_WINDOWEVENT: {
      WndHandle w = WindowOfScreen(e.window.windowID);
      if (w == 0) break;
      Shown* s = TheScreen().shown[w].get();
      Rect r = WndWindowRect(w);
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        InputClose(w);
      } else if (e.window.event == SDL_WINDOWEVENT_MOVED && (e.window.data1 != r.left || e.window.data2 != r.top)) {
        // The SDL window is already there, so noting the place keeps Show from positioning it
        // again.
        s->placed.left = e.window.data1;
        s->placed.top = e.window.data2;
        WndMove(w, e.window.data1, e.window.data2, r.width(), r.height(), false);
      } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED &&
                 (e.window.data1 != r.width() || e.window.data2 != r.height())) {
        WndMove(w, r.left, r.top, e.window.data1, e.window.data2, true);
      } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
        // Nothing changed in the layout, but the screen lost the pixels, so the next pass must
        // show them again.
        g_shown_generation = ~0ull;
      }
      break;
    }
    default: break;
  }
}

// A colour-keyed window's key pixels are cut out of its X window, so what
// lies behind shows through them without a compositor; null for none.
void ShapeScreen(Shown* s, const LayeredAttributes* keyed) {
  // A window without a key that was never cut needs no X calls at all.
  if (keyed == nullptr && !s->shaped) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(s->screen, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  ::Display* x = info.info.x11.display;
  ::Window w = info.info.x11.window;
  int event_base, error_base;
  if (!XShapeQueryExtension(x, &event_base, &error_base)) return;
  if (keyed == nullptr) {
    // An empty mask removes the shape, which makes the window a full rectangle again.
    XShapeCombineMask(x, w, ShapeBounding, 0, 0, None, ShapeSet);
    s->shaped = false;
    return;
  }
  uint32_t key = PixelOfColour(keyed->key);
  const Surface& p = s->picture;
  std::vector<XRectangle> runs;
  // Collects each row's runs of pixels that are not the key. With K for the key, the row K a b K c
  // d gives a run at 1 and a run at 4, both 2 wide; a row of key pixels alone gives none.
  for (int y = 0; y < p.height(); y++)
    for (int x0 = 0; x0 < p.width();) {
      if (p.At(x0, y) == key) {
        x0++;
        continue;
      }
      int x1 = x0;
      while (x1 < p.width() && p.At(x1, y) != key) x1++;
      runs.push_back({static_cast<short>(x0), static_cast<short>(y), static_cast<unsigned short>(x1 - x0), 1});
      x0 = x1;
    }
  // YXBanded promises rectangles sorted by row and then by column, with equal heights within a
  // row. The loops above produce exactly that order, and changing them would break the promise.
  XShapeCombineRectangles(x, w, ShapeBounding, 0, 0, runs.data(), static_cast<int>(runs.size()), ShapeSet, YXBanded);
  s->shaped = true;
}

// Composes the window's picture and, on a display, brings its SDL window into line with it,
// creating that window on first need.
void Show(WndHandle window, Shown* s) {
  // Composed before the display is checked, so that ScreenPicture has a picture when headless too.
  ComposeWindow(window, &s->picture);
  if (!DisplayPresent()) return;
  Rect r = WndWindowRect(window);
  if (r.Empty()) return;
  if (s->screen == nullptr) {
    std::string title = Utf8FromCp1252(WndText(window));
    // Created hidden, so that the hit test is in place before the window can be seen or dragged.
    s->screen = SDL_CreateWindow(title.c_str(), r.left, r.top, r.width(), r.height(),
                                 SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (s->screen == nullptr) return;
    SDL_SetWindowHitTest(s->screen, HitTest, reinterpret_cast<void*>(static_cast<uintptr_t>(window)));
    // SDL's X connection can be asked for only through an existing window, so the watch starts
    // here.
    WatchConnection(s->screen);
    s->placed = r;
    SDL_ShowWindow(s->screen);
  }
  // A layered window's alpha is the X window's opacity (with a compositor),
  // its colour key the X window's shape.
  LayeredAttributes layered;
  bool is_layered = WndLayeredAttributes(window, &layered);
  bool blended = is_layered && (layered.flags & kLayeredAlpha) != 0;
  // An alpha of 128 gives about 0.5. Setting 1.0 otherwise undoes an earlier opacity when the
  // alpha flag or the layered style has gone.
  SDL_SetWindowOpacity(s->screen, blended ? static_cast<float>(layered.alpha) / 255.0f : 1.0f);
  bool keyed = is_layered && (layered.flags & kLayeredColourKey) != 0;
  // Done at each showing, because the key pixels may have moved with the new picture.
  ShapeScreen(s, keyed ? &layered : nullptr);
  if (r.left != s->placed.left || r.top != s->placed.top) SDL_SetWindowPosition(s->screen, r.left, r.top);
  if (r.width() != s->placed.width() || r.height() != s->placed.height())
    SDL_SetWindowSize(s->screen, r.width(), r.height());
  s->placed = r;
  // Comes after any resize, since a new size invalidates the surface SDL had for the window and
  // PresentOnScreen fetches it anew.
  PresentOnScreen(s->screen, s->picture);
}

// The picture is kept; a later Show creates the SDL window again.
void Hide(Shown* s) {
  if (s->screen != nullptr) {
    SDL_DestroyWindow(s->screen);
    s->screen = nullptr;
  }
}

}  // namespace

namespace {

// Shows every top-level window whose picture changed; false when none did.
bool PresentChanged() {
  if (g_shown_generation == WndLayoutGeneration()) return false;
  // Noted before the windows are shown, so a change made during the pass differs again and is
  // caught by the next call.
  g_shown_generation = WndLayoutGeneration();
  Screens& screen = TheScreen();
  for (WndHandle top : WndChildren(0)) {
    bool visible = (WndStyle(top) & kStyleVisible) != 0;
    auto it = screen.shown.find(top);
    // A window that became invisible loses its SDL window, but its entry stays for when it
    // returns.
    if (!visible) {
      if (it != screen.shown.end()) Hide(it->second.get());
      continue;
    }
    if (it == screen.shown.end()) it = screen.shown.emplace(top, std::make_unique<Shown>()).first;
    Show(top, it->second.get());
  }
  return true;
}

}  // namespace

void ScreenIdle() {
  // The turn of a loop without a display whose windows did not change.
  if (!g_watching && g_shown_generation == WndLayoutGeneration()) return;
  // Until nothing is left: showing a window may read X events into SDL's
  // queue, where the loop's wait on the X connection would not see them.
  do {
    // Only windows shown on a display open it: a process without any (a
    // supervisor) never starts SDL.
    if (g_watching) {
      SDL_Event e;
      while (SDL_PollEvent(&e) != 0) Event(e);
    }
  } while (PresentChanged());
}

bool PresentOnScreen(SDL_Window* screen, const Surface& pixels) {
  SDL_Surface* target = SDL_GetWindowSurface(screen);
  if (target == nullptr) return false;
  // The source surface borrows the picture's memory, at 4 bytes a pixel, and copies nothing. The
  // blit only reads it, which is why the const can be cast away, and freeing the surface leaves
  // the pixels alone.
  SDL_Surface* source =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels.data()), pixels.width(), pixels.height(), 32,
                                         pixels.width() * 4, SDL_PIXELFORMAT_RGB888);
  if (source == nullptr) return false;
  bool ok = SDL_BlitSurface(source, nullptr, target, nullptr) == 0 && SDL_UpdateWindowSurface(screen) == 0;
  SDL_FreeSurface(source);
  return ok;
}

void ScreenCaptionChanged(WndHandle window, const char* text) {
  Screens& screen = TheScreen();
  // The caption is part of the composed picture, so a new title needs a new pass even without an
  // SDL window.
  g_shown_generation = ~0ull;
  auto it = screen.shown.find(window);
  if (it != screen.shown.end() && it->second->screen != nullptr)
    SDL_SetWindowTitle(it->second->screen, Utf8FromCp1252(text).c_str());
}

void ScreenErase(WndHandle window, uint32_t colour) { WndFillClient(window, colour); }

void ScreenForget(WndHandle window) {
  Screens& screen = TheScreen();
  auto it = screen.shown.find(window);
  if (it == screen.shown.end()) return;
  // Shown does not destroy its SDL window by itself, so this must happen before the entry is
  // erased.
  Hide(it->second.get());
  screen.shown.erase(it);
}

// The pointer leads into the map's entry: it holds until ScreenForget, and the pixels behind it
// change with the next showing. Null for a child window or one not yet shown.
const Surface* ScreenPicture(WndHandle window) {
  auto it = TheScreen().shown.find(window);
  return it == TheScreen().shown.end() ? nullptr : &it->second->picture;
}

uint64_t ScreenXWindow(WndHandle window) {
  // Only top-level windows have an X window, so a child is answered with that of its topmost
  // parent.
  for (WndHandle parent = WndParent(window); parent != 0; parent = WndParent(parent)) window = parent;
  auto it = TheScreen().shown.find(window);
  if (window == 0 || it == TheScreen().shown.end() || it->second->screen == nullptr) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(it->second->screen, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

// Sets a value that differs from the current generation, so the next idle turn composes and shows
// all visible windows.
void ScreenPixelsChanged() { g_shown_generation = ~0ull; }

void ScreenCopy(Surface* out) {
  // Opened on the first call and kept for later ones, as a connection separate from SDL's. It
  // stays null when headless, where the desktop is composed instead.
  static ::Display* x = DisplayPresent() ? XOpenDisplay(nullptr) : nullptr;
  if (x == nullptr) {
    ComposeDesktop(out);
    return;
  }
  // What the windows show reaches the server first; no events are read
  // here, so no reflex runs inside the native that asks.
  PresentChanged();
  XSync(x, False);
  ::Window root = DefaultRootWindow(x);
  XWindowAttributes a;
  XGetWindowAttributes(x, root, &a);
  XImage* image =
      XGetImage(x, root, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  // If the server gives no image, the copy falls back to the composed desktop, so the caller still
  // gets a picture.
  if (image == nullptr) {
    ComposeDesktop(out);
    return;
  }
  *out = Surface(a.width, a.height, 0);
  // XGetPixel copes with the image's own byte layout; the mask clears the top byte, which leaves
  // 24 bits of colour.
  for (int y = 0; y < a.height; y++)
    for (int px = 0; px < a.width; px++) out->Set(px, y, static_cast<uint32_t>(XGetPixel(image, px, y)) & 0xFFFFFF);
  XDestroyImage(image);
}
