// The freedesktop system tray: each icon an XEmbed window docked in the
// window that owns _NET_SYSTEM_TRAY_S<screen>, on a connection of this
// group's own that the loop watches.
#include <sys/epoll.h>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/messages/input.h"
#include "platform/tray/tray_internal.h"
// Last: Xlib's macros would reach into the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr long kRequestDock = 0;            // SYSTEM_TRAY_REQUEST_DOCK
constexpr unsigned long kXEmbedMapped = 1;  // of _XEMBED_INFO's flags
constexpr char kIconName[] = "Vesk notification icon";
constexpr char kTipName[] = "Vesk notification tip";

struct Connection {
  Display* display = nullptr;
  bool tried = false;
  bool lost = false;  // the server went away: Xlib answers nothing more
  Atom selection = 0, opcode = 0, xembed_info = 0, manager = 0;
  Window tray = 0;  // the selection's owner, 0 for none
};
Connection x;

// What the X side keeps of a docked icon: its tooltip and its last press,
// to make double clicks as Windows does.
struct Docked {
  Window tip = 0;
  std::vector<uint32_t> tip_pixels;
  int tip_width = 0, tip_height = 0;
  Time press_time = 0;
  unsigned press_button = 0;
  int press_x = 0, press_y = 0;
};
std::unordered_map<Window, Docked> docked;

XErrorHandler previous_handler = nullptr;

// A window the tray took away or destroyed is no fault of ours; errors of
// other connections (SDL's) go where they went before.
int IgnoreOwnErrors(Display* display, XErrorEvent* error) {
  if (display == x.display) return 0;
  return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

// The server went away: icons stay recorded and the connection is never
// used again (Xlib keeps the display, whose calls do nothing now).
void ConnectionLost(Display* display, void*) {
  MsgForgetDescriptor(ConnectionNumber(display));
  for (TrayEntry& e : TrayEntries()) e.window = 0;
  docked.clear();
  x.lost = true;
  x.tray = 0;
}

bool Usable() { return x.display != nullptr && !x.lost; }

void Drain();

void Readable(int, uint32_t, uintptr_t) { Drain(); }

bool Open() {
  if (x.tried) return Usable();
  x.tried = true;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return false;
  x.display = XOpenDisplay(name);
  if (x.display == nullptr) return false;
  previous_handler = XSetErrorHandler(IgnoreOwnErrors);
  XSetIOErrorExitHandler(x.display, ConnectionLost, nullptr);
  std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x.display));
  x.selection = XInternAtom(x.display, selection.c_str(), False);
  x.opcode = XInternAtom(x.display, "_NET_SYSTEM_TRAY_OPCODE", False);
  x.xembed_info = XInternAtom(x.display, "_XEMBED_INFO", False);
  x.manager = XInternAtom(x.display, "MANAGER", False);
  // A tray that starts later says so on the root window.
  XSelectInput(x.display, DefaultRootWindow(x.display), StructureNotifyMask);
  MsgWatchDescriptor(ConnectionNumber(x.display), EPOLLIN, Readable, 0);
  return true;
}

// The selection's owner now; its end is watched.
Window Tray() {
  if (!Usable()) return 0;
  Window owner = XGetSelectionOwner(x.display, x.selection);
  if (!Usable()) return 0;
  if (owner != x.tray && owner != 0) XSelectInput(x.display, owner, StructureNotifyMask);
  x.tray = owner;
  return owner;
}

TrayEntry* EntryOf(Window window) {
  for (TrayEntry& e : TrayEntries())
    if (e.window == window) return &e;
  return nullptr;
}

// A colour 0x00RRGGBB in the default visual (true colour).
unsigned long PixelOf(uint32_t rgb) {
  Visual* v = DefaultVisual(x.display, DefaultScreen(x.display));
  auto channel = [](uint32_t value, unsigned long mask) {
    if (mask == 0) return 0ul;
    int shift = __builtin_ctzl(mask);
    unsigned long top = mask >> shift;
    return ((static_cast<unsigned long>(value) * top / 255) << shift) & mask;
  };
  return channel((rgb >> 16) & 0xFF, v->red_mask) | channel((rgb >> 8) & 0xFF, v->green_mask) |
         channel(rgb & 0xFF, v->blue_mask);
}

