// P and W paths checked by the kernel's look-ups.
#include "pack_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/dialogs/path_grants.h"
#include "plugin.h"

namespace {

// What the interface's look-ups write a full path into (the kernel's
// partition path size, which the plug-in cannot include).
constexpr size_t kPartitionPathSize = 1024;

const Partition* SearchList() { return static_cast<const Partition*>(Kernel()->ServiceFind("FirstPack")); }

// The longest tail of the path (the path itself, then the names below each
// of its directories) for which the kernel's look-up answers the path; null
// for none.
template <class LookUp>
const char* KernelName(const char* full_path, LookUp look_up) {
  if (full_path == nullptr || Kernel() == nullptr || std::strlen(full_path) >= kPartitionPathSize) return nullptr;
  char found[kPartitionPathSize];
  for (const char* name = full_path; name != nullptr; name = std::strchr(name, '/')) {
    if (*name == '/') name++;
    if (*name != 0 && look_up(name, found) == 0 && std::strcmp(found, full_path) == 0) return name;
  }
  return nullptr;
}

int FindName(const char* name, char* out) { return Kernel()->FileFind(SearchList(), name, nullptr, out); }
int WriteName(const char* name, char* out) { return Kernel()->FileWritePath(SearchList(), name, 0, out); }

}  // namespace

bool PackPathFound(const char* full_path) {
  return KernelName(full_path, FindName) != nullptr || DialogPathGranted(full_path, false);
}

const char* PackPathName(const char* full_path) {
  const char* name = KernelName(full_path, FindName);
  return name != nullptr ? name : KernelName(full_path, WriteName);
}

std::string FirstPartitionPath() {
  // A partition's path is the first field of its node.
  const char* path = reinterpret_cast<const char*>(SearchList());
  return path != nullptr ? std::string(path, strnlen(path, kPartitionPathSize)) : std::string();
}

FILE* OpenPackPath(const char* full_path) { return PackPathFound(full_path) ? std::fopen(full_path, "rb") : nullptr; }

SavedFile::SavedFile(const char* full_path) {
  if (KernelName(full_path, WriteName) == nullptr && !DialogPathGranted(full_path, true)) return;
  target_ = full_path;
  std::string pattern = target_ + ".saving-XXXXXX";
  int fd = mkstemp(pattern.data());
  if (fd < 0) return;
  fchmod(fd, 0644);
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    close(fd);
    unlink(pattern.c_str());
    return;
  }
  temporary_ = pattern;
}

SavedFile::~SavedFile() {
  if (file_ != nullptr) fclose(file_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

bool SavedFile::Commit() {
  if (file_ == nullptr) return false;
  bool written = !ferror(file_) && fflush(file_) == 0 && fsync(fileno(file_)) == 0;
  written = fclose(file_) == 0 && written;
  file_ = nullptr;
  if (!written || rename(temporary_.c_str(), target_.c_str()) != 0) return false;
  temporary_.clear();
  return true;
}
