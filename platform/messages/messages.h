// Windows with procedures, the posted-message queue and the message loop.
#pragma once

#include <cstdint>
#include <string>

// 0 is no window; handles fit in 30 bits and are not reused soon.
using WndHandle = uint32_t;
using WndProc = intptr_t (*)(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Message numbers keep their Win32 values.
constexpr uint32_t kMsgDestroy = 0x0002;
constexpr uint32_t kMsgPaint = 0x000F;
constexpr uint32_t kMsgClose = 0x0010;
constexpr uint32_t kMsgQuit = 0x0012;
constexpr uint32_t kMsgEraseBackground = 0x0014;
// The window's text: lparam the NUL-terminated text; wparam the room of the
// buffer in lparam (the NUL included), answering the bytes copied; the
// length in bytes.
constexpr uint32_t kMsgSetText = 0x000C;
constexpr uint32_t kMsgGetText = 0x000D;
constexpr uint32_t kMsgGetTextLength = 0x000E;
constexpr uint32_t kMsgTimer = 0x0113;  // wparam: the timer's id
constexpr uint32_t kMsgUser = 0x0400;
// The messages of windows' geometry, focus and input.
constexpr uint32_t kMsgMove = 0x0003;
constexpr uint32_t kMsgSize = 0x0005;
constexpr uint32_t kMsgSetFocus = 0x0007;
constexpr uint32_t kMsgKillFocus = 0x0008;
constexpr uint32_t kMsgGetMinMaxInfo = 0x0024;
constexpr uint32_t kMsgNotify = 0x004E;
constexpr uint32_t kMsgKeyDown = 0x0100;
constexpr uint32_t kMsgKeyUp = 0x0101;
constexpr uint32_t kMsgChar = 0x0102;
constexpr uint32_t kMsgCommand = 0x0111;
constexpr uint32_t kMsgHScroll = 0x0114;
constexpr uint32_t kMsgVScroll = 0x0115;
constexpr uint32_t kMsgMouseMove = 0x0200;
constexpr uint32_t kMsgLButtonDown = 0x0201;
constexpr uint32_t kMsgLButtonUp = 0x0202;
constexpr uint32_t kMsgLButtonDblClk = 0x0203;
constexpr uint32_t kMsgRButtonDown = 0x0204;
constexpr uint32_t kMsgRButtonUp = 0x0205;
constexpr uint32_t kMsgRButtonDblClk = 0x0206;
constexpr uint32_t kMsgMouseWheel = 0x020A;
constexpr uint32_t kMsgPowerBroadcast = 0x0218;
constexpr uint32_t kMsgDropFiles = 0x0233;

struct Msg {
  WndHandle window = 0;
  uint32_t message = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
};

// Unless marked "any thread", these run on the loop's (the machine's) thread.

// Class names compare without regard to case; false when the name is taken.
bool WndRegisterClass(const char* name, WndProc procedure);
// A window of a registered class; 0 when the class is unknown.
WndHandle WndCreate(const char* class_name);
// Sends kMsgDestroy, then forgets the window and its timers; messages still
// queued for it are dropped. False for an unknown or already dying window.
bool WndDestroy(WndHandle window);
bool WndExists(WndHandle window);  // any thread
// Copies the class name, cut to size - 1 characters; the count copied, 0 for
// an unknown window.
int WndGetClassName(WndHandle window, char* out, int size);
// The window's text, its caption on a display (the display follows a
// change). False for an unknown window; an unknown window's text is empty.
bool WndSetText(WndHandle window, const char* text);
std::string WndText(WndHandle window);
// What a layer above the windows (the display) follows: a window's end,
// after its kMsgDestroy, and a change of its text. One observer; calls with
// null members do nothing.
struct WndObserver {
  void (*destroyed)(WndHandle window) = nullptr;
  void (*text_changed)(WndHandle window, const char* text) = nullptr;
  // The default procedure's WM_ERASEBKGND: fill the client area with the
  // class's background.
  void (*erase)(WndHandle window, uint32_t colour) = nullptr;
  // The loop is about to wait: show what changed.
  void (*idle)() = nullptr;
};
void WndSetObserver(const WndObserver& observer);
// kMsgClose destroys the window, the text messages read and write its
// text; everything else answers 0.
intptr_t WndDefaultProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Runs the window's procedure at once; 0 for an unknown window.
intptr_t WndSend(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Queues the message for the loop (any thread); false for an unknown window.
bool WndPost(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// kMsgTimer every period (at least 10 ms) while the queue is empty, at most one
// due at a time; replaces the window's timer of the same id (any thread).
bool WndSetTimer(WndHandle window, uintptr_t id, uint32_t period_ms);
bool WndKillTimer(WndHandle window, uintptr_t id);  // any thread

// Makes the loop answer the quit message once the queue is empty (any thread).
void MsgPostQuit(int code);
// Waits for the next message: posted ones first, then the quit message, then a
// due timer. False for the quit message (its code in msg->wparam).
bool MsgGet(Msg* msg);
// Calls the procedure of the message's window; 0 when the window is gone.
intptr_t MsgDispatch(const Msg& msg);

// File descriptors the loop waits on beside its queue (level-triggered epoll
// events). `ready` runs on the loop's thread inside MsgGet and should only
// post. Watching a watched descriptor again replaces its events and callback.
using MsgDescriptorReady = void (*)(int fd, uint32_t events, uintptr_t context);
bool MsgWatchDescriptor(int fd, uint32_t events, MsgDescriptorReady ready, uintptr_t context);
void MsgForgetDescriptor(int fd);
