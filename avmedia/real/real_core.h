// The Real player core's interfaces the plug-in calls, in the roles it uses
// them; the platform's stand-in core implements them.
#pragma once

#include <cstdint>
#include <string>

#include "real/real_object.h"

constexpr RealGuid kRealPlayerGuid = RealCoreGuid(0x00000402);
constexpr RealGuid kRealAdviseSinkGuid = RealCoreGuid(0x00000B00);
constexpr RealGuid kRealErrorSinkGuid = RealCoreGuid(0x00000801);
constexpr RealGuid kRealErrorSinkControlGuid = RealCoreGuid(0x00000802);
constexpr RealGuid kRealAuthManagerGuid = RealCoreGuid(0x00001A00);

// What the core reports a stream's progress to.
class RealAdviseSinkApi : public RealUnknown {
 public:
  virtual int32_t OnPosLength(uint32_t position, uint32_t length) = 0;
  virtual int32_t OnPresentationOpened() = 0;
  virtual int32_t OnPresentationClosed() = 0;
  virtual int32_t OnStatisticsChanged() = 0;
  virtual int32_t OnPreSeek(uint32_t old_time, uint32_t new_time) = 0;
  virtual int32_t OnPostSeek(uint32_t old_time, uint32_t new_time) = 0;
  virtual int32_t OnStop() = 0;
  virtual int32_t OnPause(uint32_t time) = 0;
  virtual int32_t OnBegin(uint32_t time) = 0;
  virtual int32_t OnBuffering(uint32_t flags, uint16_t percent) = 0;
  virtual int32_t OnContacting(const char* host) = 0;
};

class RealPlayerApi : public RealUnknown {
 public:
  virtual bool IsDone() = 0;
  virtual bool IsLive() = 0;
  virtual int32_t OpenUrl(const char* url) = 0;
  virtual int32_t Begin() = 0;
  virtual int32_t Stop() = 0;
  virtual int32_t Pause() = 0;
  virtual int32_t Seek(uint32_t milliseconds) = 0;
  virtual int32_t SetClientContext(RealUnknown* context) = 0;
  virtual int32_t AddAdviseSink(RealAdviseSinkApi* sink) = 0;
};

class RealAuthResponseApi : public RealUnknown {
 public:
  virtual int32_t AuthenticationRequestDone(int32_t result, const char* user_name, const char* password) = 0;
};

struct RealPoint {
  int32_t x = 0, y = 0;
};
struct RealSize {
  int32_t width = 0, height = 0;
};

// The record a site hands its user's event handler.
struct RealEvent {
  uint32_t event = 0;
  uint32_t window = 0;
  intptr_t param1 = 0;
  intptr_t param2 = 0;
  int32_t result = 0;
  int32_t handled = 0;
};
constexpr uint32_t kRealPaintEvent = 15;
constexpr uint32_t kRealSurfaceUpdateEvent = 0x2001;

class RealSiteApi;

// The core's renderer attached to a site.
class RealSiteUserApi : public RealUnknown {
 public:
  virtual int32_t AttachSite(RealSiteApi* site) = 0;
  virtual int32_t DetachSite() = 0;
  virtual int32_t HandleEvent(RealEvent* event) = 0;
};

class RealSiteWatcherApi : public RealUnknown {
 public:
  virtual int32_t AttachSite(RealSiteApi* site) = 0;
  virtual int32_t DetachSite() = 0;
  virtual int32_t ChangingPosition(RealPoint old_position, RealPoint* new_position) = 0;
  virtual int32_t ChangingSize(RealSize old_size, RealSize* new_size) = 0;
};

class RealPassiveSiteWatcherApi : public RealUnknown {
 public:
  virtual int32_t PositionChanged(RealPoint* position) = 0;
  virtual int32_t SizeChanged(RealSize* size) = 0;
};

constexpr RealGuid kRealSiteManagerGuid = RealCoreGuid(0x00000D08);
constexpr RealGuid kRealClassFactoryGuid = RealCoreGuid(0x00000000);
constexpr RealGuid kRealPropertySetGuid = RealCoreGuid(0x00001302);
constexpr RealGuid kRealSiteSupplierGuid = RealCoreGuid(0x00000D07);

// Text properties of a site or a request (the core's property set).
class RealPropertySetApi : public RealUnknown {
 public:
  virtual int32_t SetPropertyText(const char* name, const char* value) = 0;
  // kRealFail when the property is not set.
  virtual int32_t GetPropertyText(const char* name, std::string* value) = 0;
};

// What the client offers the core for sites (its site supplier).
class RealSiteSupplierApi : public RealUnknown {
 public:
  virtual int32_t SitesNeeded(uint32_t request, RealPropertySetApi* properties) = 0;
  virtual int32_t SitesNotNeeded(uint32_t request) = 0;
  virtual int32_t BeginChangeLayout() = 0;
  virtual int32_t DoneChangeLayout() = 0;
};

class RealSiteManagerApi : public RealUnknown {
 public:
  virtual int32_t AddSite(RealUnknown* site) = 0;
  virtual int32_t RemoveSite(RealUnknown* site) = 0;
};

class RealClassFactoryApi : public RealUnknown {
 public:
  virtual int32_t CreateInstance(const RealGuid& class_id, RealUnknown** out) = 0;
};

constexpr RealGuid kRealAudioPlayerGuid = RealCoreGuid(0x00000700);

// What the core reports its errors to.
class RealErrorSinkApi : public RealUnknown {
 public:
  virtual int32_t ErrorOccurred(uint8_t severity, int32_t result, uint32_t user_code, const char* user_text,
                                const char* more_info_url) = 0;
};

class RealErrorSinkControlApi : public RealUnknown {
 public:
  virtual int32_t AddErrorSink(RealUnknown* sink, uint8_t low_severity, uint8_t high_severity) = 0;
  virtual int32_t RemoveErrorSink(RealUnknown* sink) = 0;
};

class RealAudioVolumeApi : public RealUnknown {
 public:
  virtual int32_t SetVolume(uint16_t volume) = 0;
  virtual uint16_t GetVolume() = 0;
  virtual int32_t SetMute(bool mute) = 0;
  virtual bool GetMute() = 0;
};

class RealAudioPlayerApi : public RealUnknown {
 public:
  // The volume object, not referenced: it lives as long as the audio player.
  virtual RealAudioVolumeApi* GetAudioVolume() = 0;
};

// The core's client engine: it makes and closes players.
class RealEngineApi : public RealUnknown {
 public:
  virtual int32_t CreatePlayer(RealUnknown** out) = 0;
  virtual int32_t ClosePlayer(RealUnknown* player) = 0;
};

// The core's "CreateEngine" entry.
using RealCreateEngineEntry = int32_t (*)(RealEngineApi** out);
