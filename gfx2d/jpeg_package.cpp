// JPEG.pkg: JPEG files read into and written from 24-bit bitmaps, and TGA
// files read.
#include "bitmap.h"
#include "handle_block.h"
#include "jpeg_file.h"
#include "pack_paths.h"
#include "packages.h"
#include "plugin.h"
#include "registration.h"
#include "tga_file.h"

namespace {

using ImageReader = bool (*)(FILE*, ImageBuffer*, ImageNotes*);

// Stack [channel, path]: the picture the reader makes of the P path's file,
// as a new bitmap whose source is the path. `missing` takes the path.
int LoadImage(Machine* m, ImageReader read, const char* missing) {
  NativeArgs args{m, 2};
  if (args.Nil(1)) return args.Answer(kNil);
  char path[kPathTextSize];
  StringText(m, args[1], path, sizeof path);
  FILE* file = OpenPackPath(path);
  if (file == nullptr) {
    Log2D(LogDebug, missing, path);
    return args.Answer(kNil);
  }
  ImageBuffer image;
  ImageNotes notes;
  bool read_ok = read(file, &image, &notes);
  fclose(file);
  LogImageNotes(notes);
  if (!read_ok) return args.Answer(kNil);
  return PushImageObject(m, image, "Creation of graphical Buffer failed.\n");
}

}  // namespace

int Native__LDjpeg(Machine* m) { return LoadImage(m, ReadJpegFile, "jpeg : %s introuvable\n"); }
int Native__LDtga(Machine* m) { return LoadImage(m, ReadTgaFile, "tga : %s introuvable\n"); }

// Only a live 24-bit bitmap is read: three bytes a pixel.
int Native__SAVEjpeg(Machine* m) {
  NativeArgs args{m, 3};
  if (args.Nil(0) || args.Nil(1)) return args.Answer(kNil);
  if (HandleKind(m, args[0]) != Kind2DBitmap) return args.Answer(kNil);
  int32_t* record = BitmapRecordOf(m, args[0]);
  if (BitmapDestroyed(record, "_SAVEjpeg : ") || record[BitmapBitsPerPixel] != 24) return args.Answer(kNil);
  char path[kPathTextSize];
  StringText(m, args[1], path, sizeof path);
  SavedFile saved(path);
  if (saved.file() == nullptr) {
    Log2D(LogDebug, "jpeg : %s introuvable\n", path);
    return args.Answer(kNil);
  }
  ImageNotes notes;
  JpegWrite written = WriteJpegFile(saved.file(), ImageViewOf(record), args.Int(2), &notes);
  LogImageNotes(notes);
  if (written == JpegWrite::kNoRow) return args.Answer(IntValue(-1));
  if (written != JpegWrite::kWritten) return args.Answer(kNil);
  if (!saved.Commit()) {
    Log2D(LogDebug, "jpeg : unable to write %s\n", path);
    return args.Answer(kNil);
  }
  return args.Answer(IntValue(0));
}

int RegisterJpegPackage(Machine* m) {
  constexpr NativeRecord kRows[] = {
      {"_LDjpeg", 2, Native__LDjpeg, "fun [Chn P] ObjBitmap"},
      {"_SAVEjpeg", 3, Native__SAVEjpeg, "fun [ObjBitmap W I] I"},
      {"_LDtga", 2, Native__LDtga, "fun [Chn P] ObjBitmap"},
  };
  return RegisterPackage2D(m, "JPEG.pkg", kRows);
}
