// Wave devices: the file device on its virtual clock, and SDL2 audio through
// SDL's disk driver.
#include "platform/wave/wave.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/sound_files.h"
#include "tests/platform/loop_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The header points into this object's own vector, so `data` must not be resized while the header
// is in use, and a copied Buffer's header would still point at the original's bytes.
struct Buffer {
  Bytes data;
  WaveHeader header;
  Buffer(size_t n, uint8_t fill, uint32_t index) : data(n, fill) {
    header.data = data.data();
    header.length = static_cast<uint32_t>(n);
    // The index comes back with the header in the done or data message, which is how Returned
    // tells the buffers apart.
    header.user = index;
  }
};

// The tests pick a device through environment variables set before WaveOpen, then pump the loop
// until the expected messages have been logged in seen_. Files go in a scratch directory that
// TearDown removes.
class Wave : public LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    // The process id keeps test processes running at the same time out of one another's files.
    dir_ = std::filesystem::temp_directory_path() / ("wave_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // Environment variables outlive a test within the process, so one left set would choose the
    // device of the next test.
    for (const char* name :
         {"VESK_WAVE_OUT", "VESK_WAVE_IN", "SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIOFILEIN"})
      unsetenv(name);
    std::filesystem::remove_all(dir_);
    LoopTest::TearDown();
  }
  int Seen(uint32_t message) const {
    return Count([&](const Msg& m) { return m.message == message; });
  }
  // User words of the buffers given back, in order.
  std::vector<uint32_t> Returned(uint32_t message) const {
    std::vector<uint32_t> users;
    // Reads the user word through the header named by lparam, so the buffers must still be alive
    // here. A header queued again shows up once per return.
    for (const Msg& m : seen_) {
      if (m.message == message) users.push_back(WaveHeaderFromMessage(m.lparam)->user);
    }
    return users;
  }
  std::filesystem::path dir_;
};

TEST_F(Wave, FilePlaybackWritesTheBuffersInOrderAndRefillsRunFast) {
  std::string path = (dir_ / "out.wav").string();
  setenv("VESK_WAVE_OUT", path.c_str(), 1);
  WaveDevice device = 0;
  ASSERT_EQ(WaveOpen(WaveDirection::kOut, {2, 8000, 16}, window_, &device), kWaveOk);
  // WaveQueue is given the header's address. Holding the buffers by pointer keeps those addresses
  // fixed while the vector grows.
  std::vector<std::unique_ptr<Buffer>> buffers;
  for (uint32_t i = 0; i < 3; ++i) {
    // The fill is the index plus one, so a byte in the written file tells which buffer it came
    // from.
    buffers.push_back(std::make_unique<Buffer>(4096, static_cast<uint8_t>(i + 1), i));
    ASSERT_EQ(WavePrepare(&buffers[i]->header), kWaveOk);
  }
  // Refilled 600 times: more than five minutes of sound.
  int refills = 0;
  // Queues a returned header again without preparing it anew. Only the first 600 returns are
  // refilled, so 3 + 600 = 603 buffers are played in total and the last three stay out.
  react_ = [&](const Msg& m) -> intptr_t {
    if (m.message == kMsgWaveOutDone && refills < 600) {
      ++refills;
      EXPECT_EQ(WaveQueue(device, WaveHeaderFromMessage(m.lparam)), kWaveOk);
    }
    return 0;
  };
  for (auto& b : buffers) ASSERT_EQ(WaveQueue(device, &b->header), kWaveOk);
  // Two channels of 16 bits at 8000 Hz make 32000 bytes a second, so a buffer of 4096 lasts 0.128
  // seconds and the 603 about 77 seconds of sound.
  ASSERT_TRUE(PumpUntil([&] { return Seen(kMsgWaveOutDone) == 603; }));
  std::vector<uint32_t> order = Returned(kMsgWaveOutDone);
  for (size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], i % 3) << i;
  EXPECT_EQ(Seen(kMsgWaveOutOpen), 1);
  EXPECT_EQ(seen_.front().message, kMsgWaveOutOpen);
  // The count runs on over refills of the same header.
  EXPECT_EQ(WavePlayedBytes(device), 603u * 4096);
  for (auto& b : buffers) EXPECT_EQ(WaveUnprepare(&b->header), kWaveOk);
  ASSERT_EQ(WaveClose(device), kWaveOk);
  ASSERT_TRUE(PumpUntil([&] { return Seen(kMsgWaveOutClose) == 1; }));

  Bytes file = ReadBytes(path);
  // The file is read only after the close message. It holds a 44-byte WAV header followed by the
  // samples, with no gap or padding between buffers.
  ASSERT_EQ(file.size(), 44u + 603 * 4096);
  EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
  EXPECT_EQ(file[22], 2);   // channels
  EXPECT_EQ(file[34], 16);  // bits
  // Samples one byte inside every block: block 4 must hold 4 % 3 + 1 = 2, the fill of buffer 1.
  for (size_t i = 0; i < 603; ++i) ASSERT_EQ(file[44 + i * 4096 + 100], i % 3 + 1) << i;
  // Has sox read the header independently of this code. The shell status comes from grep, so a
  // missing sox also fails the check.
  std::string probe = "sox --i -c '" + path + "' | grep -qx 2 && sox --i -b '" + path + "' | grep -qx 16";
  EXPECT_EQ(std::system(probe.c_str()), 0);
}

