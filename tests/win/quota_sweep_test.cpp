/*
 * Checks the cleaner that deletes the least recently read files of a cache until it fits its
 * quota. The fixture makes files with a chosen size and access time in a temporary folder;
 * QuotaScan then reports the total and the deletion candidates, and QuotaSweep carries out the
 * deletions. A single sweep is limited in how many files it deletes, so a large excess takes
 * several calls.
 */
#include "win/quota_sweep.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The folder name contains the process id, so test programs running side by side do not share
// files. The outside folder lies next to the cache as a target for links.
class QuotaSweepTest : public ::testing::Test {
 protected:
  QuotaSweepTest() : root_(fs::temp_directory_path() / ("vesk-quota-" + std::to_string(getpid()))) {
    fs::create_directories(root_ / "cache");
    fs::create_directories(root_ / "outside");
  }
  ~QuotaSweepTest() override { fs::remove_all(root_); }

  std::string Cache() const { return (root_ / "cache").string(); }
  // A file of the cache of `size` bytes last read `age` seconds ago.
  void File(const std::string& name, off_t size, int age) {
    fs::path p = root_ / "cache" / name;
    fs::create_directories(p.parent_path());
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);  // sparse: sizes beyond 4 GiB cost nothing
    close(fd);
    // Only the access time is set, since UTIME_OMIT keeps the modification time. A larger age
    // gives an earlier time and therefore an older file.
    struct timespec times[2] = {{1000000000 - age, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }
  // Looks at the entry itself, so a link counts as present whatever its target is.
  bool Exists(const std::string& name) const { return fs::exists(fs::symlink_status(root_ / "cache" / name)); }

  fs::path root_;
};

TEST(QuotaCandidates, OldestKeptNewestFirstAndTiesByArrival) {
  std::vector<QuotaCandidate> list;
  auto at = [](time_t t) { return timespec{t, 0}; };
  QuotaCandidateInsert(&list, {"b", 1, at(5)});
  QuotaCandidateInsert(&list, {"a", 1, at(9)});
  QuotaCandidateInsert(&list, {"c", 1, at(5)});
  QuotaCandidateInsert(&list, {"d", 1, at(1)});
  std::string order;
  for (const auto& c : list) order += c.path;
  // The newest entry is in front. b and c have equal times, and the later arrival c goes ahead of
  // b, which leaves b closer to the old end.
  EXPECT_EQ(order, "acbd");
  for (int i = 0; i < kQuotaCandidates; i++) QuotaCandidateInsert(&list, {"x", 1, at(3)});
  EXPECT_EQ(list.size(), static_cast<size_t>(kQuotaCandidates));
  EXPECT_EQ(list.back().path, "d");   // the oldest stays
  EXPECT_EQ(list.front().path, "x");  // the newer ones were dropped
  QuotaCandidateInsert(&list, {"new", 1, at(100)});
  EXPECT_EQ(list.front().path, "x");  // later than every kept one: ignored
}

TEST_F(QuotaSweepTest, APassDeletesAtMost128OldestFirst) {
  for (int i = 0; i < 300; i++) File("f" + std::to_string(i), 10, i);  // f299 is the oldest
  QuotaSweep(Cache(), 100, 0);
  int left = 0;
  for (int i = 0; i < 300; i++) left += Exists("f" + std::to_string(i));
  EXPECT_EQ(left, 300 - 128);
  EXPECT_TRUE(Exists("f171"));
  EXPECT_FALSE(Exists("f172"));
  // The 300 files hold 3000 bytes against a quota of 100, so 290 must go. The passes delete 128,
  // 128 and 34 files, leaving f0 to f9 with exactly 100 bytes.
  QuotaSweep(Cache(), 100, 0);
  QuotaSweep(Cache(), 100, 0);
  for (int i = 0; i < 10; i++) EXPECT_TRUE(Exists("f" + std::to_string(i))) << i;
  EXPECT_FALSE(Exists("f10"));
}

TEST_F(QuotaSweepTest, ReadOnlyFilesCountButStayAndSubdirectoriesAreSwept) {
  File("ro", 500, 100);
  chmod((root_ / "cache" / "ro").c_str(), 0444);
  File("dir/sub/old", 300, 50);
  File("new", 300, 1);
  QuotaPass pass = QuotaScan(Cache(), 0);
  // The read-only 500 bytes count towards the total but give no candidate. The scan lists its
  // candidates oldest first, the reverse of the order in which they are kept during insertion.
  EXPECT_EQ(pass.total, 1100);
  ASSERT_EQ(pass.candidates.size(), 2u);
  EXPECT_EQ(pass.candidates[0].path, "dir/sub/old");
  QuotaSweep(Cache(), 400, 0);
  EXPECT_TRUE(Exists("ro"));
  EXPECT_FALSE(Exists("dir/sub/old"));
  EXPECT_FALSE(Exists("new"));  // still over: the read-only excess stays
}

TEST_F(QuotaSweepTest, LinksAreNeitherFollowedCountedNorDeleted) {
  std::ofstream(root_ / "outside" / "victim") << "keep";
  fs::create_symlink(root_ / "outside" / "victim", root_ / "cache" / "file-link");
  fs::create_directory_symlink(root_ / "outside", root_ / "cache" / "dir-link");
  File("old", 10, 100);
  QuotaPass pass = QuotaScan(Cache(), 0);
  EXPECT_EQ(pass.total, 10);
  ASSERT_EQ(pass.candidates.size(), 1u);
  // A quota of 1 byte forces the sweep to delete all it can, and still the links and the file
  // behind them stay.
  QuotaSweep(Cache(), 1, 0);
  EXPECT_TRUE(Exists("file-link"));
  EXPECT_TRUE(fs::exists(root_ / "outside" / "victim"));
}

TEST_F(QuotaSweepTest, SizesBeyondFourGigabytes) {
  File("huge", off_t{5} << 30, 10);
  File("small", 1, 1);
  EXPECT_EQ(QuotaScan(Cache(), 0).total, (int64_t{5} << 30) + 1);
  // The total is 5 GiB + 1 against a quota of 4 GiB. Cut to 32 bits, the total would look like 1
  // GiB + 1 and nothing would be deleted.
  QuotaSweep(Cache(), int64_t{1} << 32, 0);
  EXPECT_FALSE(Exists("huge"));
  EXPECT_TRUE(Exists("small"));
}

TEST(QuotaThread, NoSweepWithoutAQuota) {
  // A zero or negative quota and a null path are refused with -1.
  EXPECT_EQ(StartQuotaThread("/tmp/", 0), -1);
  EXPECT_EQ(StartQuotaThread("/tmp/", -1), -1);
  EXPECT_EQ(StartQuotaThread(nullptr, 100), -1);
}

}  // namespace
