// The image file readers and writers against ImageMagick and libjpeg's own
// tools: files they make read to exactly their pixels (JPEG: djpeg's decode
// plus the 2 x 2 bias), files we write pass identify and equal the
// reference, and the kinds we do not read are refused.
#include <gtest/gtest.h>

#include <cstring>

#include "bmp_file.h"
#include "image_bytes.h"
#include "jpeg_file.h"
#include "png_file.h"
#include "tga_file.h"

namespace {

// The tests have ImageMagick or libjpeg's tools make a file in the fixture's temporary folder, run
// a reader on it and compare the pixels with what the tools decode from the same file. Written
// files go the other way, through identify, compare or djpeg. Make must come first, since Open and
// Reference work on the file it leaves. Both sides meet as unpadded rows in blue, green, red
// order.
constexpr int kW = 13, kH = 9;  // odd, so that rows are padded
// The exclamation mark drops the aspect ratio; without it the picture would be fitted inside 13x9
// and the fixed sizes below would not hold.
const std::string kRose = "rose: -resize 13x9!";
// An alpha plane that is not all opaque: a ramp from left to right.
const std::string kRamp = "\\( +clone -colorspace Gray -fx i/w \\) -alpha off -compose CopyOpacity -composite";

// A fixture object is built for each test, so each has an empty folder of its own and file names
// may repeat between tests.
class ImageInterop : public ::testing::Test {
 protected:
  // The file's pixels as ImageMagick reads them, rows without padding.
  Bytes Reference(const std::string& name, const char* map = "bgr", const char* options = "-alpha off") {
    // The options follow the input name because convert applies them to the picture already read.
    // A depth of 8 gives one byte per channel even for a 16-bit PNG.
    tools_.Run("convert " + tools_.File(name) + " " + options + " -depth 8 " + map + ":" + tools_.File("ref.raw"));
    return tools_.Read("ref.raw");
  }
  // Keeps only the bytes in use: a 24-bit row of 13 pixels gives 13 x 24 / 8 = 39, an 8-bit row
  // 13. The padding has to go because ImageMagick's raw files have none.
  static Bytes Unpadded(const ImageBuffer& image) {
    Bytes out;
    for (int32_t y = 0; y < image.height; y++)
      out.insert(out.end(), image.row(y), image.row(y) + image.width * image.bits / 8);
    return out;
  }
  // The view holds the address of the image's pixels, so the image must outlive it.
  static ImageView View(const ImageBuffer& image) {
    return {image.width, image.height, image.bits, image.pitch, image.pixels.data()};
  }
  // Runs convert with the arguments and the output name behind an optional
  // format prefix ("BMP3:"); the file must come out.
  void Make(const std::string& args, const std::string& name, const std::string& prefix = "") {
    // Names are reused from case to case; an old file left here would hide a convert that failed.
    std::remove(tools_.File(name).c_str());
    std::string out = tools_.Run("convert " + args + " " + prefix + tools_.File(name));
    // ASSERT needs a function returning void, and a failure leaves Make alone: the calling test
    // goes on with its next statement.
    ASSERT_FALSE(tools_.Read(name).empty()) << args << ": " << out;
  }
  // Null if the file does not exist; the caller closes it.
  FILE* Open(const std::string& name) { return fopen(tools_.File(name).c_str(), "rb"); }
  // compare's absolute error count between two files.
  std::string Difference(const std::string& a, const std::string& b) {
    // compare prints its count on standard error, which Run joins to the output. The text is
    // returned whole, so a warning also makes it differ from "0".
    std::string out = tools_.Run("compare -metric AE " + tools_.File(a) + " " + tools_.File(b) + " null:");
    return out;
  }
  ToolFolder tools_;
};

TEST_F(ImageInterop, TheirBmpFilesRead) {
  // The palette cases ask for no compression, as ImageMagick would otherwise run-length code them
  // and the reader refuses that.
  struct Case {
    const char* what;
    std::string args;
    const char* prefix;
    int32_t bits;
  } cases[] = {
      {"BMP3 24", kRose + " -type TrueColor", "BMP3:", 24},
      {"default 24", kRose + " -type TrueColor", "BMP:", 24},
      {"BMP3 8", kRose + " -type Palette -compress None", "BMP3:", 8},
      {"default 8", kRose + " -type Palette -compress None", "BMP:", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make(c.args, "in.bmp", c.prefix);
    Bytes reference = Reference("in.bmp");
    for (int32_t target : {24, 8}) {
      // Leaves three pairs of file and target depth: 24 to 24, 8 to 24 and 8 to 8.
      if (c.bits == 24 && target == 8) continue;
      FILE* f = Open("in.bmp");
      ASSERT_NE(f, nullptr);
      ImageBuffer image;
      ImageNotes notes;
      ASSERT_TRUE(ReadBmpFile(f, "in.bmp", target, &image, &notes)) << NotesText(notes);
      fclose(f);
      if (target == 24) {
        // The reference has three bytes a pixel, so only a 24-bit result can be compared directly;
        // the 8-bit one goes through a file and compare.
        EXPECT_EQ(Unpadded(image), reference);
        tools_.Write("ours.bmp", BmpSaveBytes(View(image)));
        EXPECT_EQ(tools_.Run("identify -format %wx%h " + tools_.File("ours.bmp")), "13x9");
        EXPECT_EQ(Difference("ours.bmp", "in.bmp"), "0");
      } else {
        // The in-memory file image of the 8-bit picture, with its palette.
        Bytes file(static_cast<size_t>(BmpFileImageSize(View(image))));
        // The writer is given a bare pointer, so the buffer must already have the full size.
        WriteBmpFileImage(View(image), image.planes.data(), file.data());
        tools_.Write("ours8.bmp", file);
        // PseudoClass shows that the file is still a palette picture; the space at the end belongs
        // to what %r prints.
        EXPECT_EQ(tools_.Run("identify -format %wx%h:%r " + tools_.File("ours8.bmp")), "13x9:PseudoClass sRGB ");
        EXPECT_EQ(Difference("ours8.bmp", "in.bmp"), "0");
      }
    }
  }
}

TEST_F(ImageInterop, TheirTgaFilesRead) {
  // Plain and run-length coded pixels, with and without alpha, in both row orders. The comment
  // text lies between header and pixels, so the reader has to step over it.
  const char* cases[] = {"-type TrueColor",
                         "-type TrueColor -compress RLE",
                         "-type TrueColorAlpha",
                         "-type TrueColorAlpha -compress RLE",
                         "-type TrueColor -orient TopLeft",
                         "-type TrueColor -compress RLE -orient TopLeft -set comment hello"};
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    Make(kRose + " " + c, "in.tga");
    FILE* f = Open("in.tga");
    ASSERT_NE(f, nullptr);
    ImageBuffer image;
    ImageNotes notes;
    ASSERT_TRUE(ReadTgaFile(f, &image, &notes)) << NotesText(notes);
    fclose(f);
    // The notes are compared whole, so neither alpha, packing nor the comment may add a line.
    EXPECT_EQ(NotesText(notes), "tga : 13x9\n");
    // ImageMagick keeps the file's row order and names the orientation.
    EXPECT_EQ(Unpadded(image), Reference("in.tga", "bgr", "-alpha off -auto-orient"));
  }
}

TEST_F(ImageInterop, TheirPngFilesRead) {
  // Backgrounds are 0xBBGGRR: rgb(10,20,30) becomes 0x1E140A. In the 2-bit grey file 85 is level 1
  // of 3, widened to 0x55 in each channel. Without a bKGD chunk 0 is expected.
  struct Case {
    const char* what;
    std::string args;
    const char* prefix;
    int32_t background;
  } cases[] = {
      {"rgb", kRose + " -define png:color-type=2", "", 0xFFFFFF},
      {"rgba", kRose + " " + kRamp + " -define png:color-type=6", "", 0xFFFFFF},
      {"palette trns", kRose + " -colors 60 -transparent \"rgb(0,0,0)\" -fill black -draw \"point 0,0\"", "PNG8:", 0},
      {"grey", kRose + " -colorspace Gray -define png:color-type=0", "", 0xFFFFFF},
      {"grey alpha", kRose + " -colorspace Gray " + kRamp + " -define png:color-type=4", "", 0xFFFFFF},
      {"png48", kRose + " -depth 8 -background \"rgb(10,20,30)\"", "PNG48:", 0x1E140A},
      {"interlaced", kRose + " " + kRamp + " -interlace PNG -define png:color-type=6", "", 0xFFFFFF},
      {"no bkgd", kRose + " -define png:exclude-chunk=bKGD -define png:color-type=2", "", 0},
      {"grey 2 bits",
       "-size 13x9 gradient: -colorspace Gray -depth 2 -background \"rgb(85,85,85)\""
       " -define png:bit-depth=2 -define png:color-type=0",
       "", 0x555555},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make(c.args, "in.png", c.prefix);
    FILE* f = Open("in.png");
    ASSERT_NE(f, nullptr);
    AlphaImage image;
    ASSERT_TRUE(ReadPngFile(f, &image));
    fclose(f);
    // Colours are compared unblended, those under transparent pixels included.
    EXPECT_EQ(Unpadded(image.colour), Reference("in.png"));
    // For files without transparency the extracted plane is all 255, so the reader has to supply
    // an opaque one.
    Bytes alpha = Reference("in.png", "gray", "-alpha extract");
    EXPECT_EQ(Unpadded(image.alpha), alpha);
    EXPECT_EQ(image.background, c.background);
  }
}

// Each component value plus the 2 x 2 bias, against djpeg's decode.
TEST_F(ImageInterop, TheirJpegFilesRead) {
  for (const char* c : {"-quality 85", "-quality 95 -type Grayscale"}) {
    SCOPED_TRACE(c);
    Make(kRose + " " + c, "in.jpg");
    tools_.Run("djpeg -pnm -outfile " + tools_.File("ref.pnm") + " " + tools_.File("in.jpg"));
    Bytes pnm = tools_.Read("ref.pnm");
    // The header starts with P5 for grey and P6 for colour.
    bool grey = pnm.size() > 1 && pnm[1] == '5';
    size_t components = grey ? 1 : 3;
    ASSERT_GT(pnm.size(), kW * kH * components);
    // Counting back from the end avoids parsing the header: the pixels are the last 117 bytes for
    // grey or 351 for colour. The size check above keeps the pointer inside the buffer.
    const uint8_t* ref = pnm.data() + pnm.size() - kW * kH * components;
    FILE* f = Open("in.jpg");
    ImageBuffer image;
    ImageNotes notes;
    ASSERT_TRUE(ReadJpegFile(f, &image, &notes)) << NotesText(notes);
    fclose(f);
    ASSERT_EQ(image.width, kW);
    ASSERT_EQ(image.height, kH);
    for (int y = 0; y < kH; y++) {
      for (int x = 0; x < kW; x++) {
        const uint8_t* in = ref + (y * kW + x) * components;
        const uint8_t* px = image.row(y) + 3 * x;
        // The PNM file stores red first and the bitmap blue first; a grey sample stands for all
        // three, as the reader returns 24 bits either way.
        int r = in[0], g = grey ? r : in[1], b = grey ? r : in[2];
        ASSERT_EQ((Bytes{px[0], px[1], px[2]}), (Bytes{DitherBias(b, x, y), DitherBias(g, x, y), DitherBias(r, x, y)}))
            << x << "," << y;
      }
    }
  }
}

// Ours at quality Q: identify reads Q, and it decodes as cjpeg's baseline
// file of the same picture at Q does.
TEST_F(ImageInterop, OurJpegFilesMatchCjpeg) {
  Make(kRose + " -depth 8", "in.ppm");
  Bytes bgr = Reference("in.ppm");
  ImageBuffer image;
  ASSERT_TRUE(ImageAllocate(&image, kW, kH, 24));
  // Copied row by row, because the image's rows are padded and the reference's are not.
  for (int y = 0; y < kH; y++) memcpy(image.row(y), bgr.data() + y * kW * 3, kW * 3);
  // libjpeg scales its tables by 5000 / Q percent below 50 and by 200 - 2Q from there on: 10 gives
  // 500, 75 gives 50. At 1 large entries hit the upper limit, at 100 all of them become 1.
  for (int quality : {1, 10, 50, 75, 90, 100}) {
    SCOPED_TRACE(quality);
    FILE* f = fopen(tools_.File("ours.jpg").c_str(), "wb");
    ImageNotes notes;
    ASSERT_EQ(WriteJpegFile(f, View(image), quality, &notes), JpegWrite::kWritten);
    fclose(f);
    // A JPEG file does not store its quality; identify works it out from the quantisation tables,
    // so this checks those.
    EXPECT_EQ(tools_.Run("identify -format %Q " + tools_.File("ours.jpg")), std::to_string(quality));
    // The baseline option caps table entries at 255; without it the lowest qualities would use
    // larger ones.
    tools_.Run("cjpeg -baseline -quality " + std::to_string(quality) + " -outfile " + tools_.File("ref.jpg") + " " +
               tools_.File("in.ppm"));
    // One decoder for both files leaves only the encoders to differ. Pixels are compared, so the
    // files' bytes need not match.
    tools_.Run("djpeg -outfile " + tools_.File("ours.ppm") + " " + tools_.File("ours.jpg"));
    tools_.Run("djpeg -outfile " + tools_.File("ref.ppm") + " " + tools_.File("ref.jpg"));
    Bytes ours = tools_.Read("ours.ppm");
    // Two failed decodes would otherwise compare as equal.
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours, tools_.Read("ref.ppm"));
  }
}

