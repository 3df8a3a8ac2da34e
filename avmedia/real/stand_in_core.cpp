#include "real/stand_in_core.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "plugin.h"
#include "real/windowless_site.h"

namespace {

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

class StandInPlayer final : public RealPlayerApi,
                            public RealErrorSinkControlApi,
                            public RealAudioPlayerApi,
                            public RealAudioVolumeApi,
                            public RealSiteManagerApi,
                            public RealClassFactoryApi {
 public:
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
  int32_t OpenUrl(const char* url) override {
    std::string path;
    if (!LocalPathOf(url, &path)) {
      LogMedia(LogDebug, "Only local files are played: %s\n", url);
      return kRealFail;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return kRealFail;
    opened_ = true;
    return kRealOk;
  }
  int32_t Begin() override {
    if (!opened_) return kRealUnexpected;
    done_ = false;
    for (RealAdviseSinkApi* sink : sinks_) sink->OnBegin(position_);
    return kRealOk;
  }
  int32_t Stop() override {
    if (!opened_) return kRealUnexpected;
    done_ = true;
    for (RealAdviseSinkApi* sink : sinks_) sink->OnStop();
    return kRealOk;
  }
  int32_t Pause() override {
    if (!opened_) return kRealUnexpected;
    for (RealAdviseSinkApi* sink : sinks_) sink->OnPause(position_);
    return kRealOk;
  }
  int32_t Seek(uint32_t milliseconds) override {
    if (!opened_) return kRealUnexpected;
    for (RealAdviseSinkApi* sink : sinks_) sink->OnPreSeek(position_, milliseconds);
    const uint32_t old = position_;
    position_ = milliseconds;
    for (RealAdviseSinkApi* sink : sinks_) sink->OnPostSeek(old, position_);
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

  int32_t AddErrorSink(RealUnknown* sink, uint8_t, uint8_t) override {
    error_sinks_.push_back(sink);
    return kRealOk;
  }
  int32_t RemoveErrorSink(RealUnknown* sink) override {
    std::erase(error_sinks_, sink);
    return kRealOk;
  }

  RealAudioVolumeApi* GetAudioVolume() override { return this; }
  int32_t SetVolume(uint16_t volume) override {
    volume_ = volume > 100 ? 100 : volume;
    return kRealOk;
  }
  uint16_t GetVolume() override { return volume_; }
  int32_t SetMute(bool mute) override {
    muted_ = mute;
    return kRealOk;
  }
  bool GetMute() override { return muted_; }

  // The sites the client adds are kept, one reference each, until removed
  // or the player closes.
  int32_t AddSite(RealUnknown* site) override {
    RealSiteApi* face = site == nullptr ? nullptr : RealAsk<RealSiteApi>(site, kRealSiteGuid);
    if (face == nullptr) return kRealInvalidArgument;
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
    face->Release();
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

  // Closing forgets the client: its sinks and sites go with it (the sites
  // reference the player, so this breaks their cycle).
  void Close() {
    for (RealSiteApi* site : sites_) site->Release();
    sites_.clear();
    sinks_.clear();
    error_sinks_.clear();
    context_ = nullptr;
  }

 private:
  ~StandInPlayer() override = default;

  std::vector<RealSiteApi*> sites_;  // referenced
  std::atomic<uint32_t> count_{0};
  RealUnknown* context_ = nullptr;
  std::vector<RealAdviseSinkApi*> sinks_;
  std::vector<RealUnknown*> error_sinks_;
  bool opened_ = false;
  bool done_ = false;
  uint32_t position_ = 0;
  uint16_t volume_ = 100;
  bool muted_ = false;
};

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
