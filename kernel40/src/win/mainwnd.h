// The main window: target of every asynchronous event (socket events, timer
// services, messages posted by workers and plug-ins) and the procedure of
// every plug-in window class.
#pragma once

#include <cstdint>

#include "kernel/machine.h"
#include "platform/messages/messages.h"

// The teardown, posted by the machine's end.
constexpr uint32_t TeardownMessage = 1034;
// The machine timer of the main window.
constexpr uintptr_t kMachineTimerId = 1;

// "GenericClass" and "NoBackgroundClass", both served by MainWindowProc;
// false when either cannot be registered.
bool RegisterWindowClasses();
// The main window captioned with the text, shown only with show; 0 when it
// cannot be made.
WndHandle CreateMainWindow(const char* caption, bool show);

// The window and the machine its procedure serves; the host start sets them
// (0 and null before and after).
void MainWindowAttach(WndHandle window, Machine* m);
WndHandle MainWindow();
Machine* MainMachine();

// Offers the message to the window-message hooks, then handles the kernel's
// own messages (socket events, the life socket, the host-name answer, the
// machine timer, teardown and destruction) through the host's calls
// (win/host_calls.h); anything else goes to the default procedure.
intptr_t MainWindowProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
