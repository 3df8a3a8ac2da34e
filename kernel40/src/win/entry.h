// Entry points of the kernel library that hosts call.
#pragma once

extern "C" {
// Runs a machine for the command line and returns the process's exit code.
int VESKWinMain(void* instance, void* previous_instance, const char* command_line, int show, int memory_size);
}
