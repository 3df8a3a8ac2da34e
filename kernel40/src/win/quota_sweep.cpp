/*
 * Keeps a directory tree within a byte quota by deleting the files read longest ago. Scan walks
 * the tree, adding up file sizes and offering deletable files to QuotaCandidateInsert, which keeps
 * a bounded list. QuotaScan turns that list oldest first, and QuotaDeleteOldest deletes along it
 * until the total fits. StartQuotaThread repeats the pass on a detached thread for as long as the
 * process lives.
 */
#include "win/quota_sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/files/beneath.h"
#include "win/log.h"

namespace {

void Pause(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool Later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

void Scan(int dir_fd, const std::string& prefix, int depth, int pause_ms, int64_t* total,
          std::vector<QuotaCandidate>* newest_first) {
  // Scan owns dir_fd: closedir releases it with the stream, and a failed fdopendir leaves it to be
  // closed by hand.
  DIR* dir = fdopendir(dir_fd);
  if (dir == nullptr) {
    close(dir_fd);
    return;
  }
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    Pause(pause_ms);
    struct stat st {};
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string path = prefix + name;
    if (S_ISDIR(st.st_mode)) {
      // Each level holds a directory open during the recursion, so the depth limit also bounds the
      // descriptors in use. Files below the limit are not counted.
      if (depth >= kQuotaDepthMax) continue;
      int sub = openat(dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) Scan(sub, path + "/", depth + 1, pause_ms, total, newest_first);
    } else if (S_ISREG(st.st_mode)) {
      *total += st.st_size;
      if ((st.st_mode & S_IWUSR) != 0 && path.size() <= kQuotaPathMax)
        QuotaCandidateInsert(newest_first, {path, st.st_size, st.st_atim});
    }
  }
  closedir(dir);
}

}  // namespace

void QuotaCandidateInsert(std::vector<QuotaCandidate>* newest_first, QuotaCandidate c) {
  auto& list = *newest_first;
  if (list.size() >= kQuotaCandidates) {
    // The front is the newest kept, so a full list refuses anything read later and otherwise drops
    // its front to make room.
    if (Later(c.access, list.front().access)) return;
    list.erase(list.begin());
  }
  auto at = list.begin();
  while (at != list.end() && Later(at->access, c.access)) ++at;
  list.insert(at, std::move(c));
}

QuotaPass QuotaScan(const std::string& directory, int pause_ms) {
  QuotaPass pass;
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) Scan(fd, "", 0, pause_ms, &pass.total, &pass.candidates);
  std::reverse(pass.candidates.begin(), pass.candidates.end());
  return pass;
}

int64_t QuotaDeleteOldest(const std::string& directory, const QuotaPass& pass, int64_t quota, int pause_ms) {
  int64_t deleted = 0;
  for (const QuotaCandidate& c : pass.candidates) {
    // With a total of 1000, a quota of 700 and sizes 200, 150 and 90, the first two go (650 left)
    // and the third stays.
    if (pass.total - deleted <= quota) break;
    Pause(pause_ms);
    UnlinkBeneath(directory.c_str(), c.path.c_str());
    deleted += c.size;
  }
  return deleted;
}

void QuotaSweep(const std::string& directory, int64_t quota, int pause_ms) {
  QuotaDeleteOldest(directory, QuotaScan(directory, pause_ms), quota, pause_ms);
}

int StartQuotaThread(const char* directory, int64_t quota, int pause_ms) {
  if (directory == nullptr || directory[0] == 0 || quota <= 0) return -1;
  std::string dir = directory;
  if (dir.back() == '/') dir.pop_back();
  try {
    // The thread outlives this call, so it captures its own copy of the directory name.
    std::thread([dir, quota, pause_ms] {
      for (;;) {
        Pause(pause_ms);
        QuotaSweep(dir, quota, pause_ms);
      }
    }).detach();
  } catch (const std::system_error&) {
    return -1;
  }
  LogPrintf(LogDebug, "start Quota Thread on %s (%lld bytes)\n", dir.c_str(), static_cast<long long>(quota));
  return 0;
}
