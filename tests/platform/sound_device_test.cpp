// The mixing sound device on its file output: levels, pans and rates of the
// mix, ends and loops of buffers, notifications as cursors pass.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/sound/sound.h"
#include "support/sound_files.h"

namespace {

class SoundDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() / ("vesk-mix-" + std::to_string(getpid()) + ".wav");
    setenv("VESK_SOUND_OUT", path_.c_str(), 1);
    ASSERT_TRUE(SoundDeviceOpen());
    ASSERT_TRUE(SoundDeviceSetFormat({2, 8000, 16}));
  }
  void TearDown() override {
    SoundDeviceClose();
    unsetenv("VESK_SOUND_OUT");
    std::filesystem::remove(path_);
  }
  // A mono 16-bit buffer of the samples at the rate.
  std::shared_ptr<SoundOutBuffer> Buffer(const std::vector<int16_t>& samples, uint32_t rate = 8000,
                                         bool spatial = false) {
    auto b = SoundOutBuffer::Create({1, rate, 16}, static_cast<uint32_t>(samples.size() * 2), spatial);
    uint8_t *p = nullptr, *q = nullptr;
    uint32_t n = 0, k = 0;
    b->Region(0, b->bytes(), &p, &n, &q, &k);
    std::memcpy(p, samples.data(), n);
    return b;
  }
  void Drain(SoundOutBuffer& b) {
    while (b.Playing()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Left and right samples of the output's frames.
  std::vector<std::pair<int16_t, int16_t>> Played() {
    std::vector<uint8_t> all = ReadBytes(path_);
    std::vector<std::pair<int16_t, int16_t>> frames;
    for (size_t i = 44; i + 3 < all.size(); i += 4)
      frames.emplace_back(static_cast<int16_t>(all[i] | all[i + 1] << 8),
                          static_cast<int16_t>(all[i + 2] | all[i + 3] << 8));
    return frames;
  }
  // Plays the buffer to its end: the middle frame of what it added.
  std::pair<int16_t, int16_t> PlayedMiddle(SoundOutBuffer& b) {
    size_t from = Played().size();
    b.Play(false);
    Drain(b);
    auto frames = Played();
    size_t middle = from + b.bytes() / 4;
    return middle < frames.size() ? frames[middle] : std::pair<int16_t, int16_t>{-1, -1};
  }
  std::filesystem::path path_;
};

TEST_F(SoundDevice, LevelsAndPans) {
  struct Case {
    int32_t volume, pan;
    int16_t left, right;
  } cases[] = {{0, 0, 10000, 10000},          {-600, 0, 5012, 5012},   {kSoundVolumeMin, 0, 0, 0},
               {0, kSoundPanRight, 0, 10000}, {0, -2000, 10000, 1000}, {0, 600, 5012, 10000}};
  for (const Case& c : cases) {
    auto b = Buffer(std::vector<int16_t>(80, 10000));
    b->SetVolume(c.volume);
    b->SetPan(c.pan);
    EXPECT_EQ(PlayedMiddle(*b), std::make_pair(c.left, c.right)) << c.volume << " " << c.pan;
  }
}

TEST_F(SoundDevice, RatesEndsAndLoops) {
  std::vector<int16_t> ramp(80);
  for (size_t i = 0; i < ramp.size(); i++) ramp[i] = static_cast<int16_t>(i * 100);
  auto b = Buffer(ramp, 4000);  // half the output rate: each frame twice
  b->Play(false);
  Drain(*b);
  EXPECT_EQ(b->Position(), 0u);
  auto frames = Played();
  ASSERT_GE(frames.size(), 160u);
  for (size_t i = 0; i < 160; i++) EXPECT_EQ(frames[i].first, ramp[i / 2]) << i;
  // A looping buffer wraps and raises its notification on every pass.
  auto signals = std::make_shared<SoundSignals>(1);
  auto loop = Buffer(ramp);
  loop->SetNotifications({{79, signals, 0}});
  loop->Play(true);
  for (int pass = 0; pass < 3; pass++) EXPECT_EQ(signals->Wait(), 0u);
  loop->Stop();
  signals->Quit();
  EXPECT_EQ(signals->Wait(), 1u);
  frames = Played();
  ASSERT_GE(frames.size(), 160u + 160u);
  EXPECT_EQ(frames[160 + 80].first, ramp[0]);
  // A duplicate plays the same memory.
  auto copy = b->Duplicate();
  EXPECT_EQ(copy->bytes(), b->bytes());
  EXPECT_EQ(copy->Frequency(), 4000u);
}

TEST_F(SoundDevice, PlacesIn3d) {
  struct Case {
    float x, z;
    float max_distance;
    bool enabled;
    int16_t left, right;
  } cases[] = {{3, 0, 1e9f, true, 0, 3333},
               {-3, 0, 1e9f, true, 3333, 0},
               {0, 0.5f, 1e9f, true, 10000, 10000},
               {0, 5, 4, true, 0, 0},
               {3, 0, 1e9f, false, 10000, 10000}};
  for (const Case& c : cases) {
    auto b = Buffer(std::vector<int16_t>(80, 10000), 8000, true);
    SoundSpatial spatial;
    spatial.position[0] = c.x;
    spatial.position[2] = c.z;
    spatial.max_distance = c.max_distance;
    spatial.enabled = c.enabled;
    b->SetSpatial(spatial);
    EXPECT_EQ(PlayedMiddle(*b), std::make_pair(c.left, c.right)) << c.x << " " << c.z;
  }
}

// SDL2 audio through SDL's disk driver, at the real rate: what a buffer
// plays reaches the file, and a capture buffer fills from its input file.
TEST(SoundDeviceSdl, PlaysAndCapturesThroughTheDiskDriver) {
  auto dir = std::filesystem::temp_directory_path() / ("vesk-mix-sdl-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (dir / "out.raw").c_str(), 1);
  setenv("SDL_DISKAUDIOFILEIN", (dir / "in.raw").c_str(), 1);
  std::vector<uint8_t> input(8000);
  for (size_t i = 0; i < input.size(); i++) input[i] = static_cast<uint8_t>(i * 7 + 1);
  WriteBytes(dir / "in.raw", input);
  ASSERT_TRUE(SoundDeviceOpen());
  ASSERT_TRUE(SoundDeviceSetFormat({1, 8000, 8}));
  auto b = SoundOutBuffer::Create({1, 8000, 8}, 2000, false);
  uint8_t *p = nullptr, *q = nullptr;
  uint32_t n = 0, k = 0;
  b->Region(0, 2000, &p, &n, &q, &k);
  std::fill(p, p + n, 200);
  b->Play(false);
  while (b->Playing()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  SoundDeviceClose();
  std::vector<uint8_t> played = ReadBytes(dir / "out.raw");
  auto first = std::find(played.begin(), played.end(), 200);
  ASSERT_GE(played.end() - first, 2000);
  EXPECT_EQ(std::count(first, first + 2000, 200), 2000);
  auto capture = SoundCaptureBuffer::Create({1, 8000, 8}, 1000);
  ASSERT_NE(capture, nullptr);
  auto signals = std::make_shared<SoundSignals>(1);
  capture->SetNotifications({{999, signals, 0}});
  ASSERT_TRUE(capture->Start());
  EXPECT_EQ(signals->Wait(), 0u);
  capture->Stop();
  // The first kilobyte of the input, whichever bytes SDL read first.
  auto at = std::search(input.begin(), input.end(), capture->Memory(), capture->Memory() + 16);
  EXPECT_NE(at, input.end());
  capture.reset();
  for (const char* name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIOFILEIN"}) unsetenv(name);
  std::filesystem::remove_all(dir);
}

}  // namespace
