/*
 * Exercises the life of a bitmap through the natives: creation, filling, reading and writing
 * pixels, conversion to a DIB and destruction by call, collector or channel. Tests look at both
 * the natives' answers and the record behind the bitmap, whose fields show whether pixel memory
 * exists and how it is laid out. Destruction releases the pixels but leaves the record to those
 * still holding it, which is why sizes and ids stay readable. Log text is compared as well, since
 * it tells apart refusals that give the same nil.
 */
#include "bitmap_fixture.h"
#include "kernel/collector.h"
#include "kernel/veskobj.h"
#include "object_types.h"

namespace {

class BitmapObjectTest : public BitmapTest {};
INSTANTIATE_NATIVE_TEST(BitmapObjectTest);

// Rows take width times bytes per pixel, rounded up to a multiple of four: 1 pixel of 3 bytes
// becomes 4, 5 pixels of 1 byte become 8, 3 pixels of 3 bytes become 12, and 4 of 1 byte stay 4.
TEST_P(BitmapObjectTest, PitchIsRoundedToFourBytes) {
  const struct {
    const char* creator;
    int32_t width, height, pitch;
  } cases[] = {{"_CRbitmap", 1, 2, 4}, {"_CRbitmap8", 5, 1, 8}, {"_CRbitmap", 3, 1, 12}, {"_CRbitmap8", 4, 3, 4}};
  for (const auto& c : cases) {
    int32_t b = Make(c.creator, c.width, c.height);
    EXPECT_EQ(Record(b)[BitmapPitch], c.pitch) << c.creator << " " << c.width;
    // New pixel memory is cleared.
    EXPECT_EQ(Bytes(b), std::string(static_cast<size_t>(c.pitch) * c.height, '\0'));
  }
}

TEST_P(BitmapObjectTest, CreationRefusesSizesBelowOne) {
  // A width of 0 and a nil height are refused alike.
  for (std::vector<Arg> args : {std::vector<Arg>{kChannel, I(0), I(3)}, {kChannel, I(3), kNilArg}}) {
    LogCapture log;
    EXPECT_EQ(ShowCall(m, N("_CRbitmap"), args), "nil");
    // The nil height is logged as the plain integer its word yields, so the expected text is built
    // with the same conversion.
    EXPECT_EQ(log.at(LogInfo), "Creation of graphical Buffer impossible.\nW=" + std::to_string(ValueInt(args[1].word)) +
                                   " H=" + std::to_string(ValueInt(args[2].word)) + "\n");
  }
  // Beyond 31 bits of pixel bytes: a failed allocation.
  LogCapture log;
  // 70000 * 3 = 210000 bytes a row, times 20000 rows is 4200000000, above the limit of 2147483647.
  // The sizes are valid in themselves, hence "failed" where the cases above say "impossible".
  EXPECT_EQ(Call("_CRbitmap", {kChannel, I(70000), I(20000)}), "nil");
  EXPECT_EQ(log.at(LogInfo), "Creation of graphical Buffer failed.\nW=70000 H=20000\n");
}

TEST_P(BitmapObjectTest, SizesOfNilAndDestroyedBitmaps) {
  LogCapture log;
  // A nil bitmap still gives a list of two, so a caller can take it apart without a check.
  EXPECT_EQ(Call("_GETbitmapSize", {kNilArg}), "(nil nil)");
  EXPECT_EQ(log.at(LogInfo), "GetBitmapWSize : Bitmap object is NIL\n");
  int32_t b = Make8(5, 3);
  EXPECT_EQ(Call("_GETbitmap8Size", {Arg::Held(b)}), "(5 3)");
  EXPECT_EQ(Call("_DSbitmap", {Arg::Held(b)}), "0");
  // Destroying again, through the other native or with nil, also answers 0.
  EXPECT_EQ(Call("_DSbitmap8", {Arg::Held(b)}), "0");
  EXPECT_EQ(Call("_DSbitmap", {kNilArg}), "0");
  // The size comes from the record, which destruction leaves in place.
  EXPECT_EQ(Call("_GETbitmapSize", {Arg::Held(b)}), "(5 3)");
  log.clear();
  int32_t id = Record(b)[BitmapId];
  char text[64];
  std::snprintf(text, sizeof text, "FILLbitmap : Bitmap already destroyed %x\n", id);
  EXPECT_EQ(Call("_FILLbitmap", {Arg::Held(b), I(1)}), "nil");
  EXPECT_TRUE(log.contains(text)) << log.all();
  for (const char* native : {"_GETbitmap", "_DIBbitmap"}) EXPECT_EQ(Call(native, {Arg::Held(b)}), "nil") << native;
  EXPECT_EQ(Call("_SETbitmap", {Arg::Held(b), "abcd"}), "nil");
  EXPECT_EQ(Call("_GETpixel24", {Arg::Held(b), I(0), I(0)}), "nil");
  EXPECT_EQ(Call("_PUTpixel24", {Arg::Held(b), I(0), I(0), I(0)}), "nil");
}

TEST_P(BitmapObjectTest, StringsInAndOut) {
  int32_t b = Make24(1, 2);
  // One pixel of three bytes has a pitch of 4, so two rows make 8 bytes and the string must
  // include the padding.
  ExpectReturnsHeld("_SETbitmap", {Arg::Held(b), std::string("\x01\x02\x03\x00\x04\x05\x06\x00", 8)}, b);
  EXPECT_EQ(Call("_GETbitmap", {Arg::Held(b)}), "\"\\x01\\x02\\x03\\x00\\x04\\x05\\x06\\x00\"");
  // Row 1 begins at byte 4. Bytes are stored blue first, while a colour has blue in its highest
  // byte, so 04 05 06 reads as 0x040506.
  EXPECT_EQ(Call("_GETpixel24", {Arg::Held(b), I(0), I(1)}), std::to_string(0x040506));
  LogCapture log;
  // One byte short: nothing is written, not even the part that would fit.
  Call("_SETbitmap", {Arg::Held(b), "1234567"});
  EXPECT_EQ(log.at(LogInfo), "Wrong size for the string. (bmp 8!= str 7)\n");
  EXPECT_EQ(Call("_GETbitmap", {Arg::Held(b)}), "\"\\x01\\x02\\x03\\x00\\x04\\x05\\x06\\x00\"");
  log.clear();
  ExpectReturnsHeld("_SETbitmap", {Arg::Held(b), kNilArg}, b);
  EXPECT_EQ(log.at(LogInfo), "Bitmap or Buffer is NIL\n");
}

TEST_P(BitmapObjectTest, PixelsByColourAndIndex) {
  int32_t b = Make24(3, 2);
  Call("_FILLbitmap", {Arg::Held(b), I(0x0000FF)});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Pixel(b, 2, 1)), 3), std::string("\0\0\xff", 3));
  EXPECT_EQ(Call("_GETpixel24", {Arg::Held(b), I(2), I(1)}), "255");
  Call("_PUTpixel24", {Arg::Held(b), I(1), I(0), I(0x123456)});
  EXPECT_EQ(Call("_GETpixel16", {Arg::Held(b), I(1), I(0)}), std::to_string(0x123456));
  LogCapture log;
  // x = 3 is the first column past a width of 3. Reading outside gives nil, whereas writing
  // outside below gives back the bitmap.
  EXPECT_EQ(Call("_GETpixel24", {Arg::Held(b), I(3), I(0)}), "nil");
  EXPECT_EQ(Call("_GETpixel24", {Arg::Held(b), I(0), kNilArg}), "nil");
  ExpectReturnsHeld("_PUTpixel24", {Arg::Held(b), I(0), I(-1), I(0)}, b);
  EXPECT_EQ(Call("_GETpixel24", {kNilArg, I(0), I(0)}), "nil");
  EXPECT_EQ(Call("_PUTpixel24", {kNilArg, I(0), I(0), I(0)}), "nil");
  // Five calls but four messages: writing to a nil bitmap answers nil silently.
  EXPECT_EQ(log.at(LogInfo),
            "Coordonates outside bitmap in _GETpixel\nCoordonates outside bitmap in _GETpixel\n"
            "Coordonates outside bitmap in _PUTpixel\nBitmap is NIL in _GETPixel\n");

  // 8 bits: indices in, palette colours out; width 5 rows are 8 bytes apart.
  int32_t g = Make8(5, 2);
  // An index is one byte, so 0x1207 is stored as 7.
  Call("_PUTpixel8", {Arg::Held(g), I(4), I(1), I(0x1207)});
  EXPECT_EQ(*Pixel(g, 4, 1), 7);
  EXPECT_EQ(Bytes(g)[8 + 4], 7);
  EXPECT_EQ(Call("_GETpixel8", {Arg::Held(g), I(4), I(1)}), std::to_string(0x070707));
  // Filling covers the padding too: all 16 bytes of the two rows become 9.
  Call("_FILLbitmap8", {Arg::Held(g), I(0x1209)});
  EXPECT_EQ(Bytes(g), std::string(16, '\x09'));
}

