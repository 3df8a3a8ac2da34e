/*
 * Makes the media clips for the plug-in's tests, loads the plug-in into a machine or a script, and
 * pumps window messages while tests wait. ClipFolder generates the clips with ffmpeg on first use
 * and points wave output at a file, so it has to run before a test opens a wave device. The two
 * loaders create and attach the main window before loading the plug-in, and the pump functions
 * post to that window or set timers on it.
 */
#include "avmedia/avmedia_fixture.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "avmedia/plugin.h"
#include "win/machine_interface.h"
#include "win/mainwnd.h"

namespace fs = std::filesystem;

namespace {

fs::path ClipFolder() {
  // The static initializer runs once per process, and the process id in the name keeps parallel
  // test runs apart.
  static fs::path folder = [] {
    fs::path dir = fs::temp_directory_path() / ("vesk-avmedia-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string raw = (dir / "columns.bgr").string();
    {
      std::ofstream out(raw, std::ios::binary);
      // Ten identical frames, one second at the 10 frames per second given to ffmpeg.
      for (int frame = 0; frame < 10; frame++)
        for (int y = 0; y < kClipHeight; y++)
          for (int x = 0; x < kClipWidth; x++) {
            uint8_t bgr[3];
            ClipColor(x, y, bgr);
            out.write(reinterpret_cast<const char*>(bgr), 3);
          }
    }
    std::string ff = "ffmpeg -v error -y ";
    EXPECT_EQ(std::system((ff + "-f rawvideo -pix_fmt bgr24 -s " + std::to_string(kClipWidth) + "x" +
                           std::to_string(kClipHeight) + " -r 10 -i '" + raw + "' -c:v rawvideo -pix_fmt bgr24 '" +
                           (dir / "columns.avi").string() + "'")
                              .c_str()),
              0);
    EXPECT_EQ(std::system((ff + "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=0.5 -c:a pcm_s16le '" +
                           (dir / "tone.wav").string() + "'")
                              .c_str()),
              0);
    setenv("VESK_WAVE_OUT", (dir / "played.wav").c_str(), 1);
    return dir;
  }();
  return folder;
}

}  // namespace

std::string ClipPath(const char* name) { return (ClipFolder() / name).string(); }

// Pixel (2, 3) gets blue 8 * 2 + 3 = 19, green 16 * 3 + 5 = 53 and red 205, so a swapped axis or
// channel shows up.
void ClipColor(int x, int y, uint8_t bgr[3]) {
  // Each column and row its own, with low bits the blits drop.
  bgr[0] = static_cast<uint8_t>(8 * x + 3);
  bgr[1] = static_cast<uint8_t>(16 * y + 5);
  bgr[2] = 205;
}

bool PumpUntil(const std::function<bool()>& done) {
  // A timer on the plug-in's main window, so that the wait ends when
  // nothing comes.
  WndHandle main = MediaMainWindow();
  WndSetTimer(main, 77, 10);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Tested before the first MsgGet, so a condition that already holds consumes no message.
  bool ok = done();
  Msg msg;
  while (!ok && std::chrono::steady_clock::now() < until && MsgGet(&msg)) {
    MsgDispatch(msg);
    ok = done();
  }
  WndKillTimer(main, 77);
  return ok;
}

// Dispatches what was queued ahead of the marker and stops there, without dispatching the marker
// itself.
void PumpQueued() {
  constexpr uint32_t kSentinel = kMsgUser + 79;
  WndPost(MediaMainWindow(), kSentinel, 0, 0);
  Msg msg;
  while (MsgGet(&msg)) {
    if (msg.message == kSentinel) break;
    MsgDispatch(msg);
  }
}

AvMediaLoad::AvMediaLoad(Machine* m) {
  gfx2d_ = std::make_unique<Gfx2DLoad>(m);
  RegisterWindowClasses();
  main_window_ = CreateMainWindow("avmedia test", false);
  MainWindowAttach(main_window_, m);
  result_ = VESKloadAvMedia(m, MachineInterfaceTable());
}

// The machine is detached before its window goes, and the graphics load that was made first is
// released last.
AvMediaLoad::~AvMediaLoad() {
  MainWindowAttach(0, nullptr);
  WndDestroy(main_window_);
  gfx2d_.reset();
}

AvMediaScript::AvMediaScript(const std::string& source) {
  script_ = std::make_unique<Gfx2DScript>(source, [this](Machine* m) {
    RegisterWindowClasses();
    main_ = CreateMainWindow("avmedia script test", false);
    MainWindowAttach(main_, m);
    return VESKloadAvMedia(m, MachineInterfaceTable());
  });
  // The returned path is dropped; the call is for ClipFolder's work.
  ClipPath("");
}

AvMediaScript::~AvMediaScript() {
  // The script goes first, since its machine is attached to the window destroyed next.
  script_.reset();
  WndDestroy(main_);
}

// Collects the output over all checks, so text that arrives in two pieces is still found. Returns
// an empty string if it never comes; otherwise the queued messages are run too and their output is
// added.
std::string AvMediaScript::PrintedThrough(const std::string& text) {
  std::string printed;
  if (!PumpUntil([&] {
        printed += script_->Printed();
        return printed.find(text) != std::string::npos;
      }))
    return "";
  PumpQueued();
  return printed + script_->Printed();
}

void AvMediaTest::SetUp() {
  ClipPath("");  // the clips and the sound's file device first
  load_ = std::make_unique<AvMediaLoad>(m);
  // A failed load ends SetUp here, before the stack is read.
  ASSERT_EQ(load_->result(), 0);
  env_slot_ = StackGetTop(m);
  NativeTest::SetUp();
}

void AvMediaTest::TearDown() {
  // The channel's objects are destroyed while the machine is still there, before the base class
  // tears down.
  ObjectDestroyChannelObjects(m, IntValue(kChannel));
  NativeTest::TearDown();
}

// The value stays on the stack, and the returned index is where to find it.
int32_t AvMediaTest::Keep(Value v) {
  EXPECT_EQ(StackPush(m, v), 0);
  return StackGetTop(m);
}
