// The command line and kry.ini: the input's first line is the command line,
// the rest the configuration text.
#include <strings.h>

#include <string>

#include "kernel/toplevel/baselib_text.h"
#include "support/fuzz_machine.h"
#include "win/config.h"
#include "win/settings.h"

namespace {

// Keys that load a library or open a log file; texts holding them are left
// out rather than let the run dlopen what the fuzzer names.
bool LoadsOrWrites(const std::string& text) {
  char line[kConfigLineMax + 1];
  for (const char* cursor = text.c_str(); (cursor = ConfigReadLine(cursor, line, sizeof line)) != nullptr;) {
    char* words[1];
    if (ConfigSplitWords(line, words, 1) == 1 &&
        (strcasecmp(words[0], "codec_pkg") == 0 || strcasecmp(words[0], "log") == 0))
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\n');
  std::string command_line = input.substr(0, split);
  std::string text = split == std::string::npos ? "" : input.substr(split + 1);
  // Both are NUL-terminated texts where they come from.
  command_line.resize(strnlen(command_line.c_str(), command_line.size()));
  if (LoadsOrWrites(text)) return 0;
  ParseCommandLine(command_line.c_str());
  ApplyConfigText(text.c_str(), command_line.c_str());
  const HostSettings& s = Settings();
  FUZZ_CHECK(s.port >= 1 && s.port <= 65535);
  FUZZ_CHECK(s.memory_max_words > 0);
  return 0;
}
