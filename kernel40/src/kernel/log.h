// The log: every diagnostic of the system goes through LogWrite/LogPrintf,
// filtered by level and the echo mask, to the sinks registered with it (the
// host's console and log file, the tests' captures).
#pragma once

#include <cstddef>

enum LogLevel : int {
  LogAlways = 0,
  LogInfo = 1,
  LogError = 2,
  LogWarning = 4,
  LogTrace = 8,
  LogDebug = 16,
};

constexpr size_t kLogFormatBuffer = 16384;

// True when a text of this level would be written now.
bool LogWanted(int level);
void LogWrite(int level, const char* text);
void LogPrintf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Logging is on from the host start to the teardown.
void LogSetEnabled(bool on);

// Receivers of every written text, in the order added. At most a few; the
// same function and context pair is registered once.
using LogTapFn = void (*)(void* context, int level, const char* text);
void LogAddTap(LogTapFn fn, void* context);
void LogRemoveTap(LogTapFn fn, void* context);
