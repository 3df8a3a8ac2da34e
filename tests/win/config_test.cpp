/*
 * Checks how configuration text, the file kry.ini and a command line end up in the process-wide
 * Settings(), Rights() and Socks(). The text tests pass strings straight to ApplyConfigText, while
 * the file tests work in a temporary directory so that relative names such as kry.ini and log/
 * resolve there. Because this state outlives a test, the fixtures reset it before and after, and
 * the table tests also reset it before each case. Expected values are either literals or fields of
 * a freshly built HostSettings.
 */
#include "win/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "kernel/rights.h"
#include "support/log_capture.h"
#include "win/settings.h"
#include "win/socks.h"

namespace {

// Each test starts from the defaults and leaves them behind.
class Config : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    // The SOCKS names are stored outside HostSettings, so Reset does not reach them and they need
    // their own calls.
    Reset();
    SocksSetUser(nullptr);
    SocksSetPassword(nullptr);
  }
  static void Reset() {
    Settings() = HostSettings{};
    Rights() = kRightsAll;
  }
  // The default command line names a script, which is the case where suffix and proto lines
  // register nothing. A failed ASSERT returns from this helper only, so the calling test carries
  // on to its own checks.
  static void Apply(const std::string& text, const char* command_line = "a.pkg") {
    ASSERT_EQ(ApplyConfigText(text.c_str(), command_line), 0);
  }
};

// A test run inside a fresh directory of its own.
class ConfigFile : public Config {
 protected:
  // The old working directory is saved before the move, since TearDown has to return to it. The
  // directory name depends only on the process id, so tests in one process reuse it and each
  // relies on the removal in TearDown for a fresh start.
  void SetUp() override {
    Config::SetUp();
    previous_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() / ("vesk-config-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_ / "log");
    std::filesystem::current_path(dir_);
  }
  // Leaves the directory before deleting it; otherwise the process would be left without a valid
  // working directory and the next current_path() call would fail.
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
    Config::TearDown();
  }
  // The temporary stream is closed at the end of its statement, so the text is on disk before
  // chmod. The mode is set explicitly because the umask shapes that of a new file, and rewriting
  // an existing file keeps its old one.
  static void Write(const std::string& text, mode_t mode = 0600) {
    std::ofstream("kry.ini", std::ios::binary) << text;
    chmod("kry.ini", mode);
  }
  std::filesystem::path previous_, dir_;
};

