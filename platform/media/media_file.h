// One local media file opened for decoding: its streams' facts, decoded
// pictures in time order and its sound as interleaved 16-bit samples. Only
// the file itself is read: the name goes to libavformat as a `file:` URL,
// only the file protocol may open anything, and only demuxers of media
// files are taken (no playlists, manifests, concatenations or image
// sequences, which would open other files or URLs).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/media_picture.h"

struct MediaInfo {
  int64_t duration_us = 0;  // of the whole file; 0 when unknown
  bool has_video = false;
  int width = 0, height = 0;
  int rate_num = 0, rate_den = 1;  // frames per second as a fraction
  int64_t frames = 0;              // the video's frame count
  bool has_audio = false;
  int sample_rate = 0;
  int channels = 0;  // of the decoded sound: 1 or 2
};

class MediaFile {
 public:
  // The file at the path, when a media demuxer reads it and at least one of
  // its streams decodes; null otherwise with the reason in *error.
  static std::unique_ptr<MediaFile> Open(const std::string& path, std::string* error);
  ~MediaFile();
  MediaFile(const MediaFile&) = delete;
  MediaFile& operator=(const MediaFile&) = delete;

  const MediaInfo& info() const { return info_; }

  enum class Item { kPicture, kSound, kEnd };
  // Decodes until a picture or a run of sound is ready (kEnd at the end of
  // the file or on a read error).
  Item Next();
  // The last picture (its time in it), and the last sound's samples
  // (interleaved, info().channels each) and the number of its first
  // sample from the start.
  const std::shared_ptr<MediaPicture>& picture() const { return picture_; }
  int64_t sound_sample() const { return sound_sample_; }
  const std::vector<int16_t>& sound() const { return sound_; }
  // Moves to the key frame at or before the time and empties the decoders;
  // pictures and sound before the time still come and are the caller's to
  // skip. False when the file cannot seek.
  bool Seek(int64_t us);

 private:
  struct Codecs;
  MediaFile();
  bool Decode(int stream, Item* item);

  MediaInfo info_;
  std::unique_ptr<Codecs> c_;
  std::shared_ptr<MediaPicture> picture_;
  int64_t sound_sample_ = 0;
  std::vector<int16_t> sound_;
};