TEST_F(ImageInterop, KindsNotReadAreRefused) {
  ImageNotes notes;
  ImageBuffer image;
  Make(kRose + " -type Palette", "rle.bmp", "BMP3:");
  FILE* f = Open("rle.bmp");
  EXPECT_FALSE(ReadBmpFile(f, "rle.bmp", 24, &image, &notes));
  fclose(f);
  Make(kRose + " -define bmp:subtype=RGB565", "565.bmp", "BMP:");
  f = Open("565.bmp");
  EXPECT_FALSE(ReadBmpFile(f, "565.bmp", 24, &image, &notes));
  fclose(f);
  // 1 is 8-bit run-length coding and 3 is bit fields. The notes were not cleared in between, so
  // both texts stand joined.
  EXPECT_EQ(NotesText(notes), "Unsupported type of BMP compression :1Unsupported type of BMP compression :3");
  notes.clear();
  Make(kRose + " -type Palette", "map.tga");
  f = Open("map.tga");
  EXPECT_FALSE(ReadTgaFile(f, &image, &notes));
  fclose(f);
  // Only the start is compared; the numbers after it come from the file's header.
  EXPECT_EQ(NotesText(notes).substr(0, 9), "bad type ");
  notes.clear();
  Make(kRose + " -colorspace CMYK", "cmyk.jpg");
  f = Open("cmyk.jpg");
  EXPECT_FALSE(ReadJpegFile(f, &image, &notes));
  fclose(f);
  EXPECT_EQ(NotesText(notes), "jpeg : error\n");
  Make(kRose, "in.bmp");
  f = Open("in.bmp");
  AlphaImage alpha;
  EXPECT_FALSE(ReadPngFile(f, &alpha));
  fclose(f);
}

