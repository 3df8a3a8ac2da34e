// The command line and the configuration file kry.ini, read once at start
// into the settings record (and the rights and SOCKS settings).
#pragma once

// Longest script path, and longest script text or address, of the command line.
constexpr int kScriptPathMax = 1023;
constexpr int kScriptArgumentMax = 1023;
// kry.ini: the bytes read, and the longest line.
constexpr int kConfigFileMax = 4095;
constexpr int kConfigLineMax = 511;

// Reads a script path (optionally in double quotes), "$path$text" or a
// vesk:// address, then rights letters and a memory size. 0, or -1 for a
// "$" form without its second '$' or a path or text too long.
int ParseCommandLine(const char* line);

// Resets the values that kry.ini sets, then applies kry.ini of the current
// directory when there is one. The command line decides whether the
// registrations are kept (only when it is empty or "/INSTALL"). 0.
int ReadConfigFile(const char* command_line);
// The same for a configuration text (read up to its first kConfigFileMax
// bytes).
int ApplyConfigText(const char* text, const char* command_line);
