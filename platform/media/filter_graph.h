// Stands in for a DirectShow filter graph that plays one local media file:
// the graph manager's automatic rendering of a name, its control (run,
// pause, stop and the state they reach), seeking in 100-nanosecond units,
// the sound's volume in 1/100 dB and the event queue with its notification
// window. A video renderer added to the graph gets the file's pictures as
// bottom-up RGB24 samples while the graph runs. Everything runs on the
// loop's thread; the player's own thread only decodes (media_player.h).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/media_picture.h"
#include "platform/media/media_player.h"
#include "platform/messages/messages.h"

// Result codes as DirectShow's HRESULTs (negative: failure).
namespace graph_result {
constexpr int32_t kOk = 0;
constexpr int32_t kFalse = 1;
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057u);
constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t kUnexpected = static_cast<int32_t>(0x8000FFFFu);
constexpr int32_t kNotFound = static_cast<int32_t>(0x80040216u);         // VFW_E_NOT_FOUND
constexpr int32_t kUnknownFileType = static_cast<int32_t>(0x80040240u);  // VFW_E_UNKNOWN_FILE_TYPE
constexpr int32_t kUnsupportedStream = static_cast<int32_t>(0x80040265u);
constexpr int32_t kAbort = static_cast<int32_t>(0x80004004u);  // E_ABORT
}  // namespace graph_result

// The symbolic name of a result code ("Unknown" for others).
const char* GraphResultName(int32_t hr);

// Attenuation in 1/100 dB that silences the sound.
constexpr int32_t kGraphSilence = -10000;
// The attenuation in 1/100 dB of a volume percent clamped to 0..100.
int32_t GraphAttenuation(int32_t percent);

// The media type offered to a video renderer.
enum class GraphFormat { kVideoInfo, kVideoInfo2 };
enum class GraphMajor { kVideo, kAudio };
enum class GraphSubtype { kRgb24, kYuy2, kI420 };
struct GraphMediaType {
  GraphFormat format = GraphFormat::kVideoInfo;
  GraphMajor major = GraphMajor::kVideo;
  GraphSubtype subtype = GraphSubtype::kRgb24;
  int32_t width = 0;
  int32_t height = 0;  // positive: bottom-up rows
};

// A video renderer as the graph drives it.
class GraphRenderer {
 public:
  virtual ~GraphRenderer() = default;
  virtual int32_t CheckMediaType(const GraphMediaType& type) = 0;
  virtual int32_t SetMediaType(const GraphMediaType& type) = 0;
  // One sample of the connected type: rows padded to 4 bytes.
  virtual int32_t DoRenderSample(const uint8_t* data, size_t size) = 0;
};

enum class GraphState : int32_t { kStopped = 0, kPaused = 1, kRunning = 2 };

// Event codes of the queue.
constexpr int32_t kGraphEventComplete = 0x01;
constexpr int32_t kGraphEventPaused = 0x0E;
constexpr int32_t kGraphEventOpeningFile = 0x10;
constexpr int32_t kGraphEventBufferingData = 0x11;
// Every seeking capability bit.
constexpr uint32_t kGraphAllSeekingCaps = 0xFF;

class FilterGraph {
 public:
  FilterGraph();
  ~FilterGraph();
  FilterGraph(const FilterGraph&) = delete;
  FilterGraph& operator=(const FilterGraph&) = delete;

  // The renderer (not owned) that the video branch should end in.
  int32_t AddRenderer(GraphRenderer* renderer);
  // Opens the name: a path, or "file:" followed by one (after "file:///"
  // the path as it comes; "file://HOST/..." is not local). Other URLs are
  // refused: only local files open here. Connects the renderer to the
  // video, when it takes RGB24.
  int32_t RenderFile(const std::string& name);

  int32_t Run();
  int32_t Pause();
  int32_t Stop();
  int32_t GetState(int32_t timeout_ms, GraphState* state) const;

  // Positions in 100-nanosecond units; the stop position is the length.
  int32_t GetPositions(int64_t* current, int64_t* stop);
  int32_t SetCurrentPosition(int64_t current);
  int32_t CheckCapabilities(uint32_t* capabilities) const;
  // One frame's time (of 25 a second without video); 0 before a file.
  int64_t FrameUnits() const;
  // Attenuation in 1/100 dB, -10000 (silence) to 0.
  int32_t PutVolume(int32_t attenuation);

  // Each queued event posts (window, message, 0, param); window 0 stops it.
  int32_t SetNotifyWindow(WndHandle window, uint32_t message, intptr_t param);
  // Takes the oldest event; kAbort when none is queued.
  int32_t GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t timeout_ms);

 private:
  static intptr_t WindowProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
  void TakePicture();
  void TakeMode();
  void Queue(int32_t code, intptr_t param1);

  WndHandle window_ = 0;
  std::unique_ptr<MediaPlayer> player_;
  GraphRenderer* renderer_ = nullptr;
  bool connected_ = false;
  GraphMediaType type_;
  GraphState state_ = GraphState::kStopped;
  MediaScaler scaler_;
  std::vector<uint32_t> pixels_;
  std::vector<uint8_t> sample_;
  struct Event {
    int32_t code;
    intptr_t param1;
  };
  std::deque<Event> events_;
  WndHandle notify_window_ = 0;
  uint32_t notify_message_ = 0;
  intptr_t notify_param_ = 0;
};
