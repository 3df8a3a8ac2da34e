/*
 * Checks the partition layer directly, without native calls: content hashes, classes of path
 * names, the list built from the disk lines, and the finding, opening and listing of files through
 * it. Disk lines go into the settings, BuildPartitionList turns them into nodes, and the first
 * node is the cache, which searches skip until CacheActivate puts it at their head. List,
 * activation and cookie are global; the directory fixture resets them after each test, and the
 * signature tests clear the cookie themselves.
 */
#include "win/partition.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/env.h"
#include "kernel/toplevel/registration.h"
#include "support/log_capture.h"
#include "support/test_machine.h"
#include "win/log.h"
#include "win/partition_fixture.h"

namespace {

// The signature text for a whole content fed in one piece.
std::string Hash(const std::string& bytes) { return ContentHashOf(bytes.data(), bytes.size()); }

// The found full path, or "-1".
std::string Find(const Partition* first, const std::string& name, int32_t* size = nullptr) {
  // The callee writes into the caller's buffer, which must have this full size.
  char full[kPartitionPathSize];
  if (FileFind(first, name.c_str(), size, full) == 0) return full;
  EXPECT_EQ(full[0], 0) << "the full path is emptied";
  return "-1";
}

// The writable full path, or the code.
std::string WritePath(const Partition* first, const std::string& name) {
  // Codes come back as text, so one string comparison covers both outcomes: "-1" is a refused name
  // and "-2" means that no writable partition is left.
  char full[kPartitionPathSize];
  int rc = FileWritePath(first, name.c_str(), 0, full);
  return rc == 0 ? full : std::to_string(rc);
}

// File names carry this text, so a changed algorithm would make files that are already signed fail
// their check. The fixed value guards against that.
TEST(ContentHash, KnownTextsAndPieces) {
  EXPECT_EQ(Hash(""), "0000000000000000");
  EXPECT_EQ(Hash("abc"), "ft1qssce7m8351gq");
  std::string bytes;
  // Runs through byte values above 0x7f as well, where the signedness of char could alter the
  // result.
  for (int i = 0; i < 2500; i++) bytes += static_cast<char>(i * 37 + i / 7);
  ContentHash pieces;
  // Feeds 1024, 1024 and 452 bytes. The result must not depend on where the pieces are cut, or a
  // file read in blocks would not match a hash taken in one go.
  for (size_t at = 0; at < bytes.size(); at += 1024)
    pieces.Feed(bytes.data() + at, std::min<size_t>(1024, bytes.size() - at));
  EXPECT_EQ(pieces.Text(), Hash(bytes));
  // Signed bytes matter: 0xe9 is not 0x69.
  EXPECT_NE(Hash("\xe9"), Hash("i"));
}

TEST(PathNames, Classes) {
  struct Case {
    std::string path;
    PathClass cls;
  } cases[] = {
      {"a/b.pkg", PathPlain},
      {"caf\xc3\xa9/x y-z_1.txt", PathPlain},
      {"a/b#0123456789abcdef", PathContentSigned},
      {"x$y", PathEnvSigned},
      {"x&y", PathMachineSigned},
      {"x;__", PathCookie},
      {"/a", PathInvalid},
      {"~a", PathInvalid},
      {"a//b", PathInvalid},
      {"a/../b", PathInvalid},
      {"a\\b", PathInvalid},
      {"c:x", PathInvalid},
      {"a/~b", PathInvalid},
      {std::string(1024, 'a'), PathInvalid},
      {std::string(1023, 'a'), PathPlain},
      // A signature never reaches into another directory.
      {"x;/../../kry.ini", PathInvalid},
      {"x#a\\b", PathInvalid},
  };
  // The first sign decides the class, but the rest of the name is still checked:
  // "x;/../../kry.ini" is invalid, not a cookie name. The length limit lies between 1023 and 1024
  // bytes. Only 30 characters are printed on failure, because of those long rows.
  for (const Case& c : cases) EXPECT_EQ(PathClassOf(c.path.c_str()), c.cls) << c.path.substr(0, 30);

  std::string prefix;
  // The prefix ends just before the sign, with the directory kept.
  EXPECT_EQ(PathCleanPrefix("dir/x$sig", &prefix), 0);
  EXPECT_EQ(prefix, "dir/x");
  EXPECT_EQ(PathCleanPrefix(std::string(1024, 'a').c_str(), &prefix), -1);
}

TEST(PathNames, CacheNames) {
  struct Case {
    const char* path;
    bool accepted;
  } cases[] = {{"dir/file", false},   {"dir/file.txt", true}, {"dir/file;__", true},
               {"dir.x/file", false}, {"a#h", true},          {"", false}};
  // A name needs a signature or a dot in its last part. "dir.x/file" fails because its dot belongs
  // to the directory.
  for (const Case& c : cases) EXPECT_EQ(CacheNameAccepted(c.path), c.accepted) << c.path;
}

class Partitions : public testing::Test {
 protected:
  // Made anew for each test, with its own temporary root, and its destructor frees the list.
  PartitionDirs dirs;
};

TEST_F(Partitions, BuiltFromTheDiskLines) {
  LogCapture log;
  // Covers the forms a line can take: with or without a final slash, relative to the start
  // directory, and quotas in decimal and hex. Quotas are multiplied by 1024, so "100" gives 102400
  // and "0x10" gives 16384. Empty, unreadable and negative ones give -1, which is read-only.
  // 4000000 * 1024 exceeds an int32_t and is held at INT32_MAX.
  Settings().disks = {{dirs.Dir("cache"), "100"}, {"./pkg", ""},
                      {dirs.Path("hex"), "0x10"}, {dirs.Path("bad"), "abc"},
                      {dirs.Path("neg"), "-5"},   {dirs.Path("huge"), "4000000"}};
  Partition* search = BuildPartitionList();
  struct Node {
    std::string path;
    int32_t quota;
  } expected[] = {{dirs.Dir("cache"), 102400}, {dirs.Dir("start/pkg"), -1}, {dirs.Dir("hex"), 16384},
                  {dirs.Dir("bad"), -1},       {dirs.Dir("neg"), -1},       {dirs.Dir("huge"), INT32_MAX}};
  // The search starts behind the cache as long as the cache is not active.
  EXPECT_EQ(search, CachePartition()->next);
  EXPECT_FALSE(CacheIsActive());
  const Partition* p = CachePartition();
  for (const Node& n : expected) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->path, n.path);
    EXPECT_EQ(p->quota, n.quota);
    p = p->next;
  }
  // The list ends exactly after the expected nodes, so no line was added or counted twice.
  EXPECT_EQ(p, nullptr);
  EXPECT_TRUE(log.contains("partition " + dirs.Dir("cache") + " 102400\n")) << log.all();

  CacheActivate();
  EXPECT_TRUE(CacheIsActive());
  EXPECT_EQ(SearchList(), CachePartition());
  // An active cache keeps the list, whatever the configuration says now.
  Settings().disks = {{dirs.Path("other"), ""}};
  EXPECT_EQ(BuildPartitionList(), CachePartition());
  EXPECT_EQ(CachePartition()->path, dirs.Dir("cache"));
}

