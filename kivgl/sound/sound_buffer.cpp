/*
 * Keeps the data of one playable sound flowing into a device buffer and works out where in that
 * data it plays. A static buffer is filled once; a streaming one is a ring that RefillNextBlock
 * fills block by block behind the play cursor, with FinishRegion joining the queued file or
 * writing silence where the data runs out. The end of playback is met by HandleEnd or by
 * GetPlayPosition, and both go through EndLocked and then FinishEnd. sourceLock covers the source,
 * positionLock the counts and the queued name; a thread that needs both takes sourceLock first.
 */
#include "sound/sound_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/notify_thread.h"
#include "sound/sound_manager.h"
#include "sound/sound_voice.h"

namespace {

WaveFormat DeviceFormat(const PcmFormat& f) { return WaveFormat{f.channels, f.samplesPerSecond, f.bitsPerSample}; }

// The part of the pieces from `from`, n bytes long.
PcmPieces Tail(const PcmPieces& p, uint32_t from, uint32_t n) {
  PcmPieces t;
  if (from < p.firstBytes) {
    t.first = p.first + from;
    t.firstBytes = std::min(n, p.firstBytes - from);
    t.second = p.second;
    t.secondBytes = std::min(n - t.firstBytes, p.secondBytes);
  } else {
    // The tail lies wholly in the second piece. With pieces of 100 and 50 bytes, from 120 and n 30
    // give the 30 bytes that start 20 into the second.
    t.first = p.second + (from - p.firstBytes);
    t.firstBytes = std::min(n, p.secondBytes - (from - p.firstBytes));
  }
  return t;
}

}  // namespace

SoundBuffer::SoundBuffer(bool reg) : registered(reg) {
  if (registered && Manager() != nullptr) Manager()->buffers.push_back(this);
}

// The owner, the notification thread, the end event, the play request and the cursor counts are
// not taken over: the copy starts unowned, stopped and at position 0.
SoundBuffer::SoundBuffer(const SoundBuffer& s)
    : bufferBytes(s.bufferBytes),
      has3d(s.has3d),
      outsideVolume(s.outsideVolume),
      format(s.format),
      fileName(s.fileName),
      dataLength(s.dataLength),
      nextFileName(s.nextFileName),
      nextLength(s.nextLength),
      nextQueued(s.nextQueued),
      lastData(s.lastData),
      streaming(s.streaming),
      looping(s.looping),
      registered(s.registered),
      blockBytes(s.blockBytes) {
  // A static copy shares the audio memory; a streaming copy makes its own.
  if (!s.streaming && s.dsBuffer != nullptr) dsBuffer = s.dsBuffer->Duplicate();
  if (registered && Manager() != nullptr) Manager()->buffers.push_back(this);
}

SoundBuffer::~SoundBuffer() {
  StopAndJoin();
  // The manager's list holds raw pointers, so a buffer must leave it before its memory goes.
  if (registered && Manager() != nullptr) std::erase(Manager()->buffers, this);
}

// May run twice, from a subclass's destructor and then from the base's: the second time there is
// no thread left to end.
void SoundBuffer::StopAndJoin() {
  Stop();
  notifyThread.reset();
}

uintptr_t SoundBuffer::OwnerParam() const { return owner != nullptr ? owner->handle : 0; }

uint32_t SoundBuffer::GetDurationMs() { return format ? BytesToMs(dataLength, *format) : 0; }

int SoundBuffer::CreateStaticBuffer(int32_t flags) {
  bufferBytes = dataLength;
  streaming = false;
  has3d = (flags & kSoundCtrl3d) != 0;
  dsBuffer = format ? SoundOutBuffer::Create(DeviceFormat(*format), bufferBytes, has3d) : nullptr;
  return dsBuffer == nullptr ? 1 : 0;
}

// The caller sets format, blockBytes and dataLength first, since the ring's size and the end
// marker come from them. The ring is created empty; FillRegion gives it its first data.
int SoundBuffer::CreateStreamingBuffer(int32_t flags) {
  bufferBytes = kStreamBlocks * blockBytes;
  streaming = true;
  has3d = (flags & kSoundCtrl3d) != 0;
  dsBuffer = format ? SoundOutBuffer::Create(DeviceFormat(*format), bufferBytes, has3d) : nullptr;
  if (dsBuffer == nullptr) return 1;
  notifyThread = std::make_unique<NotifyThread>(this);
  if ((memoryFlags & kMemoryLinear) == 0 && !isPcmStream) notifyThread->AddMarker(dataLength - 1, true);
  if (notifyThread->InstallPositions() != 0) return 1;
  return notifyThread->Start();
}