TEST_F(Wave, FileRecordingReadsTheWavThenSilenceAfterStart) {
  // 250 bytes against three buffers of 100: two are filled from the file, and the third gets 50
  // samples and 50 bytes of silence.
  Bytes samples(250);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i);
  std::string path = (dir_ / "in.wav").string();
  WriteWav(path, 1, 11025, 8, samples);
  setenv("VESK_WAVE_IN", path.c_str(), 1);
  WaveDevice device = 0;
  ASSERT_EQ(WaveOpen(WaveDirection::kIn, {1, 11025, 8}, window_, &device), kWaveOk);
  std::vector<std::unique_ptr<Buffer>> buffers;
  for (uint32_t i = 0; i < 3; ++i) {
    // The fill differs from the first buffer's samples and from silence, so bytes the device left
    // unwritten would show there.
    buffers.push_back(std::make_unique<Buffer>(100, 0xEE, i));
    ASSERT_EQ(WavePrepare(&buffers[i]->header), kWaveOk);
    ASSERT_EQ(WaveQueue(device, &buffers[i]->header), kWaveOk);
  }
  // Lets pending messages arrive first, so the zero count below means that queued buffers really
  // wait for WaveStart.
  Settle();
  EXPECT_EQ(Seen(kMsgWaveInData), 0);
  ASSERT_EQ(WaveStart(device), kWaveOk);
  ASSERT_TRUE(PumpUntil([&] { return Seen(kMsgWaveInData) == 3; }));
  EXPECT_EQ(Returned(kMsgWaveInData), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(Bytes(buffers[0]->data.begin(), buffers[0]->data.end()), Bytes(samples.begin(), samples.begin() + 100));
  Bytes last(samples.begin() + 200, samples.end());
  // Silence in unsigned 8-bit samples is the midpoint 128, not 0. The padding counts as recorded,
  // hence 100 and not 50 below.
  last.resize(100, 128);
  EXPECT_EQ(buffers[2]->data, last);
  EXPECT_EQ(buffers[2]->header.recorded, 100u);
  EXPECT_EQ(WaveClose(device), kWaveOk);
  for (auto& b : buffers) EXPECT_EQ(WaveUnprepare(&b->header), kWaveOk);
}

