// The BMP reader's sizes, row orders, row sizes and palettes on small files
// built here, its refusals, and the writers' byte layouts.
#include "bmp_file.h"

#include <climits>

#include "image_bytes.h"
#include "palette.h"

namespace {

// Each field is written into the file as it stands, with no check, so a test can describe headers
// the reader must refuse. The defaults make a 1 x 1 picture of 24 bits with no stored rows; a test
// changes only the fields it is about.
struct BmpLayout {
  int32_t width = 1;
  int32_t height = 1;
  uint32_t bits = 24;
  uint32_t header_size = 40;
  uint32_t compression = 0;
  int64_t image_size = -1;  // -1: height x row size
  uint32_t colors_used = 0;
  uint32_t planes = 1;
  Bytes palette;         // quads blue, green, red, 0
  Bytes rows;            // as stored
  int32_t row_size = 0;  // for image_size -1
  const char* type = "BM";
};

// Writes the 14-byte file header, then 40 bytes of info header, then the palette and the rows. The
// data offset counts header_size and the palette: 54 by default, and 14 + 40 + 64 = 118 with 16
// palette entries.
Bytes MakeBmp(const BmpLayout& s) {
  Bytes b;
  uint32_t offset = 14 + s.header_size + static_cast<uint32_t>(s.palette.size());
  b.push_back(static_cast<uint8_t>(s.type[0]));
  b.push_back(static_cast<uint8_t>(s.type[1]));
  Put(&b, offset + static_cast<uint32_t>(s.rows.size()), 4);
  Put(&b, 0, 4);
  Put(&b, offset, 4);
  Put(&b, s.header_size, 4);
  Put(&b, static_cast<uint32_t>(s.width), 4);
  Put(&b, static_cast<uint32_t>(s.height), 4);
  Put(&b, s.planes, 2);
  Put(&b, s.bits, 2);
  Put(&b, s.compression, 4);
  // The height is widened before std::abs because the magnitude of INT32_MIN does not fit in 32
  // bits. A height of -2 with rows of 8 gives an image size of 16.
  int64_t image =
      s.image_size >= 0 ? s.image_size : static_cast<int64_t>(s.row_size) * std::abs(static_cast<int64_t>(s.height));
  Put(&b, static_cast<uint32_t>(image), 4);
  Put(&b, 0, 8);
  Put(&b, s.colors_used, 4);
  Put(&b, 0, 4);
  // At this point 54 bytes are written. A header_size of 40 changes nothing, 124 adds 84 filler
  // bytes, and 12 cuts the header back to 26 bytes.
  b.resize(14 + s.header_size, 0xEE);  // the rest of a longer header
  b.insert(b.end(), s.palette.begin(), s.palette.end());
  b.insert(b.end(), s.rows.begin(), s.rows.end());
  return b;
}

// The name given here appears in the reader's notes, so the texts expected in Refusals depend on
// it.
bool Read(const Bytes& file, int32_t bits, ImageBuffer* image, ImageNotes* notes) {
  return ReadFromBytes(file, [&](FILE* f) { return ReadBmpFile(f, "pic.bmp", bits, image, notes); });
}

// The picture of a file that must read.
ImageBuffer ReadOk(const BmpLayout& request, int32_t bits) {
  ImageBuffer image;
  ImageNotes notes;
  EXPECT_TRUE(Read(MakeBmp(request), bits, &image, &notes)) << NotesText(notes);
  if (image.pixels.empty()) ImageAllocate(&image, 1, 1, bits);  // keeps a failed case's checks in bounds
  return image;
}

// Returns the pixel's bytes in memory order, which is blue, green, red at 24 bits. There, pixel 2
// of a row starts at byte 2 * 24 / 8 = 6.
Bytes Pixel(const ImageBuffer& image, int32_t x, int32_t y) {
  const uint8_t* p = image.row(y) + x * image.bits / 8;
  return Bytes(p, p + image.bits / 8);
}

// Three pixels take 9 bytes, and each row is padded to 12. The second stored row is the top one,
// and its bytes 6 to 8 are 17, 18, 19, the pixel at x = 2.
TEST(BmpRead, TwentyFourBitRowsPaddedBottomUp) {
  BmpLayout s;
  s.width = 3, s.height = 2, s.row_size = 12;
  s.rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
  ImageBuffer image = ReadOk(s, 24);
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.pitch, 12);
  EXPECT_EQ(Pixel(image, 0, 1), (Bytes{1, 2, 3}));  // the first file row is the bottom
  EXPECT_EQ(Pixel(image, 2, 0), (Bytes{17, 18, 19}));
}

// The sign only chooses the row order: the picture reports height 2, and the first stored row is
// its top.
TEST(BmpRead, NegativeHeightIsTopDown) {
  BmpLayout s;
  s.width = 1, s.height = -2, s.row_size = 4;
  s.rows = {1, 2, 3, 0, 4, 5, 6, 0};
  ImageBuffer image = ReadOk(s, 24);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(Pixel(image, 0, 0), (Bytes{1, 2, 3}));
}

