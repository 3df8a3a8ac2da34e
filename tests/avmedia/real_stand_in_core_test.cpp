// The platform's stand-in Real core: the site manager and class factory its
// players answer, the sites the client's supplier gives them (their user the
// player's renderer), the errors of an open reported to the error sinks, and
// the references given back when a player closes.
#include "avmedia/real/stand_in_core.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "avmedia/avmedia_fixture.h"
#include "avmedia/real/client_objects.h"
#include "avmedia/real/result_names.h"
#include "avmedia/real/site_supplier.h"
#include "avmedia/real/windowless_site.h"
#include "kernel/log.h"
#include "support/log_capture.h"

namespace {

// An error sink that keeps what it is told.
class RecordingErrorSink : public RealObject<RealErrorSinkApi> {
 public:
  RecordingErrorSink() : RealObject(kRealErrorSinkGuid) {}
  int32_t ErrorOccurred(uint8_t severity, int32_t result, uint32_t, const char* text, const char* url) override {
    reports.push_back({severity, result, text ? text : "", url == nullptr});
    return kRealOk;
  }
  struct Report {
    uint8_t severity;
    int32_t result;
    std::string text;
    bool no_url;
  };
  std::vector<Report> reports;
  ~RecordingErrorSink() override = default;
};

class StandInCoreTest : public AvMediaTest {
 protected:
  void SetUp() override {
    AvMediaTest::SetUp();
    record_.machine = m;
    ASSERT_EQ(CreateStandInRealEngine(&engine_), kRealOk);
    ASSERT_EQ(engine_->CreatePlayer(&player_), kRealOk);
  }
  void TearDown() override {
    if (player_) {
      engine_->ClosePlayer(player_);
      player_->Release();
    }
    engine_->Release();
    AvMediaTest::TearDown();
  }
  // The player's last reference, closed first: whether it was the last.
  bool CloseIsLast() {
    engine_->ClosePlayer(player_);
    const bool last = player_->Release() == 0;
    player_ = nullptr;
    return last;
  }
  RealEngineApi* engine_ = nullptr;
  RealUnknown* player_ = nullptr;
  RealStreamRecord record_;
};

TEST_P(StandInCoreTest, ClassFactoryMakesTextPropertySets) {
  auto* factory = RealAsk<RealClassFactoryApi>(player_, kRealClassFactoryGuid);
  ASSERT_NE(factory, nullptr);
  RealUnknown* made = player_;
  EXPECT_EQ(factory->CreateInstance(kRealPlayerGuid, &made), kRealNoInterface);
  EXPECT_EQ(made, nullptr);
  ASSERT_EQ(factory->CreateInstance(kRealPropertySetGuid, &made), kRealOk);
  auto* properties = RealAsk<RealPropertySetApi>(made, kRealPropertySetGuid);
  ASSERT_NE(properties, nullptr);
  std::string value = "kept";
  EXPECT_EQ(properties->GetPropertyText("playto", &value), kRealFail);
  EXPECT_EQ(value, "kept");
  EXPECT_EQ(properties->SetPropertyText("playto", "left"), kRealOk);
  EXPECT_EQ(properties->SetPropertyText("playto", nullptr), kRealInvalidArgument);
  EXPECT_EQ(properties->GetPropertyText("playto", &value), kRealOk);
  EXPECT_EQ(value, "left");
  properties->Release();
  EXPECT_EQ(made->Release(), 0u);
  factory->Release();
}

TEST_P(StandInCoreTest, SiteManagerKeepsTheSuppliersSites) {
  auto* supplier = new RealSiteSupplier(player_, &record_);
  supplier->AddRef();
  auto* manager = RealAsk<RealSiteManagerApi>(player_, kRealSiteManagerGuid);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->AddSite(nullptr), kRealInvalidArgument);
  EXPECT_EQ(manager->AddSite(player_), kRealInvalidArgument) << "not a site";
  auto* request = new RealWindowlessSite(player_, &record_);  // its property face is the request's
  request->AddRef();
  request->SetPropertyText("name", "group");
  ASSERT_EQ(supplier->SitesNeeded(1, request), kRealOk);
  EXPECT_EQ(supplier->SitesNeeded(2, request), kRealUnexpected) << "the renderer is the first site's user";
  EXPECT_EQ(supplier->SitesNotNeeded(1), kRealOk);
  ASSERT_EQ(supplier->SitesNeeded(3, request), kRealOk) << "the renderer was detached";
  EXPECT_EQ(manager->RemoveSite(static_cast<RealSiteApi*>(request)), kRealInvalidArgument) << "never added";
  static_cast<RealSiteApi*>(request)->Release();
  manager->Release();
  supplier->Release();
  EXPECT_TRUE(CloseIsLast()) << "site 3, kept by the manager, went at the close";
}

