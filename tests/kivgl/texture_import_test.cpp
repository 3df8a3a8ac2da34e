// Textures painted from 2D bitmaps (8-bit through the palette, 24-bit with
// the transparency colour) and from raw pixels through entry 54, in a
// software session and an OpenGL one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/session.h"
#include "engine/texture.h"
#include "gfx2d/bitmap.h"
#include "kernel/records2d.h"
#include "kivgl/kivgl_fixture.h"
#include "natives/bitmaps2d.h"
#include "natives/conventions.h"
#include "natives/texture_import.h"
#include "platform/handles/address_table.h"
#include "win/machine_interface.h"

namespace {

// Imports 2D bitmaps and raw pixels into textures and compares the stored bytes, once in the
// software session of the base fixture and once in a second session held in gl_. That second
// session may turn out not to run on OpenGL, so the tests ask the texture or Gl() before they read
// pixels back. Textures start as a loaded red image, which makes an import visible and a refused
// one provable. Sessions, textures and bitmaps are passed around as stack slots, and the helpers
// fetch the value from its slot at each use.
class TextureImportTest : public KivGlSessionFilesTest {
 protected:
  void SetUp() override {
    KivGlSessionFilesTest::SetUp();
    // 32 by 32 needs no fitting in either kind of session, so the starting pixels are the file's
    // own.
    Convert("-size 32x32 xc:red PNG24:", "red.png");
    gl_ = KeepGlSession();
  }
  int32_t NewTexture(Arg s3d) { return Keep(CallNative(m, N("M3createTexture"), {s3d, "red.png"})); }
  Texture* TextureAt(int32_t slot) { return TextureFromHTx3d(m, StackGetAt(m, slot, 0)); }
  // The native chosen decides the depth: _CRbitmap8 gives one byte a pixel with a palette,
  // _CRbitmap three bytes a pixel.
  int32_t Bitmap(const char* native, int32_t w, int32_t h) {
    return Keep(CallNative(m, N(native), {I(kChannel), I(w), I(h)}));
  }
  int32_t* Record(int32_t bitmap) { return RecordWords(m, Record2D(m, StackGetAt(m, bitmap, 0))); }
  Pixels PixelsAt(int32_t bitmap) { return PixelsOf(m, StackGetAt(m, bitmap, 0)); }
  // Entry i of an 8-bit bitmap's palette kept in its record.
  void PaletteEntry(int32_t bitmap, int i, uint8_t r, uint8_t g, uint8_t b) {
    // The record holds an address table handle, not a pointer. Entries are four bytes apart with
    // red first, so entry 1 is written at bytes 4 to 6.
    uint8_t* p = AddressTableGetAs<uint8_t>(static_cast<uint32_t>(Record(bitmap)[BitmapPalette]));
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_NE(p, nullptr);
    p[4 * i] = r, p[4 * i + 1] = g, p[4 * i + 2] = b;
  }
  std::unique_ptr<uint8_t[]> GlPixels(int32_t tex) { return TextureReadBack(TextureAt(tex)); }
  bool Gl() const { return SessionFromS3d(m, StackGetAt(m, gl_, 0))->openGl != 0; }
  int32_t gl_ = 0;
};

// Widens bytes to int, so that they compare with plain brace lists and print as numbers on a
// mismatch.
std::vector<int> Bytes(const uint8_t* p, int n) { return std::vector<int>(p, p + n); }

TEST_P(TextureImportTest, IndexedBitmapsThroughTheirPalette) {
  int32_t bitmap = Bitmap("_CRbitmap8", 16, 16);
  // Entry 0 becomes the texture's key colour, here magenta; entry 1 fills the picture except for
  // one pixel.
  PaletteEntry(bitmap, 0, 255, 0, 255);
  PaletteEntry(bitmap, 1, 10, 20, 30);
  Pixels p = PixelsAt(bitmap);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) p.row(y)[x] = 1;
  p.row(0)[3] = 0;  // top row, column 3
  for (Arg s3d : {S3d(), Arg::Held(gl_)}) {
    int32_t tex = NewTexture(s3d);
    ASSERT_EQ(ShowCall(m, N("M3importTexture"), {s3d, Arg::Held(tex), Arg::Held(bitmap)}), "0");
    Texture* t = TextureAt(tex);
    EXPECT_EQ(t->width, t->isGl ? 16 : 32);  // the software renderer takes 32 and more
    EXPECT_EQ(Bytes(t->keyColor, 3), (std::vector<int>{255, 0, 255}));
    EXPECT_EQ(t->hasAlpha, 1);
    EXPECT_EQ(t->loaded, 1);
    // uploadPixels is only a stage on the way: after the import the pixels are in softPixels or in
    // OpenGL.
    EXPECT_EQ(t->uploadPixels, nullptr);
    // The bitmap's top row is the texture's last.
    const size_t at = t->isGl ? 15 * 16 + 3 : 31 * 32 + 6;
    // In OpenGL the marked pixel is at 15 * 16 + 3 = 243. Fitting 16 to 32 doubles each pixel, so
    // in software it covers columns 6 and 7 of rows 30 and 31, and 31 * 32 + 6 = 998 falls inside.
    if (t->isGl) {
      std::unique_ptr<uint8_t[]> gl = GlPixels(tex);
      ASSERT_NE(gl, nullptr);
      // A keyed pixel keeps its colour here and only its alpha becomes 0.
      EXPECT_EQ(Bytes(gl.get() + 4 * at, 4), (std::vector<int>{255, 0, 255, 0}));
      EXPECT_EQ(Bytes(gl.get(), 4), (std::vector<int>{10, 20, 30, 255}));
    } else {
      // Software pixels have three bytes and no alpha, so the key colour itself marks the clear
      // pixel.
      ASSERT_NE(t->softPixels, nullptr);
      EXPECT_EQ(Bytes(t->softPixels.get() + 3 * at, 3), (std::vector<int>{255, 0, 255}));
      EXPECT_EQ(Bytes(t->softPixels.get(), 3), (std::vector<int>{10, 20, 30}));
    }
  }
  // Once the bitmap has a DIB section its colour table is read.
  MakeBitmapDib(Record(bitmap));
  // Without a section the same colours could have come from the record's palette, and the checks
  // below would say nothing about the colour table.
  ASSERT_NE(Record(bitmap)[BitmapDib], 0);
  // A new texture, so the key and pixels cannot be left over from the imports above.
  int32_t tex = NewTexture(S3d());
  ASSERT_EQ(ShowCall(m, N("M3updateTexture"), {S3d(), Arg::Held(tex), Arg::Held(bitmap)}), "0");
  EXPECT_EQ(Bytes(TextureAt(tex)->keyColor, 3), (std::vector<int>{255, 0, 255}));
  EXPECT_EQ(Bytes(TextureAt(tex)->softPixels.get(), 3), (std::vector<int>{10, 20, 30}));
}

