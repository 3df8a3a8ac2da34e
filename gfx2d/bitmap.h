// Bitmap objects: the script value (a 2D handle block over a bitmap record),
// the VM object the collector can reclaim, and what every bitmap native
// shares: the record behind a value, the "destroyed" line.
#pragma once

#include <cstdint>

#include "bitmap_record.h"
#include "image_buffer.h"
#include "kernel/machine.h"
#include "native_args.h"

// The record behind a bitmap value (not nil); valid until an allocation.
int32_t* BitmapRecordOf(Machine* m, Value bitmap);
// Writes "<what>Bitmap already destroyed <id>" at LogTrace when the record
// has no pixels, and says so.
bool BitmapDestroyed(const int32_t* record, const char* what);
// Makes the record's DIB, logging why it cannot.
void MakeBitmapDib(int32_t* record);
// The palette of the record's DIB (made first) into planes; the pixels may
// have moved after it.
void ReadBitmapPalette(int32_t* record, uint8_t* planes);

// Stack [channel, width, height] becomes [bitmap or nil]; 0 or ErrMemory.
int NewBitmapObject(Machine* m, int32_t bits);
// Stack [channel, path] becomes [bitmap or nil]; 0 or ErrMemory.
int LoadBitmapObject(Machine* m, int32_t bits);
// Stack [channel, path] becomes [the new bitmap object of the picture, the
// path its source], or [nil] with the failure line logged when its pixels
// cannot be had; 0 or ErrMemory.
int PushImageObject(Machine* m, const ImageBuffer& image, const char* failure);
// The record's pixels as the image file writers read them.
ImageView ImageViewOf(const int32_t* record);
// A reader's or writer's lines, each at its level.
void LogImageNotes(const ImageNotes& notes);
// Room for the text of a script's path.
constexpr int32_t kPathTextSize = 1024;
// Destructor of "OBJTYPBITMAP": frees the DIB or the pixels and palette.
int ReleaseBitmapObject(Machine* m, int32_t handle, Value value);

// bitmap.pkg rows of this room.
int Native__CRbitmap(Machine* m);
int Native__CRbitmap8(Machine* m);
int Native__LDbitmap(Machine* m);
int Native__LDbitmap8(Machine* m);
int Native__DSbitmap(Machine* m);
int Native__GETbitmapSize(Machine* m);
int Native__DIBbitmap(Machine* m);
int Native__FILLbitmap(Machine* m);
int Native__GETbitmap(Machine* m);
int Native__SETbitmap(Machine* m);
int Native__GETpixel24(Machine* m);
int Native__PUTpixel24(Machine* m);
