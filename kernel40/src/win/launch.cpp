/*
 * Starts the launcher and other programs and opens addresses, passing argument lists to the
 * platform's shell layer without a shell reading them. LauncherCommandLine and SplitParameters are
 * two sides of one quoting rule: blanks separate words except between double quotes.
 */
#include "win/launch.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/shell/shell.h"
#include "win/log.h"
#include "win/message_box.h"
#include "win/settings.h"

namespace {

bool IsSwitch(const std::string& argument) {
  return strcasecmp(argument.c_str(), "/autostart") == 0 || strcasecmp(argument.c_str(), "/INSTALL") == 0;
}

bool OpensWithoutQuestion(const char* address) {
  for (const char* scheme : {"http://", "https://", "ftp://", "mailto:"})
    if (std::strncmp(address, scheme, std::strlen(scheme)) == 0) return true;
  return false;
}

}  // namespace

// The arguments {"a b", "c"} give "a b" "c" with the quotes kept. No arguments give an empty text,
// which differs from no value.
std::optional<std::string> LauncherCommandLine(const std::vector<std::string>& arguments) {
  if (arguments.size() == 1 && IsSwitch(arguments[0])) return arguments[0];
  std::string line;
  for (const std::string& a : arguments) {
    if (a.find('"') != std::string::npos) return std::nullopt;
    if (!line.empty()) line += ' ';
    line += '"' + a + '"';
  }
  return line;
}

int StartLauncher(const std::vector<std::string>& arguments) {
  size_t length = 0;
  for (const std::string& a : arguments) length += a.size() + 1;
  // Each argument counts one blank, one more than the joined text has, hence the + 1: a single
  // argument of 1023 bytes sums to 1024 and passes.
  if (length > kLauncherParametersMax + 1) {
    LogPrintf(LogError, "(!) launcher parameters longer than %zu bytes\n", kLauncherParametersMax);
    return -1;
  }
  const HostSettings& s = Settings();
  if (!ShellStart(s.launcher_path, arguments, s.launcher_directory)) {
    LogPrintf(LogError, "(!) cannot start the launcher %s\n", s.launcher_path.c_str());
    return -1;
  }
  return 0;
}

int LaunchURL(const char* address, bool confirm) {
  if (std::strlen(address) >= kLaunchAddressMax) return 0;
  LogPrintf(LogTrace, "Launching URL %s\n", address);
  if (confirm && !OpensWithoutQuestion(address)) {
    std::string question = std::string("Do you want to launch ") + address + "?";
    if (!MessageBoxAsk(question.c_str(), "Warning")) return 0;
  }
  ShellOpen(address, Settings().launcher_directory);
  return 0;
}

std::vector<std::string> SplitParameters(const char* parameters) {
  std::vector<std::string> words;
  if (parameters == nullptr) return words;
  std::string word;
  bool quoted = false, started = false;
  for (const char* p = parameters; *p != 0; p++) {
    if (*p == '"') {
      quoted = !quoted;
      // A quote starts a word even when nothing follows inside it, so a "" b gives three words,
      // the middle one empty, while repeated blanks give none.
      started = true;
    } else if (*p == ' ' && !quoted) {
      if (started) words.push_back(word);
      word.clear();
      started = false;
    } else {
      word += *p;
      started = true;
    }
  }
  if (started) words.push_back(word);
  return words;
}

int LaunchExe(const char* command, const char* parameters) {
  if (command == nullptr || command[0] == 0) return -1;
  std::string program = command;
  struct stat st {};
  // Directories can carry execute permission too, so the file must also be a regular one.
  if (stat(command, &st) == 0 && S_ISREG(st.st_mode) && access(command, X_OK) == 0) {
    if (program.find('/') == std::string::npos) program = "./" + program;  // never a PATH search
    size_t slash = program.rfind('/');
    std::string directory = slash == std::string::npos ? "" : program.substr(0, slash + 1);
    return ShellStart(program, SplitParameters(parameters), directory) ? 0 : -1;
  }
  // The parameters are dropped on this path.
  return ShellOpen(program, "") ? 0 : -1;
}
