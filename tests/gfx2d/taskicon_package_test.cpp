// TASKICON.pkg headless: the layer only records the icons, and its test
// entry stands for the user's mouse on them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gfx2d/gfx2d_fixture.h"
#include "kernel/log.h"
#include "platform/messages/window_state.h"
#include "platform/tray/tray.h"
#include "support/log_capture.h"
#include "win/mainwnd.h"

namespace {

// Drives the tray icon natives from a script and checks the record the tray layer keeps of each
// icon, looked up by main window and id. A test first runs a function that creates an icon,
// because the later ones work on the script's icon and bmp variables. Pictures and tips can be
// read from the record right after a run. Mouse messages have to be pumped through the window's
// queue before the reflexes' printed lines are compared.
const char kIcons[] = R"(
typeof icon = ObjIcon;;
typeof bmp = ObjBitmap;;

fun rep(s, n)= if n == 0 then "" else strcat s rep s (n-1);;
fun said(x)= _fooS if x == nil then "nil" else "made"; 0;;
fun onPress(i, p, b)= _fooS strcat "press " itoa b; 0;;
fun onRelease(i, p, b)= _fooS strcat "release " itoa b; 0;;
fun onDouble(i, p, b)= _fooS strcat "double " itoa b; 0;;
fun onMove(i, p)= _fooS "move"; 0;;
fun make(pixels, tip)=
  set icon = _CRtaskIcon _channel pixels tip;
  _CBtaskIconClick icon @onPress 0;
  _CBtaskIconUClick icon @onRelease 0;
  _CBtaskIconDClick icon @onDouble 0;
  _CBtaskIconMove icon @onMove 0;
  0;;
fun short()= make "aabc" "tip";;
fun clear()= make rep "aa" 300 "clear";;
fun longTip()= make "ab" rep "0123456789" 10;;
fun paint(b, x, y)=
  if y == 20 then b
  else if x == 16 then paint b 0 (y+1)
  else (_PUTpixel24 b x y (x*8*65536 + y*8); paint b (x+1) y);;
fun sampled()= set bmp = paint _CRbitmap _channel 16 20 0 0; set icon = _CRtaskIcon2 _channel bmp "bitmap"; 0;;
fun nils()= said _CRtaskIcon _channel nil "t"; said _CRtaskIcon _channel "ab" nil; said _CRtaskIcon2 _channel nil "t";
  said _SETtaskIconImage nil "ab"; said _SETtaskIconText nil "t"; said _SETtaskIconMenu icon nil; 0;;
fun goneBitmap()= _DSbitmap bmp; said _CRtaskIcon2 _channel bmp "t"; said _SETtaskIconImage2 icon bmp; 0;;
fun newText()= _SETtaskIconText icon "new tip"; 0;;
fun newImage()= _SETtaskIconImage icon "cdcd"; 0;;
fun remove()= said _DStaskIcon icon; said _SETtaskIconImage icon "ab"; _SETtaskIconText icon "after"; 0;;
)";

// 0x7FFF of a 16-bit pixel as the icon's 32-bit colour.
uint32_t Colour(uint16_t p) { return (((p >> 10) & 0x1F) << 19) | (((p >> 5) & 0x1F) << 11) | ((p & 0x1F) << 3); }

// Each test gets its own script machine and main window, which is why its first icon is found
// under id 1 again. The script is built first because the window is then attached to its machine.
class TaskIcons : public ::testing::Test {
 protected:
  void SetUp() override {
    WndSetDesktopSize(1024, 768);
    // Once a process: a second registration of a class fails.
    static const bool registered = RegisterWindowClasses();
    // The static keeps the result of the first registration, so a failure there fails each later
    // test here as well.
    ASSERT_TRUE(registered);
    script_ = std::make_unique<Gfx2DScript>(kIcons);
    main_ = CreateMainWindow("icons", false);
    ASSERT_NE(main_, 0u);
    MainWindowAttach(main_, script_->m());
  }
  Gfx2DScript& s() { return *script_; }
  TrayIconState Icon(uint32_t id) {
    TrayIconState state;
    // A missing icon is reported without stopping the test; the caller then goes on with a default
    // state.
    EXPECT_TRUE(TrayIconOf(main_, id, &state)) << id;
    return state;
  }
  // Dispatches what is queued.
  void Pump() {
    // The marker is posted behind what is already queued and ends the loop when it comes out, so
    // MsgGet is not left waiting on an empty queue. The marker itself is not dispatched.
    constexpr uint32_t kMarker = kMsgUser + 0x3ff;
    ASSERT_TRUE(WndPost(main_, kMarker, 0, 0));
    for (Msg msg; MsgGet(&msg) && msg.message != kMarker;) MsgDispatch(msg);
  }
  std::unique_ptr<Gfx2DScript> script_;
  WndHandle main_ = 0;
};

