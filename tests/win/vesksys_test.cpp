/*
 * Checks the system package against a table of its names, kinds and types, then calls its natives
 * for rights, memory, settings, console, switches, opening addresses and new machines. Settings
 * and rights are process-wide, so SystemPackage saves them before each test and puts them back
 * afterwards. For new machines a shell script takes the launcher's place and records its
 * arguments; these then go through the real command-line building and parsing, which shows what
 * the child would receive.
 */
#include "win/vesksys.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernel/env.h"
#include "kernel/rights.h"
#include "kernel/toplevel/baselib.h"
#include "support/log_capture.h"
#include "support/native_call.h"
#include "support/script_machine.h"
#include "win/channel.h"
#include "win/config.h"
#include "win/console.h"
#include "win/launch.h"
#include "win/partition.h"
#include "win/settings.h"

namespace {

// A value that is not a reference prints as "nil", the same text that kRows uses for a label
// without a type.
std::string SoldAt(Machine* m, Value v) { return ValueIsRef(v) ? SoldData(m, RefBlock(v)) : "nil"; }
// Reads through v without a check, so v must be a reference and not nil or an integer.
Value Field(Machine* m, Value v, int32_t i) { return BlockGetField(m, RefBlock(v), i); }

// The host state these natives read and write, as each test found it.
class SystemPackage : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    settings_ = Settings();
    rights_ = Rights();
  }
  void TearDown() override {
    Settings() = settings_;
    // Assigned directly, because _setrights can only take bits away and could not restore them.
    Rights() = rights_;
    // Whether the console is shown is not part of the saved settings, so it is reset separately.
    ConsoleHide();
    NativeTest::TearDown();
  }
  HostSettings settings_;
  uint32_t rights_ = 0;
};
INSTANTIATE_NATIVE_TEST(SystemPackage);

// For a function, kind is the number of its arguments; types and constants carry one of the two
// kinds named below. The type "nil" means that the label has none.
struct Row {
  const char* name;
  int32_t kind;
  const char* type;
};

constexpr int32_t kType = KindType;
constexpr int32_t kConstant = KindVariable;

