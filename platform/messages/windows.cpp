// Window classes, windows and their procedures, declared in messages.h.

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/messages/loop_internal.h"
#include "platform/messages/messages.h"
#include "platform/messages/window_state.h"
#include "platform/messages/window_state_internal.h"

namespace {

// Constant-initialized: the loop asks for the idle hook at every turn.
constinit WndObserver g_observer;

// Held by unique_ptr because each Window keeps a plain pointer to its class, and that address has
// to survive growth of the vector.
struct WndClass {
  std::string name;
  WndProc procedure;
  uint32_t style;
  int background;
  int extra_bytes;
};

struct Window {
  const WndClass* wnd_class;
  WndProc procedure;  // the class's until subclassed
  // Set under the lock by the first WndDestroy, so a second call for the same handle, even from
  // inside the kMsgDestroy handler, returns false instead of starting again.
  bool dying = false;
  std::string text;
};

// Handles run from 1 to 2^30 - 1; 0 stands for no window.
constexpr WndHandle kHandleMask = (1u << 30) - 1;

// Guarded because WndPost and WndExists may run on any thread. Procedures are
// always called with the lock released: they create, destroy and send.
struct Windows {
  std::mutex lock;
  std::vector<std::unique_ptr<WndClass>> classes;  // removed only without windows
  std::unordered_map<WndHandle, Window> windows;
  WndHandle last = 0;
};

Windows& TheWindows() {
  static Windows* windows = new Windows;  // outlives threads still posting at exit
  return *windows;
}

// Moves on, under the lock, with every window made, subclassed or gone: a
// thread's last look-up stands while it has not moved.
std::atomic<uint64_t> g_changes{1};

// g_changes starts at 1, so the 0 here makes a new thread's first look-up miss and go to the map.
struct LastLookUp {
  WndHandle window = 0;
  WndProc procedure = nullptr;
  uint64_t changes = 0;
};
thread_local LastLookUp t_last;

// Under the lock, after a change of the windows.
void Changed() { g_changes.fetch_add(1, std::memory_order_release); }

// The loop posts to and dispatches for the same window message after
// message: the last look-up of the thread answers them without the lock.
WndProc ProcedureOf(WndHandle window) {
  // The acquire pairs with the release in Changed. A null result is kept too, so repeated
  // questions about an unknown handle also skip the lock until the next change.
  if (window == t_last.window && t_last.changes == g_changes.load(std::memory_order_acquire)) return t_last.procedure;
  Windows& w = TheWindows();
  std::lock_guard<std::mutex> guard(w.lock);
  auto it = w.windows.find(window);
  WndProc procedure = it == w.windows.end() ? nullptr : it->second.procedure;
  // Relaxed is enough: Changed runs under this same lock, so the count cannot move between the
  // look-up and this read.
  t_last = {window, procedure, g_changes.load(std::memory_order_relaxed)};
  return procedure;
}

}  // namespace

void WndSetObserver(const WndObserver& observer) { g_observer = observer; }

void WndObserverIdle() {
  if (g_observer.idle != nullptr) g_observer.idle();
}

// The other fields keep their defaults. With a background of -1, WndDefaultProc answers
// kMsgEraseBackground with 0 for windows of such a class.
bool WndRegisterClass(const char* name, WndProc procedure) {
  WndClassInfo info;
  info.name = name;
  info.procedure = procedure;
  return WndRegisterClassEx(info);
}

bool WndRegisterClassEx(const WndClassInfo& info) {
  if (info.name == nullptr || info.name[0] == 0 || info.procedure == nullptr || info.extra_bytes < 0) return false;
  Windows& w = TheWindows();
  std::lock_guard<std::mutex> guard(w.lock);
  // Names match without regard to case, so "Button" is refused once "BUTTON" is registered.
  for (const auto& c : w.classes)
    if (strcasecmp(c->name.c_str(), info.name) == 0) return false;
  w.classes.push_back(
      std::make_unique<WndClass>(WndClass{info.name, info.procedure, info.style, info.background, info.extra_bytes}));
  return true;
}

bool WndUnregisterClass(const char* name) {
  if (name == nullptr) return false;
  Windows& w = TheWindows();
  std::lock_guard<std::mutex> guard(w.lock);
  auto c = std::find_if(w.classes.begin(), w.classes.end(),
                        [&](const auto& k) { return strcasecmp(k->name.c_str(), name) == 0; });
  if (c == w.classes.end()) return false;
  // A window stays in the map until the last step of WndDestroy, so its class cannot be removed
  // from its kMsgDestroy handler, which would leave wnd_class dangling.
  for (const auto& [handle, window] : w.windows)
    if (window.wnd_class == c->get()) return false;
  w.classes.erase(c);
  return true;
}

bool WndClassOf(WndHandle window, uint32_t* style, int* background) {
  Windows& w = TheWindows();
  std::lock_guard<std::mutex> guard(w.lock);
  auto it = w.windows.find(window);
  if (it == w.windows.end()) return false;
  if (style != nullptr) *style = it->second.wnd_class->style;
  if (background != nullptr) *background = it->second.wnd_class->background;
  return true;
}

int WndClassExtraBytes(WndHandle window) {
  Windows& w = TheWindows();
  std::lock_guard<std::mutex> guard(w.lock);
  auto it = w.windows.find(window);
  return it == w.windows.end() ? 0 : it->second.wnd_class->extra_bytes;
}

WndProc WndSubclass(WndHandle window, WndProc procedure) {
  // ProcedureOf returns null to say there is no window, so storing a null procedure would make
  // WndExists deny a window that is still in the map.
  if (procedure == nullptr) return nullptr;
  Windows& w = TheWindows();
  std::lock_guard<std::mutex> guard(w.lock);
  auto it = w.windows.find(window);
  if (it == w.windows.end()) return nullptr;
  WndProc old = it->second.procedure;
  it->second.procedure = procedure;
  // Without this, a thread whose t_last holds this window would go on calling the old procedure.
  Changed();
  return old;
}

