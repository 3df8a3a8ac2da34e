// AlphaBitmap.pkg-1.1. The colour and alpha bitmaps are ordinary bitmap
// objects of the creating channel; copies use the smaller width and height
// of the two.
#include "alpha_bitmap.h"

#include <algorithm>
#include <cstring>

#include "bitmap.h"
#include "handle_block.h"
#include "object_types.h"
#include "pack_paths.h"
#include "packages.h"
#include "plugin.h"
#include "png_file.h"
#include "registration.h"

namespace {

// d + a (s - d) / 255 in each byte, truncated toward zero; 255 copies, 0
// keeps.
void Blend(uint8_t* d, const uint8_t* s, int32_t a) {
  if (a == 0) return;
  if (a == 255) {
    d[0] = s[0], d[1] = s[1], d[2] = s[2];
    return;
  }
  // The step is signed, so the result lies between d and s and the cast loses nothing. With d 200,
  // s 100 and a 128: 128 * -100 / 255 is -50, giving 150.
  for (int i = 0; i < 3; i++) d[i] = static_cast<uint8_t>(d[i] + a * (s[i] - d[i]) / 255);
}

// Reads one field of the tuple. The value must not be nil, since its block is read directly, so
// the natives test their argument first.
Value Field(Machine* m, Value alpha_bitmap, int32_t field) {
  return Kernel()->BlockGetField(m, RefBlock(alpha_bitmap), field);
}

// The bitmap's pixels, or none for nil and destroyed bitmaps.
PixelView LiveView(Machine* m, Value bitmap) {
  // Nil has no record to look up, so it is answered with an empty view; callers test only pixels
  // for null.
  if (bitmap == kNil) return {};
  return BitmapView(BitmapRecordOf(m, bitmap));
}

// Pushes a new bitmap of the picture's size and bits on the channel with the
// picture's pixels, or nil; 0 or ErrMemory.
int PushBitmapOf(Machine* m, Value channel, const PixelView& picture, int32_t bits) {
  MachineInterface* k = Kernel();
  // NewBitmapObject takes the channel, width and height from the stack and leaves its result on
  // top, where the next step peeks at it.
  if (k->StackPush(m, channel) != 0 || k->StackPush(m, IntValue(picture.width)) != 0 ||
      k->StackPush(m, IntValue(picture.height)) != 0)
    return ErrMemory;
  if (int rc = NewBitmapObject(m, bits); rc != 0) return rc;
  PixelView made = LiveView(m, k->StackPeek(m, 0));
  // Equal pitches let one memcpy cover all the rows. A nil result has a null view, so nothing is
  // copied and the nil stays on the stack with code 0; callers have to test for it.
  if (made.pixels != nullptr && made.pitch == picture.pitch)
    memcpy(made.pixels, picture.pixels, static_cast<size_t>(picture.pitch) * picture.height);
  return 0;
}

// The view borrows the image's pixels, so the image must outlive it. The third member is bytes per
// pixel: 3 for 24 bits, 1 for 8.
PixelView ViewOfImage(ImageBuffer& image) {
  return {image.width, image.height, image.bits / 8, image.pitch, image.pixels.data()};
}

// Stack [..., colour, alpha] becomes [..., AlphaBitmap]; 0 or ErrMemory.
int MakeAlphaBitmap(Machine* m, Value background, Value transparency) {
  MachineInterface* k = Kernel();
  // The colour and alpha already on the stack become fields 0 and 1, so the pushes must follow the
  // order of AlphaBitmapField: background, transparency, then the field count.
  if (k->StackPush(m, background) != 0 || k->StackPush(m, transparency) != 0 ||
      k->StackPush(m, IntValue(kAlphaBitmapFields)) != 0 || k->StackMakeTuple(m) != 0)
    return ErrMemory;
  return 0;
}

// What a copy blends: the colour and, when live, the alpha plane, with the
// smaller size of the two.
struct AlphaSource {
  PixelView colour, alpha;
  int32_t key;
};

// Fills the source for a copy or a size query; false when the colour bitmap is nil or destroyed. A
// missing alpha plane is no failure: alpha.pixels stays null and the copies choose their routine
// by that.
bool SourceOf(Machine* m, Value alpha_bitmap, AlphaSource* out) {
  out->colour = LiveView(m, Field(m, alpha_bitmap, AlphaColour));
  out->alpha = LiveView(m, Field(m, alpha_bitmap, AlphaPlane));
  out->key = ValueInt(Field(m, alpha_bitmap, AlphaTransparency));
  // A nil transparency means no key, and -1 equals no 24-bit pixel value.
  if (Field(m, alpha_bitmap, AlphaTransparency) == kNil) out->key = -1;
  if (out->colour.pixels == nullptr) return false;
  if (out->alpha.pixels != nullptr) {
    // Both views shrink to the common area, so one clip against the colour size also keeps alpha
    // reads in range. Colour 100x80 with alpha 64x90 gives 64x80; the pitches stay, so rows are
    // still found correctly.
    out->colour.width = out->alpha.width = std::min(out->colour.width, out->alpha.width);
    out->colour.height = out->alpha.height = std::min(out->colour.height, out->alpha.height);
  }
  return true;
}

}  // namespace

