// Texture loading: the JPEG and PNG decoders against ImageMagick's and
// djpeg's own reading of the files ImageMagick writes (rows reversed: the
// texture's first row is the bottom one), size fitting and the effects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/texture.h"
#include "texture_files.h"

namespace {

// Top-first rows of w pixels of n bytes each, as RGBA bottom row first.
std::vector<uint8_t> BottomFirstRgba(const std::vector<uint8_t>& top, int32_t w, int32_t h, int n) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      const uint8_t* in = top.data() + (static_cast<size_t>(y) * w + x) * n;
      // Input row 0 goes to output row h - 1, which turns the picture over.
      uint8_t* o = out.data() + (static_cast<size_t>(h - 1 - y) * w + x) * 4;
      // Below three channels the sample is grey and is repeated: with n = 1, a sample of 90
      // becomes 90, 90, 90, 255. Only n = 4 brings an alpha of its own.
      o[0] = in[0], o[1] = in[n >= 3 ? 1 : 0], o[2] = in[n >= 3 ? 2 : 0], o[3] = n == 4 ? in[3] : 255;
    }
  return out;
}

class TextureTest : public TextureFilesTest {
 protected:
  // Copies four bytes for each pixel of the current width and height, which must therefore match
  // the decodedPixels buffer.
  std::vector<uint8_t> Pixels(const Texture& t) {
    const uint8_t* p = t.decodedPixels.get();
    return {p, p + static_cast<size_t>(t.width) * t.height * 4};
  }
};

// 7 x 5: a colour gradient, its alpha a second gradient.
constexpr const char* kSource =
    "-size 7x5 gradient:red-blue \\( -size 7x5 gradient:white-gray20 \\) -alpha off "
    "-compose CopyOpacity -composite";

