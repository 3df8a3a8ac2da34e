/*
 * Writes a box as one line with its caption in brackets, and adds to a question the answer given,
 * so the log shows what was decided.
 */
#include "win/message_box.h"

#include <cstdio>

#include "win/log.h"

namespace {

void Tell(const char* text, const char* caption, const char* note) {
  if (LogWanted(LogAlways))
    LogPrintf(LogAlways, "[%s] %s%s\n", caption, text, note);
  else
    std::fprintf(stderr, "[%s] %s%s\n", caption, text, note);
}

}  // namespace

bool MessageBoxAsk(const char* text, const char* caption) {
  Tell(text, caption, " (answered No: no display)");
  return false;
}

void MessageBoxShow(const char* text, const char* caption) { Tell(text, caption, ""); }