int SoundBuffer::Play(bool loop) {
  // Set before the checks below, so that a sound asked for while all sounds are disabled is
  // started later by ResumeAll, although this call returns 1.
  playRequested = true;
  // Kept also while sounds are disabled, so that the resumed sound loops.
  looping = loop;
  if (dsBuffer == nullptr || Manager() == nullptr || !Manager()->enabled) return 1;
  // A stream loops on the device even when the sound does not: its data passes through the same
  // eight blocks again and again, and EndLocked stops it.
  dsBuffer->Play(streaming || loop);
  return 0;
}

int SoundBuffer::Stop() {
  playRequested = false;
  if (dsBuffer == nullptr) return 1;
  dsBuffer->Stop();
  return 0;
}

int SoundBuffer::RestartStream() {
  std::lock_guard<std::mutex> source(sourceLock);
  {
    // Released before the refill, which takes the same non-recursive lock again.
    std::lock_guard<std::mutex> lock(positionLock);
    ZeroPositions();
  }
  return RefillFromStart();
}

void SoundBuffer::ZeroPositions() {
  dsBuffer->SetPosition(0);
  lastCursor = writeOffset = playedBytes = 0;
}

int SoundBuffer::RefillFromStart() {
  {
    // A block refilled since the cursor went back is written again too.
    std::lock_guard<std::mutex> lock(positionLock);
    writeOffset = 0;
  }
  if (Rewind() != 0) return 1;
  return FillFromSource(0, bufferBytes);
}

int SoundBuffer::Restart() {
  if (dsBuffer == nullptr) return 1;
  if (streaming) return RestartStream();
  dsBuffer->SetPosition(0);
  return 0;
}

// `end` counts across both pieces: with pieces of 600 and 400 bytes and end 700, the data stops
// 100 bytes into the second and 300 bytes remain to be filled.
int SoundBuffer::FinishRegion(const PcmPieces& pieces, uint32_t end) {
  uint32_t total = pieces.firstBytes + pieces.secondBytes;
  uint32_t rest = total - end;
  PcmPieces after = Tail(pieces, end, rest);
  std::optional<std::string> next;
  {
    // The machine's thread queues and forgets names under the same lock.
    std::lock_guard<std::mutex> lock(positionLock);
    // The swap empties nextFileName but leaves nextQueued set. That pair tells GetPlayPosition
    // that the switch is written but not yet heard.
    if (nextQueued) next.swap(nextFileName);
  }
  if (!next) {
    uint8_t silence = SilenceByte(*format);
    std::memset(after.first, silence, after.firstBytes);
    std::memset(after.second, silence, after.secondBytes);
    return 0;
  }
  uint32_t fade = FadeBytes(*format);
  // The stretch before the switch, back into the memory before this region
  // for a streaming buffer (its earlier data); within the data otherwise.
  uint8_t* base = nullptr;
  uint32_t unused = 0;
  PcmPieces before;
  uint8_t* endPointer = end < pieces.firstBytes ? pieces.first + end : pieces.second + (end - pieces.firstBytes);
  // An empty region at 0 is asked for just to learn where the buffer's memory starts, which turns
  // endPointer into an offset.
  dsBuffer->Region(0, 0, &base, &unused, &before.second, &unused);
  auto endOffset = static_cast<uint32_t>(endPointer - base);
  uint32_t length = streaming ? std::min(fade, bufferBytes) : std::min(fade, end);
  // Adding bufferBytes keeps the unsigned sum from going below zero. In a ring of 8000 bytes, a
  // fade of 176 ending at 100 starts at 7924 and comes back as two pieces, 76 and 100 bytes.
  dsBuffer->Region((endOffset + bufferBytes - length) % bufferBytes, length, &before.first, &before.firstBytes,
                   &before.second, &before.secondBytes);
  FadeOut(*format, before);
  // If the queued file cannot be opened, the old data still ends with its fade, silence follows,
  // and the result is not an error.
  if (OpenNext(next->c_str()) != 0) {
    std::memset(after.first, SilenceByte(*format), after.firstBytes);
    std::memset(after.second, SilenceByte(*format), after.secondBytes);
    return 0;
  }
  PostSoundMessage(SoundMessages().next, OwnerParam());
  uint32_t got = 0;
  for (auto [p, n] : {std::pair{after.first, after.firstBytes}, std::pair{after.second, after.secondBytes}}) {
    if (n == 0) continue;
    int64_t r = Read(p, n);
    if (r < 0) return -1;
    // A queued file shorter than the rest of the region is padded with silence, and the fade-in
    // below covers no more than the bytes it gave.
    std::memset(p + r, SilenceByte(*format), n - static_cast<uint32_t>(r));
    got += static_cast<uint32_t>(r);
  }
  FadeIn(*format, Tail(after, 0, std::min(fade, got)));
  return 0;
}

int SoundBuffer::FillRegion(uint32_t offset, uint32_t bytes) {
  std::lock_guard<std::mutex> source(sourceLock);
  return FillFromSource(offset, bytes);
}