TEST_F(TaskIcons, IdsFromOneAndThePictureOfAPixelString) {
  ASSERT_EQ(s().Run("short"), 0);
  ASSERT_EQ(s().Run("clear"), 0);
  EXPECT_FALSE(TrayShown());
  // Read after the second icon was made, so this also shows that a new icon leaves the first one's
  // record alone.
  TrayIconState first = Icon(1);
  EXPECT_EQ(first.tip, "tip");
  // "aa" is the transparent colour; "bc" one opaque pixel; past the string
  // pixels of 0, opaque black.
  EXPECT_TRUE(first.picture.Transparent(0, 0));
  EXPECT_FALSE(first.picture.Transparent(1, 0));
  // A transparent pixel has its colour cleared to 0; an opaque black one holds 0 as well, and only
  // the mask tells them apart.
  EXPECT_EQ(first.picture.colours[0], 0u);
  // Pixels are two bytes, low byte first: "bc" is 0x62, 0x63 and so 0x6362. Its five-bit parts 24,
  // 27 and 2 become 0xC0D810.
  EXPECT_EQ(first.picture.colours[1], Colour(0x6362));
  for (int i = 2; i < 256; i++) {
    EXPECT_FALSE(first.picture.Transparent(i % 16, i / 16)) << i;
    EXPECT_EQ(first.picture.colours[i], 0u) << i;
  }
  // All pixels of the first colour, and bytes past 512 ignored.
  TrayIconState clear = Icon(2);
  // The script passes 600 bytes, while 256 pixels of two bytes take 512.
  for (int i = 0; i < 256; i++) {
    EXPECT_TRUE(clear.picture.Transparent(i % 16, i / 16)) << i;
    EXPECT_EQ(clear.picture.colours[i], 0u) << i;
  }
  TrayIconState none;
  EXPECT_FALSE(TrayIconOf(main_, 3, &none));
}

TEST_F(TaskIcons, ABitmapSampledToSixteenBySixteen) {
  ASSERT_EQ(s().Run("sampled"), 0);
  TrayIconState st = Icon(1);
  EXPECT_TRUE(st.picture.Transparent(0, 0));  // the first pixel's colour
  for (int r = 0; r < 16; r++)
    for (int c = r == 0 ? 1 : 0; c < 16; c++) {
      // Column c and row r * 20 / 16: rows 0, 1, 2, 3, 5, 6, 7, 8, 10 ...
      uint32_t expected = (static_cast<uint32_t>(r * 20 / 16 * 8) << 16) | static_cast<uint32_t>(c * 8);
      // The script draws red in the low byte and the picture keeps it in the high one, so the
      // parts change places. Column 3 of row 4 comes from bitmap row 4 * 20 / 16 = 5, drawn as
      // 0x180028 and expected as 0x280018. Steps of 8 leave the low three bits clear, so five bits
      // a colour lose nothing.
      EXPECT_EQ(st.picture.colours[r * 16 + c], expected) << c << "," << r;
    }
}

TEST_F(TaskIcons, TipsAreCutAndChanged) {
  ASSERT_EQ(s().Run("longTip"), 0);
  std::string hundred;
  for (int i = 0; i < 10; i++) hundred += "0123456789";
  EXPECT_EQ(Icon(1).tip, hundred.substr(0, 63));
  ASSERT_EQ(s().Run("newText"), 0);
  EXPECT_EQ(Icon(1).tip, "new tip");
  ASSERT_EQ(s().Run("newImage"), 0);
  EXPECT_TRUE(Icon(1).picture.Transparent(1, 0));  // "cd" twice
  // Past the four bytes the pixels are 0, which differs from the first pixel's colour and so is
  // opaque.
  EXPECT_FALSE(Icon(1).picture.Transparent(2, 0));
}

TEST_F(TaskIcons, MouseMessagesToReflexes) {
  ASSERT_EQ(s().Run("short"), 0);
  struct Case {
    uint32_t message;
    const char* printed;
  } cases[] = {
      {kMsgRButtonDown, "press 1\n"}, {kMsgRButtonUp, "release 1\n"},   {kMsgRButtonDblClk, "double 1\n"},
      {kMsgLButtonDown, "press 0\n"}, {kMsgLButtonUp, "release 0\n"},   {kMsgLButtonDblClk, "double 0\n"},
      {kMsgMouseMove, "move\n"},      {0x0207 /* middle button */, ""},
  };
  for (const Case& c : cases) {
    // The middle button is accepted by the layer too; it just runs no reflex, so its printed text
    // is empty.
    ASSERT_TRUE(TrayTestMouse(main_, 1, c.message));
    Pump();
    EXPECT_EQ(s().Printed(), c.printed) << c.message;
  }
  EXPECT_EQ(s().m()->error, 0);
}

TEST_F(TaskIcons, NilsAndDestroyedBitmaps) {
  // Gives the script the live icon and bitmap that the next two commands need: nils sets a nil
  // menu on a real icon, and goneBitmap destroys bmp before using it.
  ASSERT_EQ(s().Run("sampled"), 0);
  ASSERT_EQ(s().Run("nils"), 0);
  EXPECT_EQ(s().Printed(), "nil\nnil\nnil\nnil\nnil\nnil\n");
  LogCapture log;
  ASSERT_EQ(s().Run("goneBitmap"), 0);
  EXPECT_EQ(s().Printed(), "nil\nnil\n");
  EXPECT_TRUE(log.contains("_CRtaskIcon2 : Bitmap already destroyed")) << log.all();
  EXPECT_TRUE(log.contains("_SETtaskIconImage2 : Bitmap already destroyed")) << log.all();
}

TEST_F(TaskIcons, RemovedIconsStayObjectsWithoutAHandle) {
  ASSERT_EQ(s().Run("short"), 0);
  ASSERT_EQ(s().Run("remove"), 0);
  // _DStaskIcon answers nil; the image change still answers the icon.
  EXPECT_EQ(s().Printed(), "nil\nmade\n");
  TrayIconState st;
  EXPECT_FALSE(TrayIconOf(main_, 1, &st));
  // With the record gone, the layer has no icon to send the click to and answers false.
  EXPECT_FALSE(TrayTestMouse(main_, 1, kMsgLButtonDown));
  // The channel's end runs the destructor once more, which finds nothing to
  // destroy twice.
}

}  // namespace
