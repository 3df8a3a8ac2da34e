/*
 * Converts the frames a renderer blits into the stream record's 24-bit buffer and announces them.
 * BeginOptimizedBlit takes the format and drops the old buffer, then OptimizedBlit allocates,
 * checks the format, converts and delivers; Blit does both in turn. The format is held by pointer,
 * so the caller's description has to stay alive while it is current. Frames that cannot be
 * buffered or converted are logged and dropped with kRealOk, so the renderer sees no failure.
 */
#include "real/video_surface.h"

#include <new>

#include "plugin.h"
#include "real/yuv_frame.h"

RealVideoSurface::RealVideoSurface(RealStreamRecord* record, RealUnknown* player)
    : RealObject(kRealVideoSurfaceGuid), record_(record), player_(player) {
  if (player_) player_->AddRef();
}

RealVideoSurface::~RealVideoSurface() {
  if (player_) player_->Release();
}

int32_t RealVideoSurface::Blit(const uint8_t* image, const RealBitmapInfo* info, const RealRect* destination,
                               const RealRect* source) {
  BeginOptimizedBlit(info);
  return OptimizedBlit(image, destination, source);
}

int32_t RealVideoSurface::BeginOptimizedBlit(const RealBitmapInfo* info) {
  // A refused description leaves the current format and the record's buffer as they were.
  if (!info || info->compression == 0) return kRealFail;
  format_ = info;
  record_->frame_width = info->width;
  record_->frame_height = info->height;
  delete[] record_->frame_buffer;
  record_->frame_buffer = nullptr;
  record_->frame_bytes = 0;
  LogMedia(LogDebug, ">>%d-%d\n", record_->frame_width, record_->frame_height);
  LogMedia(LogDebug, "(%d) %d\n", info->bit_count, info->image_size);
  LogMedia(LogDebug, "format %x %s!\n", info->compression, FourCcText(info->compression).c_str());
  return kRealOk;
}

int32_t RealVideoSurface::OptimizedBlit(const uint8_t* image, const RealRect*, const RealRect*) {
  if (!format_) return kRealUnexpected;
  const int32_t width = format_->width, height = format_->height;
  const size_t bytes = RealFrameBytes(width, height);
  // frame_bytes is an int32_t, so a larger size could not be recorded.
  if (bytes == 0 || bytes > INT32_MAX) {
    LogMedia(LogDebug, "unable to create buffer for real\n");
    return kRealOk;
  }
  // The caller may have changed the size in its description since the last blit; a buffer of the
  // right size is reused.
  if (record_->frame_buffer && static_cast<size_t>(record_->frame_bytes) != bytes) {
    delete[] record_->frame_buffer;
    record_->frame_buffer = nullptr;
  }
  if (!record_->frame_buffer) {
    record_->frame_buffer = new (std::nothrow) uint8_t[bytes];
    if (!record_->frame_buffer) {
      record_->frame_bytes = 0;
      LogMedia(LogDebug, "unable to create buffer for real\n");
      return kRealOk;
    }
    record_->frame_bytes = static_cast<int32_t>(bytes);
  }
  const uint32_t code = format_->compression;
  if ((code != FourCc("2VUY") && code != FourCc("I420")) || format_->bit_count != 12) {
    LogMedia(LogDebug, "Unknown format %x %s\n", code, FourCcText(code).c_str());
    DeliverRealError(record_, 1, FormatName().c_str());
    return kRealOk;
  }
  if (BuildYuvTable() != 0) return kRealOk;
  // image_size is the caller's word for how much can be read, and a frame shorter than its size
  // requires is not delivered.
  if (!ConvertI420(image, format_->image_size, width, height, record_->frame_buffer)) {
    LogMedia(LogDebug, "I420 frame of %u bytes is short for %d x %d\n", format_->image_size, width, height);
    return kRealOk;
  }
  DeliverRealFrame(record_);
  return kRealOk;
}

// Forgets the format only; the record keeps its frame buffer until the next BeginOptimizedBlit.
int32_t RealVideoSurface::EndOptimizedBlit() {
  format_ = nullptr;
  return kRealOk;
}

int32_t RealVideoSurface::GetOptimizedFormat(uint32_t* code) {
  if (format_) *code = format_->compression;
  return kRealNotImplemented;
}

int32_t RealVideoSurface::GetPreferredFormat(uint32_t* code) {
  *code = 0;
  return kRealOk;
}

// Without a current format the code is 0, which reads "REAL FORMAT RMA_RGB".
std::string RealVideoSurface::FormatName() const { return RealFormatName(format_ ? format_->compression : 0); }
