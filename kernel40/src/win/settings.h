// The host's settings record: what kry.ini and the command line decide.
#pragma once

#include <cstdint>

struct HostSettings {
  // Echo mask of the log: levels other than 0 and 2 are written when they
  // share a bit with it.
  int32_t echo = -1;
  // Heap limit in words (memorymax megabytes times 0x40000).
  int32_t memory_max_words = 64 * 0x40000;
  // "log yes": write a log file.
  bool log_file = false;
};

HostSettings& Settings();
