/*
 * Plays a media file on a worker thread against a clock. Commands take mutex_, halt the running
 * job by raising generation_, leave a new job and wake the thread; the thread decodes without the
 * lock and gives up at its next check once its generation is stale. The clock runs on steady time
 * multiplied by the speed and, while sound plays, is held close to what the device has played.
 * Results are posted to the window as messages, after which Picture and Reached hand them over.
 */
#include "platform/media/media_player.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>

namespace {

constexpr int64_t kSecond = 1000000;
constexpr size_t kSoundBuffers = 12;  // of a tenth of a second each
constexpr size_t kPicturesAhead = 8;
constexpr int64_t kPoll = 10000;          // the longest wait between looks at the clock
constexpr int64_t kSoundSlack = 100000;   // how far the clock runs past the device's reading
constexpr int64_t kLongestGap = kSecond;  // silence put in for a hole in the sound

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::unique_ptr<MediaPlayer> MediaPlayer::Open(const std::string& path, const Window& window, std::string* error) {
  std::unique_ptr<MediaFile> file = MediaFile::Open(path, error);
  if (!file) return nullptr;
  return std::unique_ptr<MediaPlayer>(new MediaPlayer(std::move(file), window));
}

MediaPlayer::MediaPlayer(std::unique_ptr<MediaFile> file, const Window& window)
    : file_(std::move(file)), window_(window) {
  const MediaInfo& info = file_->info();
  length_us_ = info.duration_us > 0 ? info.duration_us : info.frames * frame_us();
  if (info.has_audio) {
    WaveFormat format;
    format.channels = static_cast<uint32_t>(info.channels);
    format.samples_per_second = static_cast<uint32_t>(info.sample_rate);
    format.bits_per_sample = 16;
    // A device that doesn't open isn't an error: the file then plays without sound on the steady
    // clock.
    if (WaveOpen(WaveDirection::kOut, format, window.window, &device_) != kWaveOk) device_ = 0;
  }
  if (device_ != 0) {
    bytes_per_second_ = static_cast<size_t>(info.sample_rate) * static_cast<size_t>(info.channels) * 2;
    size_t samples = std::max<size_t>(static_cast<size_t>(info.sample_rate) / 10, 1) * info.channels;
    for (size_t i = 0; i < kSoundBuffers; i++) {
      auto b = std::make_unique<SoundBuffer>();
      b->samples.resize(samples);
      b->header.data = reinterpret_cast<uint8_t*>(b->samples.data());
      b->header.user = static_cast<uint32_t>(i);
      b->header.loops = 1;
      if (WavePrepare(&b->header) != kWaveOk) break;
      buffers_.push_back(std::move(b));
    }
  }
  // An index equal to the size means that no buffer is being filled. The thread starts last, as it
  // uses the fields set above.
  filling_ = buffers_.size();
  thread_ = std::thread([this] { Run(); });
}

MediaPlayer::~MediaPlayer() {
  {
    // The lock is let go before the join because the thread needs it to see quit_; the device is
    // closed after the join because until then sound may still be queued.
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    HaltLocked();
  }
  thread_.join();
  if (device_ != 0) WaveClose(device_);
  for (auto& b : buffers_) WaveUnprepare(&b->header);
}

int64_t MediaPlayer::frame_us() const {
  const MediaInfo& info = file_->info();
  // 30000/1001 gives 33366 us, cut down from 33366.67; a file without video counts in steps of
  // 40000.
  return info.has_video ? kSecond * info.rate_den / info.rate_num : 40000;
}

// Makes the running job stale and forgets an end that was posted but not yet handled. A
// half-filled buffer is freed by hand because the device never had it and no message will return
// it; queued ones are freed in SoundReturned.
void MediaPlayer::HaltLocked() {
  generation_++;
  reached_ = false;
  job_ = Job::kNone;
  if (device_ != 0) WaveReset(device_);
  if (filling_ < buffers_.size()) buffers_[filling_]->free = true;
  filling_ = buffers_.size();
  filled_ = 0;
  wake_.notify_all();
}

// The device's count is kept as a base, so only bytes played since this start are measured. Sound
// guides the clock at normal speed only.
void MediaPlayer::StartClockLocked(int64_t from) {
  played_at_start_ = device_ != 0 ? WavePlayedBytes(device_) : 0;
  queued_bytes_ = 0;
  sound_start_us_ = from;
  sound_clock_ = device_ != 0 && speed_ == 1000;
  last_us_ = from;
  last_time_us_ = NowUs();
}

// Adds the time since the last call times the speed: 40 ms at speed 2000 moves it 80 ms. While
// queued sound is left, the device limits it: at 176400 bytes a second, 88200 played bytes mean
// 500000 us heard, so the clock is held between 500000 and 600000, but never goes back. After that
// sound, steady time alone carries on.
int64_t MediaPlayer::ClockLocked() {
  int64_t now = NowUs();
  int64_t c = last_us_ + (now - last_time_us_) * speed_ / 1000;
  if (sound_clock_ && queued_bytes_ > 0) {
    uint64_t played = WavePlayedBytes(device_) - played_at_start_;
    if (played < queued_bytes_) {
      int64_t heard = sound_start_us_ + static_cast<int64_t>(played * kSecond / bytes_per_second_);
      c = std::max(last_us_, std::clamp(c, heard, heard + kSoundSlack));
    }
  }
  last_us_ = c;
  last_time_us_ = now;
  return c;
}

bool MediaPlayer::Play(int64_t from_us, int64_t to_us) {
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t from = std::clamp<int64_t>(from_us, 0, length_us_);
  int64_t to = std::clamp<int64_t>(to_us, 0, length_us_);
  if (from >= to) return false;
  // Must come before the job is set, since it clears job_; a range refused above leaves the
  // current play running.
  HaltLocked();
  StartClockLocked(from);
  mode_ = Mode::kPlaying;
  reverse_ = false;
  play_from_ = from;
  play_end_ = to;
  job_ = Job::kPlay;
  job_from_ = from;
  job_to_ = to;
  wake_.notify_all();
  return true;
}

bool MediaPlayer::PlayReverse(int64_t from_us) {
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t from = std::clamp<int64_t>(from_us, 0, length_us_);
  if (from == 0) return false;
  HaltLocked();
  // The clock runs from 0 and the position back from `from`, silently.
  StartClockLocked(0);
  sound_clock_ = false;
  mode_ = Mode::kPlaying;
  reverse_ = true;
  play_from_ = 0;
  play_end_ = from;
  job_ = Job::kReverse;
  job_from_ = from;
  wake_.notify_all();
  return true;
}

// In reverse from 5 s, a clock at 2 s means 3 s. The clamp matters after the end, when the clock
// runs on until Reached changes the mode.
int64_t MediaPlayer::PlayingPositionLocked() {
  int64_t c = ClockLocked();
  return std::clamp(reverse_ ? play_end_ - c : c, play_from_, play_end_);
}

void MediaPlayer::Pause() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (mode_ != Mode::kPlaying) return;
  // Read before the halt, which resets the device the clock reads.
  position_ = PlayingPositionLocked();
  HaltLocked();
  mode_ = Mode::kPaused;
}

