/*
 * Drives the natives for sound mixing, resources, configuration files, proxies and external
 * programs, and some of the C++ functions beneath them, comparing results mostly in printed form.
 * Find takes a native out of its family's record table, and CheckNativeCases or ShowCall runs it
 * on the fixture's machine m. Cases in one table run against the same state, so a later row may
 * depend on an earlier one. Supervisor mode, socks settings, the partition list, the environment
 * and the working directory belong to the whole process, so the tests set the values they need
 * before the call that reads them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <span>
#include <thread>

#include "kernel/log.h"
#include "support/log_capture.h"
#include "support/native_call.h"
#include "win/config_files.h"
#include "win/external_programs.h"
#include "win/launch.h"
#include "win/machine_start.h"
#include "win/mixing.h"
#include "win/partition.h"
#include "win/partition_fixture.h"
#include "win/proxy_detect.h"
#include "win/proxy_natives.h"
#include "win/resources.h"
#include "win/socks.h"

namespace {

// An unknown name is a non-fatal failure: the test goes on with a null function, and the name in
// the failure message tells which lookup went wrong.
NativeFunction Find(std::span<const NativeRecord> family, const char* name) {
  for (const NativeRecord& r : family)
    if (std::strcmp(r.name, name) == 0) return r.target.function;
  ADD_FAILURE() << name;
  return nullptr;
}

// Building from numbers keeps zero bytes, where a string made from a plain C literal would end at
// the first one, and allows values above 127.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// --- mixing ------------------------------------------------------------------------

using MixTest = NativeTest;

// Samples are unsigned with silence at 128, and a volume of 256 leaves them unchanged. At an
// overall volume of 512 the distance from 128 doubles: 63 becomes 128 - 130 = -2 and clips to 0,
// 64 becomes exactly 0, 191 becomes 254, and 192 becomes 256 and clips to 255. With 0 and 255 that
// makes the four clips in the second row. A list that yields no samples gives nil, not an empty
// string.
TEST_P(MixTest, Mix8ByTheExamples) {
  NativeFunction mix8 = Find(MixNatives(), "_mix8");
  std::string s = Bytes({0, 63, 64, 128, 191, 192, 255});
  CheckNativeCases(m, {
                          {"_mix8", mix8, {L({T({I(256), s})}), I(256)}, "(\"\\x00?@\\x80\\xbf\\xc0\\xff\" 0)"},
                          // Twice the loudness: below 64 and from 192 on clip.
                          {"_mix8", mix8, {L({T({I(256), s})}), I(512)}, "(\"\\x00\\x00\\x00\\x80\\xfe\\xff\\xff\" 4)"},
                          // A pair of another length is skipped; nil volumes count as 0.
                          {"_mix8",
                           mix8,
                           {L({T({I(256), s}), T({I(256), "ab"}), T({kNilArg, s})}), I(256)},
                           "(\"\\x00?@\\x80\\xbf\\xc0\\xff\" 0)"},
                          {"_mix8", mix8, {L({T({I(256), ""})}), I(256)}, "nil"},
                          {"_mix8", mix8, {L({T({I(256), kNilArg})}), I(256)}, "nil"},
                          {"_mix8", mix8, {kNilArg, I(256)}, "nil"},
                      });
}

// Samples are signed 16-bit with the low byte first. Three copies of 16384 add up to 49152, held
// at 32767 (ff 7f), and three of -16384 to -49152, held at -32768 (00 80), so both samples count
// as clipped. A single byte holds no whole sample and gives nil.
TEST_P(MixTest, Mix16ByTheExamples) {
  NativeFunction mix16 = Find(MixNatives(), "_mix16");
  std::string one = Bytes({0x00, 0x40, 0x00, 0xc0});  // 16384, -16384
  CheckNativeCases(
      m, {
             {"_mix16", mix16, {L({T({I(256), one})}), I(256)}, "(\"\\x00@\\x00\\xc0\" 0)"},
             {"_mix16",
              mix16,
              {L({T({I(256), one}), T({I(256), one}), T({I(256), one})}), I(256)},
              "(\"\\xff\\x7f\\x00\\x80\" 2)"},
             // An odd first length mixes only strings one byte shorter: the first is skipped.
             {"_mix16", mix16, {L({T({I(256), one + "x"}), T({I(256), one})}), I(256)}, "(\"\\x00@\\x00\\xc0\" 0)"},
             {"_mix16", mix16, {L({T({I(256), "x"})}), I(256)}, "nil"},
         });
}

// Each volume is close to 2^30, so the two multiplied are near 2^60, and a further factor of 127
// for the sample no longer fits in 64 bits. The result must still land on the limit with the sign
// of the sample.
TEST(Mix, HugeVolumesClipInsteadOfWrapping) {
  MixResult r;
  std::vector<MixInput> in = {{0x3fffffff, Bytes({255, 0})}, {0x3fffffff, Bytes({255, 0})}};
  ASSERT_TRUE(Mix8(in, 0x3fffffff, &r));
  EXPECT_EQ(r.samples, Bytes({255, 0}));
  // Clips are counted per output sample: two inputs of two samples each give 2, not 4.
  EXPECT_EQ(r.clips, 2);
  ASSERT_TRUE(Mix16({{0x3fffffff, Bytes({0xff, 0x7f})}}, 0x3fffffff, &r));
  EXPECT_EQ(r.samples, Bytes({0xff, 0x7f}));
  EXPECT_EQ(r.clips, 1);
}

// --- resources ---------------------------------------------------------------------

using ResourceTest = NativeTest;

// Setting a name again replaces its value, a nil value removes the pair, and a nil name stores
// nothing. Names are compared with case, so "A" does not find "a".
TEST_P(ResourceTest, NewestFirstReplacedAndRemoved) {
  NativeFunction get = Find(ResourceNatives(), "_getress"), set = Find(ResourceNatives(), "_setress");
  LogCapture log;
  CheckNativeCases(m, {
                          {"_setress", set, {"a", "1"}, "\"1\""},
                          {"_setress", set, {"a", "2"}, "\"2\""},
                          {"_setress", set, {"b", "3"}, "\"3\""},
                          {"_getress", get, {"a"}, "\"2\""},
                          {"_getress", get, {"A"}, "nil"},
                      });
  int pairs = 0;
  // Walks the chain under the resources root, where field 1 of each cell leads to the next. Three
  // sets on two names must leave two cells; a third would mean that the old value of "a" was only
  // hidden behind the new one.
  for (Value c = MachineGetRoot(m, RootResources); c != kNil; c = BlockGetField(m, RefBlock(c), 1)) pairs++;
  EXPECT_EQ(pairs, 2);
  CheckNativeCases(m, {
                          {"_setress", set, {"a", kNilArg}, "nil"},
                          {"_getress", get, {"a"}, "nil"},
                          {"_getress", get, {"b"}, "\"3\""},
                          {"_setress", set, {kNilArg, "x"}, "nil"},
                      });
  // The two log lines must stand directly after each other, which is why the whole captured text
  // is searched instead of single lines.
  EXPECT_NE(log.all().find("Debut multiress\nFin multiress\n"), std::string::npos);
}

// --- configuration files -----------------------------------------------------------

TEST(ConfigFiles, PasswordsAreHiddenAndGivenBack) {
  // The sample mixes two spaces, a carriage return and a lower-case key, since hiding may replace
  // only the value and must leave the rest of each line as it was.
  std::string stored = "port 1200\nSocks5Pword  s3cret\r\nsocks5pword other\n";
  EXPECT_EQ(HidePassword(stored), "port 1200\nSocks5Pword  (hidden)\r\nsocks5pword (hidden)\n");
  // The placeholder gets the first stored value, not the one from the second line, while the
  // spacing comes from the edited text. A value other than the placeholder is a new password and
  // stays.
  EXPECT_EQ(RestorePassword("Socks5Pword (hidden)\nport 1\n", stored), "Socks5Pword s3cret\nport 1\n");
  EXPECT_EQ(RestorePassword("Socks5Pword new\n", stored), "Socks5Pword new\n");
  // A key with nothing after it has no value to hide, and the next line must not be taken for one.
  EXPECT_EQ(HidePassword("Socks5Pword\nx"), "Socks5Pword\nx");
}

TEST(ConfigFiles, CopyTargetsStayPlainAndBelowTheStartDirectory) {
  for (const char* good : {"a.pkg", "dir/a.pkg", "a..b"}) EXPECT_TRUE(CopyTargetAllowed(good)) << good;
  for (const char* bad :
       {"", "..x", ".hidden", "/etc/x", "~/x", "a\\b", "c:x", "a/../../x", "a//b", "dir/", "kry.ini", "a/./b"})
    EXPECT_FALSE(CopyTargetAllowed(bad)) << bad;
}

// Runs each test from inside a "start" directory holding its own kry.ini, next to a cache and a
// "rw" partition. Nothing here sets supervisor mode, so a test that needs it switches it on
// itself.
class ConfigFileTest : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    // Saved before the change, so that TearDown can leave the start directory before dirs is
    // destroyed.
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dirs.Path("start"));
    dirs.Write("start/kry.ini", "echo 1\nSocks5Pword secret\n");
    // Mode 0600 is narrower than what a newly created file usually gets, so a save that loses the
    // permissions shows up.
    chmod(dirs.Path("start/kry.ini").c_str(), 0600);
    dirs.Build({{"cache", "1000"}, {"rw", "1000"}});
  }
  void TearDown() override {
    // The mode outlives the fixture and would otherwise reach the next test.
    SupervisorModeSet(false);
    std::filesystem::current_path(saved_cwd_);
    NativeTest::TearDown();
  }
  NativeFunction F(const char* name) { return Find(ConfigFileNatives(), name); }

  PartitionDirs dirs;
  std::filesystem::path saved_cwd_;
};

// The supervisor reads the file without proof. Anyone else must pass "#" and the hash of the
// content, and a wrong hash gives nil. Even the supervisor sees the password only as the
// placeholder.
TEST_P(ConfigFileTest, KryIniGoesToTheSupervisorOrWithItsHash) {
  std::string hidden = "echo 1\nSocks5Pword (hidden)\n";
  // The hash covers the text with the password hidden, not the stored text, so a caller can form
  // it without knowing the password.
  std::string proof = "#" + ContentHashOf(hidden.data(), hidden.size());
  SupervisorModeSet(true);
  EXPECT_EQ(ShowCall(m, F("_loadkryini"), {kNilArg}), "\"echo 1\\nSocks5Pword (hidden)\\n\"");
  SupervisorModeSet(false);
  EXPECT_EQ(ShowCall(m, F("_loadkryini"), {"#0000000000000000"}), "nil");
  EXPECT_EQ(ShowCall(m, F("_loadkryini"), {proof}), "\"echo 1\\nSocks5Pword (hidden)\\n\"");
}

TEST_P(ConfigFileTest, SavingKeepsTheStoredPasswordAndThePermissions) {
  SupervisorModeSet(true);
  // The native returns the text with the placeholder, while the file on disk gets the stored
  // password back.
  EXPECT_EQ(ShowCall(m, F("_savekryini"), {"echo 3\nSocks5Pword (hidden)\n"}), "\"echo 3\\nSocks5Pword (hidden)\\n\"");
  EXPECT_EQ(dirs.Read("start/kry.ini"), "echo 3\nSocks5Pword secret\n");
  struct stat st {};
  ASSERT_EQ(stat(dirs.Path("start/kry.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Settings().echo, 3);  // read again
  // Puts the echo mask back to -1, since the save has loaded the 3 into the process-wide settings.
  Settings().echo = -1;
}

TEST_P(ConfigFileTest, SavingKeepsAnActiveCache) {
  CacheActivate();
  const Partition* before = SearchList();
  SupervisorModeSet(true);
  ShowCall(m, F("_savekryini"), {"echo 1\n"});
  EXPECT_TRUE(CacheIsActive());
  // The same head pointer shows that the list was left in place and not built anew when the
  // settings were read again.
  EXPECT_EQ(SearchList(), before);
}

// Without supervisor mode the save still returns its argument, so only the missing file shows that
// nothing was written.
TEST_P(ConfigFileTest, ResourceFileIsWrittenOnlyByTheSupervisor) {
  EXPECT_EQ(ShowCall(m, F("_loadressini"), {}), "nil");
  EXPECT_EQ(ShowCall(m, F("_saveressini"), {"a=1"}), "\"a=1\"");
  EXPECT_FALSE(dirs.Exists("start/kryress.ini"));
  SupervisorModeSet(true);
  // The explicit length 3 carries the zero byte into the string; both writing and reading back
  // must go by length.
  EXPECT_EQ(ShowCall(m, F("_saveressini"), {std::string("a\0b", 3)}), "\"a\\x00b\"");
  EXPECT_EQ(ShowCall(m, F("_loadressini"), {}), "\"a\\x00b\"");
}

TEST_P(ConfigFileTest, CopyFileCopiesFromAPartitionIntoTheStartDirectory) {
  // The marker at the end would be missing or misplaced if the copy stopped early or lost a part.
  dirs.Write("rw/data.bin", std::string(3000, 'x') + "end");
  std::string source = dirs.Path("rw/data.bin");
  EXPECT_EQ(ShowCall(m, F("_copyFile"), {source, "copy.bin"}), "nil");  // not the supervisor
  SupervisorModeSet(true);
  EXPECT_EQ(ShowCall(m, F("_copyFile"), {source, "copy.bin"}), "\"" + dirs.Path("start/copy.bin") + "\"");
  EXPECT_EQ(dirs.Read("start/copy.bin"), std::string(3000, 'x') + "end");
  EXPECT_EQ(ShowCall(m, F("_copyFile"), {source, "../escape.bin"}), "nil");
  EXPECT_EQ(ShowCall(m, F("_copyFile"), {source, "kry.ini"}), "nil");
  EXPECT_EQ(ShowCall(m, F("_copyFile"), {"/etc/passwd", "p"}), "nil");  // outside the partitions
  EXPECT_FALSE(dirs.Exists("escape.bin"));
  EXPECT_FALSE(dirs.Exists("start/p"));
  // A link planted at the target is replaced, never written through.
  dirs.Write("outside.txt", "keep");
  std::filesystem::create_symlink(dirs.Path("outside.txt"), dirs.Path("start/link.bin"));
  ShowCall(m, F("_copyFile"), {source, "link.bin"});
  EXPECT_EQ(dirs.Read("outside.txt"), "keep");
}

// --- proxies and external programs -------------------------------------------------

using ProxyTest = NativeTest;

// The definers return 0 whether or not they changed anything, so the test has to look at Socks()
// itself.
TEST_P(ProxyTest, SocksDefinersChangeNothingWhileTheCacheIsActive) {
  PartitionDirs dirs;
  dirs.Build({{"cache", "1000"}, {"rw", ""}});
  NativeFunction socks = Find(ProxyNatives(), "_definesocks");
  NativeFunction version = Find(ProxyNatives(), "_definesocksVersion");
  EXPECT_EQ(ShowCall(m, socks, {"10.0.0.1:1081", kNilArg}), "0");
  EXPECT_EQ(ShowCall(m, version, {"5"}), "0");
  EXPECT_EQ(Socks().version, 5);
  uint32_t server = Socks().server;
  CacheActivate();
  EXPECT_EQ(ShowCall(m, socks, {"10.9.9.9", kNilArg}), "0");
  EXPECT_EQ(ShowCall(m, version, {"4"}), "0");
  EXPECT_EQ(Socks().server, server);
  EXPECT_EQ(Socks().version, 5);
  // Freeing the partition list ends the active cache, and the definers work again: "no" clears the
  // server to 0, and a nil version falls back to 4.
  PartitionListFree();
  EXPECT_EQ(ShowCall(m, socks, {"no", kNilArg}), "0");
  EXPECT_EQ(ShowCall(m, version, {kNilArg}), "0");
  EXPECT_EQ(Socks().server, 0u);
  EXPECT_EQ(Socks().version, 4);
}

// The scheme, the user and password and the trailing slash are dropped from the address, leaving
// host and port.
TEST_P(ProxyTest, AutodetectGivesTheLastDetection) {
  setenv("http_proxy", "http://user:pw@10.1.2.3:3128/", 1);
  unsetenv("all_proxy");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  // A home directory that does not exist keeps the files of whoever runs the test out of the
  // detection.
  setenv("HOME", "/nonexistent", 1);
  ProxyAutoDetect();
  setenv("HOME", home.c_str(), 1);
  // The variable is gone before the native runs, so its answer can come only from the stored
  // detection.
  unsetenv("http_proxy");
  EXPECT_EQ(ShowCall(m, Find(ProxyNatives(), "_autodetectproxy"), {}), "(\"10.1.2.3:3128\" \"no\" \"255.255.255.0\")");
}

// Quotes group blanks and then vanish, joining with the text beside them, so x"y z"w is one word
// and "" is one empty word. Shell characters such as $( and backquotes are ordinary text.
TEST(LaunchExe, ParametersSplitAtBlanksOutsideQuotes) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  for (const Case& c : std::vector<Case>{{"", {}},
                                         {"a  b", {"a", "b"}},
                                         {"\"a b\" c", {"a b", "c"}},
                                         {"x\"y z\"w", {"xy zw"}},
                                         {"\"\"", {""}},
                                         {"$(rm -rf /) `x`;", {"$(rm", "-rf", "/)", "`x`;"}}})
    EXPECT_EQ(SplitParameters(c.text), c.words) << c.text;
}

using ExternalProgramTest = NativeTest;

TEST_P(ExternalProgramTest, StartsTheListedProgramWithItsArguments) {
  PartitionDirs dirs;
  std::string record = dirs.Path("args.txt");
  // The script writes to a .tmp file and renames it at the end, so the waiting loop below cannot
  // find a half-written record.
  dirs.Write("bin/record", "#!/bin/sh\npwd > " + record + ".tmp\nfor a; do echo \"[$a]\"; done >> " + record +
                               ".tmp\nmv " + record + ".tmp " + record + "\n");
  chmod(dirs.Path("bin/record").c_str(), 0755);
  // Drops entries left in the process-wide list, since _getExe must return exactly the two added
  // here, in the order they were added.
  ExternalProgramsFree();
  ASSERT_EQ(ExternalProgramAdd(true, "tools", "record", dirs.Path("bin/record").c_str()), 0);
  ASSERT_EQ(ExternalProgramAdd(true, "tools", "other", "/bin/true"), 0);
  CheckNativeCases(m,
                   {{"_getExe", Find(ExternalProgramNatives(), "_getExe"), {"tools"}, "[\"record\" \"other\"]"},
                    {"_getExe", Find(ExternalProgramNatives(), "_getExe"), {"none"}, "nil"}},
                   1);
  EXPECT_EQ(ShowCall(m, Find(ExternalProgramNatives(), "_startExe"), {"tools", "record", "one \"two three\" $HOME"}),
            "\"tools\"");
  // The program runs on its own after _startExe returns; this waits up to 200 * 10 ms = 2 seconds
  // for its record.
  for (int i = 0; i < 200 && !dirs.Exists("args.txt"); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The first line shows that the program starts in its own directory, and the literal $HOME that
  // no shell expanded the arguments.
  EXPECT_EQ(dirs.Read("args.txt"), dirs.Path("bin") + "\n[one]\n[two three]\n[$HOME]\n");
  ExternalProgramsFree();
}

}  // namespace

// The bodies of a TEST_P suite run only once the suite is instantiated, so a new one needs its own
// line here.
INSTANTIATE_NATIVE_TEST(MixTest);
INSTANTIATE_NATIVE_TEST(ResourceTest);
INSTANTIATE_NATIVE_TEST(ConfigFileTest);
INSTANTIATE_NATIVE_TEST(ProxyTest);
INSTANTIATE_NATIVE_TEST(ExternalProgramTest);
