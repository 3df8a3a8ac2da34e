/*
 * Plays movies through a filter graph into 24-bit script bitmaps. A creation native checks its
 * arguments, opens the graph and files the record in the address table; that handle goes both into
 * word 0 of the movie value and into the kernel object. While the graph runs, LatestFrame keeps
 * the newest picture, and nothing reaches the bitmap until _QTProcessMovie calls MoviesTask. The
 * other natives find the record again through word 0. The object's destructor tears everything
 * down and clears that word.
 */
#include "quicktime_package.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kernel/records2d.h"
#include "pixels.h"
#include "platform/handles/address_table.h"
#include "platform/media/filter_graph.h"
#include "plugin.h"

namespace {

int32_t g_type = -1;         // "QuickTimeObj"
int32_t g_bitmap_type = -1;  // "OBJTYPBITMAP"
constexpr int32_t kNameBuffer = 260;
constexpr int32_t kTimeScale = 1000;  // movie time in milliseconds
// Graph positions count units of 100 ns, so 2500 ms is position 25,000,000.
constexpr int64_t kUnitsPerMs = 10000;

// Keeps the newest picture of the movie until the next task draws it.
class LatestFrame : public GraphRenderer {
 public:
  int32_t CheckMediaType(const GraphMediaType& type) override {
    // Other formats are refused because MoviesTask reads exactly three bytes for each pixel.
    return type.format == GraphFormat::kVideoInfo && type.major == GraphMajor::kVideo &&
                   type.subtype == GraphSubtype::kRgb24
               ? graph_result::kOk
               : graph_result::kFail;
  }
  int32_t SetMediaType(const GraphMediaType& type) override {
    width = type.width, height = type.height < 0 ? -type.height : type.height;
    return graph_result::kOk;
  }
  int32_t DoRenderSample(const uint8_t* data, size_t size) override {
    // The copy replaces a picture not yet drawn, so a script that polls slowly skips pictures
    // instead of queueing them.
    sample.assign(data, data + size);
    fresh = true;
    return graph_result::kOk;
  }
  std::vector<uint8_t> sample;  // bottom-up RGB24
  int32_t width = 0, height = 0;
  bool fresh = false;
};

struct QuickTimeMovieRecord {
  std::unique_ptr<FilterGraph> movie;
  // The graph is given a bare pointer to this renderer, so it must outlive movie.
  std::unique_ptr<LatestFrame> frame;
  int16_t box[4] = {};  // top, left, bottom, right as opened
  int32_t frames_drawn = 0;
  // Catches up with frames_drawn when _QTProcessMovie answers 1, so a drawing is reported once.
  int32_t frames_reported = 0;
  int32_t bitmap_id = 0;  // drawn into while that bitmap lives
  uint32_t handle = 0;
};

// Word 0 of the value's block is the address-table handle. It is zeroed on release, so a script
// still holding a destroyed movie finds no record.
QuickTimeMovieRecord* RecordOf(Machine* m, Value movie) {
  if (!ValueIsRef(movie)) return nullptr;
  return AddressTableGetAs<QuickTimeMovieRecord>(
      *reinterpret_cast<uint32_t*>(MediaKernel()->BlockData(m, RefBlock(movie))));
}

// For natives that use the graph: a record whose movie is gone counts as none.
QuickTimeMovieRecord* MovieOf(Machine* m, Value movie) {
  QuickTimeMovieRecord* r = RecordOf(m, movie);
  return r != nullptr && r->movie ? r : nullptr;
}

// The graph stops and goes before the renderer it feeds. The record itself stays for the caller to
// delete.
void DisposeQuickTimeMovie(QuickTimeMovieRecord* r) {
  if (r->movie) r->movie->Stop();
  r->movie.reset();
  r->frame.reset();
}

int ReleaseQuickTimeObject(Machine* m, int32_t, Value value) {
  LogMedia(LogInfo, "Destroy QuickTime\n");
  QuickTimeMovieRecord* r = RecordOf(m, value);
  if (r == nullptr) return 0;
  DisposeQuickTimeMovie(r);
  // The handle leaves the table before the delete, so no lookup can return a freed record.
  AddressTableRemove(r->handle);
  delete r;
  *reinterpret_cast<uint32_t*>(MediaKernel()->BlockData(m, RefBlock(value))) = 0;
  return 0;
}

// The bitmap the movie draws into, while it lives.
bool TargetBitmap(Machine* m, const QuickTimeMovieRecord* r, BitmapView* view) {
  MachineInterface* k = MediaKernel();
  // The bitmap is looked up by id at each drawing, not held by pointer, so one destroyed meanwhile
  // only makes the drawing stop.
  int32_t object = k->ObjectFindByHandle(m, g_bitmap_type, r->bitmap_id);
  return object >= 0 && ReadBitmapBuffer(m, view, k->BlockGetField(m, object, 0)) == 0;
}

// MoviesTask: the newest picture drawn scaled into the bitmap.
void MoviesTask(Machine* m, QuickTimeMovieRecord* r) {
  LatestFrame& f = *r->frame;
  BitmapView view;
  if (!f.fresh || f.width <= 0 || f.height <= 0 || !TargetBitmap(m, r, &view)) return;
  // Cleared only once a target is found; until then the picture stays pending for a later call.
  f.fresh = false;
  // Sample rows are padded to a multiple of four bytes: a width of 101 needs 303 and takes 304.
  size_t pitch = (static_cast<size_t>(f.width) * 3 + 3) & ~size_t{3};
  for (int32_t y = 0; y < view.height; y++) {
    // Nearest row, multiplied in 64 bits to avoid overflow: row 99 of 100 from a 240-row picture
    // gives 237.
    int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * f.height / view.height);
    // The sample is stored bottom row first, so picture row 237 of 240 is stored row 2.
    const uint8_t* source = f.sample.data() + (f.height - 1 - sy) * pitch;
    uint8_t* row = view.pixels + static_cast<size_t>(y) * view.pitch;
    for (int32_t x = 0; x < view.width; x++) {
      const uint8_t* p = source + 3 * (static_cast<int64_t>(x) * f.width / view.width);
      row[3 * x] = p[0], row[3 * x + 1] = p[1], row[3 * x + 2] = p[2];
    }
  }
  r->frames_drawn++;  // the drawing-complete count
}

