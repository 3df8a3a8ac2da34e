/*
 * Answers the script's REAL natives on top of the Real player core. RegisterRealPackage hands the
 * kernel the table of natives and the object type; creating a stream then loads the engine if
 * needed, takes the script's arguments, builds a player with its client context and opens the URL.
 * Stream values carry an address-table handle, from which the playback and volume natives find the
 * record, make one call on the player and answer nil when there is none. A failed build and the
 * object type's destructor both end in FreeRealStream, which accepts a half-built record. The
 * engine in g_real outlives streams and machines.
 */
#include "real/real_package.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/handles/address_table.h"
#include "plugin.h"
#include "real/client_objects.h"
#include "real/frame_blit.h"
#include "real/stand_in_core.h"

namespace {

// The plug-in has no free entry: the engine, made once for every machine of
// the process, is released when the kernel unloads the library.
struct RealGlobals {
  ~RealGlobals() {
    if (engine != nullptr) engine->Release();
  }
  // Set at the first load, so it also marks that loading was tried; RegisterRealPackage clears it.
  RealCreateEngineEntry create_engine = nullptr;
  // Holds one reference, dropped by the destructor.
  RealEngineApi* engine = nullptr;
  // The number ObjectCreate gets for the next stream, and which ReflexBegin later gets to find it.
  int32_t next_id = 123;
};
RealGlobals g_real;

constexpr uint8_t kHighestSeverity = 6;

// The record behind a stream value; null for nil or a destroyed stream.
RealStreamRecord* RecordOf(Machine* m, Value stream) {
  // The first word is an address-table handle, not a pointer; FreeRealStream removes it from the
  // table before it deletes the record.
  uint32_t* words = StreamWords(m, stream);
  return words == nullptr ? nullptr : AddressTableGetAs<RealStreamRecord>(words[0]);
}

// The record of a control native's stream while it has a player, or null.
RealStreamRecord* Controlled(Machine* m, Value stream) {
  RealStreamRecord* r = RecordOf(m, stream);
  return r != nullptr && r->player != nullptr ? r : nullptr;
}

// Works after a failure at any step, since FreeRealStream tests each field. Password and user name
// were already pulled, hence two arguments and not four.
int CreationFailed(Machine* m, RealStreamRecord* r, const char* message) {
  FreeRealStream(r);
  LogMedia(LogDebug, "%s", message);
  return MediaArgs(m, 2).Answer(kNil);  // the channel and the URL are left
}

// Returns 0, or the number of the failed step, which picks the message in kCreationFailures.
// Nothing is undone here: what was made stays in the record for FreeRealStream to release.
int CreateStep(RealStreamRecord* r) {
  r->context = new (std::nothrow) RealClientContext;
  if (r->context == nullptr) return 1;
  // A new object's count is 0, so this takes the record's own reference.
  r->context->AddRef();
  if (g_real.engine->CreatePlayer(&r->player_object) != kRealOk || r->player_object == nullptr) return 2;
  // A second reference to the same player, beside the one in player_object; each is released on
  // its own.
  r->player = RealAsk<RealPlayerApi>(r->player_object, kRealPlayerGuid);
  if (r->player == nullptr) return 2;
  r->context->Init(r->player_object, r);
  r->player->SetClientContext(r->context);
  r->error_sink_control = RealAsk<RealErrorSinkControlApi>(r->player_object, kRealErrorSinkControlGuid);
  // A player without error sink control is accepted. The sink has to be added before OpenUrl,
  // because a failed opening is reported only to the sinks present at that moment.
  if (r->error_sink_control != nullptr) {
    r->error_sink = RealAsk<RealUnknown>(r->context, kRealErrorSinkGuid);
    if (r->error_sink != nullptr) r->error_sink_control->AddErrorSink(r->error_sink, 0, kHighestSeverity);
  }
  r->audio_player = RealAsk<RealAudioPlayerApi>(r->player_object, kRealAudioPlayerGuid);
  return r->audio_player == nullptr ? 3 : 0;
}

// Indexed by CreateStep's result: 3, for a player without an audio interface, gives "error in
// opening audio". Entry 0 stands for success and is not read.
const char* const kCreationFailures[] = {
    "",
    "error in creating client context\n",
    "error in creating real player\n",
    "error in opening audio\n",
};

// Pushes nil as user name and as password, so that CreateRealStream finds the same four arguments
// as from REALcreateEx.
int Native_REALcreate(Machine* m) {
  MachineInterface* k = MediaKernel();
  int rc = k->StackPush(m, kNil);
  return rc != 0 ? rc : (rc = k->StackPush(m, kNil)) != 0 ? rc : CreateRealStream(m);
}

int Native_REALcreateEx(Machine* m) { return CreateRealStream(m); }

int Native_REALcreateFromFile(Machine* m) {
  if (MediaKernel()->StackPeek(m, 0) == kNil) return MediaArgs(m, 2).Answer(kNil);
  int rc = MakeFileUrl(m);
  return rc != 0 ? rc : Native_REALcreate(m);
}

int Native_REALdestroy(Machine* m) { return DestroyStream(m, RealObjectType()); }

// The reflex's extra value is on top, then the function, then the stream at depth 2.
int SetReflex(Machine* m, int32_t reflex) {
  MachineInterface* k = MediaKernel();
  if (Controlled(m, k->StackPeek(m, 2)) == nullptr) return MediaArgs(m, 3).Answer(kNil);
  int rc = k->ObjectSetReflex(m, RealObjectType(), reflex);
  // On -2 the stream replaces the three arguments as the answer; any other code goes back
  // unchanged.
  return rc == -2 ? MediaArgs(m, 3).Answer(k->StackPeek(m, 2)) : rc;
}

int Native_REALcbImage(Machine* m) { return SetReflex(m, 0); }
int Native_REALcbState(Machine* m) { return SetReflex(m, 1); }

// A player call whose answer is a flag or ignored (0).
int AnswerPlayer(Machine* m, int32_t count, int32_t (*call)(RealPlayerApi*, Value)) {
  MediaArgs args(m, count);
  RealStreamRecord* r = Controlled(m, args[0]);
  if (r == nullptr) return args.Answer(kNil);
  return args.Answer(IntValue(call(r->player, count > 1 ? args[1] : kNil)));
}

int Native_REALisDone(Machine* m) {
  return AnswerPlayer(m, 1, [](RealPlayerApi* p, Value) { return p->IsDone() ? 1 : 0; });
}
int Native_REALisLive(Machine* m) {
  return AnswerPlayer(m, 1, [](RealPlayerApi* p, Value) { return p->IsLive() ? 1 : 0; });
}
int Native_REALplay(Machine* m) {
  return AnswerPlayer(m, 1, [](RealPlayerApi* p, Value) { return p->Begin() * 0; });
}
int Native_REALpause(Machine* m) {
  return AnswerPlayer(m, 1, [](RealPlayerApi* p, Value) { return p->Pause() * 0; });
}
int Native_REALstop(Machine* m) {
  return AnswerPlayer(m, 1, [](RealPlayerApi* p, Value) { return p->Stop() * 0; });
}
// A nil time seeks to 0, the start.
int Native_REALseek(Machine* m) {
  return AnswerPlayer(m, 2, [](RealPlayerApi* p, Value time) {
    return p->Seek(static_cast<uint32_t>(time == kNil ? 0 : ValueInt(time))) * 0;
  });
}

// An audio volume call; nil without a stream or a volume object.
int AnswerVolume(Machine* m, int32_t count, int32_t argument, int32_t (*call)(RealAudioVolumeApi*, int32_t)) {
  MediaArgs args(m, count);
  RealStreamRecord* r = Controlled(m, args[0]);
  RealAudioVolumeApi* volume = r == nullptr || r->audio_player == nullptr ? nullptr : r->audio_player->GetAudioVolume();
  if (volume == nullptr) return args.Answer(kNil);
  return args.Answer(IntValue(call(volume, argument)));
}

int Native_REALsetVolume(Machine* m) {
  return AnswerVolume(m, 2, VolumePercent(MediaKernel()->StackPeek(m, 0)), [](RealAudioVolumeApi* v, int32_t p) {
    v->SetVolume(static_cast<uint16_t>(p));
    return 0;
  });
}
int Native_REALgetVolume(Machine* m) {
  return AnswerVolume(m, 1, 0, [](RealAudioVolumeApi* v, int32_t) { return static_cast<int32_t>(v->GetVolume()); });
}
// Anything but the integer 0 mutes.
int Native_REALsetMute(Machine* m) {
  Value flag = MediaKernel()->StackPeek(m, 0);
  return AnswerVolume(m, 2, flag == IntValue(0) ? 0 : 1, [](RealAudioVolumeApi* v, int32_t mute) {
    v->SetMute(mute != 0);
    return 0;
  });
}
int Native_REALgetMute(Machine* m) {
  return AnswerVolume(m, 1, 0, [](RealAudioVolumeApi* v, int32_t) { return v->GetMute() ? 1 : 0; });
}

// The frame buffer as a string of its whole length, or nil before a frame.
int PushFrameBytes(Machine* m, const RealStreamRecord* r) {
  MachineInterface* k = MediaKernel();
  if (r->frame_buffer == nullptr) return k->StackPush(m, kNil);
  // The kernel gives a string of a length; the bytes are written after.
  int rc = k->Mpushstrblox(m, std::string(static_cast<size_t>(r->frame_bytes), ' ').c_str());
  if (rc != 0) return rc;
  std::memcpy(k->StringData(m, RefBlock(k->StackPeek(m, 0))), r->frame_buffer, static_cast<size_t>(r->frame_bytes));
  return 0;
}

// Builds the tuple [width height bytes] above the argument, then pulls it to answer with it.
// Without a frame buffer the third field is nil.
int Native_REALgetImage(Machine* m) {
  MachineInterface* k = MediaKernel();
  MediaArgs args(m, 1);
  RealStreamRecord* r = Controlled(m, args[0]);
  if (r == nullptr) return args.Answer(kNil);
  int rc = k->StackPush(m, IntValue(r->frame_width));
  if (rc == 0) rc = k->StackPush(m, IntValue(r->frame_height));
  if (rc == 0) rc = PushFrameBytes(m, r);
  if (rc == 0) rc = k->StackPush(m, IntValue(3));
  if (rc == 0) rc = k->StackMakeTuple(m);
  if (rc != 0) return rc;
  return args.Answer(k->StackPull(m));
}

// Needs only the record, not a player, and answers the bitmap in every case; with no stream or an
// unreadable bitmap nothing is drawn.
int Native_REALblit(Machine* m) {
  MediaArgs args(m, 2);
  RealStreamRecord* r = RecordOf(m, args[1]);
  BitmapView view;
  if (r != nullptr && ReadBitmapBuffer(m, &view, args[0]) == 0) BlitRealFrame(*r, view);
  return args.Answer(args[0]);
}

#define TYPE_ROW(name) \
  { #name, -3, NativeWord(), nullptr }
// The name must match a RealStateTag: RealPosition takes kRealPosition, so its word is
// IntValue(7), the tag DeliverRealState pushes.
#define STATE_ROW(name, code, type) \
  { #name, code, NativeWord(IntValue(k##name)), type }
const NativeRecord kRealRows[] = {
    TYPE_ROW(RealState),
    STATE_ROW(RealBuffering, -2, "fun [I] RealState"),
    STATE_ROW(RealContacting, -2, "fun [S] RealState"),
    STATE_ROW(RealOnBegin, -6, "fun [] RealState"),
    STATE_ROW(RealOnPause, -6, "fun [] RealState"),
    STATE_ROW(RealOnStop, -6, "fun [] RealState"),
    STATE_ROW(RealOnClosed, -6, "fun [] RealState"),
    STATE_ROW(RealOnOpened, -6, "fun [] RealState"),
    STATE_ROW(RealPosition, -2, "fun [[I I]] RealState"),
    STATE_ROW(RealError, -2, "fun [[I S]] RealState"),
    TYPE_ROW(RealStream),
    {"REALcreate", 2, Native_REALcreate, "fun[Chn S] RealStream"},
    {"REALgetImage", 1, Native_REALgetImage, "fun[RealStream] [I I S]"},
    {"REALdestroy", 1, Native_REALdestroy, "fun[RealStream] I"},
    {"REALblit", 2, Native_REALblit, "fun[ObjBitmap RealStream] ObjBitmap"},
    {"REALcbImage", 3, Native_REALcbImage, "fun [RealStream fun [RealStream u0] u1 u0] RealStream"},
    {"REALisDone", 1, Native_REALisDone, "fun[RealStream] I"},
    {"REALcbState", 3, Native_REALcbState, "fun [RealStream fun [RealStream u0 RealState] u1 u0] RealStream"},
    {"REALpause", 1, Native_REALpause, "fun[RealStream] I"},
    {"REALplay", 1, Native_REALplay, "fun[RealStream] I"},
    {"REALstop", 1, Native_REALstop, "fun[RealStream] I"},
    {"REALseek", 2, Native_REALseek, "fun[RealStream I] I"},
    {"REALisLive", 1, Native_REALisLive, "fun[RealStream] I"},
    {"REALcreateEx", 4, Native_REALcreateEx, "fun[Chn S S S] RealStream"},
    {"REALsetVolume", 2, Native_REALsetVolume, "fun[RealStream I] I"},
    {"REALsetMute", 2, Native_REALsetMute, "fun[RealStream I] I"},
    {"REALgetVolume", 1, Native_REALgetVolume, "fun[RealStream] I"},
    {"REALgetMute", 1, Native_REALgetMute, "fun[RealStream] I"},
    {"REALcreateFromFile", 2, Native_REALcreateFromFile, "fun[Chn P] RealStream"},
};
#undef TYPE_ROW
#undef STATE_ROW

}  // namespace

// The first call after a registration does the work, and later ones repeat its outcome from
// g_real.
int LoadRealCore() {
  // An engine that failed once is not asked for again: no stream has one to use.
  if (g_real.create_engine != nullptr) return g_real.engine != nullptr ? 0 : -1;
  // The core is the platform's stand-in, linked in: nothing to look up.
  LogMedia(LogDebug, "Loaded rmacore\n");
  g_real.create_engine = CreateStandInRealEngine;
  // The engine an earlier machine made is kept (it is never closed), not
  // replaced and lost.
  if (g_real.engine != nullptr) return 0;
  return g_real.create_engine(&g_real.engine) == kRealOk && g_real.engine != nullptr ? 0 : -1;
}

// The record exists before the player so that the context can point to it, and the script's object
// comes last, once the URL is open.
int CreateRealStream(Machine* m) {
  MachineInterface* k = MediaKernel();
  if (LoadRealCore() != 0) {
    LogMedia(LogDebug, "cannot load real dll\n");
    return MediaArgs(m, 4).Answer(kNil);
  }
  auto* r = new (std::nothrow) RealStreamRecord;
  if (r == nullptr) return MediaArgs(m, 4).Answer(kNil);
  r->handle = AddressTableAdd(r);
  r->id = g_real.next_id++;
  r->machine = m;
  // Password, then user name, then the URL.
  std::optional<std::string>* texts[2] = {&r->password, &r->user_name};
  // The first pull gives the password and the second the user name. A nil leaves the optional
  // unset, which differs from an empty string.
  for (auto* text : texts) {
    Value v = k->StackPull(m);
    if (ValueIsRef(v)) *text = std::string(k->StringData(m, RefBlock(v)));
  }
  // Peeked, not pulled: the URL and the channel must still be on the stack for CreationFailed to
  // replace.
  Value url_value = k->StackPeek(m, 0);
  const std::string url = ValueIsRef(url_value) ? k->StringData(m, RefBlock(url_value)) : "";
  if (int step = CreateStep(r); step != 0) return CreationFailed(m, r, kCreationFailures[step]);
  if (r->player->OpenUrl(url.c_str()) != kRealOk) return CreationFailed(m, r, "error in opening url\n");
  // No object with this id has been created yet, so a begin told now has no reflex to run; the
  // player tells it again from its opened message.
  r->player->Begin();
  if (PushStreamValue(m, r->handle) != 0) {
    FreeRealStream(r);
    return -1;
  }
  LogMedia(LogDebug, "real started %d\n", r->id);
  int rc = k->ObjectCreate(m, RealObjectType(), r->id, -1, 0);
  SetLastRealStream(r);
  return rc;
}

// Every field may still be null. Stop comes first, while the sinks are still there to hear it, and
// the error sink is removed from the player before its reference is dropped.
int FreeRealStream(RealStreamRecord* r) {
  if (r->player != nullptr) r->player->Stop();
  if (r->audio_player != nullptr) r->audio_player->Release();
  if (r->error_sink_control != nullptr) {
    if (r->error_sink != nullptr) r->error_sink_control->RemoveErrorSink(r->error_sink);
    r->error_sink_control->Release();
  }
  if (r->error_sink != nullptr) r->error_sink->Release();
  if (r->context != nullptr) r->context->Release();
  if (r->player_object != nullptr) {
    // Closing must precede the releases: the player's sites reference the player, and only Close
    // lets go of them, so the releases alone would not bring its count to 0.
    g_real.engine->ClosePlayer(r->player_object);
    if (r->player != nullptr) r->player->Release();
    r->player_object->Release();
  }
  // Keeps LastRealStream from returning a deleted record.
  ForgetRealStream(r);
  delete[] r->frame_buffer;
  AddressTableRemove(r->handle);
  delete r;
  return 0;
}

// A value without a record has nothing to free and gives 0.
int ReleaseRealStreamObject(Machine* m, int32_t, Value value) {
  auto* r = TakeStreamRecord<RealStreamRecord>(m, value);
  return r == nullptr ? 0 : FreeRealStream(r);
}

// The kernel is set first because the natives reach it through MediaKernel. Clearing create_engine
// lets a failed load be tried again, while an engine already made is kept.
int RegisterRealPackage(Machine* m, MachineInterface* kernel) {
  SetMediaKernel(kernel);
  g_real.create_engine = nullptr;
  g_real.next_id = 123;
  int result = PackageRegisterRows(kernel, m, "REAL-1.0.pkg", kRealRows, sizeof kRealRows / sizeof kRealRows[0]);
  SetRealObjectType(kernel->ObjectTypeRegister(2, 0, ReleaseRealStreamObject, "OBJTYPEREAL"));
  return result;
}
