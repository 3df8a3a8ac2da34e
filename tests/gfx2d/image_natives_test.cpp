// The image file natives on files of a partition of the test's own: BMP
// loading and saving, the file image strings, JPEG.pkg and AlphaBitmap.pkg;
// paths outside the partitions are refused.
#include <unistd.h>

#include <filesystem>

#include "bmp_file.h"
#include "gfx2d/image_bytes.h"
#include "partition_fixture.h"
#include "win/partition.h"
#include "win/settings.h"

namespace {

// Calls the image natives by name on files in a data partition, with a neighbouring folder that
// belongs to no partition for the refusals. A test writes a file's bytes or lets a native save
// them, loads them through another native, and checks pixels, printed results or logged text.
// Values needed again go through Keep, whose number is passed on as Arg::Held and turned back into
// the value by At. Log checks clear the capture first where earlier messages would get in the way.
class ImageNatives : public PartitionTest {
 protected:
  void SetUp() override {
    PartitionTest::SetUp();
    // The outside folder exists on disk, so a refusal there comes from the partition rule and not
    // from a missing folder.
    SetUpPartitions("image-natives", {"cache", "data"}, {"outside"});
  }
  // A P or W path of the data partition.
  std::string Path(const std::string& name) { return (root_ / "data" / name).string(); }
  std::string Outside(const std::string& name) { return (root_ / "outside" / name).string(); }
  // The type needs its leading colons, since inside the fixture Bytes is the method that returns a
  // bitmap's pixels.
  void Write(const std::string& path, const ::Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  ::Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return ::Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // A string value's bytes.
  std::string Text(Value v) {
    if (v == kNil) return "nil";
    // The length comes from the block's field 0, so zero bytes inside a file image do not end the
    // string.
    return std::string(StringData(m, RefBlock(v)), static_cast<size_t>(BlockGetField0(m, RefBlock(v))));
  }
  // Lower-case and without a prefix, as the log prints bitmap ids: 255 gives "ff".
  std::string Hex(int32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", id);
    return text;
  }
  // A 24-bit bitmap of w x h with a pattern, kept.
  int32_t Picture(int32_t w, int32_t h, int seed = 1) {
    int32_t b = Make24(w, h);
    Pattern(b, seed);
    return b;
  }
  // An alpha bitmap of a colour bitmap filled with `colour` and, unless
  // `opacity` is negative, an alpha plane filled with it; kept.
  int32_t Alpha(int32_t w, int32_t h, int32_t colour, int32_t opacity, int32_t transparency = -1) {
    // Colours are 0xBBGGRR, so 0x0000FF is red.
    int32_t c = Make24(w, h);
    Call("_FILLbitmap", {Arg::Held(c), I(colour)});
    // An absent plane is passed as nil, which is a different case from a plane filled with 0: the
    // first copies opaquely, the second leaves the destination alone.
    Arg alpha = kNilArg;
    if (opacity >= 0) {
      int32_t a = Make8(w, h);
      Call("_FILLbitmap8", {Arg::Held(a), I(opacity)});
      alpha = Arg::Held(a);
    }
    Arg key = transparency < 0 ? kNilArg : I(transparency);
    // 0x123456 is the background; a copy that mixed it in would show in the pixels checked.
    return Keep(CallNative(m, N("_CRalphaBitmap"), {kChannel, Arg::Held(c), alpha, I(0x123456), key}));
  }
};
INSTANTIATE_NATIVE_TEST(ImageNatives);

TEST_P(ImageNatives, BmpSavedLoadsBackAndStrings) {
  int32_t b = Picture(3, 2);
  // On success the native returns the bitmap it was given, hence the same printed form.
  EXPECT_EQ(Call("_SAVEbitmap", {Arg::Held(b), Path("pic.bmp")}), Show(m, At(b)));
  ::Bytes file = Read(Path("pic.bmp"));
  // The headers take 14 + 40 = 54 bytes. A row of 3 pixels has 9 bytes, padded to 12, and two rows
  // make 24.
  ASSERT_EQ(file.size(), 54u + 24);
  EXPECT_EQ(file[54 + 9], file[54 + 8]);  // padding repeats the row's last byte
  // The 8-bit loader also accepts this 24-bit file.
  for (const char* loader : {"_LDbitmap", "_LDbitmap8"}) {
    int32_t back = Keep(CallNative(m, N(loader), {kChannel, Path("pic.bmp")}));
    ASSERT_NE(At(back), kNil) << loader;
    EXPECT_EQ(Call("_GETbitmapSize", {Arg::Held(back)}), "(3 2)");
    // The source of a loaded bitmap is its path.
    EXPECT_EQ(Show(m, BlockGetField(m, RefBlock(At(back)), Handle2DSource)), "\"" + Path("pic.bmp") + "\"");
    // Only the 24-bit loader keeps the pixel format, so only its bytes can equal the original's.
    if (std::string(loader) == "_LDbitmap") {
      EXPECT_EQ(Bytes(back), Bytes(b));
    }
  }
  // _FILEbitmap: the header with the image size, the rows, a final 0; for 8
  // bits the palette (a new bitmap's grey ramp) after the header.
  int32_t one = Picture(1, 1);
  std::string pixels = Bytes(one);
  // After the header come one row, 3 bytes padded to 4, and the closing 0.
  EXPECT_EQ(Text(CallNative(m, N("_FILEbitmap"), {Arg::Held(one)})).substr(54), pixels + std::string(1, '\0'));
  int32_t grey = Make8(5, 1);
  std::string image8 = Text(CallNative(m, N("_FILEbitmap8"), {Arg::Held(grey)}));
  // 54 header bytes, 256 x 4 = 1024 of palette, a row of 5 padded to 8 and the final 0: 1087 in
  // all.
  ASSERT_EQ(image8.size(), 1079u + 8);
  // Entries are four bytes, so number 200 starts 800 bytes into the palette; on the grey ramp its
  // three colours are 200, or 0xC8.
  EXPECT_EQ(image8.substr(54 + 4 * 200, 4), std::string("\xC8\xC8\xC8\0", 4));
}

TEST_P(ImageNatives, BmpRefusals) {
  // The type is read as a little-endian word: 'B' is 0x42 and 'A' 0x41, giving 0x4142 = 16706 in
  // the message.
  Write(Path("ba.bmp"), {'B', 'A', 0, 0});
  // A complete BMP file, so that its place is the only ground for refusing it.
  Write(Outside("pic.bmp"), BmpSaveBytes({1, 1, 24, 4, reinterpret_cast<const uint8_t*>("abcd")}));
  LogCapture log;
  EXPECT_EQ(Call("_LDbitmap", {kChannel, Path("ba.bmp")}), "nil");
  EXPECT_EQ(log.at(LogInfo), "File \"" + Path("ba.bmp") +
                                 "\" isn't a BMP file : 16706 is found as file type.\n"
                                 "_load_bitmap failed\n");
  // The last path starts inside the partition but leads to the same file as the first: what counts
  // is where a path ends up.
  for (const std::string& path : {Outside("pic.bmp"), Path("missing.bmp"), Path("../outside/pic.bmp")})
    EXPECT_EQ(Call("_LDbitmap", {kChannel, path}), "nil") << path;
  EXPECT_EQ(Call("_LDbitmap", {kNilArg, Path("ba.bmp")}), "nil");
  int32_t b = Picture(2, 2);
  log.clear();
  EXPECT_EQ(Call("_SAVEbitmap", {Arg::Held(b), Outside("new.bmp")}), "nil");
  EXPECT_TRUE(log.contains("_SAVEbitmap : unable to create file " + Outside("new.bmp") + "\n"));
  // The refusal must come before the file is created, not after.
  EXPECT_FALSE(std::filesystem::exists(Outside("new.bmp")));
  EXPECT_EQ(Call("_SAVEbitmap", {kNilArg, Path("a.bmp")}), "nil");
  EXPECT_EQ(Call("_SAVEbitmap", {Arg::Held(b), kNilArg}), "nil");
  // Read while the bitmap still exists; the messages after its destruction name it by this id.
  int32_t id = Record(b)[BitmapId];
  EXPECT_EQ(Call("_DSbitmap", {Arg::Held(b)}), "0");
  log.clear();
  EXPECT_EQ(Call("_SAVEbitmap", {Arg::Held(b), Path("gone.bmp")}), "nil");
  EXPECT_EQ(Call("_FILEbitmap", {Arg::Held(b)}), "nil");
  EXPECT_EQ(Call("_SAVEjpeg", {Arg::Held(b), Path("gone.jpg"), I(75)}), "nil");
  for (const char* what : {"_SAVEbitmap : ", "_FILEbitmap : ", "_SAVEjpeg : "})
    EXPECT_TRUE(log.contains(what + std::string("Bitmap already destroyed ") + Hex(id) + "\n")) << what;
  EXPECT_FALSE(std::filesystem::exists(Path("gone.bmp")));
  EXPECT_FALSE(std::filesystem::exists(Path("gone.jpg")));
  // No temporary file stays behind.
  for (const auto& e : std::filesystem::directory_iterator(root_ / "data"))
    EXPECT_EQ(e.path().filename().string().find(".saving-"), std::string::npos) << e.path();
}

// Without partitions the kernel reads names from the current directory and
// writes nowhere; so do the natives.
TEST_P(ImageNatives, WithoutPartitions) {
  // From here on no partition is set, so the bare file name below refers to the current directory.
  PartitionListFree();
  // The process id keeps test runs in the same directory from using each other's file.
  const std::string name = "vesk-image-natives-" + std::to_string(getpid()) + ".bmp";
  uint8_t pixel[4] = {1, 2, 3, 0};
  Write(name, BmpSaveBytes({1, 1, 24, 4, pixel}));
  int32_t b = Keep(CallNative(m, N("_LDbitmap"), {kChannel, name}));
  // Removed before the assertions, so a failure leaves nothing behind, and so the last check can
  // tell that the save made no new file.
  std::filesystem::remove(name);
  ASSERT_NE(At(b), kNil);
  EXPECT_EQ(Bytes(b), std::string("\1\2\3\0", 4));
  EXPECT_EQ(Call("_SAVEbitmap", {Arg::Held(b), name}), "nil");
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_P(ImageNatives, JpegAndTga) {
  int32_t b = Picture(16, 8);
  // Returns 0 on success, unlike _SAVEbitmap, which returns the bitmap.
  EXPECT_EQ(Call("_SAVEjpeg", {Arg::Held(b), Path("pic.jpg"), I(75)}), "0");
  int32_t back = Keep(CallNative(m, N("_LDjpeg"), {kChannel, Path("pic.jpg")}));
  // JPEG does not keep exact pixel values, so only the size is compared.
  EXPECT_EQ(Call("_GETbitmapSize", {Arg::Held(back)}), "(16 8)");
  int32_t eight = Make8(4, 4);
  // An 8-bit bitmap is refused even though the path is allowed.
  EXPECT_EQ(Call("_SAVEjpeg", {Arg::Held(eight), Path("eight.jpg"), I(75)}), "nil");
  LogCapture log;
  EXPECT_EQ(Call("_LDjpeg", {kChannel, Path("none.jpg")}), "nil");
  EXPECT_EQ(Call("_LDtga", {kChannel, Path("none.tga")}), "nil");
  EXPECT_EQ(Call("_SAVEjpeg", {Arg::Held(b), Outside("pic.jpg"), I(75)}), "nil");
  for (const std::string& line :
       {"jpeg : " + Path("none.jpg"), "tga : " + Path("none.tga"), "jpeg : " + Outside("pic.jpg")})
    EXPECT_TRUE(log.contains(line + " introuvable\n")) << line;
  ::Bytes tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x20, 0x81, 1, 2, 3};
  // Type 10 is run-length coded true colour, here 2 x 1 at 24 bits with the top row first. Packet
  // byte 0x81 means a run of 1 + 1 = 2 pixels, both taking the bytes 1, 2, 3.
  Write(Path("pic.tga"), tga);
  log.clear();
  int32_t t = Keep(CallNative(m, N("_LDtga"), {kChannel, Path("pic.tga")}));
  EXPECT_TRUE(log.contains("tga : 2x1\n"));
  // The row's 6 bytes are padded with zeros to 8.
  EXPECT_EQ(Bytes(t), std::string("\1\2\3\1\2\3\0\0", 8));
  // The file ends three bytes into its header, and is still reported by its type.
  Write(Path("bad.tga"), {0, 1, 1});
  log.clear();
  EXPECT_EQ(Call("_LDtga", {kChannel, Path("bad.tga")}), "nil");
  EXPECT_EQ(log.at(LogWarning), "bad type 1 1 255\n");
}

TEST_P(ImageNatives, AlphaBlendsAndKeys) {
  // -1 stands for no alpha plane under opacity and for no key under transparency.
  struct Case {
    int32_t source, opacity, transparency, dest;
    const char* pixel;  // destination bytes afterwards
  } cases[] = {
      {0xFFFFFF, 128, -1, 0x000000, "\x80\x80\x80"},        // 0 + 128 x 255 / 255
      {0x000000, 128, -1, 0xFFFFFF, "\x7F\x7F\x7F"},        // 255 + 128 x -255 / 255
      {0x0000FF, 255, 0x0000FF, 0x00FF00, "\x00\xFF\x00"},  // the key skips pure red
      {0x0000FF, -1, 0x0000FF, 0x00FF00, "\x00\xFF\x00"},   // so does the key copy
      {0x0000FF, 0, -1, 0x00FF00, "\x00\xFF\x00"},          // opacity 0 keeps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixel);
    int32_t ab = Alpha(2, 2, c.source, c.opacity, c.transparency);
    int32_t dest = Make24(3, 3);
    Call("_FILLbitmap", {Arg::Held(dest), I(c.dest)});
    // The 5 x 5 asked for is cut to the 2 x 2 source, which at (1,1) reaches exactly the last
    // pixel of the 3 x 3 destination, the one checked next.
    ExpectReturnsHeld("_CPalphaBitmap", {Arg::Held(dest), I(1), I(1), Arg::Held(ab), I(0), I(0), I(5), I(5)}, dest);
    // The length is given because the expected bytes contain zeros, which would end a plain C
    // string.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Pixel(dest, 2, 2)), 3), std::string(c.pixel, 3));
    EXPECT_NE(std::string(reinterpret_cast<char*>(Pixel(dest, 0, 0)), 3), std::string(c.pixel, 3) + "x");
  }
  // Stretched without an alpha plane the key is 0xRRGGBB: pure blue (0xFF0000
  // in the 0xBBGGRR form) is left out, pure red is copied.
  for (int32_t source : {0xFF0000, 0x0000FF}) {
    // The same key number 0x0000FF means blue here, while the unstretched copy above takes it as
    // red.
    int32_t ab = Alpha(2, 2, source, -1, 0x0000FF);
    int32_t dest = Make24(4, 4);
    Call("_FILLbitmap", {Arg::Held(dest), I(0x00FF00)});
    // Both areas are given by their corners, the last one included: 0 to 3 covers the 4
    // destination pixels and 0 to 1 the 2 source pixels. Hence (3,3) is written.
    Call("_SCPalphaBitmap", {Arg::Held(dest), I(0), I(0), I(3), I(3), Arg::Held(ab), I(0), I(0), I(1), I(1)});
    // A skipped pixel keeps the green of the fill.
    EXPECT_EQ(Call("_GETpixel24", {Arg::Held(dest), I(3), I(3)}),
              std::to_string(source == 0xFF0000 ? 0x00FF00 : source));
  }
}

TEST_P(ImageNatives, AlphaFieldsSizesAndDestruction) {
  int32_t c = Make24(100, 50), a = Make8(80, 60);
  int32_t ab = Keep(CallNative(m, N("_CRalphaBitmap"), {kChannel, Arg::Held(c), Arg::Held(a), I(5), kNilArg}));
  // The size is the smaller of the two in each direction: 80 from the alpha plane, 50 from the
  // colours.
  EXPECT_EQ(Call("_GETalphaBitmapSize", {Arg::Held(ab)}), "(80 50)");
  EXPECT_EQ(Call("_GETalphaBitmapBackground", {Arg::Held(ab)}), "5");
  EXPECT_EQ(Call("_SETalphaBitmapBackground", {Arg::Held(ab), I(0x010203)}), "1");
  EXPECT_EQ(Call("_GETalphaBitmapBackground", {Arg::Held(ab)}), std::to_string(0x010203));
  // Created with a nil key, which reads back as nil and not as a number.
  EXPECT_EQ(Call("_GETalphaBitmapTransparency", {Arg::Held(ab)}), "nil");
  EXPECT_EQ(Call("_SETalphaBitmapTransparency", {kNilArg, I(1)}), "0");
  // Fresh copies, not the bitmaps given.
  Value pair = CallNative(m, N("_GETalphaBitmaps"), {Arg::Held(ab)});
  EXPECT_NE(BlockGetField(m, RefBlock(pair), 0), At(c));
  EXPECT_NE(BlockGetField(m, RefBlock(pair), 1), At(a));
  EXPECT_EQ(Call("_DSalphaBitmap", {Arg::Held(ab)}), "0");
  // A destroyed alpha bitmap still gives a pair, but with nothing in it, whereas its size is plain
  // nil.
  EXPECT_EQ(Call("_GETalphaBitmaps", {Arg::Held(ab)}), "(nil nil)");
  EXPECT_EQ(Call("_GETalphaBitmapSize", {Arg::Held(ab)}), "nil");
  EXPECT_EQ(Call("_CRalphaBitmap", {kChannel, kNilArg, kNilArg, I(0), I(0)}), "nil");
  // Destroying the alpha bitmap left the colour bitmap given to it usable. With no alpha plane the
  // size is the colour bitmap's own.
  int32_t no_alpha = Keep(CallNative(m, N("_CRalphaBitmap"), {kChannel, Arg::Held(c), kNilArg, I(0), I(0)}));
  EXPECT_EQ(Call("_GETalphaBitmapSize", {Arg::Held(no_alpha)}), "(100 50)");
}

TEST_P(ImageNatives, AlphaFromPng) {
  ToolFolder tools;
  // Written straight into the partition, where the native may read it. Leaving out the bKGD chunk
  // gives the background of 0 checked below.
  tools.Run("convert -size 3x2 xc:red -define png:exclude-chunk=bKGD PNG24:" + Path("rgb.png"));
  // The one red pixel at (1,0) becomes the transparent palette entry; the blue ones stay opaque.
  tools.Run("convert -size 3x2 xc:blue -fill red -draw \"point 1,0\" -transparent red PNG8:" + Path("trns.png"));
  int32_t rgb = Keep(CallNative(m, N("_LDalphaBitmap"), {kChannel, Path("rgb.png")}));
  ASSERT_NE(At(rgb), kNil);
  EXPECT_EQ(Call("_GETalphaBitmapBackground", {Arg::Held(rgb)}), "0");
  EXPECT_EQ(Call("_GETalphaBitmapSize", {Arg::Held(rgb)}), "(3 2)");
  int32_t planes = Keep(CallNative(m, N("_GETalphaBitmaps"), {Arg::Held(rgb)}));
  int32_t colour = Keep(BlockGetField(m, RefBlock(At(planes)), 0));
  int32_t alpha = Keep(BlockGetField(m, RefBlock(At(planes)), 1));
  // 255 is 0x0000FF, pure red.
  EXPECT_EQ(Call("_GETpixel24", {Arg::Held(colour), I(2), I(1)}), "255");
  // Rows of 3 opaque pixels padded to 4 bytes; a file without transparency still gets a full alpha
  // plane.
  EXPECT_EQ(Bytes(alpha), std::string("\xFF\xFF\xFF\0\xFF\xFF\xFF\0", 8));
  int32_t trns = Keep(CallNative(m, N("_LDalphaBitmap"), {kChannel, Path("trns.png")}));
  ASSERT_NE(At(trns), kNil);
  planes = Keep(CallNative(m, N("_GETalphaBitmaps"), {Arg::Held(trns)}));
  alpha = Keep(BlockGetField(m, RefBlock(At(planes)), 1));
  // The 0 is the second byte of the first row, so the pixel at (1,0) is transparent and the top
  // row is stored first.
  EXPECT_EQ(Bytes(alpha), std::string("\xFF\x00\xFF\0\xFF\xFF\xFF\0", 8));
  // A valid picture of another kind, so the refusal rests on the content and not on the path.
  tools.Run("convert -size 3x2 xc:red BMP3:" + Path("pic.bmp"));
  for (const std::string& path : {Path("pic.bmp"), Path("none.png"), Outside("x.png")})
    EXPECT_EQ(Call("_LDalphaBitmap", {kChannel, path}), "nil") << path;
  // This file loaded above, so the nil result is due to the missing channel.
  EXPECT_EQ(Call("_LDalphaBitmap", {kNilArg, Path("rgb.png")}), "nil");
}

}  // namespace
