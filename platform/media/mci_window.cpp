/*
 * Implements the MCI window class on top of MediaPlayer. MciWindowProc receives the messages of
 * each window, finds its MciWindow in Windows() and handles opening, closing, drawing and the
 * player's posts itself; messages that need a player go on to MediaMessage. Commands record their
 * outcome through Fail or Succeed for kMciWndGetError. MediaPlayer works in microseconds, and
 * positions are converted to and from the window's time format. After a command NotifyMode
 * compares the mode with the last one told and posts a change to the parent. MciWndCreate makes
 * the window before attaching its state, then sends the open message.
 */
#include "platform/media/mci_window.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/display/compose.h"
#include "platform/display/screen.h"
#include "platform/handles/address_table.h"
#include "platform/media/media_player.h"
#include "platform/messages/window_state.h"
#include "platform/wave/wave.h"

namespace {

// The player's own posts to its window.
constexpr uint32_t kPictureReady = kMsgUser + 0x300;
constexpr uint32_t kModeReached = kMsgUser + 0x301;
constexpr int64_t kUsPerMs = 1000;

// MCI device types: none has a device here.
constexpr const char* kDeviceTypes[] = {"cdaudio",  "vcr",     "videodisc", "digitalvideo", "waveaudio", "sequencer",
                                        "avivideo", "overlay", "scanner",   "mmmovie",      "other"};

struct MciWindow {
  WndHandle parent = 0;
  uint32_t flags = 0;
  std::unique_ptr<MediaPlayer> player;
  // Outcome of the last command, 0 for success; plain queries such as kMciWndGetPosition leave it
  // alone.
  int32_t error = 0;
  std::string error_text;
  int32_t time_format = kMciFormatMilliseconds;
  // source is in picture pixels, dest in client pixels; either may be any rectangle a message
  // gives, so Draw clamps them.
  Rect source, dest;
  int32_t zoom = 100;
  // The mode last compared by NotifyMode, kept so that a mode is posted once and not after each
  // message.
  int32_t notified = kMciModeNotReady;
  MediaScaler scaler;
};

// Only the loop's thread touches the windows. Never destroyed: a player
// still open at exit must not outlive the wave devices it plays on.
std::map<WndHandle, std::unique_ptr<MciWindow>>& Windows() {
  static auto* windows = new std::map<WndHandle, std::unique_ptr<MciWindow>>;
  return *windows;
}

MciWindow* Find(WndHandle window) {
  auto it = Windows().find(window);
  return it == Windows().end() ? nullptr : it->second.get();
}

int32_t Fail(MciWindow& w, int32_t error, std::string text) {
  w.error = error;
  w.error_text = std::move(text);
  return error;
}

int32_t Succeed(MciWindow& w) {
  w.error = 0;
  w.error_text.clear();
  return 0;
}

int32_t ModeOf(MciWindow& w) {
  if (!w.player) return kMciModeNotReady;
  switch (w.player->mode()) {
    case MediaPlayer::Mode::kPlaying: return kMciModePlay;
    case MediaPlayer::Mode::kPaused: return kMciModePause;
    case MediaPlayer::Mode::kSeeking: return kMciModeSeek;
    case MediaPlayer::Mode::kStopped: break;
  }
  return kMciModeStop;
}

const char* ModeName(int32_t mode) {
  switch (mode) {
    case kMciModeStop: return "stopped";
    case kMciModePlay: return "playing";
    case kMciModePause: return "paused";
    case kMciModeSeek: return "seeking";
    default: return "not ready";
  }
}

const char* FormatName(int32_t format) {
  switch (format) {
    case kMciFormatFrames: return "frames";
    case kMciFormatBytes: return "bytes";
    case kMciFormatSamples: return "samples";
    default: return "milliseconds";
  }
}

// Copies the text into the buffer of `size` bytes that the handle names
// (nothing for 0), cut to fit.
void WriteText(uintptr_t size, intptr_t buffer, const std::string& text) {
  char* out = AddressTableGetAs<char>(static_cast<uint32_t>(buffer));
  if (out == nullptr || size == 0) return;
  // One byte is kept for the ending NUL: a buffer of 5 gets "play" for "playing".
  size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

void NotifyMode(WndHandle window, MciWindow& w) {
  int32_t mode = ModeOf(w);
  if (mode == w.notified) return;
  // Stored whether or not the parent is told. Changes that come and go between two calls are not
  // seen.
  w.notified = mode;
  if ((w.flags & kMciWndNotifyModeFlag) != 0 && w.parent != 0) WndPost(w.parent, kMciWndNotifyMode, window, mode);
}

// --- positions in the time format ----------------------------------------------

int64_t ToUs(const MciWindow& w, int64_t value) {
  // Needs an open player. At 25 frames a second, frame 3 is 3 * 1000000 * 1 / 25 = 120000 us.
  // Bytes count 2 for each channel of a sample: with stereo, byte 10 lies in sample 10 / 4 = 2.
  const MediaInfo& info = w.player->info();
  switch (w.time_format) {
    case kMciFormatFrames: return value * 1000000 * info.rate_den / info.rate_num;
    case kMciFormatSamples: return value * 1000000 / info.sample_rate;
    case kMciFormatBytes: return value / (2 * info.channels) * 1000000 / info.sample_rate;
    default: return value * kUsPerMs;
  }
}

int32_t FromUs(const MciWindow& w, int64_t us) {
  // At 30 frames a second frame 1 starts at 33333 us, cut from 33333.3. Without the slack 33333 *
  // 30 / 1000000 would fall to 0; (2 * 33333 + 1) * 30 / 2000000 gives 1.
  const MediaInfo& info = w.player->info();
  int64_t v = us / kUsPerMs;
  switch (w.time_format) {
    // Half a microsecond of slack: a frame's own time gives its number.
    case kMciFormatFrames: v = (2 * us + 1) * info.rate_num / (2000000 * int64_t{info.rate_den}); break;
    case kMciFormatSamples: v = us * info.sample_rate / 1000000; break;
    // Cut to whole samples before the multiplication, so the result falls on a sample boundary.
    case kMciFormatBytes: v = us * info.sample_rate / 1000000 * 2 * info.channels; break;
    default: break;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int32_t LengthOf(const MciWindow& w) {
  // The media's own frame count is used, not one worked out from the length and open to rounding.
  if (w.time_format == kMciFormatFrames)
    return static_cast<int32_t>(std::min<int64_t>(w.player->info().frames, INT32_MAX));
  return FromUs(w, w.player->length_us());
}

int64_t PositionUs(const MciWindow& w, intptr_t position) {
  // The two marks are tested before conversion, so they mean the same in each time format.
  if (position == kMciSeekStart) return 0;
  if (position == kMciSeekEnd) return w.player->length_us();
  return ToUs(w, static_cast<int32_t>(position));
}

int32_t SetTimeFormat(MciWindow& w, const char* name) {
  const MediaInfo& info = w.player->info();
  struct Named {
    const char* name;
    int32_t format;
    bool offered;
  } formats[] = {
      {"ms", kMciFormatMilliseconds, true},         {"milliseconds", kMciFormatMilliseconds, true},
      {"frames", kMciFormatFrames, info.has_video}, {"samples", kMciFormatSamples, info.has_audio},
      {"bytes", kMciFormatBytes, info.has_audio},
  };
  // A name that is unknown, null or not offered falls out of the loop and leaves the current
  // format as it was. Samples and bytes need sound, whose rate and channels ToUs divides by.
  for (const Named& f : formats) {
    if (name != nullptr && strcasecmp(name, f.name) == 0 && f.offered) {
      w.time_format = f.format;
      return Succeed(w);
    }
  }
  return Fail(w, kMciErrBadTimeFormat, "The time format is not offered by this media");
}

// --- pictures ---------------------------------------------------------------------

// The part of the picture's source rectangle that lands on the visible
// part of the destination, scaled straight into the client pixels: nothing
// larger than the window is made, whatever rectangles a script gives.
void Draw(WndHandle window, MciWindow& w) {
  Surface* pixels = WndClientPixels(window);
  if (pixels == nullptr) return;
  // Clears first, since the destination may leave part of the client uncovered and there may be no
  // picture at all.
  pixels->Fill(0, 0, pixels->width(), pixels->height(), 0);
  std::shared_ptr<MediaPicture> picture = w.player ? w.player->Picture() : nullptr;
  // 64 bits, because the edges come from outside and right minus left may not fit 32.
  int64_t dl = w.dest.left, dt = w.dest.top, dw = int64_t{w.dest.right} - dl, dh = int64_t{w.dest.bottom} - dt;
  int64_t sl = std::clamp(w.source.left, 0, picture ? picture->width() : 0);
  int64_t st = std::clamp(w.source.top, 0, picture ? picture->height() : 0);
  int64_t sw = std::clamp(w.source.right, 0, picture ? picture->width() : 0) - sl;
  int64_t sh = std::clamp(w.source.bottom, 0, picture ? picture->height() : 0) - st;
  // The destination cut to the client. With the picture's 320 columns shown from -100 to 540 in a
  // client 400 wide, vl is 0 and vr 400; below, the part runs from 100 * 320 / 640 = 50 to 500 *
  // 320 / 640 = 250.
  int64_t vl = std::max<int64_t>(dl, 0), vt = std::max<int64_t>(dt, 0);
  int64_t vr = std::min<int64_t>(dl + dw, pixels->width()), vb = std::min<int64_t>(dt + dh, pixels->height());
  if (picture && dw > 0 && dh > 0 && sw > 0 && sh > 0 && vr > vl && vb > vt) {
    auto at = [](int64_t start, int64_t length, int64_t d, int64_t dlength) {
      return static_cast<int>(start + d * length / dlength);
    };
    MediaRect part{at(sl, sw, vl - dl, dw), at(st, sh, vt - dt, dh), at(sl, sw, vr - dl, dw), at(st, sh, vb - dt, dh)};
    // Under strong enlargement both ends can fall on one pixel: 2 columns spread over 1000, seen
    // from 0 to 100, give 0 and 0. The part is then widened to one pixel.
    part.right = std::max(part.right, part.left + 1);
    part.bottom = std::max(part.bottom, part.top + 1);
    // The target is a section of the client pixels, hence the full client width as the row step.
    uint32_t* corner = pixels->data() + vt * pixels->width() + vl;
    w.scaler.Scale(*picture, part, corner, static_cast<int>(vr - vl), static_cast<int>(vb - vt), pixels->width());
  }
  ScreenPixelsChanged();
}

// Client size of the zoomed source, the window grown by its frame.
void SizeToZoom(WndHandle window, MciWindow& w) {
  if (!w.player || !w.player->info().has_video || (w.flags & kMciWndNoAutoSizeWindow) != 0) return;
  auto zoomed = [&](int64_t length) {
    // 320 pixels at zoom 200 become 640. The clamp bounds a source rectangle of any size and turns
    // a reversed one into 0.
    return static_cast<int>(std::clamp<int64_t>(length * w.zoom / 100, 0, kMaxWindowExtent));
  };
  Rect client{0, 0, zoomed(int64_t{w.source.right} - w.source.left), zoomed(int64_t{w.source.bottom} - w.source.top)};
  Rect r = AdjustWindowRect(client, WndStyle(window), WndExStyle(window));
  Rect now = WndWindowRect(window);
  int x = now.left, y = now.top;
  // The window keeps its top left corner; a child is placed in its parent's coordinates, not the
  // screen's.
  if (WndParent(window) != 0) WndScreenToClient(WndParent(window), &x, &y);
  WndMove(window, x, y, std::min(r.width(), kMaxWindowExtent), std::min(r.height(), kMaxWindowExtent), true);
}

int32_t Open(WndHandle window, MciWindow& w, const char* name) {
  // The old media goes before anything can fail, so a failed open leaves the window not ready, and
  // NotifyMode sees that as a change if something was open.
  w.player.reset();
  w.time_format = kMciFormatMilliseconds;
  if (name == nullptr || name[0] == 0) return Fail(w, kMciErrFileNotFound, "No name to open");
  // Device names win over files: a file called just "other" is not opened by that name.
  for (const char* type : kDeviceTypes) {
    if (strcasecmp(name, type) == 0) return Fail(w, kMciErrDeviceNotInstalled, "No such device is installed");
  }
  std::string why;
  w.player = MediaPlayer::Open(name, {window, kPictureReady, kModeReached}, &why);
  if (!w.player) {
    struct stat st;
    if (stat(name, &st) != 0) return Fail(w, kMciErrFileNotFound, "The file cannot be found");
    return Fail(w, kMciErrInvalidFile, "The file cannot be played: " + why);
  }
  const MediaInfo& info = w.player->info();
  if (info.has_video) w.time_format = kMciFormatFrames;
  w.source = {0, 0, info.width, info.height};
  w.zoom = 100;
  SizeToZoom(window, w);
  w.dest = WndClientRect(window);
  Draw(window, w);
  // Opening is no change of mode the parent hears of.
  w.notified = ModeOf(w);
  return Succeed(w);
}

// Plays from the position (the start when at the end) to the end.
int32_t Play(MciWindow& w) {
  int64_t from = w.player->position_us();
  if (from >= w.player->length_us()) from = 0;
  w.player->Play(from, w.player->length_us());
  return Succeed(w);
}

int32_t Step(MciWindow& w, intptr_t steps) {
  // Without video a step is one unit of the time format, 1000 us for milliseconds. Negative steps
  // go back.
  int64_t step = w.player->info().has_video ? w.player->frame_us() : ToUs(w, 1);
  w.player->Seek(w.player->position_us() + static_cast<int32_t>(steps) * step);
  return Succeed(w);
}

int32_t PutRect(MciWindow& w, Rect* target, intptr_t handle) {
  const Rect* r = AddressTableGetAs<Rect>(static_cast<uint32_t>(handle));
  if (r == nullptr) return Fail(w, kMciErrUnsupported, "No rectangle");
  *target = *r;
  return Succeed(w);
}

int32_t GetRect(MciWindow& w, const Rect& from, intptr_t handle) {
  Rect* r = AddressTableGetAs<Rect>(static_cast<uint32_t>(handle));
  if (r == nullptr) return Fail(w, kMciErrUnsupported, "No rectangle");
  *r = from;
  return Succeed(w);
}

// The messages that need an open media; 0 answered for a query, the error
// for a command, when nothing is open.
intptr_t MediaMessage(WndHandle window, MciWindow& w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Valid because MciWindowProc sends messages here only with a player open.
  MediaPlayer& p = *w.player;
  switch (message) {
    case kMciPlay: return Play(w);
    case kMciPause: p.Pause(); return Succeed(w);
    case kMciStop: p.Stop(); return Succeed(w);
    case kMciSeek: p.Seek(PositionUs(w, lparam)); return Succeed(w);
    case kMciStep: return Step(w, lparam);
    case kMciWndPlayFrom: p.Play(PositionUs(w, lparam), p.length_us()); return Succeed(w);
    case kMciWndPlayTo: p.Play(p.position_us(), PositionUs(w, lparam)); return Succeed(w);
    case kMciWndPlayReverse: p.PlayReverse(p.position_us()); return Succeed(w);
    case kMciWndEject: return Fail(w, kMciErrUnsupported, "The media cannot be ejected");
    // Kept from passing the length, which in frames is a count and not a conversion.
    case kMciWndGetPosition: return std::min(FromUs(w, p.position_us()), LengthOf(w));
    case kMciWndGetStart: return 0;
    case kMciWndGetLength: return LengthOf(w);
    case kMciWndGetEnd: return LengthOf(w);
    case kMciWndSetTimeFormat: return SetTimeFormat(w, AddressTableGetAs<const char>(static_cast<uint32_t>(lparam)));
    case kMciWndGetTimeFormat: WriteText(wparam, lparam, FormatName(w.time_format)); return w.time_format;
    case kMciWndSetRepeat: p.SetRepeat(lparam != 0); return Succeed(w);
    case kMciWndGetRepeat: return p.repeat() ? 1 : 0;
    case kMciWndSetVolume: p.SetVolume(static_cast<int32_t>(lparam)); return Succeed(w);
    case kMciWndGetVolume: return p.volume();
    case kMciWndSetSpeed: p.SetSpeed(static_cast<int32_t>(lparam)); return Succeed(w);
    case kMciWndGetSpeed: return p.speed();
    case kMciWndSetZoom:
      if (lparam < 1 || lparam > 1000) return Fail(w, kMciErrUnsupported, "No such zoom");
      w.zoom = static_cast<int32_t>(lparam);
      SizeToZoom(window, w);
      return Succeed(w);
    case kMciWndGetZoom: return w.zoom;
    case kMciWndPutSource: return PutRect(w, &w.source, lparam);
    case kMciWndGetSource: return GetRect(w, w.source, lparam);
    case kMciWndPutDest: return PutRect(w, &w.dest, lparam);
    case kMciWndGetDest: return GetRect(w, w.dest, lparam);
    case kMciWndCanPlay: return 1;
    case kMciWndCanEject: return 0;
    default: return WndDefaultProc(window, message, wparam, lparam);
  }
}

// What answers 0 when nothing is open (the rest fail).
bool IsQuery(uint32_t message) {
  // kMciWndGetSource and kMciWndGetDest are not here: they answer with a filled Rect, so without
  // media they fail.
  constexpr uint32_t kQueries[] = {kMciWndGetPosition,   kMciWndGetStart,  kMciWndGetLength, kMciWndGetEnd,
                                   kMciWndGetTimeFormat, kMciWndGetRepeat, kMciWndGetVolume, kMciWndGetSpeed,
                                   kMciWndGetZoom,       kMciWndCanPlay,   kMciWndCanEject};
  return std::find(std::begin(kQueries), std::end(kQueries), message) != std::end(kQueries);
}

bool NeedsMedia(uint32_t message) {
  // Numbers in these ranges without a meaning count too: they fail with nothing open and reach
  // WndDefaultProc otherwise.
  return (message >= kMciClose && message <= kMciStep) || (message >= kMciWndGetPosition && message <= kMciWndCanEject);
}

intptr_t MciWindowProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  MciWindow* w = Find(window);
  if (w == nullptr) return WndDefaultProc(window, message, wparam, lparam);
  intptr_t result = 0;
  switch (message) {
    // Frees the state w points to, and the player with it, so this returns without the NotifyMode
    // below.
    case kMsgDestroy: Windows().erase(window); return 0;
    case kMsgWaveOutDone:
      if (w->player) w->player->SoundReturned(lparam);
      return 0;
    case kPictureReady: Draw(window, *w); return 0;
    case kMsgPaint:
      WndBeginPaint(window);
      Draw(window, *w);
      return 0;
    case kMsgSize:
      if ((w->flags & kMciWndNoAutoSizeMovie) == 0) w->dest = WndClientRect(window);
      Draw(window, *w);
      return 0;
    case kModeReached:
      // Breaks instead of returning, so that NotifyMode posts a mode the player reached by itself.
      if (w->player) w->player->Reached();
      break;
    case kMciWndOpen: result = Open(window, *w, AddressTableGetAs<const char>(static_cast<uint32_t>(lparam))); break;
    case kMciClose:
      // Closing is allowed with nothing open; Draw then clears the client.
      w->player.reset();
      Draw(window, *w);
      result = Succeed(*w);
      break;
    case kMciWndGetMode:
      result = ModeOf(*w);
      WriteText(wparam, lparam, ModeName(static_cast<int32_t>(result)));
      break;
    // Returns the stored error and changes nothing, so it can be read again.
    case kMciWndGetError: WriteText(wparam, lparam, w->error_text); return w->error;
    default:
      if (!NeedsMedia(message)) return WndDefaultProc(window, message, wparam, lparam);
      if (!w->player) {
        result = IsQuery(message) ? 0 : Fail(*w, kMciErrNotReady, "Nothing is open");
        break;
      }
      result = MediaMessage(window, *w, message, wparam, lparam);
      if (message == kMciWndPutSource || message == kMciWndPutDest) Draw(window, *w);
      break;
  }
  // A message may have destroyed the window.
  if ((w = Find(window)) != nullptr) NotifyMode(window, *w);
  return result;
}

}  // namespace

WndHandle MciWndCreate(WndHandle parent, uint32_t flags, const char* name) {
  static const bool registered = [] {
    WndClassInfo info;
    info.name = kMciWindowClass;
    info.procedure = MciWindowProc;
    return WndRegisterClassEx(info);
  }();
  if (!registered) return 0;
  WndCreateInfo info;
  info.class_name = kMciWindowClass;
  info.style = parent != 0 ? kStyleChild | kStyleBorder | kStyleVisible : kStylePopup | kStyleCaption | kStyleVisible;
  info.x = info.y = 0;
  // Small at first; with video, opening sizes the window unless kMciWndNoAutoSizeWindow is set.
  info.width = info.height = 32;
  info.parent = parent;
  WndHandle window = WndCreateWindow(info);
  if (window == 0) return 0;
  auto state = std::make_unique<MciWindow>();
  state->parent = parent;
  state->flags = flags;
  state->dest = WndClientRect(window);
  // Any message sent while the window was being made found no state and went to WndDefaultProc;
  // from here on they are handled.
  Windows()[window] = std::move(state);
  // The handle is removed once the send is over, so a receiver must not keep it.
  uint32_t text = AddressTableAdd(const_cast<char*>(name));
  if (WndExists(window)) WndSend(window, kMciWndOpen, 0, static_cast<intptr_t>(text));
  AddressTableRemove(text);
  return window;
}
