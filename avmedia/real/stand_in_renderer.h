// The stand-in core's video renderer: the filter graph's RGB24 frames,
// converted to I420, drawn through the video surface of the site it is
// attached to as the site's user.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/media/filter_graph.h"
#include "real/real_core.h"
#include "real/video_surface.h"

class StandInRenderer final : public RealObject<RealSiteUserApi>, public GraphRenderer {
 public:
  // frame_ready runs after each frame converted.
  explicit StandInRenderer(std::function<void()> frame_ready)
      : RealObject(kRealUnknownGuid), frame_ready_(std::move(frame_ready)) {}

  // Whether the graph connected it to the file's video.
  bool connected() const { return format_.width > 0; }
  // Has the attached site repaint with the last frame (nothing without
  // either); the site's user may be detached on the way.
  void Paint();

  // The site is not referenced: it references its user until it detaches it.
  int32_t AttachSite(RealSiteApi* site) override;
  int32_t DetachSite() override;
  // Answers the surface update by blitting the last frame ("I420", 12 bits)
  // through the surface it carries.
  int32_t HandleEvent(RealEvent* event) override;

  int32_t CheckMediaType(const GraphMediaType& type) override;
  int32_t SetMediaType(const GraphMediaType& type) override;
  // Keeps the frame converted and runs frame_ready; kFalse for a short sample.
  int32_t DoRenderSample(const uint8_t* data, size_t size) override;

 private:
  ~StandInRenderer() override = default;

  std::function<void()> frame_ready_;
  RealSiteApi* site_ = nullptr;
  RealBitmapInfo format_;
  std::vector<uint8_t> image_;
  bool has_frame_ = false;
};