// The package in registration order with the canonical type texts.
const Row kRows[] = {
    {"_script", 1, "fun [S] I"},
    {"_scriptc", 2, "fun [Chn S] I"},
    {"_load", 1, "fun [S] I"},
    {"_channel", 0, "fun [] Chn"},
    {"Env", 0, "nil"},
    {"_closemachine", 0, "fun [] I"},
    {"_envchannel", 1, "fun [Chn] Env"},
    {"_setenv", 2, "fun [Chn Env] I"},
    {"_openchannel", 3, "fun [S S Env] Chn"},
    {"_setserver", 3, "fun [Env I S] Srv"},
    {"_closeserver", 1, "fun [Srv] I"},
    {"_closechannel", 0, "fun [] I"},
    {"_killchannel", 1, "fun [Chn] I"},
    {"_checkpack", 1, "fun [S] P"},
    {"_storepack", 2, "fun [S S] I"},
    {"_getpack", 1, "fun [P] S"},
    {"_loadhard", 1, "fun [S] I"},
    {"I", kType, "nil"},
    {"S", kType, "nil"},
    {"F", kType, "nil"},
    {"_waitingfifo", 1, "fun [Chn] I"},
    {"_sizewaitingfifo", 1, "fun [Chn] I"},
    {"_channeltime", 1, "fun [Chn] I"},
    {"Comm", kType, "nil"},
    {"_on", 2, "fun [Chn Comm] I"},
    {"P", kType, "nil"},
    {"_getlongname", 3, "fun [S S S] S"},
    {"_servertime", 1, "fun [Srv] I"},
    {"_channelname", 1, "fun [Chn] S"},
    {"Srv", kType, "nil"},
    {"Chn", kType, "nil"},
    {"_channelIP", 1, "fun [Chn] S"},
    {"_channelport", 1, "fun [Chn] I"},
    {"_gethostbyname", 1, "fun [S] S"},
    {"_getnamebyIP", 1, "fun [S] S"},
    {"_fooS", 1, "fun [S] S"},
    {"_fooI", 1, "fun [u0] u0"},
    {"_hostname", 0, "fun [] S"},
    {"_hostIP", 0, "fun [] S"},
    {"_refine", 1, "fun [S] S"},
    {"C_Rights", kConstant, "I"},
    {"S_Rights", kConstant, "I"},
    {"D_Rights", kConstant, "I"},
    {"M_Rights", kConstant, "I"},
    {"R_Rights", kConstant, "I"},
    {"W_Rights", kConstant, "I"},
    {"K_Rights", kConstant, "I"},
    {"_getrights", 0, "fun [] I"},
    {"_setrights", 1, "fun [I] I"},
    {"_sizememory", 0, "fun [] I"},
    {"_newmachine", 4, "fun [S S I I] I"},
    {"_masterchannel", kConstant, "Chn"},
    {"_setsocklife", 1, "fun [Chn] Chn"},
    {"_showconsole", 0, "fun [] I"},
    {"_hideconsole", 0, "fun [] I"},
    {"_signenv", 1, "fun [Env] S"},
    {"_signmachine", 0, "fun [] S"},
    {"_openbrowserhttp", 1, "fun [S] S"},
    {"_version", 0, "fun [] I"},
    {"_getress", 1, "fun [S] S"},
    {"_setress", 2, "fun [S S] S"},
    {"_loadressini", 0, "fun [] S"},
    {"W", kType, "nil"},
    {"_getmodifypack", 1, "fun [S] W"},
    {"_createpack", 2, "fun [S W] I"},
    {"_appendpack", 2, "fun [S W] I"},
    {"_WtoP", 1, "fun [W] P"},
    {"_removepkg", 1, "fun [Env] Env"},
    {"_setsizefifo", 2, "fun [Chn I] Chn"},
    {"_chgchn", 2, "fun [Chn Chn] Chn"},
    {"_fooSList", 1, "fun [[S r1]] [S r1]"},
    {"_saveressini", 1, "fun [S] S"},
    {"_loadkryini", 1, "fun [S] S"},
    {"_savekryini", 1, "fun [S] S"},
    {"_defineproxy", 3, "fun [S S S] I"},
    {"_openbrowserhttpP", 1, "fun [P] P"},
    {"_setUDP", 3, "fun [Env I S] Chn"},
    {"_sendUDP", 2, "fun [S Comm] I"},
    {"_fooIList", 1, "fun [[u0 r1]] [u0 r1]"},
    {"_newmachineS", 3, "fun [P I I] I"},
    {"_setchannel", 1, "fun [Chn] Chn"},
    {"_envfirstname", 1, "fun [Env] S"},
    {"_freememory", 0, "fun [] I"},
    {"_tickcount", 0, "fun [] I"},
    {"_onX", 1, "fun [Comm] Comm"},
    {"_setX", 1, "fun [Chn] Chn"},
    {"_versionname", 0, "fun [] S"},
    {"_cacheActivate", 0, "fun [] I"},
    {"_setCookies", 1, "fun [S] S"},
    {"_starterScript", 0, "fun [] S"},
    {"_sendUDPchn", 3, "fun [Chn S Comm] I"},
    {"_listoffiles", 1, "fun [S] [S r1]"},
    {"_listofsubdir", 1, "fun [S] [S r1]"},
    {"_username", 0, "fun [] S"},
    {"_computername", 0, "fun [] S"},
    {"_copyFile", 2, "fun [P S] P"},
    {"execch", 3, "fun [Chn fun u0 u1 u0] u1"},
    {"switch", 2, "fun [[[u0 u1] r1] u0] u1"},
    {"switchstr", 2, "fun [[[S u0] r1] S] u0"},
    {"switchstri", 2, "fun [[[S u0] r1] S] u0"},
    {"_reduceCapacity", 1, "fun [I] I"},
    {"_fileSign", 1, "fun [P] S"},
    {"_test_exist", 1, "fun [S] I"},
    {"_setLogMask", 1, "fun [I] I"},
    {"_fileSize", 1, "fun [P] I"},
    {"_isFirstVesk", 0, "fun [] I"},
    {"_platform", 0, "fun [] I"},
    {"_screendepth", 0, "fun [] I"},
    {"_refine_nth", 2, "fun [S I] S"},
    {"_movecache", 1, "fun [S] S"},
    {"_hostIPall", 0, "fun [] [S r1]"},
    {"_setLocalIPnumber", 1, "fun [I] I"},
    {"_autodetectproxy", 0, "fun [] [S S S]"},
    {"_definesocks", 2, "fun [S S] I"},
    {"_startExe", 3, "fun [S S S] S"},
    {"_refreshExe", 0, "fun [] I"},
    {"_getExe", 1, "fun [S] [S r1]"},
    {"_addExe", 2, "fun [S P] I"},
    {"_delExe", 2, "fun [S S] I"},
    {"_deletepack", 1, "fun [P] P"},
    {"_mix8", 2, "fun [[[I S] r1] I] [S I]"},
    {"_mix16", 2, "fun [[[I S] r1] I] [S I]"},
    {"_definesocksVersion", 1, "fun [S] I"},
    {"_definesocksAuthentication", 1, "fun [S] I"},
    {"base64_encode", 1, "fun [S] S"},
    {"base64_decode", 1, "fun [S] S"},
    {"_setuser", 1, "fun [S] I"},
    {"_getmodifdate", 1, "fun [P] [I I I I I I I I]"},
    {"_openbrowserhttpM", 1, "fun [S] I"},
};
// Stops the build when an entry is added to the package without a row here. The order of rows
// matters too, since tests below use fixed positions: 4 for Env, 40 to 46 for the rights and 51
// for _masterchannel.
static_assert(std::size(kRows) == kSystemPackageEntries);