void MediaPlayer::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (mode_ == Mode::kPlaying) position_ = PlayingPositionLocked();
  HaltLocked();
  mode_ = Mode::kStopped;
}

void MediaPlayer::Seek(int64_t us) {
  std::lock_guard<std::mutex> lock(mutex_);
  after_seek_ = mode_ == Mode::kPaused ? Mode::kPaused : Mode::kStopped;
  HaltLocked();
  position_ = std::clamp<int64_t>(us, 0, length_us_);
  mode_ = Mode::kSeeking;
  job_ = Job::kShow;
  job_from_ = position_;
  wake_.notify_all();
}

MediaPlayer::Mode MediaPlayer::mode() {
  std::lock_guard<std::mutex> lock(mutex_);
  return mode_;
}

int64_t MediaPlayer::position_us() {
  std::lock_guard<std::mutex> lock(mutex_);
  return mode_ == Mode::kPlaying ? PlayingPositionLocked() : position_;
}

void MediaPlayer::SetRepeat(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  repeat_ = on;
}
bool MediaPlayer::repeat() {
  std::lock_guard<std::mutex> lock(mutex_);
  return repeat_;
}
void MediaPlayer::SetVolume(int volume) {
  std::lock_guard<std::mutex> lock(mutex_);
  volume_ = std::max(volume, 0);
}
int MediaPlayer::volume() {
  std::lock_guard<std::mutex> lock(mutex_);
  return volume_;
}
void MediaPlayer::SetSpeed(int speed) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (speed < 1) return;
  if (mode_ == Mode::kPlaying) {
    // The play goes on at the new rate from where it is, silent unless normal.
    last_us_ = ClockLocked();
    sound_clock_ = sound_clock_ && speed == 1000;
  }
  speed_ = speed;
}
int MediaPlayer::speed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return speed_;
}

