/*
 * Frees each frame with its picture and turns part of a picture into 32-bit pixels with
 * libswscale. Scale clips the part, crops a second reference to the frame and converts it into the
 * caller's buffer. The conversion context stays in the scaler between calls, so two threads must
 * not use one scaler at once.
 */
#include "platform/media/media_picture.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

MediaPicture::~MediaPicture() { av_frame_free(&frame_); }

int MediaPicture::width() const { return frame_->width; }
int MediaPicture::height() const { return frame_->height; }

MediaScaler::~MediaScaler() { sws_freeContext(sws_); }

bool MediaScaler::Scale(const MediaPicture& picture, MediaRect source, uint32_t* pixels, int width, int height,
                        int stride) {
  const AVFrame* frame = picture.frame();
  source.left = std::clamp(source.left, 0, frame->width);
  source.right = std::clamp(source.right, 0, frame->width);
  source.top = std::clamp(source.top, 0, frame->height);
  source.bottom = std::clamp(source.bottom, 0, frame->height);
  if (source.right <= source.left || source.bottom <= source.top || width < 1 || height < 1) return false;
  // The part is cut from a reference of its own, so the picture stays whole.
  AVFrame* part = av_frame_clone(frame);
  if (part == nullptr) return false;
  // Crops count from each edge: a right side of 1900 in a width of 1920 crops 20.
  part->crop_left = static_cast<size_t>(source.left);
  part->crop_top = static_cast<size_t>(source.top);
  part->crop_right = static_cast<size_t>(frame->width - source.right);
  part->crop_bottom = static_cast<size_t>(frame->height - source.bottom);
  // Without the unaligned flag the left crop may be rounded to keep the data aligned.
  bool ok = av_frame_apply_cropping(part, AV_FRAME_CROP_UNALIGNED) == 0;
  if (ok) {
    // The context is reused while sizes and format match, otherwise replaced.
    sws_ = sws_getCachedContext(sws_, part->width, part->height, static_cast<AVPixelFormat>(part->format), width,
                                height, AV_PIX_FMT_BGR0, SWS_BICUBIC, nullptr, nullptr, nullptr);
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(pixels), nullptr, nullptr, nullptr};
    int strides[4] = {stride * 4, 0, 0, 0};
    ok = sws_ != nullptr && sws_scale(sws_, part->data, part->linesize, 0, part->height, planes, strides) == height;
  }
  av_frame_free(&part);
  return ok;
}
