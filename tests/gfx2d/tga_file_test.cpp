// The TGA reader on files built here: row orders, run and literal packets
// across rows and past the last one, the image id, short files, refusals.
#include "tga_file.h"

#include "image_bytes.h"

namespace {

Bytes Header(int type, int width, int height, int depth, int descriptor, int id_length = 0, int map_type = 0) {
  Bytes b = {
      static_cast<uint8_t>(id_length), static_cast<uint8_t>(map_type), static_cast<uint8_t>(type), 0, 0, 0, 0, 0};
  Put(&b, 0, 4);
  Put(&b, static_cast<uint32_t>(width), 2);
  Put(&b, static_cast<uint32_t>(height), 2);
  b.push_back(static_cast<uint8_t>(depth));
  b.push_back(static_cast<uint8_t>(descriptor));
  return b;
}

bool Read(const Bytes& file, ImageBuffer* image, ImageNotes* notes) {
  return ReadFromBytes(file, [&](FILE* f) { return ReadTgaFile(f, image, notes); });
}

// Pixel n of the picture read top row first, left to right, as a blue byte.
std::string Blues(const ImageBuffer& image) {
  std::string s;
  for (int32_t y = 0; y < image.height; y++)
    for (int32_t x = 0; x < image.width; x++) s += static_cast<char>('a' + image.row(y)[3 * x] - 1);
  return s;
}

TEST(TgaRead, PlainRowOrdersAndDepths) {
  struct Case {
    int depth, descriptor;
    const char* blues;
  } cases[] = {{24, 0x00, "cdab"}, {24, 0x20, "abcd"}, {32, 0x08, "cdab"}, {32, 0x28, "abcd"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descriptor);
    Bytes file = Header(2, 2, 2, c.depth, c.descriptor, 3);
    file.insert(file.end(), {'i', 'd', '!'});
    for (uint8_t blue = 1; blue <= 4; blue++) {
      file.insert(file.end(), {blue, 0, 0});
      if (c.depth == 32) file.push_back(0x77);
    }
    ImageBuffer image;
    ImageNotes notes;
    ASSERT_TRUE(Read(file, &image, &notes));
    EXPECT_EQ(NotesText(notes), "tga : 2x2\n");
    EXPECT_EQ(Blues(image), c.blues);
    EXPECT_EQ(image.row(0)[4], 0);
  }
}

TEST(TgaRead, PacketsCrossRowsAndStopAtTheEnd) {
  Bytes file = Header(10, 3, 2, 24, 0x20);
  file.insert(file.end(), {0x83, 1, 0, 0});                             // a run of 4 crosses into the second row
  file.insert(file.end(), {0x03, 2, 0, 0, 3, 0, 0, 9, 0, 0, 9, 0, 0});  // 4 literals, 2 past the end
  ImageBuffer image;
  ImageNotes notes;
  ASSERT_TRUE(Read(file, &image, &notes));
  EXPECT_EQ(Blues(image), "aaaabc");
  Bytes run = Header(10, 2, 1, 32, 0x20);
  run.insert(run.end(), {0xFF, 5, 6, 7, 8});  // 128 of one pixel in a picture of 2
  ASSERT_TRUE(Read(run, &image, &notes));
  EXPECT_EQ(Bytes(image.row(0), image.row(0) + 6), (Bytes{5, 6, 7, 5, 6, 7}));
}

TEST(TgaRead, ShortFilesReadAllBitsSet) {
  for (int type : {2, 10}) {
    SCOPED_TRACE(type);
    Bytes file = Header(type, 2, 1, 24, 0x20);
    file.push_back(type == 2 ? 1 : 0x00);  // a blue byte, or a literal packet of one pixel
    ImageBuffer image;
    ImageNotes notes;
    ASSERT_TRUE(Read(file, &image, &notes));
    EXPECT_EQ(image.row(0)[5], 0xFF);
  }
}

TEST(TgaRead, Refusals) {
  struct Case {
    Bytes file;
    const char* notes;
  } cases[] = {
      {Header(1, 2, 2, 24, 0, 0, 1), "bad type 1 1 24\n"},
      {Header(2, 2, 2, 24, 0, 0, 1), "bad type 2 1 24\n"},
      {Header(3, 2, 2, 8, 0), "bad type 3 0 8\n"},
      {Header(2, 2, 2, 16, 0), "bad type 2 0 16\n"},
      {Header(2, 0, 2, 24, 0), "tga : 0x2\nCreation of graphical Buffer failed.\n"},
      {Header(10, 2, -1, 24, 0), "tga : 2x-1\nCreation of graphical Buffer failed.\n"},
      {Header(10, 32767, 32767, 24, 0), "tga : 32767x32767\n"},  // passes the lowered limit
      {{}, "bad type 255 255 255\n"},
  };
  SetImageByteLimit(1 << 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notes);
    ImageBuffer image;
    ImageNotes notes;
    EXPECT_FALSE(Read(c.file, &image, &notes));
    EXPECT_EQ(NotesText(notes).substr(0, strlen(c.notes)), c.notes);
    EXPECT_TRUE(image.pixels.empty());
  }
  SetImageByteLimit(INT32_MAX);
}

}  // namespace