std::shared_ptr<MediaPicture> MediaPlayer::Picture() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Lets the next picture post again; until then new pictures only replace shown_, so messages
  // don't pile up.
  picture_posted_ = false;
  return shown_;
}

void MediaPlayer::SoundReturned(intptr_t lparam) {
  WaveHeader* header = WaveHeaderFromMessage(lparam);
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < buffers_.size(); i++) {
    // The buffer being filled is in the worker thread's hands and must not become free, whatever
    // message comes in.
    if (&buffers_[i]->header == header && i != filling_) buffers_[i]->free = true;
  }
  wake_.notify_all();
}

void MediaPlayer::ShowPicture(const std::shared_ptr<MediaPicture>& picture) {
  std::lock_guard<std::mutex> lock(mutex_);
  shown_ = picture;
  if (!picture_posted_) picture_posted_ = WndPost(window_.window, window_.picture_message, 0, 0);
}

void MediaPlayer::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    if (job_ == Job::kNone) {
      wake_.wait(lock);
      continue;
    }
    Job job = job_;
    // Cleared before the work starts, so that a command given meanwhile leaves its own job to be
    // found when this one returns.
    job_ = Job::kNone;
    uint64_t generation = generation_;
    int64_t from = job_from_, to = job_to_;
    bool sound = sound_clock_;
    lock.unlock();
    if (job == Job::kShow) {
      Show(from, generation);
    } else if (job == Job::kReverse) {
      PlayBackward(from, generation);
    } else {
      PlayRange(from, to, sound, generation);
    }
    lock.lock();
  }
}

// Sleeps once, for at most 10 ms, and true means only that the job is still current, so callers
// check the clock again in a loop. The short sleep lets them follow a clock moved by the device or
// a new speed.
bool MediaPlayer::WaitFor(std::unique_lock<std::mutex>& lock, int64_t until_us, uint64_t generation) {
  if (Stale(generation)) return false;
  int64_t left = until_us - ClockLocked();
  if (left > 0) wake_.wait_for(lock, std::chrono::microseconds(std::min(left, kPoll)));
  return !Stale(generation);
}

bool MediaPlayer::SoundWanted() {
  std::lock_guard<std::mutex> lock(mutex_);
  return speed_ == 1000;
}

bool MediaPlayer::FreeBufferLocked() const {
  if (filling_ < buffers_.size()) return true;
  return std::any_of(buffers_.begin(), buffers_.end(), [](const auto& b) { return b->free; });
}