TEST_P(TextureImportTest, RgbBitmapsSizesRowsAndTheKey) {
  // Width 5: rows of 15 bytes in 16; row 1 starts with a colour of its own.
  int32_t narrow = Bitmap("_CRbitmap", 5, 2);
  Pixels p = PixelsAt(narrow);
  ASSERT_EQ(p.pitch, 16);
  p.row(1)[0] = 7, p.row(1)[1] = 8, p.row(1)[2] = 9;  // blue, green, red
  int32_t soft = NewTexture(S3d());
  ASSERT_EQ(ShowCall(m, N("M3blitTexture16"), {S3d(), Arg::Held(soft), Arg::Held(narrow)}), "0");
  Texture* s = TextureAt(soft);
  EXPECT_EQ(s->uploadPixels, nullptr);
  ASSERT_NE(s->softPixels, nullptr);
  // Software textures are fitted: 5 x 2 becomes 32 x 16, row 0 from the bitmap's row 1.
  EXPECT_EQ(s->width, 32);
  EXPECT_EQ(s->height, 16);
  // Blue, green, red 7, 8, 9 in the bitmap are stored red first as 9, 8, 7.
  EXPECT_EQ(Bytes(s->softPixels.get(), 3), (std::vector<int>{9, 8, 7}));
  // From here on pixels and names are those of OpenGL, which a software texture does not have.
  if (!Gl()) GTEST_SKIP() << "no OpenGL session";

  int32_t square = Bitmap("_CRbitmap", 64, 64);
  int32_t tex = NewTexture(Arg::Held(gl_));
  Texture* t = TextureAt(tex);
  // Importing and updating must refill the texture under the same OpenGL name; a new name each
  // time would show up in the comparisons below.
  const uint32_t before = t->glName;
  ASSERT_EQ(ShowCall(m, N("M3importTexture16"), {Arg::Held(gl_), Arg::Held(tex), Arg::Held(square)}), "0");
  const uint32_t first = t->glName;
  EXPECT_EQ(first, before);  // the name made by the file's load
  ASSERT_EQ(ShowCall(m, N("M3updateTexture16"), {Arg::Held(gl_), Arg::Held(tex), Arg::Held(square)}), "0");
  EXPECT_EQ(t->glName, first);
  EXPECT_EQ(t->width, 64);

  // 100 x 40 is resampled to 128 x 64 and uploaded whole.
  int32_t wide = Bitmap("_CRbitmap", 100, 40);
  ASSERT_EQ(ShowCall(m, N("M3updateTexture16"), {Arg::Held(gl_), Arg::Held(tex), Arg::Held(wide)}), "0");
  EXPECT_EQ(t->width, 128);
  EXPECT_EQ(t->height, 64);
  ASSERT_NE(GlPixels(tex), nullptr);

  // The key colour (red, green, blue) makes a pixel clear; red and blue
  // exchanged do not.
  t->keyColor[0] = 200, t->keyColor[1] = 100, t->keyColor[2] = 50;
  Pixels q = PixelsAt(square);
  // Row 63 is the bitmap's bottom row and so the texture's first: these two pixels come back as
  // the first eight bytes. Written blue first, 50, 100, 200 is the key 200, 100, 50, while the
  // second pixel has red and blue the other way round.
  q.at(0, 63)[0] = 50, q.at(0, 63)[1] = 100, q.at(0, 63)[2] = 200;
  q.at(1, 63)[0] = 200, q.at(1, 63)[1] = 100, q.at(1, 63)[2] = 50;
  ASSERT_EQ(ShowCall(m, N("M3updateTexture16"), {Arg::Held(gl_), Arg::Held(tex), Arg::Held(square)}), "0");
  std::unique_ptr<uint8_t[]> g = GlPixels(tex);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(Bytes(g.get(), 4), (std::vector<int>{200, 100, 50, 0}));
  EXPECT_EQ(Bytes(g.get() + 4, 4), (std::vector<int>{50, 100, 200, 255}));
}

