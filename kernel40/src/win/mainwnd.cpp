/*
 * Receives the messages of the main window and of the plug-in windows and passes them to the
 * kernel. MainWindowProc guards the current channel for windows other than the main one, then
 * Dispatch offers the message to the hooks and, if none takes it, handles it itself or hands it to
 * the default procedure. After a hook or a socket event the dead-machine test runs, so handling a
 * message can end the machine. MainWindowAttach must set the window and machine first; until then
 * messages are handled without a machine.
 */
#include "win/mainwnd.h"

#include <cstring>

#include "kernel/veskobj.h"
#include "platform/display/window.h"
#include "win/console.h"
#include "win/frames.h"
#include "win/host_calls.h"
#include "win/log.h"
#include "win/machine_start.h"
#include "win/proxy_auth.h"
#include "win/sockets.h"

namespace {

WndHandle g_window = 0;
Machine* g_machine = nullptr;

constexpr char kGenericClass[] = "GenericClass";
constexpr char kNoBackgroundClass[] = "NoBackgroundClass";
// The class name is read with at most this many characters.
constexpr int kClassNameRead = 25;

void CheckDeadAfterHook() { HostCheckDead(kDeadAfterHook); }

void Teardown() {
  if (HostCallsGet().teardown != nullptr) HostCallsGet().teardown();
}

bool HasNoBackground(WndHandle window) {
  // One byte more than the read limit leaves room for the NUL, and "NoBackgroundClass2D", 19
  // characters, fits uncut.
  char name[kClassNameRead + 1] = {};
  WndGetClassName(window, name, sizeof name);
  return std::strcmp(name, kNoBackgroundClass) == 0 || std::strcmp(name, "NoBackgroundClass2D") == 0;
}

intptr_t HandleDestroy(WndHandle window) {
  // Destroying a plug-in window, or the main one when the machine is not running, must not end
  // anything.
  if (MachineState() != 1 || window != g_window) return 0;
  LogWrite(LogError, "Destroyed Vesk Machine\n");
  HostEndMachine(0);
  Teardown();
  return 0;
}

// A machine without a heap has no stack to push on, so the handlers test this before they touch
// it.
bool MachineRuns(const Machine* m) { return m != nullptr && m->heap != nullptr; }

intptr_t HandleSocketEvent(Machine* m, Sock socket, intptr_t lparam) {
  uint32_t event = SockEventOf(lparam);
  int error = SockErrorOf(lparam);
  // Tested before the machine itself, so a broken life socket ends the process's machine even when
  // no heap exists. An error on that socket counts the same as its closing.
  if (socket == LifeSocket() && (error != 0 || event == kSockEventClose)) {
    LogWrite(LogError, "Broken LifeSocket\n");
    HostEndMachine(0);
    return 0;
  }
  // Socket events can still arrive when the roots are not in place; they are dropped, as there are
  // no channels to look up.
  if (!MachineRuns(m) || !MachineHasRoots(m)) return 0;
  DispatchSocketEvent(m, socket, event, error);
  HostCheckDead(kDeadAfterSocketEvent);
  return 0;
}

intptr_t Dispatch(Machine* m, WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  int32_t result = 0;
  // A hook that takes the message supplies the result, and the kernel's own handling below is
  // skipped. Both parameters are narrowed to 32 bits for the hooks.
  if (MachineRuns(m) && WindowMessageOffer(m, window, message, static_cast<uint32_t>(wparam),
                                           static_cast<int32_t>(lparam), &result, CheckDeadAfterHook))
    return result;
  switch (message) {
    case SocketEventMessage: return HandleSocketEvent(m, static_cast<Sock>(wparam), lparam);
    case HostLookupMessage:
      if (HostCallsGet().host_lookup != nullptr) HostCallsGet().host_lookup(lparam);
      return 0;
    case TeardownMessage: Teardown(); return 0;
    case kMsgUser:
      // Only this one code is the kernel's; other user messages go to the default procedure.
      if (wparam == ProxyCredentialsCode && MachineRuns(m) && MachineHasRoots(m)) {
        ProxyAuthReplay(m, lparam);
        HostCheckDead(kDeadAfterSocketEvent);
        return 0;
      }
      return WndDefaultProc(window, message, wparam, lparam);
    case kMsgDestroy: return HandleDestroy(window);
    case kMsgTimer:
      if (window == g_window && wparam == kMachineTimerId && HostCallsGet().machine_timer != nullptr)
        HostCallsGet().machine_timer();
      return 0;
    case kMsgPaint:
      if (window == g_window && LogAttachedConsole() != nullptr && ConsolePaint(*LogAttachedConsole(), window))
        WndPresent(window);
      return 0;
    case kMsgEraseBackground:
      // Answering here skips the erase of the default procedure, so what the window already shows
      // stays.
      if (HasNoBackground(window)) return 0;
      return WndDefaultProc(window, message, wparam, lparam);
    default: return WndDefaultProc(window, message, wparam, lparam);
  }
}

}  // namespace

bool RegisterWindowClasses() {
  // The second class is not tried when the first fails.
  return WndRegisterClass(kGenericClass, MainWindowProc) && WndRegisterClass(kNoBackgroundClass, MainWindowProc);
}

WndHandle CreateMainWindow(const char* caption, bool show) {
  WndHandle window = WndCreate(kGenericClass);
  if (window == 0) return 0;
  int width = 0, height = 0;
  if (ConsoleWindowSize(&width, &height)) WndSetClientSize(window, width, height, kConsolePaper);
  WndSetText(window, caption);
  if (show) ConsoleShow();
  return window;
}

void MainWindowAttach(WndHandle window, Machine* m) {
  g_window = window;
  g_machine = m;
  // The console gets the same window, so a detach with 0 reaches it too.
  ConsoleSetWindow(window);
}

WndHandle MainWindow() { return g_window; }
Machine* MainMachine() { return g_machine; }

intptr_t MainWindowProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  Machine* m = g_machine;
  // A plug-in's handlers may switch channels; its windows must not leave the
  // switch behind.
  if (window == g_window || !MachineRuns(m)) return Dispatch(m, window, message, wparam, lparam);
  // The index the pushed channel will occupy: with the top at 100 the push lands at 99, and
  // setting the top to saved + 1 gives 100 again.
  int32_t saved = StackGetTop(m) - 1;
  if (StackPush(m, MachineGetRoot(m, RootChannel)) != 0) {
    StackSetTop(m, saved + 1);
    return Dispatch(m, window, message, wparam, lparam);
  }
  intptr_t result = Dispatch(m, window, message, wparam, lparam);
  // Tested again because the message may have torn the machine down, and then there is neither a
  // slot to read nor a stack to reset.
  if (MachineRuns(m)) {
    MachineSetRoot(m, RootChannel, StackGetAt(m, saved, 0));
    StackSetTop(m, saved + 1);
  }
  return result;
}
