// PRINTER.pkg: pages printed to the PDF directory read back by pdftoppm at
// the printer's resolution, the refusals, and lines written to a file
// standing for the line printer.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap_fixture.h"
#include "gfx2d/loop_scripts.h"
#include "kernel/toplevel/script.h"
#include "platform/dialogs/dialog_boxes.h"

namespace {

namespace fs = std::filesystem;

// Drives the bitmap and line printing natives against printers that exist only as files, and reads
// back what lands there. Printer points three environment variables into a directory named by the
// process id, so a page becomes a file under pages, a line goes to lp0 and the CUPS socket is
// absent; TestCupsd replaces that socket with a live daemon for one test. PrintDialog reaches the
// same printing through a script and a queued dialog answer, so its page appears only once
// messages are pumped. DarkBounds turns a finished PDF into pixel edges that both fixtures
// compare.
class Printer : public BitmapTest {
 protected:
  void SetUp() override {
    BitmapTest::SetUp();
    root_ = fs::temp_directory_path() / ("vesk-printer-" + std::to_string(getpid()));
    fs::create_directories(root_ / "pages");
    setenv("VESK_PRINT_DIR", (root_ / "pages").c_str(), 1);
    // No print server answers.
    setenv("CUPS_SERVER", (root_ / "no-cupsd").c_str(), 1);
    // The path is only named here, not created: LinesGoToThePort needs the port to be missing at
    // its first call.
    setenv("VESK_LINE_PRINTER", (root_ / "lp0").c_str(), 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so settings left behind would send a later
    // test's output to a directory that is about to be removed.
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
  // The start values are an empty box turned inside out, so the first dark pixel replaces all
  // four. Right and bottom are exclusive, which makes right - left a width.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
// Renders the crop to a binary greyscale image and scans it. The results have x0 and y0 added
// back, so they are page coordinates and do not depend on the crop chosen. A failed command or a
// page with no dark pixel returns the inside-out box, which no expected edge matches.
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
  // Exactly one whitespace byte separates the header from the pixels. Skipping more could swallow
  // a first pixel whose value happens to be a whitespace code.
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
  // The fill is a grey of 32, well under the threshold of 128 in DarkBounds, so the whole bitmap
  // counts as dark against the paper.
  Call("_FILLbitmap", {Arg::Held(b), I(0x202020)});
  NativeFunction print = N("_printBitmap");
  // The last four numbers are x, y, width and height in tenths of a millimetre. At 600 dpi, 1000
  // is 100 mm, or 100 / 25.4 * 600 = 2362 pixels; 500 gives 1181 and the offset of 100 gives 236.
  EXPECT_NE(ShowCall(m, print, {Arg::Held(b), kNilArg, I(100), I(100), I(1000), I(500)}), "nil");
  std::vector<fs::path> pages = Pages();
  // Fatal on a mismatch, because the next lines index pages[0].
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
  // Each pass starts from a full set of valid arguments and makes one of them nil, so a refusal
  // can only come from that argument.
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
  // Pages() reads the directory by its path and not through the variable, so it still sees pages
  // printed before the variable was unset.
  EXPECT_TRUE(Pages().empty());
}

TEST_P(Printer, LinesGoToThePort) {
  NativeFunction line = N("_lineprint"), page = N("_lineprintff");
  LogCapture log;
  // No port: nil and the port's line.
  EXPECT_EQ(ShowCall(m, line, {"abc"}), "nil");
  EXPECT_EQ(log.at(LogAlways), "impossible d'ouvrir l'imprimante LPT1\n");
  // Creates the empty file that stands for a port that can be opened. It has to follow the two
  // checks above, which rely on its absence.
  std::ofstream(root_ / "lp0").flush();
  CheckNativeCases(m, {
                          {"line", line, {"abc"}, "\"abc\""},
                          {"page", page, {"de"}, "\"de\""},
                          {"nil", line, {kNilArg}, "nil"},
                      });
  std::ifstream in(root_ / "lp0", std::ios::binary);
  // The calls share one file and each adds to its end: abc, then de with the form feed of the page
  // variant. The nil line leaves no byte.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "abcde\f");
}

// A cupsd of the test's own, on its own socket, with a file: queue; it is
// stopped at the end.
class TestCupsd {
 public:
  explicit TestCupsd(const fs::path& dir) : dir_(dir) {
    fs::create_directories(dir_);
    for (const char* sub : {"spool", "tmp", "cache", "state", "out"}) fs::create_directories(dir_ / sub);
    fs::permissions(dir_, fs::perms::all);
    fs::permissions(dir_ / "out", fs::perms::all);
    const std::string d = dir_.string();
    std::ofstream(dir_ / "cupsd.conf") << "Listen " << d << "/cups.sock\nLogLevel info\nWebInterface No\n"
                                       << "Browsing No\n<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                                       << "<Policy default>\n<Limit All>\nOrder allow,deny\nAllow all\n</Limit>\n"
                                       << "</Policy>\n";
    std::ofstream(dir_ / "cups-files.conf")
        << "FileDevice Yes\nServerRoot " << d << "\nRequestRoot " << d << "/spool\nTempDir " << d << "/tmp\nCacheDir "
        << d << "/cache\nStateDir " << d << "/state\nErrorLog " << d << "/error_log\nAccessLog " << d
        << "/access_log\nPageLog " << d << "/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n";
    pid_ = fork();
    if (pid_ == 0) {
      // With -f the daemon stays in the foreground, so pid_ remains the process that the
      // destructor signals and waits for.
      execlp("cupsd", "cupsd", "-f", "-c", (d + "/cupsd.conf").c_str(), "-s", (d + "/cups-files.conf").c_str(),
             static_cast<char*>(nullptr));
      // Reached only when the exec fails. _exit ends the child without running the exit handlers
      // and stream flushes it shares with the test process.
      _exit(127);
    }
    // Replaces the absent socket set by the fixture. It must come before lpadmin runs, since that
    // command finds the daemon through this variable.
    setenv("CUPS_SERVER", (d + "/cups.sock").c_str(), 1);
    // Polls for up to 100 * 50 ms = 5 s. If the daemon could not be started the full wait passes
    // and ready_ stays false.
    for (int i = 0; i < 100 && !fs::exists(dir_ / "cups.sock"); i++) usleep(50000);
    // The queue is raw, so the job's bytes reach the file without conversion. lpadmin is not tried
    // when the socket never appeared.
    ready_ = fs::exists(dir_ / "cups.sock") &&
             std::system(("lpadmin -p vesktest -E -v file://" + d + "/out/page.pdf -m raw 2>/dev/null").c_str()) == 0;
  }
  ~TestCupsd() {
    // A failed fork leaves -1 here, and kill with -1 would signal every process the user may
    // signal. The wait reaps the child, so it has stopped before its directory is removed.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  std::string ErrorLog() {
    std::ifstream in(dir_ / "error_log");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // The page log's lines, once the job of the queue has completed
  // (bounded wait).
  std::string Completed() {
    std::string log;
    // Reads the whole log again on each pass and gives up after about 5 s. The caller then gets
    // whatever was read, perhaps nothing, and its own check fails.
    for (int i = 0; i < 100 && log.find("vesktest") == std::string::npos; i++) {
      usleep(50000);
      std::ifstream in(dir_ / "page_log");
      log.assign((std::istreambuf_iterator<char>(in)), {});
    }
    return log;
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

TEST_P(Printer, ANamedPrinterGoesThroughCups) {
  // A local of the test body, so the daemon is stopped before TearDown deletes the directory it
  // writes in.
  TestCupsd cupsd(root_ / "cups");
  if (!cupsd.ready()) GTEST_SKIP() << "cupsd cannot start here";
  int32_t b = Make24(10, 5);
  EXPECT_NE(ShowCall(m, N("_printBitmap"), {Arg::Held(b), "vesktest", I(100), I(100), I(1000), I(500)}), "nil");
  EXPECT_NE(cupsd.Completed().find("vesktest"), std::string::npos) << cupsd.ErrorLog();
  EXPECT_TRUE(Pages().empty());  // not the default printer's directory
}

// The print dialog answered from the dialogs group's queue: the chosen
// printer prints the page once the answer comes; a cancel or a bitmap gone
// by then prints nothing.
class PrintDialog : public LoopScripts {
 protected:
  PrintDialog() : LoopScripts("printing") {}
  void SetUp() override {
    LoopScripts::SetUp();
    fs::create_directories(dir_ / "pages");
    setenv("VESK_PRINT_DIR", (dir_ / "pages").c_str(), 1);
    setenv("CUPS_SERVER", (dir_ / "no-cupsd").c_str(), 1);
    // ask returns as soon as the dialog is requested. With a nonzero argument it also destroys the
    // bitmap at once, which leaves the pending answer without anything to print.
    LoadSource("print.pkg",
               "typeof B = ObjBitmap;;\n"
               "fun ask(destroy)= set B = _CRbitmap _channel 10 5; _FILLbitmap B 0x202020;\n"
               "  _fooS if (_printBitmapDlg B nil 100 100 1000 500) == nil then \"nil\" else \"asked\";\n"
               "  if destroy then (_DSbitmap B; 0) else 0;;\n"
               "fun refusals()= let _CRbitmap _channel 4 4 -> b in (\n"
               "  _fooS if (_printBitmapDlg b nil nil 0 10 10) == nil then \"nil x\" else \"x\";\n"
               "  _fooS if (_printBitmapDlg nil nil 0 0 10 10) == nil then \"nil bitmap\" else \"b\"; 0);;\n");
  }
  void TearDown() override {
    for (const char* name : {"VESK_PRINT_DIR", "CUPS_SERVER"}) unsetenv(name);
    LoopScripts::TearDown();
  }
  size_t Pages() {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir_ / "pages")) n += e.path().extension() == ".pdf";
    return n;
  }
};

TEST_F(PrintDialog, TheChosenPrinterPrintsWhenTheAnswerComes) {
  DialogAnswer chosen;
  chosen.ok = true;
  chosen.paths = {"directory"};  // the default printer, the PDF directory
  // The answer has to be queued before the script asks, because an empty queue counts as a cancel.
  DialogBoxQueueAnswer(chosen);
  LogCapture log;
  ASSERT_EQ(ScriptRun(m, "ask 0"), 0);
  // Nothing may be printed inside the native itself; the page belongs to the later answer.
  EXPECT_EQ(Pages(), 0u);
  PumpUntilLogged(log, LogAlways, "DeleteDC");
  EXPECT_EQ(log.at(LogInfo), "asked\n");
  ASSERT_EQ(Pages(), 1u);
  fs::path page = fs::directory_iterator(dir_ / "pages")->path();
  Bounds d = DarkBounds(page, dir_ / "page.pgm", 200, 200, 2500, 1300);
  EXPECT_NEAR(d.left, 236, 1);
  EXPECT_NEAR(d.right - d.left, 2362, 1);
  EXPECT_NEAR(d.bottom - d.top, 1181, 1);
}

TEST_F(PrintDialog, ACancelOrAGoneBitmapPrintsNothing) {
  LogCapture log;
  ASSERT_EQ(ScriptRun(m, "refusals"), 0);
  EXPECT_EQ(log.at(LogInfo), "nil x\nnil bitmap\n");
  // Kept ahead of the queued answer below, so that this request finds the queue empty.
  ASSERT_EQ(ScriptRun(m, "ask 0"), 0);  // the queue is empty: cancelled
  PumpUntilLogged(log, LogAlways, "ERR PrintDLG\n");
  DialogAnswer chosen;
  chosen.ok = true;
  chosen.paths = {"directory"};
  DialogBoxQueueAnswer(chosen);
  ASSERT_EQ(ScriptRun(m, "ask 1"), 0);
  PumpUntilLogged(log, LogDebug, "the bitmap is gone, nothing printed\n");
  EXPECT_EQ(Pages(), 0u);
}

}  // namespace