// No bounds are tested here: r must already be clipped to the destination and to both source
// planes.
void AlphaCopy(const PixelView& dst, const PixelView& colour, const PixelView& alpha, const CopyRect& r, int32_t key) {
  for (int64_t j = 0; j < r.h; j++)
    for (int64_t i = 0; i < r.w; i++) {
      const uint8_t* s = colour.at(r.sx + i, r.sy + j);
      // The key is compared with the colour pixel before blending, so a keyed pixel leaves the
      // destination alone whatever its opacity.
      if (PixelBgr(s) != key) Blend(dst.at(r.dx + i, r.dy + j), s, *alpha.at(r.sx + i, r.sy + j));
    }
}

void AlphaStretchCopy(const PixelView& dst, const PixelView& colour, const PixelView& alpha, const StretchRect& r,
                      int32_t key) {
  // StretchWalk hands over a destination pixel and the source pixel chosen for it. The same column
  // and row index both planes, which keeps each colour with its own opacity.
  StretchWalk(r, [&](int64_t x, int64_t y, int64_t column, int64_t row) {
    const uint8_t* s = colour.at(column, row);
    if (PixelBgr(s) != key) Blend(dst.at(x, y), s, *alpha.at(column, row));
  });
}

void KeyStretchCopy(const PixelView& dst, const PixelView& colour, const StretchRect& r, int32_t key) {
  StretchWalk(r, [&](int64_t x, int64_t y, int64_t column, int64_t row) {
    const uint8_t* s = colour.at(column, row);
    // The key is read in the other byte order from the two alpha copies: 0x0000FF is blue here and
    // red there.
    if (PixelRgb(s) != key) memcpy(dst.at(x, y), s, 3);
  });
}

int Native__LDalphaBitmap(Machine* m) {
  NativeArgs args{m, 2};
  if (args.Nil(0) || args.Nil(1)) return args.Answer(kNil);
  char path[kPathTextSize];
  StringText(m, args[1], path, sizeof path);
  FILE* file = OpenPackPath(path);
  if (file == nullptr) return args.Answer(kNil);
  AlphaImage image;
  bool read = ReadPngFile(file, &image);
  // Closed before the result is tested, so a failed read does not leak the file.
  fclose(file);
  if (!read) return args.Answer(kNil);
  if (int rc = PushBitmapOf(m, args[0], ViewOfImage(image.colour), 24); rc != 0) return rc;
  // Each push shifts the arguments down, so the window is taken again one slot larger; index 0 is
  // then the channel once more.
  NativeArgs held{m, 3};
  if (int rc = PushBitmapOf(m, held[0], ViewOfImage(image.alpha), 8); rc != 0) return rc;
  NativeArgs all{m, 4};  // [channel, path, colour, alpha]
  // PushBitmapOf reports success even when it pushed nil, so both bitmaps are tested before the
  // tuple is built.
  if (all.Nil(2) || all.Nil(3)) return all.Answer(kNil);
  if (int rc = MakeAlphaBitmap(m, IntValue(image.background), kNil); rc != 0) return rc;
  // The tuple has replaced the two bitmaps, so three values remain: channel, path and tuple.
  return NativeArgs{m, 3}.Answer(Kernel()->StackPeek(m, 0));
}