int SoundBuffer::FillFromSource(uint32_t offset, uint32_t bytes) {
  if (dsBuffer == nullptr || !format) return 1;
  if (bytes == 0) return 0;
  PcmPieces p;
  dsBuffer->Region(offset, bytes, &p.first, &p.firstBytes, &p.second, &p.secondBytes);
  uint32_t got = 0;
  bool ended = false;
  for (auto [piece, n] : {std::pair{p.first, p.firstBytes}, std::pair{p.second, p.secondBytes}}) {
    // After a short read the second piece is left to FinishRegion. Data that ends exactly with the
    // region is noticed at the next refill, whose read comes up short at once.
    if (n == 0 || ended) continue;
    int64_t r = Read(piece, n);
    if (r < 0) return 1;
    got += static_cast<uint32_t>(r);
    ended = static_cast<uint32_t>(r) < n;
  }
  int result = ended ? FinishRegion(p, got) : 0;
  return result < 0 ? 1 : 0;
}

int SoundBuffer::RefillNextBlock() {
  if (dsBuffer == nullptr || !format) return 1;
  // A stopped sound keeps its blocks as they are, so SeekTo and the first fill can write the ring
  // while the thread exists.
  if (!dsBuffer->Playing()) return 0;
  // Held to the end: a restart or seek meanwhile would move writeOffset
  // under this block's read.
  std::lock_guard<std::mutex> source(sourceLock);
  uint32_t offset = 0;
  {
    std::lock_guard<std::mutex> lock(positionLock);
    uint32_t cursor = UpdatePosition();
    offset = writeOffset;
    // The cursor is still inside the block due for writing, so it waits for a later call. With
    // blocks of 1000 and writeOffset 2000, a cursor at 2500 returns here and one at 3000 lets the
    // block be refilled.
    if (offset < cursor && cursor < offset + blockBytes) return 0;
  }
  PcmPieces p;
  dsBuffer->Region(offset, blockBytes, &p.first, &p.firstBytes, &p.second, &p.secondBytes);
  // One piece is enough: writeOffset is a multiple of blockBytes and the ring holds eight whole
  // blocks, so a block does not wrap.
  int64_t r = Read(p.first, p.firstBytes);
  int result = r < 0 ? -1 : 0;
  if (r >= 0 && static_cast<uint32_t>(r) < p.firstBytes) result = FinishRegion(p, static_cast<uint32_t>(r));
  if (result < 0) return 1;
  std::lock_guard<std::mutex> lock(positionLock);
  writeOffset = (offset + blockBytes) % bufferBytes;
  return 0;
}

uint32_t SoundBuffer::UpdatePosition() {
  uint32_t cursor = dsBuffer->Position();
  if (!streaming) {
    playedBytes = cursor;
  } else {
    playedBytes += cursor - lastCursor;
    // A cursor that fell back by more than half the ring has wrapped. In a ring of 8000, going
    // from 7500 to 500 adds -7000 and then 8000, so 1000 bytes were played. The count is right
    // only if readings come less than a whole ring apart.
    if (static_cast<int32_t>(lastCursor - cursor) > static_cast<int32_t>(bufferBytes / 2)) playedBytes += bufferBytes;
  }
  lastCursor = cursor;
  return cursor;
}

uint32_t SoundBuffer::GetPlayPosition() {
  if (dsBuffer == nullptr) return 0;
  bool refill = false;
  {
    std::lock_guard<std::mutex> lock(positionLock);
    UpdatePosition();
    if (playedBytes <= dataLength) return playedBytes;
    // The cursor has passed into the queued file: what was played beyond the old length is the
    // position in the new one. 10500 played of 10000 becomes 500.
    if (nextQueued) {
      playedBytes -= dataLength;
      dataLength = nextLength;
      nextLength = 0;
      // An empty name means FinishRegion has taken it. A name still there was queued since, so the
      // flag stays for that next switch.
      if (!nextFileName) nextQueued = false;
      return playedBytes;
    }
    lastData = true;
    refill = EndLocked();
  }
  // Called with positionLock released, because the refill takes sourceLock, which must come first.
  FinishEnd(refill);
  std::lock_guard<std::mutex> lock(positionLock);
  return std::min(playedBytes, dataLength);
}

void SoundBuffer::HandleEnd() {
  bool refill = false;
  {
    std::lock_guard<std::mutex> lock(positionLock);
    refill = EndLocked();
  }
  FinishEnd(refill);
}

bool SoundBuffer::EndLocked() {
  if (!lastData || dsBuffer == nullptr) return false;
  // A looping sound keeps playing on the device and goes on from the cursor that ZeroPositions
  // sets.
  if (!looping) {
    playRequested = false;
    dsBuffer->Stop();
  }
  ZeroPositions();
  return streaming;
}

