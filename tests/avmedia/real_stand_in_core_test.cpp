// The platform's stand-in Real core: the site manager and class factory its
// players answer, the sites the client's supplier gives them (their user the
// player's renderer), the errors of an open reported to the error sinks, and
// the references given back when a player closes, and the volume and mute
// applied to the sound it plays.
#include "avmedia/real/stand_in_core.h"

#include <gtest/gtest.h>

#include <cstdio>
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
#include "support/sound_files.h"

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

// The 16-bit samples ffmpeg decodes of a clip.
std::vector<int16_t> DecodedSamples(const std::string& clip) {
  std::vector<int16_t> samples;
  FILE* pipe = popen(("ffmpeg -v error -i '" + clip + "' -f s16le -ac 1 -ar 22050 -").c_str(), "r");
  int16_t sample = 0;
  while (pipe && std::fread(&sample, sizeof sample, 1, pipe) == 1) samples.push_back(sample);
  if (pipe) pclose(pipe);
  return samples;
}

TEST_P(StandInCoreTest, VolumeAndMuteScaleTheSoundPlayed) {
  const std::vector<int16_t> full = DecodedSamples(ClipPath("tone.wav"));
  ASSERT_FALSE(full.empty());
  struct Case {
    uint16_t volume;
    bool mute;
    bool before_open;  // set before the file opens, else between its open and its begin
    int per_mille;     // of the file's samples heard
  } cases[] = {
      {100, false, true, 1000}, {50, false, true, 177}, {50, false, false, 177},
      {100, true, true, 0},     {100, true, false, 0},
  };
  for (const Case& c : cases) {
    if (!player_) {
      ASSERT_EQ(engine_->CreatePlayer(&player_), kRealOk);
    }
    auto* player = RealAsk<RealPlayerApi>(player_, kRealPlayerGuid);
    auto* audio = RealAsk<RealAudioPlayerApi>(player_, kRealAudioPlayerGuid);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(audio, nullptr);
    const auto set = [&] {
      audio->GetAudioVolume()->SetVolume(c.volume);
      audio->GetAudioVolume()->SetMute(c.mute);
    };
    if (c.before_open) set();
    ASSERT_EQ(player->OpenUrl(("file://" + ClipPath("tone.wav")).c_str()), kRealOk);
    if (!c.before_open) set();
    ASSERT_EQ(player->Begin(), kRealOk);
    EXPECT_TRUE(PumpUntil([&] { return player->IsDone(); })) << c.volume;
    audio->Release();
    player->Release();
    EXPECT_TRUE(CloseIsLast());  // the sound device closes its file
    const std::vector<uint8_t> played = ReadBytes(ClipPath("played.wav"));
    ASSERT_EQ(played.size(), 44 + 2 * full.size()) << c.volume;
    bool scaled = true;
    for (size_t i = 0; i < full.size() && scaled; i++) {
      const int16_t got = static_cast<int16_t>(played[44 + 2 * i] | played[45 + 2 * i] << 8);
      scaled = got == full[i] * c.per_mille / 1000;
    }
    EXPECT_TRUE(scaled) << "volume " << c.volume << " mute " << c.mute << " before open " << c.before_open;
  }
}

INSTANTIATE_NATIVE_TEST(StandInCoreTest);

}  // namespace
