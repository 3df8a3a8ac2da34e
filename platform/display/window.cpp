#include "platform/display/window.h"

#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "platform/display/layered.h"
#include "platform/display/screen.h"
#include "platform/messages/window_state.h"

namespace {

struct View {
  Surface pixels;
  bool shown = false;
  SDL_Window* screen = nullptr;
};

struct Display {
  bool tried = false;
  bool present = false;
  std::unordered_map<WndHandle, std::unique_ptr<View>> views;
};

// Only the loop's thread reaches windows' pixels.
Display& TheDisplay() {
  static Display display;
  return display;
}

View* ViewOf(WndHandle window) {
  auto& views = TheDisplay().views;
  auto it = views.find(window);
  return it == views.end() ? nullptr : it->second.get();
}

bool Present(View* view) {
  bool ok = PresentOnScreen(view->screen, view->pixels);
  // Keeps the window answering its X server between paints.
  SDL_PumpEvents();
  return ok;
}

}  // namespace

bool DisplayPresent() {
  Display& d = TheDisplay();
  if (!d.tried) {
    d.tried = true;
    const char* name = std::getenv("DISPLAY");
    // A terminating signal must still end the process, not become an event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A click that comes with the focus reaches the window, as on Windows;
    // SDL would drop one read within 10 ms of the focus event.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    d.present = name != nullptr && name[0] != 0 && SDL_Init(SDL_INIT_VIDEO) == 0;
    // On a display the desktop is the screen.
    SDL_DisplayMode mode;
    if (d.present && SDL_GetDesktopDisplayMode(0, &mode) == 0) WndSetDesktopSize(mode.w, mode.h);
  }
  return d.present;
}

bool WndSetClientSize(WndHandle window, int width, int height, uint32_t colour) {
  if (!WndExists(window)) return false;
  View* view = ViewOf(window);
  if (view == nullptr) {
    TheDisplay().views[window] = std::make_unique<View>(View{Surface(width, height, colour)});
    return true;
  }
  view->pixels = Surface(width, height, colour);
  if (view->screen != nullptr) SDL_SetWindowSize(view->screen, width, height);
  return true;
}

Surface* WndPixels(WndHandle window) {
  View* view = ViewOf(window);
  return view == nullptr ? nullptr : &view->pixels;
}

bool WndShow(WndHandle window, bool show) {
  View* view = ViewOf(window);
  if (view == nullptr) return false;
  view->shown = show;
  if (!DisplayPresent()) return true;
  if (view->screen == nullptr) {
    if (!show) return true;
    view->screen = SDL_CreateWindow(WndText(window).c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                    view->pixels.width(), view->pixels.height(), SDL_WINDOW_HIDDEN);
    if (view->screen == nullptr) return false;
  }
  if (!show) {
    SDL_HideWindow(view->screen);
    return true;
  }
  SDL_ShowWindow(view->screen);
  return Present(view);
}

bool WndShown(WndHandle window) {
  View* view = ViewOf(window);
  return view != nullptr && view->shown;
}

bool WndPresent(WndHandle window) {
  View* view = ViewOf(window);
  if (view == nullptr || !view->shown || view->screen == nullptr) return true;
  return Present(view);
}

namespace {

void DisplayCaptionChanged(WndHandle window, const char* text) {
  View* view = ViewOf(window);
  if (view != nullptr && view->screen != nullptr) SDL_SetWindowTitle(view->screen, text);
  ScreenCaptionChanged(window, text);
}

void DisplayForgetWindow(WndHandle window) {
  ScreenForget(window);
  LayeredForget(window);
  Display& d = TheDisplay();
  auto it = d.views.find(window);
  if (it == d.views.end()) return;
  if (it->second->screen != nullptr) SDL_DestroyWindow(it->second->screen);
  d.views.erase(it);
}

// Installed when the library loads, before any window exists.
const bool g_observing = (WndSetObserver({DisplayForgetWindow, DisplayCaptionChanged, ScreenErase, ScreenIdle}), true);

}  // namespace
