// Shapes and text drawn on surfaces: in software mode by the 2D plug-in's
// natives on the surface's bitmap, in hardware mode with OpenGL (read back
// through a copy into a bitmap).
#include <gtest/gtest.h>

#include "kivgl/kivgl_fixture.h"

namespace {

constexpr int kSize = 32;
constexpr int32_t kSolid = 1, kInvisible = 2;
// Surface colours: red in the low byte.
constexpr int32_t kRed = 0x0000ff, kGreen = 0x00ff00, kBlue = 0xff0000;

template <class Mode>
class SurfaceDrawingOn : public KivGlObjects<Mode> {
 protected:
  void SetUp() override {
    KivGlObjects<Mode>::SetUp();
    surface_ = this->Keep(CallNative(this->m, this->N("_CRsurface"), {this->kChannel, I(kSize), I(kSize)}));
    copy_ = this->Keep(CallNative(this->m, this->N("_CRbitmap"), {this->kChannel, I(kSize), I(kSize)}));
    this->Call("_FILLsurface", {Arg::Held(surface_), I(0)});
  }
  // The surface drawn on answers itself.
  void Draw(const char* native, std::vector<Arg> args) {
    args.insert(args.begin(), Arg::Held(surface_));
    Value v = CallNative(this->m, this->N(native), args);
    EXPECT_EQ(v, StackGetAt(this->m, surface_, 0)) << native;
  }
  // Pixels of the colour (0xBBGGRR) in the surface, copied out whole.
  int Count(int32_t colour) {
    this->Call("_Surface2Bitmap",
               {Arg::Held(copy_), I(0), I(0), Arg::Held(surface_), I(0), I(0), I(kSize), I(kSize), kNilArg});
    int n = 0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        const uint8_t* p = this->BitmapBytes(copy_, x, y);
        n += (p[2] | p[1] << 8 | p[0] << 16) == colour ? 1 : 0;
      }
    return n;
  }
  int32_t surface_ = 0, copy_ = 0;
};
using SurfaceDrawingTest = SurfaceDrawingOn<KivGlTest>;

// Software mode: the 2D natives of the script's environment draw; each
// answer is the surface.
const char kSoftScript[] = R"(
fun px(b, x, y)= _fooS strcat "px " itoa _GETpixel24 b x y; 0;;
fun same(t, a, b)= _fooS strcat t if a == b then "surface" else "other"; 0;;
fun draw()=
	let _CRsurface _channel 32 32 -> s in
	let _CRbitmap _channel 32 32 -> b in
	let _CRfont _channel 14 0 0 "DejaVu Sans" -> f in
	(
		_FILLsurface s 0;
		same "rectangle " s _SDRAWrectangle s 2 3 10 6 DRAW_SOLID 1 0xff DRAW_SOLID 0xff0000;
		same "line " s _SDRAWline s 20 20 20 20 DRAW_SOLID 1 0x00ff00;
		same "invisible " s _SDRAWline s 20 25 30 25 DRAW_INVISIBLE 1 0x00ff00;
		same "circle " s _SDRAWcircle s 8 22 4 DRAW_SOLID 1 0xff DRAW_SOLID 0xff;
		same "text " s _SDRAWtext s f 14 2 0 0xffffff "Hi";
		_fooS if nil == _SDRAWline nil 0 0 5 5 DRAW_SOLID 1 0xff then "nil" else "drawn";
		_Surface2Bitmap b 0 0 s 0 0 32 32 nil;
		px b 6 5;
		px b 2 3;
		px b 20 20;
		px b 25 25;
		px b 8 22;
		0
	);;
)";

TEST(SoftSurfaceDrawingTest, TheTwoDimensionalNativesDrawOnTheBitmap) {
  KivGlScript s(kSoftScript, "Vesk Software 3D Engine");
  ASSERT_EQ(s.Run("draw"), 0);
  // _GETpixel24 answers red in the low byte: brush blue inside, pen red on
  // the border, the one green pixel of the point line, nothing of the
  // invisible one, the red disc; the 2D native's own line for a nil bitmap.
  EXPECT_EQ(s.Printed(),
            "rectangle surface\nline surface\ninvisible surface\ncircle surface\ntext surface\nDrawLine : Buffer is "
            "NIL\nnil\n"
            "px 16711680\npx 255\npx 65280\npx 0\npx 255\n");
}

TEST_P(SurfaceDrawingTest, OpenGlShapesInPixelCoordinates) {
  ASSERT_EQ(Call("MX3hardware", {}), "1");
  // Brush style 0, pen 1: the outline alone, in the brush colour.
  Draw("_SDRAWrectangle", {I(4), I(4), I(10), I(10), I(kSolid), I(1), I(kRed), I(0), I(kBlue)});
  EXPECT_EQ(Count(kRed), 0);
  const int outline = Count(kBlue);
  EXPECT_GE(outline, 30);
  EXPECT_LE(outline, 44);
  Draw("_SDRAWrectangle", {I(16), I(4), I(10), I(10), I(0), I(1), I(kRed), I(kSolid), I(kGreen)});
  EXPECT_GE(Count(kGreen), 90);
  // An invisible pen still draws in hardware mode; style 0 draws nothing.
  Draw("_SDRAWline", {I(2), I(24), I(29), I(24), I(kInvisible), I(1), I(kRed)});
  EXPECT_GE(Count(kRed), 20);
  const int red = Count(kRed);
  Draw("_SDRAWline", {I(2), I(26), I(29), I(26), I(0), I(1), I(kRed)});
  EXPECT_EQ(Count(kRed), red);
  // Two points make no polygon; a radius of 1 no outline.
  Draw("_SDRAWpoly", {I(2), L({T({I(2), I(28)}), T({I(20), I(28)})}), I(kSolid), I(1), I(kRed), I(kSolid), I(kRed)});
  Draw("_SDRAWcircle", {I(28), I(28), I(1), I(kSolid), I(1), I(kRed), I(0), I(kRed)});
  EXPECT_EQ(Count(kRed), red);
  // A count larger than the array draws nothing.
  Draw("_SDRAWpoly",
       {I(4), L({T({I(2), I(2)}), T({I(9), I(2)}), T({I(5), I(9)})}), I(0), I(1), I(kRed), I(kSolid), I(kRed)});
  EXPECT_EQ(Count(kRed), red);
}

TEST_P(SurfaceDrawingTest, TextTopAtYInTheFontsColour) {
  int32_t font = Keep(CallNative(m, N("_CRfont"), {kChannel, I(14), I(0), I(0), "DejaVu Sans"}));
  Draw("_SDRAWtext", {Arg::Held(font), I(2), I(2), I(0), I(0xffffff), "Hi"});
  int lit = 0;
  Call("_Surface2Bitmap", {Arg::Held(copy_), I(0), I(0), Arg::Held(surface_), I(0), I(0), I(kSize), I(kSize), kNilArg});
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) lit += BitmapBytes(copy_, x, y)[1] > 0 ? 1 : 0;
  EXPECT_GT(lit, 10);
  // Nothing without a font or a text.
  Draw("_SDRAWtext", {kNilArg, I(2), I(2), I(0), I(0xffffff), "Hi"});
  Draw("_SDRAWtext", {Arg::Held(font), I(2), I(2), I(0), I(0xffffff), kNilArg});
}

INSTANTIATE_NATIVE_TEST(SurfaceDrawingTest);

}  // namespace
