/*
 * Runs the native pack functions inside a test machine against real directories, and checks both
 * the printed result and what ends up on disk. The fixture gives each test a channel with one
 * package and three partitions, so that signatures, loads and writes start from a known state. The
 * rights, the cookie, the partition list and the cache activation are global, and the tests change
 * them midway. The order of calls, and of rows within a table, therefore matters: a row can rely
 * on a cookie or a file left by an earlier one.
 */
#include "win/pack.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/rights.h"
#include "kernel/toplevel/registration.h"
#include "support/log_capture.h"
#include "support/native_call.h"
#include "win/log.h"
#include "win/partition.h"
#include "win/partition_fixture.h"

namespace {

// The text that must follow '#' in a name for a file with these bytes.
std::string Hash(const std::string& bytes) { return ContentHashOf(bytes.data(), bytes.size()); }
// A string as it appears in a printed result. Nothing is escaped, so the text must not hold quotes
// or backslashes.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

constexpr NativeRecord kMine[] = {{"mine", KindVariable, IntValue(1), "I"}};

// Partitions cache, ro (read-only) and rw, the current channel [nil, env]
// with one package "dir/mine.pkg", listed as the only channel.
class PackNativeTest : public NativeTest {
 protected:
  // The nil pushed here is the empty environment. Registration extends it in place on the stack,
  // and the pull below takes the finished environment into the channel.
  void SetUp() override {
    NativeTest::SetUp();
    saved_rights_ = Rights();
    Rights() = kRightsAll;
    ASSERT_EQ(StackPush(m, kNil), 0);
    ASSERT_EQ(PackageRegisterRecords(m, "dir/mine.pkg", 1, kMine), 0);
    MachineSetRoot(m, RootChannel, MakeTuple({kNil, StackPull(m)}));
    // Must follow the line above, because it reads the channel back from its root. The list is one
    // cell, [channel, nil].
    MachineSetRoot(m, RootChannels, MakeTuple({MachineGetRoot(m, RootChannel), kNil}));
    // The first line becomes the cache, which stays out of the search list until it is activated,
    // so searches begin at ro. An empty quota makes a partition read-only; "1000" makes it
    // writable.
    dirs.Build({{"cache", "1000"}, {"ro", ""}, {"rw", "1000"}});
  }
  // The rights outlive the fixture object, so they are put back by hand. The partition list and
  // the cookie are reset by the destructor of dirs.
  void TearDown() override {
    Rights() = saved_rights_;
    NativeTest::TearDown();
  }

  // Pushes the fields in order, then their number, and lets the machine build the tuple from them.
  // For {kNil, env} the stack receives nil, env, 2, and env becomes field 1. All fields are on the
  // stack before the tuple is built, so a move by the collector cannot leave one behind.
  Value MakeTuple(std::vector<Value> fields) {
    for (Value v : fields) EXPECT_EQ(StackPush(m, v), 0);
    EXPECT_EQ(StackPush(m, IntValue(static_cast<int32_t>(fields.size()))), 0);
    EXPECT_EQ(StackMakeTuple(m), 0);
    return StackPull(m);
  }

  // Read from the root on each call, because a load replaces the environment and the collector can
  // move it. A Value held across a native call may no longer be right.
  Value ChannelEnv() { return BlockGetField(m, RefBlock(MachineGetRoot(m, RootChannel)), 1); }
  // The package names of the channel's environment, newest first: values
  // themselves move when the collector runs.
  std::string PackageNames() {
    std::string names;
    // Each cell is [package, next] and the chain ends in nil, so an empty environment gives an
    // empty text.
    for (Value c = ChannelEnv(); c != kNil; c = BlockGetField(m, RefBlock(c), 1)) {
      Value package = BlockGetField(m, RefBlock(c), 0);
      names += std::string(names.empty() ? "" : " ") +
               SoldData(m, RefBlock(BlockGetField(m, RefBlock(package), PackageName)));
    }
    return names;
  }
  // The printed form of a path below the root. Tables may take c_str() of the temporary, since it
  // lives until the whole CheckNativeCases call has ended.
  std::string Q(const std::string& name) const { return Quoted(dirs.Path(name)); }

