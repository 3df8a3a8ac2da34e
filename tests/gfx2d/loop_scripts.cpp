/*
 * Runs script packages headless on a machine with a main window and checks what they log. The
 * expected output stands in the script itself, on lines that begin with the expect mark. Run loads
 * a package, starts its main, dispatches messages until the last expected line is logged and then
 * compares all the info lines. Loading depends on SetUp, which puts the graphics natives and the
 * two test natives into the channel's environment; each load reads that environment and stores the
 * extended one back.
 */
#include "gfx2d/loop_scripts.h"

#include <unistd.h>

#include <cstdlib>

#include <fstream>
#include <sstream>
#include <vector>

#include "kernel/env.h"
#include "kernel/log.h"
#include "kernel/natives.h"
#include "kernel/toplevel/loadpak.h"
#include "kernel/toplevel/registration.h"
#include "kernel/toplevel/script.h"
#include "kernel/veskobj.h"
#include "plugin.h"
#include "win/machine_interface.h"
#include "win/mainwnd.h"

namespace {

// Global because natives are plain functions that know the machine and not the fixture. SetUp
// clears it, so nothing carries over from one test to the next.
std::vector<std::string> kept;

int Native__channel(Machine* m) { return StackPush(m, MachineGetRoot(m, RootChannel)); }
// Keeps the string (nil as empty) for the test; the string is the result.
int Native__keepS(Machine* m) {
  const char* bytes = nullptr;
  int32_t length = 0;
  // Peeking leaves the argument on the stack, where it serves as the result. The string is built
  // with its length, so zero bytes inside it survive.
  kept.push_back(StringGet(m, StackPeek(m, 0), &bytes, &length) ? std::string(bytes, length) : std::string());
  return 0;
}
constexpr NativeRecord kTestNatives[] = {{"_channel", 0, Native__channel, "fun [] Chn"},
                                         {"_keepS", 1, Native__keepS, "fun [S] S"}};

// Field 1 of the channel's block holds the environment, the names a script can see.
Value ChannelEnv(Machine* m) { return BlockGetField(m, RefBlock(MachineGetRoot(m, RootChannel)), 1); }
void SetChannelEnv(Machine* m, Value env) { BlockSetField(m, RefBlock(MachineGetRoot(m, RootChannel)), 1, env); }

// The mark has to start the line, and the rest is taken exactly as it stands. A file that cannot
// be opened gives no lines, which Run treats as a failure.
std::vector<std::string> ExpectedLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  const std::string mark = "// expect: ";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(mark, 0) == 0) lines.push_back(line.substr(mark.size()));
  }
  return lines;
}

}  // namespace

std::vector<std::string>& LoopScripts::Kept() { return kept; }

void LoopScripts::SetUp() {
  kept.clear();
  saved_environment_.clear();
  // PATH must stay last: FakeZenity takes it from the back of the saved list.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "PATH"}) {
    const char* value = std::getenv(name);
    saved_environment_.emplace_back(name, value == nullptr ? "" : value);
  }
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // The test's name and the process id keep runs in parallel out of each other's directories.
  dir_ = std::filesystem::temp_directory_path() / (folder_ + "_" + test->name() + "_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir_);
  ObjectTablesReset();
  MachineInterfaceFill();
  // The environment stays on the stack while both registrations extend it. The pull below stores
  // the result, so scripts loaded later see both sets of natives.
  ASSERT_EQ(StackPush(m, ChannelEnv(m)), 0);
  ASSERT_EQ(VESKloadGFX2D(m, MachineInterfaceTable()), 0);
  ASSERT_EQ(PackageRegisterRecords(m, "test.pkg", 2, kTestNatives), 0);
  SetChannelEnv(m, StackPull(m));
  RegisterWindowClasses();
  window_ = CreateMainWindow(folder_.c_str(), false);
  ASSERT_NE(window_, 0u);
  MainWindowAttach(window_, m);
}

