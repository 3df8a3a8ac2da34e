// The base of every playable sound: one device buffer played whole
// (static) or streamed through eight blocks that its notification thread
// refills, the position scripts see, the switch to a queued file with 1 ms
// fades, and the end of the data reported to the machine's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/sound/sound.h"
#include "sound/pcm_format.h"

class SoundVoice;
class NotifyThread;

// Creation flags of a voice's buffers.
constexpr int32_t kSoundCtrl3d = 0x20010;
constexpr int32_t kSoundCtrlFrequency = 32;
constexpr int32_t kSoundCtrlPan = 64;
// Memory sound flags.
constexpr uint16_t kMemoryLinear = 1, kMemoryCircular = 2;
constexpr uint32_t kStreamBlocks = 8;

class SoundBuffer {
 public:
  explicit SoundBuffer(bool registered);
  SoundBuffer(const SoundBuffer& source);
  SoundBuffer& operator=(const SoundBuffer&) = delete;
  virtual ~SoundBuffer();

  virtual uint32_t GetPlayPosition();
  virtual int Open(const char* path) = 0;
  virtual int OpenNext(const char* path) = 0;
  // Bytes read (fewer at the end of the data), or -1 on a read error.
  virtual int64_t Read(uint8_t* destination, uint32_t bytes) = 0;
  virtual int Close() = 0;
  virtual int Rewind() = 0;
  virtual int SeekData(uint32_t offset) = 0;
  virtual int SetFormat(int32_t, int32_t, int32_t, int32_t) { return 1; }
  virtual int Append(const uint8_t*, uint32_t, int32_t) { return 1; }
  virtual uint32_t GetDurationMs();
  virtual bool HasSameFormat(const char*) { return false; }

  int CreateStaticBuffer(int32_t flags);
  int CreateStreamingBuffer(int32_t flags);
  int Play(bool loop);
  int Stop();
  int Restart();
  int SeekTo(int64_t position, int32_t origin);
  int FillRegion(uint32_t offset, uint32_t bytes);
  int RefillNextBlock();
  void HandleEnd();
  void QueueNextFile(const char* path);
  void ForgetNextFile();
  int SetOutsideVolume(int32_t v);
  int SetFrequency(int32_t hz);
  uint32_t GetFrequency() const;
  int IsPlaying() const;
  void Set3DMode(bool active);
  // The wParam of the messages this buffer posts: its owner's handle.
  uintptr_t OwnerParam() const;

  SoundVoice* owner = nullptr;
  std::shared_ptr<SoundOutBuffer> dsBuffer;
  uint32_t bufferBytes = 0;
  bool has3d = false;
  std::unique_ptr<NotifyThread> notifyThread;
  int32_t outsideVolume = 0;
  std::optional<PcmFormat> format;
  std::optional<std::string> fileName;
  uint32_t dataLength = 0;
  std::optional<std::string> nextFileName;
  uint32_t nextLength = 0;
  bool nextQueued = false;
  bool lastData = true;
  uintptr_t endEventParam = 0;
  bool isWav = false, isMp3 = false;
  uint16_t memoryFlags = 0;
  bool isPcmStream = false;
  bool streaming = false;
  bool looping = false;
  std::atomic<bool> playRequested = false;
  bool registered = false;
  uint32_t lastCursor = 0;
  uint32_t blockBytes = 0;
  uint32_t writeOffset = 0;
  uint32_t playedBytes = 0;

 protected:
  // Stops the buffer and ends its thread: every subclass's destructor
  // first, before its source goes.
  void StopAndJoin();
  // Reads the play cursor and moves it into playedBytes; the position lock
  // held across both, so that two threads' readings apply in the order they
  // were taken (a stale one after a wrap would count a whole buffer twice).
  uint32_t UpdatePosition();
  // Cursors back to 0, the source rewound and the buffer filled again.
  int RestartStream();
  std::mutex positionLock;

 private:
  // With positionLock held: the device cursor and the counts at 0.
  void ZeroPositions();
  // With sourceLock held: FillRegion's reads.
  int FillFromSource(uint32_t offset, uint32_t bytes);
  // With sourceLock held: the source rewound and the whole buffer filled.
  int RefillFromStart();
  // With positionLock held, at the end of the data: a sound that does not
  // loop stops; at the last data the cursor and the counts go back to 0 in
  // the same hold, so that another thread reading the position finds no
  // second end. True when the stream is to be refilled from its start.
  bool EndLocked();
  // After EndLocked: the end event and the refill.
  void FinishEnd(bool refill);
  // After the data ended at `end` bytes into the written stretch of the
  // pieces: the fade-out, the switch to the queued file and the rest read
  // from it, or silence without a queued file; -1 on a read error.
  int FinishRegion(const PcmPieces& pieces, uint32_t end);
  // The source (its file and decoder) is read, rewound and sought by one
  // thread at a time: the notification thread's refills, the machine
  // thread's loads, restarts and seeks, and whichever thread meets the end.
  // Taken before positionLock.
  std::mutex sourceLock;
};
