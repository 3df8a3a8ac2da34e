/*
 * Writes small package sources to a temporary directory, loads them with PackageLoad and checks
 * the return code, the log and the environment on the stack's top. A successful load puts a new
 * package in front of that environment; a failed one must leave the slot and the stack height as
 * they were. The fixture pushes the empty environment before each test, and later loads in a test
 * build on the earlier ones.
 */
#include "kernel/toplevel/loadpak.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kernel/env.h"
#include "kernel/log.h"
#include "support/log_capture.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

// The test framework makes a new fixture object for each test, so the machine and its environment
// start afresh every time.
class PackageLoading : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory,
    // which TearDown deletes whole.
    dir_ = fs::temp_directory_path() / ("vesk-loadpak-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // An empty environment on the top.
    ASSERT_EQ(StackPush(m.get(), kNil), 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the path is handed to PackageLoad. Binary mode keeps the line feeds as written.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // The value of the visible label, nil when there is none.
  Value Visible(const char* name) {
    // A label whose value is nil gives the same answer as no label at all, so a bare prototype
    // also reads as nil here.
    int32_t label = EnvFind(m.get(), StackPeek(m.get(), 0), name);
    return label < 0 ? kNil : BlockGetField(m.get(), label, LabelValue);
  }

  TestMachine m;
  fs::path dir_;
};

TEST_F(PackageLoading, FailuresLeaveTheStackAndEnvironment) {
  ASSERT_EQ(PackageLoad(m.get(), Write("a.pkg", "var x = 1;;\n").c_str(), "a"), 0);
  // Taken after one good load, so the failures are measured against an environment that already
  // holds a package.
  const int32_t top = StackGetTop(m.get());
  const Value env = StackPeek(m.get(), 0);
  struct Case {
    std::string path;
    int code;
    std::string logged;
  } cases[] = {
      {(dir_ / "absent.pkg").string(), -5, (dir_ / "absent.pkg").string() + " : introuvable\n"},
      {Write("bad.pkg", "var y = 2;;\nfun f()= 1 + \"a\";;\n"), -2, "file : " + (dir_ / "bad.pkg").string() + "\n"},
      {std::string(16384, 'p'), -1, ""},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(PackageLoad(m.get(), c.path.c_str(), "b"), c.code) << c.path.substr(0, 40);
    EXPECT_TRUE(log.contains(c.logged)) << log.all();
    EXPECT_EQ(StackGetTop(m.get()), top);
    EXPECT_EQ(StackPeek(m.get(), 0), env);
  }
  // bad.pkg defines "y" correctly before its faulty second line; the definition must go together
  // with the rest of the package.
  EXPECT_EQ(Visible("y"), kNil);
}

TEST_F(PackageLoading, AFailedPackageGivesEarlierPrototypesBack) {
  ASSERT_EQ(PackageLoad(m.get(), Write("a.pkg", "proto g = fun [I] I;;\n").c_str(), "a"), 0);
  // Passes the type check, which completes g, then fails to compile.
  std::string ones;
  // A tuple of 256 elements is well typed, yet too much for the compile step, so the failure comes
  // after the check has already changed g from a.pkg.
  for (int i = 0; i < 256; i++) ones += i == 0 ? "1" : " 1";
  std::string bad = "fun g(x) = x;;\nfun h() = [" + ones + "];;\n";
  EXPECT_EQ(PackageLoad(m.get(), Write("b.pkg", bad).c_str(), "b"), -2);
  EXPECT_EQ(Visible("g"), kNil);
  // So a later package can still define it.
  ASSERT_EQ(PackageLoad(m.get(), Write("c.pkg", "fun g(x) = x + 1;;\n").c_str(), "c"), 0);
  EXPECT_TRUE(ValueIsRef(Visible("g")));
}

TEST_F(PackageLoading, TypeErrorShowsTheFailingLine) {
  LogCapture log;
  std::string path = Write("bad.pkg", "fun f()=\n\t1 + \"a\";;\n");
  ASSERT_EQ(PackageLoad(m.get(), path.c_str(), "bad"), -2);
  std::string errors = log.at(LogError);
  EXPECT_NE(errors.find("file : " + path + "\n(!) Line #2:\n"), std::string::npos) << errors;
  EXPECT_NE(errors.find("??"), std::string::npos) << errors;
  EXPECT_NE(errors.find("syntax error\n"), std::string::npos) << errors;
}

// Lexical codes are also run-time errors' (-1 memory, -3 bytecode, -5 not
// found): the failure ends with the scanner's message, here and where the
// machine ends, never with the run-time error's.
TEST_F(PackageLoading, LexicalFailuresEndWithTheirOwnMessage) {
  // Each source fails in the scanner with a code that also has a run-time meaning. The backquote
  // is byte 0x60, so the message shows it in hexadecimal as \60.
  struct Case {
    std::string source;
    int code;
    std::string message;
    std::string misleading;
  } cases[] = {
      {"var x = 1 ` ;;\n", -1, "(!) Illegal character '\\60'\n", "out of memory\n"},
      {"var x = " + std::string(127, '1') + ";;\n", -3, "(!) Literal constant too large\n", "wrong bytecode"},
      {"var x = 1;;\n/* open", -5, "(!) '*/' expected before end of input\n", "not found"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(PackageLoad(m.get(), Write("lex.pkg", c.source).c_str(), "lex"), c.code);
    std::string errors = log.at(LogError);
    EXPECT_TRUE(errors.ends_with(c.message)) << errors;
    LogMachineError(c.code);
    // The message stands twice in a row: once from the load and once from LogMachineError, which
    // repeats it in place of its own text for the code.
    EXPECT_TRUE(log.at(LogError).ends_with(c.message + c.message)) << log.at(LogError);
    // This has to come before the next LogMachineError call, which does log the run-time text into
    // the same capture.
    EXPECT_EQ(log.all().find(c.misleading), std::string::npos) << log.all();
    // Once: a later failure of the same code is that code's.
    LogMachineError(c.code);
    EXPECT_FALSE(log.at(LogError).ends_with(c.message)) << log.at(LogError);
  }
}

TEST_F(PackageLoading, LaterPackagesShadowEarlierNames) {
  ASSERT_EQ(PackageLoad(m.get(), Write("a.pkg", "var x = 1;;\nvar y = 2;;\n").c_str(), "a"), 0);
  ASSERT_EQ(PackageLoad(m.get(), Write("b.pkg", "var x = 3;;\n").c_str(), "b"), 0);
  EXPECT_EQ(Visible("x"), IntValue(3));
  EXPECT_EQ(Visible("y"), IntValue(2));
  // The packages are named as asked, newest first.
  Value env = StackPeek(m.get(), 0);
  // Shadowing removes nothing: both packages are still on the chain, and "a" goes on supplying
  // "y".
  EXPECT_GE(PackageListFind(m.get(), env, "b"), 0);
  EXPECT_GE(PackageListFind(m.get(), env, "a"), 0);
}

}  // namespace
