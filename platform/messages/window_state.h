// Windows as Win32 lays them out: parent, owner and children in z-order,
// styles and the rectangles they give, placement and show states, enabling,
// focus, activation and capture, invalid regions and painting, scroll bars,
// class styles and system colours. Everything here runs on the loop's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/messages/messages.h"

// Styles and extended styles keep their Win32 values.
constexpr uint32_t kStylePopup = 0x80000000;
constexpr uint32_t kStyleChild = 0x40000000;
constexpr uint32_t kStyleMinimize = 0x20000000;
constexpr uint32_t kStyleVisible = 0x10000000;
constexpr uint32_t kStyleDisabled = 0x08000000;
constexpr uint32_t kStyleClipSiblings = 0x04000000;
constexpr uint32_t kStyleClipChildren = 0x02000000;
constexpr uint32_t kStyleMaximize = 0x01000000;
constexpr uint32_t kStyleCaption = 0x00C00000;  // border and dialog frame
constexpr uint32_t kStyleBorder = 0x00800000;
constexpr uint32_t kStyleVScroll = 0x00200000;
constexpr uint32_t kStyleHScroll = 0x00100000;
constexpr uint32_t kStyleSysMenu = 0x00080000;
constexpr uint32_t kStyleThickFrame = 0x00040000;
constexpr uint32_t kStyleMinimizeBox = 0x00020000;
constexpr uint32_t kStyleMaximizeBox = 0x00010000;
constexpr uint32_t kStyleGroupBox = 0x00000007;  // of the class "button"
constexpr uint32_t kExStyleAcceptFiles = 0x00000010;
constexpr uint32_t kExStyleClientEdge = 0x00000200;
constexpr uint32_t kExStyleLayered = 0x00080000;

// Class styles.
constexpr uint32_t kClassVRedraw = 0x0001;
constexpr uint32_t kClassHRedraw = 0x0002;
constexpr uint32_t kClassDoubleClicks = 0x0008;
constexpr uint32_t kClassOwnDC = 0x0020;

// The layer's metrics, in pixels.
constexpr int kMetricBorder = 1;
constexpr int kMetricCaption = 18;  // below the top border
constexpr int kMetricFrame = 3;     // a sizing frame, beside the border
constexpr int kMetricClientEdge = 2;
constexpr int kMetricScrollBar = 16;  // width of a vertical, height of a horizontal bar
constexpr int kMetricMinimizedWidth = 160;
constexpr int kDefaultPosition = static_cast<int>(0x80000000);  // CW_USEDEFAULT
// Window rectangles are at most this wide and high: sizes come from scripts.
constexpr int kMaxWindowExtent = 8192;

// System colours (0x00BBGGRR as Windows gives them) by index 0..30.
constexpr int kSysColorMenu = 4;
constexpr int kSysColorCount = 31;
// The colour of the index; 0 outside the table.
uint32_t SysColor(int index);

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool Empty() const { return right <= left || bottom <= top; }
};

// Grows a client rectangle to the window rectangle of the style (no menu).
Rect AdjustWindowRect(Rect client, uint32_t style, uint32_t ex_style);

// --- classes -------------------------------------------------------------------
struct WndClassInfo {
  const char* name = nullptr;
  WndProc procedure = nullptr;
  uint32_t style = 0;
  int background = -1;  // system colour index of the background brush, -1 none
  int extra_bytes = 0;  // per window
};
// False when the name is taken or the information incomplete.
bool WndRegisterClassEx(const WndClassInfo& info);
// False when the class is unknown or windows of it still exist.
bool WndUnregisterClass(const char* name);
// The class's style and background; false for an unknown window.
bool WndClassOf(WndHandle window, uint32_t* style, int* background);

