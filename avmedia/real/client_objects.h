// The objects the plug-in hands the Real player core for each stream: the
// advise sink and error sink that turn the core's reports into RealState
// deliveries, the authentication manager, and the client context that
// answers for all of them.
#pragma once

#include "real/real_core.h"
#include "real/real_stream.h"

class RealSiteSupplier;

class RealAdviseSink : public RealObject<RealAdviseSinkApi> {
 public:
  // References the player and adds itself as the player's advise sink.
  RealAdviseSink(RealUnknown* player, RealStreamRecord* record);

  int32_t OnPosLength(uint32_t position, uint32_t length) override;
  int32_t OnPresentationOpened() override;
  int32_t OnPresentationClosed() override;
  int32_t OnStatisticsChanged() override { return kRealOk; }
  int32_t OnPreSeek(uint32_t, uint32_t) override { return kRealOk; }
  int32_t OnPostSeek(uint32_t, uint32_t) override { return kRealOk; }
  int32_t OnStop() override;
  int32_t OnPause(uint32_t time) override;
  int32_t OnBegin(uint32_t time) override;
  int32_t OnBuffering(uint32_t flags, uint16_t percent) override;
  int32_t OnContacting(const char* host) override;

 protected:
  ~RealAdviseSink() override;

 private:
  RealUnknown* player_;
  RealStreamRecord* record_;
};

class RealErrorSink : public RealObject<RealErrorSinkApi> {
 public:
  RealErrorSink() : RealObject(kRealErrorSinkGuid) {}
  // Logs the report and delivers RealError to the stream made last.
  int32_t ErrorOccurred(uint8_t severity, int32_t result, uint32_t user_code, const char* user_text,
                        const char* more_info_url) override;
};

class RealAuthManager : public RealObject<> {
 public:
  explicit RealAuthManager(const RealStreamRecord* record) : RealObject(kRealAuthManagerGuid), record_(record) {}
  // Answers at once with the stream's user name and password.
  virtual int32_t HandleAuthenticationRequest(RealAuthResponseApi* response);

 private:
  const RealStreamRecord* record_;
};

// What the core is given as a stream's client: every interface but
// IUnknown is asked of its parts, in the order advise sink, error sink,
// authentication manager, site supplier.
class RealClientContext : public RealObject<> {
 public:
  RealClientContext() : RealObject(kRealUnknownGuid) {}
  // Makes the four parts for the stream and takes a reference to each.
  void Init(RealUnknown* player, RealStreamRecord* record);
  int32_t QueryInterface(const RealGuid& iid, void** out) override;

 protected:
  ~RealClientContext() override;

 private:
  RealUnknown* parts_[4] = {};
};
