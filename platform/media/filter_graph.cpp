/*
 * Puts run, pause, stop, seek, volume and event calls in front of one MediaPlayer. The constructor
 * makes a window, and what the player posts there goes through Graphs() and WindowProc to the
 * graph: a picture is scaled, turned into RGB24 and given to the renderer, a mode message may
 * queue an event for GetEvent. The renderer has to be added before RenderFile, the one place that
 * connects it; until RenderFile has made player_, the control and position calls answer
 * kUnexpected. state_ holds what the caller asked for, and comparing it with the player's mode
 * shows when the media ended.
 */
#include "platform/media/filter_graph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include <strings.h>
#include <unistd.h>

#include "platform/wave/wave.h"

namespace {

constexpr char kGraphClass[] = "VeskFilterGraph";
// The player's posts to the graph's own window.
constexpr uint32_t kPictureMessage = 0x8000 + 0x61;
constexpr uint32_t kModeMessage = 0x8000 + 0x62;
constexpr int64_t kUnitsPerUs = 10;  // 100-nanosecond units

// The graph of each hidden window (loop's thread only).
std::map<WndHandle, FilterGraph*>& Graphs() {
  static std::map<WndHandle, FilterGraph*> graphs;
  return graphs;
}

bool StartsWithFile(const std::string& name) { return name.size() >= 5 && strncasecmp(name.c_str(), "file:", 5) == 0; }

// The local path a name stands for; false for a URL of another kind.
bool LocalPath(const std::string& name, std::string* path) {
  if (!StartsWithFile(name)) {
    // "scheme://...": a network address.
    size_t colon = name.find("://");
    if (colon != std::string::npos && colon > 1) return false;
    *path = name;
    return true;
  }
  std::string rest = name.substr(5);
  if (rest.rfind("///", 0) == 0) {
    *path = rest.substr(3);
  } else if (rest.rfind("//", 0) == 0) {
    return false;  // a host
  } else {
    *path = rest;
  }
  return !path->empty();
}

}  // namespace

const char* GraphResultName(int32_t hr) {
  // The failure codes have the top bit set and do not fit int32_t, so they are matched unsigned.
  switch (static_cast<uint32_t>(hr)) {
    case 0: return "S_OK";
    case 1: return "S_FALSE";
    case 0x80004005u: return "E_FAIL";
    case 0x80070057u: return "E_INVALIDARG";
    case 0x8007000Eu: return "E_OUTOFMEMORY";
    case 0x8000FFFFu: return "E_UNEXPECTED";
    case 0x80004001u: return "E_NOTIMPL";
    case 0x80004002u: return "E_NOINTERFACE";
    case 0x80004003u: return "E_POINTER";
    case 0x80004004u: return "E_ABORT";
    case 0x80040216u: return "VFW_E_NOT_FOUND";
    case 0x80040218u: return "VFW_E_CANNOT_RENDER";
    case 0x80040240u: return "VFW_E_UNKNOWN_FILE_TYPE";
    case 0x80040241u: return "VFW_E_INVALID_FILE_FORMAT";
    case 0x80040265u: return "VFW_E_UNSUPPORTED_STREAM";
    default: return "Unknown";
  }
}

int32_t GraphAttenuation(int32_t percent) {
  // 50 percent gives 5000 * log10(0.5) = -1505.1, cut to -1505; 100 gives 0. Below 1 percent the
  // logarithm is not taken, as it has no finite value at 0.
  double f = percent * 0.01;
  return f < 0.01 ? kGraphSilence : static_cast<int32_t>(std::trunc(5000.0 * std::log10(f)));
}

FilterGraph::FilterGraph() {
  WndRegisterClass(kGraphClass, WindowProc);  // false once registered
  window_ = WndCreate(kGraphClass);
  if (window_ != 0) Graphs()[window_] = this;
}

FilterGraph::~FilterGraph() {
  player_.reset();
  if (window_ != 0) {
    // With the entry gone first, a message that arrives during the destruction finds no graph and
    // takes the default path.
    Graphs().erase(window_);
    WndDestroy(window_);  // drops the player's messages still queued
  }
}

int32_t FilterGraph::AddRenderer(GraphRenderer* renderer) {
  if (renderer == nullptr) return graph_result::kInvalidArg;
  renderer_ = renderer;
  return graph_result::kOk;
}

int32_t FilterGraph::RenderFile(const std::string& name) {
  std::string path;
  if (window_ == 0) return graph_result::kUnexpected;
  if (!LocalPath(name, &path)) return graph_result::kUnsupportedStream;
  std::string error;
  player_ = MediaPlayer::Open(path, {window_, kPictureMessage, kModeMessage}, &error);
  // A file that can be read but not opened as media has the wrong type; an unreadable one is
  // reported like a missing one.
  if (!player_) return access(path.c_str(), R_OK) == 0 ? graph_result::kUnknownFileType : graph_result::kNotFound;
  const MediaInfo& info = player_->info();
  if (info.has_video && renderer_ != nullptr) {
    GraphMediaType type;
    type.width = info.width;
    type.height = info.height;
    // A refusal is no error: connected_ is not set here, the file still plays and the result is
    // kOk.
    if (renderer_->CheckMediaType(type) == graph_result::kOk) {
      renderer_->SetMediaType(type);
      type_ = type;
      connected_ = true;
    }
  }
  state_ = GraphState::kStopped;
  return graph_result::kOk;
}

int32_t FilterGraph::Run() {
  if (!player_) return graph_result::kUnexpected;
  if (state_ != GraphState::kRunning) player_->Play(player_->position_us(), player_->length_us());
  state_ = GraphState::kRunning;
  return graph_result::kOk;
}