TEST_F(TextureTest, PngFilesDecodeAsImageMagickReadsThem) {
  // The rows vary the PNG's form: with and without alpha, 4-bit grey, a transparent colour in an
  // 8-bit file, 16 bits a channel and interlaced.
  struct Case {
    const char* name;
    const char* options;
  } cases[] = {
      {"rgba", "PNG32:"},
      {"rgb", "-alpha off PNG24:"},
      {"grey4", "-alpha off -colorspace Gray -depth 4 PNG:"},
      {"trns", "-alpha off -fill red -draw \"point 1,1\" -transparent red PNG8:"},
      {"deep", "-depth 8 -depth 16 PNG64:"},
      {"interlaced", "-interlace PNG PNG32:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = Path(std::string(c.name) + ".png");
    // No blank goes between options and file: the options end in ImageMagick's format prefix,
    // which has to touch the file name.
    std::string make = "convert " + std::string(kSource) + " " + c.options + file;
    ASSERT_EQ(std::system(make.c_str()), 0);
    Texture t(true);
    ASSERT_TRUE(TextureLoadFile(&t, file.c_str()));
    EXPECT_EQ(t.loaded, 1);
    // 7 x 5 is fitted to 32 x 32 for OpenGL: compare before fitting.
    std::vector<uint8_t> magick = Rgba(file);
    // A failed command would give too few bytes, and the comparison below would then read past
    // their end.
    ASSERT_EQ(magick.size(), 7u * 5 * 4);
    std::vector<uint8_t> expected = BottomFirstRgba(magick, 7, 5, 4);
    // Fitting samples the rows already reversed. Pixel (31, 31) takes column 31 * 7 / 32 = 6 and
    // row 31 * 5 / 32 = 4, the last source pixel, which is the file's top right one.
    ASSERT_EQ(t.width, 32);
    ASSERT_EQ(t.height, 32);
    // The fitted image samples source pixel (x * 7 / 32, y * 5 / 32).
    for (int32_t y = 0; y < 32; y++)
      for (int32_t x = 0; x < 32; x++)
        ASSERT_EQ(std::memcmp(t.decodedPixels.get() + (y * 32 + x) * 4,
                              expected.data() + ((y * 5 / 32) * 7 + x * 7 / 32) * 4, 4),
                  0)
            << x << "," << y;
  }
}

TEST_F(TextureTest, JpegFilesDecodeAsDjpegReadsThem) {
  // channels is the number of samples djpeg writes for a pixel: 3 in a P6 file, 1 in a P5 file.
  struct Case {
    const char* name;
    const char* options;
    int channels;
  } cases[] = {{"colour", "-alpha off -quality 90", 3}, {"grey", "-alpha off -colorspace Gray", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = Path(std::string(c.name) + ".jpg");
    // 32 x 64 stays as it is in both sessions.
    std::string make = "convert -size 32x64 gradient:red-blue " + std::string(c.options) + " JPEG:" + file;
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::vector<uint8_t> pnm = CommandOutput("djpeg -pnm " + file);
    // "P6\n32 64\n255\n" or "P5\n...": the pixels follow the third line.
    size_t at = 0;
    // The step to the next byte also runs after the third line end, so at stops on the first
    // sample: 3 + 6 + 4 = 13 for the header "P6\n32 64\n255\n". This relies on a header of exactly
    // three lines.
    for (int lines = 0; lines < 3; at++)
      if (pnm[at] == '\n') lines++;
    std::vector<uint8_t> samples(pnm.begin() + static_cast<long>(at), pnm.end());
    ASSERT_EQ(samples.size(), 32u * 64 * c.channels);
    Texture t(false);
    ASSERT_TRUE(TextureLoadFile(&t, file.c_str()));
    ASSERT_EQ(t.width, 32);
    ASSERT_EQ(t.height, 64);
    // Compared byte for byte, so the decoder has to round exactly as djpeg does.
    EXPECT_EQ(Pixels(t), BottomFirstRgba(samples, 32, 64, c.channels));
  }
}

// Copies stdin to argv[1] with the width in the PNG header (its CRC mended)
// or in the JPEG start of frame set to 16385.
#define kWiden                                                                                 \
  "import sys, zlib, struct; b = bytearray(sys.stdin.buffer.read()); png = b[1:4] == b'PNG'; " \
  "at = 16 if png else b.find(bytes([255, 192])) + 7; n = 4 if png else 2; "                   \
  "b[at:at + n] = (16385).to_bytes(n, 'big'); "                                                \
  "png and b.__setitem__(slice(29, 33), struct.pack('>I', zlib.crc32(bytes(b[12:29])))); "     \
  "open(sys.argv[1], 'wb').write(b)"

TEST_F(TextureTest, RefusedFilesLeaveTheTextureUnloaded) {
  // The widened PNG gets a matching checksum so that the width is what is left to refuse. The two
  // short files begin with a valid signature and then break off inside the header.
  struct Case {
    const char* name;
    const char* make;  // null: the bytes below
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"missing", nullptr, {}},
      {"cmyk.jpg", "convert -size 8x8 xc:red -colorspace CMYK JPEG:", {}},
      // Made 16 pixels wide, then given a width of 16385 in the header.
      {"wide.png", "convert -size 16x1 xc:red PNG24:- | python3 -c \"" kWiden "\" ", {}},
      {"wide.jpg", "convert -size 16x1 xc:red JPEG:- | python3 -c \"" kWiden "\" ", {}},
      {"short.png", nullptr, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}},
      {"short.jpg", nullptr, {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = Path(c.name);
    if (c.make != nullptr) {
      // The file name is appended to the command, either as the script's argument or straight
      // after the JPEG: prefix.
      ASSERT_EQ(std::system((std::string(c.make) + file).c_str()), 0);
    } else if (!c.bytes.empty()) {
      // The "missing" case has neither a command nor bytes, so it gets here with no file written
      // at all.
      FILE* f = std::fopen(file.c_str(), "wb");
      std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
      std::fclose(f);
    }
    Texture t(true);
    // Set beforehand, so the check below shows that a failed load clears the mark and does not
    // just leave it at its first value.
    t.loaded = 1;
    EXPECT_FALSE(TextureLoadFile(&t, file.c_str()));
    EXPECT_EQ(t.loaded, 0);
    EXPECT_EQ(t.decodedPixels, nullptr);
  }
}

// The two sides are not fitted independently: in OpenGL a height of 50 becomes 128 beside a width
// of 100, but 64 beside 101. The kinds of session differ too: 1024 x 1024 shrinks to 512 x 512 in
// OpenGL and stays in software, while 256 x 64 stays in OpenGL and grows to 256 x 128 in software.
TEST(TextureFit, SizesFollowTheSessionsTables) {
  struct Case {
    bool gl;
    int32_t w, h, fitW, fitH;
  } cases[] = {
      {true, 100, 50, 128, 128},  {true, 101, 50, 128, 64},     {true, 300, 100, 512, 256},
      {true, 40, 200, 128, 256},  {true, 1024, 1024, 512, 512}, {false, 1024, 1024, 1024, 1024},
      {true, 32, 512, 32, 512},   {false, 32, 512, 256, 512},   {false, 512, 1024, 512, 1024},
      {true, 1, 1, 32, 32},       {false, 5000, 16, 512, 256},  {true, 256, 64, 256, 64},
      {false, 256, 64, 256, 128},
  };
  for (const Case& c : cases) {
    int32_t w = 0, h = 0;
    TextureFitSize(c.gl, c.w, c.h, &w, &h);
    EXPECT_EQ(w, c.fitW) << c.gl << " " << c.w << "x" << c.h;
    EXPECT_EQ(h, c.fitH) << c.gl << " " << c.w << "x" << c.h;
  }
}

TEST(TextureFit, NearestNeighbourAndTheBitmapPath) {
  Texture t(true);
  t.width = 100, t.height = 50;
  t.decodedPixels.reset(new uint8_t[100 * 50 * 4]);
  for (int32_t y = 0; y < 50; y++)
    for (int32_t x = 0; x < 100; x++) {
      uint8_t* p = t.decodedPixels.get() + (y * 100 + x) * 4;
      // Red and green hold the pixel's own column and row, so a fitted pixel tells which source
      // pixel it was taken from.
      p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = 7, p[3] = 9;
    }
  ASSERT_TRUE(TextureFitImage(&t));
  ASSERT_EQ(t.width, 128);
  ASSERT_EQ(t.height, 128);
  for (int32_t y : {0, 1, 64, 127})
    for (int32_t x : {0, 3, 77, 127}) {
      const uint8_t* p = t.decodedPixels.get() + (y * 128 + x) * 4;
      // Division rounds down: column 77 takes 77 * 100 / 128 = 60, and row 127 below takes 127 *
      // 50 / 128 = 49.
      EXPECT_EQ(p[0], x * 100 / 128);
      EXPECT_EQ(p[1], y * 50 / 128);
      EXPECT_EQ(p[2], 7);
      EXPECT_EQ(p[3], 9);
    }
  // uploadPixels (from a bitmap) take the pair table even in OpenGL.
  t.uploadPixels = std::move(t.decodedPixels);
  // The buffer still has 128 x 128 pixels, so the smaller size set by hand stays within it.
  t.width = 32, t.height = 128;
  ASSERT_TRUE(TextureFitPixels(&t));
  EXPECT_EQ(t.width, 64);
  EXPECT_EQ(t.height, 128);
  Texture empty(true);
  empty.loaded = 1;
  // Without pixels there is nothing to fit: the call fails and takes back the loaded mark.
  EXPECT_FALSE(TextureFitImage(&empty));
  EXPECT_EQ(empty.loaded, 0);
}

// One pixel through the name's commands.
struct Effect {
  const char* name;
  bool gl;
  uint8_t in[4], out[4];
  // The value expected after the commands have run, not one that is set before.
  uint8_t hasAlpha;
};

void ApplyOne(const Effect& e, bool keyed, Texture* t) {
  t->width = t->height = 1;
  t->decodedPixels.reset(new uint8_t[4]);
  std::memcpy(t->decodedPixels.get(), e.in, 4);
  // The commands are read from name, so it must be set before the effects are applied.
  t->name = e.name;
  ASSERT_TRUE(keyed ? TextureApplyEffectsKeyed(t) : TextureApplyEffects(t));
  // The result ends up in uploadPixels and the decoded buffer is gone, so effects cannot be run
  // again on the same pixels.
  EXPECT_EQ(t->decodedPixels, nullptr);
  EXPECT_EQ(t->needsReload, 0);
  const uint8_t* p = t->uploadPixels.get();
  EXPECT_EQ(std::vector<int>(p, p + 4), std::vector<int>(e.out, e.out + 4)) << e.name;
  EXPECT_EQ(t->hasAlpha, e.hasAlpha) << e.name;
}

// X moves each channel one place down and Y one place up, so XXX and XY both give the first pixel
// back. An A command leaves hasAlpha at 1 even when the pixel does not match; the other commands
// leave it at 0.
TEST(TextureEffects, CommandsOfThePrefix) {
  // Command colours have red in the last two digits. C0000FF80 mixes white half and half with red:
  // 127 + 127 = 254 for red, 127 for the others. A0000FF05 keys red with tolerance 5, and the
  // differences must add up to less than 3 * 5 = 15: 250, 3, 0 is off by 5 + 3 = 8 and is keyed,
  // 240, 3, 0 is off by 18 and is not. A keyed pixel becomes all zeros in OpenGL and the opaque
  // key colour in software.
  const Effect cases[] = {
      {"%C0000FF80%a.png", true, {255, 255, 255, 200}, {254, 127, 127, 200}, 0},
      {"%X%a.png", true, {10, 20, 30, 40}, {20, 30, 10, 40}, 0},
      {"%Y%a.png", true, {10, 20, 30, 40}, {30, 10, 20, 40}, 0},
      {"%XXX%a.png", true, {10, 20, 30, 40}, {10, 20, 30, 40}, 0},
      {"%XY%a.png", true, {10, 20, 30, 40}, {10, 20, 30, 40}, 0},
      {"%R8000%a.png", true, {255, 0, 0, 5}, {0, 255, 255, 5}, 0},
      {"%S000080%a.png", true, {255, 0, 0, 5}, {255, 127, 127, 5}, 0},
      {"%A0000FF05%a.png", true, {250, 3, 0, 255}, {0, 0, 0, 0}, 1},
      {"%A0000FF05%a.png", false, {250, 3, 0, 255}, {255, 0, 0, 255}, 1},
      {"%A0000FF05%a.png", true, {240, 3, 0, 255}, {240, 3, 0, 255}, 1},
      // Too short, unknown letters and a prefix without its end: passed over.
      {"%C0000%a.png", true, {1, 2, 3, 4}, {1, 2, 3, 4}, 0},
      {"%QX%a.png", true, {1, 2, 3, 4}, {2, 3, 1, 4}, 0},
      {"%X", true, {1, 2, 3, 4}, {2, 3, 1, 4}, 0},
      {"a.png%X%", true, {1, 2, 3, 4}, {1, 2, 3, 4}, 0},
      // Hex digits in either case; others count as 0.
      {"%C0000ffzz%a", true, {255, 255, 255, 1}, {255, 255, 255, 1}, 0},
      {"%C0000ff80%a", true, {255, 255, 255, 1}, {254, 127, 127, 1}, 0},
  };
  for (const Effect& e : cases) {
    Texture t(e.gl);
    // Starts at 1 so that the cases expecting 0 show the mark being cleared.
    t.hasAlpha = 1;
    ApplyOne(e, false, &t);
  }
}

TEST(TextureEffects, KeyedSkipsTheKeyCommandAndUsesTheTexturesKey) {
  Texture t(true);
  t.keyColor[0] = 10, t.keyColor[1] = 20, t.keyColor[2] = 30;
  t.keyTolerance = 5;
  t.hasAlpha = 1;
  // The pixel is 2 + 2 + 2 = 6 away from the texture's key, under 15. It would match the command's
  // black as well, 66 against 3 * 64 = 192, so it is the key left at 10 that shows the command was
  // skipped.
  ApplyOne({"%A00000040%a", true, {12, 22, 32, 255}, {0, 0, 0, 0}, 1}, true, &t);
  EXPECT_EQ(t.keyColor[0], 10);
  Texture far(true);
  far.keyColor[0] = 10, far.keyTolerance = 5, far.hasAlpha = 1;
  // 90 away from the key, so the pixel is not cleared, but X still rotates it. hasAlpha stays 1
  // because the texture has a key.
  ApplyOne({"%X%", true, {100, 0, 0, 255}, {0, 0, 100, 255}, 1}, true, &far);
  Texture none(true);
  EXPECT_FALSE(TextureApplyEffects(&none));
}

}  // namespace