TEST_F(Config, KeysAndValues) {
  const HostSettings defaults;
  const std::string k128(128, 'k');
  struct Case {
    std::string line;
    std::function<bool(const HostSettings&)> holds;
  };
  // A rejected value leaves the default in place and the reading still succeeds. Memory is given
  // in units of 0x40000 words: 8191 gives 2147221504, while 8192 would give 2^31, one more than a
  // signed 32-bit integer holds. Numbers must be valid to their last character, so "12ab" does not
  // become port 12. Text limits are tested on both sides for 3dhardware, where 127 characters are
  // kept and 128 are dropped.
  const std::vector<Case> cases = {
      {"memorymax 128", [](auto& s) { return s.memory_max_words == 128 * 0x40000; }},
      {"memorymax 0", [&](auto& s) { return s.memory_max_words == defaults.memory_max_words; }},
      {"memorymax 8192", [&](auto& s) { return s.memory_max_words == defaults.memory_max_words; }},  // overflows
      {"memorymax 8191", [](auto& s) { return s.memory_max_words == 8191 * 0x40000; }},
      {"queuemax 65536", [](auto& s) { return s.channel_queue_max == 65536; }},
      {"queuemax 0", [&](auto& s) { return s.channel_queue_max == defaults.channel_queue_max; }},
      {"frametimeout 5", [](auto& s) { return s.frame_time_limit == 5; }},
      {"frametimeout 86401", [&](auto& s) { return s.frame_time_limit == defaults.frame_time_limit; }},
      {"echo 1f", [](auto& s) { return s.echo == 31; }},
      {"port 1300", [](auto& s) { return s.port == 1300; }},
      {"PORT 1300", [](auto& s) { return s.port == 1300; }},
      {"port 70000", [](auto& s) { return s.port == 1200; }},
      {"port 12ab", [](auto& s) { return s.port == 1200; }},
      {"3dhardware " + k128, [](auto& s) { return s.hardware_3d.empty(); }},
      {"3dhardware " + k128.substr(1), [&](auto& s) { return s.hardware_3d == k128.substr(1); }},
      {"forcedIP " + std::string(64, '1'), [](auto& s) { return s.forced_ip.empty(); }},
      {"forcedIP 10.0.0.9", [](auto& s) { return s.forced_ip == "10.0.0.9"; }},
      {"httpproxy ie", [](auto& s) { return s.http_proxy == "ie"; }},
      {"refreshIP NO", [](auto& s) { return !s.refresh_ip; }},
      {"refreshIP yes", [](auto& s) { return s.refresh_ip; }},
      {"logwin no", [](auto& s) { return !s.logwin; }},
      {"supervisor Debug", [](auto& s) { return s.supervisor_debug; }},
      {"runtime-checks ON", [](auto& s) { return s.runtime_checks; }},
      {"runtime-checks on\nruntime-checks off", [](auto& s) { return !s.runtime_checks; }},
      {"package_key 1 2 3 ABCDEF09",
       [](auto& s) {
         // The words are read as hexadecimal, and the last one has its top bit set, so it needs
         // the full unsigned 32-bit range. The key is replaced as a whole: with a missing or
         // malformed fourth word, the three good ones are not stored either.
         return s.package_key[0] == 1 && s.package_key[1] == 2 && s.package_key[2] == 3 &&
                s.package_key[3] == 0xabcdef09;
       }},
      {"package_key 1 2 3", [&](auto& s) { return !std::memcmp(s.package_key, defaults.package_key, 16); }},
      {"package_key 1 2 3 4x", [&](auto& s) { return !std::memcmp(s.package_key, defaults.package_key, 16); }},
      {"port", [](auto& s) { return s.port == 1200; }},  // one word does nothing
      {"unknown 5\nport 1201", [](auto& s) { return s.port == 1201; }},
      {"\t\r\n  port 1202\r\n", [](auto& s) { return s.port == 1202; }},
  };
  for (const Case& c : cases) {
    Reset();
    Apply(c.line);
    EXPECT_TRUE(c.holds(Settings())) << c.line;
  }
}

TEST_F(Config, ListsAndRegistrations) {
  // Optional words are left out on purpose: they must read as empty strings, not shift later
  // fields. The first suffix line lacks its type name and must add no entry.
  const std::string text =
      "plugin gfx2d.so\nplugin kivgl.so VESKloadKivGL\nplugin av.so load free\n"
      "disk cache/ 1000\ndisk pkg/\n"
      "suffix .pkg\nsuffix .pkg VeskPackage\nproto vesk\n";
  // File types and protocols are collected for an empty command line and for /INSTALL, but not
  // when a script is named. Plugins and disks are collected in all three cases.
  for (const char* command_line : {"", "/INSTALL", "a.pkg"}) {
    Reset();
    Apply(text, command_line);
    const HostSettings& s = Settings();
    ASSERT_EQ(s.plugins.size(), 3u);
    EXPECT_EQ(s.plugins[0].library, "gfx2d.so");
    EXPECT_EQ(s.plugins[0].load_function, "");
    EXPECT_EQ(s.plugins[1].load_function, "VESKloadKivGL");
    EXPECT_EQ(s.plugins[1].free_function, "");
    EXPECT_EQ(s.plugins[2].free_function, "free");
    ASSERT_EQ(s.disks.size(), 2u);
    EXPECT_EQ(s.disks[0].quota, "1000");
    EXPECT_EQ(s.disks[1].directory, "pkg/");
    EXPECT_EQ(s.disks[1].quota, "");
    bool registers = std::strcmp(command_line, "a.pkg") != 0;
    ASSERT_EQ(s.file_types.size(), registers ? 1u : 0u) << command_line;  // a suffix needs its type name
    ASSERT_EQ(s.url_protocols.size(), registers ? 1u : 0u) << command_line;
    if (registers) {
      EXPECT_EQ(s.file_types[0].type_name, "VeskPackage");
      EXPECT_EQ(s.url_protocols[0], "vesk");
    }
  }
  // A second reading replaces the first.
  Apply("plugin other.so\nHTTPproxy proxy:8080\n");
  Apply("plugin other.so\n");
  EXPECT_EQ(Settings().plugins.size(), 1u);
  EXPECT_EQ(Settings().disks.size(), 0u);
  EXPECT_EQ(Settings().http_proxy, "");
}

