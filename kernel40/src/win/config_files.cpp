/*
 * Serves the natives that let scripts read and rewrite the two settings files of the start
 * directory and copy a file into it. Text of kry.ini is masked by HidePassword on its way out and
 * completed by RestorePassword on its way back, both resting on ForEachLine, so they agree on
 * which lines hold a password. The three writing natives write only in supervisor mode, and their
 * bytes pass through WriteStartFile, which fills a temporary file and renames it.
 */
#include "win/config_files.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/log.h"
#include "kernel/natives.h"
#include "platform/files/beneath.h"
#include "win/config.h"
#include "win/machine_start.h"
#include "win/partition.h"
#include "win/settings.h"

namespace {

constexpr char kResourceFile[] = "kryress.ini";
constexpr char kConfigFile[] = "kry.ini";
constexpr char kPasswordKey[] = "Socks5Pword";

// Each line's key (its first word) and where its value starts and ends.
struct Line {
  // Offsets into the scanned text; value and end are equal when the line has no value.
  size_t start, value, end;
  bool is_password;
};

template <typename Visit>
void ForEachLine(const std::string& text, Visit visit) {
  // For "Socks5Pword  abc\r\n" the visit gets start 0, value 13 and end 16, and the next line
  // starts at 18.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t line_end = end > start && text[end - 1] == '\r' ? end - 1 : end;
    // The searches look through the whole text, so a hit past this line is cut back to line_end; a
    // key with no space after it would otherwise run into the next line.
    size_t key = text.find_first_not_of(" \t", start);
    bool is_password = false;
    size_t value = line_end;
    if (key != std::string::npos && key < line_end) {
      size_t key_end = text.find_first_of(" \t", key);
      if (key_end == std::string::npos || key_end > line_end) key_end = line_end;
      // Keys compare without regard to case but at full length, so a longer word that starts with
      // the key does not match.
      is_password = key_end - key == std::strlen(kPasswordKey) &&
                    strncasecmp(text.c_str() + key, kPasswordKey, key_end - key) == 0;
      value = text.find_first_not_of(" \t", key_end);
      if (value == std::string::npos || value > line_end) value = line_end;
    }
    visit(Line{start, value, line_end, is_password});
    start = end + 1;
  }
}

// The text with each password line's value replaced by what `value` gives.
template <typename Value>
std::string ReplacePasswords(const std::string& text, Value value) {
  std::string out;
  // Marks how far the source has been taken over. Each step adds the untouched text up to the
  // value and then the new value, so spacing and line ends stay as they were.
  size_t copied = 0;
  ForEachLine(text, [&](const Line& l) {
    if (!l.is_password || l.value == l.end) return;
    std::string current = text.substr(l.value, l.end - l.value);
    out += text.substr(copied, l.value - copied);
    out += value(current);
    copied = l.end;
  });
  return out + text.substr(copied);
}

std::string StartPath(const std::string& name) { return Settings().current_directory + "/" + name; }