TEST_P(TextureImportTest, RefusedArgumentsLeaveTheTexture) {
  int32_t tex = NewTexture(S3d());
  int32_t rgb = Bitmap("_CRbitmap", 8, 8), indexed = Bitmap("_CRbitmap8", 8, 8);
  const std::vector<Arg> tuple = {I(22), I(0), I(0), I(0)};
  // Each case has one wrong argument and must answer nil. The last two pass a real bitmap of the
  // other depth, as the plain natives take 8 bits and those ending in 16 take 24.
  CheckNativeCases(m, {
                          {"nil session", N("M3updateTexture16"), {kNilArg, Arg::Held(tex), Arg::Held(rgb)}, "nil"},
                          {"nil texture", N("M3updateTexture16"), {S3d(), kNilArg, Arg::Held(rgb)}, "nil"},
                          {"nil bitmap", N("M3updateTexture"), {S3d(), Arg::Held(tex), kNilArg}, "nil"},
                          {"not a bitmap", N("M3updateTexture16"), {S3d(), Arg::Held(tex), T(tuple)}, "nil"},
                          {"8 bits as 24", N("M3updateTexture16"), {S3d(), Arg::Held(tex), Arg::Held(indexed)}, "nil"},
                          {"24 bits as 8", N("M3updateTexture"), {S3d(), Arg::Held(tex), Arg::Held(rgb)}, "nil"},
                      });
  // The slot still holds the destroyed bitmap's value, which must now be refused like the others.
  ASSERT_EQ(ShowCall(m, N("_DSbitmap"), {Arg::Held(rgb)}), "0");
  EXPECT_EQ(ShowCall(m, N("M3updateTexture16"), {S3d(), Arg::Held(tex), Arg::Held(rgb)}), "nil");
  // After all the refusals the texture still has the size and red pixels of its file.
  EXPECT_EQ(TextureAt(tex)->width, 32);
  EXPECT_EQ(Bytes(TextureAt(tex)->softPixels.get(), 3), (std::vector<int>{255, 0, 0}));
}

