// PRINTER.pkg: pages printed to the PDF directory read back by pdftoppm at
// the printer's resolution, the refusals, and lines written to a file
// standing for the line printer.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap_fixture.h"

namespace {

namespace fs = std::filesystem;

class Printer : public BitmapTest {
 protected:
  void SetUp() override {
    BitmapTest::SetUp();
    root_ = fs::temp_directory_path() / ("vesk-printer-" + std::to_string(getpid()));
    fs::create_directories(root_ / "pages");
    setenv("VESK_PRINT_DIR", (root_ / "pages").c_str(), 1);
    // No print server answers.
    setenv("CUPS_SERVER", (root_ / "no-cupsd").c_str(), 1);
    setenv("VESK_LINE_PRINTER", (root_ / "lp0").c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"VESK_PRINT_DIR", "CUPS_SERVER", "VESK_LINE_PRINTER"}) unsetenv(name);
    fs::remove_all(root_);
    BitmapTest::TearDown();
  }
  std::vector<fs::path> Pages() {
    std::vector<fs::path> pages;
    for (const auto& e : fs::directory_iterator(root_ / "pages")) pages.push_back(e.path());
    return pages;
  }
  fs::path root_;
};
INSTANTIATE_NATIVE_TEST(Printer);

// The bounds of the page's dark pixels within the 600 dpi crop at (x0, y0).
struct Bounds {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Bounds DarkBounds(const fs::path& pdf, const fs::path& out, int x0, int y0, int w, int h) {
  std::string command = "pdftoppm -r 600 -gray -x " + std::to_string(x0) + " -y " + std::to_string(y0) + " -W " +
                        std::to_string(w) + " -H " + std::to_string(h) + " '" + pdf.string() + "' > '" + out.string() +
                        "'";
  Bounds b;
  if (std::system(command.c_str()) != 0) return b;
  std::ifstream in(out, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, max = 0;
  in >> magic >> width >> height >> max;
  in.get();
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height);
  in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      if (pixels[static_cast<size_t>(y) * width + x] < 128) {
        b.left = std::min(b.left, x + x0);
        b.top = std::min(b.top, y + y0);
        b.right = std::max(b.right, x + x0 + 1);
        b.bottom = std::max(b.bottom, y + y0 + 1);
      }
  return b;
}

TEST_P(Printer, PlacesTheBitmapInTenthsOfAMillimetre) {
  int32_t b = Make24(10, 5);
  Call("_FILLbitmap", {Arg::Held(b), I(0x202020)});
  NativeFunction print = N("_printBitmap");
  EXPECT_NE(ShowCall(m, print, {Arg::Held(b), kNilArg, I(100), I(100), I(1000), I(500)}), "nil");
  std::vector<fs::path> pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].extension(), ".pdf");
  // 236 pixels in, 2362 by 1181: edges within a pixel of the rounding.
  Bounds d = DarkBounds(pages[0], root_ / "page.pgm", 200, 200, 2500, 1300);
  EXPECT_NEAR(d.left, 236, 1);
  EXPECT_NEAR(d.top, 236, 1);
  EXPECT_NEAR(d.right - d.left, 2362, 1);
  EXPECT_NEAR(d.bottom - d.top, 1181, 1);
}

TEST_P(Printer, RefusalsPrintNothing) {
  int32_t b = Make24(4, 4);
  NativeFunction print = N("_printBitmap");
  LogCapture log;
  for (int nil = 0; nil < 6; nil++) {
    if (nil == 1) continue;  // the printer name may be nil
    std::vector<Arg> args = {Arg::Held(b), kNilArg, I(0), I(0), I(10), I(10)};
    args[static_cast<size_t>(nil)] = kNilArg;
    EXPECT_EQ(ShowCall(m, print, args), "nil") << nil;
  }
  // A named printer goes to the print server, which is not there.
  EXPECT_EQ(ShowCall(m, print, {Arg::Held(b), "office", I(0), I(0), I(10), I(10)}), "nil");
  EXPECT_NE(log.at(LogDebug).find("End Doc Error\n"), std::string::npos);
  // Without the directory or a server there is no default printer.
  unsetenv("VESK_PRINT_DIR");
  EXPECT_EQ(ShowCall(m, print, {Arg::Held(b), kNilArg, I(0), I(0), I(10), I(10)}), "nil");
  EXPECT_TRUE(Pages().empty());
}

TEST_P(Printer, LinesGoToThePort) {
  NativeFunction line = N("_lineprint"), page = N("_lineprintff");
  LogCapture log;
  // No port: nil and the port's line.
  EXPECT_EQ(ShowCall(m, line, {"abc"}), "nil");
  EXPECT_EQ(log.at(LogAlways), "impossible d'ouvrir l'imprimante LPT1\n");
  std::ofstream(root_ / "lp0").flush();
  CheckNativeCases(m, {
                          {"line", line, {"abc"}, "\"abc\""},
                          {"page", page, {"de"}, "\"de\""},
                          {"nil", line, {kNilArg}, "nil"},
                      });
  std::ifstream in(root_ / "lp0", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "abcde\f");
}

}  // namespace