TEST_F(Wave, ResetGivesEveryQueuedBufferBackAndCloseWaitsForThem) {
  Bytes samples(10, 7);
  std::string path = (dir_ / "in.wav").string();
  WriteWav(path, 2, 8000, 16, samples);
  setenv("VESK_WAVE_IN", path.c_str(), 1);
  WaveDevice device = 0;
  ASSERT_EQ(WaveOpen(WaveDirection::kIn, {2, 8000, 16}, window_, &device), kWaveOk);
  Buffer a(64, 1, 5), b(64, 1, 6);
  // A header must be prepared before it is queued. The refusal leaves it usable: the same header
  // is prepared and queued next.
  ASSERT_EQ(WaveQueue(device, &a.header), kWaveErrUnprepared);
  ASSERT_EQ(WavePrepare(&a.header), kWaveOk);
  ASSERT_EQ(WavePrepare(&b.header), kWaveOk);
  ASSERT_EQ(WaveQueue(device, &a.header), kWaveOk);
  ASSERT_EQ(WaveQueue(device, &a.header), kWaveErrStillPlaying);
  ASSERT_EQ(WaveQueue(device, &b.header), kWaveOk);
  // While a buffer is queued, neither its header can be unprepared nor the device closed.
  EXPECT_EQ(WaveUnprepare(&a.header), kWaveErrStillPlaying);
  EXPECT_EQ(WaveClose(device), kWaveErrStillPlaying);
  // Recording was never started, so the buffers come back empty. The done flag is already set when
  // the call returns, before the loop is pumped for the messages.
  ASSERT_EQ(WaveReset(device), kWaveOk);
  EXPECT_EQ(a.header.recorded, 0u);
  EXPECT_TRUE(a.header.flags & kWaveHeaderDone);
  ASSERT_EQ(WaveClose(device), kWaveOk);
  ASSERT_TRUE(PumpUntil([&] { return Seen(kMsgWaveInClose) == 1; }));
  EXPECT_EQ(Returned(kMsgWaveInData), (std::vector<uint32_t>{5, 6}));
  // The close message must follow both data messages, so a window can treat it as the end of the
  // device's traffic.
  EXPECT_EQ(seen_.back().message, kMsgWaveInClose);
  EXPECT_EQ(WaveUnprepare(&a.header), kWaveOk);
  EXPECT_EQ(WaveUnprepare(&b.header), kWaveOk);
  EXPECT_EQ(WaveQueue(device, &a.header), kWaveErrInvalidHandle);
}

TEST_F(Wave, OpenErrors) {
  WaveDevice device = 0;
  // The format is refused whatever the device: 12 bits a sample here, no channels next.
  EXPECT_EQ(WaveOpen(WaveDirection::kOut, {1, 8000, 12}, window_, &device), kWaveErrBadFormat);
  EXPECT_EQ(WaveOpen(WaveDirection::kOut, {0, 8000, 8}, window_, &device), kWaveErrBadFormat);
  setenv("VESK_WAVE_IN", (dir_ / "missing.wav").c_str(), 1);
  EXPECT_EQ(WaveOpen(WaveDirection::kIn, {1, 8000, 8}, window_, &device), kWaveErrBadDeviceId);
  // The file is stereo and the request mono: a mismatch is an error, not converted.
  WriteWav(dir_ / "stereo.wav", 2, 8000, 8, Bytes(8, 128));
  setenv("VESK_WAVE_IN", (dir_ / "stereo.wav").c_str(), 1);
  EXPECT_EQ(WaveOpen(WaveDirection::kIn, {1, 8000, 8}, window_, &device), kWaveErrBadFormat);
  setenv("VESK_WAVE_OUT", (dir_ / "out.wav").c_str(), 1);
  WaveDevice first = 0;
  ASSERT_EQ(WaveOpen(WaveDirection::kOut, {1, 8000, 8}, window_, &first), kWaveOk);
  // The output is exclusive: a second open fails while the first handle is held.
  EXPECT_EQ(WaveOpen(WaveDirection::kOut, {1, 8000, 8}, window_, &device), kWaveErrAllocated);
  EXPECT_EQ(WaveClose(first), kWaveOk);
  EXPECT_EQ(WaveClose(first), kWaveErrInvalidHandle);
  setenv("VESK_WAVE_OUT", (dir_ / "no" / "such" / "dir.wav").c_str(), 1);
  EXPECT_EQ(WaveOpen(WaveDirection::kOut, {1, 8000, 8}, window_, &device), kWaveErrBadDeviceId);
  // Without the file variable the open goes to SDL, where the driver name matches nothing. Only
  // failure is required, not a particular code.
  unsetenv("VESK_WAVE_OUT");
  setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
  EXPECT_NE(WaveOpen(WaveDirection::kOut, {1, 8000, 8}, window_, &device), kWaveOk);
}