// Copies the pixels to (left, top) of the window; where a clip bitmap is
// given only its set bits are drawn.
void PutPixels(Window window, const uint32_t* pixels, int width, int height, int left, int top, Pixmap clip) {
  int screen = DefaultScreen(x.display);
  XImage* image = XCreateImage(x.display, DefaultVisual(x.display, screen), DefaultDepth(x.display, screen), ZPixmap, 0,
                               nullptr, width, height, 32, 0);
  if (image == nullptr) return;
  image->data = static_cast<char*>(std::calloc(static_cast<size_t>(image->bytes_per_line) * height, 1));
  if (image->data == nullptr) {
    XDestroyImage(image);
    return;
  }
  for (int py = 0; py < height; py++)
    for (int px = 0; px < width; px++) XPutPixel(image, px, py, PixelOf(pixels[py * width + px]));
  GC gc = XCreateGC(x.display, window, 0, nullptr);
  if (clip != 0) {
    XSetClipMask(x.display, gc, clip);
    XSetClipOrigin(x.display, gc, left, top);
  }
  XPutImage(x.display, window, gc, image, 0, 0, left, top, width, height);
  XFreeGC(x.display, gc);
  XDestroyImage(image);
}

// The picture centred in the window, its transparent pixels showing the
// tray behind it.
void PaintIcon(const TrayEntry& e) {
  XWindowAttributes a;
  if (XGetWindowAttributes(x.display, e.window, &a) == 0) return;
  XClearWindow(x.display, e.window);
  // X bitmaps are least significant bit first and set where drawn.
  char opaque[kIconSize * kIconSize / 8] = {};
  for (int py = 0; py < kIconSize; py++)
    for (int px = 0; px < kIconSize; px++)
      if (!e.picture.Transparent(px, py)) opaque[py * 2 + px / 8] |= static_cast<char>(1 << (px % 8));
  Pixmap clip = XCreateBitmapFromData(x.display, e.window, opaque, kIconSize, kIconSize);
  PutPixels(e.window, e.picture.colours, kIconSize, kIconSize, (a.width - kIconSize) / 2, (a.height - kIconSize) / 2,
            clip);
  XFreePixmap(x.display, clip);
}

void HideTip(Docked* d) {
  if (d->tip == 0) return;
  XDestroyWindow(x.display, d->tip);
  d->tip = 0;
}

// The tip below and right of the pointer.
void ShowTip(const TrayEntry& e, Docked* d, int root_x, int root_y) {
  HideTip(d);
  d->tip_pixels = TipPicture(e.tip, &d->tip_width, &d->tip_height);
  if (d->tip_pixels.empty()) return;
  XSetWindowAttributes a;
  a.override_redirect = True;
  a.background_pixel = PixelOf(kTrayTipPaper);
  a.border_pixel = PixelOf(0);
  a.event_mask = ExposureMask;
  d->tip = XCreateWindow(x.display, DefaultRootWindow(x.display), root_x + 12, root_y + 16, d->tip_width, d->tip_height,
                         1, CopyFromParent, InputOutput, CopyFromParent,
                         CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask, &a);
  XStoreName(x.display, d->tip, kTipName);
  XMapRaised(x.display, d->tip);
}

// A press as Windows reports it: the second of the same button soon and
// near enough is a double click.
uint32_t PressMessage(Docked* d, const XButtonEvent& b) {
  bool left = b.button == Button1;
  bool twice = b.button == d->press_button && b.time - d->press_time <= kDoubleClickMs &&
               std::abs(b.x - d->press_x) <= kDoubleClickDistance && std::abs(b.y - d->press_y) <= kDoubleClickDistance;
  if (twice) {
    d->press_button = 0;
    return left ? kMsgLButtonDblClk : kMsgRButtonDblClk;
  }
  d->press_button = b.button;
  d->press_time = b.time;
  d->press_x = b.x;
  d->press_y = b.y;
  return left ? kMsgLButtonDown : kMsgRButtonDown;
}

void Dock(Window window) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = x.tray;
  ev.xclient.message_type = x.opcode;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = CurrentTime;
  ev.xclient.data.l[1] = kRequestDock;
  ev.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(x.display, x.tray, False, NoEventMask, &ev);
}

