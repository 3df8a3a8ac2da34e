#include "win/machine_start.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kernel/machine.h"
#include "support/test_machine.h"
#include "win/settings.h"

namespace {

// The text between the quotes of the literal that starts at `at`, decoded.
std::string LiteralAt(const std::string& text, size_t at) {
  size_t end = at + 1;
  while (text[end] != '"') end += text[end] == '\\' ? 2 : 1;
  std::string out(end - at, '\0');
  out.resize(static_cast<size_t>(LiteralDecode(text.c_str() + at, static_cast<int32_t>(end - at + 1), out.data())));
  return out;
}

struct BootTexts : ::testing::Test {
  TestMachine machine;
  HostSettings s;
  std::string boot, starter;
  std::string dir = ::testing::TempDir();

  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
  }
  int Build() { return BuildBootTexts(machine.get(), &s, &boot, &starter); }
};

TEST_F(BootTexts, SupervisorLoadsItsPackagesAndGetsThePortInHex) {
  s.port = 1200;
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(s.script_path, "vesk.vesk");
  EXPECT_EQ(boot.substr(boot.size() - 9), "main 4b0\n");
  EXPECT_NE(boot.find("_load \"locked/supervisor.pkg\"\n"), std::string::npos);
  EXPECT_EQ(starter, "");
}

TEST_F(BootTexts, ScriptNameIsOneEscapedLiteral) {
  // A name that would end the literal and start a command of its own.
  std::string name = "a\\\" x\nmain.cmd";
  s.script_path = Write("a\\\" x\nmain.cmd", "main\n");
  s.port = 99;
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(boot.find('\n', boot.find("main ")), std::string::npos);
  size_t second = boot.find('"', boot.find("\":99\"") + 5);
  EXPECT_EQ(LiteralAt(boot, second), "\" x\nmain.cmd");  // after the last separator
  EXPECT_EQ(starter, "main\n");
}

TEST_F(BootTexts, PackageStartsByLoadingItsBaseName) {
  s.script_path = Write("hello.pkg", "fun main()= 0;;\n");
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(starter, "_load \"hello.pkg\"\nmain\n");
}

TEST_F(BootTexts, ScriptFileMustFitTheBuffer) {
  s.script_path = Write("fits.cmd", std::string(kStarterScriptSize - 1, ' '));
  EXPECT_EQ(Build(), 0);
  s.script_path = Write("long.cmd", std::string(kStarterScriptSize, ' '));
  EXPECT_EQ(Build(), -1);
  s.script_path = dir + "missing.cmd";
  EXPECT_EQ(Build(), -1);
}

TEST_F(BootTexts, TextArgumentIsDecoded) {
  s.script_path = "x";
  s.script_argument = "main+%22a%22";
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(starter, "main \"a\"");
  s.script_argument = "bad%2";
  EXPECT_EQ(Build(), -1);
}

TEST_F(BootTexts, AddressIsQuotedInTheStarter) {
  s.script_path = "browser";
  s.script_argument = "vesk://h/\" NIL\nmain";
  ASSERT_EQ(Build(), 0);
  size_t at = starter.find("main ") + 5;
  EXPECT_EQ(LiteralAt(starter, at), s.script_argument);
  EXPECT_EQ(starter.find('\n', at), std::string::npos);
}

TEST(DeadTest, ErrorThenNoChannelAndNoServer) {
  TestMachine machine;
  Machine* m = machine.get();
  for (int i = 0; i < kMachineRootCount; i++) ASSERT_EQ(StackPush(m, kNil), 0);
  m->base = m->top;
  EXPECT_EQ(MachineIsDead(m), 1);
  MachineSetRoot(m, RootServers, IntValue(0));
  EXPECT_EQ(MachineIsDead(m), 0);
  m->error = ErrClosedMachine;
  EXPECT_EQ(MachineIsDead(m), ErrClosedMachine);
}

}  // namespace
