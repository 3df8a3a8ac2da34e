// The Real client objects on their own: result names, the error sink's
// report, the authentication answers and the advise sink's registration.
#include "avmedia/real/client_objects.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "avmedia/avmedia_fixture.h"
#include "avmedia/real/result_names.h"
#include "kernel/log.h"
#include "support/log_capture.h"

namespace {

// A player that records the advise sink it is given.
class RecordingPlayer : public RealObject<RealPlayerApi> {
 public:
  RecordingPlayer() : RealObject(kRealPlayerGuid) {}
  bool IsDone() override { return false; }
  bool IsLive() override { return false; }
  int32_t OpenUrl(const char*) override { return kRealOk; }
  int32_t Begin() override { return kRealOk; }
  int32_t Stop() override { return kRealOk; }
  int32_t Pause() override { return kRealOk; }
  int32_t Seek(uint32_t) override { return kRealOk; }
  int32_t SetClientContext(RealUnknown*) override { return kRealOk; }
  int32_t AddAdviseSink(RealAdviseSinkApi* sink) override {
    sink_ = sink;
    return kRealOk;
  }
  RealAdviseSinkApi* sink_ = nullptr;
  ~RecordingPlayer() override = default;
};

class RecordingResponse : public RealObject<RealAuthResponseApi> {
 public:
  RecordingResponse() : RealObject(RealCoreGuid(0x00001A01)) {}
  int32_t AuthenticationRequestDone(int32_t result, const char* user, const char* password) override {
    result_ = result;
    user_ = user ? std::optional<std::string>(user) : std::nullopt;
    password_ = password ? std::optional<std::string>(password) : std::nullopt;
    return 42;
  }
  int32_t result_ = 0;
  std::optional<std::string> user_, password_;
  ~RecordingResponse() override = default;
};

TEST(RealResultNames, KnownCodesAndUnknown) {
  struct Case {
    uint32_t code;
    const char* name;
  } cases[] = {{0, "PNR_OK"},
               {0x80004005, "PNR_FAIL"},
               {0x80040201, "PNR_DEC_NOT_FOUND"},
               {0x800400CE, "PNR_NOT_AUTHORIZED"},
               {0x80070057, "PNR_INVALID_PARAMETER"},
               {0x80040009, "PNR_UNEXPECTED"},
               {0x12345678, "Unknown"}};
  for (const Case& c : cases) EXPECT_STREQ(RealResultName(static_cast<int32_t>(c.code)), c.name) << c.code;
}

class RealClientObjectsTest : public AvMediaTest {};

TEST_P(RealClientObjectsTest, ErrorSinkLogsItsReport) {
  auto* sink = new RealErrorSink;
  sink->AddRef();
  struct Case {
    const char* text;
    const char* url;
    int32_t code;
    const char* logged;
  } cases[] = {
      {nullptr, "", static_cast<int32_t>(0x80040201),
       "Report(2, 0x80040201, \"(NULL)\", 7, \"(NULL)\", \"PNR_DEC_NOT_FOUND\")\n"},
      {"bad", "http://more", 5, "Report(2, 0x5, \"bad\", 7, \"http://more\", \"Unknown\")\n"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(sink->ErrorOccurred(2, c.code, 7, c.text, c.url), kRealOk);
    EXPECT_EQ(log.at(LogDebug), c.logged);
  }
  sink->Release();
}

TEST_P(RealClientObjectsTest, AuthenticationAnswersWithTheStreamsTexts) {
  RealStreamRecord record;
  auto* auth = new RealAuthManager(&record);
  auth->AddRef();
  auto* response = new RecordingResponse;
  response->AddRef();
  EXPECT_EQ(auth->HandleAuthenticationRequest(response), 42);
  EXPECT_EQ(response->result_, kRealNotAuthorized);
  EXPECT_EQ(response->user_, std::nullopt);
  EXPECT_EQ(response->password_, std::nullopt);
  record.user_name = "ann";
  record.password = "";
  auth->HandleAuthenticationRequest(response);
  EXPECT_EQ(response->user_, "ann");
  EXPECT_EQ(response->password_, "");
  response->Release();
  auth->Release();
}

TEST_P(RealClientObjectsTest, AdviseSinkRegistersWithThePlayerAndHoldsIt) {
  RealStreamRecord record;
  record.machine = m;
  auto* player = new RecordingPlayer;
  player->AddRef();
  auto* sink = new RealAdviseSink(player, &record);
  sink->AddRef();
  EXPECT_EQ(player->sink_, static_cast<RealAdviseSinkApi*>(sink));
  // Deliveries without a stream object are dropped quietly.
  EXPECT_EQ(sink->OnPosLength(10, 20), kRealOk);
  EXPECT_EQ(sink->OnContacting(nullptr), kRealOk);
  EXPECT_EQ(player->AddRef(), 3u);
  player->Release();
  sink->Release();
  EXPECT_EQ(player->AddRef(), 2u);
  player->Release();
  player->Release();
}

TEST_P(RealClientObjectsTest, ContextAnswersThroughItsParts) {
  RealStreamRecord record;
  record.machine = m;
  auto* player = new RecordingPlayer;
  player->AddRef();
  auto* context = new RealClientContext;
  context->AddRef();
  context->Init(player, &record);
  EXPECT_NE(player->sink_, nullptr);
  for (const RealGuid& iid :
       {kRealUnknownGuid, kRealAdviseSinkGuid, kRealErrorSinkGuid, kRealAuthManagerGuid, kRealSiteSupplierGuid}) {
    auto* part = RealAsk<RealUnknown>(context, iid);
    ASSERT_NE(part, nullptr) << iid.data1;
    part->Release();
  }
  void* out = context;
  EXPECT_EQ(context->QueryInterface(kRealPlayerGuid, &out), kRealNoInterface);
  EXPECT_EQ(out, nullptr);
  context->Release();
  EXPECT_EQ(player->Release(), 0u) << "the parts gave the player back";
}

TEST(RealLastStream, ForgetsOnlyTheStreamMadeLast) {
  RealStreamRecord first, second;
  SetLastRealStream(&second);
  ForgetRealStream(&first);
  EXPECT_EQ(LastRealStream(), &second);
  ForgetRealStream(&second);
  EXPECT_EQ(LastRealStream(), nullptr);
}

INSTANTIATE_NATIVE_TEST(RealClientObjectsTest);

}  // namespace
