// The bitmap natives against ImageMagick's own pictures: gradients exactly,
// the blur by its peak signal-to-noise ratio away from the borders, planes
// split and joined. Pictures cross as raw BGR files (widths a multiple of 4,
// so the rows have no padding).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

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
  void Write(const std::string& name, const std::string& bytes) { std::ofstream(File(name), std::ios::binary) << bytes; }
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
    std::string out = Run(std::string("compare -metric ") + metric + " " + File("a.png") + " " + File("b.png") +
                          " null:");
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
