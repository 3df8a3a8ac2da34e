#include "kernel/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <utility>
#include <vector>

#include "kernel/core_settings.h"

namespace {

// Apart from the taps, so that a level not wanted is told without the guard
// of the state's first use: every channel message asks several times.
constinit bool g_enabled = true;

struct LogState {
  std::vector<std::pair<LogTapFn, void*>> taps;
};

LogState& State() {
  static LogState state;
  return state;
}

}  // namespace

bool LogWanted(int level) {
  if (!g_enabled) return false;
  return level == LogAlways || level == LogError || (level & CoreConfig().echo) != 0;
}

void LogWrite(int level, const char* text) {
  if (!LogWanted(level)) return;
  for (const auto& [fn, context] : State().taps) fn(context, level, text);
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

void LogSetEnabled(bool on) { g_enabled = on; }

void LogAddTap(LogTapFn fn, void* context) {
  auto& taps = State().taps;
  if (std::find(taps.begin(), taps.end(), std::make_pair(fn, context)) == taps.end()) taps.emplace_back(fn, context);
}

void LogRemoveTap(LogTapFn fn, void* context) {
  auto& taps = State().taps;
  taps.erase(std::remove(taps.begin(), taps.end(), std::make_pair(fn, context)), taps.end());
}
