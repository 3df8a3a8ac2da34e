/*
 * Turns the graph's RGB24 samples into I420 frames and has the attached site draw them.
 * SetMediaType fixes the size and the image buffer, DoRenderSample fills that buffer and runs the
 * callback, and Paint damages the site and forces a redraw. The site then comes back through
 * HandleEvent, where the last frame is blitted. Nothing is drawn until a sample has been converted
 * since the last SetMediaType, which has_frame_ records.
 */
#include "real/stand_in_renderer.h"

#include "real/windowless_site.h"
#include "real/yuv_frame.h"

namespace {

// Rows of blue, green, red padded to 4 bytes.
size_t SamplePitch(int32_t width) { return (3 * static_cast<size_t>(width) + 3) & ~size_t{3}; }

}  // namespace

void StandInRenderer::Paint() {
  if (site_ == nullptr || !has_frame_) return;
  AddRef();  // the frame reflex may close the player, which releases its renderer
  const RealRect whole{0, 0, format_.width, format_.height};
  // DetachSite may clear site_ during the calls below, so they go through a local copy.
  RealSiteApi* site = site_;
  site->DamageRect(&whole);
  site->ForceRedraw();
  Release();
}

int32_t StandInRenderer::AttachSite(RealSiteApi* site) {
  if (site_ != nullptr) return kRealUnexpected;
  site_ = site;
  return kRealOk;
}

int32_t StandInRenderer::DetachSite() {
  site_ = nullptr;
  return kRealOk;
}

int32_t StandInRenderer::HandleEvent(RealEvent* event) {
  // The paint event leaves here unhandled, which makes the site's ForceRedraw follow it with the
  // surface update.
  if (event->event != kRealSurfaceUpdateEvent || event->param1 == 0 || !has_frame_) return kRealOk;
  auto* surface = reinterpret_cast<RealVideoSurface*>(event->param1);
  const RealRect whole{0, 0, format_.width, format_.height};
  event->result = surface->Blit(image_.data(), &format_, &whole, &whole);
  event->handled = 1;
  return kRealOk;
}

int32_t StandInRenderer::CheckMediaType(const GraphMediaType& type) {
  const bool taken =
      type.major == GraphMajor::kVideo && type.subtype == GraphSubtype::kRgb24 && type.width > 0 && type.height > 0;
  return taken ? graph_result::kOk : graph_result::kFail;
}

int32_t StandInRenderer::SetMediaType(const GraphMediaType& type) {
  if (CheckMediaType(type) != graph_result::kOk) return graph_result::kFail;
  format_.width = type.width;
  format_.height = type.height;
  format_.bit_count = 12;
  format_.compression = FourCc("I420");
  format_.image_size = static_cast<uint32_t>(I420ImageBytes(type.width, type.height));
  image_.assign(format_.image_size, 0);
  has_frame_ = false;
  return graph_result::kOk;
}

int32_t StandInRenderer::DoRenderSample(const uint8_t* data, size_t size) {
  // A row of 5 pixels takes 15 bytes, padded to 16, so a 5 x 3 sample needs 48 bytes.
  if (!connected() || size < SamplePitch(format_.width) * static_cast<size_t>(format_.height))
    return graph_result::kFalse;
  ConvertBottomUpBgrToI420(data, SamplePitch(format_.width), format_.width, format_.height, image_.data());
  has_frame_ = true;
  frame_ready_();
  return graph_result::kOk;
}