// The package's label of each row, oldest first.
std::vector<Value> Labels(Machine* m) {
  // Registers onto an empty environment. The resulting environment is left on the stack on
  // purpose: it holds the labels whose plain values are returned to the caller.
  EXPECT_EQ(StackPush(m, kNil), 0);
  EXPECT_EQ(RegisterSystemPackage(m), 0);
  Value package = Field(m, StackPeek(m, 0), 0);
  EXPECT_EQ(SoldAt(m, Field(m, package, PackageName)), "vesksys.pkg");
  Value first = Field(m, package, PackageLabels);
  std::vector<Value> labels;
  // Label 0 is the newest, so counting down gives the order of registration.
  for (int32_t i = LabelCount(m, first) - 1; i >= 0; i--) labels.push_back(LabelNth(m, first, i));
  return labels;
}

// A label with a nil value has no function and gives null. The value of any other label passed
// here must be a function, as its code field is read unchecked.
NativeFunction FunctionOf(Machine* m, Value label) {
  Value fv = Field(m, label, LabelValue);
  return fv == kNil ? nullptr : NativeEntryFunction(m, RefBlock(Field(m, fv, FunCode)));
}

TEST_P(SystemPackage, RegistersEveryEntryInOrderWithCanonicalTypes) {
  std::vector<Value> labels = Labels(m);
  ASSERT_EQ(labels.size(), std::size(kRows));
  // Collects the natives seen so far; a failed insert means that two names were bound to the same
  // one.
  std::set<NativeFunction> functions;
  for (size_t i = 0; i < labels.size(); i++) {
    const Row& row = kRows[i];
    EXPECT_EQ(SoldAt(m, Field(m, labels[i], LabelName)), row.name) << i;
    EXPECT_EQ(Field(m, labels[i], LabelKind), IntValue(row.kind)) << row.name;
    EXPECT_EQ(SoldAt(m, Field(m, labels[i], LabelType)), row.type) << row.name;
    // Types and constants have negative kinds and no native. Env has kind 0 like a function
    // without arguments, so it must be left out by name.
    if (row.kind < 0 || std::string(row.name) == "Env") continue;
    NativeFunction f = FunctionOf(m, labels[i]);
    EXPECT_NE(f, nullptr) << row.name;
    EXPECT_TRUE(functions.insert(f).second) << row.name << " shares its native";
  }
  EXPECT_EQ(Field(m, labels[4], LabelValue), kNil) << "Env";
}

