#include "real/stand_in_core.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/filter_graph.h"
#include "plugin.h"
#include "real/result_names.h"
#include "real/stand_in_renderer.h"
#include "real/windowless_site.h"

namespace {

constexpr char kFrameClass[] = "VeskRealStandIn";
// A player's frame waits to be painted, its graph has events, its file
// opened (wparam or lparam: the player's id); its position timer's id is
// its id too.
constexpr uint32_t kFrameMessage = 0x8000 + 0x63;
constexpr uint32_t kGraphMessage = 0x8000 + 0x64;
constexpr uint32_t kOpenedMessage = 0x8000 + 0x65;
// How often a playing player reports its position.
constexpr uint32_t kPositionPeriodMs = 100;
// A local file is there whole: its buffering is reported once, complete.
constexpr uint16_t kBufferedPercent = 100;
constexpr uint32_t kStartUpBuffering = 0;
// The level the core's errors are reported at (of 0 to 6).
constexpr uint8_t kErrorSeverity = 3;
// The place number of the dead-machine test after a frame's or state's reflex.
constexpr int kDeadAfterReflex = 301;
// The one site request a player makes, for its video.
constexpr uint32_t kVideoRequest = 1;

// "file:" and a path names a local file; any other URL is remote.
bool LocalPathOf(const std::string& url, std::string* path) {
  if (url.rfind("file:", 0) != 0) return false;
  size_t start = 5;
  while (start + 1 < url.size() && url[start] == '/' && url[start + 1] == '/') start++;
  *path = url.substr(start);
  return !path->empty();
}

// The text property sets the player's class factory makes.
class StandInProperties final : public RealObject<RealPropertySetApi> {
 public:
  StandInProperties() : RealObject(kRealPropertySetGuid) {}
  int32_t SetPropertyText(const char* name, const char* value) override {
    if (name == nullptr || value == nullptr) return kRealInvalidArgument;
    texts_[name] = value;
    return kRealOk;
  }
  int32_t GetPropertyText(const char* name, std::string* value) override {
    auto found = name == nullptr ? texts_.end() : texts_.find(name);
    if (found == texts_.end()) return kRealFail;
    *value = found->second;
    return kRealOk;
  }