TEST(BmpRead, SixteenBitsAreFiveFiveFive) {
  BmpLayout s;
  s.width = 2, s.bits = 16, s.row_size = 4;
  // The words are little-endian: 0x7C00 has the five red bits set and 0x801F the five blue ones. A
  // full 31 becomes 31 * 8 = 248, not 255.
  s.rows = {0x00, 0x7C, 0x1F, 0x80};  // pure red; pure blue with bit 15 set
  ImageBuffer image = ReadOk(s, 24);
  EXPECT_EQ(Pixel(image, 0, 0), (Bytes{0, 0, 248}));
  EXPECT_EQ(Pixel(image, 1, 0), (Bytes{248, 0, 0}));
}

// 8-bit files: the palette after the header whatever its size, entries the
// file lacks black, and never more than 256 entries.
TEST(BmpRead, PaletteFollowsTheHeader) {
  struct Case {
    // A count of 0 stands for 256 entries. With 1000 claimed, only 256 are in the file and the
    // rows start right after them, so the claimed count must not decide where the pixels are.
    uint32_t header_size, colors_used, entries_in_file;
  } cases[] = {{40, 16, 16}, {124, 16, 16}, {40, 0, 256}, {108, 1000, 256}};
  for (const Case& c : cases) {
    // Packs both numbers into one trace value; the second case shows as 1240016.
    SCOPED_TRACE(c.header_size * 10000 + c.colors_used);
    BmpLayout s;
    s.width = 4, s.bits = 8, s.header_size = c.header_size, s.colors_used = c.colors_used, s.row_size = 4;
    // Entry i is blue i, green 2i (wrapping above 127) and red 7, so an exchange of channels would
    // show.
    for (uint32_t i = 0; i < c.entries_in_file; i++)
      s.palette.insert(s.palette.end(), {uint8_t(i), uint8_t(2 * i), 7, 0});
    // Index 15 is the last entry of a 16-entry palette and index 16 the first one beyond it.
    s.rows = {0, 5, 15, 16};
    ImageBuffer color = ReadOk(s, 24);
    EXPECT_EQ(Pixel(color, 1, 0), (Bytes{5, 10, 7}));
    EXPECT_EQ(Pixel(color, 2, 0), (Bytes{15, 30, 7}));
    EXPECT_EQ(Pixel(color, 3, 0), c.entries_in_file > 16 ? (Bytes{16, 32, 7}) : (Bytes{0, 0, 0}));
    ImageBuffer indexed = ReadOk(s, 8);
    EXPECT_EQ(indexed.row(0)[3], 16);  // indices unchanged
    // The palette is kept as three planes of 256 bytes, red then green then blue, whatever number
    // of entries the file holds.
    ASSERT_EQ(indexed.planes.size(), 768u);
    EXPECT_EQ(indexed.planes[5], 7);         // red
    EXPECT_EQ(indexed.planes[256 + 5], 10);  // green
    EXPECT_EQ(indexed.planes[512 + 5], 5);   // blue
    // The last red value comes from the file only when all 256 entries are there; otherwise it
    // stays 0.
    EXPECT_EQ(indexed.planes[255], c.entries_in_file == 256 ? 7 : 0);
  }
}

// The row size: from the image size, else from the file size and the data
// offset; one below the pixel bytes (negative too) reads the rows one after
// another.
TEST(BmpRead, RowSizes) {
  // The first case divides the image size: 8 * 2 = 16 bytes over 2 rows gives 8. The second gets
  // the same from the 70-byte file less its offset of 54. In the third, 2 / 2 = 1 is below the 3
  // bytes of a pixel row, so the second row starts at byte 3.
  struct Case {
    int64_t image_size;
    Bytes rows;
  } cases[] = {
      {-1, {1, 2, 3, 9, 9, 9, 9, 9, 4, 5, 6, 9, 9, 9, 9, 9}},  // rows of 8 by the image size
      {0, {1, 2, 3, 9, 9, 9, 9, 9, 4, 5, 6, 9, 9, 9, 9, 9}},   // by the file size
      {2, {1, 2, 3, 4, 5, 6}},                                 // smaller than a row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image_size);
    BmpLayout s;
    // The row_size of 8 only has an effect in the first case, where MakeBmp works out the image
    // size from it.
    s.height = -2, s.image_size = c.image_size, s.row_size = 8, s.rows = c.rows;
    ImageBuffer image = ReadOk(s, 24);
    EXPECT_EQ(Pixel(image, 0, 0), (Bytes{1, 2, 3}));
    EXPECT_EQ(Pixel(image, 0, 1), (Bytes{4, 5, 6}));
  }
}

