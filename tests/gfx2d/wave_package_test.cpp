// wave.pkg through scripts: players under a script window on a clip that
// ffmpeg makes in the test's partition, the mode reflex run by the
// notification its parent window gets, and the names that give nil.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "gfx2d/gfx2d_fixture.h"
#include "kernel/toplevel/registration.h"
#include "kernel/veskobj.h"
#include "platform/messages/messages.h"
#include "platform/messages/window_state.h"
#include "support/sound_files.h"
#include "win/partition.h"
#include "win/settings.h"

namespace {

namespace fs = std::filesystem;

// The command runner gives strings; the players take paths.
int Native__path(Machine*) { return 0; }
// The native's body leaves its string argument untouched as the result, so a call changes only the
// type the script sees, from S to P.
constexpr NativeRecord kPathNative[] = {{"_path", 1, Native__path, "fun [S] P"}};
int RegisterPathNative(Machine* m) { return PackageRegisterRecords(m, "test.pkg", 1, kPathNative); }

// The globals win and player carry state from one command to the next: window has to run before
// open, and open before the commands that use player. Rectangles print as the four numbers the
// getter returns.
const char kPlayers[] = R"(
typeof win = ObjWin;;
typeof player = Multi;;

fun say(text, n)= _fooS strcat text itoa n; 0;;
fun rect(text, r)= let r -> [a b c d] in
	(_fooS strcat text strcat itoa a strcat " " strcat itoa b strcat " " strcat itoa c strcat " " itoa d; 0);;
fun onMode(p, text, mode)= say text mode;;

fun window()= set win = _CRwindow _channel nil 0 0 320 240 WN_NORMAL "media"; 0;;
fun open(file)=
	set player = _CRmulti _channel win 10 10 160 120 _path file nil;
	_SETmultiReflexMode player @onMode "mode ";
	say "length " _GETmultiLength player;
	say "mode " _GETmultiMode player;
	say "format " _GETmultiTimeFormat player;;
fun settings()=
	_SETmultiXYsource player 10 20 100 50;
	rect "source " _GETmultiXYsource player;
	rect "dest " _GETmultiXYdest player;
	_SETmultiRepeat player 5;
	say "repeat " _GETmultiRepeat player;
	_SETmultiRepeat player 0;
	say "repeat " _GETmultiRepeat player;
	_SETmultiUseTime player;
	say "ms " _GETmultiLength player;
	_SETmultiUseTracks player;
	say "still " _GETmultiTimeFormat player;
	_SETmultiUseFrames player;
	say "can play " _GETmultiCanPlay player;;
fun play()= _PLAYmulti player; 0;;
fun playTo(n)= _PLAYmultiFromTo player 2 n; 0;;
fun position()= say "position " _GETmultiPosition player;;
fun moves()=
	_SEEKmulti player 5;
	position;
	_STEPmulti player 3;
	position;
	_SETmultiEnd player;
	position;
	_SETmultiHome player;
	position;
	_SETmultiXYwin player 5 6 100 80;
	rect "win " _GETmultiXYwin player;
	_SETmultiXYdest player 1 2 30 40;
	rect "dest " _GETmultiXYdest player;;
fun close()= say "ds " _DSmulti player; say "after " _GETmultiMode player;;
fun tryOpen(file)= _fooS if (_CRmulti _channel win 0 0 10 10 _path file nil) == nil then "nil" else "opened"; 0;;
fun devices()=
	_fooS if (_CRmulti _channel win 0 0 10 10 nil _CDAUDIO) == nil then "cd nil" else "cd";
	_fooS if (_CRmulti _channel win 0 0 10 10 nil _VCR) == nil then "vcr nil" else "vcr";
	_fooS if (_CRmulti _channel win 0 0 10 10 nil _VIDEODISC) == nil then "videodisc nil" else "videodisc";
	_fooS if (_CRmulti _channel win 0 0 10 10 nil nil) == nil then "nothing nil" else "nothing";
	_fooS if (_CRmulti _channel nil 0 0 10 10 nil _DIGITALVIDEO) == nil then "no parent nil" else "no parent";
	_fooS if (_PLAYmulti nil) == nil then "play nil" else "play";
	_fooS if (_GETmultiXYsource nil) == nil then "source nil" else "source";
	0;;
)";

