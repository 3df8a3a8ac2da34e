// Secondary buffers and their mix: each playing buffer's frames stepped by
// its frequency, scaled by volume, pan and distance, summed and clamped.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sound/sound_internal.h"

namespace {

// Hundredths of a decibel to an amplitude factor; silence at the floor.
float Amplitude(int32_t hundredths_db) {
  if (hundredths_db <= kSoundVolumeMin) return 0.0f;
  // Dividing by 2000 turns hundredths into decibels and applies the 20 of an amplitude ratio:
  // -600, or -6 dB, gives 10 to the power -0.3, about 0.5.
  return std::pow(10.0f, static_cast<float>(hundredths_db) / 2000.0f);
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Beyond the minimum distance the level falls with the roll-off; at the
// maximum distance a buffer is muted.
float DistanceGain(const SoundSpatial& p, const SoundListener& listener, float d) {
  // Tested first, so the maximum mutes even where it is no larger than the minimum.
  if (d >= p.max_distance) return 0.0f;
  if (d <= p.min_distance) return 1.0f;
  float m = p.min_distance;
  // With a minimum of 1 and a roll-off of 1, a source at distance 4 gets 1 / (1 + 3), a quarter of
  // its level. A roll-off of 0 keeps full level up to the maximum.
  return m / (m + listener.rolloff * (d - m));
}

// Full level inside the inside cone, the outside volume beyond the outside
// cone, the decibels in between falling with the angle.
float ConeGain(const SoundSpatial& p, const float toListener[3]) {
  float axis = std::sqrt(Dot(p.cone_orientation, p.cone_orientation));
  // An orientation of zero length points nowhere, and dividing by it would be meaningless, so the
  // source radiates evenly.
  if (axis == 0 || p.outside_angle >= 360) return 1.0f;
  // Rounding can push the cosine just outside -1 to 1, where acos gives NaN; the clamp prevents
  // that.
  float c = std::clamp(Dot(p.cone_orientation, toListener) / axis, -1.0f, 1.0f);
  float angle = std::acos(c) * 2 * 57.29578f;  // as a full cone's aperture
  float inside = static_cast<float>(p.inside_angle),
        outside = static_cast<float>(std::max(p.outside_angle, p.inside_angle));
  if (angle <= inside) return 1.0f;
  if (angle >= outside) return Amplitude(p.outside_volume);
  // Both returns above leave outside greater than inside here, so the divisor is not zero. The
  // fall is linear in decibels, not in amplitude: for angles 90 and 180 and an outside volume of
  // -1000, an angle of 135 gives t 0.5, hence -500, a factor of about 0.56.
  float t = (angle - inside) / (outside - inside);
  return Amplitude(static_cast<int32_t>(t * static_cast<float>(p.outside_volume)));
}

// The left and right gains of a 3D buffer: distance and cone on both, the
// side away from the source attenuated by how far the source lies to the
// listener's other side.
void SpatialGains(const SoundOutBuffer::State& b, const SoundListener& listener, float* left, float* right) {
  *left = *right = 1.0f;
  if (!b.spatial || !b.placement.enabled) return;
  const SoundSpatial& p = b.placement;
  float toSource[3] = {p.position[0] - listener.position[0], p.position[1] - listener.position[1],
                       p.position[2] - listener.position[2]};
  float d = std::sqrt(Dot(toSource, toSource));
  float gain = DistanceGain(p, listener, d);
  // A source exactly at the listener has no direction, so cone and side are skipped and both ears
  // get the distance gain alone.
  if (d > 0) {
    float toListener[3] = {-toSource[0] / d, -toSource[1] / d, -toSource[2] / d};
    gain *= ConeGain(p, toListener);
    const float* f = listener.front;
    const float* t = listener.top;
    // The cross product of top and front points to the listener's right: top (0,1,0) and front
    // (0,0,1) give (1,0,0).
    float side[3] = {t[1] * f[2] - t[2] * f[1], t[2] * f[0] - t[0] * f[2], t[0] * f[1] - t[1] * f[0]};
    float length = std::sqrt(Dot(side, side));
    // Dividing by both lengths means the listener's vectors need not be of unit length. At x 0.5
    // the right stays at 1 and the left drops to 0.5; straight ahead or behind, x is 0 and both
    // stay at 1.
    float x = length > 0 ? Dot(side, toSource) / (length * d) : 0;  // -1 left .. 1 right
    *left = std::min(1.0f, 1.0f - x);
    *right = std::min(1.0f, 1.0f + x);
  }
  *left *= gain;
  *right *= gain;
}

// One frame of the buffer as 16-bit left and right samples.
void ReadFrame(const SoundOutBuffer::State& b, uint32_t frame, float* left, float* right) {
  uint32_t sample_bytes = b.format.bits_per_sample / 8;
  const uint8_t* p = b.memory + static_cast<size_t>(frame) * sample_bytes * b.format.channels;
  auto sample = [&](const uint8_t* q) {
    // 8-bit samples are unsigned around 128, so 128 becomes 0, 0 becomes -32768 and 255 becomes
    // 32512, on the same scale as 16-bit ones.
    if (sample_bytes == 1) return static_cast<float>((static_cast<int32_t>(q[0]) - 128) * 256);
    // Assembled from bytes, low one first, so neither the alignment of the memory nor the byte
    // order of the machine matters.
    return static_cast<float>(static_cast<int16_t>(q[0] | q[1] << 8));
  };
  *left = sample(p);
  *right = b.format.channels == 2 ? sample(p + sample_bytes) : *left;
}

// Adds the buffer's next n frames into the sums; stops a buffer that is not
// looping at its end.
void MixBuffer(SoundOutBuffer::State& b, float* sums, size_t frames, uint32_t out_channels, uint32_t out_rate,
               const SoundListener& listener, std::vector<std::shared_ptr<SoundSignals>>* raised) {
  uint32_t frame_bytes = b.format.channels * b.format.bits_per_sample / 8;
  uint32_t buffer_frames = b.bytes / frame_bytes;
  if (buffer_frames == 0) return;
  float gain = Amplitude(b.volume), left_3d = 1, right_3d = 1;
  SpatialGains(b, listener, &left_3d, &right_3d);
  // Pan only attenuates the side it turns away from: a pan of 600 leaves the right alone and cuts
  // the left by 6 dB, to about half.
  float left_gain = gain * left_3d * (b.pan > 0 ? Amplitude(-b.pan) : 1.0f);
  float right_gain = gain * right_3d * (b.pan < 0 ? Amplitude(b.pan) : 1.0f);
  // Source frames per output frame: a 22050 Hz buffer on a 44100 Hz device steps by 0.5, so each
  // frame is used twice. The cursor keeps its fraction from one period to the next, and frames are
  // picked without interpolation.
  double step = static_cast<double>(b.frequency) / out_rate;
  // Taken before the loop moves the cursor, because the signals at the end are raised for the
  // stretch from here on.
  uint32_t start = static_cast<uint32_t>(b.cursor) * frame_bytes;
  uint64_t advanced_frames = 0;
  for (size_t f = 0; f < frames; f++) {
    auto frame = static_cast<uint32_t>(b.cursor);
    float l = 0, r = 0;
    ReadFrame(b, frame, &l, &r);
    if (out_channels == 2) {
      sums[2 * f] += l * left_gain;
      sums[2 * f + 1] += r * right_gain;
    } else {
      // A mono device gets the average of the two sides, so a centred sound keeps its level.
      sums[f] += (l * left_gain + r * right_gain) * 0.5f;
    }
    b.cursor += step;
    auto now = static_cast<uint32_t>(b.cursor);
    advanced_frames += now - frame;
    if (b.cursor >= buffer_frames) {
      // Replaces the step just counted by the part up to the end, and a looping buffer then adds
      // the part after the wrap. With 100 frames, frame 98 and a step of 3, the cursor reaches
      // 101: 3 is taken back, 2 added, then 1 more for the wrapped frame. A buffer that stops
      // counts just the 2, so no signal past the start is raised.
      advanced_frames -= now - frame;
      advanced_frames += buffer_frames - frame;
      b.cursor -= buffer_frames;
      if (!b.looping) {
        b.playing = false;
        // Rewound, so that the next Play starts from the beginning; a buffer halted by Stop keeps
        // its place instead.
        b.cursor = 0;
        break;
      }
      advanced_frames += static_cast<uint32_t>(b.cursor);
    }
  }
  SoundRaiseCrossed(b.notifications, start, advanced_frames * frame_bytes, b.bytes, raised);
}

}  // namespace

bool SoundFormatValid(const WaveFormat& f) {
  return (f.channels == 1 || f.channels == 2) && (f.bits_per_sample == 8 || f.bits_per_sample == 16) &&
         f.samples_per_second >= kSoundFrequencyMin && f.samples_per_second <= kSoundFrequencyMax;
}

// Call with the device's mutex held, as the file output's wait does; taking it here would
// deadlock.
bool SoundAnyPlaying() {
  for (auto* b : SoundDevice().buffers)
    if (b->playing) return true;
  return false;
}

// Call with the device's mutex held, since it reads the buffer list and moves cursors. The sums
// stay in floating point until every playing buffer is added, so clipping happens once, on the
// total, and not between buffers.
void SoundMix(uint8_t* out, size_t n, std::vector<std::shared_ptr<SoundSignals>>* raised) {
  SoundDeviceRecord& d = SoundDevice();
  size_t frames = n / d.FrameBytes();
  std::vector<float> sums(frames * d.format.channels, 0.0f);
  for (auto* b : d.buffers)
    if (b->playing)
      MixBuffer(*b, sums.data(), frames, d.format.channels, d.format.samples_per_second, d.listener, raised);
  for (size_t i = 0; i < sums.size(); i++) {
    auto v = static_cast<int32_t>(std::lround(std::clamp(sums[i], -32768.0f, 32767.0f)));
    if (d.format.bits_per_sample == 8) {
      // The shift maps -32768 to 0, 0 to 128 and 32767 to 255, the unsigned form of 8-bit sound.
      out[i] = static_cast<uint8_t>((v >> 8) + 128);
    } else {
      out[2 * i] = static_cast<uint8_t>(v);
      out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  // Bytes left over beyond the last whole frame are filled with silence.
  std::memset(out + frames * d.FrameBytes(), d.format.bits_per_sample == 8 ? 128 : 0, n - frames * d.FrameBytes());
}

SoundOutBuffer::SoundOutBuffer(const WaveFormat& format, std::shared_ptr<std::vector<uint8_t>> memory, bool spatial)
    : format_(format),
      memory_(std::move(memory)),
      bytes_(static_cast<uint32_t>(memory_->size())),
      spatial_(spatial),
      state_(std::make_unique<State>()) {
  state_->format = format;
  state_->memory = memory_->data();
  state_->bytes = bytes_;
  state_->frequency = format.samples_per_second;
  state_->spatial = spatial;
  SoundDeviceRecord& d = SoundDevice();
  std::lock_guard<std::mutex> lock(d.mutex);
  // The list holds a plain pointer to the state, so the destructor must remove it before the state
  // is freed.
  d.buffers.push_back(state_.get());
}

std::shared_ptr<SoundOutBuffer> SoundOutBuffer::Create(const WaveFormat& format, uint32_t bytes, bool spatial) {
  if (!SoundDeviceIsOpen() || !SoundFormatValid(format) || bytes == 0) return nullptr;
  uint8_t silence = format.bits_per_sample == 8 ? 128 : 0;
  auto memory = std::make_shared<std::vector<uint8_t>>(bytes, silence);
  return std::shared_ptr<SoundOutBuffer>(new SoundOutBuffer(format, std::move(memory), spatial));
}

std::shared_ptr<SoundOutBuffer> SoundOutBuffer::Duplicate() {
  // The copy plays the same memory, so a write through either is heard in both. The constructor
  // takes the device's mutex itself, so the lock can only follow it. Cursor, looping and
  // notifications are not copied: the copy starts stopped at its beginning.
  auto copy = std::shared_ptr<SoundOutBuffer>(new SoundOutBuffer(format_, memory_, spatial_));
  std::lock_guard<std::mutex> lock(SoundDevice().mutex);
  copy->state_->volume = state_->volume;
  copy->state_->pan = state_->pan;
  copy->state_->frequency = state_->frequency;
  copy->state_->placement = state_->placement;
  return copy;
}

SoundOutBuffer::~SoundOutBuffer() {
  SoundDeviceRecord& d = SoundDevice();
  std::lock_guard<std::mutex> lock(d.mutex);
  std::erase(d.buffers, state_.get());
}

void SoundOutBuffer::Region(uint32_t offset, uint32_t n, uint8_t** first, uint32_t* first_bytes, uint8_t** second,
                            uint32_t* second_bytes) {
  // The region is split where it crosses the end: in a 100-byte buffer, offset 90 and 30 bytes
  // give 10 bytes at 90 and 20 at the start. Without a crossing the second part has 0 bytes,
  // though its pointer is still set.
  offset %= bytes_;
  n = std::min(n, bytes_);
  *first = memory_->data() + offset;
  *first_bytes = std::min(n, bytes_ - offset);
  *second = memory_->data();
  *second_bytes = n - *first_bytes;
}

void SoundOutBuffer::Play(bool loop) {
  std::lock_guard<std::mutex> lock(SoundDevice().mutex);
  state_->looping = loop;
  state_->playing = true;
  // Wakes the output under the mutex, after playing is set, so a file thread about to sleep cannot
  // miss it. The cursor is untouched, so play resumes where it stood.
  if (SoundDevice().output) SoundDevice().output->Wake();
}

void SoundOutBuffer::Stop() {
  std::lock_guard<std::mutex> lock(SoundDevice().mutex);
  state_->playing = false;
}

bool SoundOutBuffer::Playing() {
  std::lock_guard<std::mutex> lock(SoundDevice().mutex);
  return state_->playing;
}

uint32_t SoundOutBuffer::Position() {
  std::lock_guard<std::mutex> lock(SoundDevice().mutex);
  // Drops the fraction of the cursor, so the answer is the byte offset of a whole frame.
  return static_cast<uint32_t>(state_->cursor) * (format_.channels * format_.bits_per_sample / 8);
}

void SoundOutBuffer::SetPosition(uint32_t offset) {
  std::lock_guard<std::mutex> lock(SoundDevice().mutex);
  // Rounds down to a whole frame: with 4-byte frames, offset 7 becomes frame 1, and Position then
  // answers 4.
  state_->cursor = static_cast<double>(std::min(offset, bytes_ - 1) / (format_.channels * format_.bits_per_sample / 8));
}

void SoundOutBuffer::SetVolume(int32_t v) {
  std::lock_guard<std::mutex> lock(SoundDevice().mutex);
  state_->volume = std::clamp(v, kSoundVolumeMin, 0);
}

int32_t SoundOutBuffer::Volume() {
  std::lock_guard<std::mutex> lock(SoundDevice().mutex);
  return state_->volume;
}

void SoundOutBuffer::SetPan(int32_t pan) {
  std::lock_guard<std::mutex> lock(SoundDevice().mutex);
  state_->pan = std::clamp(pan, kSoundPanLeft, kSoundPanRight);
}

int32_t SoundOutBuffer::Pan() {
  std::lock_guard<std::mutex> lock(SoundDevice().mutex);
  return state_->pan;
}

void SoundOutBuffer::SetFrequency(uint32_t hz) {
  std::lock_guard<std::mutex> lock(SoundDevice().mutex);
  // MixBuffer works out its step anew on each call, so a change made during play is heard from the
  // next mix.
  state_->frequency = std::clamp(hz, kSoundFrequencyMin, kSoundFrequencyMax);
}

uint32_t SoundOutBuffer::Frequency() {
  std::lock_guard<std::mutex> lock(SoundDevice().mutex);
  return state_->frequency;
}

void SoundOutBuffer::SetNotifications(std::vector<SoundNotification> notifications) {
  std::lock_guard<std::mutex> lock(SoundDevice().mutex);
  state_->notifications = std::move(notifications);
}

SoundSpatial SoundOutBuffer::Spatial() {
  std::lock_guard<std::mutex> lock(SoundDevice().mutex);
  return state_->placement;
}

void SoundOutBuffer::SetSpatial(const SoundSpatial& spatial) {
  std::lock_guard<std::mutex> lock(SoundDevice().mutex);
  state_->placement = spatial;
}

SoundListener SoundGetListener() {
  std::lock_guard<std::mutex> lock(SoundDevice().mutex);
  return SoundDevice().listener;
}

void SoundSetListener(const SoundListener& listener) {
  std::lock_guard<std::mutex> lock(SoundDevice().mutex);
  SoundDevice().listener = listener;
}
