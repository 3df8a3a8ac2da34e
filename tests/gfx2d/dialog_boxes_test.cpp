// DLG.pkg's dialogs through scripts: answers from the dialogs group's queue
// (no display), the owner window destroyed first, a reflex error, a
// zenity of the test's own that records how it was called, the chosen
// paths granted to the kernel's path check, and a real zenity under Xvfb
// found by xdotool and closed.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "gfx2d/loop_scripts.h"
#include "kernel/log.h"
#include "kernel/toplevel/loadpak.h"
#include "kernel/toplevel/script.h"
#include "kernel/veskobj.h"
#include "platform/dialogs/dialog_boxes.h"
#include "platform/dialogs/path_grants.h"
#include "platform/display/screen.h"
#include "support/xvfb.h"
#include "win/partition.h"

namespace {

DialogAnswer Chosen(std::vector<std::string> paths) {
  DialogAnswer a;
  a.ok = true;
  a.paths = std::move(paths);
  return a;
}
DialogAnswer Cancel() { return DialogAnswer{}; }

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class DialogScripts : public LoopScripts {
 protected:
  DialogScripts() : LoopScripts("dialogs") {}
  void SetUp() override {
    DialogGrantsClear();
    LoopScripts::SetUp();
  }
  void TearDown() override {
    LoopScripts::TearDown();
    DialogGrantsClear();
  }
};

TEST_F(DialogScripts, AnswersComeFromTheQueueOneDialogAfterTheOther) {
  // The last box's OK is an answer without paths.
  for (const DialogAnswer& a :
       {Chosen({"/d/a.txt"}), Chosen({"/d/a", "/d/b c"}), Chosen({"/d/new.txt"}), Cancel(), Cancel(), Chosen({})})
    DialogBoxQueueAnswer(a);
  LogCapture log;
  Run("answers.pkg");
  // The last open found the queue empty: cancelled at once, and logged.
  EXPECT_NE(log.at(LogDebug).find("cancelled: no display and no queued answer\n"), std::string::npos);
  EXPECT_NE(log.at(LogDebug).find("file :/d/b c\n"), std::string::npos);
  // Every dialog's object is gone once answered.
  int32_t type = ObjectTypeFind("OBJTYPDIAL");
  for (int32_t id = 1; id < 12; id++) EXPECT_LT(ObjectFindByHandle(m, type, id), 0) << id;
}

TEST_F(DialogScripts, AnOwnerDestroyedFirstTakesItsDialogAlong) {
  DialogBoxQueueAnswer(Chosen({"/d/x"}));
  Run("owner_gone.pkg");
}

TEST_F(DialogScripts, AReflexErrorStillEndsTheDialog) {
  LoadSource("failing.pkg",
             "fun boom(box, user, p)= _fooS \"reflex\"; 1 / 0;;\n"
             "fun main()= _DLGrflopen _DLGOpenFile _channel nil nil nil nil @boom nil; 0;;\n");
  DialogBoxQueueAnswer(Chosen({"/d/x"}));
  LogCapture log;
  ASSERT_EQ(ScriptRun(m, "main"), 0);
  for (int i = 0; i < 1000 && log.at(LogInfo).find("reflex") == std::string::npos; i++) {
    Msg msg;
    ASSERT_TRUE(MsgGet(&msg));
    MsgDispatch(msg);
  }
  EXPECT_EQ(log.at(LogInfo), "reflex\n");
  EXPECT_NE(m->error, 0);
  EXPECT_LT(ObjectFindByHandle(m, ObjectTypeFind("OBJTYPDIAL"), 1), 0);
  m->error = 0;
}

TEST_F(DialogScripts, ZenityIsAskedWithTheScriptsFilterAndItsAnswerReadWhole) {
  std::string long_path = "/" + std::string(300, 'p') + "/a b.txt";
  FakeZenity("printf '%s\\n' '" + long_path + "'");
  LoadSource("ask.pkg",
             "fun got(box, user, p)= _fooS strcat \"got \" itoa strlen _GetFileNameFromP p; 0;;\n"
             "fun got2(box, user, n)= _fooS strcat \"box \" itoa n; 0;;\n"
             "fun got3(box, user, p)= _fooS if p == nil then \"saved nil\" else \"saved\"; 0;;\n"
             "fun main()= _DLGrflopen _DLGOpenFile _channel nil nil \"start.txt\" "
             "\"Pictures (*.bmp|*.jpg)\\000*.bmp; *.JPG\\000All\\000*.*\\000\\000\" @got nil; 0;;\n"
             "fun box()= _DLGrflmessage _DLGMessageBox _channel nil \"Cap\" \"a <b> & \\233\" 1 @got2 nil; "
             "0;;\n"
             "fun two()= _DLGrflsave _DLGSaveFile _channel nil nil nil \"Half\\000*.a\\000Cut\" @got3 "
             "nil; 0;;\n");
  LogCapture log;
  ASSERT_EQ(ScriptRun(m, "main"), 0);
  PumpUntil(log, "got 7\n");
  EXPECT_EQ(ReadAll(dir_ / "args.txt"),
            "--title=Open\n--file-selection\n--filename=start.txt\n--file-filter=Pictures (*.bmp/*.jpg) | *.bmp *.JPG\n"
            "--file-filter=All | *\n");
  // The chosen path opens although no partition holds it; others do not.
  EXPECT_TRUE(DialogPathGranted(long_path.c_str(), false));
  EXPECT_FALSE(DialogPathGranted(long_path.c_str(), true));
  FakeZenity("exit 1");
  ASSERT_EQ(ScriptRun(m, "box"), 0);
  PumpUntil(log, "box 0\n");
  EXPECT_EQ(ReadAll(dir_ / "args.txt"),
            "--title=Cap\n--question\n--ok-label=OK\n--cancel-label=Cancel\n--no-markup\n--text=a <b> & \xc3\xa9\n");
  // A filter is read within the script's string: a last description
  // without patterns is dropped.
  FakeZenity("exit 1");
  ASSERT_EQ(ScriptRun(m, "two"), 0);
  PumpUntil(log, "saved nil\n");
  EXPECT_EQ(ReadAll(dir_ / "args.txt"), "--title=Save As\n--file-selection\n--save\n--file-filter=Half | *.a\n");
}

// The output of a command, its last newline dropped.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST_F(DialogScripts, ARealZenityOnADisplayClosedGivesNil) {
  if (TheXvfb() < 0) GTEST_SKIP() << "Xvfb cannot start a display in this sandbox";
  setenv("DISPLAY", (":" + std::to_string(TheXvfb())).c_str(), 1);
  LoadSource("real.pkg",
             "fun got(box, user, p)= _fooS if p == nil then \"nil\" else \"chosen\"; 0;;\n"
             "fun main()= _DLGrflopen _DLGOpenFile _channel nil nil nil nil @got nil; 0;;\n");
  LogCapture log;
  ASSERT_EQ(ScriptRun(m, "main"), 0);
  // zenity's window appears on the display; closing it as a window manager
  // does is a cancel.
  std::string window =
      Output("timeout 30 xdotool search --sync --onlyvisible --classname zenity 2>/dev/null | head -1");
  ASSERT_FALSE(window.empty()) << "no zenity window appeared";
  ASSERT_EQ(Output("xdotool getwindowname " + window), "Open");
  ASSERT_EQ(std::system((std::string(VESK_WM_DELETE) + " Open").c_str()), 0);
  PumpUntil(log, "nil\n");
  EXPECT_EQ(log.at(LogInfo), "nil\n");
}