TEST_P(BitmapObjectTest, DibHoldsThePixelsAfterwards) {
  int32_t b = Make8(5, 2);
  Call("_PUTpixel8", {Arg::Held(b), I(1), I(1), I(200)});
  // The pixel field holds a number from the address table, not a pointer, so comparing it before
  // and after shows whether the memory was replaced.
  int32_t before = Record(b)[BitmapPixels];
  std::string bytes = Bytes(b);
  ExpectReturnsHeld("_DIBbitmap", {Arg::Held(b)}, b);
  EXPECT_NE(Record(b)[BitmapDib], 0);
  EXPECT_NE(Record(b)[BitmapPixels], before);
  // The record has no palette of its own any more, yet index 200 still reads as the grey 0xC8C8C8
  // below.
  EXPECT_EQ(Record(b)[BitmapPalette], 0);
  EXPECT_EQ(Bytes(b), bytes);
  EXPECT_EQ(Call("_GETpixel8", {Arg::Held(b), I(1), I(1)}), std::to_string(0xC8C8C8));
  LogCapture log;
  EXPECT_EQ(Call("_DIBbitmap", {kNilArg}), "nil");
  EXPECT_EQ(log.at(LogInfo), "_DIBbitmap : Buffer object is NIL\n");
}

TEST_P(BitmapObjectTest, LoadingGivesNilUntilFilesCanBeRead) {
  LogCapture log;
  EXPECT_EQ(Call("_LDbitmap", {kChannel, "a.bmp"}), "nil");
  EXPECT_EQ(Call("_LDbitmap8", {kChannel, kNilArg}), "nil");
  EXPECT_EQ(Call("_LDbitmap", {kNilArg, "a.bmp"}), "nil");
  // One message for three calls; the nil channel is reported in a text of its own.
  EXPECT_EQ(log.at(LogInfo), "_load_bitmap failed\n");
  EXPECT_TRUE(log.contains("_LDbitmap generic : Channel NIL\n"));
}