int32_t FilterGraph::Pause() {
  if (!player_) return graph_result::kUnexpected;
  if (state_ == GraphState::kPaused) return graph_result::kOk;
  // A stopped graph pauses without touching the player; the event is queued in both cases.
  if (state_ == GraphState::kRunning) player_->Pause();
  state_ = GraphState::kPaused;
  Queue(kGraphEventPaused, 0);
  return graph_result::kOk;
}

int32_t FilterGraph::Stop() {
  if (!player_) return graph_result::kUnexpected;
  player_->Stop();
  // A mode message handled from now on finds the graph stopped, so a requested stop queues no
  // kGraphEventComplete.
  state_ = GraphState::kStopped;
  return graph_result::kOk;
}

// States change at once here, so the timeout is not used. The state is written even when the
// result is kUnexpected.
int32_t FilterGraph::GetState(int32_t, GraphState* state) const {
  *state = state_;
  return player_ ? graph_result::kOk : graph_result::kUnexpected;
}

int32_t FilterGraph::GetPositions(int64_t* current, int64_t* stop) {
  if (!player_) return graph_result::kUnexpected;
  *current = std::min(player_->position_us(), player_->length_us()) * kUnitsPerUs;
  *stop = player_->length_us() * kUnitsPerUs;
  return graph_result::kOk;
}

int32_t FilterGraph::SetCurrentPosition(int64_t current) {
  if (!player_) return graph_result::kUnexpected;
  int64_t us = current / kUnitsPerUs;
  if (us < 0 || us > player_->length_us()) return graph_result::kInvalidArg;
  // The graph keeps its state: a running graph plays on from there.
  if (state_ != GraphState::kRunning || !player_->Play(us, player_->length_us())) player_->Seek(us);
  return graph_result::kOk;
}

int32_t FilterGraph::CheckCapabilities(uint32_t* capabilities) const {
  if (!player_) return graph_result::kUnexpected;
  *capabilities &= kGraphAllSeekingCaps;
  return graph_result::kOk;
}

int64_t FilterGraph::FrameUnits() const { return player_ ? player_->frame_us() * kUnitsPerUs : 0; }

int32_t FilterGraph::PutVolume(int32_t attenuation) {
  if (!player_) return graph_result::kUnexpected;
  if (attenuation < kGraphSilence || attenuation > 0) return graph_result::kInvalidArg;
  // Every 2000 steps down divide the amplitude by ten: -2000 gives 0.1, passed to the player as
  // 100 per mille.
  double scale = attenuation <= kGraphSilence ? 0.0 : std::pow(10.0, attenuation / 2000.0);
  player_->SetVolume(static_cast<int>(std::lround(scale * 1000.0)));
  return graph_result::kOk;
}

int32_t FilterGraph::SetNotifyWindow(WndHandle window, uint32_t message, intptr_t param) {
  notify_window_ = window, notify_message_ = message, notify_param_ = param;
  return graph_result::kOk;
}

int32_t FilterGraph::GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t) {
  if (events_.empty()) return graph_result::kAbort;
  *code = events_.front().code;
  *param1 = events_.front().param1;
  *param2 = 0;
  events_.pop_front();
  return graph_result::kOk;
}

void FilterGraph::Queue(int32_t code, intptr_t param1) {
  events_.push_back({code, param1});
  // One post per event, but a reader may drain several at the first; GetEvent then answers kAbort
  // to the later posts.
  if (notify_window_ != 0) WndPost(notify_window_, notify_message_, 0, notify_param_);
}

void FilterGraph::TakePicture() {
  std::shared_ptr<MediaPicture> picture = player_ ? player_->Picture() : nullptr;
  if (!picture || !connected_ || renderer_ == nullptr) return;
  int w = type_.width, h = type_.height;
  pixels_.resize(static_cast<size_t>(w) * h);
  if (!scaler_.Scale(*picture, {0, 0, picture->width(), picture->height()}, pixels_.data(), w, h, w)) return;
  // Bottom-up rows of blue, green, red, padded to 4 bytes.
  size_t pitch = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
  // A width of 5 has 15 bytes of colour and a pitch of 16; the fill leaves the padding 0.
  sample_.assign(pitch * h, 0);
  for (int y = 0; y < h; y++) {
    // The picture's top row goes last: with h = 3, y = 0 is written at row 2.
    uint8_t* row = sample_.data() + (h - 1 - y) * pitch;
    for (int x = 0; x < w; x++) {
      uint32_t p = pixels_[static_cast<size_t>(y) * w + x];
      row[3 * x] = p & 0xFF, row[3 * x + 1] = (p >> 8) & 0xFF, row[3 * x + 2] = (p >> 16) & 0xFF;
    }
  }
  renderer_->DoRenderSample(sample_.data(), sample_.size());
}

// state_ stays kRunning after the end, so another Run does nothing; SetCurrentPosition makes the
// player play again.
void FilterGraph::TakeMode() {
  if (!player_) return;
  player_->Reached();
  // A running graph whose player stopped by itself reached the end.
  if (state_ == GraphState::kRunning && player_->mode() == MediaPlayer::Mode::kStopped) Queue(kGraphEventComplete, 0);
}

intptr_t FilterGraph::WindowProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  auto found = Graphs().find(window);
  if (found == Graphs().end()) return WndDefaultProc(window, message, wparam, lparam);
  FilterGraph* g = found->second;
  switch (message) {
    case kPictureMessage: g->TakePicture(); return 0;
    case kModeMessage: g->TakeMode(); return 0;
    case kMsgWaveOutDone:
      if (g->player_) g->player_->SoundReturned(lparam);
      return 0;
    default: return WndDefaultProc(window, message, wparam, lparam);
  }
}