// Pops the flag, the bitmap and the name; the channel stays below. 0 with
// the bitmap made a DIB's, 1 for nil as the result, or a failure code.
int TakeCreationArguments(Machine* m, const char* native, std::string* name, int32_t* bitmap_id) {
  MachineInterface* k = MediaKernel();
  // Arguments come off last first, and the flag's value is not used. All three are popped before
  // any check, so on every nil result only the channel is left to answer over.
  k->StackPull(m);
  Value bitmap = k->StackPull(m);
  Value name_value = k->StackPull(m);
  if (!ValueIsRef(bitmap)) return 1;
  Value record = k->BlockGetField(m, RefBlock(bitmap), Handle2DRecord);
  if (!ValueIsRef(record)) return 1;
  const auto* words = reinterpret_cast<const int32_t*>(k->BlockData(m, RefBlock(record)));
  // MoviesTask writes three bytes per pixel, so only 24-bit bitmaps are taken, and the id must be
  // nonzero because drawing finds the bitmap by it.
  if (words[BitmapBitsPerPixel] != 24 || words[BitmapId] == 0) return 1;
  LogMedia(LogInfo, "%s : Good bitmap handler...\n", native);
  *bitmap_id = words[BitmapId];
  // A bitmap without a DIB is handed to the script function _DIBbitmap. The name is pushed below
  // the call's argument, so the stack keeps it while the function runs, and it is pulled back
  // after the result.
  if (words[BitmapDib] == 0) {
    Value dib = k->SystemEnvFind(m, "_DIBbitmap");
    int rc = -1;
    if (dib != kNil && k->StackPush(m, name_value) == 0 && k->StackPush(m, bitmap) == 0 && k->StackPush(m, dib) == 0)
      rc = k->CallFunctionValue(m);
    // Only 1 means the call succeeded. Other non-negative codes become -1, since a 1 returned from
    // here would mean a nil result.
    if (rc != 1) {
      LogMedia(LogAlways, "\n_QTCreateMovieBmp : error interpreting _DIBbitmap");
      return rc < 0 ? rc : -1;
    }
    Value made = k->StackPull(m);
    name_value = k->StackPull(m);
    if (made == kNil) return 1;
  }
  if (!ValueIsRef(name_value)) return 1;
  *name = k->StringData(m, RefBlock(name_value));
  // Names of up to 259 characters pass; 260 or more give nil.
  return name->size() >= kNameBuffer ? 1 : 0;
}