TEST_F(Config, EscapesAndSocksNames) {
  // After C++ unescaping, the first line holds a\032b\n as typed characters. The digits are
  // decimal: 32 is a space, whereas octal 032 would be 26.
  Apply("Socks5Uname a\\032b\\n\nSocks5Pword p\\\\w");
  EXPECT_STREQ(Socks().user, "a b\n");
  EXPECT_STREQ(Socks().password, "p\\w");
  Apply("Socks5Uname " + std::string(255, 'u'));  // too long: left unset
  EXPECT_STREQ(Socks().user, "");
  EXPECT_STREQ(Socks().password, "");  // the reading cleared it
  Apply("Socks5Uname " + std::string(254, 'u'));
  EXPECT_EQ(std::strlen(Socks().user), 254u);
}

TEST_F(Config, ALongLineEndsTheReading) {
  // "disk " takes 5 bytes, so this line is exactly kConfigLineMax long and the line after it is
  // still read. The second text is one byte longer: the port set before it stays, but neither the
  // disk nor the later echo is taken.
  Apply("port 1300\ndisk " + std::string(kConfigLineMax - 5, 'x') + "\nechO 3\n");
  ASSERT_EQ(Settings().disks.size(), 1u);  // 511 bytes still fit
  EXPECT_EQ(Settings().echo, 3);
  Reset();
  Apply("port 1300\ndisk " + std::string(kConfigLineMax - 4, 'x') + "\necho 3\n");
  EXPECT_EQ(Settings().port, 1300);
  EXPECT_EQ(Settings().disks.size(), 0u);
  EXPECT_EQ(Settings().echo, -1);
}

TEST_F(ConfigFile, FileIsReadUpToItsLimit) {
  EXPECT_EQ(ReadConfigFile("a.pkg"), 0);  // missing: defaults
  EXPECT_EQ(Settings().port, 1200);

  std::string head = "port 1300\n";
  // Places the cut inside a word. Head and filler end 10 bytes before the limit, "echo 3\n" uses 7
  // of those, and the last 3 take "mem". The echo value shows that reading goes on right up to the
  // limit.
  std::string filler(kConfigFileMax - head.size() - 10, '\n');
  Write(head + filler + "echo 3\n" + "memorymax 128\n");  // cut after "mem"
  EXPECT_EQ(ReadConfigFile("a.pkg"), 0);
  EXPECT_EQ(Settings().port, 1300);
  EXPECT_EQ(Settings().echo, 3);
  EXPECT_EQ(Settings().memory_max_words, HostSettings{}.memory_max_words);  // beyond 4095 bytes
}

TEST_F(ConfigFile, PasswordIsNeverLogged) {
  const std::string password = "hunter2-secret";
  // The password must reach Socks() in both modes, yet stay out of the log. The warning depends on
  // the file mode alone: 0644 lets other users read the file, 0600 does not.
  for (mode_t mode : {0600, 0644}) {
    Write("Socks5Pword " + password + "\nlog yes\n", mode);
    Settings().script_path = "demo.pkg";
    LogCapture log;
    EXPECT_EQ(ReadConfigFile("demo.pkg"), 0);
    EXPECT_EQ(Socks().password, password);
    EXPECT_EQ(log.all().find(password), std::string::npos);
    EXPECT_EQ(log.contains("kry.ini holds a SOCKS password and other users can read it\n"), mode == 0644);
    // Closes the log file opened by "log yes", so the next pass starts without one.
    ApplyConfigText("log no", "demo.pkg");
  }
}

