// Starting the launcher for new machines, and opening addresses for scripts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Longest parameter text (the arguments joined by blanks) of a launcher start.
constexpr size_t kLauncherParametersMax = 1023;
// Addresses this long or longer are not opened.
constexpr size_t kLaunchAddressMax = 512;

// The command line the launcher hands to the kernel, which splits it again at
// blanks outside double quotes: every argument in quotes, so none can spill
// into the next word, except a lone switch ("/autostart", "/INSTALL") that the
// kernel compares whole. Nothing when an argument holds a double quote, which
// no quoting keeps inside its word.
std::optional<std::string> LauncherCommandLine(const std::vector<std::string>& arguments);

// Starts the launcher of the settings in its directory with these arguments
// (none: a supervisor). 0, or -1 when it cannot be started or the parameter
// text would pass kLauncherParametersMax.
int StartLauncher(const std::vector<std::string>& arguments);

// Opens the address with the desktop's opener. With confirm, an address that
// is not http://, https://, ftp:// or mailto: is opened only when the user
// agrees. An address of kLaunchAddressMax bytes or more is ignored. 0.
int LaunchURL(const char* address, bool confirm);

// Parameters split into arguments at blanks outside double quotes, the
// quotes removed; no shell ever reads them.
std::vector<std::string> SplitParameters(const char* parameters);
// Starts an external program: an executable file in its own directory with
// the parameters as its arguments; anything else opened alone by the
// desktop's opener. 0, or -1 when nothing could be started.
int LaunchExe(const char* command, const char* parameters);