// Copies single values, not frames, and queues a buffer when it is full or on a flush: with
// buffers of 8820, 10000 values queue one and leave 1180 in the next. Null samples mean silence.
// Blocks while no buffer is free; false means the job went stale.
bool MediaPlayer::QueueSound(const int16_t* samples, size_t count, bool flush, uint64_t generation) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (count > 0 || (flush && filling_ < buffers_.size())) {
    if (Stale(generation)) return false;
    if (filling_ >= buffers_.size()) {
      if (!FreeBufferLocked()) {
        wake_.wait(lock);
        continue;
      }
      auto it = std::find_if(buffers_.begin(), buffers_.end(), [](const auto& b) { return b->free; });
      filling_ = static_cast<size_t>(it - buffers_.begin());
      (*it)->free = false;
      filled_ = 0;
    }
    SoundBuffer& b = *buffers_[filling_];
    size_t n = std::min(count, b.samples.size() - filled_);
    for (size_t i = 0; i < n; i++) {
      // Volume 500 makes 20000 into 10000; 2000 makes it 40000, clipped to 32767.
      int32_t v = samples == nullptr ? 0 : samples[i] * volume_ / 1000;
      b.samples[filled_ + i] = static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767));
    }
    if (samples != nullptr) samples += n;
    count -= n;
    filled_ += n;
    if (filled_ == b.samples.size() || (flush && count == 0)) {
      b.header.length = static_cast<uint32_t>(filled_ * sizeof(int16_t));
      // A buffer the device refuses is freed and its sound dropped; only accepted bytes count
      // toward the clock.
      if (filled_ > 0 && WaveQueue(device_, &b.header) == kWaveOk) {
        queued_bytes_ += b.header.length;
      } else {
        b.free = true;
      }
      filling_ = buffers_.size();
      filled_ = 0;
    }
  }
  return true;
}

// Counts one sample for all channels together. With the next at 48000 and a run of 1024 from
// 47500, skip is 500, keep is 524 and the next becomes 48524.
bool MediaPlayer::TakeSound(int64_t* next_sample, int64_t end_sample, uint64_t generation) {
  const MediaInfo& info = file_->info();
  const std::vector<int16_t>& sound = file_->sound();
  size_t channels = static_cast<size_t>(info.channels);
  int64_t first = file_->sound_sample();
  int64_t frames = static_cast<int64_t>(sound.size() / channels);
  // A hole before this sound is filled with silence; what lies before the
  // next sample (already played, or before the start) is left out.
  int64_t gap = std::min<int64_t>(first - *next_sample, kLongestGap * info.sample_rate / kSecond);
  // Holes of 20 ms or less, 960 samples at 48000, are closed up, since rounded timestamps alone
  // can make small ones.
  if (gap > info.sample_rate / 50 &&
      !QueueSound(nullptr, static_cast<size_t>(std::min(gap, end_sample - *next_sample)) * channels, false,
                  generation)) {
    return false;
  }
  if (gap > info.sample_rate / 50) *next_sample += gap;
  int64_t skip = std::clamp<int64_t>(*next_sample - first, 0, frames);
  int64_t keep = std::clamp<int64_t>(end_sample - (first + skip), 0, frames - skip);
  if (keep == 0) return true;
  *next_sample = first + skip + keep;
  return QueueSound(sound.data() + skip * static_cast<int64_t>(channels), static_cast<size_t>(keep) * channels, false,
                    generation);
}

// Decodes on from the key frame to the picture nearest the time: with 40 ms frames, 975000 takes
// the picture at 960000, and 990000 the one at 1000000. Sound met on the way goes to TakeSound
// when next_sample is given, as the file won't give it again without another seek.
bool MediaPlayer::SeekFile(int64_t at, uint64_t generation, std::shared_ptr<MediaPicture>* first, int64_t* next_sample,
                           int64_t end_sample) {
  if (!file_->Seek(at)) return false;
  if (!file_->info().has_video) return true;
  int64_t half = frame_us() / 2;
  while (true) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (Stale(generation)) return false;
    }
    MediaFile::Item item = file_->Next();
    if (item == MediaFile::Item::kEnd) return true;
    if (item == MediaFile::Item::kSound) {
      if (next_sample != nullptr && !TakeSound(next_sample, end_sample, generation)) return false;
      continue;
    }
    *first = file_->picture();
    if ((*first)->us() + half > at) return true;
  }
}

void MediaPlayer::Show(int64_t at, uint64_t generation) {
  std::shared_ptr<MediaPicture> first;
  if (!SeekFile(at, generation, &first, nullptr, 0)) return;
  if (first) ShowPicture(first);
  std::lock_guard<std::mutex> lock(mutex_);
  ReachLocked(after_seek_, position_, generation);
}

// Only notes the end and posts it; the mode changes when Reached is called, unless a halt clears
// reached_ first.
void MediaPlayer::ReachLocked(Mode mode, int64_t position, uint64_t generation) {
  if (Stale(generation)) return;
  reached_ = true;
  reached_mode_ = mode;
  reached_position_ = position;
  WndPost(window_.window, window_.mode_message, 0, 0);
}

