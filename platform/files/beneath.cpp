/*
 * Opens, makes, removes and renames files by names that may not lead out of a given directory.
 * OpenBeneath has the kernel enforce this through openat2, or uses WalkNoFollow where that call
 * does not exist. The other functions open the parent directory with OpenBeneath and act on the
 * last component through that descriptor, so the path to the parent is not resolved a second time.
 */
#include "platform/files/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// Set on the first ENOSYS and never cleared, so later opens go straight to the walk.
bool g_no_openat2 = false;

// Closes on every path out of a scope.
struct Descriptor {
  int fd;
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  // A copy would close the same number twice, perhaps after it was given to another file.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

// Without openat2: one component at a time, no link followed.
int WalkNoFollow(int directory, const std::string& relative, int flags, mode_t mode) {
  // A duplicate, because the loop closes each directory it leaves and the caller still owns its
  // own.
  int current = dup(directory);
  size_t start = 0;
  for (size_t slash; current >= 0 && (slash = relative.find('/', start)) != std::string::npos; start = slash + 1) {
    std::string part = relative.substr(start, slash - start);
    // Refused even where it would stay inside, as in a/../b. errno is set after close, which could
    // change it.
    if (part == "..") {
      close(current);
      errno = EXDEV;
      return -1;
    }
    // An empty part, from a leading or doubled slash, stays in the same directory.
    int next =
        part.empty() ? dup(current) : openat(current, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(current);
    current = next;
  }
  if (current < 0) return -1;
  std::string last = relative.substr(start);
  if (last == "..") {
    close(current);
    errno = EXDEV;
    return -1;
  }
  int fd = openat(current, last.empty() ? "." : last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  close(current);
  return fd;
}

// The name's directory part and last component.
void Split(const std::string& relative, std::string* parent, std::string* base) {
  size_t slash = relative.find_last_of('/');
  *parent = slash == std::string::npos ? "" : relative.substr(0, slash);
  *base = slash == std::string::npos ? relative : relative.substr(slash + 1);
}

}  // namespace

int OpenBeneath(const char* directory, const char* relative, int flags, mode_t mode) {
  Descriptor root(open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (root.fd < 0) return -1;
  std::string name = relative[0] == 0 ? "." : relative;
  if (!g_no_openat2) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    // openat2 rejects a mode given without O_CREAT.
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = syscall(SYS_openat2, root.fd, name.c_str(), &how, sizeof how);
    // ENOSYS alone leads to the walk; a refusal such as EXDEV is the final answer.
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    g_no_openat2 = true;
  }
  return WalkNoFollow(root.fd, name, flags, mode);
}

int MakeDirectoriesBeneath(const char* directory, const char* relative) {
  std::string name = relative;
  // Shortest prefix first, so a parent exists by the time it is needed: a/b/c makes a, then a/b,
  // and leaves c.
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    std::string prefix = name.substr(0, slash);
    if (prefix.empty()) continue;
    Descriptor existing(OpenBeneath(directory, prefix.c_str(), O_PATH | O_DIRECTORY));
    if (existing.fd >= 0) continue;
    if (errno != ENOENT) return -1;
    std::string parent, base;
    Split(prefix, &parent, &base);
    Descriptor at(OpenBeneath(directory, parent.c_str(), O_PATH | O_DIRECTORY));
    // EEXIST is accepted because another process may have made the directory since the open above
    // failed.
    if (at.fd < 0 || (mkdirat(at.fd, base.c_str(), 0777) != 0 && errno != EEXIST)) return -1;
  }
  return 0;
}

int UnlinkBeneath(const char* directory, const char* relative) {
  std::string parent, base;
  Split(relative, &parent, &base);
  Descriptor at(OpenBeneath(directory, parent.c_str(), O_PATH | O_DIRECTORY));
  if (at.fd < 0) return -1;
  return unlinkat(at.fd, base.c_str(), 0);
}

int RenameBeneath(const char* directory, const char* from, const char* to) {
  std::string from_parent, from_base, to_parent, to_base;
  Split(from, &from_parent, &from_base);
  Split(to, &to_parent, &to_base);
  Descriptor source(OpenBeneath(directory, from_parent.c_str(), O_PATH | O_DIRECTORY));
  if (source.fd < 0) return -1;
  Descriptor target(OpenBeneath(directory, to_parent.c_str(), O_PATH | O_DIRECTORY));
  if (target.fd < 0) return -1;
  // An existing file of the new name is replaced.
  return renameat(source.fd, from_base.c_str(), target.fd, to_base.c_str());
}
