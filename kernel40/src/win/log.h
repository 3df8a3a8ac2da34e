// The host's sinks of the log: the main window's console and the log file.
#pragma once

#include "kernel/log.h"

// The main window's console; texts go to it while one is attached.
class Console;
void LogAttachConsole(Console* console);
Console* LogAttachedConsole();

// Opens "log/<script base name>-<date>_<time>.log" (or "supvisor-..." when
// script_path is null), falling back to the current directory. Returns the
// path opened, or nullptr.
const char* LogOpenFile(const char* script_path);
void LogCloseFile();