void LoopScripts::TearDown() {
  // The scripts' objects go as a closing channel's do: bitmaps free their
  // pixels, capture windows stop their threads.
  ObjectDestroyChannelObjects(m, MachineGetRoot(m, RootChannel));
  // The machine is detached first, so messages sent while the window is being destroyed find none
  // attached.
  MainWindowAttach(0, nullptr);
  WndDestroy(window_);
  VESKfreeGFX2D();
  WindowMessageHooksClear();
  SetKernel(nullptr, nullptr);
  std::filesystem::remove_all(dir_);
  for (const auto& [name, value] : saved_environment_) {
    // An empty value stands for a variable that was not set, so it is removed again.
    if (value.empty())
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), value.c_str(), 1);
  }
}

void LoopScripts::FakeZenity(const std::string& body) {
  std::filesystem::path script = dir_ / "zenity";
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                        << (dir_ / "args.txt").string() << "'\n"
                        << body << "\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // Built from the saved PATH and not the current one, so a second call does not add the directory
  // twice.
  std::string path = saved_environment_.back().second;
  setenv("PATH", (dir_.string() + ":" + path).c_str(), 1);
  setenv("DISPLAY", ":vesk-test", 1);
}

void LoopScripts::Run(const char* name) {
  LogCapture log;
  std::string path = LoadPackage(name);
  std::vector<std::string> expected = ExpectedLines(path);
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(ScriptRun(m, "main"), 0) << log.all();
  // Scripts may finish in timers or reflexes after main returns, so the loop runs until the last
  // expected line appears.
  PumpUntil(log, expected.back() + "\n");
  ExpectPrinted(path, log);
}

std::string LoopScripts::LoadPackage(const char* name) {
  std::string path = std::string(VESK_GFX2D_SCRIPTS) + "/" + folder_ + "/" + name;
  Load(path, name);
  return path;
}

void LoopScripts::ExpectPrinted(const std::string& path, const LogCapture& log) {
  std::vector<std::string> printed;
  std::istringstream lines(log.at(LogInfo));
  for (std::string line; std::getline(lines, line);) printed.push_back(line);
  EXPECT_EQ(printed, ExpectedLines(path));
}

void LoopScripts::Load(const std::string& path, const char* name) {
  LogCapture log;
  ASSERT_EQ(StackPush(m, ChannelEnv(m)), 0);
  ASSERT_EQ(PackageLoad(m, path.c_str(), name), 0) << log.all();
  SetChannelEnv(m, StackPull(m));
}

void LoopScripts::LoadSource(const char* name, const std::string& source) {
  std::ofstream(dir_ / name) << source;
  Load((dir_ / name).string(), name);
}

void LoopScripts::PumpUntil(const LogCapture& log, const std::string& line) { PumpUntilLogged(log, LogInfo, line); }

void LoopScripts::PumpUntilLogged(const LogCapture& log, int level, const std::string& text) {
  // The cap keeps a script that never prints the text from hanging the test; in Run the comparison
  // then shows what is missing. An error raised in a reflex ends the wait at once.
  for (int i = 0; i < 200000 && log.at(level).find(text) == std::string::npos; ++i) {
    Msg msg;
    ASSERT_TRUE(MsgGet(&msg));
    MsgDispatch(msg);
    ASSERT_EQ(m->error, 0) << log.all();
  }
}

// Each round posts a marker and dispatches what was queued ahead of it. Work may post more work,
// so two empty rounds in a row are needed: three waiting messages make the first round busy, and
// the next two end the loop.
void LoopScripts::PumpUntilQuiet() {
  constexpr uint32_t kMarker = kMsgUser + 0x3ff;
  for (int quiet = 0; quiet < 2;) {
    ASSERT_TRUE(WndPost(window_, kMarker, 0, 0));
    bool busy = false;
    // The marker is taken off the queue but not dispatched, so no window procedure sees it.
    for (Msg msg; MsgGet(&msg) && msg.message != kMarker; busy = true) MsgDispatch(msg);
    quiet = busy ? 0 : quiet + 1;
  }
}