  PartitionDirs dirs;
  uint32_t saved_rights_ = 0;
};

// Registers the complete native table as one package in an empty environment, behind three rows of
// names put in front of it. A row that registration refuses shows up as a nonzero code.
TEST_P(PackNativeTest, RegisterBesideTheirTypes) {
  std::vector<NativeRecord> rows = {
      {"P", KindType, {}, nullptr}, {"W", KindType, {}, nullptr}, {"Env", 0, {}, nullptr}};
  for (const NativeRecord& r : PackNatives()) rows.push_back(r);
  ASSERT_EQ(StackPush(m, kNil), 0);
  EXPECT_EQ(PackageRegisterRecords(m, "vesksys.pkg", static_cast<int32_t>(rows.size()), rows.data()), 0);
}

// Without RightR a plain name is refused, while a name with a matching signature is still found.
// The signature stands in for the right.
TEST_P(PackNativeTest, CheckpackFollowsRightsAndSignatures) {
  const std::string signed_name = "data#" + Hash("good");
  // Computed from the channel made in SetUp. The signature depends on the packages in it, so a
  // load before the table would make this name stale.
  const std::string env_name = "e$" + EnvSignature(m, ChannelEnv());
  // The four files share one content, but it counts only for the '#' name. The others are judged
  // by the environment or the cookie.
  for (const std::string& name : {std::string("plain.txt"), signed_name, std::string("x;abc"), env_name})
    dirs.Write("ro/" + name, "good");
  Rights() = kRightsAll & ~RightR;
  // The rows run in order: "x;abc" is found only because _setCookies came first. That call answers
  // its argument even when it changes nothing, so "abd" comes back although the cookie stays
  // "abc", and "x;abd" is refused.
  CheckNativeCases(m, {
                          {"_checkpack", Native__checkpack, {"plain.txt"}, "nil"},
                          {"_checkpack", Native__checkpack, {signed_name}, Q("ro/" + signed_name).c_str()},
                          {"_checkpack", Native__checkpack, {env_name}, Q("ro/" + env_name).c_str()},
                          {"_checkpack", Native__checkpack, {"e$0123456789abcdef"}, "nil"},
                          {"_checkpack", Native__checkpack, {"x&" + MachineSignature(m)}, "nil"},  // no such file
                          {"_checkpack", Native__checkpack, {"../ro/plain.txt"}, "nil"},
                          {"_checkpack", Native__checkpack, {kNilArg}, "nil"},
                          {"_setCookies", Native__setCookies, {"abc"}, "\"abc\""},
                          {"_setCookies", Native__setCookies, {"abd"}, "\"abd\""},
                          {"_checkpack", Native__checkpack, {"x;abc"}, Q("ro/x;abc").c_str()},
                          {"_checkpack", Native__checkpack, {"x;abd"}, "nil"},
                      });
  EXPECT_EQ(PackCookie(), "abc");
  // With the right back, a nil for "Plain.TXT" can come only from the different case and not from
  // the missing right.
  Rights() = kRightsAll;
  // Names keep their case.
  EXPECT_EQ(ShowCall(m, Native__checkpack, {"Plain.TXT"}), "nil");
}

// A store answers 0 or -1. Which right is needed depends on the class of the name: RightW for a
// plain one, RightK for a '#' one, and none for a name carrying the current cookie.
TEST_P(PackNativeTest, StorepackStoresOnlyWhatTheNameSigns) {
  const std::string good = "data#" + Hash("good");
  // Has to precede the table, where "c;abc" is stored with no rights at all and "c;abd" is
  // refused.
  PackCookieSet("abc");
  struct Case {
    // Set anew for each row, so that a restriction does not carry over into the next one.
    uint32_t rights;
    Arg content;
    Arg name;
    const char* result;
    std::string stored;  // the file below rw/, or empty
  } cases[] = {
      {kRightsAll, Arg("good"), Arg(good), "0", good},
      {kRightsAll, Arg("bad"), Arg("bad#" + Hash("good")), "-1", ""},
      {kRightsAll & ~RightK, Arg("good"), Arg("k#" + Hash("good")), "-1", ""},
      {kRightsAll, Arg("p"), Arg("Dir/P.txt"), "0", "Dir/P.txt"},
      {kRightsAll & ~RightW, Arg("p"), Arg("q.txt"), "-1", ""},
      {0, Arg("c"), Arg("c;abc"), "0", "c;abc"},
      {0, Arg("c"), Arg("c;abd"), "-1", ""},
      {kRightsAll, Arg("x"), Arg("../x.txt"), "-1", ""},
      {kRightsAll, kNilArg, Arg("n.txt"), "-1", ""},
      {kRightsAll, Arg("x"), kNilArg, "-1", ""},
  };
  for (const Case& c : cases) {
    Rights() = c.rights;
    EXPECT_EQ(ShowCall(m, Native__storepack, {c.content, c.name}), c.result) << c.name.bytes;
    // Refused rows leave this empty, and those with a nil argument have no bytes to compare.
    if (!c.stored.empty()) {
      EXPECT_EQ(dirs.Read("rw/" + c.stored), c.content.bytes);
    }
  }
  EXPECT_EQ(dirs.Read("rw/" + good), "good");
  // A content that does not match the signed name must be refused before a file is made, not
  // written and then rejected.
  EXPECT_FALSE(dirs.Exists("rw/bad#" + Hash("good")));
}

// The same failure has two outcomes. With an inactive cache the script gets -1 or nil and goes on;
// with an active one the call ends in ErrCannotWrite.
TEST_P(PackNativeTest, AFailedWriteEndsTheScriptOnlyWhileTheCacheIsActive) {
  // Both partitions are read-only, so no write path exists before or after the activation.
  dirs.Build({{"cache", ""}, {"ro", ""}});
  EXPECT_EQ(ShowCall(m, Native__storepack, {"x", "a.txt"}), "-1");
  CacheActivate();
  LogCapture log;
  EXPECT_EQ(CallNativeCode(m, Native__storepack, {"x", "a.txt"}), ErrCannotWrite);
  EXPECT_TRUE(log.contains("file : a.txt\n")) << log.all();
  EXPECT_EQ(CallNativeCode(m, Native__getmodifypack, {"a.txt"}), ErrCannotWrite);

  // A writable path that cannot be opened.
  PartitionListFree();
  // The list had to be freed first: while the cache is active, building keeps the old list and
  // ignores these lines.
  dirs.Build({{"cache", "1000"}, {"rw", "1000"}});
  // A directory in place of the file makes the open fail although the path lies in a writable
  // partition. The dot in the name matters for the cache, which turns away unsigned names without
  // an extension.
  std::filesystem::create_directories(dirs.Path("rw/d.x"));
  std::filesystem::create_directories(dirs.Path("cache/d.x"));
  EXPECT_EQ(ShowCall(m, Native__createpack, {"x", dirs.Path("rw/d.x")}), "-1");
  // Moves the head of the search list to the cache, which is why the next call uses the copy of
  // the directory there.
  CacheActivate();
  EXPECT_EQ(CallNativeCode(m, Native__createpack, {"x", dirs.Path("cache/d.x")}), ErrCannotWrite);
}

TEST_P(PackNativeTest, WritableNamesRoundTrip) {
  const std::string w = dirs.Path("rw/Notes/A.txt");
  // Rows build on each other. The first skips the read-only ro and creates rw/Notes, without which
  // the create would fail; "one" and then "two" give "onetwo", 6 bytes. A '#' name gets a path
  // with any signature, because its content is not known yet, whereas a wrong '$' signature is
  // refused at once.
  CheckNativeCases(m, {
                          {"_getmodifypack", Native__getmodifypack, {"Notes/A.txt"}, Quoted(w).c_str()},
                          {"_createpack", Native__createpack, {"one", w}, "0"},
                          {"_appendpack", Native__appendpack, {"two", w}, "0"},
                          {"_getpack", Native__getpack, {w}, "\"onetwo\""},
                          {"_fileSize", Native__fileSize, {w}, "6"},
                          {"_fileSign", Native__fileSign, {w}, Quoted("#" + Hash("onetwo")).c_str()},
                          {"_createpack", Native__createpack, {kNilArg, w}, "-1"},
                          {"_createpack", Native__createpack, {"x", kNilArg}, "-1"},
                          {"_getmodifypack", Native__getmodifypack, {"x$0123456789abcdef"}, "nil"},
                          {"_getmodifypack", Native__getmodifypack, {"d#anything"}, Q("rw/d#anything").c_str()},
                          {"_getmodifypack", Native__getmodifypack, {"a:b"}, "nil"},
                          {"_getmodifypack", Native__getmodifypack, {kNilArg}, "nil"},
                      });
  // The name that gave a path in the first row now gives nil, so the right is checked even when
  // the file exists.
  Rights() = kRightsAll & ~RightW;
  EXPECT_EQ(ShowCall(m, Native__getmodifypack, {"Notes/A.txt"}), "nil");
}

TEST_P(PackNativeTest, PathsFromOutsideThePartitionsAreRefused) {
  // The start directory is made a read-only partition on purpose: kry.ini then lies inside the
  // search list and must be refused for what it is, not for where it is.
  dirs.Build({{"cache", "1000"}, {"start", ""}, {"rw", "1000"}});
  dirs.Write("outside.txt", "o");
  // Begins with the path of a writable partition but leaves it again, so comparing prefixes alone
  // would let it through.
  const std::string escape = dirs.Dir("rw") + "../outside.txt";
  CheckNativeCases(m, {
                          {"_getpack", Native__getpack, {dirs.Path("outside.txt")}, "nil"},
                          {"_getpack", Native__getpack, {escape}, "nil"},
                          {"_getpack", Native__getpack, {dirs.Path("start/kry.ini")}, "nil"},
                          {"_fileSize", Native__fileSize, {dirs.Path("start/kry.ini")}, "nil"},
                          {"_fileSign", Native__fileSign, {kNilArg}, "nil"},
                          {"_createpack", Native__createpack, {"x", dirs.Path("new.txt")}, "-1"},
                          {"_createpack", Native__createpack, {"x", dirs.Path("start/kry.ini")}, "-1"},
                          {"_appendpack", Native__appendpack, {"x", escape}, "-1"},
                      });
  // The results alone do not show that nothing was touched, so the files are read again after the
  // refused calls.
  EXPECT_EQ(dirs.Read("outside.txt"), "o");
  EXPECT_FALSE(dirs.Exists("new.txt"));
  EXPECT_EQ(dirs.Read("start/kry.ini"), "Socks5Pword secret\n");
}

// A deletion that worked gives nil and a refused one gives the path back. A nil argument also
// gives nil, so the result must be read together with the files.
TEST_P(PackNativeTest, DeletepackOnlyInWritablePartitionsOfAnInactiveCache) {
  for (const char* name : {"rw/a.txt", "ro/b.txt", "cache/c.txt", "outside.txt"}) dirs.Write(name, "x");
  const std::string escape = dirs.Dir("rw") + "../outside.txt";
  CheckNativeCases(m, {
                          {"_deletepack", Native__deletepack, {dirs.Path("rw/a.txt")}, "nil"},
                          {"_deletepack", Native__deletepack, {dirs.Path("ro/b.txt")}, Q("ro/b.txt").c_str()},
                          {"_deletepack", Native__deletepack, {escape}, Quoted(escape).c_str()},
                          {"_deletepack", Native__deletepack, {kNilArg}, "nil"},
                      });
  EXPECT_FALSE(dirs.Exists("rw/a.txt"));
  EXPECT_TRUE(dirs.Exists("ro/b.txt"));
  EXPECT_TRUE(dirs.Exists("outside.txt"));
  // The cache is writable and now heads the search list, yet its file must stay: an active cache
  // permits no deletion.
  CacheActivate();
  EXPECT_EQ(ShowCall(m, Native__deletepack, {dirs.Path("cache/c.txt")}), Q("cache/c.txt"));
  EXPECT_TRUE(dirs.Exists("cache/c.txt"));
}

TEST_P(PackNativeTest, LongNamesAndSignatures) {
  PackCookieSet("__");
  const std::string env = EnvSignature(m, ChannelEnv());
  const std::string machine = MachineSignature(m);
  // The machine signature covers the environments of the listed channels. With a single channel it
  // hashes the same names as that channel's own signature.
  EXPECT_EQ(machine, env);  // one channel
  // The third argument is a sample name of which only the class counts: "x;y" gives "n;__" with
  // the current cookie, not with y. A sample of an invalid class gives nil, as does a nil content
  // even where no signature is wanted.
  CheckNativeCases(m, {
                          {"_getlongname", Native__getlongname, {"abc", "n", ""}, "\"n\""},
                          {"_getlongname", Native__getlongname, {"abc", "n", "#"}, Quoted("n#" + Hash("abc")).c_str()},
                          {"_getlongname", Native__getlongname, {"abc", "n", "x;y"}, "\"n;__\""},
                          {"_getlongname", Native__getlongname, {"abc", "n", "$"}, Quoted("n$" + env).c_str()},
                          {"_getlongname", Native__getlongname, {"abc", "n", "&"}, Quoted("n&" + machine).c_str()},
                          {"_getlongname", Native__getlongname, {"abc", "n", ":"}, "nil"},
                          {"_getlongname", Native__getlongname, {kNilArg, "n", ""}, "nil"},
                          {"_signenv", Native__signenv, {Arg::Word(ChannelEnv())}, Quoted(env).c_str()},
                          {"_signenv", Native__signenv, {kNilArg}, "\"0000000000000000\""},
                          {"_signmachine", Native__signmachine, {}, Quoted(machine).c_str()},
                          {"_username", Native__username, {}, "\"\""},
                          {"_computername", Native__computername, {}, "\"\""},
                      });
  // Sixteen zeros are the signature of an empty environment. Without this check the comparisons
  // above could hold for a channel that was never set up.
  EXPECT_NE(env, "0000000000000000");
}

TEST_P(PackNativeTest, ModificationDateInUtc) {
  dirs.Write("ro/d.txt", "d");
  struct tm t {};
  // Years count from 1900 and months from 0, so 101 and 1 mean February 2001.
  t.tm_year = 101, t.tm_mon = 1, t.tm_mday = 3, t.tm_hour = 4, t.tm_min = 5, t.tm_sec = 6;
  // The first entry is the access time, the second the modification time. Only the second has a
  // fraction, 789000000 ns or 789 ms, so reading the wrong one would show 0 in the last field.
  struct timespec times[2] = {{timegm(&t), 0}, {timegm(&t), 789000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, dirs.Path("ro/d.txt").c_str(), times, 0), 0);
  // The fourth field is the weekday: 3 February 2001 was a Saturday, 6 when Sunday is 0.
  EXPECT_EQ(ShowCall(m, Native__getmodifdate, {dirs.Path("ro/d.txt")}), "(2001 2 3 6 4 5 6 789)");
  EXPECT_EQ(ShowCall(m, Native__getmodifdate, {dirs.Path("ro/none.txt")}), "nil");
}

TEST_P(PackNativeTest, ListingsWalkTheSearchList) {
  dirs.Build({{"cache", "1000"}, {"one", ""}, {"two", ""}});
  dirs.Write("one/A.txt", "");
  dirs.Write("one/Sub/x/y", "");
  dirs.Write("two/sub/C.txt", "");
  // Results carry the directory in front of each name, and a trailing slash in the request is not
  // doubled. Sub and sub are two directories because case counts, and SUB matches neither. A
  // missing directory gives nil, not an empty list.
  CheckNativeCases(m,
                   {
                       {"_listoffiles", Native__listoffiles, {""}, "[\"A.txt\"]"},
                       {"_listofsubdir", Native__listofsubdir, {""}, "[\"Sub\" \"sub\"]"},
                       {"_listoffiles", Native__listoffiles, {"sub/"}, "[\"sub/C.txt\"]"},
                       {"_listofsubdir", Native__listofsubdir, {"Sub"}, "[\"Sub/x\"]"},
                       {"_listofsubdir", Native__listofsubdir, {"SUB"}, "nil"},
                       {"_listoffiles", Native__listoffiles, {"none"}, "nil"},
                       {"_listoffiles", Native__listoffiles, {"../one"}, "nil"},
                       {"_listoffiles", Native__listoffiles, {"/one"}, "nil"},
                       {"_listoffiles", Native__listoffiles, {std::string(513, 'a')}, "nil"},
                       {"_listoffiles", Native__listoffiles, {kNilArg}, "nil"},
                   },
                   1);
  dirs.Write("cache/public/p.txt", "");
  dirs.Write("one/public/q.txt", "");
  // The cache now comes first, so its public/p.txt is listed before the one from the next
  // partition. The empty name, which gave A.txt earlier, is refused from here on.
  CacheActivate();
  CheckNativeCases(m,
                   {
                       {"_listoffiles", Native__listoffiles, {"public"}, "[\"public/p.txt\" \"public/q.txt\"]"},
                       {"_listoffiles", Native__listoffiles, {"private"}, "nil"},
                       {"_listoffiles", Native__listoffiles, {""}, "nil"},
                   },
                   1);
}

TEST_P(PackNativeTest, MovecacheShiftsTheCacheTopIntoASubDirectory) {
  dirs.Write("cache/a.txt", "a");
  dirs.Write("cache/d/b.txt", "b");
  // A refused name is returned just like an accepted one. The result does not tell whether
  // anything moved, hence the look at a.txt afterwards.
  CheckNativeCases(m, {
                          {"_movecache", Native__movecache, {"/x"}, "\"/x\""},
                          {"_movecache", Native__movecache, {"a..b"}, "\"a..b\""},
                          {"_movecache", Native__movecache, {""}, "\"\""},
                          {"_movecache", Native__movecache, {kNilArg}, "nil"},
                      });
  EXPECT_TRUE(dirs.Exists("cache/a.txt"));
  // The full name comes back although the directory made is shorter.
  EXPECT_EQ(ShowCall(m, Native__movecache, {"old-cache-directory-name"}), "\"old-cache-directory-name\"");
  const std::string moved = std::string("old-cache-direct");  // cut to 16 characters
  EXPECT_EQ(dirs.Read("cache/" + moved + "/a.txt"), "a");
  EXPECT_EQ(dirs.Read("cache/" + moved + "/d/b.txt"), "b");
  EXPECT_FALSE(dirs.Exists("cache/a.txt"));

  // A read-only cache is left alone.
  dirs.Build({{"ro", ""}, {"rw", "1"}});
  // The first disk line is the cache, so ro is the cache here, and its empty quota makes it
  // read-only.
  dirs.Write("ro/r.txt", "r");
  CallNative(m, Native__movecache, {"old"});
  EXPECT_TRUE(dirs.Exists("ro/r.txt"));
}

TEST_P(PackNativeTest, RefineAndCacheActivation) {
  // _refine narrows the head of the search list, and _refine_nth counts from that head starting at
  // 0, so 1 is rw. Indexes 2 and -1 name no partition and change nothing, though the text is
  // returned all the same.
  CheckNativeCases(m, {
                          {"_refine", Native__refine, {"sub"}, "\"sub\""},
                          {"_refine_nth", Native__refine_nth, {"deeper", I(1)}, "\"deeper\""},
                          {"_refine_nth", Native__refine_nth, {"x", I(2)}, "\"x\""},
                          {"_refine_nth", Native__refine_nth, {"x", I(-1)}, "\"x\""},
                          {"_refine", Native__refine, {kNilArg}, "nil"},
                      });
  EXPECT_EQ(SearchList()->path, dirs.Dir("ro/sub"));
  EXPECT_EQ(SearchList()->next->path, dirs.Dir("rw/deeper"));
  LogCapture log;
  EXPECT_EQ(ShowCall(m, Native__cacheActivate, {}), "0");
  EXPECT_TRUE(log.contains("Cache Activation\n"));
  EXPECT_EQ(SearchList(), CachePartition());
  // While the cache is active this must leave its path alone, even though the cache is now the
  // head of the search list.
  CallNative(m, Native__refine, {"more"});
  EXPECT_EQ(CachePartition()->path, dirs.Dir("cache"));
  // The n-th partition can still be narrowed.
  CallNative(m, Native__refine_nth, {"more", I(0)});
  EXPECT_EQ(CachePartition()->path, dirs.Dir("cache/more"));
}

// A load puts the new package in front of the channel's environment. A load that fails must leave
// that environment as it was.
TEST_P(PackNativeTest, LoadExtendsTheCurrentChannelEnvironment) {
  dirs.Write("ro/Lib/M.pkg", "var loaded = 1;;\n");
  // Adding a string to an integer does not type-check, so the file is found but fails to compile.
  dirs.Write("ro/bad.pkg", "var y = 1 + \"a\";;\n");
  EXPECT_EQ(ShowCall(m, Native__load, {"Lib/M.pkg"}), "0");
  EXPECT_GE(EnvFind(m, ChannelEnv(), "loaded"), 0);
  EXPECT_EQ(PackageNames(), "Lib/M.pkg dir/mine.pkg");

  LogCapture log;
  EXPECT_EQ(CallNativeCode(m, Native__load, {"nope.pkg"}), ErrNotFound);
  EXPECT_TRUE(log.contains("nope.pkg : not found\n"));
  EXPECT_EQ(CallNativeCode(m, Native__load, {"bad.pkg"}), ErrSyntax);
  // The file exists, and reading it would end in ErrSyntax. ErrNotFound shows that the name was
  // refused before the file was opened.
  EXPECT_EQ(CallNativeCode(m, Native__load, {"../ro/bad.pkg"}), ErrNotFound);
  EXPECT_EQ(ShowCall(m, Native__load, {kNilArg}), "0");
  EXPECT_EQ(PackageNames(), "Lib/M.pkg dir/mine.pkg");

  // Without a channel there is no environment to extend, so even the package that loaded above now
  // fails.
  MachineSetRoot(m, RootChannel, kNil);
  EXPECT_EQ(CallNativeCode(m, Native__load, {"Lib/M.pkg"}), ErrSyntax);
}

TEST_P(PackNativeTest, LoadhardTakesAHostPackage) {
  // Builds a second environment for the host, separate from the channel's, holding one package
  // under another name.
  ASSERT_EQ(StackPush(m, kNil), 0);
  ASSERT_EQ(PackageRegisterRecords(m, "Host.pkg", 1, kMine), 0);
  MachineSetRoot(m, RootHostEnv, StackPull(m));
  EXPECT_EQ(CallNativeCode(m, Native__loadhard, {"Missing.pkg"}), ErrNotFound);
  EXPECT_EQ(ShowCall(m, Native__loadhard, {kNilArg}), "0");
  // Neither the missing package nor the nil name may have changed the channel.
  EXPECT_EQ(PackageNames(), "dir/mine.pkg");
  EXPECT_EQ(ShowCall(m, Native__loadhard, {"Host.pkg"}), "0");
  EXPECT_EQ(PackageNames(), "Host.pkg dir/mine.pkg");
  // The host's package itself, already compiled, not a copy.
  EXPECT_EQ(BlockGetField(m, RefBlock(ChannelEnv()), 0), BlockGetField(m, RefBlock(MachineGetRoot(m, RootHostEnv)), 0));
}

// TEST_P only defines the tests; without an instantiation none of them would run on a machine.
INSTANTIATE_NATIVE_TEST(PackNativeTest);

}  // namespace