TEST_P(SystemPackage, ConstantsHoldTheRightsBits) {
  std::vector<Value> labels = Labels(m);
  // The seven rights take one bit each in row order, from C_Rights = 1 and S_Rights = 2 up to
  // K_Rights = 64.
  for (int32_t i = 0; i < 7; i++)
    EXPECT_EQ(Field(m, labels[40 + i], LabelValue), IntValue(1 << i)) << kRows[40 + i].name;
  EXPECT_EQ(Field(m, labels[51], LabelValue), kNil) << "_masterchannel";
}

// --- rights, memory, version ---------------------------------------------------

TEST_P(SystemPackage, RightsAreOnlyCleared) {
  // The new rights are the old ones and the argument combined bit by bit. 59 is 127 without 4 and
  // 64; asking for 127 afterwards still gives 59, because cleared bits do not come back. A nil
  // argument changes nothing.
  Rights() = kRightsAll;
  CheckNativeCases(m, {
                          {"_setrights", Native__setrights, {I(59)}, "59"},
                          {"_setrights", Native__setrights, {I(127)}, "59"},
                          {"_setrights", Native__setrights, {kNilArg}, "nil"},
                          {"_getrights", Native__getrights, {}, "59"},
                      });
}

TEST_P(SystemPackage, FreeMemoryCollectsFirst) {
  EXPECT_EQ(ShowCall(m, Native__sizememory, {}), std::to_string(m->capacity));
  int32_t before = StackFreeGap(m);
  // Garbage from the start. The free gap can be at least as large as before only if the native
  // collects this block before it measures.
  ASSERT_GE(BlockAlloc(m, 1000, kRawBlock), 0);  // nothing holds it
  Value free = CallNative(m, Native__freememory, {});
  EXPECT_EQ(ValueInt(free), StackFreeGap(m));
  EXPECT_GE(ValueInt(free), before);
}

TEST_P(SystemPackage, FixedAnswersAndSettings) {
  // The native hands out the stored number as it is, so 2 must come back and not a plain yes or
  // no.
  Settings().first_instance = 2;
  Settings().starter_script = "main \"a\"";
  CheckNativeCases(m, {
                          {"_version", Native__version, {}, "1034"},
                          {"_versionname", Native__versionname, {}, "\"4.0ap10\""},
                          {"_platform", Native__platform, {}, "1"},
                          {"_screendepth", Native__screendepth, {}, "0"},
                          {"_isFirstVesk", Native__isFirstVesk, {}, "2"},
                          {"_starterScript", Native__starterScript, {}, "\"main \"a\"\""},
                          {"_WtoP", Native__WtoP, {"a/b.txt"}, "\"a/b.txt\""},
                          {"_setuser", Native__setuser, {"me"}, "nil"},
                      });
  // An empty starter script is an empty string to the script, not nil.
  Settings().starter_script.clear();
  EXPECT_EQ(ShowCall(m, Native__starterScript, {}), "\"\"");
}

TEST_P(SystemPackage, SetLogMaskSetsTheEchoMask) {
  EXPECT_EQ(ShowCall(m, Native__setLogMask, {I(0x1f)}), "31");
  EXPECT_EQ(Settings().echo, 0x1f);
  // Nil answers nil but still has an effect: it puts the mask back to -1.
  EXPECT_EQ(ShowCall(m, Native__setLogMask, {kNilArg}), "nil");
  EXPECT_EQ(Settings().echo, -1);
}

// Both natives answer 0 even when the console stays hidden, so ConsoleShown() is what counts.
// Turning logwin off only affects the next attempt to show it.
TEST_P(SystemPackage, ConsoleIsShownOnlyWhereLogwinAllows) {
  EXPECT_EQ(ShowCall(m, Native__showconsole, {}), "0");
  EXPECT_TRUE(ConsoleShown());
  EXPECT_EQ(ShowCall(m, Native__hideconsole, {}), "0");
  EXPECT_FALSE(ConsoleShown());
  Settings().logwin = false;
  ShowCall(m, Native__showconsole, {});
  EXPECT_FALSE(ConsoleShown());
}

// --- switch --------------------------------------------------------------------