// A PNG larger than the byte limit is refused before its pixel buffers, one
// that ends early is a decoder error; neither keeps pixels.
TEST_F(ImageInterop, PngLimitsAndDamage) {
  Make("-size 600x500 xc:red", "big.png");
  // The limit is 300000 bytes, while the picture needs 600 x 500 x 3 = 900000 for its colours
  // alone.
  SetImageByteLimit(600 * 500);
  for (bool lowered : {true, false}) {
    FILE* f = Open("big.png");
    AlphaImage image;
    // EXPECT and not ASSERT, so that a failure still reaches the line that raises the limit again.
    EXPECT_EQ(ReadPngFile(f, &image), !lowered);
    fclose(f);
    EXPECT_EQ(image.colour.pixels.empty(), lowered);
    // The limit outlasts the image; raising it here lets the second pass, and later tests, read
    // normally.
    SetImageByteLimit(INT32_MAX);
  }
  Make(kRose, "in.png");
  Bytes file = tools_.Read("in.png");
  // The first half keeps the PNG signature, so the file is accepted as a PNG and fails only
  // further on.
  file.resize(file.size() / 2);
  // The FILE reads straight from the vector, which must stay unchanged until it is closed.
  FILE* f = BytesFile(file);
  AlphaImage image;
  EXPECT_FALSE(ReadPngFile(f, &image));
  fclose(f);
  EXPECT_TRUE(image.colour.pixels.empty());
  EXPECT_TRUE(image.alpha.pixels.empty());
}

}  // namespace