TEST_F(Partitions, CountsAndLimits) {
  // One line: the only partition is cache and search list, so the cache is active.
  dirs.Build({{"only", "1"}});
  // With one node the search list has nothing behind the cache to start at, so both are the same
  // node, and that equality counts as active.
  EXPECT_EQ(SearchList(), CachePartition());
  EXPECT_TRUE(CacheIsActive());
  // Needed before the next build: the cache counts as active, and an active cache would keep this
  // list.
  PartitionListFree();

  // No line: nothing, and no cache to be active.
  dirs.Build({});
  EXPECT_EQ(SearchList(), nullptr);
  EXPECT_FALSE(CacheIsActive());

  // Over-long lines are refused; only the first 32 accepted lines count.
  std::vector<DiskLine> lines = {{std::string(128, 'x'), ""}, {"p0", std::string(128, '1')}};
  // These follow two lines that are refused, one for its directory and one for its quota of 128
  // characters. Of the 40 good ones p0 to p31 are taken and the rest dropped.
  for (int i = 0; i < 40; i++) lines.push_back({"p" + std::to_string(i), ""});
  dirs.Build(lines);
  int n = 0;
  for (const Partition* p = CachePartition(); p != nullptr; p = p->next) n++;
  EXPECT_EQ(n, kPartitionsMax);
  // A refused line takes no place, so the first accepted one becomes the cache.
  EXPECT_EQ(CachePartition()->path, dirs.Dir("p0"));
}

