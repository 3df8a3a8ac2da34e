// bitmap.pkg's BMP writers: _SAVEbitmap into a W path, _FILEbitmap and
// _FILEbitmap8 into a string. The reader serves _LDbitmap (bitmap.cpp).
#include "bmp_natives.h"

#include <vector>

#include "bitmap.h"
#include "bmp_file.h"
#include "handle_block.h"
#include "pack_paths.h"
#include "plugin.h"
#include "script_strings.h"

int Native__SAVEbitmap(Machine* m) {
  NativeArgs args{m, 2};
  if (args.Nil(0) || args.Nil(1)) return args.Answer(kNil);
  int32_t* record = BitmapRecordOf(m, args[0]);
  // The destroyed check comes first, so the depth is read only from a live record. Only 24 bits
  // pass, because BmpSaveBytes counts 3 bytes a pixel.
  if (BitmapDestroyed(record, "_SAVEbitmap : ") || record[BitmapBitsPerPixel] != 24) return args.Answer(kNil);
  char path[kPathTextSize];
  StringText(m, args[1], path, sizeof path);
  SavedFile saved(path);
  if (saved.file() == nullptr) {
    Log2D(LogDebug, "_SAVEbitmap : unable to create file %s\n", path);
    return args.Answer(kNil);
  }
  std::vector<uint8_t> bytes = BmpSaveBytes(ImageViewOf(record));
  // Commit is reached only when every byte was written; a short write answers nil without it.
  if (fwrite(bytes.data(), 1, bytes.size(), saved.file()) != bytes.size() || !saved.Commit()) {
    Log2D(LogDebug, "_SAVEbitmap : unable to write file %s\n", path);
    return args.Answer(kNil);
  }
  return args.Answer(args[0]);
}

int Native__FILEbitmap(Machine* m) {
  NativeArgs args{m, 1};
  if (args.Nil(0)) return args.Answer(kNil);
  int32_t* record = BitmapRecordOf(m, args[0]);
  if (BitmapDestroyed(record, "_FILEbitmap : ")) return args.Answer(kNil);
  int32_t bits = record[BitmapBitsPerPixel];
  if (bits != 24 && bits != 8) {
    Log2D(LogInfo, "_file_bitmap ; unsupported BPP %d\n", bits);
    return args.Answer(kNil);
  }
  PalettePlanes planes{};
  if (bits == 8) ReadBitmapPalette(record, planes);  // may move the pixels
  // Taken after the palette, because the view holds a pixel pointer, and reading the palette can
  // replace the heap pixels with a DIB section.
  ImageView view = ImageViewOf(record);
  int64_t size = BmpFileImageSize(view);
  Log2D(LogDebug, "Taille de base l = %d, l2 = %d\n", static_cast<int32_t>(size), static_cast<int32_t>((size + 3) / 4));
  std::vector<uint8_t> file;
  // The size is computed in 64 bits. One too near the 31-bit limit leaves the vector empty, which
  // the next test reports as lack of memory.
  if (size <= INT32_MAX - 8) {
    file.resize(static_cast<size_t>(size));
    WriteBmpFileImage(view, planes, file.data());
  }
  // ReturnNewString leaves the answer itself, so success ends in a plain 0 and not in Answer. The
  // bytes go with their length, since the image contains zeros.
  if (file.empty() || ReturnNewString(m, file.data(), file.size()) != 0) {
    Log2D(LogInfo, "Not enough memory to create the bitmap file of size %d", static_cast<int32_t>(size));
    // Unlike the cases above, this one ends in an error code and not in nil.
    return ErrMemory;
  }
  return 0;
}
