// The bitmap natives against ImageMagick's own pictures: gradients exactly,
// the blur by its peak signal-to-noise ratio away from the borders, planes
// split and joined. Pictures cross as raw BGR files (widths a multiple of 4,
// so the rows have no padding).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "bitmap_fixture.h"

namespace {

class ImageMagickTest : public BitmapTest {
 protected:
  void SetUp() override {
    BitmapTest::SetUp();
    char pattern[] = "/tmp/vesk-imagemagick-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::system(("rm -rf " + dir_).c_str());
    BitmapTest::TearDown();
  }
  std::string File(const std::string& name) { return dir_ + "/" + name; }
  // The command's standard output and error.
  std::string Run(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return out;
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
    return out;
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(File(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The raw picture `name` of w x h, read by ImageMagick.
  std::string Raw(const std::string& name, int w, int h) {
    return "-size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 bgr:" + File(name);
  }
  // compare's metric between two raw pictures of w x h, cut to the area.
  double Metric(const char* metric, const std::string& a, const std::string& b, int w, int h,
                const std::string& area = "") {
    std::string crop = area.empty() ? "" : " -crop " + area;
    Run("convert " + Raw(a, w, h) + crop + " " + File("a.png"));
    Run("convert " + Raw(b, w, h) + crop + " " + File("b.png"));
    std::string out =
        Run(std::string("compare -metric ") + metric + " " + File("a.png") + " " + File("b.png") + " null:");
    return out.rfind("inf", 0) == 0 ? INFINITY : std::atof(out.c_str());
  }
  // ImageMagick's rose, resized, into a new bitmap.
  int32_t Rose(int w, int h) {
    Run("convert rose: -resize " + std::to_string(w) + "x" + std::to_string(h) + "! -depth 8 bgr:" + File("rose.bgr"));
    std::string bytes = Read("rose.bgr");
    EXPECT_EQ(bytes.size(), static_cast<size_t>(w * h * 3)) << "ImageMagick's convert is needed";
    int32_t b = Make24(w, h);
    Call("_SETbitmap", {Arg::Held(b), bytes});
    return b;
  }

 private:
  std::string dir_;
};
INSTANTIATE_NATIVE_TEST(ImageMagickTest);

TEST_P(ImageMagickTest, GradientsMatchImageMagicksGradient) {
  int32_t across = Make24(256, 1);
  Call("_DRAWgradient", {Arg::Held(across), I(0), I(0), I(256), I(1), I(0), I(0x0000FF), I(0)});
  Write("across.bgr", Bytes(across));
  Run("convert -size 1x256 gradient:black-red -rotate -90 -depth 8 bgr:" + File("ref.bgr"));
  EXPECT_EQ(Metric("AE", "across.bgr", "ref.bgr", 256, 1), 0);

  // Top to bottom (90) and bottom to top (270), within one level.
  Run("convert -size 4x256 gradient:black-red -depth 8 bgr:" + File("down.ref"));
  Run("convert -size 4x256 gradient:black-red -flip -depth 8 bgr:" + File("up.ref"));
  for (auto [angle, ref] : {std::pair{90, "down.ref"}, {270, "up.ref"}}) {
    int32_t b = Make24(4, 256);
    Call("_DRAWgradient", {Arg::Held(b), I(0), I(0), I(4), I(256), I(0), I(0x0000FF), I(angle)});
    Write("mine.bgr", Bytes(b));
    std::string mine = Read("mine.bgr"), theirs = Read(ref);
    ASSERT_EQ(mine.size(), theirs.size());
    for (size_t i = 0; i < mine.size(); i++)
      ASSERT_LE(std::abs(static_cast<uint8_t>(mine[i]) - static_cast<uint8_t>(theirs[i])), 1) << angle << " " << i;
  }
}

// Figures filled in red on black equal ImageMagick's unantialiased drawing
// but for pixels on the reference's edges (an 8-neighbour of another colour).
// ImageMagick's rectangles take whole pixels; its curves and polygons put a
// pixel's centre on whole coordinates, ours on halves, and fill a little
// wider.
TEST_P(ImageMagickTest, FiguresMatchImageMagicksDrawingButForEdgePixels) {
  constexpr int w = 32, h = 32;
  const struct {
    const char* draw;
    std::vector<Arg> args;
    const char* native;
  } cases[] = {
      {"rectangle 3,4 20,11", {I(3), I(4), I(18), I(8), I(1), I(1), I(0x0000FF), I(1), I(0x0000FF)}, "_DRAWrectangle"},
      {"ellipse 15.5,14.5 11.5,11.5 0,360",
       {I(16), I(15), I(12), I(1), I(1), I(0x0000FF), I(1), I(0x0000FF)},
       "_DRAWcircle"},
      {"polygon 15.5,0.5 25.5,29.5 0.5,10.5 30.5,10.5 5.5,29.5",
       {I(5), T({T({I(16), I(1)}), T({I(26), I(30)}), T({I(1), I(11)}), T({I(31), I(11)}), T({I(6), I(30)})}), I(1),
        I(0), I(0), I(1), I(0x0000FF)},
       "_DRAWpoly24"},
  };
  for (const auto& c : cases) {
    int32_t b = Make24(w, h);
    std::vector<Arg> args{Arg::Held(b)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Call(c.native, args);
    std::string mine = Bytes(b);
    Run(std::string("convert -size 32x32 xc:black +antialias -fill red -stroke none -draw 'fill-rule evenodd ") +
        c.draw + "' -depth 8 bgr:" + File("ref.bgr"));
    std::string theirs = Read("ref.bgr");
    ASSERT_EQ(theirs.size(), mine.size()) << "ImageMagick's convert is needed";
    auto red = [&](const std::string& p, int x, int y) { return p[(y * w + x) * 3 + 2] != 0; };
    int differing = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        if (red(mine, x, y) == red(theirs, x, y)) continue;
        differing++;
        bool edge = false;
        for (int dy = -1; dy <= 1; dy++)
          for (int dx = -1; dx <= 1; dx++) {
            int u = x + dx, v = y + dy;
            if (u >= 0 && v >= 0 && u < w && v < h && red(theirs, u, v) != red(theirs, x, y)) edge = true;
          }
        EXPECT_TRUE(edge) << c.draw << " at " << x << "," << y;
      }
    EXPECT_LT(differing, 64) << c.draw;
  }
}

TEST_P(ImageMagickTest, BlurIsImageMagicksGaussian) {
  constexpr int w = 64, h = 48;
  for (int radius : {2, 5}) {
    int32_t b = Rose(w, h);
    Write("rose.bgr", Bytes(b));
    Call("_BLURbitmap", {Arg::Held(b), I(0), I(0), I(w), I(h), I(radius), I(radius)});
    Write("mine.bgr", Bytes(b));
    double sigma = (radius + 1) / std::sqrt(2 * std::log(255.0));
    char blur[64];
    std::snprintf(blur, sizeof blur, " -gaussian-blur 0x%.4f ", sigma);
    Run("convert " + Raw("rose.bgr", w, h) + blur + "-depth 8 bgr:" + File("ref.bgr"));
    std::snprintf(blur, sizeof blur, " -gaussian-blur 0x%.4f ", sigma * 1.3);
    Run("convert " + Raw("rose.bgr", w, h) + blur + "-depth 8 bgr:" + File("wider.bgr"));
    std::string inner = "40x24+12+12";
    double psnr = Metric("PSNR", "mine.bgr", "ref.bgr", w, h, inner);
    double wrong = Metric("PSNR", "wider.bgr", "ref.bgr", w, h, inner);
    EXPECT_GT(psnr, 40) << "radius " << radius;
    // A wrong sigma is much further away than the recursion's error.
    EXPECT_GT(psnr, wrong + 6) << "radius " << radius;
  }
}

TEST_P(ImageMagickTest, PlanesSplitAndJoinedGiveThePictureBack) {
  int32_t b = Rose(32, 24);
  Write("rose.bgr", Bytes(b));
  int32_t planes = Keep(CallNative(m, N("_GETbitmapBGR"), {kChannel, Arg::Held(b)}));
  int32_t joined = Make24(32, 24);
  Call("_SETbitmapBGR", {Arg::Held(joined), Arg::Held(planes)});
  Write("joined.bgr", Bytes(joined));
  EXPECT_EQ(Metric("AE", "rose.bgr", "joined.bgr", 32, 24), 0);
}

}  // namespace