void MakeWindow(TrayEntry* e) {
  XSetWindowAttributes a;
  a.background_pixmap = ParentRelative;
  a.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask |
                 ExposureMask | StructureNotifyMask;
  Window w = XCreateWindow(x.display, DefaultRootWindow(x.display), 0, 0, kIconSize, kIconSize, 0, CopyFromParent,
                           InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &a);
  XStoreName(x.display, w, kIconName);
  XSizeHints hints{};
  hints.flags = PMinSize | PBaseSize;
  hints.min_width = hints.base_width = kIconSize;
  hints.min_height = hints.base_height = kIconSize;
  XSetWMNormalHints(x.display, w, &hints);
  // Version 0; the tray maps the window once it has embedded it.
  const long info[2] = {0, kXEmbedMapped};
  XChangeProperty(x.display, w, x.xembed_info, x.xembed_info, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(info), 2);
  e->window = w;
  docked[w] = Docked{};
  Dock(w);
}

// The tray has gone: its icons' windows go too (they would land on the
// desktop otherwise) and the icons are only recorded until a tray comes.
void TrayGone() {
  x.tray = 0;
  for (TrayEntry& e : TrayEntries()) XTrayRemove(&e);
}

void TrayCame() {
  if (Tray() == 0) return;
  for (TrayEntry& e : TrayEntries())
    if (e.window == 0) MakeWindow(&e);
}

void Handle(const XEvent& ev) {
  if (ev.type == ClientMessage && ev.xclient.message_type == x.manager &&
      static_cast<Atom>(ev.xclient.data.l[1]) == x.selection) {
    TrayCame();  // the owner is asked, not taken from the message
    return;
  }
  if (ev.type == DestroyNotify && ev.xdestroywindow.window == x.tray && x.tray != 0) {
    TrayGone();
    return;
  }
  for (auto& [window, d] : docked)
    if (ev.type == Expose && ev.xexpose.window == d.tip && d.tip != 0) {
      PutPixels(d.tip, d.tip_pixels.data(), d.tip_width, d.tip_height, 0, 0, 0);
      return;
    }
  TrayEntry* e = EntryOf(ev.xany.window);
  if (e == nullptr) return;
  Docked& d = docked[e->window];
  switch (ev.type) {
    case Expose:
      if (ev.xexpose.count == 0) PaintIcon(*e);
      break;
    case ButtonPress:
      HideTip(&d);
      if (ev.xbutton.button == Button1 || ev.xbutton.button == Button3) TrayPostMouse(*e, PressMessage(&d, ev.xbutton));
      break;
    case ButtonRelease:
      if (ev.xbutton.button == Button1) TrayPostMouse(*e, kMsgLButtonUp);
      if (ev.xbutton.button == Button3) TrayPostMouse(*e, kMsgRButtonUp);
      break;
    case MotionNotify: TrayPostMouse(*e, kMsgMouseMove); break;
    case EnterNotify: ShowTip(*e, &d, ev.xcrossing.x_root, ev.xcrossing.y_root); break;
    case LeaveNotify: HideTip(&d); break;
    case DestroyNotify:  // the tray destroyed it
      docked.erase(e->window);
      e->window = 0;
      break;
    default: break;
  }
}

void Drain() {
  while (Usable() && XPending(x.display) > 0) {
    XEvent ev;
    XNextEvent(x.display, &ev);
    Handle(ev);
  }
  if (Usable()) XFlush(x.display);
}

}  // namespace

bool XTrayAvailable() { return Open() && Tray() != 0; }

bool XTrayShow(TrayEntry* e) {
  if (!Open()) return false;
  if (e->window == 0) {
    if (Tray() == 0) return false;
    MakeWindow(e);
  } else {
    PaintIcon(*e);
  }
  Drain();
  return Usable();
}

void XTrayRemove(TrayEntry* e) {
  if (!Usable() || e->window == 0) return;
  auto it = docked.find(e->window);
  if (it != docked.end()) {
    HideTip(&it->second);
    docked.erase(it);
  }
  XDestroyWindow(x.display, e->window);
  e->window = 0;
  XFlush(x.display);
}