TEST_F(Wave, SdlDiskDriverPlaysASecond) {
  std::string path = (dir_ / "sdl.raw").string();
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  WaveDevice device = 0;
  ASSERT_EQ(WaveOpen(WaveDirection::kOut, {1, 8000, 8}, window_, &device), kWaveOk);
  std::vector<std::unique_ptr<Buffer>> buffers;
  for (uint32_t i = 0; i < 4; ++i) {
    // Fills of 200 to 203 differ from the 8-bit silence of 128, so the search below finds where
    // the first buffer begins.
    buffers.push_back(std::make_unique<Buffer>(2000, static_cast<uint8_t>(200 + i), i));
    ASSERT_EQ(WavePrepare(&buffers[i]->header), kWaveOk);
    ASSERT_EQ(WaveQueue(device, &buffers[i]->header), kWaveOk);
  }
  ASSERT_TRUE(PumpUntil([&] { return Seen(kMsgWaveOutDone) == 4; }));
  EXPECT_EQ(Returned(kMsgWaveOutDone), (std::vector<uint32_t>{0, 1, 2, 3}));
  ASSERT_EQ(WaveClose(device), kWaveOk);
  Bytes played = ReadBytes(path);
  // SDL plays what it gets (after any silence before the first buffer).
  auto first = std::find(played.begin(), played.end(), 200);
  // Four buffers of 2000 bytes are one second at 8000 bytes a second. This also keeps the loop
  // below from indexing past the end.
  ASSERT_GE(played.end() - first, 8000);
  // Byte 4500 belongs to buffer 4500 / 2000 = 2 and must be 202.
  for (int i = 0; i < 8000; ++i) ASSERT_EQ(first[i], 200 + i / 2000) << i;
}

TEST_F(Wave, SdlDiskDriverRecordsItsFile) {
  Bytes samples(4000);
  // The pattern repeats every 256 bytes, which does not divide 1000: the first buffer starts at 0
  // and the second at 7000 % 256 = 88, so a swapped or repeated block is caught.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
  WriteBytes(dir_ / "in.raw", samples);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILEIN", (dir_ / "in.raw").c_str(), 1);
  WaveDevice device = 0;
  ASSERT_EQ(WaveOpen(WaveDirection::kIn, {1, 8000, 8}, window_, &device), kWaveOk);
  Buffer a(1000, 0, 0), b(1000, 0, 1);
  for (Buffer* x : {&a, &b}) {
    ASSERT_EQ(WavePrepare(&x->header), kWaveOk);
    ASSERT_EQ(WaveQueue(device, &x->header), kWaveOk);
  }
  ASSERT_EQ(WaveStart(device), kWaveOk);
  ASSERT_TRUE(PumpUntil([&] { return Seen(kMsgWaveInData) == 2; }));
  EXPECT_EQ(Returned(kMsgWaveInData), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(a.data, Bytes(samples.begin(), samples.begin() + 1000));
  EXPECT_EQ(b.data, Bytes(samples.begin() + 1000, samples.begin() + 2000));
  ASSERT_EQ(WaveClose(device), kWaveOk);
}

}  // namespace
