#include "win/logger.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "kernel/env.h"
#include "support/log_capture.h"
#include "support/native_call.h"
#include "win/channel.h"
#include "win/debug.h"
#include "win/log.h"
#include "win/partition.h"
#include "win/settings.h"

namespace {

std::string SoldAt(Machine* m, Value v) { return ValueIsRef(v) ? SoldData(m, RefBlock(v)) : "nil"; }
Value Field(Machine* m, Value v, int32_t i) { return BlockGetField(m, RefBlock(v), i); }

struct Row {
  const char* name;
  int32_t kind;
  const char* type;
};

// The package's labels, oldest first, against the rows.
void ExpectPackage(Machine* m, int (*registration)(Machine*), const char* name, const std::vector<Row>& rows) {
  ASSERT_EQ(StackPush(m, kNil), 0);
  ASSERT_EQ(registration(m), 0);
  Value package = Field(m, StackPeek(m, 0), 0);
  EXPECT_EQ(SoldAt(m, Field(m, package, PackageName)), name);
  Value first = Field(m, package, PackageLabels);
  ASSERT_EQ(LabelCount(m, first), static_cast<int32_t>(rows.size()));
  for (size_t i = 0; i < rows.size(); i++) {
    Value label = LabelNth(m, first, static_cast<int32_t>(rows.size() - 1 - i));
    EXPECT_EQ(SoldAt(m, Field(m, label, LabelName)), rows[i].name);
    EXPECT_EQ(Field(m, label, LabelKind), IntValue(rows[i].kind)) << rows[i].name;
    EXPECT_EQ(SoldAt(m, Field(m, label, LabelType)), rows[i].type) << rows[i].name;
  }
}

// Logs written into the writable partition of a directory of the test's own
// (the cache partition first, as kry.ini lists it).
class Logger : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    settings_ = Settings();
    dir_ = std::filesystem::temp_directory_path() / ("vesk-logger-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    Settings().disks = {{(dir_ / "cache").string(), "100"}, {(dir_ / "data").string(), "100"}};
    BuildPartitionList();
  }
  void TearDown() override {
    PartitionListFree();
    Settings() = settings_;
    std::filesystem::remove_all(dir_);
    NativeTest::TearDown();
  }

  // Opens a log; the result stays on the stack, and its slot is returned.
  int32_t Open(const Arg& name, const Arg& mask, const Arg& interval) {
    for (const Arg* a : {&name, &mask, &interval}) EXPECT_EQ(PushArg(m, *a), 0);
    EXPECT_EQ(Native__openlog(m), 0);
    return StackGetTop(m);
  }
  // Calls a native on the log of the slot and further arguments.
  std::string OnLog(NativeFunction f, int32_t log, const std::vector<Arg>& rest) {
    int32_t before = StackGetTop(m);
    EXPECT_EQ(StackPush(m, StackGetAt(m, log, 0)), 0);
    for (const Arg& a : rest) EXPECT_EQ(PushArg(m, a), 0);
    EXPECT_EQ(f(m), 0);
    EXPECT_EQ(StackGetTop(m), before - 1);
    std::string shown = Show(m, StackPeek(m, 0));
    StackSetTop(m, before);
    return shown;
  }
  std::string Sentence(int32_t log, const Arg& text, const Arg& level) {
    return OnLog(Native__logsentence, log, {text, level});
  }

  // Today's file of a log, in the search list's first writable partition.
  std::filesystem::path Today(const std::string& name) const {
    std::time_t now = std::time(nullptr);
    char day[16];
    std::strftime(day, sizeof day, "%b%d", std::localtime(&now));
    return dir_ / "data" / (name + "." + day);
  }
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  HostSettings settings_;
  std::filesystem::path dir_;
};
INSTANTIATE_NATIVE_TEST(Logger);

using Debug = NativeTest;
INSTANTIATE_NATIVE_TEST(Debug);

}  // namespace

