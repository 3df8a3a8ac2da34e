// Program icons of bitmap.pkg: a program of the external-program list, its
// desktop entry and its PNG in the icon theme of a data folder the test makes
// (XDG_DATA_DIRS), drawn with its alpha or measured.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gfx2d/gfx2d_fixture.h"
#include "win/external_programs.h"

namespace {

namespace fs = std::filesystem;

const char kIcons[] = R"(
typeof bmp = ObjBitmap;;
fun say(s)= _fooS s; 0;;
fun both(a, b)= _fooS strcat itoa a strcat " " itoa b; 0;;
fun pair(p)= if p == nil then say "nil" else let p -> [a b] in both a b;;
fun canvas()= set bmp = _FILLbitmap _CRbitmap _channel 40 40 0xff0000; 0;;
fun draw(name, n, x, y)= if nil == _drawIconExe nil name bmp n x y then say "nil" else say "drawn";;
fun drawIn(section, name)= if nil == _drawIconExe section name bmp 0 0 0 then say "nil" else say "drawn";;
fun info(name, n)= pair _infoIconExe nil name n;;
fun pixel(x, y)= _fooS itoa _GETpixel24 bmp x y; 0;;
fun destroyed()= _DSbitmap bmp; draw "editor" 0 0 0;;
)";

class ProgramIcons : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vesk_icons_" + std::to_string(getpid()));
    fs::create_directories(root_ / "share/applications");
    fs::create_directories(root_ / "share/icons/hicolor/32x32/apps");
    fs::create_directories(root_ / "share/icons/hicolor/16x16/mimetypes");
    std::ofstream(root_ / "share/applications/texteditor.desktop")
        << "[Desktop Entry]\nName=Editor\nExec=/opt/editor/bin/edit %F\nIcon=editor-icon\n"
        << "[Desktop Action New]\nIcon=other\n";
    // Left half opaque green, right half transparent; the file type's icon
    // of executables a 16 by 16 blue square.
    std::string apps = (root_ / "share/icons/hicolor/32x32/apps/editor-icon.png").string();
    std::string types = (root_ / "share/icons/hicolor/16x16/mimetypes/application-x-executable.png").string();
    ASSERT_EQ(
        std::system(("convert -size 32x32 xc:none -fill '#00ff00' -draw 'rectangle 0,0 15,31' PNG32:" + apps).c_str()),
        0);
    ASSERT_EQ(std::system(("convert -size 16x16 xc:'#0000ff' PNG32:" + types).c_str()), 0);
    setenv("XDG_DATA_DIRS", (root_ / "share").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "none").c_str(), 1);
    ExternalProgramAdd(true, "tools", "editor", "/opt/editor/bin/edit %1");
    ExternalProgramAdd(true, "tools", "shell", "/bin/sh -c true");
    ExternalProgramAdd(true, "tools", "bare", "/nowhere/bare");
  }
  void TearDown() override {
    ExternalProgramsFree();
    fs::remove_all(root_);
  }
  fs::path root_;
};

TEST_F(ProgramIcons, TheEntrysIconDrawnWithItsAlphaAndMeasured) {
  Gfx2DScript s(kIcons);
  ASSERT_EQ(s.Run("canvas"), 0);
  ASSERT_EQ(s.Run("draw \"editor\" 0 4 4"), 0);
  EXPECT_EQ(s.Printed(), "drawn\n");
  // Opaque pixels are the icon's, transparent ones keep the bitmap (blue).
  ASSERT_EQ(s.Run("pixel 5 5"), 0);
  ASSERT_EQ(s.Run("pixel 1c 5"), 0);
  ASSERT_EQ(s.Run("pixel 2 2"), 0);
  EXPECT_EQ(s.Printed(),
            std::to_string(0x00ff00) + "\n" + std::to_string(0xff0000) + "\n" + std::to_string(0xff0000) + "\n");
  ASSERT_EQ(s.Run("info \"editor\" 0"), 0);
  EXPECT_EQ(s.Printed(), "32 32\n");
  ASSERT_EQ(s.Run("drawIn \"tools\" \"editor\""), 0);
  ASSERT_EQ(s.Run("drawIn \"games\" \"editor\""), 0);
  EXPECT_EQ(s.Printed(), "drawn\nnil\n");
}

TEST_F(ProgramIcons, OneIconAnEntryAndTheFileTypesIconForIconZero) {
  Gfx2DScript s(kIcons);
  ASSERT_EQ(s.Run("canvas"), 0);
  struct Case {
    const char* command;
    const char* printed;
  } cases[] = {
      {"info \"editor\" 1", "nil\n"},
      {"draw \"editor\" 1 0 0", "nil\n"},
      {"info \"missing\" 0", "nil\n"},
      // No entry for the shell: an executable's icon.
      {"info \"shell\" 0", "16 16\n"},
      // Not a file at all: nothing for its type either.
      {"info \"bare\" 0", "nil\n"},
      {"info \"bare\" 2", "nil\n"},
      {"destroyed", "nil\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(s.Run(c.command), 0) << c.command;
    EXPECT_EQ(s.Printed(), c.printed) << c.command;
  }
}

}  // namespace
