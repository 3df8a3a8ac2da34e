// The surface through which the Real player's renderer draws a stream's
// frames: I420 frames are converted into the stream's 24-bit frame buffer
// and announced to its frame reflex; any other format is a RealError.
#pragma once

#include <cstdint>
#include <string>

#include "real/real_object.h"
#include "real/real_stream.h"

constexpr RealGuid kRealVideoSurfaceGuid = RealCoreGuid(0x00002200);

// The core's description of a frame, in the order of a device-independent
// bitmap header (compression: 0 to 3, or a four-character code).
struct RealBitmapInfo {
  uint32_t size = sizeof(RealBitmapInfo);
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 1;
  uint16_t bit_count = 0;
  uint32_t compression = 0;
  uint32_t image_size = 0;
  int32_t x_pels_per_meter = 0, y_pels_per_meter = 0;
  uint32_t colors_used = 0, colors_important = 0;
};

struct RealRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class RealVideoSurface : public RealObject<> {
 public:
  // Keeps one reference to the player's IUnknown until destroyed.
  RealVideoSurface(RealStreamRecord* record, RealUnknown* player);

  virtual int32_t Blit(const uint8_t* image, const RealBitmapInfo* info, const RealRect* destination,
                       const RealRect* source);
  // Keeps info (not a copy) as the current format until EndOptimizedBlit.
  virtual int32_t BeginOptimizedBlit(const RealBitmapInfo* info);
  virtual int32_t OptimizedBlit(const uint8_t* image, const RealRect* destination, const RealRect* source);
  virtual int32_t EndOptimizedBlit();
  virtual int32_t GetOptimizedFormat(uint32_t* code);
  virtual int32_t GetPreferredFormat(uint32_t* code);

  // "REAL FORMAT ..." of the current format's code.
  std::string FormatName() const;
  const RealBitmapInfo* current_format() const { return format_; }

 protected:
  ~RealVideoSurface() override;

 private:
  RealStreamRecord* record_;
  RealUnknown* player_;
  const RealBitmapInfo* format_ = nullptr;
};