// The clips are made once for the suite under root_, while each test builds its own partition list
// over root_/disk and puts the host settings back afterwards.
class WavePackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test runs going on at the same time out of each other's directory.
    root_ = fs::temp_directory_path() / ("vesk-wave-" + std::to_string(getpid()));
    fs::create_directories(root_ / "disk");
    fs::create_directories(root_ / "outside");
    // One second at 25 frames a second gives the length of 25 frames, or 1000 ms, that the tests
    // expect. The paths are quoted for the shell.
    std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i "
                 "sine=sample_rate=22050:duration=1 -c:v mpeg4 -g 5 -c:a pcm_s16le '" +
                 Path("disk/clip.avi") + "'")
                    .c_str());
    // A playable clip beside the partition: refusing it can only be due to where it lies. The copy
    // throws if ffmpeg left no file.
    fs::copy_file(root_ / "disk/clip.avi", root_ / "outside/clip.avi");
    std::vector<uint8_t> clip = ReadBytes(root_ / "disk/clip.avi");
    // Keeps only the first 600 bytes, so the file exists in the partition but is cut short; min
    // stops resize from padding a smaller one with zeros.
    clip.resize(std::min<size_t>(clip.size(), 600));
    WriteBytes(root_ / "disk/cut.avi", clip);
    // The list names the good clip next to it, so a player that followed playlists would open it.
    std::string list = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nclip.avi\n#EXT-X-ENDLIST\n";
    WriteBytes(root_ / "disk/list.m3u8", std::vector<uint8_t>(list.begin(), list.end()));
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }
  void SetUp() override {
    // The copy has to be taken before disks is cleared, since TearDown restores from it.
    settings_ = Settings();
    Settings().disks.clear();
    Settings().disks.push_back({(root_ / "disk").string(), "100000000"});
    // Reads the disks set just above, so it comes after them.
    BuildPartitionList();
    setenv("VESK_WAVE_OUT", Path("played.wav").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VESK_WAVE_OUT");
    PartitionListFree();
    Settings() = settings_;
  }
  static std::string Path(const std::string& relative) { return (root_ / relative).string(); }
  static std::string Quoted(const std::string& relative) { return "\"" + Path(relative) + "\""; }

  // Dispatches until the line is printed (bounded); everything printed.
  static std::string PumpUntil(Gfx2DScript& s, const std::string& line) {
    std::string printed;
    // The bound ends the loop if the line never comes; the text gathered so far is still returned,
    // so the caller's comparison shows what was missing.
    for (int i = 0; i < 100000 && printed.find(line) == std::string::npos; i++) {
      Msg msg;
      if (!MsgGet(&msg)) break;
      MsgDispatch(msg);
      printed += s.Printed();
      EXPECT_EQ(s.m()->error, 0);
    }
    return printed;
  }

  // The script's one window.
  static WndHandle ScriptWindow() { return WndChildren(0).empty() ? 0 : WndChildren(0).front(); }

  static inline fs::path root_;
  HostSettings settings_;
};