 private:
  std::map<std::string, std::string> texts_;
};

class StandInPlayer;

// The open players by id (loop's thread only).
std::map<uintptr_t, StandInPlayer*>& Players() {
  static std::map<uintptr_t, StandInPlayer*> players;
  return players;
}

intptr_t PlayerWindowProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// The window the players' frame and graph messages come to, made again
// when it went.
WndHandle PlayerWindow() {
  static WndHandle window = 0;
  if (window == 0 || !WndExists(window)) {
    WndRegisterClass(kFrameClass, PlayerWindowProc);  // false once registered
    window = WndCreate(kFrameClass);
  }
  return window;
}

// A player plays its file through a filter graph whose renderer converts
// the frames; each frame is painted from a message of its own, so that a
// frame reflex that destroys its stream never runs inside the graph. The
// opening is reported from a message too: the client hears it (and the
// begin of a stream made playing) once its stream exists.
class StandInPlayer final : public RealPlayerApi,
                            public RealErrorSinkControlApi,
                            public RealAudioPlayerApi,
                            public RealAudioVolumeApi,
                            public RealSiteManagerApi,
                            public RealClassFactoryApi {
 public:
  StandInPlayer() : renderer_(new StandInRenderer([this] { PostFrame(); })) {
    static uintptr_t next_id = 1;
    id_ = next_id++;
    Players()[id_] = this;
    renderer_->AddRef();
  }

  int32_t QueryInterface(const RealGuid& iid, void** out) override {
    if (iid == kRealUnknownGuid || iid == kRealPlayerGuid)
      *out = static_cast<RealPlayerApi*>(this);
    else if (iid == kRealErrorSinkControlGuid)
      *out = static_cast<RealErrorSinkControlApi*>(this);
    else if (iid == kRealAudioPlayerGuid)
      *out = static_cast<RealAudioPlayerApi*>(this);
    else if (iid == kRealSiteManagerGuid)
      *out = static_cast<RealSiteManagerApi*>(this);
    else if (iid == kRealClassFactoryGuid)
      *out = static_cast<RealClassFactoryApi*>(this);
    else {
      *out = nullptr;
      return kRealNoInterface;
    }
    AddRef();
    return kRealOk;
  }
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override {
    const uint32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }

  bool IsDone() override { return done_; }
  bool IsLive() override { return false; }
  // Opens a local file and asks the client for a site when it has video;
  // what fails is reported to the error sinks and answered.
  int32_t OpenUrl(const char* url) override {
    if (graph_) return kRealUnexpected;
    std::string path;
    // The URL is not repeated: it may carry a user's password.
    if (!LocalPathOf(url, &path)) return Report(kRealAccessDenied, "only local files are played");
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return Report(kRealFail, "no such file: " + path);
    auto graph = std::make_unique<FilterGraph>();
    graph->AddRenderer(renderer_);
    if (graph->RenderFile(path) != graph_result::kOk) return Report(kRealDecoderNotFound, "cannot decode " + path);
    graph_ = std::move(graph);
    ApplyVolume();
    graph_->SetNotifyWindow(PlayerWindow(), kGraphMessage, static_cast<intptr_t>(id_));
    WndPost(PlayerWindow(), kOpenedMessage, 0, static_cast<intptr_t>(id_));
    if (renderer_->connected()) RequestVideoSite();
    return kRealOk;
  }
  // A clip played to its end begins again from its start.
  int32_t Begin() override {
    if (!graph_) return kRealUnexpected;
    if (Position() >= Length()) graph_->SetCurrentPosition(0);
    graph_->Run();
    done_ = false;
    SetPlaying(true);
    Tell([this](RealAdviseSinkApi* sink) { sink->OnBegin(Position()); });
    return kRealOk;
  }
  int32_t Stop() override {
    if (!graph_) return kRealUnexpected;
    graph_->Stop();
    done_ = true;
    SetPlaying(false);
    Tell([](RealAdviseSinkApi* sink) { sink->OnStop(); });
    return kRealOk;
  }
  int32_t Pause() override {
    if (!graph_) return kRealUnexpected;
    graph_->Pause();
    SetPlaying(false);
    Tell([this](RealAdviseSinkApi* sink) { sink->OnPause(Position()); });
    return kRealOk;
  }
  // A time past the end goes to the end.
  int32_t Seek(uint32_t milliseconds) override {
    if (!graph_) return kRealUnexpected;
    AddRef();  // the sinks told first may close and release the player
    const uint32_t old = Position();
    const uint32_t to = std::min(milliseconds, Length());
    Tell([old, to](RealAdviseSinkApi* sink) { sink->OnPreSeek(old, to); });
    if (graph_) graph_->SetCurrentPosition(static_cast<int64_t>(to) * kUnitsPerMs);
    Tell([old, to](RealAdviseSinkApi* sink) { sink->OnPostSeek(old, to); });
    TellPosition();
    Release();
    return kRealOk;
  }
  // The sinks are the context's parts, which live as long as the context:
  // they are not referenced, so a sink that references the player makes
  // no cycle.
  int32_t SetClientContext(RealUnknown* context) override {
    context_ = context;
    return kRealOk;
  }
  int32_t AddAdviseSink(RealAdviseSinkApi* sink) override {
    sinks_.push_back(sink);
    return kRealOk;
  }

  // Error sinks are referenced while added.
  int32_t AddErrorSink(RealUnknown* sink, uint8_t low_severity, uint8_t high_severity) override {
    RealErrorSinkApi* api = sink == nullptr ? nullptr : RealAsk<RealErrorSinkApi>(sink, kRealErrorSinkGuid);
    if (api == nullptr) return kRealInvalidArgument;
    error_sinks_.push_back({sink, api, low_severity, high_severity});
    return kRealOk;
  }
  int32_t RemoveErrorSink(RealUnknown* sink) override {
    std::erase_if(error_sinks_, [sink](const ErrorSink& added) {
      if (added.given != sink) return false;
      added.api->Release();
      return true;
    });
    return kRealOk;
  }

  RealAudioVolumeApi* GetAudioVolume() override { return this; }
  // Kept before a file opens, applied to its sound once it does.
  int32_t SetVolume(uint16_t volume) override {
    volume_ = volume > 100 ? 100 : volume;
    ApplyVolume();
    return kRealOk;
  }
  uint16_t GetVolume() override { return volume_; }
  int32_t SetMute(bool mute) override {
    muted_ = mute;
    ApplyVolume();
    return kRealOk;
  }
  bool GetMute() override { return muted_; }

  // The sites the client adds get the renderer as their user and are kept,
  // one reference each, until removed or the player closes.
  int32_t AddSite(RealUnknown* site) override {
    RealSiteApi* face = site == nullptr ? nullptr : RealAsk<RealSiteApi>(site, kRealSiteGuid);
    if (face == nullptr) return kRealInvalidArgument;
    if (const int32_t rc = face->AttachUser(renderer_); rc != kRealOk) {
      face->Release();
      return rc;
    }
    sites_.push_back(face);
    return kRealOk;
  }
  int32_t RemoveSite(RealUnknown* site) override {
    RealSiteApi* face = site == nullptr ? nullptr : RealAsk<RealSiteApi>(site, kRealSiteGuid);
    if (face == nullptr) return kRealInvalidArgument;
    face->Release();
    auto found = std::find(sites_.begin(), sites_.end(), face);
    if (found == sites_.end()) return kRealInvalidArgument;
    sites_.erase(found);
    Forget(face);
    return kRealOk;
  }

  int32_t CreateInstance(const RealGuid& class_id, RealUnknown** out) override {
    *out = nullptr;
    if (!(class_id == kRealPropertySetGuid)) return kRealNoInterface;
    auto* properties = new StandInProperties;
    properties->AddRef();
    *out = properties;
    return kRealOk;
  }

  // Closing ends the playing and forgets the client: its sinks and sites go
  // (the sites reference the player, so this breaks their cycle).
  void Close() {
    SetPlaying(false);
    Players().erase(id_);
    graph_.reset();
    for (RealSiteApi* site : sites_) Forget(site);
    sites_.clear();
    sinks_.clear();
    for (const ErrorSink& sink : error_sinks_) sink.api->Release();
    error_sinks_.clear();
    context_ = nullptr;
  }

  // The graph's events came: its end is the stop of a play that ran out,
  // at the file's end, and the presentation's close.
  void TakeGraphEvents() {
    int32_t code = 0;
    intptr_t param1 = 0, param2 = 0;
    AddRef();  // the state reflex may close and release the player
    while (graph_ && graph_->GetEvent(&code, &param1, &param2, 0) == graph_result::kOk)
      if (code == kGraphEventComplete) {
        done_ = true;
        SetPlaying(false);
        TellPosition();
        Tell([](RealAdviseSinkApi* sink) { sink->OnStop(); });
        Tell([](RealAdviseSinkApi* sink) { sink->OnPresentationClosed(); });
      }
    Release();
  }

  // The file's opening, told from its message: opened, buffered, begun
  // when playing, and where it is.
  void TellOpened() {
    AddRef();  // the state reflex may close and release the player
    Tell([](RealAdviseSinkApi* sink) { sink->OnPresentationOpened(); });
    Tell([](RealAdviseSinkApi* sink) { sink->OnBuffering(kStartUpBuffering, kBufferedPercent); });
    if (playing_) Tell([this](RealAdviseSinkApi* sink) { sink->OnBegin(Position()); });
    TellPosition();
    Release();
  }

  // Position and length in milliseconds (0 without a file).
  void TellPosition() {
    if (!graph_) return;
    const uint32_t position = Position(), length = Length();
    Tell([position, length](RealAdviseSinkApi* sink) { sink->OnPosLength(position, length); });
  }

  // The frame's message came: the renderer paints it through its site.
  void PaintFrame() {
    frame_posted_ = false;
    AddRef();  // the frame reflex may close and release the player
    renderer_->Paint();
    Release();
  }

 private:
  struct ErrorSink {
    RealUnknown* given;
    RealErrorSinkApi* api;  // referenced
    uint8_t low, high;
  };

  ~StandInPlayer() override {
    SetPlaying(false);
    Players().erase(id_);
    graph_.reset();  // the graph goes before its renderer
    renderer_->Release();
  }

  // Each advise sink still added is told (a state reflex may destroy the
  // stream, which closes the player and drops its sinks).
  template <class Call>
  void Tell(const Call& call) {
    AddRef();
    const std::vector<RealAdviseSinkApi*> sinks = sinks_;
    for (RealAdviseSinkApi* sink : sinks)
      if (std::find(sinks_.begin(), sinks_.end(), sink) != sinks_.end()) call(sink);
    Release();
  }

  static constexpr int64_t kUnitsPerMs = 10000;  // of the graph's 100 ns

  // The graph's position, or its length, in milliseconds (0 without a file).
  uint32_t Position(bool length = false) {
    int64_t current = 0, stop = 0;
    if (!graph_ || graph_->GetPositions(&current, &stop) != graph_result::kOk) return 0;
    return static_cast<uint32_t>((length ? stop : current) / kUnitsPerMs);
  }
  uint32_t Length() { return Position(true); }

  // The position timer runs while the player plays.
  void SetPlaying(bool playing) {
    if (playing == playing_) return;
    playing_ = playing;
    if (playing)
      WndSetTimer(PlayerWindow(), id_, kPositionPeriodMs);
    else
      WndKillTimer(PlayerWindow(), id_);
  }

  void ApplyVolume() {
    if (graph_) graph_->PutVolume(muted_ ? kGraphSilence : GraphAttenuation(volume_));
  }

  // At most one frame message is queued per player.
  void PostFrame() {
    if (!frame_posted_) frame_posted_ = WndPost(PlayerWindow(), kFrameMessage, id_, 0);
  }

  // Every error sink whose range holds the level gets the report; the result.
  int32_t Report(int32_t result, const std::string& text) {
    for (const ErrorSink& sink : error_sinks_)
      if (sink.low <= kErrorSeverity && kErrorSeverity <= sink.high)
        sink.api->ErrorOccurred(kErrorSeverity, result, 0, text.c_str(), nullptr);
    return result;
  }

  void RequestVideoSite() {
    auto* supplier = context_ == nullptr ? nullptr : RealAsk<RealSiteSupplierApi>(context_, kRealSiteSupplierGuid);
    if (supplier == nullptr) return;  // no site: the video is not shown
    RealUnknown* made = nullptr;
    CreateInstance(kRealPropertySetGuid, &made);
    if (auto* request = RealAsk<RealPropertySetApi>(made, kRealPropertySetGuid)) {
      supplier->SitesNeeded(kVideoRequest, request);
      request->Release();
    }
    made->Release();
    supplier->Release();
  }

  static void Forget(RealSiteApi* site) {
    site->DetachUser();
    site->Release();
  }

  std::atomic<uint32_t> count_{0};
  uintptr_t id_ = 0;
  RealUnknown* context_ = nullptr;
  std::vector<RealAdviseSinkApi*> sinks_;
  std::vector<ErrorSink> error_sinks_;
  std::vector<RealSiteApi*> sites_;  // referenced
  StandInRenderer* renderer_;        // referenced
  std::unique_ptr<FilterGraph> graph_;
  bool frame_posted_ = false;
  bool done_ = false;
  bool playing_ = false;
  uint16_t volume_ = 100;
  bool muted_ = false;
};

intptr_t PlayerWindowProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  const bool by_wparam = message == kFrameMessage || message == kMsgTimer;
  if (!by_wparam && message != kGraphMessage && message != kOpenedMessage)
    return WndDefaultProc(window, message, wparam, lparam);
  auto found = Players().find(by_wparam ? wparam : static_cast<uintptr_t>(lparam));
  if (found == Players().end()) return 0;
  StandInPlayer* player = found->second;
  switch (message) {
    case kFrameMessage: player->PaintFrame(); break;
    case kGraphMessage: player->TakeGraphEvents(); break;
    case kOpenedMessage: player->TellOpened(); break;
    default: player->TellPosition(); break;
  }
  // The reflex may have closed the machine.
  MediaDeadTest(kDeadAfterReflex);
  return 0;
}

class StandInEngine final : public RealObject<RealEngineApi> {
 public:
  StandInEngine() : RealObject(kRealUnknownGuid) {}
  int32_t CreatePlayer(RealUnknown** out) override {
    auto* player = new StandInPlayer;
    player->AddRef();
    *out = static_cast<RealPlayerApi*>(player);
    return kRealOk;
  }
  int32_t ClosePlayer(RealUnknown* player) override {
    if (player == nullptr) return kRealInvalidArgument;
    static_cast<StandInPlayer*>(static_cast<RealPlayerApi*>(player))->Close();
    return kRealOk;
  }
};

}  // namespace

int32_t CreateStandInRealEngine(RealEngineApi** out) {
  auto* engine = new StandInEngine;
  engine->AddRef();
  *out = engine;
  return kRealOk;
}