// The movie of the name made, value pushed and object created; its code.
int CreateMovie(Machine* m, const char* native, bool url) {
  MachineInterface* k = MediaKernel();
  std::string name;
  int32_t bitmap_id = 0;
  int rc = TakeCreationArguments(m, native, &name, &bitmap_id);
  // Negative codes go back to the machine as failures, while 1 becomes nil in the channel's place.
  if (rc != 0) return rc < 0 ? rc : MediaArgs(m, 1).Answer(kNil);
  if (url && !QuickTimeUrlAccepted(name.c_str())) return MediaArgs(m, 1).Answer(kNil);
  auto* r = new (std::nothrow) QuickTimeMovieRecord;
  if (r == nullptr) return MediaArgs(m, 1).Answer(kNil);
  r->bitmap_id = bitmap_id;
  r->movie = std::make_unique<FilterGraph>();
  r->frame = std::make_unique<LatestFrame>();
  // The renderer joins before the file is rendered so that SetMediaType can record the picture
  // size, which box copies below. Without a video type the size stays 0 by 0.
  r->movie->AddRenderer(r->frame.get());
  if (r->movie->RenderFile(name) < 0) {
    LogMedia(LogInfo, "%s : only local movie files open: %s\n", native, name.c_str());
    DisposeQuickTimeMovie(r);
    delete r;
    return MediaArgs(m, 1).Answer(kNil);
  }
  r->box[2] = static_cast<int16_t>(r->frame->height);
  r->box[3] = static_cast<int16_t>(r->frame->width);
  // The movie runs from creation, without waiting for _QTPlayMovie.
  r->movie->Run();
  r->handle = AddressTableAdd(r);
  int32_t block = k->BlockAllocZero(m, 1, 0);
  // Nothing on the machine refers to the record yet, so it has to be freed here.
  if (block < 0) {
    DisposeQuickTimeMovie(r);
    AddressTableRemove(r->handle);
    delete r;
    return -1;
  }
  *reinterpret_cast<uint32_t*>(k->BlockData(m, block)) = r->handle;
  if (k->StackPush(m, 2 * block + 1) != 0) return -1;
  // The address-table handle doubles as the object's handle, which is how _QTDestroyMovie names it
  // to the kernel.
  return k->ObjectCreate(m, g_type, static_cast<int32_t>(r->handle), -1, 0);
}

int Native__QTCreateMovieBmp(Machine* m) { return CreateMovie(m, "_QTCreateMovieBmp", false); }
int Native__QTCreateStreamMovieBmp(Machine* m) { return CreateMovie(m, "_QTCreateStreamMovieBmp", true); }

int Native__QTProcessMovie(Machine* m) {
  MediaArgs args(m, 1);
  QuickTimeMovieRecord* r = RecordOf(m, args[0]);
  if (r == nullptr) return args.Answer(kNil);
  if (r->movie) MoviesTask(m, r);
  bool drawn = r->frames_drawn > r->frames_reported;
  if (drawn) r->frames_reported = r->frames_drawn;
  return args.Answer(IntValue(drawn ? 1 : 0));
}

// Natives whose result is their movie argument, whatever happens.
template <typename Act>
int OnMovie(Machine* m, int32_t count, Act act) {
  MediaArgs args(m, count);
  if (QuickTimeMovieRecord* r = MovieOf(m, args[0])) act(r, args);
  return args.Answer(args[0]);
}

