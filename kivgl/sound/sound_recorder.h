// Recording from the default capture device into a circular buffer of
// eight blocks: each block that passes the noise gate is copied out and
// announced to the machine's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/sound/sound.h"
#include "sound/notify_thread.h"
#include "sound/pcm_format.h"

class SoundRecorder;

class CaptureThread : public WorkerThread {
 public:
  explicit CaptureThread(SoundRecorder* recorder);
  ~CaptureThread() override;
  const std::shared_ptr<SoundSignals>& signals() const { return signals_; }

 protected:
  int Run() override;

 private:
  SoundRecorder* recorder_;
};

class SoundRecorder {
 public:
  SoundRecorder();
  ~SoundRecorder();
  SoundRecorder(const SoundRecorder&) = delete;
  SoundRecorder& operator=(const SoundRecorder&) = delete;
  void Release();
  int Init(int32_t channels, int32_t bits, int32_t rate, int32_t level);
  int CreateCapture(uint32_t blockBytes, uint32_t message);
  int Start();
  int Stop();
  int OnBlock();
  bool NoiseGate(const uint8_t* data, uint32_t n);
  // The last block that passed, as the machine's thread takes it.
  std::vector<uint8_t> TakeBlock();

  std::unique_ptr<SoundCaptureBuffer> captureBuffer;
  std::unique_ptr<CaptureThread> captureThread;
  uint32_t captureBytes = 0;
  uint32_t readOffset = 0;
  uint16_t bits = 0;
  float gateThreshold = 0;
  uint16_t hangOver = 0;
  uint32_t message = 0;  // posted for each block that passes
  std::optional<PcmFormat> format;
  uint32_t blockBytes = 0;
  uint32_t handle = 0;  // address-table: the messages' wParam

 private:
  std::mutex userLock_;
  std::vector<uint8_t> userBuffer_;
};
