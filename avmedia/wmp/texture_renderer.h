// The video renderer of every WMP-1.0.pkg stream's graph: takes RGB24
// video, converts each frame that arrives while the graph runs into the
// stream's RGB555 frame buffer and posts the stream's frame message, at
// most one queued per stream. It also keeps the stream's play state and the
// three steps that move the graph between stopped, paused and running.
#pragma once

#include <cstdint>
#include <string>

#include "platform/media/filter_graph.h"

struct WmpStreamRecord;

// The renderer's play state.
enum TextureRendererState : int32_t {
  kRendererNotBuilt = 0,  // no run has succeeded yet
  kRendererStopped = 1,
  kRendererPaused = 2,
  kRendererRunning = 3,
};

class CTextureRenderer : public GraphRenderer {
 public:
  static constexpr char kName[] = "RENDERFILTER";
  CTextureRenderer() = default;
  ~CTextureRenderer() override;
  CTextureRenderer(const CTextureRenderer&) = delete;
  CTextureRenderer& operator=(const CTextureRenderer&) = delete;

  // Stores the record and clears its frame buffer pointer.
  void SetStreamRecord(WmpStreamRecord* record);

  int32_t CheckMediaType(const GraphMediaType& type) override;
  int32_t SetMediaType(const GraphMediaType& type) override;
  // kOk when it posted a frame message, kFalse otherwise.
  int32_t DoRenderSample(const uint8_t* data, size_t size) override;

  // 0 on success, 1 on failure (logged).
  int StopGraph(FilterGraph* control);
  int PauseGraph(FilterGraph* control);
  int RunGraph(FilterGraph* control);
  // Posts WMP_CONTACTING, then renders the name.
  int32_t RenderMediaFile(FilterGraph* graph, const std::string& name);

  int32_t state() const { return state_; }
  int32_t source_pitch() const { return pitch_; }

 private:
  int Step(FilterGraph* control, int32_t target, GraphState reached, const char* failure);

  WmpStreamRecord* record_ = nullptr;
  int32_t width_ = 0, height_ = 0, pitch_ = 0;
  int32_t state_ = kRendererNotBuilt;
};

// The RGB555 word of one blue, green, red pixel (bit 15 clear).
inline uint16_t Rgb555(uint8_t blue, uint8_t green, uint8_t red) {
  return static_cast<uint16_t>((blue >> 3) | ((green & 0xF8) << 2) | ((red & 0xF8) << 7));
}