// The collector destroys bitmaps no value reaches; a channel's close
// destroys its own.
TEST_P(BitmapObjectTest, CollectorAndChannelsFreeBitmaps) {
  int32_t type = ObjectTypeNumber(TypeBitmap2D);
  int32_t held = Make24(4, 4);
  int32_t held_id = Record(held)[BitmapId];
  int32_t dropped_id = -1;
  {
    // The value is deliberately not kept on the machine's stack. A C++ local does not count as a
    // reference for the collector, so this bitmap is free to go.
    Value v = CallNative(m, N("_CRbitmap"), {kChannel, I(2), I(2)});
    // The id is taken now because the record may not be touched after the collection.
    dropped_id = BlockGetField(m, RefBlock(BlockGetField(m, RefBlock(v), Handle2DRecord)), BitmapId);
  }
  EXPECT_GE(ObjectFindByHandle(m, type, dropped_id), 0);
  LogCapture log;
  ASSERT_EQ(HeapCollect(m), 0);
  // A negative result means the object is no longer registered; the kept bitmap is still found.
  EXPECT_LT(ObjectFindByHandle(m, type, dropped_id), 0);
  EXPECT_TRUE(log.contains(">>>>>>>FLOATING BITMAP\n"));
  EXPECT_GE(ObjectFindByHandle(m, type, held_id), 0);
  EXPECT_NE(Record(held)[BitmapPixels], 0);

  int32_t other = Make24(1, 1);
  EXPECT_EQ(ObjectDestroyChannelObjects(m, kChannel.word), 0);
  // The stack still holds both bitmaps, so their records survive, but closing the channel has
  // freed their pixels.
  EXPECT_EQ(Record(held)[BitmapPixels], 0);
  EXPECT_EQ(Record(other)[BitmapPixels], 0);
  EXPECT_EQ(Record(held)[BitmapDib], 0);
}

TEST_P(BitmapObjectTest, ReleasingADibBitmap) {
  int32_t b = Make24(3, 3);
  Call("_DIBbitmap", {Arg::Held(b)});
  // Saved beforehand because destruction zeroes the field, and the table entry itself must be seen
  // to vanish.
  uint32_t pixels = static_cast<uint32_t>(Record(b)[BitmapPixels]);
  ASSERT_NE(AddressTableGet(pixels), nullptr);
  Call("_DSbitmap", {Arg::Held(b)});
  EXPECT_EQ(AddressTableGet(pixels), nullptr);
  EXPECT_EQ(Record(b)[BitmapDib], 0);
  EXPECT_EQ(Record(b)[BitmapPixels], 0);
}

// The icon rows with nil arguments answer nil and log nothing.
TEST_P(BitmapObjectTest, IconRowsAnswerNilForNils) {
  // The test parameter selects which native exists and how many arguments it takes: six for
  // _drawIconExe, three for _infoIconExe.
  std::string row = GetParam() ? "_drawIconExe" : "_infoIconExe";
  std::vector<Arg> args(GetParam() ? 6 : 3, kNilArg);
  LogCapture log;
  EXPECT_EQ(Call(row.c_str(), args), "nil");
  EXPECT_EQ(log.at(LogWarning), "");
}

}  // namespace
