// Playback of one media file: a thread of its own decodes, shows each
// picture when the clock reaches its time and plays the sound through the
// wave-out device. The clock is the sound device (the bytes it has played)
// while it has sound of the player's to play, else the system clock carried
// on from the device's last reading. Every member runs on the loop's
// thread; the player's thread only decodes, waits and posts to the window.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/media_file.h"
#include "platform/messages/messages.h"
#include "platform/wave/wave.h"

class MediaPlayer {
 public:
  enum class Mode { kStopped, kPlaying, kPaused, kSeeking };

  // What the player posts to its window (wparam and lparam 0): a new
  // picture to show, and a mode the player's thread reached by itself (a
  // seek done, the end of a play), which the window takes with Reached, so
  // that the mode changes only on the loop's thread. The window also hands
  // the wave device's done messages to SoundReturned.
  struct Window {
    WndHandle window = 0;
    uint32_t picture_message = 0;
    uint32_t mode_message = 0;
  };

  // The file opened, the sound device opened when it has sound (without a
  // device it plays silently on the system clock); null with the reason.
  static std::unique_ptr<MediaPlayer> Open(const std::string& path, const Window& window, std::string* error);
  // Stops the thread and closes the device.
  ~MediaPlayer();
  MediaPlayer(const MediaPlayer&) = delete;
  MediaPlayer& operator=(const MediaPlayer&) = delete;

  const MediaInfo& info() const { return file_->info(); }
  // The file's length: its duration, else its frames' time.
  int64_t length_us() const { return length_us_; }
  // Microseconds of one frame (of 25 a second without video).
  int64_t frame_us() const;

  // Plays from `from_us` to `to_us` (both clamped to the file); false, the
  // mode kept, for an empty range.
  bool Play(int64_t from_us, int64_t to_us);
  // Plays silently back from `from_us` to the start, each frame the
  // position passes shown; false for the start.
  bool PlayReverse(int64_t from_us);
  // Pause and Stop keep the position; Seek shows the picture at the time
  // (kSeeking until it is shown, then stopped or paused as before).
  void Pause();
  void Stop();
  void Seek(int64_t us);
  Mode mode();
  int64_t position_us();

  void SetRepeat(bool on);
  bool repeat();
  // Per mille of the normal: volume scales the sound; a speed other than
  // 1000 plays silently on the system clock at that rate.
  void SetVolume(int volume);
  int volume();
  void SetSpeed(int speed);
  int speed();

  // Takes the mode the thread reached (nothing when a command came since).
  void Reached();
  // The latest picture to show (null before the first); takes the post.
  std::shared_ptr<MediaPicture> Picture();
  // A buffer the device gave back (the lparam of its done message).
  void SoundReturned(intptr_t lparam);

 private:
  struct SoundBuffer {
    std::vector<int16_t> samples;
    WaveHeader header;
    bool free = true;
  };
  enum class Job { kNone, kShow, kPlay, kReverse };

  MediaPlayer(std::unique_ptr<MediaFile> file, const Window& window);
  void Run();
  // The thread's work for one command; each returns when its command is
  // stale (a newer one came).
  void Show(int64_t at, uint64_t generation);
  void PlayRange(int64_t from, int64_t to, bool sound, uint64_t generation);
  void PlayBackward(int64_t from, uint64_t generation);
  // Moves the file to the time, keeping in *first the picture of the
  // nearest frame at or after it (or the last one); sound on the way goes to
  // the device from *next_sample on, or nowhere for null. False when stale.
  bool SeekFile(int64_t at, uint64_t generation, std::shared_ptr<MediaPicture>* first, int64_t* next_sample,
                int64_t end_sample);
  // The file's last sound from *next_sample up to end_sample to the device
  // (a hole before it filled with silence); false when stale.
  bool TakeSound(int64_t* next_sample, int64_t end_sample, uint64_t generation);
  // Adds samples (interleaved; silence for null) to the buffer being
  // filled, queueing each full one (and the last with flush), waiting for
  // free buffers; false when stale.
  bool QueueSound(const int16_t* samples, size_t count, bool flush, uint64_t generation);
  void ShowPicture(const std::shared_ptr<MediaPicture>& picture);
  // With the mutex held: waits until the clock may have reached the time
  // (a short while at most) or something changed; false when stale.
  bool WaitFor(std::unique_lock<std::mutex>& lock, int64_t until_us, uint64_t generation);
  int64_t ClockLocked();
  // Where a play is: forward from its start, or back from its end.
  int64_t PlayingPositionLocked();
  void StartClockLocked(int64_t from);
  // Stops the device and the thread's current work.
  void HaltLocked();
  bool FreeBufferLocked() const;
  // Sound plays only at the normal speed.
  bool SoundWanted();
  // The thread's end of a command: the mode and position for Reached.
  void ReachLocked(Mode mode, int64_t position, uint64_t generation);
  bool Stale(uint64_t generation) const { return generation != generation_ || quit_; }

  std::unique_ptr<MediaFile> file_;
  Window window_;
  int64_t length_us_ = 0;
  WaveDevice device_ = 0;
  size_t bytes_per_second_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  uint64_t generation_ = 0;
  Job job_ = Job::kNone;
  int64_t job_from_ = 0, job_to_ = 0;
  Mode mode_ = Mode::kStopped;
  Mode after_seek_ = Mode::kStopped;
  bool reached_ = false;
  Mode reached_mode_ = Mode::kStopped;
  int64_t reached_position_ = 0;
  int64_t position_ = 0;
  int64_t play_from_ = 0, play_end_ = 0;
  bool reverse_ = false;
  bool repeat_ = false;
  int volume_ = 1000;
  int speed_ = 1000;
  // The clock of a play: the device's bytes played since its start and
  // the sound queued since then; the last reading and when it was made.
  uint64_t played_at_start_ = 0;
  uint64_t queued_bytes_ = 0;
  int64_t sound_start_us_ = 0;
  bool sound_clock_ = false;
  int64_t last_us_ = 0;
  int64_t last_time_us_ = 0;
  std::shared_ptr<MediaPicture> shown_;
  bool picture_posted_ = false;
  std::vector<std::unique_ptr<SoundBuffer>> buffers_;
  size_t filling_ = 0;  // the buffer being filled (none: the count)
  size_t filled_ = 0;   // its samples so far
  std::thread thread_;
};
