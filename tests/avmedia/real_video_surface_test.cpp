// The Real video surface on its own: the format it keeps, the frame buffer
// it sizes, the frames it converts or refuses, and its answers.
#include "avmedia/real/video_surface.h"

#include <gtest/gtest.h>

#include <vector>

#include "avmedia/avmedia_fixture.h"
#include "avmedia/real/yuv_frame.h"
#include "kernel/log.h"
#include "support/log_capture.h"

namespace {

// A player stand-in whose count the test reads.
class CountedPlayer : public RealObject<> {
 public:
  CountedPlayer() : RealObject(RealCoreGuid(0x00000402)) {}
  ~CountedPlayer() override = default;
};

RealBitmapInfo Format(const char (&code)[5], int32_t width, int32_t height, uint16_t bits = 12) {
  RealBitmapInfo info;
  info.width = width;
  info.height = height;
  info.bit_count = bits;
  info.compression = FourCc(code);
  info.image_size = static_cast<uint32_t>(I420ImageBytes(width, height));
  return info;
}

class RealVideoSurfaceTest : public AvMediaTest {
 protected:
  void SetUp() override {
    AvMediaTest::SetUp();
    record_.id = 123;
    record_.machine = m;
    player_ = new CountedPlayer;
    player_->AddRef();
    surface_ = new RealVideoSurface(&record_, player_);
    surface_->AddRef();
  }
  void TearDown() override {
    surface_->Release();
    player_->Release();
    delete[] record_.frame_buffer;
    AvMediaTest::TearDown();
  }
  RealStreamRecord record_;
  CountedPlayer* player_ = nullptr;
  RealVideoSurface* surface_ = nullptr;
};

TEST_P(RealVideoSurfaceTest, AnswersItsInterfacesAndHoldsThePlayer) {
  void* out = nullptr;
  EXPECT_EQ(surface_->QueryInterface(kRealVideoSurfaceGuid, &out), kRealOk);
  EXPECT_EQ(out, surface_);
  EXPECT_EQ(surface_->Release(), 1u);
  EXPECT_EQ(surface_->QueryInterface(RealCoreGuid(0x00000402), &out), kRealNoInterface);
  EXPECT_EQ(out, nullptr);
  // The player's count: the test's one and the surface's one.
  EXPECT_EQ(player_->AddRef(), 3u);
  player_->Release();
}

TEST_P(RealVideoSurfaceTest, BlitBeforeAnyFormatIsUnexpected) {
  const uint8_t image[6] = {};
  EXPECT_EQ(surface_->OptimizedBlit(image, nullptr, nullptr), kRealUnexpected);
  EXPECT_EQ(record_.frame_buffer, nullptr);
  uint32_t code = 77;
  EXPECT_EQ(surface_->GetOptimizedFormat(&code), kRealNotImplemented);
  EXPECT_EQ(code, 77u);
  EXPECT_EQ(surface_->GetPreferredFormat(&code), kRealOk);
  EXPECT_EQ(code, 0u);
}

TEST_P(RealVideoSurfaceTest, BeginKeepsTheFormatAndDropsTheOldBuffer) {
  RealBitmapInfo uncompressed = Format("I420", 4, 2);
  uncompressed.compression = 0;
  EXPECT_EQ(surface_->BeginOptimizedBlit(nullptr), kRealFail);
  EXPECT_EQ(surface_->BeginOptimizedBlit(&uncompressed), kRealFail);
  EXPECT_EQ(surface_->current_format(), nullptr);

  RealBitmapInfo i420 = Format("I420", 4, 2);
  LogCapture log;
  ASSERT_EQ(surface_->BeginOptimizedBlit(&i420), kRealOk);
  EXPECT_EQ(log.at(LogDebug), ">>4-2\n(12) 12\nformat 30323449 I420!\n");
  EXPECT_EQ(record_.frame_width, 4);
  EXPECT_EQ(record_.frame_height, 2);
  uint32_t code = 0;
  EXPECT_EQ(surface_->GetOptimizedFormat(&code), kRealNotImplemented);
  EXPECT_EQ(code, FourCc("I420"));

  std::vector<uint8_t> image(12, 128);
  ASSERT_EQ(surface_->OptimizedBlit(image.data(), nullptr, nullptr), kRealOk);
  EXPECT_EQ(record_.frame_bytes, 2 * 12);
  RealBitmapInfo wider = Format("I420", 6, 2);
  ASSERT_EQ(surface_->BeginOptimizedBlit(&wider), kRealOk);
  EXPECT_EQ(record_.frame_buffer, nullptr);
  EXPECT_EQ(surface_->EndOptimizedBlit(), kRealOk);
  EXPECT_EQ(surface_->OptimizedBlit(image.data(), nullptr, nullptr), kRealUnexpected);
}

TEST_P(RealVideoSurfaceTest, ConvertsI420FramesIntoRowsWithoutGaps) {
  // 3 x 2: rows of 9 bytes written, 10 allocated.
  RealBitmapInfo info = Format("2VUY", 3, 2);
  std::vector<uint8_t> image = {16, 16, 236, 236, 236, 16, 128, 128, 128, 128};
  ASSERT_EQ(image.size(), info.image_size);
  ASSERT_EQ(surface_->Blit(image.data(), &info, nullptr, nullptr), kRealOk);
  ASSERT_EQ(record_.frame_bytes, 20);
  const uint8_t want[18] = {0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(record_.frame_buffer, record_.frame_buffer + 18),
            std::vector<uint8_t>(want, want + 18));
}

TEST_P(RealVideoSurfaceTest, OtherFormatsAllocateButWriteNothing) {
  struct Case {
    RealBitmapInfo info;
    const char* logged;
  } cases[] = {
      {Format("BGR ", 4, 2, 24), "Unknown format 20524742 BGR \n"},
      {Format("I420", 4, 2, 16), "Unknown format 30323449 I420\n"},
      {Format("YUY2", 4, 2, 16), "Unknown format 32595559 YUY2\n"},
  };
  std::vector<uint8_t> image(64, 128);
  for (Case& c : cases) {
    ASSERT_EQ(surface_->BeginOptimizedBlit(&c.info), kRealOk);
    LogCapture log;
    EXPECT_EQ(surface_->OptimizedBlit(image.data(), nullptr, nullptr), kRealOk);
    EXPECT_EQ(log.at(LogDebug), c.logged);
    ASSERT_NE(record_.frame_buffer, nullptr);
    EXPECT_EQ(record_.frame_bytes, 24);
  }
  EXPECT_EQ(surface_->FormatName(), "REAL FORMAT RMA_YUY2");
}

TEST_P(RealVideoSurfaceTest, RefusesFramesShorterThanTheirPlanes) {
  RealBitmapInfo info = Format("I420", 4, 2);
  info.image_size = 11;
  std::vector<uint8_t> image(11, 128);
  ASSERT_EQ(surface_->BeginOptimizedBlit(&info), kRealOk);
  LogCapture log;
  EXPECT_EQ(surface_->OptimizedBlit(image.data(), nullptr, nullptr), kRealOk);
  EXPECT_TRUE(log.contains("I420 frame of 11 bytes is short for 4 x 2")) << log.all();
}

INSTANTIATE_NATIVE_TEST(RealVideoSurfaceTest);

}  // namespace