TEST_F(Partitions, RebuildKeepsEarlierHeadsValid) {
  // The nodes are cache, a and b, and the head returned is a.
  const Partition* head = dirs.Build({{"cache", "1"}, {"a", ""}, {"b", ""}});
  PackCookieOffer("abc");
  dirs.Build({{"cache", "1"}, {"c", ""}});
  // Rebuilding the list also clears the cookie, so a new one can be offered.
  EXPECT_EQ(PackCookie(), "");
  // The storage of the nodes is reused: the old pointer stays valid but now describes c instead of
  // a.
  EXPECT_EQ(head, SearchList());
  EXPECT_EQ(head->path, dirs.Dir("c"));
  // The node that fell out of use names nothing.
  const Partition* stale = head + 1;
  // An empty path marks a node out of use. Searches from it must find nothing, instead of taking
  // the bare name as relative to the working directory.
  EXPECT_EQ(stale->path[0], 0);
  dirs.Write("x.txt", "x");
  EXPECT_EQ(Find(stale, "x.txt"), "-1");
  EXPECT_EQ(WritePath(stale, "x.txt"), "-2");
}

TEST_F(Partitions, AWritablePartitionNeverHoldsTheStartDirectory) {
  // The first line is the start directory itself and the second its parent. Both would make
  // kry.ini writable, so they lose their quota. The third lies below it, does not contain kry.ini,
  // and keeps 100 * 1024.
  Settings().disks = {{"./", "100"}, {dirs.Path(""), "100"}, {dirs.Dir("start/sub"), "100"}};
  BuildPartitionList();
  const Partition* p = CachePartition();
  EXPECT_EQ(p->quota, -1);
  EXPECT_EQ(p->next->quota, -1);
  EXPECT_EQ(p->next->next->quota, 102400);
}

TEST_F(Partitions, FindKeepsTheCaseAndTakesTheFirstPartition) {
  Partition* search = dirs.Build({{"cache", "1"}, {"one", ""}, {"two", ""}});
  dirs.Write("two/Dir/File.PKG", "22");
  EXPECT_EQ(Find(search, "Dir/File.PKG"), dirs.Dir("two") + "Dir/File.PKG");
  // The same name now exists in both partitions with different lengths, so the size of 1 below
  // also tells which file was taken.
  dirs.Write("one/Dir/File.PKG", "1");
  int32_t size = -1;
  EXPECT_EQ(Find(search, "Dir/File.PKG", &size), dirs.Dir("one") + "Dir/File.PKG");
  EXPECT_EQ(size, 1);
  // Not a file, another case, absent, refused names.
  for (const char* name :
       {"Dir", "dir/file.pkg", "absent.pkg", "../one/Dir/File.PKG", "/etc/hostname", "Dir//File.PKG"})
    EXPECT_EQ(Find(search, name), "-1") << name;
  // The cache is not searched until it is activated.
  dirs.Write("cache/c.txt", "c");
  // The file exists, but the search starts behind the cache. The same call started at the cache
  // node finds it.
  EXPECT_EQ(Find(search, "c.txt"), "-1");
  EXPECT_EQ(Find(CachePartition(), "c.txt"), dirs.Dir("cache") + "c.txt");
}

TEST_F(Partitions, ContentSignedNamesMustMatch) {
  Partition* search = dirs.Build({{"cache", "1"}, {"one", ""}, {"two", ""}});
  // The name is fixed by the first content, so changing the file later breaks the match without
  // changing the name.
  const std::string name = "data#" + Hash("good");
  dirs.Write("one/" + name, "good");
  LogCapture log;
  EXPECT_EQ(Find(search, name), dirs.Dir("one") + name);
  EXPECT_TRUE(log.contains("test sign " + name + " " + name + "\n")) << log.all();
  // Changed in the first partition: refused, though the second holds a good copy.
  dirs.Write("one/" + name, "changed");
  dirs.Write("two/" + name, "good");
  // A failed check ends the search; it does not fall through to the next partition.
  EXPECT_EQ(Find(search, name), "-1");
}

