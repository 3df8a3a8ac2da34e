// The texture BMP reader against ImageMagick's own reading of the files it
// writes (rows reversed: the texture's first row is the bottom one), and
// the files ImageMagick does not write: top-down, 16-bit, broken ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/texture.h"
#include "engine/texture_bmp.h"
#include "texture_files.h"

namespace {

class TextureBmpTest : public TextureFilesTest {};

TEST_F(TextureBmpTest, AgainstImageMagick) {
  struct Case {
    const char* name;
    const char* options;
  };
  const Case cases[] = {
      {"p8.bmp", "-type Palette -compress None"},
      {"p8v3.bmp", "-type Palette -compress None BMP3:"},
      {"t24.bmp", "-type TrueColor"},
      {"t24v3.bmp", "-type TrueColor BMP3:"},
      {"t32.bmp", "-alpha on -channel A -fx i/7 +channel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string options = c.options;
    std::string prefix;
    if (options.size() >= 5 && options.compare(options.size() - 5, 5, "BMP3:") == 0) {
      prefix = "BMP3:";
      options.resize(options.size() - 5);
    }
    std::string command = "convert -seed 3 -size 7x5 plasma:fractal " + options + " " + prefix + Path(c.name);
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<uint8_t> expected = Rgba(Path(c.name));
    ASSERT_EQ(expected.size(), 7u * 5 * 4);
    Texture t(true);
    ASSERT_TRUE(TextureReadBmp(&t, Path(c.name).c_str()));
    ASSERT_EQ(t.width, 7);
    ASSERT_EQ(t.height, 5);
    bool palette = c.name[0] == 'p';
    for (int y = 0; y < 5; y++)
      for (int x = 0; x < 7; x++)
        for (int k = 0; k < 4; k++) {
          uint8_t want = expected[((4 - y) * 7 + x) * 4 + k];
          const uint8_t* got = t.decodedPixels.get() + (y * 7 + x) * 4;
          // Index 0 of a palette is the key: alpha 0.
          if (palette && k == 3) continue;
          ASSERT_EQ(got[k], want) << x << "," << y << " channel " << k;
        }
  }
}

TEST_F(TextureBmpTest, RefusalsAndFilesWrittenHere) {
  // Top-down 24-bit, width 3: rows of 9 bytes filled to 12.
  std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
  WriteBytes("down.bmp", Bmp(3, -2, 24, 0, rows));
  Texture t(true);
  ASSERT_TRUE(TextureReadBmp(&t, Path("down.bmp").c_str()));
  EXPECT_EQ(t.height, 2);
  EXPECT_EQ(t.decodedPixels[0], 13);  // the file's first row is the top: last in the texture
  EXPECT_EQ(t.decodedPixels[12], 3);
  EXPECT_EQ(t.decodedPixels[15], 255);
  // 16-bit 5-5-5: w = 0x7C1F gives red 0xF8 and blue 0xF8.
  WriteBytes("w16.bmp", Bmp(1, 1, 16, 0, {0x1F, 0x7C, 0, 0}));
  ASSERT_TRUE(TextureReadBmp(&t, Path("w16.bmp").c_str()));
  EXPECT_EQ(t.decodedPixels[0], 0xF8);
  EXPECT_EQ(t.decodedPixels[1], 0);
  EXPECT_EQ(t.decodedPixels[2], 0xF8);
  struct Refused {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> shortRows = Bmp(3, 2, 24, 0, rows);
  shortRows.resize(shortRows.size() - 1);
  const Refused refused[] = {
      {"bitfields16.bmp", Bmp(1, 1, 16, 3, {0, 0, 0, 0})},
      {"short.bmp", shortRows},
      {"wide.bmp", Bmp(16385, 1, 24, 0, {})},
      {"empty.bmp", Bmp(0, 1, 24, 0, {})},
      {"huge.bmp", Bmp(16384, 16384, 32, 0, {})},
      {"depth.bmp", Bmp(1, 1, 4, 0, {0, 0, 0, 0})},
      {"header.bmp", {'B', 'M', 0, 0}},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    WriteBytes(r.name, r.bytes);
    Texture fresh(true);
    EXPECT_FALSE(TextureReadBmp(&fresh, Path(r.name).c_str()));
    EXPECT_EQ(fresh.decodedPixels, nullptr);
  }
  ASSERT_EQ(
      std::system(("convert -seed 3 -size 7x5 plasma:fractal -type Palette -compress RLE " + Path("rle.bmp")).c_str()),
      0);
  EXPECT_FALSE(TextureReadBmp(&t, Path("rle.bmp").c_str()));
  EXPECT_FALSE(TextureReadBmp(&t, Path("missing.bmp").c_str()));
}

TEST_F(TextureBmpTest, PaletteEntryZeroIsTheKey) {
  // The palette as the first 1024 bytes after the headers, then one row.
  std::vector<uint8_t> body(1028);
  body[0] = 0xFF, body[2] = 0xFF;  // magenta as b, g, r
  body[4] = 0x10, body[5] = 0x20, body[6] = 0x30;
  body[1025] = 1;
  std::vector<uint8_t> b = Bmp(2, 1, 8, 0, body);
  Put32(b, 10, 1078);
  WriteBytes("key.bmp", b);
  Texture t(true);
  ASSERT_TRUE(TextureReadBmp(&t, Path("key.bmp").c_str()));
  EXPECT_EQ(t.keyColor[0], 0xFF);
  EXPECT_EQ(t.keyColor[1], 0);
  EXPECT_EQ(t.keyColor[2], 0xFF);
  EXPECT_EQ(t.decodedPixels[3], 0);
  EXPECT_EQ(t.decodedPixels[4], 0x30);
  EXPECT_EQ(t.decodedPixels[7], 255);
}

}  // namespace