TEST_F(DialogScripts, ADialogOnADisplayIsAttachedToItsOwnersWindow) {
  if (TheXvfb() < 0) GTEST_SKIP() << "Xvfb cannot start a display in this sandbox";
  FakeZenity("exit 1");
  setenv("DISPLAY", (":" + std::to_string(TheXvfb())).c_str(), 1);
  LoadSource("attach.pkg",
             "typeof win = ObjWin;;\n"
             "fun got(box, user, n)= _fooS strcat \"box \" itoa n; 0;;\n"
             "fun open()= set win = _CRwindow _channel nil 0 0 200 100 WN_NORMAL \"owner of boxes\"; 0;;\n"
             "fun ask()= _DLGrflmessage _DLGMessageBox _channel win \"Cap\" \"text\" 0 @got nil; 0;;\n");
  LogCapture log;
  ASSERT_EQ(ScriptRun(m, "open"), 0);
  ScreenIdle();  // what the loop does before it waits: the window shown
  std::string owner = Output("timeout 30 xdotool search --sync --name 'owner of boxes' 2>/dev/null | head -1");
  ASSERT_FALSE(owner.empty()) << "the owner is not on the display";
  ASSERT_EQ(ScriptRun(m, "ask"), 0);
  PumpUntil(log, "box 1\n");  // an OK box closed is its OK
  EXPECT_EQ(ReadAll(dir_ / "args.txt"), "--title=Cap\n--attach=" + owner + "\n--info\n--no-markup\n--text=text\n");
}

// The kernel's one check of P and W paths: a path chosen in a dialog opens
// at that very path, a save answer also for writing; nothing else outside
// the partitions does.
TEST(DialogGrants, PackFileOpenAcceptsExactlyTheChosenPaths) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("grants_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "chosen.txt") << "x";
  std::ofstream(dir / "other.txt") << "y";
  DialogGrantsClear();
  const std::string chosen = (dir / "chosen.txt").string(), saved = (dir / "saved.txt").string();
  EXPECT_EQ(PackFileOpen(chosen.c_str(), "rb"), nullptr);
  DialogGrantPath(chosen, false);
  DialogGrantPath(saved, true);
  const struct {
    std::string path;
    const char* mode;
    bool opens;
  } cases[] = {
      {chosen, "rb", true},
      {chosen, "wb", false},
      {(dir / "other.txt").string(), "rb", false},
      {(dir / "./chosen.txt").string(), "rb", false},
      {saved, "wb", true},
      {saved, "rb", true},
      {dir.string() + "/", "rb", false},
  };
  for (const auto& c : cases) {
    FILE* f = PackFileOpen(c.path.c_str(), c.mode);
    EXPECT_EQ(f != nullptr, c.opens) << c.path << " " << c.mode;
    if (f != nullptr) std::fclose(f);
  }
  EXPECT_TRUE(PackPathWritable(saved.c_str()));
  EXPECT_FALSE(PackPathWritable(chosen.c_str()));
  DialogGrantsClear();
  std::filesystem::remove_all(dir);
}

}  // namespace