TEST_F(Partitions, TheConfigurationFileIsNeverFound) {
  // A read-only partition over the start directory is allowed; kry.ini in it is not.
  Partition* search = dirs.Build({{"cache", "1"}, {"start", ""}});
  dirs.Write("start/locked/boot.pkg", "x");
  EXPECT_EQ(Find(search, "locked/boot.pkg"), dirs.Dir("start") + "locked/boot.pkg");
  EXPECT_EQ(Find(search, "kry.ini"), "-1");
  // Another name for the same file inside the same partition. A check of the name alone would miss
  // it, and so would a check for links that leave the partition.
  std::filesystem::create_symlink(dirs.Path("start/kry.ini"), dirs.Path("start/link.ini"));
  EXPECT_EQ(Find(search, "link.ini"), "-1");
}

TEST_F(Partitions, WithoutPartitionsNamesStayRelativeAndChecked) {
  dirs.Build({});
  std::string saved = std::filesystem::current_path();
  // With no partitions, names resolve against the working directory of the process, so the test
  // moves there.
  std::filesystem::current_path(dirs.Path("start"));
  dirs.Write("start/Locked/Boot.pkg", "x");
  // The name signs "x" while the file holds "y", so it must be refused without partitions too.
  dirs.Write("start/s#" + Hash("x"), "y");
  EXPECT_EQ(Find(nullptr, "Locked/Boot.pkg"), "Locked/Boot.pkg");
  const std::vector<std::string> refused = {"kry.ini", "../start/kry.ini", dirs.Path("start/Locked/Boot.pkg"),
                                            "s#" + Hash("x")};
  for (const std::string& name : refused) EXPECT_EQ(Find(nullptr, name), "-1") << name;
  // Nothing is writable without a partition.
  EXPECT_EQ(WritePath(nullptr, "out.txt"), "-2");
  // The directory belongs to the whole process, and the current one is about to be deleted by the
  // fixture. The checks above do not leave the test on failure, so this line is reached.
  std::filesystem::current_path(saved);
}

TEST_F(Partitions, WritePaths) {
  Partition* search = dirs.Build({{"cache", "1"}, {"ro", ""}, {"rw", "1"}, {"rw2", "1"}});
  // The read-only ro is passed over, and the missing directories are created along the way.
  EXPECT_EQ(WritePath(search, "New/Dir/F.txt"), dirs.Dir("rw") + "New/Dir/F.txt");
  EXPECT_TRUE(std::filesystem::is_directory(dirs.Path("rw/New/Dir")));
  EXPECT_EQ(WritePath(search, "a/../b"), "-1");
  // The search goes on from the node given, not from the head: here from rw2, and in the next line
  // from the null end of the list.
  EXPECT_EQ(WritePath(search->next->next, "f"), dirs.Dir("rw2") + "f");
  EXPECT_EQ(WritePath(search->next->next->next, "f"), "-2");

  // From here on the rule for cache names applies as well, so "dir/file" is refused although a
  // plain name was accepted before.
  CacheActivate();
  struct Case {
    const char* name;
    std::string result;
  } cases[] = {{"dir/file", "-1"},
               {"dir/file.txt", dirs.Dir("cache") + "dir/file.txt"},
               {"dir/file;__", dirs.Dir("cache") + "dir/file;__"},
               {"dir.x/file", "-1"}};
  for (const Case& c : cases) EXPECT_EQ(WritePath(SearchList(), c.name), c.result) << c.name;
}

TEST_F(Partitions, OnlyReadOnlyPartitionsGiveNoWritePath) {
  Partition* search = dirs.Build({{"cache", ""}, {"ro", ""}});
  EXPECT_EQ(WritePath(search, "f.txt"), "-2");
  // Starting at the cache does not help either, since its own quota is empty.
  EXPECT_EQ(WritePath(CachePartition(), "f.txt"), "-2");
}

