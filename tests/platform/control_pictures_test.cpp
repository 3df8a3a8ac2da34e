// How controls look: buttons up, pressed and focused, checked boxes and
// radio buttons, a bitmap button and a tooltip, each drawn into its pixels
// and compared with a small committed picture by ImageMagick, allowing a few
// pixels of difference. VESK_WRITE_PICTURES=1 writes the pictures instead.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/controls/controls.h"
#include "platform/controls/tooltip.h"
#include "platform/display/compose.h"
#include "platform/drawing/dib.h"
#include "platform/handles/address_table.h"
#include "platform/messages/input.h"

namespace {

// Pixels that may differ (anti-aliased glyph edges of another FreeType).
constexpr int kTolerance = 8;

// VESK_TEST_PICTURES has to be defined by the build as a string naming the folder of the committed
// pictures.
std::string Pictures() { return std::string(VESK_TEST_PICTURES); }

// The client pixels as a binary PPM.
void WritePpm(const Surface& s, const std::string& path) {
  // Binary mode matters, since the pixel bytes follow the text header unchanged.
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "P6\n%d %d\n255\n", s.width(), s.height());
  for (int y = 0; y < s.height(); y++)
    for (int x = 0; x < s.width(); x++) {
      // The surface keeps red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, while PPM
      // wants the bytes red first: 0x00FF8000 is written as FF 80 00. The top byte is dropped.
      uint32_t p = s.At(x, y);
      uint8_t rgb[3] = {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
      std::fwrite(rgb, 1, 3, f);
    }
  std::fclose(f);
}

// The number of pixels that differ from the committed picture.
int Differing(WndHandle window, const std::string& name) {
  // Painting is brought up to date first, so that the pixels show the state the test has just set.
  WndUpdate(window);
  Surface* s = WndClientPixels(window);
  if (s == nullptr) return -1;
  // The process id keeps test processes running side by side from overwriting each other's files.
  std::string now = "/tmp/vesk_picture_" + std::to_string(getpid()) + "_" + name + ".ppm";
  WritePpm(*s, now);
  std::string picture = Pictures() + "/" + name + ".png";
  // Writing mode replaces the committed picture and answers 0 differences, so a run in this mode
  // compares nothing.
  if (const char* write = std::getenv("VESK_WRITE_PICTURES"); write != nullptr && write[0] == '1') {
    std::system(("convert " + now + " " + picture).c_str());
    std::remove(now.c_str());
    return 0;
  }
  // ImageMagick prints the metric on the error stream, which popen does not read, hence the
  // redirection. AE counts the differing pixels, and null: discards the difference image.
  std::string command = "compare -metric AE " + picture + " " + now + " null: 2>&1";
  FILE* p = popen(command.c_str(), "r");
  char out[64] = {};
  if (p == nullptr || std::fgets(out, sizeof out, p) == nullptr) out[0] = 0;
  if (p != nullptr) pclose(p);
  std::remove(now.c_str());
  return out[0] >= '0' && out[0] <= '9' ? std::atoi(out) : -1;
}

// Holds a visible parent for the control being drawn. The parent is a group box, so one class
// registration serves both it and its children.
class ControlPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ControlsRegisterClasses());
    // Pointer, button and key state outlives a single test, so it is cleared before the window is
    // made.
    InputReset();
    WndCreateInfo info;
    info.class_name = kButtonClass;
    info.style = kButtonGroupBox | kStyleVisible;
    info.x = 0, info.y = 0, info.width = 300, info.height = 200;
    parent_ = WndCreateWindow(info);
  }
  void TearDown() override { WndDestroy(parent_); }
  WndHandle Make(uint32_t style, const char* text, int width, int height) {
    WndCreateInfo info;
    info.class_name = kButtonClass;
    info.text = text;
    info.style = kStyleChild | kStyleVisible | style;
    // Children share one position, so a test destroys its button before making the next.
    info.x = 10, info.y = 10, info.width = width, info.height = height;
    info.parent = parent_;
    return WndCreateWindow(info);
  }
  WndHandle parent_ = 0;
};

