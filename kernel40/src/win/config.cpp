/*
 * Turns the start command line and the text of kry.ini into the shared HostSettings.
 * ParseCommandLine takes the script path, its argument, the rights and the memory size; it has to
 * run before the configuration is read if the log file is to follow the script path.
 * ReadConfigFile passes the file's text to ApplyConfigText, which clears the lists and texts of an
 * earlier reading and gives each line of two or more words to ApplyLine. A number out of range
 * leaves its setting unchanged.
 */
#include "win/config.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/rights.h"
#include "kernel/toplevel/baselib_text.h"
#include "win/codec_library.h"
#include "win/log.h"
#include "win/settings.h"
#include "win/socks.h"

namespace {

constexpr char kAddressPrefix[] = "vesk://";
// A megabyte is 0x40000 four-byte words. The quotient is 8191, the largest count whose product,
// 2147221504, still fits an int32_t.
constexpr int kMemoryMaxMegabytes = INT32_MAX / 0x40000;
// A day: the frame clock's 30-bit milliseconds span twelve.
constexpr long kFrameTimeLimitMax = 86400;

bool Is(const char* word, const char* name) { return strcasecmp(word, name) == 0; }

// A whole decimal number within [low, high].
bool ParseDecimal(const char* text, long low, long high, long* value) {
  // strtol reports overflow only through errno and does not clear it on success, so an older error
  // would otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // end == text catches a text without digits, *end != 0 one with a tail such as "80x".
  if (end == text || *end != 0 || errno != 0 || v < low || v > high) return false;
  *value = v;
  return true;
}

// One to eight hexadecimal digits and nothing else.
bool ParseHexWord(const char* text, uint32_t* value) {
  size_t n = std::strlen(text);
  // strtoul alone would accept blanks, a sign or a 0x prefix; the digit check excludes them, and
  // eight digits at most fit 32 bits.
  if (n == 0 || n > 8 || std::strspn(text, "0123456789abcdefABCDEF") != n) return false;
  *value = static_cast<uint32_t>(std::strtoul(text, nullptr, 16));
  return true;
}

// A text value under `limit` bytes; a longer one leaves the key unset.
void SetText(std::string* field, const char* value, size_t limit) {
  if (std::strlen(value) < limit) *field = value;
}

void SetLog(const char* value) {
  HostSettings& s = Settings();
  if (Is(value, "yes") && !s.log_file) {
    // log_file records whether the opening succeeded, so after a failure a later "yes" tries
    // again, while a "yes" with the log open does nothing.
    s.log_file = LogOpenFile(s.script_path.empty() ? nullptr : s.script_path.c_str()) != nullptr;
  } else if (Is(value, "no") && s.log_file) {
    LogCloseFile();
    s.log_file = false;
  }
}

void SetPackageKey(char* words[], int count) {
  uint32_t key[4];
  // The keyword and four words. They are gathered in a local array first, so one bad word leaves
  // the previous key whole.
  if (count != 5) return;
  for (int i = 0; i < 4; i++)
    if (!ParseHexWord(words[i + 1], &key[i])) return;
  std::memcpy(Settings().package_key, key, sizeof key);
}

// Needs count >= 2, because words[1] is read whatever the key is; words beyond it are checked by
// the keys that use them.
void ApplyLine(char* words[], int count, bool registrations) {
  HostSettings& s = Settings();
  const char* key = words[0];
  const char* value = words[1];
  long number;
  if (Is(key, "port")) {
    if (ParseDecimal(value, 1, 65535, &number)) s.port = static_cast<int32_t>(number);
  } else if (Is(key, "echo")) {
    s.echo = HexToInt(value);
  } else if (Is(key, "memorymax")) {
    if (ParseDecimal(value, 1, kMemoryMaxMegabytes, &number))
      s.memory_max_words = static_cast<int32_t>(number * 0x40000);
  } else if (Is(key, "queuemax")) {
    if (ParseDecimal(value, 1, INT32_MAX, &number)) s.channel_queue_max = static_cast<int32_t>(number);
  } else if (Is(key, "frametimeout")) {
    if (ParseDecimal(value, 1, kFrameTimeLimitMax, &number)) s.frame_time_limit = static_cast<int32_t>(number);
  } else if (Is(key, "3dhardware")) {
    SetText(&s.hardware_3d, value, 128);
  } else if (Is(key, "forcedIP")) {
    SetText(&s.forced_ip, value, 64);
  } else if (Is(key, "HTTPproxy")) {
    SetText(&s.http_proxy, value, 64);
  } else if (Is(key, "Socks5Uname")) {
    SocksSetUser(value);
  } else if (Is(key, "Socks5Pword")) {
    SocksSetPassword(value);
  } else if (Is(key, "log")) {
    SetLog(value);
  } else if (Is(key, "refreshIP")) {
    if (Is(value, "no")) s.refresh_ip = false;
  } else if (Is(key, "logwin")) {
    if (Is(value, "no")) s.logwin = false;
  } else if (Is(key, "supervisor")) {
    if (Is(value, "debug")) s.supervisor_debug = true;
  } else if (Is(key, "plugin")) {
    s.plugins.push_back({value, count > 2 ? words[2] : "", count > 3 ? words[3] : ""});
  } else if (Is(key, "disk")) {
    s.disks.push_back({value, count > 2 ? words[2] : ""});
  } else if (Is(key, "suffix")) {
    if (count >= 3 && registrations) s.file_types.push_back({value, words[2]});
  } else if (Is(key, "proto")) {
    if (registrations) s.url_protocols.push_back(value);
  } else if (Is(key, "codec_pkg")) {
    LoadCodecLibrary(value);
  } else if (Is(key, "runtime-checks")) {
    if (Is(value, "on")) s.runtime_checks = true;
    if (Is(value, "off")) s.runtime_checks = false;
  } else if (Is(key, "package_key")) {
    SetPackageKey(words, count);
  }
}

// The password is kept in kry.ini as the proxy needs it; say so when other
// users can read the file.
void WarnReadablePassword(const char* path) {
  struct stat st {};
  if (Socks().password[0] != 0 && stat(path, &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0)
    LogPrintf(LogWarning, "%s holds a SOCKS password and other users can read it\n", path);
}

}  // namespace

int ParseCommandLine(const char* line) {
  HostSettings& s = Settings();
  std::string path;
  std::string argument = "$";
  if (line == nullptr) line = "";
  // An address is taken whole: it is not split at blanks and carries neither rights nor a memory
  // size.
  if (std::strncmp(line, kAddressPrefix, sizeof kAddressPrefix - 1) == 0) {
    path = line;
  } else if (*line != 0) {
    // SplitCommandLine gets a writable copy with its NUL, and the words point into it, so they are
    // used before the copy goes away.
    std::vector<char> copy(line, line + std::strlen(line) + 1);
    char* words[3];
    int count = SplitCommandLine(copy.data(), words, 3);
    if (count > 0) {
      path = words[0];
      if (path[0] == '"') {
        path.erase(0, 1);
        if (!path.empty() && path.back() == '"') path.pop_back();
      }
    }
    if (count > 1) RightsParse(words[1]);
    if (count > 2) s.memory_size = words[2];
  }
  if (path[0] == '$') {
    // The form is $path$argument: for "$demo$42" the second sign is at 5, giving the path "demo"
    // and the argument "42". Without a second sign the line is refused.
    size_t second = path.find('$', 1);
    if (second == std::string::npos) return -1;
    argument = path.substr(second + 1);
    path = path.substr(1, second - 1);
  } else if (path.compare(0, sizeof kAddressPrefix - 1, kAddressPrefix) == 0) {
    argument = path;
    path = "browser";
  }
  if (path.size() > kScriptPathMax || argument.size() > kScriptArgumentMax) return -1;
  s.script_path = path;
  s.script_argument = argument;

  char cwd[PATH_MAX];
  std::string dir = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
  // Drops a final separator so that the additions below do not double it. In the root directory
  // `dir` becomes empty and launcher_directory is "/".
  if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  s.current_directory = dir;
  s.launcher_directory = dir + "/";
  s.launcher_path = dir + "/krywin";
  return 0;
}

int ApplyConfigText(const char* text, const char* command_line) {
  HostSettings& s = Settings();
  s.http_proxy.clear();
  s.hardware_3d.clear();
  s.forced_ip.clear();
  // A second reading replaces the lists of the first.
  s.plugins.clear();
  s.disks.clear();
  s.file_types.clear();
  s.url_protocols.clear();
  SocksSetUser(nullptr);
  SocksSetPassword(nullptr);

  // Suffix and protocol lines count only for a start without command line or with exactly
  // "/INSTALL"; any other start leaves both lists empty.
  bool registrations = command_line == nullptr || *command_line == 0 || std::strcmp(command_line, "/INSTALL") == 0;
  std::string buffer(text, strnlen(text, kConfigFileMax));
  char line[kConfigLineMax + 1];
  const char* cursor = buffer.c_str();
  while ((cursor = ConfigReadLine(cursor, line, sizeof line)) != nullptr) {
    char* words[6];
    int count = ConfigSplitWords(line, words, 6);
    if (count >= 2) ApplyLine(words, count, registrations);
  }
  // The texts held the password.
  explicit_bzero(buffer.data(), buffer.size());
  explicit_bzero(line, sizeof line);
  return 0;
}

int ReadConfigFile(const char* command_line) {
  constexpr char kPath[] = "kry.ini";
  // One byte more than is read, so the text ends in a NUL even when the file fills the buffer.
  char text[kConfigFileMax + 1] = {};
  if (FILE* f = std::fopen(kPath, "rb"); f != nullptr) {
    size_t n = std::fread(text, 1, kConfigFileMax, f);
    std::fclose(f);
    text[n] = 0;
  }
  // Also runs when the file could not be opened: the empty text then just resets the settings
  // cleared there.
  ApplyConfigText(text, command_line);
  // explicit_bzero is used because a plain memset of a buffer that is not read again may be
  // optimised away.
  explicit_bzero(text, sizeof text);
  // Comes after the settings are applied, as it looks at the password they set.
  WarnReadablePassword(kPath);
  return 0;
}
