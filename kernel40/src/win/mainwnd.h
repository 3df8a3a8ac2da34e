// The main window: target of every asynchronous event (socket events, timer
// services, messages posted by workers and plug-ins) and the procedure of
// every plug-in window class.
#pragma once

#include <cstdint>

#include "kernel/machine.h"
#include "platform/messages/messages.h"

// The window and the machine its procedure serves; the host start sets them
// (0 and null before and after).
void MainWindowAttach(WndHandle window, Machine* m);
WndHandle MainWindow();
Machine* MainMachine();

// What the procedure asks of the host: the dead-machine test (with the
// number of the place that asks) and the machine's end. Unset calls do
// nothing.
struct MainWindowHostCalls {
  void (*check_dead)(int where) = nullptr;
  void (*end_machine)(int code) = nullptr;
};
void MainWindowSetHostCalls(const MainWindowHostCalls& calls);

// Offers the message to the window-message hooks, then handles the socket
// events of the channels and the life socket; anything else goes to the
// default procedure.
intptr_t MainWindowProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