TEST_P(StandInCoreTest, OpenFailuresGoToTheErrorSinksInTheirRange) {
  const std::string text_file = ClipPath("not-a-clip.rm");
  std::ofstream(text_file) << "no media here";
  auto* control = RealAsk<RealErrorSinkControlApi>(player_, kRealErrorSinkControlGuid);
  auto* player = RealAsk<RealPlayerApi>(player_, kRealPlayerGuid);
  ASSERT_NE(control, nullptr);
  ASSERT_NE(player, nullptr);
  auto* all = new RecordingErrorSink;
  auto* above = new RecordingErrorSink;  // severities 4 to 6 only
  all->AddRef();
  above->AddRef();
  EXPECT_EQ(control->AddErrorSink(player_, 0, 6), kRealInvalidArgument) << "not an error sink";
  ASSERT_EQ(control->AddErrorSink(all, 0, 6), kRealOk);
  ASSERT_EQ(control->AddErrorSink(above, 4, 6), kRealOk);
  struct Case {
    std::string url;
    int32_t result;
    std::string text;
  } cases[] = {
      {"http://user:secret@example.org/clip.rm", kRealAccessDenied, "only local files are played"},
      {"file:///no-such-clip.rm", kRealFail, "no such file: /no-such-clip.rm"},
      {"file://" + text_file, kRealDecoderNotFound, "cannot decode " + text_file},
  };
  for (const Case& c : cases) {
    all->reports.clear();
    EXPECT_EQ(player->OpenUrl(c.url.c_str()), c.result) << c.url;
    ASSERT_EQ(all->reports.size(), 1u) << c.url;
    EXPECT_EQ(all->reports[0].severity, 3);
    EXPECT_EQ(all->reports[0].result, c.result);
    EXPECT_EQ(all->reports[0].text, c.text);
    EXPECT_TRUE(all->reports[0].no_url);
  }
  EXPECT_TRUE(above->reports.empty());
  all->reports.clear();
  EXPECT_EQ(player->OpenUrl(("file://" + ClipPath("columns.avi")).c_str()), kRealOk);
  EXPECT_TRUE(all->reports.empty());
  EXPECT_EQ(control->RemoveErrorSink(all), kRealOk);
  EXPECT_EQ(all->Release(), 0u) << "removing gave the sink back";
  player->Release();
  control->Release();
  EXPECT_TRUE(CloseIsLast());
  EXPECT_EQ(above->Release(), 0u) << "closing gave the sink back";
}

TEST_P(StandInCoreTest, TheClientsErrorSinkLogsTheReport) {
  auto* context = new RealClientContext;
  context->AddRef();
  context->Init(player_, &record_);
  auto* control = RealAsk<RealErrorSinkControlApi>(player_, kRealErrorSinkControlGuid);
  auto* player = RealAsk<RealPlayerApi>(player_, kRealPlayerGuid);
  RealUnknown* sink = RealAsk<RealUnknown>(context, kRealErrorSinkGuid);
  ASSERT_EQ(control->AddErrorSink(sink, 0, 6), kRealOk);
  LogCapture log;
  player->OpenUrl("rtsp://example.org/live");
  EXPECT_EQ(log.at(LogDebug),
            "Report(3, 0x80070005, \"only local files are played\", 0, \"(NULL)\", \"PNR_ACCESSDENIED\")\n");
  control->RemoveErrorSink(sink);
  sink->Release();
  player->Release();
  control->Release();
  context->Release();
}

INSTANTIATE_NATIVE_TEST(StandInCoreTest);

}  // namespace
