/*
 * Turns the samples a filter graph delivers into the RGB555 picture that a stream's blits read.
 * The media type comes first and sizes the buffer in the stream's record; samples then fill it,
 * but only while state_ is running. The record has to be set before the graph connects, because a
 * type accepted without one allocates nothing. Buffer, has_frame and frame_pending live in the
 * record and are shared with the package's blit and message handler.
 */
#include "texture_renderer.h"

#include <cstdlib>
#include <new>

#include "plugin.h"
#include "wmp_package.h"

namespace {
constexpr int kStatePolls = 1000;
}  // namespace

// Only forgets the record: the buffer belongs to it and is freed by FreeWmpStream after the
// renderer is gone.
CTextureRenderer::~CTextureRenderer() {
  state_ = kRendererNotBuilt;
  record_ = nullptr;
}

void CTextureRenderer::SetStreamRecord(WmpStreamRecord* record) {
  record_ = record;
  if (record_ != nullptr) record_->frame_buffer = nullptr;
}

int32_t CTextureRenderer::CheckMediaType(const GraphMediaType& type) {
  if (type.format != GraphFormat::kVideoInfo) return graph_result::kInvalidArg;
  if (type.major != GraphMajor::kVideo) return graph_result::kFail;
  if (type.subtype != GraphSubtype::kRgb24) return graph_result::kFail;
  return graph_result::kOk;
}

// A type with no pixels, or a failed allocation, leaves the buffer null, and DoRenderSample then
// drops the samples.
int32_t CTextureRenderer::SetMediaType(const GraphMediaType& type) {
  width_ = type.width;
  height_ = type.height < 0 ? -type.height : type.height;
  // Rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, so (15 + 3) & ~3 = 16.
  pitch_ = (width_ * 3 + 3) & ~3;
  if (record_ == nullptr) return graph_result::kOk;
  record_->frame_width = width_;
  record_->frame_height = height_;
  delete[] record_->frame_buffer;
  record_->frame_buffer = nullptr;
  record_->frame_bytes = 0;
  // The new buffer is uninitialised, so blits have to wait for its first converted frame.
  record_->has_frame = false;
  size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  if (pixels == 0) return graph_result::kFalse;
  record_->frame_buffer = new (std::nothrow) uint16_t[pixels];
  if (record_->frame_buffer == nullptr) return graph_result::kFalse;
  record_->frame_bytes = static_cast<int32_t>(pixels * 2);
  return graph_result::kOk;
}

int32_t CTextureRenderer::DoRenderSample(const uint8_t* data, size_t size) {
  if (record_ == nullptr || record_->frame_buffer == nullptr || state_ != kRendererRunning) return graph_result::kFalse;
  // A sample shorter than the connected type's image is dropped.
  if (data == nullptr || size < static_cast<size_t>(pitch_) * static_cast<size_t>(height_)) return graph_result::kFalse;
  // Bottom-up source: its top row is the last in memory.
  uint16_t* out = record_->frame_buffer;
  for (int32_t y = 0; y < height_; y++) {
    const uint8_t* row = data + static_cast<size_t>(height_ - 1 - y) * pitch_;
    for (int32_t x = 0; x < width_; x++, row += 3) *out++ = Rgb555(row[0], row[1], row[2]);
  }
  record_->has_frame = true;
  uint8_t idle = 0;
  // Only the change from 0 to 1 posts. While a message is queued, later frames just overwrite the
  // buffer, and that message shows the newest one. HandleWmpFrameMessage sets the flag back to 0.
  if (!record_->frame_pending.compare_exchange_strong(idle, 1)) return graph_result::kFalse;
  PostWmpFrame(record_->id);
  return graph_result::kOk;
}

int CTextureRenderer::Step(FilterGraph* control, int32_t target, GraphState reached, const char* failure) {
  if (state_ == target) return 0;
  // Before the first successful run only running can be reached; a pause or stop answers 1 without
  // touching the graph.
  if (state_ == kRendererNotBuilt && target != kRendererRunning) {
    LogMedia(LogDebug, "\nCTextureRenderer video playback graph hasn't been built yet");
    return 1;
  }
  int32_t hr = target == kRendererStopped  ? control->Stop()
               : target == kRendererPaused ? control->Pause()
                                           : control->Run();
  if (Failed(hr, failure)) return 1;
  // The graph reports the target of a transition at once; the poll is
  // bounded so that a graph that never does cannot hang the machine.
  GraphState now = reached;
  for (int poll = 0; poll < kStatePolls && control->GetState(0, &now) >= 0 && now != reached; poll++) {
  }
  // Reached even when the poll gives up. DoRenderSample tests this field, so samples arriving
  // earlier in a run transition are dropped.
  state_ = target;
  return 0;
}

int CTextureRenderer::StopGraph(FilterGraph* control) {
  return Step(control, kRendererStopped, GraphState::kStopped, "\nWARNING >>> Could not stop the filter graph");
}

int CTextureRenderer::PauseGraph(FilterGraph* control) {
  return Step(control, kRendererPaused, GraphState::kPaused, "\nWARNING >>> Could not pause the filter graph");
}

int CTextureRenderer::RunGraph(FilterGraph* control) {
  return Step(control, kRendererRunning, GraphState::kRunning, "\nWARNING >>> Could not run the filter graph");
}

int32_t CTextureRenderer::RenderMediaFile(FilterGraph* graph, const std::string& name) {
  // Posted before the render so that it is queued ahead of the opened state CreateWmpStream posts.
  if (record_ != nullptr) PostWmpState(record_->id, kWmpContacting);
  return graph->RenderFile(name);
}
