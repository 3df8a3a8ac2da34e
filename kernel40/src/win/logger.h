// The package "logger.pkg": scripts' own log files, one a day, with a level
// mask and time stamps after each quiet interval. A file is placed through
// the partitions like every file a script writes.
//
// Logfile [name, mask, stamp interval in seconds, time of the last stamp or
//          of the opening]
#pragma once

#include <cstdint>

struct Machine;

enum LogfileField : int32_t {
  LogfileName = 0,
  LogfileMask = 1,
  LogfileInterval = 2,
  LogfileStamp = 3,
  kLogfileFields = 4,
};

// Registers "logger.pkg" in front of the environment on the stack top.
int RegisterLoggerPackage(Machine* m);

int Native__openlog(Machine* m);
int Native__setlogmask(Machine* m);
int Native__getlogmask(Machine* m);
int Native__logsentence(Machine* m);