// A row names its picture and brings a fresh button into the state to be drawn. The lambdas
// capture nothing, which lets them convert to the plain function pointer.
TEST_F(ControlPictures, ButtonsInTheirStates) {
  struct Case {
    const char* name;
    uint32_t style;
    const char* text;
    int width, height;
    void (*state)(WndHandle);
  } cases[] = {
      {"push_up", kButtonPush, "OK", 60, 24, [](WndHandle) {}},
      {"push_pressed", kButtonPush, "OK", 60, 24,
       [](WndHandle b) { WndSend(b, kMsgLButtonDown, kKeyLeftButton, (5 << 16) | 5); }},
      {"push_focused", kButtonPush, "OK", 60, 24, [](WndHandle b) { WndSetFocus(b); }},
      {"default_push", kButtonDefaultPush, "Go", 60, 24, [](WndHandle) {}},
      {"check_checked", kButtonAutoCheckBox, "Box", 70, 20,
       [](WndHandle b) { WndSend(b, kMsgButtonSetCheck, kButtonChecked, 0); }},
      {"radio_checked", kButtonAutoRadio, "One", 70, 20,
       [](WndHandle b) { WndSend(b, kMsgButtonSetCheck, kButtonChecked, 0); }},
  };
  for (const Case& c : cases) {
    WndHandle b = Make(c.style, c.text, c.width, c.height);
    c.state(b);
    EXPECT_LE(Differing(b, c.name), kTolerance) << c.name;
    // The pressed case never gets a button-up, so the mouse capture is let go here before the
    // window is destroyed.
    WndReleaseCapture();
    WndDestroy(b);
  }
}

TEST_F(ControlPictures, ABitmapButtonAndATooltip) {
  uint8_t grey[256][4] = {};
  uint32_t dib = DibCreate(12, 8, 24, grey);
  DibSection* d = DibGet(dib);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 12; x++) {
      // Rows are stepped by the pitch, which can be larger than the 3 * 12 = 36 bytes of pixels
      // when rows are padded.
      uint8_t* p = d->bits + y * d->pitch + 3 * x;
      // The values stay within a byte (at most 11 * 20 = 220 and 7 * 30 = 210), and they differ
      // along both axes, so a flipped or mirrored image would show.
      p[0] = static_cast<uint8_t>(x * 20), p[1] = static_cast<uint8_t>(y * 30), p[2] = 200;
    }
  WndHandle b = Make(kButtonPush | kButtonBitmap, "", 40, 24);
  WndSend(b, kMsgButtonSetImage, kImageBitmap, static_cast<intptr_t>(dib));
  EXPECT_LE(Differing(b, "bitmap_button"), kTolerance);
  WndDestroy(b);
  // Deleted only after the button that draws it is gone.
  DibDelete(dib);

  WndHandle tool = Make(kButtonPush, "Tool", 60, 24);
  WndCreateInfo info;
  info.class_name = kTooltipClass;
  info.style = kStylePopup | kTooltipAlwaysTip;
  WndHandle tip = WndCreateWindow(info);
  TooltipTool t{kTooltipSubclass, tool, 0, Rect{0, 0, 60, 24}, "Saves the file"};
  // The message carries a 32-bit table handle in place of the pointer to t. The entry must exist
  // during the send and is taken out straight afterwards.
  uint32_t h = AddressTableAdd(&t);
  WndSend(tip, kMsgTooltipAddTool, 0, static_cast<intptr_t>(h));
  AddressTableRemove(h);
  int x = 5, y = 5;
  WndClientToScreen(tool, &x, &y);
  InputPointer(x, y);
  // Sending the hover timer by hand shows the tip without waiting. The pointer must already be
  // over the tool.
  WndSend(tip, kMsgTimer, kTooltipHoverTimer, 0);
  ASSERT_TRUE(WndIsVisible(tip));
  EXPECT_LE(Differing(tip, "tooltip"), kTolerance);
  WndDestroy(tip);
  WndDestroy(tool);
}

}  // namespace