TEST_F(WavePackage, APlayerAnswersItsSettingsAndRunsItsModeReflex) {
  Gfx2DScript s(kPlayers, RegisterPathNative);
  ASSERT_EQ(s.Run("window"), 0);
  ASSERT_EQ(s.Run("open " + Quoted("disk/clip.avi")), 0);
  EXPECT_EQ(s.Printed(), "length 25\nmode 525\nformat 3\n");
  ASSERT_EQ(s.Run("settings"), 0);
  // The source was set as 10 20 with size 100 by 50 and reads back as corners: 10 + 100 = 110, 20
  // + 50 = 70. A repeat of 5 reads back as 1. The command ends by choosing frames again, which the
  // positions below count in.
  EXPECT_EQ(s.Printed(), "source 10 20 110 70\ndest 0 0 158 118\nrepeat 1\nrepeat 0\nms 1000\nstill 0\ncan play 1\n");
  ASSERT_EQ(s.Run("play"), 0);
  // 525 is also what open reported before anything played, so its return marks the end of playing.
  EXPECT_EQ(PumpUntil(s, "mode 525\n"), "mode 526\nmode 525\n");
  ASSERT_EQ(s.Run("position"), 0);
  EXPECT_EQ(s.Printed(), "position 25\n");
  // Command integers are hexadecimal: a is 10, so this plays from frame 2 to 10.
  ASSERT_EQ(s.Run("playTo a"), 0);
  EXPECT_EQ(PumpUntil(s, "mode 525\n"), "mode 528\nmode 526\nmode 525\n");
  ASSERT_EQ(s.Run("position"), 0);
  EXPECT_EQ(s.Printed(), "position 10\n");
  // Seeks set the position at once; the window is placed in its parent.
  ASSERT_EQ(s.Run("moves"), 0);
  // The window was placed at 5 6 inside its parent but reads back in screen coordinates, hence the
  // conversion.
  int x = 5, y = 6;
  WndClientToScreen(ScriptWindow(), &x, &y);
  // Stepping 3 from 5 gives 8, the end is the clip's length of 25, and home is 0.
  EXPECT_EQ(s.Printed(), "position 5\nposition 8\nposition 25\nposition 0\nwin " + std::to_string(x) + " " +
                             std::to_string(y) + " " + std::to_string(x + 100) + " " + std::to_string(y + 80) +
                             "\ndest 1 2 31 42\n");
  // The window goes, the object stays.
  ASSERT_EQ(s.Run("close"), 0);
  // The script's variable still holds the object after its window closed, and its mode then reads
  // 0.
  EXPECT_EQ(s.Printed(), "ds 1\nafter 0\n");
}

TEST_F(WavePackage, DestroyingThePlayersObjectClosesItsWindow) {
  Gfx2DScript s(kPlayers, RegisterPathNative);
  ASSERT_EQ(s.Run("window"), 0);
  ASSERT_EQ(s.Run("open " + Quoted("disk/clip.avi")), 0);
  s.Printed();
  std::vector<WndHandle> children = WndChildren(ScriptWindow());
  ASSERT_EQ(children.size(), 1u);
  // The player's window handle also serves as the handle of its object, which is how the test
  // reaches it without the script.
  ObjectDestroyByHandle(s.m(), ObjectTypeFind("OBJTYPAVMEDIA"), static_cast<int32_t>(children[0]));
  EXPECT_FALSE(WndExists(children[0]));
  EXPECT_TRUE(WndExists(ScriptWindow()));
}

TEST_F(WavePackage, OnlyMediaFilesOfThePartitionsOpen) {
  Gfx2DScript s(kPlayers, RegisterPathNative);
  ASSERT_EQ(s.Run("window"), 0);
  // The kernel's files that are no media, then names it finds no file at,
  // which are said to be so.
  for (const char* name : {"disk/cut.avi", "disk/list.m3u8"}) {
    ASSERT_EQ(s.Run("tryOpen " + Quoted(name)), 0) << name;
    // Nothing but nil is printed: these files are found, so no message about partitions appears.
    EXPECT_EQ(s.Printed(), "nil\n") << name;
  }
  // A real clip outside, a missing name, and three forms that ffmpeg would accept as protocols.
  // Two of those wrap the clip that opens below, so it is the prefix that gets them refused.
  const std::string outside[] = {
      Path("outside/clip.avi"),
      Path("disk/missing.avi"),
      "concat:" + Path("disk/clip.avi") + "|" + Path("disk/clip.avi"),
      "http://127.0.0.1:9/clip.avi",
      "file:" + Path("disk/clip.avi"),
  };
  for (const std::string& name : outside) {
    ASSERT_EQ(s.Run("tryOpen \"" + name + "\""), 0) << name;
    EXPECT_EQ(s.Printed(), "_CRmulti : " + name + " is not a file of the partitions\nnil\n") << name;
  }
  // The plain path opens in the same window, which shows the refusals above were due to the names.
  ASSERT_EQ(s.Run("tryOpen " + Quoted("disk/clip.avi")), 0);
  EXPECT_EQ(s.Printed(), "opened\n");
  ASSERT_EQ(s.Run("devices"), 0);
  // The first four have a parent but no usable device or file, the fifth lacks the parent, and the
  // last two pass a nil player.
  EXPECT_EQ(s.Printed(), "cd nil\nvcr nil\nvideodisc nil\nnothing nil\nno parent nil\nplay nil\nsource nil\n");
}

}  // namespace
