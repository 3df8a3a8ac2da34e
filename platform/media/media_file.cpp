/*
 * Reads one file with libavformat, decodes its first usable video and audio streams with
 * libavcodec and turns the sound into 16-bit samples with libswresample. Open sets this up and
 * decodes one item as proof; Next then loops, asking Decode for output and feeding packets when
 * there is none. Decode leaves its result in the picture and sound fields, where the next item of
 * that kind replaces it. Nothing here locks, so one thread at a time may decode or seek.
 */
#include "platform/media/media_file.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

// Demuxers of single media files. Left out on purpose: playlists and
// manifests (hls, dash, webm_dash_manifest), concat, image sequences
// (image2 and the pipes), and every demuxer that names other files or URLs.
constexpr char kMediaDemuxers[] =
    "avi,matroska,mov,mp3,wav,flac,ogg,mpeg,mpegts,asf,flv,aac,ac3,eac3,aiff,au,w64,nut,rm,dv,amr,ivf,caf,"
    "m4v,h264,hevc,mpegvideo,wv,ape,dts";

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct Decoder {
  int stream = -1;
  AVCodecContext* context = nullptr;
  bool drained = false;  // gave back its last frame after the end
  ~Decoder() { avcodec_free_context(&context); }

  // The stream index is set last, so 0 or more means an opened decoder; after a failure it stays
  // -1.
  bool Open(AVFormatContext* format, int index) {
    const AVCodecParameters* parameters = format->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (codec == nullptr) return false;
    context = avcodec_alloc_context3(codec);
    if (context == nullptr || avcodec_parameters_to_context(context, parameters) < 0) return false;
    context->thread_count = 1;
    if (avcodec_open2(context, codec, nullptr) < 0) return false;
    stream = index;
    return true;
  }
};

}  // namespace

struct MediaFile::Codecs {
  AVFormatContext* format = nullptr;
  Decoder video, audio;
  SwrContext* resampler = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int64_t start_us = 0;
  bool end_of_file = false;
  // The first item, decoded at the open to prove the file, comes first.
  bool pending = false;
  Item pending_item = Item::kEnd;

