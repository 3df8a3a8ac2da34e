// The frame-capturing renderer on its own: the media types it takes, the
// frame buffer it makes, the conversion of bottom-up RGB24 samples into
// RGB555 rows, the samples it drops and the play-state steps.
#include "avmedia/wmp/texture_renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "avmedia/avmedia_fixture.h"
#include "avmedia/wmp/wmp_package.h"
#include "kernel/log.h"
#include "support/log_capture.h"

namespace {

class TextureRendererTest : public AvMediaTest {
 protected:
  void SetUp() override {
    AvMediaTest::SetUp();
    record_.id = 900;
    record_.frame_buffer = reinterpret_cast<uint16_t*>(8);  // cleared by SetStreamRecord
    renderer_.SetStreamRecord(&record_);
    graph_ = std::make_unique<FilterGraph>();
  }
  void TearDown() override {
    graph_.reset();
    delete[] record_.frame_buffer;
    AvMediaTest::TearDown();
  }
  void Connect(int32_t width, int32_t height) {
    GraphMediaType type;
    type.width = width, type.height = height;
    ASSERT_EQ(renderer_.SetMediaType(type), graph_result::kOk);
  }
  // A graph playing the clip, the renderer running it.
  void Run() {
    ASSERT_EQ(graph_->AddRenderer(&renderer_), graph_result::kOk);
    ASSERT_EQ(graph_->RenderFile(ClipPath("columns.avi")), graph_result::kOk);
    ASSERT_EQ(renderer_.RunGraph(graph_.get()), 0);
  }
  WmpStreamRecord record_;
  CTextureRenderer renderer_;
  std::unique_ptr<FilterGraph> graph_;
};

TEST_P(TextureRendererTest, OnlyUncompressedRgb24VideoIsTaken) {
  struct Case {
    GraphFormat format;
    GraphMajor major;
    GraphSubtype subtype;
    int32_t expected;
  } cases[] = {
      {GraphFormat::kVideoInfo, GraphMajor::kVideo, GraphSubtype::kRgb24, graph_result::kOk},
      {GraphFormat::kVideoInfo2, GraphMajor::kVideo, GraphSubtype::kRgb24, graph_result::kInvalidArg},
      {GraphFormat::kVideoInfo, GraphMajor::kAudio, GraphSubtype::kRgb24, graph_result::kFail},
      {GraphFormat::kVideoInfo, GraphMajor::kVideo, GraphSubtype::kYuy2, graph_result::kFail},
      {GraphFormat::kVideoInfo, GraphMajor::kVideo, GraphSubtype::kI420, graph_result::kFail},
  };
  for (const Case& c : cases) {
    GraphMediaType type;
    type.format = c.format, type.major = c.major, type.subtype = c.subtype;
    EXPECT_EQ(renderer_.CheckMediaType(type), c.expected);
  }
}

TEST_P(TextureRendererTest, TheMediaTypeSizesTheFrameBuffer) {
  EXPECT_EQ(record_.frame_buffer, nullptr);
  Connect(3, -5);  // top-down: the same size
  EXPECT_EQ(renderer_.source_pitch(), 12);
  EXPECT_EQ(record_.frame_width, 3);
  EXPECT_EQ(record_.frame_height, 5);
  EXPECT_EQ(record_.frame_bytes, 30);
  EXPECT_NE(record_.frame_buffer, nullptr);
}

TEST_P(TextureRendererTest, RunningSamplesBecomeRgb555RowsTopFirst) {
  Run();
  Connect(3, 2);
  record_.frame_pending = 1;  // no message of the clip's own may interfere
  // Bottom-up: the last row in memory is the picture's top.
  std::vector<uint8_t> sample = {
      1,    2,    3,    4, 5, 6, 7,    8,    9,    0, 0, 0,  // bottom row
      0xFF, 0x80, 0x01, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0,  // top row
  };
  EXPECT_EQ(renderer_.DoRenderSample(sample.data(), sample.size()), graph_result::kFalse);  // one pending
  std::vector<uint16_t> frame(record_.frame_buffer, record_.frame_buffer + 6);
  EXPECT_EQ(frame, (std::vector<uint16_t>{0x021F, 0x0000, 0x7FFF, Rgb555(1, 2, 3), Rgb555(4, 5, 6), Rgb555(7, 8, 9)}));
  record_.frame_pending = 0;
  EXPECT_EQ(renderer_.DoRenderSample(sample.data(), sample.size()), graph_result::kOk);
  EXPECT_EQ(record_.frame_pending, 1);
  // Too short for the type: dropped.
  EXPECT_EQ(renderer_.DoRenderSample(sample.data(), 12), graph_result::kFalse);
}

TEST_P(TextureRendererTest, SamplesOutsideARunAreDropped) {
  Connect(1, 1);
  std::vector<uint8_t> sample = {0xFF, 0xFF, 0xFF, 0};
  record_.frame_buffer[0] = 0x1234;
  EXPECT_EQ(renderer_.DoRenderSample(sample.data(), sample.size()), graph_result::kFalse);  // never ran
  Run();
  Connect(1, 1);
  record_.frame_buffer[0] = 0x1234;
  ASSERT_EQ(renderer_.PauseGraph(graph_.get()), 0);
  EXPECT_EQ(renderer_.DoRenderSample(sample.data(), sample.size()), graph_result::kFalse);
  ASSERT_EQ(renderer_.StopGraph(graph_.get()), 0);
  EXPECT_EQ(renderer_.DoRenderSample(sample.data(), sample.size()), graph_result::kFalse);
  EXPECT_EQ(record_.frame_buffer[0], 0x1234);
}

TEST_P(TextureRendererTest, AGraphNeverRunCannotBeStoppedOrPaused) {
  ASSERT_EQ(graph_->RenderFile(ClipPath("columns.avi")), graph_result::kOk);
  LogCapture log;
  EXPECT_EQ(renderer_.StopGraph(graph_.get()), 1);
  EXPECT_EQ(renderer_.PauseGraph(graph_.get()), 1);
  EXPECT_EQ(log.at(LogDebug),
            "\nCTextureRenderer video playback graph hasn't been built yet"
            "\nCTextureRenderer video playback graph hasn't been built yet");
  EXPECT_EQ(renderer_.state(), kRendererNotBuilt);
  EXPECT_EQ(renderer_.RunGraph(graph_.get()), 0);
  EXPECT_EQ(renderer_.state(), kRendererRunning);
  // Already there: nothing asked of the graph.
  EXPECT_EQ(renderer_.RunGraph(graph_.get()), 0);
  EXPECT_EQ(renderer_.StopGraph(graph_.get()), 0);
  EXPECT_EQ(renderer_.state(), kRendererStopped);
}

TEST_P(TextureRendererTest, AFailingGraphCallKeepsTheState) {
  FilterGraph empty;  // no file: every control call fails
  LogCapture log;
  EXPECT_EQ(renderer_.RunGraph(&empty), 1);
  EXPECT_EQ(renderer_.state(), kRendererNotBuilt);
  EXPECT_EQ(log.at(LogDebug),
            "\nWARNING >>> Could not run the filter graph\nWARNING >>> ERROR =  E_UNEXPECTED (hr=0x8000ffff)\n");
}

INSTANTIATE_NATIVE_TEST(TextureRendererTest);

}  // namespace