TEST_P(SystemPackage, SwitchFindsTheFirstPairOfTheKey) {
  // The nil element must be stepped over, and of the two pairs with key 2 the first wins, giving
  // "b". A missing key gives nil, while a nil key can match a pair whose key is nil.
  Arg numbers = L({T({I(1), "a"}), kNilArg, T({I(2), "b"}), T({I(2), "c"})});
  // The exact search for "abc" passes "AbC" and gives 4; the search without case stops there for
  // "ABC" and gives 3. A key must match whole, so "a" does not find "ab".
  Arg texts = L({T({"ab", I(1)}), T({kNilArg, I(2)}), T({"AbC", I(3)}), T({"abc", I(4)})});
  CheckNativeCases(m, {
                          {"switch", Native_switch, {numbers, I(2)}, "\"b\""},
                          {"switch", Native_switch, {numbers, I(3)}, "nil"},
                          {"switch", Native_switch, {kNilArg, I(1)}, "nil"},
                          {"switch", Native_switch, {L({T({kNilArg, I(9)})}), kNilArg}, "9"},
                          {"switchstr", Native_switchstr, {texts, "abc"}, "4"},
                          {"switchstr", Native_switchstr, {texts, kNilArg}, "2"},
                          {"switchstr", Native_switchstr, {texts, "a"}, "nil"},
                          {"switchstri", Native_switchstri, {texts, "ABC"}, "3"},
                          {"switchstri", Native_switchstri, {texts, "AB"}, "1"},
                      });
}

// --- opening addresses -------------------------------------------------------------

TEST_P(SystemPackage, AddressesOtherThanWebAndMailAskFirstAndNoOneAnswersYes) {
  // The question is expected for a machine that is not the supervisor. The natives return the same
  // value whether or not something was opened, so the log has to show that the question was asked
  // and answered No.
  Channels().supervisor = false;
  LogCapture log;
  CheckNativeCases(m, {
                          {"_openbrowserhttp", Native__openbrowserhttp, {"file:///etc/x"}, "\"file:///etc/x\""},
                          {"_openbrowserhttp", Native__openbrowserhttp, {kNilArg}, "nil"},
                          {"_openbrowserhttpP", Native__openbrowserhttpP, {"/d/a.html"}, "\"/d/a.html\""},
                          {"_openbrowserhttpM", Native__openbrowserhttpM, {"run.sh"}, "0"},
                          {"_openbrowserhttpM", Native__openbrowserhttpM, {kNilArg}, "nil"},
                      });
  for (const char* address : {"file:///etc/x", "/d/a.html", "run.sh"})
    EXPECT_TRUE(log.contains(std::string("Do you want to launch ") + address + "? (answered No")) << address;
  // Cleared so that the last check sees only what the long address wrote.
  log.clear();
  // An address of the maximum length comes back whole, the extra 2 being the quotes in the printed
  // form, but no launch is logged for it.
  EXPECT_EQ(ShowCall(m, Native__openbrowserhttp, {std::string(kLaunchAddressMax, 'a')}).size(), kLaunchAddressMax + 2);
  EXPECT_FALSE(log.contains("Launching URL"));
}

// --- _test_exist -------------------------------------------------------------------

TEST(SystemPackageScripts, TestExistLooksInTheCurrentChannel) {
  ScriptMachine sm;
  Machine* m = sm.get();
  CheckNativeCases(m, {
                          {"_test_exist", Native__test_exist, {"_fooS"}, "1"},
                          {"_test_exist", Native__test_exist, {"_nosuch"}, "0"},
                          {"_test_exist", Native__test_exist, {"add"}, "0"},  // built in, not a label
                          {"_test_exist", Native__test_exist, {kNilArg}, "nil"},
                      });
  // The lookup goes through the current channel, so without one even a known name counts as
  // missing.
  MachineSetRoot(m, RootChannel, kNil);
  EXPECT_EQ(ShowCall(m, Native__test_exist, {"_fooS"}), "0");
}

// --- new machines ------------------------------------------------------------------