void MediaPlayer::Reached() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A command since the post made it stale.
  if (!reached_) return;
  reached_ = false;
  mode_ = reached_mode_;
  position_ = reached_position_;
}

void MediaPlayer::PlayBackward(int64_t from, uint64_t generation) {
  int64_t step = frame_us();
  int64_t shown = -1;
  while (true) {
    int64_t at;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (Stale(generation)) return;
      at = std::max<int64_t>(from - ClockLocked(), 0);
    }
    // Each frame the position passes: decoded again from its key frame.
    int64_t frame = at / step;
    if (frame != shown && file_->info().has_video) {
      std::shared_ptr<MediaPicture> picture;
      if (!SeekFile(frame * step, generation, &picture, nullptr, 0)) return;
      if (picture) ShowPicture(picture);
      shown = frame;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (at == 0) {
      ReachLocked(Mode::kStopped, 0, generation);
      return;
    }
    // With from 200000, step 40000 and frame 3, the wait is for 80001, when the position is 119999
    // and the frame 2.
    if (!WaitFor(lock, from - frame * step + 1, generation)) return;
  }
}

// Reads pictures and sound ahead of the clock and shows pictures as they fall due. Reading stops
// when both streams have passed the end or the file is over; what is queued is still played out.
void MediaPlayer::PlayRange(int64_t from, int64_t to, bool sound, uint64_t generation) {
  const MediaInfo& info = file_->info();
  sound = sound && info.has_audio;
  int64_t next_sample = from * info.sample_rate / kSecond;
  int64_t end_sample = to * info.sample_rate / kSecond;
  std::shared_ptr<MediaPicture> first;
  if (!SeekFile(from, generation, &first, sound ? &next_sample : nullptr, end_sample)) return;
  if (first) ShowPicture(first);
  std::deque<std::shared_ptr<MediaPicture>> pictures;
  bool video_past = !info.has_video, sound_past = !sound, end = false;
  while (true) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (Stale(generation)) return;
      int64_t now = ClockLocked();
      // If several are due, all but the last are skipped.
      while (!pictures.empty() && pictures.front()->us() <= now) {
        shown_ = pictures.front();
        pictures.pop_front();
        if (!picture_posted_) picture_posted_ = WndPost(window_.window, window_.picture_message, 0, 0);
      }
      end = end || (video_past && sound_past);
      // Reading only while a sound buffer has room keeps the thread from blocking in QueueSound
      // when pictures fall due.
      bool can_read = !end && pictures.size() < kPicturesAhead && (!sound || speed_ != 1000 || FreeBufferLocked());
      if (!can_read) {
        if (end && pictures.empty()) break;
        if (!WaitFor(lock, pictures.empty() ? std::numeric_limits<int64_t>::max() : pictures.front()->us(),
                     generation)) {
          return;
        }
        continue;
      }
    }
    MediaFile::Item item = file_->Next();
    if (item == MediaFile::Item::kEnd) {
      end = true;
    } else if (item == MediaFile::Item::kPicture) {
      if (file_->picture()->us() >= to) {
        video_past = true;
      } else if (file_->picture()->us() + frame_us() / 2 > from) {
        pictures.push_back(file_->picture());
      }
    } else if (sound) {
      // Past the end, or silent at another speed.
      if (file_->sound_sample() >= end_sample || !SoundWanted()) {
        sound_past = true;
      } else if (!TakeSound(&next_sample, end_sample, generation)) {
        return;
      }
    }
  }
  // Sends the last, partly filled buffer, which would otherwise never be heard.
  if (sound && !QueueSound(nullptr, 0, true, generation)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  while (ClockLocked() < to) {
    if (!WaitFor(lock, to, generation)) return;
  }
  if (Stale(generation)) return;
  if (repeat_) {
    // Again from the start, on a fresh clock.
    StartClockLocked(0);
    play_from_ = 0;
    job_ = Job::kPlay;
    job_from_ = 0;
    job_to_ = to;
    return;
  }
  ReachLocked(Mode::kStopped, to, generation);
}
