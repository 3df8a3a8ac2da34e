#include "win/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "win/console.h"
#include "win/settings.h"

namespace {

struct LogState {
  bool enabled = true;
  Console* console = nullptr;
  FILE* file = nullptr;
  std::string file_path;
  std::vector<std::pair<LogTapFn, void*>> taps;
};

LogState& State() {
  static LogState state;
  return state;
}

}  // namespace

bool LogWanted(int level) {
  const LogState& s = State();
  if (!s.enabled) return false;
  return level == LogAlways || level == LogError || (level & Settings().echo) != 0;
}

void LogWrite(int level, const char* text) {
  if (!LogWanted(level)) return;
  LogState& s = State();
  size_t length = std::strlen(text);
  if (s.console != nullptr) ConsoleWrite(*s.console, text, length);
  if (s.file != nullptr) {
    std::fwrite(text, 1, length, s.file);
    std::fflush(s.file);
  }
  for (const auto& [fn, context] : s.taps) fn(context, level, text);
}

void LogPrintf(int level, const char* format, ...) {
  if (!LogWanted(level)) return;
  char buffer[kLogFormatBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  LogWrite(level, buffer);
}

void LogSetEnabled(bool on) { State().enabled = on; }

void LogAttachConsole(Console* console) { State().console = console; }
Console* LogAttachedConsole() { return State().console; }

const char* LogOpenFile(const char* script_path) {
  LogState& s = State();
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
      return s.file_path.c_str();
    }
  }
  return nullptr;
}

void LogCloseFile() {
  LogState& s = State();
  if (s.file != nullptr) std::fclose(s.file);
  s.file = nullptr;
  s.file_path.clear();
}

void LogAddTap(LogTapFn fn, void* context) {
  auto& taps = State().taps;
  if (std::find(taps.begin(), taps.end(), std::make_pair(fn, context)) == taps.end()) taps.emplace_back(fn, context);
}

void LogRemoveTap(LogTapFn fn, void* context) {
  auto& taps = State().taps;
  taps.erase(std::remove(taps.begin(), taps.end(), std::make_pair(fn, context)), taps.end());
}