bool WriteAll(int fd, const char* bytes, size_t count) {
  // write may take fewer bytes than asked, so the loop goes on from the first byte not yet
  // written.
  for (size_t done = 0; done < count;) {
    ssize_t n = write(fd, bytes + done, count - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes a file of the start directory through `fill` into a new file beside
// it, renamed over it once complete: a failure keeps the old file.
template <typename Fill>
bool WriteStartFile(const std::string& name, mode_t mode, Fill fill) {
  const char* dir = Settings().current_directory.c_str();
  size_t slash = name.rfind('/');
  // A name without a slash gives npos, and npos + 1 wraps to 0, so the directory part is empty.
  // With process id 42, "a/b.txt" becomes "a/.b.txt.tmp42", in the same directory as its target.
  std::string temporary = name.substr(0, slash + 1) + "." + name.substr(slash + 1) + ".tmp" + std::to_string(getpid());
  int fd = OpenBeneath(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) return false;
  // The mode given at creation is narrowed by the umask, so fchmod sets the exact bits.
  bool ok = fchmod(fd, mode) == 0 && fill(fd);
  // close stands first so that it runs even after a failed fill; its own error counts too, since a
  // delayed write error can appear there.
  ok = close(fd) == 0 && ok;
  ok = ok && RenameBeneath(dir, temporary.c_str(), name.c_str()) == 0;
  if (!ok) UnlinkBeneath(dir, temporary.c_str());
  return ok;
}

}  // namespace

std::string HidePassword(const std::string& text) {
  return ReplacePasswords(text, [](const std::string&) { return std::string(kHiddenPassword); });
}

std::string RestorePassword(const std::string& text, const std::string& stored) {
  // The first non-empty stored password counts, and without one a hidden value becomes empty. A
  // value other than kHiddenPassword is a new password and stays.
  std::string password;
  ForEachLine(stored, [&](const Line& l) {
    if (l.is_password && password.empty()) password = stored.substr(l.value, l.end - l.value);
  });
  return ReplacePasswords(text, [&](const std::string& v) { return v == kHiddenPassword ? password : v; });
}

std::optional<std::string> ReadStartFile(const char* name) {
  int fd = OpenBeneath(Settings().current_directory.c_str(), name, O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char piece[4096];
  ssize_t n;
  while ((n = read(fd, piece, sizeof piece)) > 0) bytes.append(piece, static_cast<size_t>(n));
  close(fd);
  // A read error drops the bytes gathered so far, so a partial file is not taken for the whole.
  if (n < 0) return std::nullopt;
  return bytes;
}

bool ReplaceStartFile(const char* name, const std::string& bytes) {
  // Stays in use when there is no old file or its mode cannot be read. The mask 07777 below drops
  // the file type bits.
  mode_t mode = 0644;
  if (int old = OpenBeneath(Settings().current_directory.c_str(), name, O_RDONLY); old >= 0) {
    struct stat st {};
    if (fstat(old, &st) == 0) mode = st.st_mode & 07777;
    close(old);
  }
  bool ok = WriteStartFile(name, mode, [&](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); });
  if (!ok) LogPrintf(LogError, "%s : cannot be written\n", name);
  return ok;
}

bool CopyTargetAllowed(const std::string& target) {
  if (target.empty() || target[0] == '.' || target[0] == '/' || target[0] == '~') return false;
  if (target.find_first_of("\\:") != std::string::npos || target == kConfigFile) return false;
  // Checks each part between slashes: "a//b" and "a/" fail on an empty part, "a/../b" on its "..",
  // while "a/b.txt" passes.
  for (size_t start = 0;;) {
    size_t slash = target.find('/', start);
    std::string part = target.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

namespace {

int ReturnText(Machine* m, int32_t nargs, const std::optional<std::string>& text) {
  if (!text) return NativeReturn(m, nargs, kNil);
  return NativeReturnBytes(m, nargs, text->data(), static_cast<int64_t>(text->size()));
}

int Native__loadressini(Machine* m) {
  std::optional<std::string> text = ReadStartFile(kResourceFile);
  if (!text) return StackPush(m, kNil) != 0 ? ErrMemory : 0;
  return StackPushBuffer(m, text->data(), static_cast<int32_t>(text->size())) != 0 ? ErrMemory : 0;
}

int Native__saveressini(Machine* m) {
  Value text = StackPeek(m, 0);
  if (text != kNil && SupervisorMode()) ReplaceStartFile(kResourceFile, StringBytes(m, text));
  // The argument stays on the stack as the result, whether or not the file was written.
  return 0;
}

int Native__loadkryini(Machine* m) {
  std::optional<std::string> text = ReadStartFile(kConfigFile);
  // Masking comes before the check below, so the hash a caller must present is that of the masked
  // text.
  if (text) *text = HidePassword(*text);
  if (text && !SupervisorMode()) {
    Value proof = StackPeek(m, 0);
    // Outside supervisor mode the caller must already know the content hash, given with "#" in
    // front; nil or a wrong hash is answered with nil.
    if (proof == kNil || StringBytes(m, proof) != "#" + ContentHashOf(text->data(), text->size())) text.reset();
  }
  return ReturnText(m, 1, text);
}

int Native__savekryini(Machine* m) {
  Value text = StackPeek(m, 0);
  if (text == kNil) return 0;
  if (SupervisorMode()) {
    // The old file is read before it is replaced, because the password behind a hidden value is
    // taken from it.
    std::optional<std::string> stored = ReadStartFile(kConfigFile);
    ReplaceStartFile(kConfigFile, RestorePassword(StringBytes(m, text), stored.value_or("")));
  }
  // Reading again replaces the lists; the partitions stay as they are while
  // the cache is active, and no node handed out is freed.
  ReadConfigFile(Settings().script_path.c_str());
  BuildPartitionList();
  return 0;
}

bool CopyFile(FILE* source, const std::string& target) {
  return WriteStartFile(target, 0644, [&](int fd) {
    char piece[1024];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, source)) > 0)
      if (!WriteAll(fd, piece, n)) return false;
    // fread returns 0 at the end and on an error alike; an error must fail here so that a
    // shortened copy is not renamed into place.
    return !std::ferror(source);
  });
}

int Native__copyFile(Machine* m) {
  // The last argument is on top: the target at 0, the source at 1.
  Value source = StackPeek(m, 1), target = StackPeek(m, 0);
  if (source == kNil || target == kNil || !SupervisorMode()) return NativeReturn(m, 2, kNil);
  std::string name = StringBytes(m, target);
  if (!CopyTargetAllowed(name)) return NativeReturn(m, 2, kNil);
  PackFile file(PackFileOpen(StringBytes(m, source).c_str(), "rb"));
  if (!file || !CopyFile(file.get(), name)) return NativeReturn(m, 2, kNil);
  std::string full = StartPath(name);
  return NativeReturnBytes(m, 2, full.data(), static_cast<int64_t>(full.size()));
}

constexpr NativeRecord kConfigFileNatives[] = {
    {"_loadressini", 0, Native__loadressini, "fun [] S"}, {"_saveressini", 1, Native__saveressini, "fun [S] S"},
    {"_loadkryini", 1, Native__loadkryini, "fun [S] S"},  {"_savekryini", 1, Native__savekryini, "fun [S] S"},
    {"_copyFile", 2, Native__copyFile, "fun [P S] P"},
};

}  // namespace

std::span<const NativeRecord> ConfigFileNatives() { return kConfigFileNatives; }