TEST(LauncherCommandLine, QuotesEveryArgument) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> line;
  } cases[] = {
      {{"a b.pkg", "CS", "12"}, "\"a b.pkg\" \"CS\" \"12\""},
      {{"x.pkg", ""}, "\"x.pkg\" \"\""},
      {{}, ""},
      {{"/autostart"}, "/autostart"},
      {{"/INSTALL"}, "/INSTALL"},
      {{"/autostart", "C"}, "\"/autostart\" \"C\""},
      {{"a\"b"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(LauncherCommandLine(c.arguments), c.line) << c.arguments.size();
}

// A launcher that records the arguments it was started with.
class NewMachine : public SystemPackage {
 protected:
  void SetUp() override {
    SystemPackage::SetUp();
    // The process id keeps test runs at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("vesk-launcher-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // The count goes first because printf runs its format once even without arguments, which would
    // look like one empty argument. Zero bytes separate the values, so blanks and line breaks
    // inside them survive. The rename makes the file appear complete. The relative names reach
    // dir_ only if the launcher is started in launcher_directory.
    std::ofstream(dir_ / "krywin")
        << "#!/bin/sh\n"
           "{ printf '%s\\0' \"$#\"; printf '%s\\0' \"$@\"; } > args.part && mv args.part args\n";
    std::filesystem::permissions(dir_ / "krywin", std::filesystem::perms::owner_all);
    Settings().launcher_path = (dir_ / "krywin").string();
    Settings().launcher_directory = dir_.string() + "/";
    Rights() = kRightsAll;
  }
  void TearDown() override {
    // Lets go of the partitions that a test built inside dir_ before the directory is removed.
    PartitionListFree();
    std::filesystem::remove_all(dir_);
    SystemPackage::TearDown();
  }

  // The arguments of the next start of the launcher.
  std::vector<std::string> Started() {
    std::filesystem::path file = dir_ / "args";
    // The launcher runs on its own after the native returns; this waits up to 2000 * 5 ms = 10
    // seconds.
    for (int i = 0; i < 2000 && !std::filesystem::exists(file); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(file, std::ios::binary);
    std::string count;
    std::getline(in, count, '\0');
    // Sized from the recorded count, so an empty last argument is kept. No count gives an empty
    // list.
    std::vector<std::string> arguments(count.empty() ? 0 : std::stoul(count));
    for (std::string& a : arguments) std::getline(in, a, '\0');
    // Removed so that the next call waits for a new start and does not read this one again.
    std::filesystem::remove(file);
    return arguments;
  }

  // What the child machine reads from the line its launcher hands on.
  struct Child {
    std::string path, argument;
    uint32_t rights;
  };
  Child ChildOf(const std::vector<std::string>& arguments) {
    std::optional<std::string> line = LauncherCommandLine(arguments);
    EXPECT_TRUE(line.has_value());
    // Parsing writes into the process-wide settings and rights. The child's values are copied out
    // and the parent's put back, so that a test can go on acting as the parent.
    uint32_t parent = Rights();
    HostSettings saved = Settings();
    // A missing line is parsed as an empty one, so the failed check above is reported without
    // reading an empty optional.
    EXPECT_EQ(ParseCommandLine(line.value_or("").c_str()), 0);
    Child child{Settings().script_path, Settings().script_argument, Rights()};
    Settings() = saved;
    Rights() = parent;
    return child;
  }

  std::filesystem::path dir_;
};
INSTANTIATE_NATIVE_TEST(NewMachine);

TEST_P(NewMachine, ScriptTextReachesTheChildWholeWithNoMoreRights) {
  // The child gets the requested rights that the parent also has. A parent with C, S and R asked
  // for S, R and W passes on "SR", since W is not its to give. Nil asks for everything the parent
  // has, and 0 for nothing.
  struct Case {
    uint32_t parent;
    Arg requested;
    const char* letters;
  } cases[] = {
      {kRightsAll, kNilArg, "CSDMRWK"},
      {RightC | RightS | RightR, I(RightS | RightR | RightW), "SR"},
      {kRightsAll, I(0), ""},
  };
  // The quotes make the text look like the end of the argument followed by more rights. It must
  // reach the child as one piece of data and add nothing to the line.
  const std::string script = "main \"x\" 1 S_Rights\" \"CSDMRWK";
  for (const Case& c : cases) {
    Rights() = c.parent;
    EXPECT_EQ(ShowCall(m, Native__newmachine, {"my dir/a.pkg", script, c.requested, I(4096)}), "0");
    std::vector<std::string> arguments = Started();
    // Script, rights and memory size: the script text travels inside the first argument, not in
    // one of its own.
    ASSERT_EQ(arguments.size(), 3u);
    EXPECT_EQ(arguments[1], c.letters);
    EXPECT_EQ(arguments[2], "4096");
    Child child = ChildOf(arguments);
    EXPECT_EQ(child.path, "my dir/a.pkg");
    EXPECT_EQ(child.rights, RightsParse(c.letters)) << c.letters;
    // The script's text arrives encoded; decoding it with _webtostr's native must give back the
    // same bytes, quotes included.
    ASSERT_EQ(StackPushBuffer(m, child.argument.data(), static_cast<int32_t>(child.argument.size())), 0);
    ASSERT_EQ(Native_webtostr(m), 0);
    EXPECT_EQ(StringBytes(m, StackPull(m)), script);
  }
}

TEST_P(NewMachine, NoChildLeavesTheCacheOfAMachineKeptInIt) {
  // The first disk becomes the cache and the second an ordinary partition.
  Settings().disks = {{(dir_ / "cache").string(), "100"}, {(dir_ / "data").string(), "100"}};
  BuildPartitionList();
  CacheActivate();
  EXPECT_EQ(ShowCall(m, Native__newmachine, {"a.pkg", "", kNilArg, I(1)}), "0");
  // While the cache is active, M is withheld: nil gives all letters but M, and asking for M and C
  // gives only C.
  EXPECT_EQ(Started().at(1), "CSDRWK");
  EXPECT_EQ(ShowCall(m, Native__newmachineS, {"a.pkg", I(RightM | RightC), I(1)}), "0");
  EXPECT_EQ(Started().at(1), "C");
}

TEST_P(NewMachine, MemoryDefaultsToOurHeap) {
  EXPECT_EQ(ShowCall(m, Native__newmachine, {"a.pkg", "", kNilArg, kNilArg}), "0");
  // A nil size passes on the parent's own heap capacity.
  EXPECT_EQ(Started().at(2), std::to_string(m->capacity));
}

TEST_P(NewMachine, ScriptFileAndSupervisorStarts) {
  Rights() = RightC | RightK;
  // This form has no script text, so the path goes out alone, and the nil rights become the
  // parent's C and K.
  EXPECT_EQ(ShowCall(m, Native__newmachineS, {"/cache/a b.pkg", kNilArg, I(10)}), "0");
  std::vector<std::string> arguments = Started();
  EXPECT_EQ(arguments, (std::vector<std::string>{"/cache/a b.pkg", "CK", "10"}));
  EXPECT_EQ(ChildOf(arguments).path, "/cache/a b.pkg");
  // A nil script file starts the launcher with no arguments at all, so the rights and size given
  // here are not passed on.
  EXPECT_EQ(ShowCall(m, Native__newmachineS, {kNilArg, I(1), I(1)}), "0");
  EXPECT_EQ(Started(), std::vector<std::string>{});
}

TEST_P(NewMachine, RefusalsStartNothing) {
  LogCapture log;
  // A nil path or script gives nil, while a value that is present but unusable gives -1: a quote
  // or dollar sign in the path, or a script of 1100 bytes.
  CheckNativeCases(m, {
                          {"_newmachine", Native__newmachine, {kNilArg, "s", I(1), I(1)}, "nil"},
                          {"_newmachine", Native__newmachine, {"a.pkg", kNilArg, I(1), I(1)}, "nil"},
                          {"_newmachine", Native__newmachine, {"a\" \"K.pkg", "s", I(0), I(1)}, "-1"},
                          {"_newmachine", Native__newmachine, {"a$K.pkg", "s", I(0), I(1)}, "-1"},
                          {"_newmachineS", Native__newmachineS, {"a\".pkg", I(0), I(1)}, "-1"},
                          {"_newmachine", Native__newmachine, {"a.pkg", std::string(1100, 'x'), I(0), I(1)}, "-1"},
                      });
  EXPECT_FALSE(std::filesystem::exists(dir_ / "args"));
  // Here the arguments are fine and the start itself fails, which also gives -1 but leaves a line
  // in the log.
  Settings().launcher_path = (dir_ / "missing").string();
  EXPECT_EQ(ShowCall(m, Native__newmachine, {"a.pkg", "s", I(0), I(1)}), "-1");
  EXPECT_TRUE(log.contains("cannot start the launcher"));
}

}  // namespace