WndHandle WndCreate(const char* class_name) {
  if (class_name == nullptr) return 0;
  Windows& w = TheWindows();
  std::lock_guard<std::mutex> guard(w.lock);
  auto c = std::find_if(w.classes.begin(), w.classes.end(),
                        [&](const auto& k) { return strcasecmp(k->name.c_str(), class_name) == 0; });
  if (c == w.classes.end()) return 0;
  // A fresh number each time, so a stale handle does not reach a new window.
  WndHandle h = w.last;
  // From last = 2^30 - 1 the sum masks to 0, which is skipped, and the search goes on at 1,
  // passing over handles still in use.
  do h = (h + 1) & kHandleMask;
  while (h == 0 || w.windows.count(h) != 0);
  w.last = h;
  // The procedure is copied from the class, so WndSubclass changes one window and leaves its
  // siblings of the class alone.
  w.windows.emplace(h, Window{c->get(), (*c)->procedure, false, {}});
  Changed();
  return h;
}

bool WndDestroy(WndHandle window) {
  Windows& w = TheWindows();
  WndProc procedure;
  {
    std::lock_guard<std::mutex> guard(w.lock);
    auto it = w.windows.find(window);
    if (it == w.windows.end() || it->second.dying) return false;
    it->second.dying = true;
    procedure = it->second.procedure;
  }
  // The window is still in the map here, so its procedure can read its text or send to it. The
  // lock must be free, since those calls take it and std::mutex is not recursive.
  procedure(window, kMsgDestroy, 0, 0);
  // The children go after their parent, as Win32 sends it; each is looked up
  // again, since a procedure may have destroyed it already.
  for (WndHandle child : WndChildren(window)) WndDestroy(child);
  // The layout state goes after the children, which were found through it, and before the map
  // entry, so the observer is still told about a handle that WndExists accepts.
  WndForgetState(window);
  MsgDropWindowTimers(window);
  if (g_observer.destroyed != nullptr) g_observer.destroyed(window);
  std::lock_guard<std::mutex> guard(w.lock);
  // Erased by key, not by the iterator found above: windows created while the lock was free may
  // have rehashed the map and invalidated it.
  w.windows.erase(window);
  Changed();
  return true;
}

bool WndExists(WndHandle window) { return ProcedureOf(window) != nullptr; }

int WndGetClassName(WndHandle window, char* out, int size) {
  if (out == nullptr || size <= 0) return 0;
  Windows& w = TheWindows();
  std::lock_guard<std::mutex> guard(w.lock);
  auto it = w.windows.find(window);
  if (it == w.windows.end()) {
    out[0] = 0;
    return 0;
  }
  const std::string& name = it->second.wnd_class->name;
  // The size counts the terminator: "button" with size 4 gives "but" and returns 3.
  int n = std::min(static_cast<int>(name.size()), size - 1);
  std::memcpy(out, name.data(), n);
  out[n] = 0;
  return n;
}

bool WndSetText(WndHandle window, const char* text) {
  std::string copy = text != nullptr ? text : "";
  {
    Windows& w = TheWindows();
    std::lock_guard<std::mutex> guard(w.lock);
    auto it = w.windows.find(window);
    if (it == w.windows.end()) return false;
    it->second.text = copy;
  }
  // Told after the lock is released and from the local copy, so the observer may call WndText or
  // WndSetText itself without a deadlock.
  if (g_observer.text_changed != nullptr) g_observer.text_changed(window, copy.c_str());
  return true;
}

std::string WndText(WndHandle window) {
  Windows& w = TheWindows();
  std::lock_guard<std::mutex> guard(w.lock);
  auto it = w.windows.find(window);
  return it == w.windows.end() ? std::string() : it->second.text;
}

intptr_t WndDefaultProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  switch (message) {
    case kMsgClose: WndDestroy(window); return 0;
    case kMsgSetText: return WndSetText(window, reinterpret_cast<const char*>(lparam)) ? 1 : 0;
    case kMsgGetText: {
      if (wparam == 0 || lparam == 0) return 0;
      std::string text = WndText(window);
      // wparam counts the terminator: a text of 5 bytes and a wparam of 4 copy 3 bytes and return
      // 3. The test for 0 above keeps the subtraction from wrapping to a huge size.
      size_t n = std::min(text.size(), static_cast<size_t>(wparam) - 1);
      std::memcpy(reinterpret_cast<char*>(lparam), text.data(), n);
      reinterpret_cast<char*>(lparam)[n] = '\0';
      return static_cast<intptr_t>(n);
    }
    case kMsgGetTextLength: return static_cast<intptr_t>(WndText(window).size());
    // WndBeginPaint validates the window, so one whose procedure leaves painting to the default
    // does not stay invalid.
    case kMsgPaint: WndBeginPaint(window); return 0;
    case kMsgEraseBackground: {
      int background = -1;
      WndClassOf(window, nullptr, &background);
      if (background < 0) return 0;
      if (g_observer.erase != nullptr) g_observer.erase(window, SysColor(background));
      return 1;
    }
    default: return 0;
  }
}

intptr_t WndSend(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // The pointer is fetched before the call, so a procedure may subclass or destroy its own window
  // while it runs. A result of 0 can mean an unknown window or the procedure's own answer.
  WndProc procedure = ProcedureOf(window);
  return procedure == nullptr ? 0 : procedure(window, message, wparam, lparam);
}

intptr_t MsgDispatch(const Msg& msg) { return WndSend(msg.window, msg.message, msg.wparam, msg.lparam); }
