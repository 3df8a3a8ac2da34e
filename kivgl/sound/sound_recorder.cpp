/*
 * Captures PCM sound into a ring of eight blocks and hands on the blocks that are loud enough.
 * Init sets the format and the gate and must come before CreateCapture, which makes the ring and
 * starts the thread; Start then sets the device running. At each block's end a signal wakes Run,
 * which calls OnBlock; a block that passes NoiseGate is copied under the lock and its message
 * posted, and TakeBlock returns that copy.
 */
#include "sound/sound_recorder.h"

#include <algorithm>
#include <cstring>

#include "natives/plugin.h"
#include "platform/handles/address_table.h"
#include "sound/memory_sound.h"
#include "sound/sound_manager.h"

CaptureThread::CaptureThread(SoundRecorder* recorder) : recorder_(recorder) {
  signals_ = std::make_shared<SoundSignals>(1);
}

CaptureThread::~CaptureThread() { Stop(); }

int CaptureThread::Run() {
  // The local reference keeps the signals alive while the loop waits on them. A Wait result equal
  // to count() lies past the last signal index and ends the loop without handling a block.
  std::shared_ptr<SoundSignals> signals = signals_;
  while (running_.load()) {
    if (signals->Wait() == signals->count()) break;
    recorder_->OnBlock();
  }
  running_ = false;
  return 0;
}

SoundRecorder::SoundRecorder() { handle = AddressTableAdd(this); }

SoundRecorder::~SoundRecorder() {
  Release();
  AddressTableRemove(handle);
}

void SoundRecorder::Release() {
  // The device stops first and the thread goes before the buffer, because OnBlock reads
  // captureBuffer from that thread.
  if (captureBuffer != nullptr) captureBuffer->Stop();
  captureThread.reset();
  captureBuffer.reset();
  format.reset();
  std::lock_guard<std::mutex> lock(userLock_);
  userBuffer_.clear();
}

int SoundRecorder::Init(int32_t channels, int32_t b, int32_t rate, int32_t level) {
  Release();
  if (!ValidPcmParameters(channels, b, rate)) {
    LogKiv(1, "Error in setting record parameters\n");
    return 1;
  }
  format = MakePcmFormat(static_cast<uint32_t>(channels), static_cast<uint32_t>(b), static_cast<uint32_t>(rate));
  bits = static_cast<uint16_t>(b);
  readOffset = 0;
  // The threshold is compared with a mean square, hence the squared full scale. Level 50 gives
  // 0.0625 of it: 1024 for 8 bits, 67108864 for 16. Level 0 leaves the gate open.
  double l = std::clamp(level, 0, 100);
  double full = bits == 8 ? 16384.0 : 1073741824.0;
  gateThreshold = static_cast<float>(l * l * l * l * full * 1e-8);
  return 0;
}

int SoundRecorder::CreateCapture(uint32_t bytes, uint32_t posted) {
  if (!format || bytes == 0) return 1;
  blockBytes = bytes;
  message = posted;
  {
    std::lock_guard<std::mutex> lock(userLock_);
    userBuffer_.assign(blockBytes, 0);
  }
  captureBytes = 8 * blockBytes;
  WaveFormat f{format->channels, format->samplesPerSecond, format->bitsPerSample};
  captureBuffer = SoundCaptureBuffer::Create(f, captureBytes);
  if (captureBuffer == nullptr) return 1;
  captureThread = std::make_unique<CaptureThread>(this);
  std::vector<SoundNotification> positions;
  // Each position is a block's last byte: for 1000-byte blocks 999, 1999 and so on to 7999. They
  // share signal 0, so readOffset has to track which block is due.
  for (uint32_t k = 1; k <= 8; k++) positions.push_back({blockBytes * k - 1, captureThread->signals(), 0});
  captureBuffer->SetNotifications(std::move(positions));
  return captureThread->Start();
}

int SoundRecorder::Start() {
  if (captureBuffer == nullptr) return 1;
  if (captureBuffer->Capturing()) return 0;
  return captureBuffer->Start() ? 0 : 1;
}

int SoundRecorder::Stop() {
  if (captureBuffer == nullptr) return 1;
  captureBuffer->Stop();
  return 0;
}

int SoundRecorder::OnBlock() {
  if (captureBuffer == nullptr) return 1;
  const uint8_t* block = captureBuffer->Memory() + readOffset;
  if (NoiseGate(block, blockBytes)) {
    {
      std::lock_guard<std::mutex> lock(userLock_);
      // One block is held: a later one that passes overwrites it, taken or not.
      std::memcpy(userBuffer_.data(), block, blockBytes);
    }
    PostSoundMessage(message, handle);
  }
  readOffset = (readOffset + blockBytes) % captureBytes;
  return 0;
}

std::vector<uint8_t> SoundRecorder::TakeBlock() {
  std::lock_guard<std::mutex> lock(userLock_);
  return userBuffer_;
}

// Power is the variance, so a constant offset does not count as sound. 8-bit samples alternating
// between 118 and 138 have power 100, below the 1024 of level 50.
bool SoundRecorder::NoiseGate(const uint8_t* data, uint32_t n) {
  if (gateThreshold == 0 || n == 0) return true;
  float power = 0;
  if (bits == 8) {
    float sum = 0;
    for (uint32_t i = 0; i < n; i++) sum += static_cast<float>(data[i]) - 128;
    float mean = sum * (1.0f / static_cast<float>(n));
    double squares = 0;
    for (uint32_t i = 0; i < n; i++) {
      auto e = static_cast<int16_t>(static_cast<float>(data[i]) - 128 - mean);
      squares += static_cast<double>(e) * e;
    }
    power = static_cast<float>((1.0 / n) * squares);
  } else {
    uint32_t samples = n / 2;
    auto sample = [&](uint32_t i) { return static_cast<int16_t>(data[2 * i] | data[2 * i + 1] << 8); };
    float sum = 0;
    for (uint32_t i = 0; i < samples; i++) sum += sample(i);
    float mean = sum / static_cast<float>(samples);
    double squares = 0;
    for (uint32_t i = 0; i < samples; i++) {
      auto e = static_cast<int16_t>(static_cast<float>(sample(i)) - mean);
      squares += static_cast<double>(e) * e;
    }
    power = static_cast<float>(squares / (n * 0.5));
  }
  if (power < gateThreshold) {
    // After a loud block up to ten quiet ones still pass, which keeps the soft tail of a sound.
    if (hangOver == 0) return false;
    hangOver--;
    return true;
  }
  hangOver = 10;
  return true;
}
