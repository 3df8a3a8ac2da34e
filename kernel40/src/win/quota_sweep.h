// The disk-quota sweep: a supervisor's thread that walks the cache over and
// over, adds up its files and deletes the least recently read ones until the
// total is back within the quota. It pauses before every entry it looks at
// and every deletion, so it never competes with the machine for the disk.
// It works from directory descriptors and never follows, counts or deletes
// a link.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

constexpr int kQuotaCandidates = 128;
constexpr int kQuotaDepthMax = 64;
// Relative names longer than this are left alone.
constexpr size_t kQuotaPathMax = 511;

struct QuotaCandidate {
  std::string path;  // below the cache directory
  int64_t size;
  struct timespec access;
};

// What one pass saw: the total of every file, and the oldest-read files that
// may be deleted (not read-only: no owner write bit), oldest first.
struct QuotaPass {
  int64_t total = 0;
  std::vector<QuotaCandidate> candidates;
};

// Keeps the kQuotaCandidates oldest, newest first; among equal times the
// later arrival stands first.
void QuotaCandidateInsert(std::vector<QuotaCandidate>* newest_first, QuotaCandidate c);
// Scans the directory (pausing pause_ms before each entry), oldest first.
QuotaPass QuotaScan(const std::string& directory, int pause_ms);
// Deletes from the oldest while the total less what is deleted passes the
// quota (pausing before each); the bytes deleted, failed deletions counted.
int64_t QuotaDeleteOldest(const std::string& directory, const QuotaPass& pass, int64_t quota, int pause_ms);
// One pass: scan, then delete.
void QuotaSweep(const std::string& directory, int64_t quota, int pause_ms);

// Starts the sweep of a cache directory (its trailing '/' dropped); -1 for
// none, a quota of 0 or below, or a thread that cannot start. 0.
int StartQuotaThread(const char* directory, int64_t quota, int pause_ms = 1000);