  // These calls accept null, so a half-opened file is freed the same way. The codec contexts are
  // freed after this body; they hold copies of the stream parameters.
  ~Codecs() {
    swr_free(&resampler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avformat_close_input(&format);
  }

  // A stream's time in microseconds from the file's start, and in samples.
  int64_t Us(int stream, int64_t ts) const {
    // With a time base of 1/90000, ts 180000 is 2000000 us; in a file starting at 500000 us that
    // gives 1500000.
    return av_rescale_q(ts, format->streams[stream]->time_base, AV_TIME_BASE_Q) - start_us;
  }
  // The same stamp at 48000 samples a second is 96000 - 24000 = 72000.
  int64_t Sample(int stream, int64_t ts, int rate) const {
    return av_rescale_q(ts, format->streams[stream]->time_base, {1, rate}) -
           av_rescale_q(start_us, AV_TIME_BASE_Q, {1, rate});
  }
};

MediaFile::MediaFile() : c_(std::make_unique<Codecs>()) {}
MediaFile::~MediaFile() = default;

std::unique_ptr<MediaFile> MediaFile::Open(const std::string& path, std::string* error) {
  // Reasons are answered to the caller; the libraries write nothing.
  av_log_set_level(AV_LOG_QUIET);
  std::unique_ptr<MediaFile> file(new MediaFile());
  Codecs& c = *file->c_;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", kMediaDemuxers, 0);
  std::string url = "file:" + path;
  int r = avformat_open_input(&c.format, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (r < 0) {
    *error = AvError(r);
    return nullptr;
  }
  if ((r = avformat_find_stream_info(c.format, nullptr)) < 0) {
    *error = AvError(r);
    return nullptr;
  }
  c.start_us = c.format->start_time == AV_NOPTS_VALUE ? 0 : c.format->start_time;
  MediaInfo& info = file->info_;
  for (unsigned i = 0; i < c.format->nb_streams; i++) {
    AVStream* s = c.format->streams[i];
    int index = static_cast<int>(i);
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && c.video.stream < 0 &&
        (s->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0 && c.video.Open(c.format, index)) {
      AVRational rate = av_guess_frame_rate(c.format, s, nullptr);
      // A positive rate is needed later as a divisor; 25/1 makes a frame 40000 us.
      if (rate.num <= 0 || rate.den <= 0) rate = {25, 1};
      info.has_video = true;
      info.width = s->codecpar->width;
      info.height = s->codecpar->height;
      info.rate_num = rate.num;
      info.rate_den = rate.den;
    } else if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && c.audio.stream < 0 && c.audio.Open(c.format, index)) {
      AVCodecContext* a = c.audio.context;
      info.has_audio = true;
      info.sample_rate = a->sample_rate;
      info.channels = std::min(a->ch_layout.nb_channels, 2);
      AVChannelLayout out;
      av_channel_layout_default(&out, info.channels);
      // The resampler keeps the rate, so sample numbers still match the stream's timestamps; 6
      // channels become 2, and 1 stays 1. If it can't be set up, the stream is treated as absent.
      if (info.sample_rate <= 0 || info.channels <= 0 ||
          swr_alloc_set_opts2(&c.resampler, &out, AV_SAMPLE_FMT_S16, a->sample_rate, &a->ch_layout, a->sample_fmt,
                              a->sample_rate, 0, nullptr) < 0 ||
          swr_init(c.resampler) < 0) {
        info.has_audio = false;
        c.audio.stream = -1;
      }
    }
  }
  if (c.format->duration != AV_NOPTS_VALUE && c.format->duration > 0) info.duration_us = c.format->duration;
  if (info.has_video) {
    AVStream* s = c.format->streams[c.video.stream];
    // Without a count in the container, 10 s at 30000/1001 comes to 299.7, rounded to 300; an
    // unknown duration gives 0.
    info.frames = s->nb_frames > 0 ? s->nb_frames
                                   : av_rescale(info.duration_us, info.rate_num, int64_t{AV_TIME_BASE} * info.rate_den);
  }
  c.packet = av_packet_alloc();
  c.frame = av_frame_alloc();
  if (c.packet == nullptr || c.frame == nullptr) {
    *error = "no memory";
    return nullptr;
  }
  if (!info.has_video && !info.has_audio) {
    *error = "no stream decodes";
    return nullptr;
  }
  c.pending_item = file->Next();
  if (c.pending_item == Item::kEnd) {
    *error = "nothing decodes";
    return nullptr;
  }
  c.pending = true;
  return file;
}

// Takes at most one frame out of a decoder. False means no output now: the decoder wants a packet,
// is drained or failed; only the end-of-stream code marks it drained.
bool MediaFile::Decode(int which, Item* item) {
  Decoder& d = which == 0 ? c_->video : c_->audio;
  if (d.stream < 0 || d.drained) return false;
  AVFrame* frame = c_->frame;
  int r = avcodec_receive_frame(d.context, frame);
  if (r == AVERROR_EOF) d.drained = true;
  if (r < 0) return false;
  int64_t ts = frame->best_effort_timestamp;
  if (which == 0) {
    AVFrame* kept = av_frame_alloc();
    if (kept == nullptr) {
      av_frame_unref(frame);
      return false;
    }
    // Moving the reference empties the shared frame for the next receive and leaves this one to
    // the picture.
    av_frame_move_ref(kept, frame);
    // A frame without a timestamp takes the time of the picture before it, or 0 for the first.
    int64_t us = ts == AV_NOPTS_VALUE ? (picture_ ? picture_->us() : 0) : c_->Us(d.stream, ts);
    picture_ = std::make_shared<MediaPicture>(kept, us);
    *item = Item::kPicture;
    return true;
  }
  // Worked out before sound_ is resized, since it needs the previous run's length: 2048 stereo
  // values starting at sample 1000 put the next at 2024.
  int64_t next = sound_sample_ + static_cast<int64_t>(sound_.size() / static_cast<size_t>(info_.channels));
  int out = swr_get_out_samples(c_->resampler, frame->nb_samples);
  bool ok = out > 0;
  if (ok) {
    sound_.resize(static_cast<size_t>(out) * static_cast<size_t>(info_.channels));
    uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(sound_.data())};
    out = swr_convert(c_->resampler, planes, out, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    ok = out > 0;
    if (ok) sound_.resize(static_cast<size_t>(out) * static_cast<size_t>(info_.channels));
  }
  sound_sample_ = ts == AV_NOPTS_VALUE ? next : c_->Sample(d.stream, ts, info_.sample_rate);
  av_frame_unref(frame);
  if (!ok) sound_.clear();
  *item = Item::kSound;
  return ok;
}

MediaFile::Item MediaFile::Next() {
  if (c_->pending) {
    c_->pending = false;
    return c_->pending_item;
  }
  Item item = Item::kEnd;
  while (true) {
    // Both decoders are asked for output before a packet is read: a full decoder refuses input,
    // and the packet would be lost.
    if (Decode(0, &item) || Decode(1, &item)) return item;
    bool video_done = c_->video.stream < 0 || c_->video.drained;
    bool audio_done = c_->audio.stream < 0 || c_->audio.drained;
    if (c_->end_of_file && video_done && audio_done) return Item::kEnd;
    if (c_->end_of_file) continue;
    AVPacket* packet = c_->packet;
    if (av_read_frame(c_->format, packet) < 0) {
      // The end (or an unreadable rest): the decoders give what they hold.
      c_->end_of_file = true;
      // A null packet starts the draining; a decoder that refuses it counts as drained, or the
      // loop would go on waiting for it.
      for (Decoder* d : {&c_->video, &c_->audio})
        if (d->stream >= 0 && avcodec_send_packet(d->context, nullptr) < 0) d->drained = true;
      continue;
    }
    for (Decoder* d : {&c_->video, &c_->audio})
      if (d->stream >= 0 && packet->stream_index == d->stream) avcodec_send_packet(d->context, packet);
    av_packet_unref(packet);
  }
}

bool MediaFile::Seek(int64_t us) {
  c_->pending = false;
  // Stream -1 takes microseconds on the file's own scale, so the start time is added back. If this
  // seek fails, the file goes to its start instead, and the caller has more to skip.
  if (av_seek_frame(c_->format, -1, us + c_->start_us, AVSEEK_FLAG_BACKWARD) < 0 &&
      av_seek_frame(c_->format, -1, c_->start_us, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0) {
    return false;
  }
  for (Decoder* d : {&c_->video, &c_->audio}) {
    if (d->stream < 0) continue;
    // Flushing drops frames from the old position and also ends draining, without which a decoder
    // would take no packets after the end was reached.
    avcodec_flush_buffers(d->context);
    d->drained = false;
  }
  if (c_->resampler != nullptr) swr_init(c_->resampler);
  c_->end_of_file = false;
  sound_.clear();
  sound_sample_ = 0;
  return true;
}
