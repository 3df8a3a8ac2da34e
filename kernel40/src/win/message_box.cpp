#include "win/message_box.h"

#include "win/log.h"

bool MessageBoxAsk(const char* text, const char* caption) {
  LogPrintf(LogAlways, "[%s] %s (answered No: no display)\n", caption, text);
  return false;
}

void MessageBoxShow(const char* text, const char* caption) { LogPrintf(LogAlways, "[%s] %s\n", caption, text); }
