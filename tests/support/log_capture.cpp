/*
 * Registers Tap with the object itself as context, so texts reach entries_ until the destructor
 * removes the same pair.
 */
#include "log_capture.h"

#include "kernel/log.h"

LogCapture::LogCapture() { LogAddTap(&LogCapture::Tap, this); }
LogCapture::~LogCapture() { LogRemoveTap(&LogCapture::Tap, this); }

void LogCapture::Tap(void* self, int level, const char* text) {
  // The text is copied, so the pointer need not outlive the call.
  static_cast<LogCapture*>(self)->entries_.push_back({level, text});
}

std::string LogCapture::all() const {
  std::string out;
  for (const auto& e : entries_) out += e.text;
  return out;
}

std::string LogCapture::at(int level) const {
  std::string out;
  for (const auto& e : entries_)
    if (e.level == level) out += e.text;
  return out;
}
