/*
 * Turns the Real core's callbacks into script deliveries and answers its interface queries for a
 * stream. RealClientContext::Init builds four parts, and QueryInterface then offers them each
 * question in turn. The advise sink delivers to the record it was made with, while the error sink
 * has none and uses the last stream. Callbacks of both sinks return kRealOk whatever became of the
 * delivery. Records are held by plain pointer, so they must outlive the parts.
 */
#include "real/client_objects.h"

#include <cinttypes>

#include "plugin.h"
#include "real/result_names.h"
#include "real/site_supplier.h"

namespace {

int32_t DeliverState(const RealStreamRecord* r, int32_t tag) {
  DeliverRealState(r, tag);
  return kRealOk;
}

int32_t DeliverInt(const RealStreamRecord* r, int32_t tag, int32_t value) {
  DeliverRealState(r, tag, [value](Machine* m) { return MediaKernel()->StackPush(m, IntValue(value)); });
  return kRealOk;
}

const char* OrNull(const char* text) { return text && *text ? text : "(NULL)"; }

}  // namespace

RealAdviseSink::RealAdviseSink(RealUnknown* player, RealStreamRecord* record)
    : RealObject(kRealAdviseSinkGuid), player_(player), record_(record) {
  player_->AddRef();
  // The query's own reference is released once the sink is added. A player without this interface
  // sends the sink no reports.
  if (auto* p = RealAsk<RealPlayerApi>(player_, kRealPlayerGuid)) {
    p->AddAdviseSink(this);
    p->Release();
  }
}

RealAdviseSink::~RealAdviseSink() { player_->Release(); }

int32_t RealAdviseSink::OnPosLength(uint32_t position, uint32_t length) {
  // Position is pushed before length, and MakeRealPair joins the two into the single delivered
  // value.
  DeliverRealState(record_, kRealPosition, [position, length](Machine* m) {
    MachineInterface* k = MediaKernel();
    if (k->StackPush(m, IntValue(static_cast<int32_t>(position))) != 0 ||
        k->StackPush(m, IntValue(static_cast<int32_t>(length))) != 0)
      return -1;
    return MakeRealPair(m);
  });
  return kRealOk;
}

int32_t RealAdviseSink::OnPresentationOpened() { return DeliverState(record_, kRealOnOpened); }
int32_t RealAdviseSink::OnPresentationClosed() { return DeliverState(record_, kRealOnClosed); }
int32_t RealAdviseSink::OnStop() { return DeliverState(record_, kRealOnStop); }
int32_t RealAdviseSink::OnPause(uint32_t) { return DeliverState(record_, kRealOnPause); }
int32_t RealAdviseSink::OnBegin(uint32_t) { return DeliverState(record_, kRealOnBegin); }
int32_t RealAdviseSink::OnBuffering(uint32_t, uint16_t percent) { return DeliverInt(record_, kRealBuffering, percent); }

int32_t RealAdviseSink::OnContacting(const char* host) {
  // The host is captured as a bare pointer, so the text must stay valid until the lambda has run.
  // Null becomes an empty string.
  DeliverRealState(record_, kRealContacting,
                   [host](Machine* m) { return MediaKernel()->Mpushstrblox(m, host ? host : ""); });
  return kRealOk;
}

int32_t RealErrorSink::ErrorOccurred(uint8_t severity, int32_t result, uint32_t user_code, const char* user_text,
                                     const char* more_info_url) {
  const char* name = RealResultName(result);
  LogMedia(LogDebug, "Report(%d, 0x%x, \"%s\", %ld, \"%s\", \"%s\")\n", severity, static_cast<uint32_t>(result),
           OrNull(user_text), static_cast<long>(user_code), OrNull(more_info_url), name);
  // A missing decoder is delivered as 2 and other errors as 3; with no stream the report is only
  // logged.
  if (const RealStreamRecord* last = LastRealStream())
    DeliverRealError(last, result == kRealDecoderNotFound ? 2 : 3, name);
  return kRealOk;
}

int32_t RealAuthManager::HandleAuthenticationRequest(RealAuthResponseApi* response) {
  const auto& user = record_->user_name;
  const auto& password = record_->password;
  // An unset name or password is passed as null, not as an empty string.
  return response->AuthenticationRequestDone(kRealNotAuthorized, user ? user->c_str() : nullptr,
                                             password ? password->c_str() : nullptr);
}

void RealClientContext::Init(RealUnknown* player, RealStreamRecord* record) {
  // The slot numbers, not the order of these lines, decide which part is asked first.
  parts_[1] = new RealErrorSink;
  parts_[0] = new RealAdviseSink(player, record);
  parts_[2] = new RealAuthManager(record);
  parts_[3] = new RealSiteSupplier(player, record);
  // These are the references the destructor gives back, so Init should run once per context.
  for (RealUnknown* part : parts_) part->AddRef();
}

int32_t RealClientContext::QueryInterface(const RealGuid& iid, void** out) {
  // The context answers for its own identity; otherwise the advise sink, asked first, would pass
  // for the client.
  if (iid == kRealUnknownGuid) return RealObject::QueryInterface(iid, out);
  for (RealUnknown* part : parts_)
    if (part && part->QueryInterface(iid, out) == kRealOk) return kRealOk;
  *out = nullptr;
  return kRealNoInterface;
}

RealClientContext::~RealClientContext() {
  for (RealUnknown* part : parts_)
    if (part) part->Release();
}
