#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kernel/core_settings.h"
#include "support/log_capture.h"
#include "win/console.h"
#include "win/log.h"

namespace {

struct EchoMask {
  int32_t saved = CoreConfig().echo;
  explicit EchoMask(int32_t mask) { CoreConfig().echo = mask; }
  ~EchoMask() { CoreConfig().echo = saved; }
};

}  // namespace

TEST(Log, LevelsPassTheEchoMask) {
  struct Case {
    int32_t mask;
    int level;
    bool written;
  };
  const Case cases[] = {
      {0, LogAlways, true}, {0, LogError, true},  {0, LogInfo, false},        {0, LogWarning, false},
      {0, LogTrace, false}, {0, LogDebug, false}, {-1, LogDebug, true},       {4, 12, true},
      {8, 12, true},        {0x13, 12, false},    {LogTrace, LogTrace, true},
  };
  for (const Case& c : cases) {
    EchoMask mask(c.mask);
    LogCapture log;
    LogPrintf(c.level, "level %d\n", c.level);
    LogWrite(c.level, "plain\n");
    EXPECT_EQ(log.entries().size(), c.written ? 2u : 0u) << "mask " << c.mask << " level " << c.level;
  }
}

TEST(Log, NothingIsWrittenWhileLoggingIsOff) {
  LogCapture log;
  LogSetEnabled(false);
  LogWrite(LogAlways, "lost\n");
  LogSetEnabled(true);
  LogWrite(LogAlways, "kept\n");
  EXPECT_EQ(log.all(), "kept\n");
}

TEST(Log, LongFormattedTextsAreCut) {
  LogCapture log;
  std::string big(20000, 'x');
  LogPrintf(LogAlways, "%s", big.c_str());
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.all().size(), kLogFormatBuffer - 1);
}

TEST(Log, ConsoleReceivesTextsOnlyWhileAttached) {
  Console console;
  LogWrite(LogAlways, "before");
  LogAttachConsole(&console);
  LogWrite(LogAlways, "seen");
  LogAttachConsole(nullptr);
  LogWrite(LogAlways, "after");
  EXPECT_EQ(console.Row(0).substr(0, 5), "seen\xB0");
}

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vesk-log-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    LogCloseFile();
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(dir_);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir_, saved_;
};

TEST_F(LogFile, IsNamedAfterTheScriptAndTheTime) {
  std::filesystem::create_directory("log");
  const char* path = LogOpenFile("scripts\\games/chess.pkg");
  ASSERT_NE(path, nullptr);
  std::string name = path;
  EXPECT_EQ(name.rfind("log/chess.pkg-", 0), 0u) << name;
  // -YYYY-MM-DD_hh-mm-ss.log
  EXPECT_EQ(name.size(), std::string("log/chess.pkg-").size() + 23) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".log");
  LogWrite(LogAlways, "first line\n");
  EXPECT_EQ(Read(name), "first line\n");  // flushed at once
}

TEST_F(LogFile, FallsBackToTheCurrentDirectoryAndNamesTheSupervisor) {
  const char* path = LogOpenFile(nullptr);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path).rfind("supvisor-", 0), 0u) << path;
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(Console, ControlBytesMoveTheCursor) {
  struct Case {
    const char* text;
    int row, column;
  };
  const Case cases[] = {
      {"ab", 0, 2}, {"ab\r", 0, 0}, {"ab\ncd", 1, 2}, {"\b", 0, 0},       {"\n\b", 0, 79}, {"\n\n\v", 1, 0},
      {"\v", 0, 0}, {"a\tb", 0, 3}, {"abc\f", 0, 0},  {"\x01\x7f", 0, 1}, {"\xc8", 0, 0},
  };
  for (const Case& c : cases) {
    Console console;
    console.Write(c.text, std::char_traits<char>::length(c.text));
    EXPECT_EQ(console.cursor_row(), c.row) << c.text;
    EXPECT_EQ(console.cursor_column(), c.column) << c.text;
  }
}

TEST(Console, DrawsTheCursorAndHidesItOnRequest) {
  Console console;
  console.Write("hi", 2);
  EXPECT_EQ(console.Row(0).substr(0, 3), "hi\xB0");
  console.Write("\x14", 1);
  EXPECT_FALSE(console.cursor_shown());
  EXPECT_EQ(console.Row(0).substr(0, 3), "hi ");
  console.Write("\b\x11", 2);
  EXPECT_EQ(console.Row(0).substr(0, 3), "h\xB0 ");  // the i is under the cursor
  console.Write("\r", 1);
  EXPECT_EQ(console.Row(0).substr(0, 3), "\xB0i ");
}

TEST(Console, ScrollsAtTheLastRow) {
  Console console;
  console.Write("top\n", 4);
  std::string feeds(24, '\n');
  console.Write(feeds.data(), feeds.size());
  EXPECT_EQ(console.cursor_row(), 23);
  EXPECT_EQ(console.changed_first(), 0);
  EXPECT_EQ(console.changed_last(), Console::kRows * Console::kColumns - 1);
  for (int r = 0; r < 23; r++) EXPECT_EQ(console.Row(r), std::string(80, ' ')) << r;
}

TEST(Console, WrapsLongRowsAndTracksTheChangedSpan) {
  Console console;
  std::string line(85, 'x');
  console.Write(line.data(), line.size());
  EXPECT_EQ(console.cursor_row(), 1);
  EXPECT_EQ(console.cursor_column(), 5);
  EXPECT_EQ(console.Row(0), std::string(80, 'x'));
  EXPECT_EQ(console.changed_first(), 0);
  EXPECT_EQ(console.changed_last(), 85);
  console.Write("\xc8", 1);  // a byte above 127 changes nothing
  EXPECT_EQ(console.changed_first(), 85);
  EXPECT_EQ(console.changed_last(), 85);
  EXPECT_EQ(console.Row(1).substr(0, 6), "xxxxx\xB0");
}
