/*
 * Drives the password dialog end to end against a shell script named zenity, which a test writes
 * into a private directory placed first on PATH. The dialog posts its result to the fixture's
 * window with kCode as wparam and an answer handle as lparam; Ask pumps the loop until that
 * message arrives and exchanges the handle for the answer. FakeZenity has to run before Ask, as it
 * also names the display. Messages pile up in seen_, so a test that asks twice clears it in
 * between.
 */
#include "platform/dialogs/password_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/platform/loop_fixture.h"

namespace {

constexpr uintptr_t kCode = 80;

// A zenity of the test's own on PATH (the script's body given), on a display
// that only has to be named.
class PasswordDialog : public LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    char pattern[] = "/tmp/vesk-zenity-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const char* path = std::getenv("PATH");
    saved_path_ = path == nullptr ? "" : path;
    const char* display = std::getenv("DISPLAY");
    saved_display_ = display == nullptr ? "" : display;
    // The script's directory goes in front so that it wins over an installed zenity; the old PATH
    // stays behind it for programs a script runs, such as sleep.
    setenv("PATH", (dir_ + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override {
    // Dialogs end first, while the script, the environment and the window are still there.
    PasswordDialogsEnd();
    setenv("PATH", saved_path_.c_str(), 1);
    // Unset and empty are both saved as "", so a DISPLAY that was empty comes back unset.
    if (saved_display_.empty())
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", saved_display_.c_str(), 1);
    // rmdir takes only an empty directory, so the script must go before it.
    std::remove((dir_ + "/zenity").c_str());
    rmdir(dir_.c_str());
    LoopTest::TearDown();
  }
  void FakeZenity(const std::string& body) {
    std::ofstream(dir_ + "/zenity") << "#!/bin/sh\n" << body << "\n";
    chmod((dir_ + "/zenity").c_str(), 0700);
    setenv("DISPLAY", ":vesk-test", 1);
  }
  // Starts the dialog and takes its answer once the message comes.
  PasswordAnswer Ask() {
    PasswordAnswer answer;
    EXPECT_TRUE(PasswordDialogStart("VESK Http proxy authentication", "Domain : <corp>", window_, kMsgUser, kCode));
    // The count must be exactly one: a message left from an earlier Ask would make it two and the
    // wait would fail.
    EXPECT_TRUE(PumpUntil([&] { return Count([](const Msg& m) { return m.wparam == kCode; }) == 1; }));
    for (const Msg& m : seen_)
      if (m.wparam == kCode) {
        EXPECT_TRUE(PasswordDialogTake(m.lparam, &answer));
      }
    return answer;
  }

  std::string dir_, saved_path_, saved_display_;
};

TEST_F(PasswordDialog, TheAnswerSplitsAtTheFirstBarAndKeepsEachField) {
  const std::string long_password(300, 'p');
  // The script prints a newline after the answer, and the password is expected without it.
  FakeZenity("printf 'us er|pa|ss\\n'");
  PasswordAnswer answer = Ask();
  EXPECT_TRUE(answer.ok && answer.shown);
  EXPECT_EQ(answer.user, "us er");
  EXPECT_EQ(answer.password, "pa|ss");
  seen_.clear();
  FakeZenity("printf 'u|" + long_password + "'");
  answer = Ask();
  EXPECT_EQ(answer.password, long_password.substr(0, kPasswordDialogFieldMax));
}

TEST_F(PasswordDialog, ArgumentsReachZenityUnread) {
  // Each argument is printed with a semicolon and the bar comes last, so the whole argument list
  // lands in the user field. The angle brackets arrive as entities because zenity reads its text
  // as markup.
  FakeZenity("for a in \"$@\"; do printf '%s;' \"$a\"; done; printf '|'");
  PasswordAnswer answer = Ask();
  EXPECT_EQ(answer.user, "--password;--username;--title=VESK Http proxy authentication;--text=Domain : &lt;corp&gt;;");
}

TEST_F(PasswordDialog, AFailingOrCancelledDialogIsCancel) {
  // The output is a well-formed answer, yet the exit status decides: ok is false and the password
  // stays empty.
  FakeZenity("printf 'u|p'; exit 1");
  PasswordAnswer answer = Ask();
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(answer.shown);
  EXPECT_EQ(answer.password, "");
}

TEST_F(PasswordDialog, WithoutADisplayTheQueuedAnswersComeThenCancel) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  PasswordAnswer queued;
  queued.ok = true;
  queued.user = "u";
  queued.password = "p";
  // One answer is queued, so the first Ask uses it up and the second finds none, which counts as a
  // cancel. Both leave shown false, unlike a cancel made in a dialog.
  PasswordDialogQueueAnswer(queued);
  PasswordAnswer answer = Ask();
  EXPECT_TRUE(answer.ok);
  EXPECT_FALSE(answer.shown);
  EXPECT_EQ(answer.password, "p");
  seen_.clear();
  answer = Ask();
  EXPECT_FALSE(answer.ok);
  EXPECT_FALSE(answer.shown);
}

TEST_F(PasswordDialog, TeardownEndsAnOpenDialog) {
  // With exec the shell becomes the sleep itself, so ending the child leaves no separate sleep
  // behind.
  FakeZenity("exec sleep 60");
  ASSERT_TRUE(PasswordDialogStart("t", "x", window_, kMsgUser, kCode));
  // The dialog is open once its child runs; ending it must not wait a minute.
  for (int i = 0; i < 500 && system("pgrep -f 'sleep 60' > /dev/null") != 0; i++) usleep(10000);
  PasswordDialogsEnd();
  PasswordAnswer answer;
  // The message still comes after the dialog was ended, but its handle no longer yields an answer.
  EXPECT_TRUE(PumpUntil([&] { return Count([](const Msg& m) { return m.wparam == kCode; }) == 1; }));
  for (const Msg& m : seen_)
    if (m.wparam == kCode) {
      EXPECT_FALSE(PasswordDialogTake(m.lparam, &answer)) << "answers go at teardown";
    }
}

}  // namespace
