// txtsys.pkg, help.pkg and osversion.pkg: modifiers and the pointer from
// the input router, joysticks from event files standing for the devices,
// help documents opened by a recording opener.
#include <fcntl.h>
#include <linux/joystick.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "partition_fixture.h"
#include "platform/joystick/joystick.h"
#include "platform/messages/input.h"

namespace {

namespace fs = std::filesystem;

const char kQueries[] = R"(
fun keys()= _fooI _keybdstate; 0;;
fun pointer()= let _GETscreenPos -> [x y] in (_fooS strcat itoa x strcat " " itoa y; 0);;
fun os()= _fooI _GETosVersion; _fooI OS_UNIX; _fooI OS_WINXp; 0;;
)";

// The state is a sum of bits: Shift 1, Control 2, Alt 4. Control and Alt held give 6; pressing
// Shift and releasing Control leaves 1 + 4 = 5.
TEST(DeviceQueries, ModifiersPointerAndSystem) {
  Gfx2DScript s(kQueries);
  ASSERT_EQ(s.Run("keys"), 0);
  EXPECT_EQ(s.Printed(), "0\n");
  InputKey(kVkControl, 0x1D, false, true);
  InputKey(kVkMenu, 0x38, false, true);
  ASSERT_EQ(s.Run("keys"), 0);
  EXPECT_EQ(s.Printed(), "6\n");
  InputKey(kVkShift, 0x2A, false, true);
  InputKey(kVkControl, 0x1D, false, false);
  ASSERT_EQ(s.Run("keys"), 0);
  EXPECT_EQ(s.Printed(), "5\n");
  InputPointer(123, 45);
  ASSERT_EQ(s.Run("pointer"), 0);
  EXPECT_EQ(s.Printed(), "123 45\n");
  ASSERT_EQ(s.Run("os"), 0);
  EXPECT_EQ(s.Printed(), "409\n409\n106\n");  // hexadecimal: 1033, 1033, 262
  // Alt and Shift are still down here and would show up in the key state of a later test.
  InputReset();
}

// A directory standing for /dev/input, and one for the partition and the
// recording opener.
class Devices : public PartitionTest {
 protected:
  void SetUp() override {
    PartitionTest::SetUp();
    SetUpPartitions("devices", {"data"}, {"input", "bin"});
    setenv("VESK_JOYSTICKS", (root_ / "input").c_str(), 1);
    JoystickCloseAll();
  }
  void TearDown() override {
    JoystickCloseAll();
    unsetenv("VESK_JOYSTICKS");
    PartitionTest::TearDown();
  }
  // Appends joystick events to the stand-in of jsN.
  void Events(int n, std::initializer_list<js_event> events) {
    // Appending leaves the earlier events in place, so a reader that has the file open finds only
    // the new ones next, as on a device. The file first appears with the first call for its
    // number; without one, that joystick does not exist.
    std::ofstream out(root_ / "input" / ("js" + std::to_string(n)), std::ios::binary | std::ios::app);
    for (const js_event& e : events) out.write(reinterpret_cast<const char*>(&e), sizeof e);
  }
};
INSTANTIATE_NATIVE_TEST(Devices);

// JS_EVENT_INIT marks the events with which the Linux driver reports the present state when a
// device is opened; they must count like ordinary ones.
js_event Axis(uint8_t n, int16_t v, bool init = false) {
  return {0, v, static_cast<uint8_t>(JS_EVENT_AXIS | (init ? JS_EVENT_INIT : 0)), n};
}
js_event Button(uint8_t n, bool down) { return {0, static_cast<int16_t>(down ? 1 : 0), JS_EVENT_BUTTON, n}; }