TEST_F(ConfigFile, LogYesOpensTheScriptsLogFile) {
  // The log name uses only the last path component, so "games/" must not appear in it. The script
  // path therefore has to be set before "log yes" is applied.
  Settings().script_path = "games/demo.pkg";
  Apply("log yes");
  EXPECT_TRUE(Settings().log_file);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator("log")) {
    std::string name = entry.path().filename().string();
    files++;
    EXPECT_EQ(name.rfind("demo.pkg-", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("demo.pkg-2026-12-21_14-05-09.log").size()) << name;
  }
  EXPECT_EQ(files, 1);
  // Unlike the plugin list, an open log file survives a new reading. An unknown word such as
  // "maybe" changes nothing, and only "no", in either case, closes it.
  Apply("log yes");  // already open: no second file
  Apply("log maybe");
  EXPECT_TRUE(Settings().log_file);
  Apply("log NO");
  EXPECT_FALSE(Settings().log_file);
  files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("log")) files++;
  EXPECT_EQ(files, 1);
}

TEST_F(ConfigFile, CommandLines) {
  struct Case {
    std::string line;
    int result;
    std::string path;
    std::string argument;
    uint32_t rights;
    std::string memory;
  };
  const std::string longest(kScriptPathMax, 'p');
  const std::vector<Case> cases = {
      {"", 0, "", "$", kRightsAll, ""},
      {"a.pkg", 0, "a.pkg", "$", kRightsAll, ""},
      {"\"C:\\my dir\\a.pkg\" SK 512", 0, "C:\\my dir\\a.pkg", "$", RightS | RightK, "512"},
      {"\"unclosed", 0, "unclosed", "$", kRightsAll, ""},
      {"a.pkg xCzW", 0, "a.pkg", "$", RightC | RightW, ""},
      {"a.pkg -", 0, "a.pkg", "$", 0, ""},
      {"vesk://host:1200/x y", 0, "browser", "vesk://host:1200/x y", kRightsAll, ""},
      {"$p.pkg$main", 0, "p.pkg", "main", kRightsAll, ""},
      {"\"$p.pkg$_main 1 \\\"two\\\"\" MR", 0, "p.pkg", "_main 1 \\\"two\\\"", RightM | RightR, ""},
      {"$p.pkg", -1, "", "$", kRightsAll, ""},
      {longest, 0, longest, "$", kRightsAll, ""},
      {longest + "p", -1, "", "$", kRightsAll, ""},
      {"$p$" + std::string(kScriptArgumentMax + 1, 'a'), -1, "", "$", kRightsAll, ""},
      {"/INSTALL", 0, "/INSTALL", "$", kRightsAll, ""},
  };
  for (const Case& c : cases) {
    Reset();
    EXPECT_EQ(ParseCommandLine(c.line.c_str()), c.result) << c.line;
    EXPECT_EQ(Settings().script_path, c.path) << c.line;
    EXPECT_EQ(Settings().script_argument, c.argument) << c.line;
    EXPECT_EQ(Rights(), c.rights) << c.line;
    EXPECT_EQ(Settings().memory_size, c.memory) << c.line;
  }
  ASSERT_EQ(ParseCommandLine("a.pkg"), 0);
  std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(Settings().current_directory, cwd);
  EXPECT_EQ(Settings().launcher_directory, cwd + "/");
  EXPECT_EQ(Settings().launcher_path, cwd + "/krywin");
}

TEST(Rights, Letters) {
  struct Case {
    uint32_t rights;
    size_t size;
    const char* letters;
  };
  // Letters come out in the fixed order CSDMRWK, whatever the bits. Size 8 holds all seven and the
  // terminator; size 4 cuts the text to "CSD". Bit 0x80 has no letter.
  for (const Case& c : {Case{RightS | RightK, 8, "SK"}, Case{kRightsAll, 8, "CSDMRWK"}, Case{0, 8, ""},
                        Case{0x7f, 4, "CSD"}, Case{0x80, 8, ""}}) {
    // Filled beforehand so that an empty result proves the terminator was written.
    char out[8] = "junk";
    RightsToLetters(out, c.size, c.rights);
    EXPECT_STREQ(out, c.letters) << c.rights;
  }
  // This test has no fixture to reset the rights, so it restores them itself.
  uint32_t saved = Rights();
  EXPECT_EQ(RightsParse("KWRMDSC"), 0x7fu);
  EXPECT_EQ(RightsParse("csd"), 0u);  // letters are upper case
  Rights() = saved;
}

}  // namespace
