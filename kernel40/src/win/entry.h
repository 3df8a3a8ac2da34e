// Entry points of the kernel library that hosts call.
#pragma once

extern "C" {
// Receives the text of every Comm queued on the boot channel.
typedef void (*VeskMessageCallback)(const char* text);

// Runs a machine for the command line on this thread's message loop; the
// quit code (0 after a normal end, -1 after a failure), or 0 when the host
// cannot start.
int VESKWinMain(void* instance, void* previous_instance, const char* command_line, int show, int memory_size);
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