TEST_P(Logger, RegistersFromItsTables) {
  ExpectPackage(m, RegisterLoggerPackage, "logger.pkg",
                {{"_openlog", 3, "fun [S I I] Logfile"},
                 {"_setlogmask", 2, "fun [Logfile I] Logfile"},
                 {"_getlogmask", 1, "fun [Logfile] I"},
                 {"_logsentence", 3, "fun [Logfile S I] I"},
                 {"Logfile", KindType, "nil"}});
}

TEST_P(Logger, OpeningWritesTheStartLineOfTheDay) {
  int32_t log = Open("app", I(3), I(60));
  Value v = StackGetAt(m, log, 0);
  ASSERT_NE(v, kNil);
  EXPECT_EQ(Show(m, Field(m, v, LogfileName)), "\"app\"");
  EXPECT_EQ(Field(m, v, LogfileMask), IntValue(3));
  EXPECT_EQ(Field(m, v, LogfileInterval), IntValue(60));
  EXPECT_EQ(Read(Today("app")), "************ STARTED\n");
  Open("app", I(1), I(1));
  EXPECT_EQ(Read(Today("app")), "************ STARTED\n************ STARTED\n");
}

TEST_P(Logger, OpeningWithANilArgumentOrNoPlaceGivesNil) {
  for (int i = 0; i < 3; i++) {
    std::vector<Arg> args = {"app", I(3), I(60)};
    args[i] = kNilArg;
    EXPECT_EQ(ShowCall(m, Native__openlog, args), "nil") << i;
  }
  EXPECT_FALSE(std::filesystem::exists(Today("app")));
  EXPECT_EQ(ShowCall(m, Native__openlog, {"../up", I(3), I(60)}), "nil");
  EXPECT_EQ(ShowCall(m, Native__openlog, {"/etc/x", I(3), I(60)}), "nil");
  // Only read-only partitions: nowhere to write.
  Settings().disks = {{(dir_ / "cache").string(), ""}, {(dir_ / "data").string(), ""}};
  BuildPartitionList();
  EXPECT_EQ(ShowCall(m, Native__openlog, {"app", I(3), I(60)}), "nil");
  EXPECT_FALSE(std::filesystem::exists(Today("app")));
}

TEST_P(Logger, SentencesPassTheMaskAndGetAStampAfterTheInterval) {
  int32_t log = Open("app", I(3), I(60));
  EXPECT_EQ(Sentence(log, "filtered", I(4)), "2");
  EXPECT_EQ(Sentence(log, "first", I(1)), "1");
  EXPECT_EQ(Sentence(log, "second", I(6)), "1");
  EXPECT_EQ(Read(Today("app")), "************ STARTED\nfirst\nsecond\n");

  // The last stamp pushed back past the interval: the next sentence gets one
  // and it becomes the last stamp.
  Value old = IntValue(ValueInt(Field(m, StackGetAt(m, log, 0), LogfileStamp)) - 61);
  BlockSetField(m, RefBlock(StackGetAt(m, log, 0)), LogfileStamp, old);
  EXPECT_EQ(Sentence(log, "late", I(2)), "1");
  EXPECT_EQ(Sentence(log, "later", I(2)), "1");
  EXPECT_NE(Field(m, StackGetAt(m, log, 0), LogfileStamp), old);
  std::string text = Read(Today("app"));
  EXPECT_TRUE(std::regex_match(text, std::regex("\\*+ STARTED\nfirst\nsecond\n[A-Z][a-z]{2} \\d{2} "
                                                "\\d{2}:\\d{2}:\\d{2}\nlate\nlater\n")))
      << text;
}