// --- creation and the tree -------------------------------------------------------
struct WndCreateInfo {
  const char* class_name = nullptr;
  const char* text = nullptr;
  uint32_t style = 0;
  uint32_t ex_style = 0;
  int x = kDefaultPosition, y = kDefaultPosition;  // of the window rectangle
  int width = 0, height = 0;
  WndHandle parent = 0;  // the parent of a child, the owner of any other window
};
// A window of a registered class, shown when the style says so; 0 when the
// class or the parent is unknown, or a child has no parent.
WndHandle WndCreateWindow(const WndCreateInfo& info);
WndHandle WndParent(WndHandle window);  // 0 for a top-level window
// Moves a child under another parent, topmost among its new siblings, its
// rectangle kept in the new parent's coordinates; false for an unknown
// window, a top-level one, or a parent inside the window itself.
bool WndSetParent(WndHandle window, WndHandle parent);
WndHandle WndOwner(WndHandle window);
bool WndIsChild(WndHandle window);
// Children, or top-level windows for 0, topmost first.
std::vector<WndHandle> WndChildren(WndHandle parent);
// Replaces the window's procedure; the old one, null for an unknown window.
WndProc WndSubclass(WndHandle window, WndProc procedure);
// The window's extra bytes as 32-bit words (index in bytes, a multiple of 4).
bool WndSetWord(WndHandle window, int index, int32_t value);
int32_t WndWord(WndHandle window, int index);

// --- styles, rectangles and placement ----------------------------------------------
uint32_t WndStyle(WndHandle window);
uint32_t WndExStyle(WndHandle window);
// Replaces the style (visible, minimized and maximized bits are kept).
void WndSetStyle(WndHandle window, uint32_t style);
void WndSetExStyle(WndHandle window, uint32_t ex_style);
// The window rectangle in screen coordinates; the client rectangle from 0, 0.
Rect WndWindowRect(WndHandle window);
Rect WndClientRect(WndHandle window);
// The client area's top-left corner in screen coordinates.
void WndClientToScreen(WndHandle window, int* x, int* y);
void WndScreenToClient(WndHandle window, int* x, int* y);
// Moves and sizes the window rectangle (in the parent's client coordinates,
// screen ones for a top-level window). A top-level window with a caption or
// frame is held to its tracking sizes (WM_GETMINMAXINFO); WM_MOVE (client
// origin) and WM_SIZE follow a change at once; a new size (or repaint)
// invalidates the window, a move alone keeps its pixels. False for an
// unknown window.
bool WndMove(WndHandle window, int x, int y, int width, int height, bool repaint);

// The structure WM_GETMINMAXINFO carries (its lparam: an address-table
// handle, valid while the message is handled).
struct MinMaxInfo {
  int32_t reserved_x, reserved_y;
  int32_t max_width, max_height;
  int32_t max_x, max_y;
  int32_t min_track_width, min_track_height;
  int32_t max_track_width, max_track_height;
};

// Show commands keep their Win32 values.
constexpr int kShowHide = 0;
constexpr int kShowNormal = 1;
constexpr int kShowMinimized = 2;
constexpr int kShowMaximize = 3;
constexpr int kShowNoActivate = 4;
constexpr int kShowShow = 5;
constexpr int kShowMinimize = 6;
constexpr int kShowRestore = 9;
// Whether the window was visible before.
bool WndShowWindow(WndHandle window, int command);
// Visible, and every ancestor too.
bool WndIsVisible(WndHandle window);
bool WndIsMinimized(WndHandle window);
bool WndIsMaximized(WndHandle window);
struct WndPlacement {
  int show = kShowNormal;  // kShowNormal, kShowMinimized or kShowMaximize
  int min_x = -1, min_y = -1;
  int max_x = -1, max_y = -1;
  Rect restored;  // the window rectangle when restored
};
bool WndGetPlacement(WndHandle window, WndPlacement* placement);
// Sets the restored rectangle (moving a restored window there) and the show
// state, as SetWindowPlacement.
bool WndSetPlacement(WndHandle window, const WndPlacement& placement);
// The desktop: headless of the size set here (1024 by 768 at first), else
// the screen's.
void WndSetDesktopSize(int width, int height);
Rect WndDesktopRect();