// An axis is shifted from signed to unsigned by adding 32768: -32768 gives 0, 0 gives 32768 and
// 32767 gives 65535. Buttons form a mask, so 0 and 3 held give 1 + 8 = 9.
TEST_P(Devices, JoysticksGiveAxesAndButtons) {
  NativeFunction f = N("_joystick");
  Events(0, {Axis(0, -32768, true), Axis(1, 32767, true), Axis(2, 0, true), Button(0, true), Button(3, true)});
  Events(1, {Axis(3, 100), Button(40, true)});  // beyond the axes and buttons kept
  CheckNativeCases(m, {
                          {"first", f, {I(0)}, "(0 65535 32768 9)"},
                          {"second, centred", f, {I(1)}, "(32768 32768 32768 0)"},
                          {"no third", f, {I(2)}, "nil"},
                          {"negative", f, {I(-1)}, "nil"},
                          {"nil", f, {kNilArg}, "nil"},
                      });
  // Later events move the kept position.
  Events(0, {Button(0, false), Axis(0, 1000)});
  EXPECT_EQ(ShowCall(m, f, {I(0)}), "(33768 65535 32768 8)");
  fs::remove(root_ / "input" / "js1");
  // A removed file stays readable through a descriptor already open, so closing is what forces a
  // new open, which now fails.
  JoystickCloseAll();
  EXPECT_EQ(ShowCall(m, f, {I(1)}), "nil");  // unplugged
}

TEST_P(Devices, HelpOpensOnlyHelpDocumentsOfThePartitions) {
  // The opener records its argument.
  fs::path log = root_ / "opened";
  {
    // The stream lives in its own block so that the script is written out and closed before
    // anything runs it.
    std::ofstream opener(root_ / "bin" / "xdg-open");
    opener << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
  }
  fs::permissions(root_ / "bin" / "xdg-open", fs::perms::owner_all);
  std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  // The test's directory comes first, so its xdg-open is found before an installed one. The old
  // value is kept in path and put back once the opener has written.
  setenv("PATH", ((root_ / "bin").string() + ":" + path).c_str(), 1);
  // The capitals in guide.HTML check that the extension is matched whatever its case. run.desktop
  // lies inside the partition too, so only its kind can refuse it, while outside.txt lies beside
  // the partition and is refused for its place.
  for (const char* name : {"guide.HTML", "run.desktop"}) std::ofstream(root_ / "data" / name) << "x";
  std::ofstream(root_ / "outside.txt") << "x";

  Value w = CallNative(m, N("_CRwindow"), {kChannel, kNilArg, I(0), I(0), I(100), I(50), I(0x1C0), "help"});
  ASSERT_NE(w, kNil);
  int32_t window = Keep(w);
  NativeFunction f = N("_OPENhelp");
  const std::string guide = (root_ / "data" / "guide.HTML").string();
  const std::string desktop = (root_ / "data" / "run.desktop").string();
  const std::string outside = (root_ / "outside.txt").string();
  LogCapture capture;
  // All five cases give nil, the successful one included, so the log and the opener's record below
  // are what tell them apart.
  CheckNativeCases(m, {
                          {"guide", f, {Arg::Held(window), guide}, "nil"},
                          {"desktop file", f, {Arg::Held(window), desktop}, "nil"},
                          {"outside the partitions", f, {Arg::Held(window), outside}, "nil"},
                          {"no window", f, {kNilArg, guide}, "nil"},
                          {"no path", f, {Arg::Held(window), kNilArg}, "nil"},
                      });
  EXPECT_NE(capture.at(LogInfo).find("_OPENhelp : " + desktop + " is not a help document\n"), std::string::npos);
  EXPECT_NE(capture.at(LogInfo).find("_OPENhelp : " + outside + " not found\n"), std::string::npos);
  EXPECT_NE(capture.at(LogDebug).find("Fichier d'aide " + guide), std::string::npos);
  // The opener runs on its own: wait for it to write.
  std::string opened;
  // Waits at most 1000 * 10 ms, about ten seconds, and stops only at a final newline, so a
  // half-written line is not taken for the whole.
  for (int i = 0; i < 1000 && (opened.empty() || opened.back() != '\n'); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(log);
    opened.assign(std::istreambuf_iterator<char>(in), {});
  }
  setenv("PATH", path.c_str(), 1);
  // Comparing the whole record also shows that the opener ran just once.
  EXPECT_EQ(opened, guide + "\n");
  EXPECT_EQ(opened.find(desktop), std::string::npos);
  EXPECT_EQ(opened.find(outside), std::string::npos);
}

}  // namespace
