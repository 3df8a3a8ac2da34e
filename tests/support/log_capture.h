// Captures every text written through the log while it lives, so tests can
// check exact messages.
#pragma once

#include <string>
#include <vector>

struct LoggedText {
  int level;
  std::string text;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LoggedText>& entries() const { return entries_; }
  // Everything written, joined in order.
  std::string all() const;
  // Everything written at one level, joined in order.
  std::string at(int level) const;
  bool contains(const std::string& piece) const { return all().find(piece) != std::string::npos; }
  void clear() { entries_.clear(); }

 private:
  static void Tap(void* self, int level, const char* text);
  std::vector<LoggedText> entries_;
};
