// Decoded pictures, held by whoever shows them, and their conversion into
// window pixels.
#pragma once

#include <cstdint>

struct AVFrame;
struct SwsContext;

// A rectangle of picture pixels, right and bottom excluded.
struct MediaRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// One decoded picture (a reference to the decoder's frame) and its time.
class MediaPicture {
 public:
  // Takes the frame's reference; the frame is freed with the picture.
  MediaPicture(AVFrame* frame, int64_t us) : frame_(frame), us_(us) {}
  ~MediaPicture();
  MediaPicture(const MediaPicture&) = delete;
  MediaPicture& operator=(const MediaPicture&) = delete;

  int64_t us() const { return us_; }
  int width() const;
  int height() const;
  const AVFrame* frame() const { return frame_; }

 private:
  AVFrame* frame_;
  int64_t us_;
};

// Scales pictures into pixels, keeping its conversion between calls.
class MediaScaler {
 public:
  MediaScaler() = default;
  ~MediaScaler();
  MediaScaler(const MediaScaler&) = delete;
  MediaScaler& operator=(const MediaScaler&) = delete;

  // The part `source` of the picture (clipped to it) scaled to width by
  // height into pixels 0x00RRGGBB, `stride` pixels a row. False when the
  // part is empty or the conversion fails.
  bool Scale(const MediaPicture& picture, MediaRect source, uint32_t* pixels, int width, int height, int stride);

 private:
  SwsContext* sws_ = nullptr;
};