int Native__QTStopMovie(Machine* m) {
  // The graph is paused, not stopped; Stop is left to disposal.
  return OnMovie(m, 1, [](QuickTimeMovieRecord* r, const MediaArgs&) { r->movie->Pause(); });
}

int Native__QTPlayMovie(Machine* m) {
  return OnMovie(m, 1, [](QuickTimeMovieRecord* r, const MediaArgs&) { r->movie->Run(); });
}

int Native__QTSetMovieVolume(Machine* m) {
  return OnMovie(m, 2, [](QuickTimeMovieRecord* r, const MediaArgs& args) {
    int32_t v = QuickTimeVolume(ValueInt(args[1]));
    // Attenuation is in hundredths of a decibel. Script volume 500 becomes 128 of 256, and 2000 x
    // log10(0.5) gives -602. Zero and below go straight to silence, as they have no logarithm, and
    // volumes above full are held to 0.
    int32_t attenuation =
        v <= 0 ? kGraphSilence
               : std::max(kGraphSilence, std::min(0, static_cast<int32_t>(2000.0 * std::log10(v / 256.0))));
    r->movie->PutVolume(attenuation);
  });
}

int Native__QTSetMovieTime(Machine* m) {
  return OnMovie(m, 2, [](QuickTimeMovieRecord* r, const MediaArgs& args) {
    // Widened before multiplying, since 32 bits would overflow beyond 214,748 ms.
    r->movie->SetCurrentPosition(static_cast<int64_t>(ValueInt(args[1])) * kUnitsPerMs);
  });
}

int Native__QTForwardOneFrame(Machine* m) {
  // Every frame of the platform's movies starts a sample, so both modes
  // step to the next frame.
  return OnMovie(m, 2, [](QuickTimeMovieRecord* r, const MediaArgs&) {
    int64_t current = 0, stop = 0;
    if (r->movie->GetPositions(&current, &stop) < 0) return;
    int64_t frame = r->movie->FrameUnits();
    // Rounds down to the current frame's start, then adds one frame. With frames of 400,000 units,
    // position 1,000,000 goes to 1,200,000, and never past the end.
    r->movie->SetCurrentPosition(std::min(stop, (current / frame + 1) * frame));
  });
}

int Native__QTDestroyMovie(Machine* m) {
  MediaArgs args(m, 1);
  QuickTimeMovieRecord* r = RecordOf(m, args[0]);
  // The kernel runs ReleaseQuickTimeObject, which clears word 0, so destroying the same movie
  // again finds no record and does nothing.
  if (r != nullptr) MediaKernel()->ObjectDestroyByHandle(m, g_type, static_cast<int32_t>(r->handle));
  return args.Answer(args[0]);
}

int Native__QTIsMovieDone(Machine* m) {
  MediaArgs args(m, 1);
  QuickTimeMovieRecord* r = MovieOf(m, args[0]);
  int64_t current = 0, stop = 0;
  // Nil means no movie or no readable position, as distinct from 0 for a movie still playing.
  if (r == nullptr || r->movie->GetPositions(&current, &stop) < 0) return args.Answer(kNil);
  return args.Answer(IntValue(current >= stop ? 1 : 0));
}

// [a b] as the result.
int AnswerPair(Machine* m, const MediaArgs& args, int32_t a, int32_t b) {
  MachineInterface* k = MediaKernel();
  if (k->StackPush(m, IntValue(a)) != 0 || k->StackPush(m, IntValue(b)) != 0 || k->StackPush(m, IntValue(2)) != 0 ||
      k->StackMakeTuple(m) != 0)
    return -1;
  // The tuple comes off before Answer, which counts from the stack top and needs the arguments
  // where the native found them.
  Value tuple = k->StackPull(m);
  return args.Answer(tuple);
}

