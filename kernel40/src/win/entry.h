// Entry points of the kernel library that hosts call.
#pragma once

#include "platform/messages/messages.h"

struct Machine;

extern "C" {
// Receives the text of every Comm queued on the boot channel.
typedef void (*VeskMessageCallback)(const char* text);
// Called with the machine once every system package is registered; the
// packages it registers go in front of the system environment, where the
// native _loadhard finds them. Non-zero aborts the machine's start.
typedef int (*VeskRegisterCallback)(Machine* m);

// Runs a machine for the command line on this thread's message loop; the
// quit code (0 after a normal end, -1 after a failure), or 0 when the host
// cannot start.
int VESKWinMain(void* instance, void* previous_instance, const char* command_line, int show, int memory_size);
// Starts the host inside an embedding program that keeps its own message
// loop: 1034 (the teardown message, which the program's loop will see when
// the machine ends), or 0 when the host cannot start. The memory size is
// not used: the machine's heap starts at a fixed size and grows to the
// configured limit.
int VESKWinMainActiveX(void* instance, void* previous_instance, const char* command_line, int show,
                       VeskRegisterCallback register_callback, int memory_size, WndHandle host_window,
                       VeskMessageCallback message_callback);
// VESKWinMain with a callback for the boot channel's messages; 0.
int VeskStart(void* instance, const char* command_line, int show, int memory_size, VeskMessageCallback callback);
// Ends the machine: channels and servers closed, the teardown posted. 0.
int EndVeskMachine(int code);
// Runs a command text in the host channel; 0.
int VeskSendMessage(const char* text);
// The head of the partition search list.
void* VeskWritable();
// Returns the pointer.
void* CBEndVesk(void* pointer);
}
