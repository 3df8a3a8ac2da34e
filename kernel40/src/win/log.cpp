/*
 * Feeds the kernel's log to a console and to a file, each hooked in as a tap: a function with its
 * context pointer. Both sinks are kept in one static record, and the same pair that added a tap
 * must be used to remove it.
 */
#include "win/log.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "win/console.h"

namespace {

struct Sinks {
  Console* console = nullptr;
  FILE* file = nullptr;
  std::string file_path;
};

Sinks& State() {
  static Sinks sinks;
  return sinks;
}

void ToConsole(void* context, int, const char* text) {
  ConsoleWrite(*static_cast<Console*>(context), text, std::strlen(text));
}

void ToFile(void* context, int, const char* text) {
  FILE* file = static_cast<FILE*>(context);
  std::fwrite(text, 1, std::strlen(text), file);
  // Flushed after each text, so what was logged survives a crash of the process.
  std::fflush(file);
}

}  // namespace

void LogAttachConsole(Console* console) {
  Sinks& s = State();
  // The old tap goes first, so attaching again does not double the output; null just detaches.
  if (s.console != nullptr) LogRemoveTap(ToConsole, s.console);
  s.console = console;
  if (console != nullptr) LogAddTap(ToConsole, console);
}

Console* LogAttachedConsole() { return State().console; }

const char* LogOpenFile(const char* script_path) {
  Sinks& s = State();
  LogCloseFile();
  std::string base = "supvisor";
  if (script_path != nullptr) {
    const char* name = script_path;
    for (const char* p = script_path; *p; p++)
      if (*p == '/' || *p == '\\') name = p + 1;
    base = name;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "-%d-%02d-%02d_%02d-%02d-%02d.log", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  for (const char* dir : {"log/", ""}) {
    std::string path = std::string(dir) + base + stamp;
    s.file = std::fopen(path.c_str(), "wb");
    if (s.file != nullptr) {
      s.file_path = path;
      LogAddTap(ToFile, s.file);
      // The pointer is into the record and holds until the file is closed or another is opened.
      return s.file_path.c_str();
    }
  }
  return nullptr;
}

void LogCloseFile() {
  Sinks& s = State();
  if (s.file != nullptr) {
    // Removed before fclose, so no text is written to a closed file.
    LogRemoveTap(ToFile, s.file);
    std::fclose(s.file);
  }
  s.file = nullptr;
  s.file_path.clear();
}