TEST_F(Partitions, RefineNarrowsAPartition) {
  Partition* search = dirs.Build({{"cache", "1"}, {"rw", "1"}});
  LogCapture log;
  // An empty piece is refused too, not treated as a refinement that changes nothing.
  for (const char* refused : {"", "a:b", "a/../b", "a\\b"}) EXPECT_EQ(RefineAppend(search, refused), -1) << refused;
  EXPECT_EQ(RefineAppend(nullptr, "sub"), -1);
  EXPECT_EQ(RefineAppend(search, "sub"), 0);
  EXPECT_EQ(search->path, dirs.Dir("rw/sub"));
  EXPECT_TRUE(log.contains("refine : " + dirs.Dir("rw/sub") + "\n"));
  EXPECT_EQ(WritePath(search, "f.txt"), dirs.Dir("rw/sub") + "f.txt");

  // Up to 1023 bytes; a full path that would not fit the caller's buffer is refused.
  std::string piece(100, 'd');
  // Each round adds 101 bytes, the piece and its slash, until the next would not fit. The two
  // bounds below show that the path stayed within the buffer and that refining did not stop early.
  while (RefineAppend(search, piece.c_str()) == 0) {
  }
  EXPECT_LT(std::strlen(search->path), static_cast<size_t>(kPartitionPathSize));
  EXPECT_GT(std::strlen(search->path), static_cast<size_t>(kPartitionPathSize - 102));
  EXPECT_EQ(WritePath(search, piece), "-1");
}

// Links in a read-only and a writable partition: to a file and a folder
// outside, and to a file and a folder of the same partition.
class PartitionLinks : public Partitions {
 protected:
  // The three partitions get the same files and links, so the read-only, writable and active cache
  // cases can be compared by name.
  void SetUp() override {
    dirs.Build({{"cache", "1"}, {"ro", ""}, {"rw", "1"}});
    dirs.Write("outside/secret.txt", "secret");
    for (const char* p : {"cache", "ro", "rw"}) {
      std::string part = p;
      dirs.Write(part + "/real.txt", "real");
      dirs.Write(part + "/sub/x.txt", "x");
      // The links that leave the partition come in both forms, an absolute target here and a
      // relative one in the next line, because the two are resolved differently.
      Link(dirs.Path("outside/secret.txt"), part + "/out_file");
      Link("../outside", part + "/out_dir");
      Link("real.txt", part + "/in_file");
      Link("sub", part + "/in_dir");
    }
  }
  void Link(const std::string& target, const std::string& name) {
    std::filesystem::create_symlink(target, dirs.Path(name));
  }
  // Opens for real, with the effects of the mode: "wb" creates or empties the file when it is
  // allowed.
  static bool Opens(const std::string& path, const char* mode) {
    FILE* f = PackFileOpen(path.c_str(), mode);
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
  }
  std::string Names(const char* partition, const std::string& directory) {
    std::vector<std::string> names;
    for (const PartitionEntry& e : PartitionEntries(dirs.Dir(partition).c_str(), directory))
      names.push_back(e.name + (e.is_directory ? "/" : ""));
    // Directories are read in no fixed order, so the names are sorted before they are joined.
    // Directories end in a slash and each name is followed by a space.
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& n : names) text += n + " ";
    return text;
  }
};