void SoundBuffer::FinishEnd(bool refill) {
  // The event depends on endEventParam alone, so HandleEnd posts it even when EndLocked found more
  // data queued and changed nothing.
  if (endEventParam != 0) PostSoundMessage(SoundMessages().event, endEventParam);
  if (!refill) return;
  std::lock_guard<std::mutex> source(sourceLock);
  RefillFromStart();
}

void SoundBuffer::QueueNextFile(const char* path) {
  std::lock_guard<std::mutex> lock(positionLock);
  nextFileName = path;
  // With lastData off, an end met by HandleEnd neither stops nor rewinds the sound, which runs on
  // into the queued file.
  lastData = false;
  nextQueued = true;
}

void SoundBuffer::ForgetNextFile() {
  std::lock_guard<std::mutex> lock(positionLock);
  nextFileName.reset();
  nextQueued = false;
}

int SoundBuffer::SeekTo(int64_t position, int32_t origin) {
  if (dsBuffer == nullptr || !format || bufferBytes == 0) return 1;
  int64_t length = dataLength;
  int64_t b = position;
  // Origin 0 counts from the start, 1 from the play position and 2 back from the end; 0 and 2
  // ignore the sign. With 10000 bytes, origin 2 and 3000 or -3000 both give 7000.
  if (origin == 0) b = std::min<int64_t>(std::llabs(position), length);
  if (origin == 1) b = std::clamp(static_cast<int64_t>(GetPlayPosition()) + position, int64_t{0}, length);
  if (origin == 2) b = std::max<int64_t>(length - std::llabs(position), 0);
  auto target = static_cast<uint32_t>(std::clamp(b, int64_t{0}, int64_t{UINT32_MAX}));
  uint32_t d = target % bufferBytes;
  bool wasPlaying = dsBuffer->Playing();
  // Stop also clears playRequested, so it is set again below; a seek that fails leaves the sound
  // stopped.
  if (wasPlaying) Stop();
  if (streaming) {
    std::unique_lock<std::mutex> source(sourceLock);
    // The source is sought to a block's start and the ring filled from the same block. With blocks
    // of 1000 and a target of 9300, reading starts at 9000, writing at 1000 in the ring of 8000,
    // and the cursor goes to 1300.
    if (SeekData(target - target % blockBytes) != 0) {
      // RestartStream takes sourceLock itself and would deadlock if it were still held here.
      source.unlock();
      RestartStream();
      return 1;
    }
    {
      std::lock_guard<std::mutex> lock(positionLock);
      playedBytes = target;
      lastCursor = d;
      writeOffset = d - d % blockBytes;
    }
    if (FillFromSource(d - d % blockBytes, bufferBytes) != 0) return 1;
  }
  dsBuffer->SetPosition(d);
  if (wasPlaying) {
    playRequested = true;
    if (Manager() != nullptr && Manager()->enabled) dsBuffer->Play(streaming || looping);
  }
  return 0;
}

int SoundBuffer::SetOutsideVolume(int32_t v) {
  if (dsBuffer == nullptr || !has3d) return 1;
  outsideVolume = std::clamp(v, 0, 100);
  double x = (Manager() != nullptr ? Manager()->masterVolume : 100) * 0.0001 * outsideVolume;
  SoundSpatial s = dsBuffer->Spatial();
  // The logarithm of 0 is minus infinity and cannot be cast to an integer, hence the separate
  // minimum. A master volume of 100 and an outside volume of 50 give x = 0.5 and a result of
  // -1505.
  s.outside_volume = x == 0 ? kSoundVolumeMin : static_cast<int32_t>(std::trunc(5000 * std::log10(x)));
  dsBuffer->SetSpatial(s);
  return 0;
}

int SoundBuffer::SetFrequency(int32_t hz) {
  if (dsBuffer == nullptr || !format) return 1;
  auto f = static_cast<uint32_t>(std::clamp<int32_t>(hz, kSoundFrequencyMin, kSoundFrequencyMax));
  dsBuffer->SetFrequency(f);
  // The format follows the new rate, so later conversions between bytes and milliseconds use it
  // too.
  format->samplesPerSecond = f;
  format->averageBytesPerSecond = format->blockAlign * f;
  return 0;
}

uint32_t SoundBuffer::GetFrequency() const { return dsBuffer != nullptr && format ? format->samplesPerSecond : 0; }

int SoundBuffer::IsPlaying() const { return dsBuffer != nullptr && dsBuffer->Playing() ? 1 : 0; }

void SoundBuffer::Set3DMode(bool active) {
  if (dsBuffer == nullptr || !has3d || owner == nullptr) return;
  SoundSpatial s = dsBuffer->Spatial();
  s.enabled = owner->enabled3D && active;
  dsBuffer->SetSpatial(s);
}