// [position time scale] of the movie: its end (duration) or its time.
int AnswerMovieTime(Machine* m, bool duration) {
  MediaArgs args(m, 1);
  QuickTimeMovieRecord* r = MovieOf(m, args[0]);
  int64_t current = 0, stop = 0;
  if (r == nullptr || r->movie->GetPositions(&current, &stop) < 0) return args.Answer(kNil);
  // Fractions of a millisecond are dropped: 83,456,789 units answer [8345 1000].
  return AnswerPair(m, args, static_cast<int32_t>((duration ? stop : current) / kUnitsPerMs), kTimeScale);
}

int Native__QTGetMovieDuration(Machine* m) { return AnswerMovieTime(m, true); }
int Native__QTGetMovieTime(Machine* m) { return AnswerMovieTime(m, false); }

int Native__QTGetMovieSize(Machine* m) {
  MediaArgs args(m, 1);
  QuickTimeMovieRecord* r = MovieOf(m, args[0]);
  if (r == nullptr) return args.Answer(kNil);
  // Width goes first, then height, as recorded at opening.
  return AnswerPair(m, args, r->box[3], r->box[2]);
}

// Each native row gives name, argument count, function and script type. The count must agree with
// what the native takes off the stack: the creation natives pop three values and answer over the
// fourth.
const NativeRecord kQuickTimeRows[] = {
    {"_QTCreateMovieBmp", 4, Native__QTCreateMovieBmp, "fun [Chn P ObjBitmap I] QTMovie"},
    {"_QTCreateStreamMovieBmp", 4, Native__QTCreateStreamMovieBmp, "fun [Chn S ObjBitmap I] QTMovie"},
    {"_QTProcessMovie", 1, Native__QTProcessMovie, "fun [QTMovie] I"},
    {"_QTStopMovie", 1, Native__QTStopMovie, "fun [QTMovie] QTMovie"},
    {"_QTPlayMovie", 1, Native__QTPlayMovie, "fun [QTMovie] QTMovie"},
    {"_QTIsMovieDone", 1, Native__QTIsMovieDone, "fun [QTMovie] I"},
    {"_QTSetMovieVolume", 2, Native__QTSetMovieVolume, "fun [QTMovie I] QTMovie"},
    {"_QTGetMovieDuration", 1, Native__QTGetMovieDuration, "fun [QTMovie] [I I]"},
    {"_QTGetMovieTime", 1, Native__QTGetMovieTime, "fun [QTMovie] [I I]"},
    {"_QTSetMovieTime", 2, Native__QTSetMovieTime, "fun [QTMovie I] QTMovie"},
    {"_QTGetMovieSize", 1, Native__QTGetMovieSize, "fun [QTMovie] [I I]"},
    {"_QTForwardOneFrame", 2, Native__QTForwardOneFrame, "fun [QTMovie I] QTMovie"},
    {"_QTDestroyMovie", 1, Native__QTDestroyMovie, "fun [QTMovie] QTMovie"},
    {"QTMovie", -3, NativeWord(), nullptr},
};

}  // namespace

// The fraction is cut off: 500 gives 128 and 1000 gives 256.
int32_t QuickTimeVolume(int32_t volume) { return static_cast<int32_t>(static_cast<float>(volume) * 0.256f); }

bool QuickTimeUrlAccepted(const char* url) {
  for (const char* scheme : {"http://", "ftp://", "file://", "rtsp://"})
    if (strncasecmp(url, scheme, std::char_traits<char>::length(scheme)) == 0) return true;
  return false;
}

int RegisterQuickTimePackage(Machine* m, MachineInterface* kernel) {
  SetMediaKernel(kernel);
  int result = PackageRegisterRows(kernel, m, "QuickTime-1.0.pkg", kQuickTimeRows,
                                   sizeof kQuickTimeRows / sizeof kQuickTimeRows[0]);
  // Registering the destructor with the type is what ties a movie object's end to the release of
  // its record.
  g_type = kernel->ObjectTypeRegister(0, 0, ReleaseQuickTimeObject, "QuickTimeObj");
  // TargetBitmap needs this type to find bitmaps by id.
  g_bitmap_type = kernel->ObjectTypeFind(kBitmapObjectTypeName);
  return result;
}