TEST_F(PartitionLinks, LinksLeavingAPartitionAreRefused) {
  Partition* search = SearchList();
  for (const char* name : {"out_file", "out_dir/secret.txt"}) {
    EXPECT_EQ(Find(search, name), "-1") << name;
    EXPECT_EQ(WritePath(search, name), "-1") << name;
    EXPECT_FALSE(Opens(dirs.Dir("ro") + name, "rb")) << name;
    EXPECT_FALSE(Opens(dirs.Dir("rw") + name, "rb")) << name;
    // If this got through, it would empty the file outside, which the final check on its content
    // would reveal.
    EXPECT_FALSE(Opens(dirs.Dir("rw") + name, "wb")) << name;
    EXPECT_FALSE(Opens(dirs.Dir("rw") + name, "a+b")) << name;
  }
  // WritePath creates missing directories, so the link must be noticed before that happens. The
  // last check of the test looks for the directory outside.
  EXPECT_EQ(WritePath(search, "out_dir/new/f.txt"), "-1");
  EXPECT_FALSE(Opens(dirs.Dir("rw") + "out_dir/new.txt", "wb"));
  // Here a directory on the way is the link, so the file itself lies outside and must stay.
  EXPECT_EQ(PackFileRemove((dirs.Dir("rw") + "out_dir/secret.txt").c_str()), -1);
  EXPECT_EQ(Names("ro", "out_dir"), "");
  // Links that leave are missing from the listing, while inner ones appear as what they point to:
  // in_dir counts as a directory.
  EXPECT_EQ(Names("ro", ""), "in_dir/ in_file real.txt sub/ ");
  // Removing a link removes the link, never what it points to.
  EXPECT_EQ(PackFileRemove((dirs.Dir("rw") + "out_file").c_str()), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(dirs.Path("rw/out_file")));
  EXPECT_EQ(dirs.Read("outside/secret.txt"), "secret");
  EXPECT_FALSE(dirs.Exists("outside/new.txt"));
  EXPECT_FALSE(dirs.Exists("outside/new"));
}

TEST_F(PartitionLinks, LinksInsideAPartitionWork) {
  Partition* search = SearchList();
  // The result keeps the name of the link. Resolving it serves the check and does not change the
  // path handed back.
  EXPECT_EQ(Find(search, "in_file"), dirs.Dir("ro") + "in_file");
  EXPECT_EQ(Find(search, "in_dir/x.txt"), dirs.Dir("ro") + "in_dir/x.txt");
  EXPECT_EQ(WritePath(search, "in_dir/new/f.txt"), dirs.Dir("rw") + "in_dir/new/f.txt");
  // Relies on the line above, which created in_dir/new and with it sub/new; opening the file then
  // goes through the link.
  EXPECT_TRUE(Opens(dirs.Dir("rw") + "in_dir/new/f.txt", "wb"));
  EXPECT_TRUE(dirs.Exists("rw/sub/new/f.txt"));
  EXPECT_TRUE(Opens(dirs.Dir("rw") + "in_file", "a+b"));
  EXPECT_EQ(Names("rw", "in_dir"), "new/ x.txt ");
}

TEST_F(PartitionLinks, TheActiveCacheRefusesLinksOut) {
  CacheActivate();
  // Read after the activation, because the head of the list has moved to the cache.
  Partition* search = SearchList();
  EXPECT_EQ(Find(search, "out_dir/secret.txt"), "-1");
  EXPECT_EQ(Find(search, "in_file"), dirs.Dir("cache") + "in_file");
  EXPECT_EQ(WritePath(search, "out_dir/x.txt"), "-1");
  EXPECT_FALSE(Opens(dirs.Dir("cache") + "out_file", "rb"));
  EXPECT_FALSE(Opens(dirs.Dir("cache") + "out_dir/x.txt", "wb"));
  EXPECT_FALSE(dirs.Exists("outside/x.txt"));
}

TEST_F(Partitions, PackPathsMustLieInThePartitions) {
  dirs.Build({{"cache", "1"}, {"ro", ""}, {"rw", "1"}});
  dirs.Write("ro/a.txt", "r");
  dirs.Write("rw/b.txt", "w");
  dirs.Write("outside.txt", "o");
  auto opens = [](const std::string& path, const char* mode) {
    FILE* f = PackFileOpen(path.c_str(), mode);
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
  };
  EXPECT_TRUE(opens(dirs.Path("ro/a.txt"), "rb"));
  // Appending needs a writable partition, so the same mode works in rw and fails in ro.
  EXPECT_TRUE(opens(dirs.Path("rw/b.txt"), "a+b"));
  EXPECT_FALSE(opens(dirs.Path("ro/a.txt"), "a+b"));
  EXPECT_FALSE(opens(dirs.Path("outside.txt"), "rb"));
  // Starts with the path of a partition but climbs out of it, so the prefix is not enough.
  EXPECT_FALSE(opens(dirs.Dir("ro") + "../outside.txt", "rb"));
  // The cache joins the search list only when it is activated.
  dirs.Write("cache/c.txt", "c");
  EXPECT_FALSE(opens(dirs.Path("cache/c.txt"), "rb"));
  CacheActivate();
  EXPECT_TRUE(opens(dirs.Path("cache/c.txt"), "rb"));
}