int Native__CRalphaBitmap(Machine* m) {
  MachineInterface* k = Kernel();
  // The arguments are channel, colour, alpha, background and transparency. The bitmaps are copied,
  // so the new AlphaBitmap owns its own pair and destroying it leaves the arguments alone.
  NativeArgs args{m, 5};
  if (args.Nil(0) || args.Nil(1)) return args.Answer(kNil);
  PixelView colour = LiveView(m, args[1]);
  if (colour.pixels == nullptr) return args.Answer(kNil);
  if (int rc = PushBitmapOf(m, args[0], colour, 24); rc != 0) return rc;
  NativeArgs held{m, 6};
  PixelView alpha = LiveView(m, held[2]);
  if (alpha.pixels == nullptr) {
    // A nil stands in for the missing plane, so that the stack has the same seven slots on both
    // paths.
    if (k->StackPush(m, kNil) != 0) return ErrMemory;
  } else if (int rc = PushBitmapOf(m, held[0], alpha, 8); rc != 0) {
    return rc;
  }
  NativeArgs all{m, 7};
  // Slot 5 is the colour copy, without which there is no result. Slot 6 may be nil, which gives an
  // AlphaBitmap without an opacity plane.
  if (all.Nil(5)) return all.Answer(kNil);
  if (int rc = MakeAlphaBitmap(m, all[3], all[4]); rc != 0) return rc;
  return NativeArgs{m, 6}.Answer(k->StackPeek(m, 0));
}

int Native__DSalphaBitmap(Machine* m) {
  NativeArgs args{m, 1};
  if (args.Nil(0)) return args.Answer(kNil);
  for (int32_t field : {AlphaColour, AlphaPlane}) {
    Value bitmap = Field(m, args[0], field);
    if (bitmap != kNil)
      Kernel()->ObjectDestroyByHandle(m, ObjectTypeNumber(TypeBitmap2D), BitmapRecordOf(m, bitmap)[BitmapId]);
  }
  // With the fields cleared, a second call finds no bitmaps to destroy, and copies or size queries
  // find no colour bitmap.
  for (int32_t field = 0; field < kAlphaBitmapFields; field++)
    Kernel()->BlockSetField(m, RefBlock(args[0]), field, kNil);
  return args.Answer(IntValue(0));
}

namespace {

// What both copies check first: a nil destination gives nil, a nil alpha
// bitmap the destination, a destroyed destination nil, a nil or destroyed
// colour bitmap the destination. False with *answer set then.
bool BlendArguments(Machine* m, const NativeArgs& args, int32_t source_arg, PixelView* dst, AlphaSource* source,
                    Value* answer) {
  *answer = args[0];
  // The comma sets the answer and then yields false. The later returns keep the destination set
  // above as the answer.
  if (args.Nil(0)) return *answer = kNil, false;
  if (args.Nil(source_arg)) return false;
  *dst = LiveView(m, args[0]);
  if (dst->pixels == nullptr) return *answer = kNil, false;
  return SourceOf(m, args[source_arg], source);
}

}  // namespace

int Native__CPalphaBitmap(Machine* m) {
  NativeArgs args{m, 8};
  PixelView dst;
  AlphaSource source;
  Value answer;
  CopyRect r{args.Int(1), args.Int(2), args.Int(4), args.Int(5), args.Int(6), args.Int(7)};
  // The order matters: the views are filled before the clip reads their sizes. When the clip
  // leaves nothing to copy, the answer is already the destination, returned unchanged.
  if (!BlendArguments(m, args, 3, &dst, &source, &answer) ||
      !ClipCopyRect(dst.width, dst.height, source.colour.width, source.colour.height, r))
    return args.Answer(answer);
  if (source.alpha.pixels != nullptr)
    AlphaCopy(dst, source.colour, source.alpha, r, source.key);
  else
    CopyPixels(dst, source.colour, r, source.key);
  return args.Answer(answer);
}

int Native__SCPalphaBitmap(Machine* m) {
  NativeArgs args{m, 10};
  PixelView dst;
  AlphaSource source;
  Value answer;
  StretchRect r{args.Int(1), args.Int(2), args.Int(3), args.Int(4), args.Int(6), args.Int(7), args.Int(8), args.Int(9)};
  // Argument 5 is the AlphaBitmap, which is why the integers above skip it. The clip again relies
  // on SourceOf having narrowed the colour size to the alpha plane's.
  if (!BlendArguments(m, args, 5, &dst, &source, &answer) ||
      !ClipStretchRect(dst.width, dst.height, source.colour.width, source.colour.height, r))
    return args.Answer(answer);
  if (source.alpha.pixels != nullptr)
    AlphaStretchCopy(dst, source.colour, source.alpha, r, source.key);
  else
    KeyStretchCopy(dst, source.colour, r, source.key);
  return args.Answer(answer);
}