TEST_P(TextureImportTest, RawPixelsThroughEntry54) {
  auto load = reinterpret_cast<int (*)(Machine*, const uint8_t*, int32_t, int32_t)>(MachineInterfaceTable()->plugin54);
  // The cast fixes the signature by hand, so the entry is compared with the real function before
  // it is called.
  ASSERT_EQ(load, &TextureLoadPixels);
  const uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2 x 2, top row first
  for (Arg s3d : {S3d(), Arg::Held(gl_)}) {
    int32_t tex = NewTexture(s3d);
    const int32_t top = StackGetTop(m);
    ASSERT_EQ(PushArg(m, s3d), 0);
    ASSERT_EQ(PushArg(m, Arg::Held(tex)), 0);
    ASSERT_EQ(load(m, pixels, 2, 2), 0);
    // Two arguments are taken and one answer is left. The top index goes down as values are
    // pushed, so one value more gives top - 1.
    EXPECT_EQ(StackGetTop(m), top - 1);
    EXPECT_EQ(StackPull(m), StackGetAt(m, tex, 0));
    Texture* t = TextureAt(tex);
    EXPECT_EQ(t->width, t->isGl ? 2 : 32);
    if (t->isGl) {
      std::unique_ptr<uint8_t[]> g = GlPixels(tex);
      ASSERT_NE(g, nullptr);
      // The second input row comes first, as the texture starts at the bottom. The bytes are
      // already red first and keep their order; alpha is filled with 255.
      EXPECT_EQ(Bytes(g.get(), 8), (std::vector<int>{7, 8, 9, 255, 10, 11, 12, 255}));
    } else {
      // Fitted to 32 x 32 for the software renderer.
      EXPECT_EQ(Bytes(t->softPixels.get(), 3), (std::vector<int>{7, 8, 9}));
    }
    ASSERT_EQ(PushArg(m, s3d), 0);
    ASSERT_EQ(PushArg(m, kNilArg), 0);
    // A refusal still returns 0; it shows only as nil on the stack, which is pulled so that the
    // next round starts level.
    ASSERT_EQ(load(m, pixels, 2, 2), 0);
    EXPECT_EQ(StackPull(m), kNil);
    ASSERT_EQ(PushArg(m, s3d), 0);
    ASSERT_EQ(PushArg(m, Arg::Held(tex)), 0);
    // A width of 0 is refused in the same way, even with a good session and texture.
    ASSERT_EQ(load(m, pixels, 0, 2), 0);
    EXPECT_EQ(StackPull(m), kNil);
  }
}

INSTANTIATE_NATIVE_TEST(TextureImportTest);

}  // namespace