TEST_P(Logger, NilArgumentsOrFieldsGiveNil) {
  int32_t log = Open("app", I(3), I(60));
  EXPECT_EQ(Sentence(log, kNilArg, I(1)), "nil");
  EXPECT_EQ(Sentence(log, "x", kNilArg), "nil");
  EXPECT_EQ(ShowCall(m, Native__logsentence, {kNilArg, "x", I(1)}), "nil");
  EXPECT_EQ(ShowCall(m, Native__logsentence, {T({"app", I(3), kNilArg, I(0)}), "x", I(1)}), "nil");
  EXPECT_EQ(Read(Today("app")), "************ STARTED\n");
}

TEST_P(Logger, NoWritablePlaceGivesZero) {
  int32_t log = Open("app", I(3), I(60));
  Settings().disks = {{(dir_ / "cache").string(), ""}, {(dir_ / "data").string(), ""}};
  BuildPartitionList();
  EXPECT_EQ(Sentence(log, "x", I(1)), "0");
}

TEST_P(Logger, MaskIsReadAndChanged) {
  int32_t log = Open("app", I(3), I(60));
  EXPECT_EQ(OnLog(Native__getlogmask, log, {}), "3");
  EXPECT_EQ(OnLog(Native__setlogmask, log, {I(8)}).substr(0, 8), "(\"app\" 8");
  EXPECT_EQ(OnLog(Native__getlogmask, log, {}), "8");
  EXPECT_EQ(Sentence(log, "x", I(1)), "2");
  EXPECT_EQ(ShowCall(m, Native__setlogmask, {kNilArg, I(1)}), "nil");
  EXPECT_EQ(ShowCall(m, Native__getlogmask, {kNilArg}), "nil");
}

// --- Debug ---------------------------------------------------------------------------

TEST_P(Debug, RegistersFromItsRecords) {
  LogCapture log;
  ExpectPackage(m, RegisterDebugPackage, "Debug",
                {{"_break", 0, "fun [] I"},
                 {"_debug", 2, "fun [S I] I"},
                 {"_trace", 1, "fun [fun u0 u1] I"},
                 {"_setchannelname", 2, "fun [Chn S] I"},
                 {"_setmachinename", 1, "fun [S] I"}});
  EXPECT_TRUE(log.at(LogTrace).find("Loading debugging functions...\n") != std::string::npos);
}

TEST_P(Debug, HooksAnswerNil) {
  CheckNativeCases(m, {
                          {"_break", Native__break, {}, "nil"},
                          {"_debug", Native__debug, {"here", I(1)}, "nil"},
                          {"_trace", Native__trace, {I(0)}, "nil"},
                      });
}

TEST_P(Debug, SetChannelNameWritesTheNameField) {
  ASSERT_EQ(PushArg(m, T({kNilArg, kNilArg, "old", I(0)})), 0);
  int32_t channel = StackGetTop(m);
  ASSERT_EQ(PushArg(m, T({kNilArg, kNilArg})), 0);  // provisional: no name field
  int32_t provisional = StackGetTop(m);
  for (int32_t slot : {channel, provisional}) {
    ASSERT_EQ(StackPush(m, StackGetAt(m, slot, 0)), 0);
    ASSERT_EQ(PushArg(m, "new"), 0);
    ASSERT_EQ(Native__setchannelname(m), 0);
    EXPECT_EQ(StackPull(m), kNil);
  }
  EXPECT_EQ(Show(m, Field(m, StackGetAt(m, channel, 0), ChnName)), "\"new\"");
  EXPECT_EQ(Show(m, StackGetAt(m, provisional, 0)), "(nil nil)");
  EXPECT_EQ(ShowCall(m, Native__setchannelname, {kNilArg, "x"}), "nil");
}

TEST_P(Debug, SetMachineNameFillsItsRoot) {
  EXPECT_EQ(ShowCall(m, Native__setmachinename, {"vm1"}), "nil");
  EXPECT_EQ(Show(m, MachineGetRoot(m, RootMachineName)), "\"vm1\"");
  EXPECT_EQ(ShowCall(m, Native__setmachinename, {kNilArg}), "nil");
  EXPECT_EQ(MachineGetRoot(m, RootMachineName), kNil);
}