int Native__GETalphaBitmaps(Machine* m) {
  MachineInterface* k = Kernel();
  NativeArgs args{m, 1};
  if (args.Nil(0)) return args.Answer(kNil);
  if (k->StackPush(m, Field(m, args[0], AlphaColour)) != 0) return ErrMemory;
  // The colour now lies above the argument, so a window of two puts the AlphaBitmap back at index
  // 0. Making the tuple folds the colour into it, and the same window still fits for the answer.
  NativeArgs held{m, 2};
  if (k->StackPush(m, Field(m, held[0], AlphaPlane)) != 0 || k->StackPush(m, IntValue(2)) != 0 ||
      k->StackMakeTuple(m) != 0)
    return ErrMemory;
  return held.Answer(k->StackPeek(m, 0));
}

int Native__GETalphaBitmapSize(Machine* m) {
  NativeArgs args{m, 1};
  if (args.Nil(0)) return args.Answer(kNil);
  AlphaSource source;
  // The size is the one copies use, the smaller of the two planes; without a live colour bitmap
  // the answer is nil.
  if (!SourceOf(m, args[0], &source)) return args.Answer(kNil);
  MachineInterface* k = Kernel();
  if (k->StackPush(m, IntValue(source.colour.width)) != 0 || k->StackPush(m, IntValue(source.colour.height)) != 0 ||
      k->StackPush(m, IntValue(2)) != 0 || k->StackMakeTuple(m) != 0)
    return ErrMemory;
  return NativeArgs{m, 2}.Answer(k->StackPeek(m, 0));
}

template <int32_t Which>
int Native_GETalphaField(Machine* m) {
  NativeArgs args{m, 1};
  return args.Answer(args.Nil(0) ? kNil : Field(m, args[0], Which));
}

template <int32_t Which>
int Native_SETalphaField(Machine* m) {
  NativeArgs args{m, 2};
  if (args.Nil(0)) return args.Answer(IntValue(0));
  // The value is stored as given, so setting a nil transparency turns the colour key off for later
  // copies.
  Kernel()->BlockSetField(m, RefBlock(args[0]), Which, args[1]);
  return args.Answer(IntValue(1));
}

// Names the template instances for the table below.
constexpr NativeFunction Native__GETalphaBitmapBackground = Native_GETalphaField<AlphaBackground>;
constexpr NativeFunction Native__GETalphaBitmapTransparency = Native_GETalphaField<AlphaTransparency>;
constexpr NativeFunction Native__SETalphaBitmapBackground = Native_SETalphaField<AlphaBackground>;
constexpr NativeFunction Native__SETalphaBitmapTransparency = Native_SETalphaField<AlphaTransparency>;

int RegisterAlphaBitmapPackage(Machine* m) {
  // In the function rows the number is the argument count, which must match both the type text and
  // the NativeArgs window the native opens.
  constexpr NativeRecord kRows[] = {
      {"AlphaBitmap", -3, {}, nullptr},
      {"_LDalphaBitmap", 2, Native__LDalphaBitmap, "fun [Chn P] AlphaBitmap"},
      {"_CRalphaBitmap", 5, Native__CRalphaBitmap, "fun [Chn ObjBitmap ObjBitmap8 I I] AlphaBitmap"},
      {"_DSalphaBitmap", 1, Native__DSalphaBitmap, "fun [AlphaBitmap] I"},
      {"_CPalphaBitmap", 8, Native__CPalphaBitmap, "fun [ObjBitmap I I AlphaBitmap I I I I] ObjBitmap"},
      {"_SCPalphaBitmap", 10, Native__SCPalphaBitmap, "fun [ObjBitmap I I I I AlphaBitmap I I I I] ObjBitmap"},
      {"_GETalphaBitmaps", 1, Native__GETalphaBitmaps, "fun [AlphaBitmap] [ObjBitmap ObjBitmap8]"},
      {"_GETalphaBitmapSize", 1, Native__GETalphaBitmapSize, "fun [AlphaBitmap] [I I]"},
      {"_GETalphaBitmapBackground", 1, Native__GETalphaBitmapBackground, "fun [AlphaBitmap] I"},
      {"_GETalphaBitmapTransparency", 1, Native__GETalphaBitmapTransparency, "fun [AlphaBitmap] I"},
      {"_SETalphaBitmapBackground", 2, Native__SETalphaBitmapBackground, "fun [AlphaBitmap I] I"},
      {"_SETalphaBitmapTransparency", 2, Native__SETalphaBitmapTransparency, "fun [AlphaBitmap I] I"},
  };
  return RegisterPackage2D(m, "AlphaBitmap.pkg-1.1", kRows);
}
