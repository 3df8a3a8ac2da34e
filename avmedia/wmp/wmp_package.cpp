/*
 * Lets scripts create, control and draw movie streams, each a heap record reached through an
 * address-table handle in the script's value. Creation wires a renderer into a graph, renders the
 * name and starts it; the control natives then look the record up again on each call. Frames,
 * states and graph events come back as window messages carrying the stream's id, and their
 * handlers run the script's reflexes or post further states. Registration has to come first, as it
 * sets the kernel, the message ids and the object type that the rest uses.
 */
#include "wmp_package.h"

#include <cmath>
#include <cstring>
#include <string>

#include "pixels.h"
#include "platform/handles/address_table.h"
#include "platform/media/filter_graph.h"
#include "plugin.h"
#include "texture_renderer.h"

namespace {

// Shared by all streams of the process and filled in by RegisterWmpPackage.
struct WmpGlobals {
  int32_t type = -1;  // "OBJTYPEWMP"
  uint32_t frame_message = 0;
  uint32_t state_message = 0;
  uint32_t graph_message = 0;
  int32_t next_id = 248;
};
WmpGlobals g_wmp;

// Names have to be shorter than this, so 259 bytes is the longest accepted.
constexpr int32_t kNameBuffer = 260;
// Graph positions count units of 100 nanoseconds while scripts use milliseconds: 1500 ms is
// 15,000,000 units.
constexpr int64_t kUnitsPerMs = 10000;

// The record behind a stream value; null for nil or a destroyed stream.
WmpStreamRecord* RecordOf(Machine* m, Value stream) {
  uint32_t* words = StreamWords(m, stream);
  return words == nullptr ? nullptr : AddressTableGetAs<WmpStreamRecord>(words[0]);
}

// The record of a live stream object of the machine by its id; null once
// the stream is gone, so late messages touch nothing.
WmpStreamRecord* RecordOfId(Machine* m, int32_t id) {
  MachineInterface* k = MediaKernel();
  int32_t object = k->ObjectFindByHandle(m, g_wmp.type, id);
  if (object < 0) return nullptr;
  WmpStreamRecord* r = RecordOf(m, k->BlockGetField(m, object, 0));
  // The value found through the object must still lead to a record with the same machine and id
  // before a message may act on it.
  return r != nullptr && r->machine == m && r->id == id ? r : nullptr;
}

// Also takes half-built records from a failed creation, hence the tests for graph and renderer.
// The graph is stopped and its notifications are turned off before anything is freed, so no new
// event is sent for a stream that is going away.
int FreeWmpStream(WmpStreamRecord* r) {
  if (r->graph && r->renderer) r->renderer->StopGraph(r->graph.get());
  if (r->graph) r->graph->SetNotifyWindow(0, g_wmp.graph_message, 0);
  // The graph goes first: it drops what its player still had queued.
  r->graph.reset();
  // The graph was given a plain pointer to the renderer, so the renderer must outlive it; the
  // renderer in turn writes into the frame buffer, which is therefore deleted after both.
  r->renderer.reset();
  delete[] r->frame_buffer;
  AddressTableRemove(r->handle);
  delete r;
  return 0;
}

// The release callback of the object type. When no record is left behind the value there is
// nothing to free, and it reports success.
int ReleaseWmpStreamObject(Machine* m, int32_t, Value value) {
  auto* r = TakeStreamRecord<WmpStreamRecord>(m, value);
  return r == nullptr ? 0 : FreeWmpStream(r);
}

// Logs the step's failure, frees what was made and leaves nil.
int CreationFailed(Machine* m, WmpStreamRecord* r, const char* message, int32_t hr) {
  FreeWmpStream(r);
  Failed(hr, message);
  return MediaArgs(m, 2).Answer(kNil);
}

// Stack: channel, name; the new stream in the channel's place, or nil.
int CreateWmpStream(Machine* m) {
  // Both arguments are still on the stack while the stream is built. Failures up to the render
  // answer nil; those of the notify window, the volume or the first run are tolerated and the
  // stream is still returned.
  MachineInterface* k = MediaKernel();
  MediaArgs args(m, 2);
  Value name_value = args[1];
  if (!ValueIsRef(name_value)) return args.Answer(kNil);
  std::string name = k->StringData(m, RefBlock(name_value));
  if (name.size() >= kNameBuffer) {
    // Shortened it would name another file.
    LogMedia(LogDebug, "\nWARNING >>> Name too long for the filter graph (%zu bytes)", name.size());
    return args.Answer(kNil);
  }
  auto* r = new (std::nothrow) WmpStreamRecord;
  if (r == nullptr) return args.Answer(kNil);
  // Entered before any step that can fail, because FreeWmpStream removes the handle in every case.
  r->handle = AddressTableAdd(r);
  r->id = g_wmp.next_id++;
  r->machine = m;
  r->attenuation = GraphAttenuation(r->volume);
  r->remote = WmpNameIsRemote(name.c_str()) ? 1 : 0;
  r->graph = std::make_unique<FilterGraph>();
  r->renderer = std::make_unique<CTextureRenderer>();
  // Has to precede AddRenderer and the render, during which the media type may be set and the
  // buffer allocated.
  r->renderer->SetStreamRecord(r);
  int32_t hr = r->graph->AddRenderer(r->renderer.get());
  if (hr < 0) return CreationFailed(m, r, "\nWARNING >>> Could not add Texture renderer filter in graph builder", hr);
  // Not the name: a URL can carry a user name and password.
  if (r->remote) LogMedia(LogDebug, "\nWARNING >>> Only local files are played");
  hr = r->renderer->RenderMediaFile(r->graph.get(), name);
  if (hr < 0) return CreationFailed(m, r, "\nWARNING >>> Could not render file of the filter graph", hr);
  // The id given here comes back as the message's lparam, which is where HandleWmpGraphMessage
  // looks for it.
  hr = r->graph->SetNotifyWindow(MediaMainWindow(), g_wmp.graph_message, r->id);
  Failed(hr, "\nWARNING >>> Could not Notify Vesk Window for WM_GRAPHNOTIFY message");  // creation goes on
  PostWmpState(r->id, kWmpOnOpened);
  hr = r->graph->PutVolume(r->attenuation);
  Failed(hr, "\nWARNING >>> Could not set the volume of the filter graph");  // creation goes on
  // The result is not checked: if the run fails the renderer stays in its earlier state, and
  // wmpPlay can try again.
  r->renderer->RunGraph(r->graph.get());
  // Until the value is on the stack nothing but this function knows the record, so a failed push
  // has to free it here.
  if (PushStreamValue(m, r->handle) != 0) {
    FreeWmpStream(r);
    return -1;
  }
  LogMedia(LogDebug, "wmp started %d\n", r->id);
  return k->ObjectCreate(m, g_wmp.type, r->id, -1, 0);
}

int Native_wmpCreate(Machine* m) { return CreateWmpStream(m); }

int Native_wmpCreateFromFile(Machine* m) {
  // A nil file is answered before MakeFileUrl, which works on the stack; afterwards creation goes
  // on as for a name given directly.
  if (MediaKernel()->StackPeek(m, 0) == kNil) return MediaArgs(m, 2).Answer(kNil);
  int rc = MakeFileUrl(m);
  return rc != 0 ? rc : CreateWmpStream(m);
}

int Native_wmpDestroy(Machine* m) { return DestroyStream(m, g_wmp.type); }

// On -2 the stream, lowest of the three arguments, is answered unchanged; other results are passed
// on. Reflex 0 is the one HandleWmpFrameMessage calls and 1 the one HandleWmpStateMessage calls.
int SetReflex(Machine* m, int32_t reflex) {
  MachineInterface* k = MediaKernel();
  int rc = k->ObjectSetReflex(m, g_wmp.type, reflex);
  return rc == -2 ? MediaArgs(m, 3).Answer(k->StackPeek(m, 2)) : rc;
}

int Native_wmpSetCbImage(Machine* m) { return SetReflex(m, 0); }
int Native_wmpSetCbState(Machine* m) { return SetReflex(m, 1); }

// The live record of a control native's first argument, or null.
WmpStreamRecord* Controlled(Machine* m, const MediaArgs& args) {
  WmpStreamRecord* r = RecordOf(m, args[0]);
  return r != nullptr && r->graph && r->renderer ? r : nullptr;
}

// Nil stands for both a missing stream and a failed step. A stream already in the wanted state
// answers 0, since the step then succeeds without calling the graph.
int AnswerStep(const MediaArgs& args, WmpStreamRecord* r, int (CTextureRenderer::*step)(FilterGraph*)) {
  if (r == nullptr) return args.Answer(kNil);
  return args.Answer(((*r->renderer).*step)(r->graph.get()) == 0 ? IntValue(0) : kNil);
}

int Native_wmpPause(Machine* m) {
  MediaArgs args(m, 1);
  return AnswerStep(args, Controlled(m, args), &CTextureRenderer::PauseGraph);
}

int Native_wmpPlay(Machine* m) {
  MediaArgs args(m, 1);
  return AnswerStep(args, Controlled(m, args), &CTextureRenderer::RunGraph);
}

// Stopping also rewinds, so the next play starts from the beginning. The stop state is posted only
// when both steps succeeded, and again on a stream that was already stopped.
int Native_wmpStop(Machine* m) {
  MediaArgs args(m, 1);
  WmpStreamRecord* r = Controlled(m, args);
  if (r == nullptr || r->renderer->StopGraph(r->graph.get()) != 0) return args.Answer(kNil);
  int32_t hr = r->graph->SetCurrentPosition(0);
  if (Failed(hr, "\nWARNING >>> Could not seek the filter graph")) return args.Answer(kNil);
  PostWmpState(r->id, kWmpOnStop);
  return args.Answer(IntValue(0));
}

// Current and stop positions, logged on failure.
bool Positions(WmpStreamRecord* r, int64_t* current, int64_t* stop) {
  return !Failed(r->graph->GetPositions(current, stop),
                 "\nWARNING >>> Could not get current position and stop position of the stream");
}

int Native_wmpSeek(Machine* m) {
  MediaArgs args(m, 2);
  WmpStreamRecord* r = RecordOf(m, args[0]);
  int64_t current = 0, stop = 0;
  if (r == nullptr || !r->graph || !Positions(r, &current, &stop)) return args.Answer(kNil);
  // Widened before multiplying: 300,000 ms, five minutes, is 3,000,000,000 units and would
  // overflow 32 bits.
  int64_t target = static_cast<int64_t>(ValueInt(args[1])) * kUnitsPerMs;
  // The stop position itself is a valid target; negative times and times past the end answer nil
  // and leave the position alone.
  if (target < 0 || target > stop) return args.Answer(kNil);
  int32_t hr = r->graph->SetCurrentPosition(target);
  if (Failed(hr, "\nWARNING >>> Could not seek the filter graph")) return args.Answer(kNil);
  return args.Answer(IntValue(0));
}

int Native_wmpIsSeekable(Machine* m) {
  MediaArgs args(m, 1);
  WmpStreamRecord* r = RecordOf(m, args[0]);
  if (r == nullptr || !r->graph) return args.Answer(kNil);
  // Local files count as seekable without asking the graph.
  if (r->remote == 0) return args.Answer(IntValue(1));
  uint32_t caps = kGraphAllSeekingCaps;
  int32_t hr = r->graph->CheckCapabilities(&caps);
  if (Failed(hr, "\nWARNING >>> Could not check seeking capabilities of the stream")) return args.Answer(IntValue(0));
  // kFalse means that only some of the capabilities asked for are present, and that still counts
  // as seekable.
  return args.Answer(IntValue(hr == graph_result::kOk || hr == graph_result::kFalse ? 1 : 0));
}

int Native_wmpSetVolume(Machine* m) {
  MediaArgs args(m, 2);
  int32_t percent = VolumePercent(args[1]);
  WmpStreamRecord* r = RecordOf(m, args[0]);
  if (r == nullptr || !r->graph) return args.Answer(kNil);
  int32_t attenuation = GraphAttenuation(percent);
  int32_t hr = r->graph->PutVolume(attenuation);
  if (Failed(hr, "\nWARNING >>> Could not set volume of the filter graph")) return args.Answer(kNil);
  // The record changes only after the graph took the volume, so a failure keeps the old values.
  // Setting a volume makes the stream audible, which is why it also ends a mute.
  r->attenuation = attenuation;
  r->volume = percent;
  r->muted = 0;
  return args.Answer(IntValue(0));
}

int Native_wmpSetMute(Machine* m) {
  MediaArgs args(m, 2);
  WmpStreamRecord* r = RecordOf(m, args[0]);
  if (r == nullptr || !r->graph) return args.Answer(kNil);
  // Anything but the integer 0 mutes. The stored attenuation and volume stay as they are, so
  // unmuting restores the earlier loudness and wmpGetVolume reports the same number meanwhile.
  r->muted = args[1] == IntValue(0) ? 0 : 1;
  int32_t hr = r->graph->PutVolume(r->muted ? kGraphSilence : r->attenuation);
  if (Failed(hr, "\nWARNING >>> Could not set mute of the filter graph")) return args.Answer(kNil);
  return args.Answer(IntValue(0));
}

int Native_wmpGetVolume(Machine* m) {
  MediaArgs args(m, 1);
  WmpStreamRecord* r = RecordOf(m, args[0]);
  return args.Answer(r == nullptr ? kNil : IntValue(r->volume));
}

int Native_wmpGetMute(Machine* m) {
  MediaArgs args(m, 1);
  WmpStreamRecord* r = RecordOf(m, args[0]);
  return args.Answer(r == nullptr ? kNil : IntValue(r->muted));
}

int Native_wmpGetPosLength(Machine* m) {
  MachineInterface* k = MediaKernel();
  MediaArgs args(m, 1);
  WmpStreamRecord* r = RecordOf(m, args[0]);
  int64_t current = 0, stop = 0;
  if (r == nullptr || !r->graph || !Positions(r, &current, &stop)) return args.Answer(kNil);
  int rc = k->StackPush(m, IntValue(static_cast<int32_t>(current / kUnitsPerMs)));
  if (rc == 0) rc = k->StackPush(m, IntValue(static_cast<int32_t>(stop / kUnitsPerMs)));
  // The element count goes on top of the two values, as StackMakeTuple needs it: current, stop, 2
  // becomes [current stop]. The tuple is then pulled off so that Answer finds the arguments on top
  // again.
  if (rc == 0) rc = k->StackPush(m, IntValue(2));
  if (rc == 0) rc = k->StackMakeTuple(m);
  if (rc != 0) return rc;
  Value tuple = k->StackPull(m);
  return args.Answer(tuple);
}

// The bitmap is answered in every case; without a stream, a readable bitmap or a converted frame
// it is returned undrawn.
int Native_wmpBlit(Machine* m) {
  MediaArgs args(m, 2);
  WmpStreamRecord* r = RecordOf(m, args[1]);
  BitmapView view;
  if (r == nullptr || ReadBitmapBuffer(m, &view, args[0]) != 0 || r->frame_buffer == nullptr || !r->has_frame ||
      view.width <= 0 || view.height <= 0)
    return args.Answer(args[0]);
  // Nearest source pixel in 8.8 fixed point.
  int64_t step_x = (static_cast<int64_t>(r->frame_width) << 8) / view.width;
  int64_t step_y = (static_cast<int64_t>(r->frame_height) << 8) / view.height;
  uint8_t* row = view.pixels;
  int64_t sy = 0;
  for (int32_t y = 0; y < view.height; y++, sy += step_y, row += view.pitch) {
    const uint16_t* source = r->frame_buffer + (sy >> 8) * r->frame_width;
    int64_t sx = 0;
    for (int32_t x = 0; x < view.width; x++, sx += step_x)
      SplitRgb555(source[sx >> 8], &row[3 * x + 2], &row[3 * x + 1], &row[3 * x]);
  }
  return args.Answer(args[0]);
}

int HandleWmpFrameMessage(Machine* m, uint32_t, uint32_t, uint32_t wparam, int32_t, int32_t*) {
  MachineInterface* k = MediaKernel();
  auto id = static_cast<int32_t>(wparam);
  if (RecordOfId(m, id) == nullptr) return 0;
  // frame_pending is cleared below even when there is no reflex to call; otherwise the renderer
  // would never post another frame for this stream.
  if (k->ReflexBegin(m, g_wmp.type, id, 0) == 0)
    k->ReflexCall(m, 0);
  else
    LogMedia(LogDebug, "\nCan not call reflex blit function");
  // The reflex may have destroyed the stream.
  if (WmpStreamRecord* r = RecordOfId(m, id)) r->frame_pending = 0;
  return 0;
}

int HandleWmpStateMessage(Machine* m, uint32_t, uint32_t, uint32_t wparam, int32_t lparam, int32_t*) {
  MachineInterface* k = MediaKernel();
  if (k->ReflexBegin(m, g_wmp.type, static_cast<int32_t>(wparam), 1) != 0) return 0;
  // lparam already is a script value, tagged by PostWmpState, and is pushed as it stands. With the
  // count 1 it becomes a one-element tuple, the form in which the reflex receives its WmpState.
  if (k->StackPush(m, lparam) != 0 || k->StackPush(m, IntValue(1)) != 0 || k->StackMakeTuple(m) != 0) return 0;
  k->ReflexCall(m, 1);
  return 0;
}

// Translates one graph event per message into a stream state. The id is in lparam here, unlike the
// other two messages, which carry it in wparam.
int HandleWmpGraphMessage(Machine* m, uint32_t, uint32_t, uint32_t, int32_t lparam, int32_t*) {
  WmpStreamRecord* r = RecordOfId(m, lparam);
  if (r == nullptr || !r->graph) return 0;
  int32_t code = 0;
  intptr_t param1 = 0, param2 = 0;
  int32_t hr = r->graph->GetEvent(&code, &param1, &param2, 0);
  if (Failed(hr, "\nWARNING >>> Could not get event of the filter graph")) return 0;
  switch (code) {
    case kGraphEventComplete: PostWmpState(r->id, kWmpOnClosed); break;
    // param1 tells start from end: nonzero while buffering goes on, zero once it is over and play
    // begins. The opening event below works the same way, from contacting to opened.
    case kGraphEventBufferingData: PostWmpState(r->id, param1 != 0 ? kWmpBuffering : kWmpOnBegin); break;
    case kGraphEventPaused: PostWmpState(r->id, kWmpOnPause); break;
    case kGraphEventOpeningFile: PostWmpState(r->id, param1 != 0 ? kWmpContacting : kWmpOnOpened); break;
    default: break;
  }
  return 0;
}

#define TYPE_ROW(name) \
  { #name, -3, NativeWord(), nullptr }
#define STATE_ROW(name, tag) \
  { #name, -6, NativeWord(IntValue(tag)), "fun [] WmpState" }
// The number after a native's name has to agree with the arguments its function takes through
// MediaArgs, and the text gives the type scripts see. State rows carry their tag as a value
// instead of a function.
const NativeRecord kWmpRows[] = {
    TYPE_ROW(WmpState),
    STATE_ROW(WMP_BUFFERING, kWmpBuffering),
    STATE_ROW(WMP_CONTACTING, kWmpContacting),
    STATE_ROW(WMP_ONBEGIN, kWmpOnBegin),
    STATE_ROW(WMP_ONPAUSE, kWmpOnPause),
    STATE_ROW(WMP_ONSTOP, kWmpOnStop),
    STATE_ROW(WMP_ONCLOSED, kWmpOnClosed),
    STATE_ROW(WMP_ONOPENED, kWmpOnOpened),
    TYPE_ROW(WmpStream),
    {"wmpCreate", 2, Native_wmpCreate, "fun[Chn S] WmpStream"},
    {"wmpDestroy", 1, Native_wmpDestroy, "fun[WmpStream] I"},
    {"wmpBlit", 2, Native_wmpBlit, "fun[ObjBitmap WmpStream] ObjBitmap"},
    {"wmpSetCbImage", 3, Native_wmpSetCbImage, "fun [WmpStream fun [WmpStream u0] u1 u0] WmpStream"},
    {"wmpSetCbState", 3, Native_wmpSetCbState, "fun [WmpStream fun [WmpStream u0 WmpState] u1 u0] WmpStream"},
    {"wmpPause", 1, Native_wmpPause, "fun[WmpStream] I"},
    {"wmpPlay", 1, Native_wmpPlay, "fun[WmpStream] I"},
    {"wmpStop", 1, Native_wmpStop, "fun[WmpStream] I"},
    {"wmpSeek", 2, Native_wmpSeek, "fun[WmpStream I] I"},
    {"wmpIsSeekable", 1, Native_wmpIsSeekable, "fun[WmpStream] I"},
    {"wmpSetVolume", 2, Native_wmpSetVolume, "fun[WmpStream I] I"},
    {"wmpSetMute", 2, Native_wmpSetMute, "fun[WmpStream I] I"},
    {"wmpGetVolume", 1, Native_wmpGetVolume, "fun[WmpStream] I"},
    {"wmpGetMute", 1, Native_wmpGetMute, "fun[WmpStream] I"},
    {"wmpGetPosLength", 1, Native_wmpGetPosLength, "fun[WmpStream] [I I]"},
    {"wmpCreateFromFile", 2, Native_wmpCreateFromFile, "fun[Chn P] WmpStream"},
};
#undef TYPE_ROW
#undef STATE_ROW

}  // namespace

bool WmpNameIsRemote(const char* name) {
  // The first character is tested so that an empty name is not read past its end.
  if (name[0] != '\0' && name[1] == ':') return false;
  const char capitals[] = "FILE";
  char first[4] = {};
  for (int i = 0; i < 4 && name[i] != '\0'; i++)
    first[i] = name[i] == capitals[i] ? static_cast<char>(name[i] + ('a' - 'A')) : name[i];
  return std::strncmp(first, "file", 4) != 0;
}

void LogHresult(int32_t hr) {
  LogMedia(LogDebug, "\nWARNING >>> ERROR =  %s (hr=0x%x)\n", GraphResultName(hr), static_cast<uint32_t>(hr));
}

bool Failed(int32_t hr, const char* message) {
  // Results above zero, such as kFalse, pass as success and log nothing.
  if (hr >= 0) return false;
  LogMedia(LogDebug, "%s", message);
  LogHresult(hr);
  return true;
}

void PostWmpState(int32_t id, WmpStateTag tag) {
  // Posted, not sent, so the script's reflex runs later from the message loop and not inside the
  // native or graph call that reports the state.
  WndPost(MediaMainWindow(), g_wmp.state_message, static_cast<uintptr_t>(id), IntValue(tag));
}

void PostWmpFrame(int32_t id) { WndPost(MediaMainWindow(), g_wmp.frame_message, static_cast<uintptr_t>(id), id); }

int RegisterWmpPackage(Machine* m, MachineInterface* kernel) {
  // The handlers and natives fetch the kernel through MediaKernel, so it is set before any of them
  // can be called.
  SetMediaKernel(kernel);
  g_wmp.frame_message = static_cast<uint32_t>(kernel->WindowMessageNewId());
  kernel->WindowMessageHook(g_wmp.frame_message, HandleWmpFrameMessage);
  g_wmp.state_message = static_cast<uint32_t>(kernel->WindowMessageNewId());
  kernel->WindowMessageHook(g_wmp.state_message, HandleWmpStateMessage);
  g_wmp.graph_message = static_cast<uint32_t>(kernel->WindowMessageNewId());
  kernel->WindowMessageHook(g_wmp.graph_message, HandleWmpGraphMessage);
  g_wmp.next_id = 248;
  int result = PackageRegisterRows(kernel, m, "WMP-1.0.pkg", kWmpRows, sizeof kWmpRows / sizeof kWmpRows[0]);
  // The outcome of this step is not part of the result, which reports only the registration of the
  // rows.
  g_wmp.type = kernel->ObjectTypeRegister(2, 0, ReleaseWmpStreamObject, "OBJTYPEWMP");
  return result;
}