// The header promises three rows of 8 bytes but only 10 are stored. Reading still succeeds: the
// second row gets 7 and 8 and then zeros, and the third is all zeros.
TEST(BmpRead, RowsAShortFileLacksStayZero) {
  BmpLayout s;
  s.width = 2, s.height = -3, s.row_size = 8;
  s.rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8};
  ImageBuffer image = ReadOk(s, 24);
  EXPECT_EQ(Pixel(image, 0, 1), (Bytes{7, 8, 0}));
  EXPECT_EQ(Pixel(image, 1, 2), (Bytes{0, 0, 0}));
}

TEST(BmpRead, ColourFilesIntoEightBitsUseTheFixedPalette) {
  BmpLayout s;
  s.width = 3, s.row_size = 12;
  s.rows = {51, 102, 255, 0, 0, 0, 100, 100, 100, 0, 0, 0};
  ImageBuffer image = ReadOk(s, 8);
  const uint8_t* fixed = FixedPalettePlanes();
  ASSERT_EQ(image.planes, Bytes(fixed, fixed + 768));
  // The palette's colours step by 51 in each channel, so 255, 102 and 51 are levels 5, 2 and 1,
  // and the index is 193.
  EXPECT_EQ(image.row(0)[0], 5 * 36 + 2 * 6 + 1);  // red 255, green 102, blue 51
  EXPECT_EQ(image.row(0)[1], 0);
  // 100 lies between two levels, so the expected index comes from the palette search and not from
  // the formula.
  EXPECT_EQ(image.row(0)[2], NearestPaletteIndex(100, 100, 100, fixed));
  EXPECT_EQ(fixed[image.row(0)[2]], fixed[256 + image.row(0)[2]]);  // a grey
}

// Each case spoils the default layout in one way and must give its exact note and leave the image
// without pixels. In the first, the bytes 'B', 'A' read as a little-endian word are 0x4142 =
// 16706. The "32 bits" case sets planes to 7 because its note prints the plane count, not the bit
// depth.
TEST(BmpRead, Refusals) {
  struct Case {
    const char* what;
    void (*edit)(BmpLayout*);
    const char* note;
  } cases[] = {
      {"type", [](BmpLayout* s) { s->type = "BA"; },
       "File \"pic.bmp\" isn't a BMP file : 16706 is found as file type.\n"},
      {"width 0", [](BmpLayout* s) { s->width = 0; }, "Loading Bitmap failed.\n"},
      {"width -1", [](BmpLayout* s) { s->width = -1; }, "Loading Bitmap failed.\n"},
      {"height 0", [](BmpLayout* s) { s->height = 0; }, "Loading Bitmap failed.\n"},
      {"height min", [](BmpLayout* s) { s->height = INT32_MIN; }, "Loading Bitmap failed.\n"},
      {"header 12", [](BmpLayout* s) { s->header_size = 12; }, "Loading Bitmap failed.\n"},
      {"31 bits", [](BmpLayout* s) { s->width = 0x20000, s->height = 0x10000; }, "Loading Bitmap failed.\n"},
      {"rle", [](BmpLayout* s) { s->bits = 8, s->compression = 1; }, "Unsupported type of BMP compression :1"},
      {"bitfields", [](BmpLayout* s) { s->bits = 16, s->compression = 3; }, "Unsupported type of BMP compression :3"},
      {"32 bits", [](BmpLayout* s) { s->bits = 32, s->planes = 7; }, "Unsupported type of BMP Plans count :7\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuffer image;
    ImageNotes notes;
    BmpLayout request;
    c.edit(&request);
    EXPECT_FALSE(Read(MakeBmp(request), 24, &image, &notes));
    EXPECT_EQ(NotesText(notes), c.note);
    EXPECT_TRUE(image.pixels.empty());
  }
  ImageBuffer image;
  ImageNotes notes;
  // With no bytes to read, the type counts as 0 and the file is refused by the same check as a
  // wrong type.
  EXPECT_FALSE(Read({}, 24, &image, &notes));
  EXPECT_EQ(NotesText(notes), "File \"pic.bmp\" isn't a BMP file : 0 is found as file type.\n");
}

// The picture needs 300 * 100 = 30000 bytes, well over 1024. The file stores no rows at all, yet
// reads once the limit is lifted, since missing rows stay zero; so it was the limit that refused
// it.
TEST(BmpRead, TheByteLimitRefusesBeforeAllocating) {
  SetImageByteLimit(1024);
  BmpLayout s;
  s.width = 100, s.height = 100, s.row_size = 300;
  ImageBuffer image;
  ImageNotes notes;
  EXPECT_FALSE(Read(MakeBmp(s), 24, &image, &notes));
  // The limit stays in force between calls, so it has to be raised again for the read below and
  // for later tests.
  SetImageByteLimit(INT32_MAX);
  EXPECT_TRUE(Read(MakeBmp(s), 24, &image, &notes));
}

// The view points into the image's own pixels, so the image must outlive it and its pixels must
// not be reallocated meanwhile.
ImageView ViewOf(const ImageBuffer& image) {
  return {image.width, image.height, image.bits, image.pitch, image.pixels.data()};
}

TEST(BmpWrite, SavedFilePadsWithTheLastByte) {
  ImageBuffer image;
  ASSERT_TRUE(ImageAllocate(&image, 3, 2, 24));
  // The padding bytes get values too, so the test can tell whether the writer copies them.
  for (size_t i = 0; i < image.pixels.size(); i++) image.pixels[i] = static_cast<uint8_t>(i + 1);
  Bytes file = BmpSaveBytes(ViewOf(image));
  ASSERT_EQ(file.size(), 54u + 24);
  Bytes header(file.begin(), file.begin() + 54), expected;
  expected = {'B', 'M'};
  Put(&expected, 78, 4), Put(&expected, 0, 4), Put(&expected, 54, 4), Put(&expected, 40, 4);
  // The last Put covers the 24 header bytes from compression on, so the image size is 0 in this
  // layout.
  Put(&expected, 3, 4), Put(&expected, 2, 4), Put(&expected, 1, 2), Put(&expected, 24, 2), Put(&expected, 0, 24);
  EXPECT_EQ(header, expected);
  // The bottom row holds 13 to 24 in memory. Its 9 pixel bytes end with 21, which is repeated
  // three times in place of the buffer's own 22, 23, 24.
  EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 66), (Bytes{13, 14, 15, 16, 17, 18, 19, 20, 21, 21, 21, 21}));
  EXPECT_EQ(file[77], 9);
}