// --- z-order, enabling, focus, activation and capture ------------------------------
// Top of its siblings; a top-level window is activated too.
bool WndBringToTop(WndHandle window);
bool WndEnable(WndHandle window, bool enable);  // whether it was disabled
bool WndIsEnabled(WndHandle window);
// WM_KILLFOCUS to the old focus, WM_SETFOCUS to the new; the previous focus.
WndHandle WndSetFocus(WndHandle window);
WndHandle WndFocus();
// Top of the desktop, active, and the focus when the focus is elsewhere.
bool WndSetForeground(WndHandle window);
WndHandle WndForeground();
WndHandle WndSetCapture(WndHandle window);  // the previous capture
void WndReleaseCapture();
WndHandle WndCapture();

// --- painting ------------------------------------------------------------------------
// Adds the rectangle (the whole client area for null) to the invalid region;
// erase asks for WM_ERASEBKGND before the next paint.
bool WndInvalidate(WndHandle window, const Rect* rect, bool erase);
bool WndValidate(WndHandle window);
// The invalid region's bounds (empty when valid).
Rect WndUpdateRect(WndHandle window);
// BeginPaint: sends WM_ERASEBKGND when an erase was asked, answers the
// invalid bounds and validates the window.
Rect WndBeginPaint(WndHandle window);
// UpdateWindow: WM_PAINT at once when the window is invalid (the loop's
// paint stays due until the window is validated).
void WndUpdate(WndHandle window);
// The next visible window that waits for a paint, handed out once per
// invalidation; 0 for none. The loop asks it when its queue is empty.
WndHandle WndNextPaint();

// --- scroll bars -----------------------------------------------------------------------
constexpr int kScrollHorizontal = 0;
constexpr int kScrollVertical = 1;
struct ScrollBar {
  int min = 0, max = 100, pos = 0;
  bool shown = false;
};
ScrollBar WndScrollBar(WndHandle window, int bar);
// Both keep the position inside the range; the old position.
int WndSetScrollPos(WndHandle window, int bar, int pos);
void WndSetScrollRange(WndHandle window, int bar, int min, int max);
// Showing or hiding a bar changes the client area (WM_SIZE follows).
void WndShowScrollBar(WndHandle window, int bar, bool show);

// --- the menu bar -----------------------------------------------------------------------
// The band of a top-level window's menu bar, below its caption; a change of
// height changes the client area (WM_SIZE follows). Child windows have none.
void WndSetMenuBarHeight(WndHandle window, int height);
int WndMenuBarHeight(WndHandle window);

// Moves on at every change of what windows show (places, visibility,
// z-order, invalid regions, scroll bars), so a compositor knows when to redraw.
uint64_t WndLayoutGeneration();

// --- hit tests ---------------------------------------------------------------------------
// Hit-test codes of the non-client area keep their Win32 values.
constexpr int kHitNowhere = 0;
constexpr int kHitClient = 1;
constexpr int kHitCaption = 2;
constexpr int kHitSysMenu = 3;
constexpr int kHitMenu = 5;
constexpr int kHitHScroll = 6;
constexpr int kHitVScroll = 7;
constexpr int kHitMinButton = 8;
constexpr int kHitMaxButton = 9;
constexpr int kHitLeft = 10;
constexpr int kHitRight = 11;
constexpr int kHitTop = 12;
constexpr int kHitTopLeft = 13;
constexpr int kHitTopRight = 14;
constexpr int kHitBottom = 15;
constexpr int kHitBottomLeft = 16;
constexpr int kHitBottomRight = 17;
constexpr int kHitBorder = 18;
constexpr int kHitClose = 20;
// The deepest visible, enabled window at the screen point (top-level windows
// in z-order, then children topmost first), 0 for the desktop.
WndHandle WndFromPoint(int x, int y);
// What part of the window the screen point is on.
int WndHitTest(WndHandle window, int x, int y);
