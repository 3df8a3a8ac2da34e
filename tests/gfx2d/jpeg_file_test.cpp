// The JPEG reader's bias, its refusals (damaged data, big headers) and the
// writer's failures; decoding against djpeg is in image_interop_test.
#include "jpeg_file.h"

#include "image_bytes.h"

namespace {

// Encodes through an in-memory stream. The view borrows the image's pixels and pitch, so the image
// has to outlive the call.
Bytes Encode(const ImageBuffer& image, int quality) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  ImageNotes notes;
  ImageView view{image.width, image.height, 24, image.pitch, image.pixels.data()};
  EXPECT_EQ(WriteJpegFile(f, view, quality, &notes), JpegWrite::kWritten);
  // Closing the stream settles data and size; neither may be read before this. The buffer is then
  // the caller's to free.
  fclose(f);
  Bytes out(data, data + size);
  free(data);
  return out;
}

bool Decode(const Bytes& file, ImageBuffer* image, ImageNotes* notes) {
  return ReadFromBytes(file, [&](FILE* f) { return ReadJpegFile(f, image, notes); });
}

TEST(JpegRead, BiasByColumnAndRow) {
  EXPECT_EQ(DitherBias(128, 0, 0), 132);
  EXPECT_EQ(DitherBias(128, 1, 0), 130);
  EXPECT_EQ(DitherBias(128, 0, 1), 128);
  EXPECT_EQ(DitherBias(128, 1, 1), 136);
  // 250 plus the 8 seen above for an odd column and row would be 258, so the sum has to stop at
  // 255.
  EXPECT_EQ(DitherBias(250, 3, 5), 255);
  ImageBuffer grey;
  ASSERT_TRUE(ImageAllocate(&grey, 16, 16, 24));
  std::fill(grey.pixels.begin(), grey.pixels.end(), 128);
  ImageBuffer back;
  ImageNotes notes;
  ASSERT_TRUE(Decode(Encode(grey, 75), &back, &notes));
  EXPECT_EQ(back.width, 16);
  EXPECT_EQ(back.height, 16);
  // Bytes 3 to 5 of row 1 are the three channels of column 1, so flat grey 128 comes back as 128 +
  // 8.
  EXPECT_EQ(Bytes(back.row(1) + 3, back.row(1) + 6), (Bytes{136, 136, 136}));
}

// Replaces the frame's height and width.
void SetFrameSize(Bytes* file, uint16_t width, uint16_t height) {
  // Starts past the two-byte start marker and looks for the baseline frame marker. Height comes
  // before width, high byte first: 60000 is stored as 0xEA, 0x60.
  for (size_t i = 2; i + 9 < file->size(); i++) {
    if ((*file)[i] == 0xFF && (*file)[i + 1] == 0xC0) {
      (*file)[i + 5] = height >> 8, (*file)[i + 6] = height & 0xFF;
      (*file)[i + 7] = width >> 8, (*file)[i + 8] = width & 0xFF;
      return;
    }
  }
  ADD_FAILURE() << "no frame";
}

TEST(JpegRead, Refusals) {
  ImageBuffer image;
  ASSERT_TRUE(ImageAllocate(&image, 8, 8, 24));
  Bytes big = Encode(image, 50);
  // 60000 x 60000 pixels at 3 bytes need about 10.8 billion bytes, far over the 16 MiB limit set
  // below.
  SetFrameSize(&big, 60000, 60000);
  ImageNotes notes;
  SetImageByteLimit(1 << 24);
  EXPECT_FALSE(Decode(big, &image, &notes));
  // The limit outlasts the call, so it goes back up before anything else is decoded.
  SetImageByteLimit(INT32_MAX);
  EXPECT_EQ(NotesText(notes), "Creation of graphical Buffer failed.\n");
  notes.clear();
  EXPECT_FALSE(Decode({'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'}, &image, &notes));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].text, "jpeg : error\n");
  EXPECT_EQ(notes[1].text, "Not a JPEG file: starts with 0x6e 0x6f\n");
  EXPECT_EQ(notes[1].level, LogDebug);
  notes.clear();
  EXPECT_FALSE(Decode({}, &image, &notes));
  EXPECT_EQ(notes.at(0).text, "jpeg : error\n");
}

TEST(JpegRead, DamagedDataReadsAsFarAsItGoes) {
  ImageBuffer image;
  ASSERT_TRUE(ImageAllocate(&image, 64, 64, 24));
  for (size_t i = 0; i < image.pixels.size(); i++) image.pixels[i] = static_cast<uint8_t>(i * 37 % 251);
  Bytes file = Encode(image, 90);
  // Losing the last quarter cuts into the pixel data and leaves the headers whole, so the full
  // height is still known.
  file.resize(file.size() * 3 / 4);
  ImageNotes notes;
  EXPECT_TRUE(Decode(file, &image, &notes));
  EXPECT_EQ(image.height, 64);
}

TEST(JpegWrite, TooWideFailsWithTheEncodersMessage) {
  // 70000 columns exceed the encoder's 65500, while one row keeps the buffer small.
  uint8_t row[3 * 70000 + 4] = {};
  ImageView view{70000, 1, 24, 3 * 70000 + 4, row};
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  ImageNotes notes;
  EXPECT_EQ(WriteJpegFile(f, view, 75, &notes), JpegWrite::kFailed);
  fclose(f);
  free(data);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].text, "jpeg : error\n");
  EXPECT_EQ(notes[1].text, "Maximum supported image dimension is 65500 pixels\n");
}

}  // namespace