TEST(Signatures, EnvironmentsAndMachine) {
  TestMachine tm;
  Machine* m = tm.get();
  // [pkg, next] cells, newest first, ending in nil.
  auto env = [m](std::vector<const char*> names) {
    EXPECT_EQ(StackPush(m, kNil), 0);
    // Each registration puts its package in front, so the last name given is the newest in the
    // environment.
    for (const char* name : names) EXPECT_EQ(PackageRegisterRecords(m, name, 0, nullptr), 0);
    return StackPull(m);
  };
  ContentHash expected;
  // The signature hashes the package names without their directories, newest first, each with its
  // closing zero byte. The explicit lengths 4 and 8 count that byte.
  expected.Feed("two\0", 4);
  expected.Feed("one.pkg\0", 8);
  Value a = env({"dir/one.pkg", "two"});
  // Keeps the environment alive and lets the collector update it while further ones are built. It
  // is taken from the stack again for the channel.
  ASSERT_EQ(StackPush(m, a), 0);
  EXPECT_EQ(EnvSignature(m, a), expected.Text());
  EXPECT_EQ(EnvSignature(m, env({"x\\one.pkg", "two"})), expected.Text());
  // The same two packages in the other order give another signature, so load order matters.
  EXPECT_NE(EnvSignature(m, env({"two", "one.pkg"})), expected.Text());
  EXPECT_EQ(EnvSignature(m, kNil), "0000000000000000");

  // The current channel [nil, env] signs '$' names; the channel list '&' names.
  ASSERT_EQ(StackPush(m, kNil), 0);
  // Nil was pushed on top, so the environment is at depth 1. With the count 2 this makes [nil,
  // env].
  ASSERT_EQ(StackPush(m, StackPeek(m, 1)), 0);
  ASSERT_EQ(StackPush(m, IntValue(2)), 0);
  ASSERT_EQ(StackMakeTuple(m), 0);
  // Peeked rather than pulled: the channel stays on the stack as the first field of the list cell
  // [channel, nil] built next.
  MachineSetRoot(m, RootChannel, StackPeek(m, 0));
  ASSERT_EQ(StackPush(m, kNil), 0);
  ASSERT_EQ(StackPush(m, IntValue(2)), 0);
  ASSERT_EQ(StackMakeTuple(m), 0);
  MachineSetRoot(m, RootChannels, StackPull(m));
  EXPECT_EQ(MachineSignature(m), expected.Text());

  PackCookieSet("__");
  std::string out;
  struct Case {
    PathClass cls;
    std::string result;
  } cases[] = {{PathPlain, "n"},
               {PathContentSigned, "n#" + Hash("abc")},
               {PathEnvSigned, "n$" + expected.Text()},
               {PathMachineSigned, "n&" + expected.Text()},
               {PathCookie, "n;__"}};
  for (const Case& c : cases) {
    // The content "abc" counts only for the '#' row. The others take their signature from the
    // channel, the channel list or the cookie.
    EXPECT_EQ(SignedName(m, "abc", 3, "n", c.cls, &out), 0);
    EXPECT_EQ(out, c.result);
  }
  EXPECT_EQ(SignedName(m, "abc", 3, "n", PathInvalid, &out), -1);
  // No directory fixture is used here, so the cookie would otherwise carry over into later tests.
  PackCookieSet("");
}

TEST(Signatures, CookieIsSetOnce) {
  // A cookie of 63 characters is refused and does not use up the one chance: "abc" is still
  // accepted after it, and "abd" then comes too late.
  PackCookieOffer(std::string(63, 'c'));
  EXPECT_EQ(PackCookie(), "");
  PackCookieOffer("abc");
  PackCookieOffer("abd");
  EXPECT_EQ(PackCookie(), "abc");
  PackCookieSet("");
}

}  // namespace