TEST(BmpWrite, FileImages) {
  ImageBuffer color;
  ASSERT_TRUE(ImageAllocate(&color, 1, 1, 24));
  color.pixels = {1, 2, 3, 4};
  ImageView view = ViewOf(color);
  // 54 header bytes, one row of 4 and one extra zero byte at the end make 59.
  ASSERT_EQ(BmpFileImageSize(view), 59);
  // The filler shows up in the comparison wherever the writer leaves a byte unwritten.
  Bytes out(59, 0xAA);
  WriteBmpFileImage(view, nullptr, out.data());
  Bytes expected = {'B', 'M'};
  Put(&expected, 59, 4), Put(&expected, 0, 4), Put(&expected, 54, 4), Put(&expected, 40, 4), Put(&expected, 1, 4);
  Put(&expected, 1, 4), Put(&expected, 1, 2), Put(&expected, 24, 2), Put(&expected, 0, 4), Put(&expected, 4, 4);
  Put(&expected, 0, 16);
  expected.insert(expected.end(), {1, 2, 3, 4, 0});
  EXPECT_EQ(out, expected);

  ImageBuffer indexed;
  ASSERT_TRUE(ImageAllocate(&indexed, 5, 2, 8));
  // Rows of 5 pixels are 8 bytes apart. The padding is set to zero so that the whole buffer can be
  // compared after reading back.
  for (size_t i = 0; i < indexed.pixels.size(); i++) indexed.pixels[i] = i % 8 < 5 ? static_cast<uint8_t>(i) : 0;
  uint8_t planes[768];
  // Entry 1 has red 1 / 3 = 0, green 257 / 3 = 85 and blue 513 / 3 = 171, so each plane is
  // recognisable.
  for (int i = 0; i < 768; i++) planes[i] = static_cast<uint8_t>(i / 3);
  view = ViewOf(indexed);
  // 1079 is 54 header bytes, 1024 palette bytes and the extra byte at the end.
  ASSERT_EQ(BmpFileImageSize(view), 16 + 1079);
  Bytes image(16 + 1079);
  WriteBmpFileImage(view, planes, image.data());
  EXPECT_EQ(image[46], 0);
  EXPECT_EQ(image[47], 1);                                                               // 256 colours used
  EXPECT_EQ(Bytes(image.begin() + 54 + 4, image.begin() + 62), (Bytes{171, 85, 0, 0}));  // entry 1: b, g, r, 0
  EXPECT_EQ(image[1078], 8);                                                             // bottom row first
  EXPECT_EQ(image.back(), 0);
  // It reads back as it was.
  ImageBuffer back;
  ImageNotes notes;
  // The extra last byte is left off, since it belongs to neither row.
  ASSERT_TRUE(Read(Bytes(image.begin(), image.end() - 1), 8, &back, &notes));
  EXPECT_EQ(back.pixels, indexed.pixels);
  EXPECT_EQ(back.planes, Bytes(planes, planes + 768));
  view.bits = 16;
  EXPECT_EQ(BmpFileImageSize(view), -1);
}

}  // namespace
