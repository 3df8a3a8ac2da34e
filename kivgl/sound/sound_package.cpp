/*
 * Gives scripts the AsSnd type and the functions that create, load, feed, play and query sounds. A
 * script value is a block whose first field holds a handle; each function turns it into a
 * SoundVoice, works on the voice or its SoundBuffer, and mostly answers the same value, or nil on
 * failure. Sound threads do not call scripts: they post window messages, which the handlers here
 * turn into reflex 0 (time and end events) or reflex 1 (switch to the next file).
 * RegisterAsSndPackage must run first, since it sets the type and the message ids.
 */
#include "sound/sound_package.h"

#include <iterator>
#include <memory>
#include <string>

#include "engine/node_kinds.h"
#include "natives/conventions.h"
#include "natives/handles.h"
#include "platform/handles/address_table.h"
#include "sound/memory_sound.h"
#include "sound/mp3_file_sound.h"
#include "sound/notify_thread.h"
#include "sound/sound3d_package.h"
#include "sound/sound_manager.h"
#include "sound/sound_voice.h"
#include "sound/wav_file_sound.h"

namespace {

// Field 0 is the voice's handle, 0 once destroyed; field 1 is the object table that asSndDestroy
// reads when the sound has a 3D node.
constexpr int32_t kAsSndFields = 2;
constexpr int32_t kSoundStatic = 0, kSoundStreaming = 1;
constexpr int32_t kEndReflex = -1;
int32_t as_snd_type = -1;

// The voice's buffer, or null.
SoundBuffer* BufferOf(Machine* m, Value sound) {
  SoundVoice* v = SoundFromAsSnd(m, sound);
  return v != nullptr ? v->buffer.get() : nullptr;
}

// A new AsSnd in the channel, in the first argument's place.
int MakeAsSnd(Machine* m, Args args, std::unique_ptr<SoundVoice> voice) {
  uint32_t handle = voice->handle;
  // From here the voice is a raw pointer: CreateSoundObject deletes it through the callback if it
  // fails, and otherwise it lives until the object's release.
  SoundVoice* v = voice.release();
  return CreateSoundObject(m, args, as_snd_type, kAsSndFields, handle, [v] { delete v; });
}

// The device is needed first: made at the first call.
std::unique_ptr<SoundVoice> NewVoice(int32_t flags) {
  if (!GetSoundManager()) return nullptr;
  return std::make_unique<SoundVoice>(flags);
}

int ReleaseAsSndObject(Machine* m, int32_t handle, Value value) {
  return ReleaseVoiceObject(m, handle, value, "AsSnd destroyed\n");
}

// Runs reflex n of the sound that the message names.
int RunSoundReflex(Machine* m, uint32_t wparam, int32_t reflex) {
  MachineInterface* k = KivKernel();
  // The message carries the voice's handle, the same number the object was created with, so the
  // kernel can find the object. A nonzero result means there is no reflex to call.
  int r = k->ReflexBegin(m, as_snd_type, static_cast<int32_t>(wparam), reflex);
  return r == 0 ? k->ReflexCall(m, 0) : r;
}

// The reflex numbers here must match those given to ObjectSetReflex: 0 in asSndSetCallbackTime and
// 1 in asSndNext. The script's own result is dropped.
int HandleSoundEventMessage(Machine* m, uint32_t, uint32_t, uint32_t wparam, int32_t, int32_t*) {
  RunSoundReflex(m, wparam, 0);
  return 0;
}

int HandleSoundNextMessage(Machine* m, uint32_t, uint32_t, uint32_t wparam, int32_t, int32_t*) {
  RunSoundReflex(m, wparam, 1);
  return 0;
}

// A path value's text: the kernel checked it against the partitions when
// it made the value.
bool SoundPath(Machine* m, Value path, std::string* full) {
  if (!ValueIsRef(path)) return false;
  *full = KivKernel()->StringData(m, RefBlock(path));
  return true;
}

}  // namespace

int32_t AsSndType() { return as_snd_type; }

int ReleaseVoiceObject(Machine* m, int32_t handle, Value value, const char* message) {
  delete AddressTableGetAs<SoundVoice>(static_cast<uint32_t>(handle));
  // The script may still hold the value. With field 0 at 0, SoundObjectOf answers null for it
  // instead of looking up a handle that is gone.
  if (ValueIsRef(value)) KivKernel()->BlockSetField(m, RefBlock(value), 0, IntValue(0));
  LogKiv(1, "%s", message);
  return 0;
}

void* SoundObjectOf(Machine* m, Value value) {
  if (!ValueIsRef(value)) return nullptr;
  Value word = KivKernel()->BlockGetField(m, RefBlock(value), 0);
  // A word of 0 marks a destroyed object, and a reference cannot be a handle; neither reaches the
  // address table.
  if (word == IntValue(0) || ValueIsRef(word)) return nullptr;
  return AddressTableGet(static_cast<uint32_t>(ValueInt(word)));
}

// On every failing path drop runs once, so the caller must not free the object itself. On success
// the kernel's object holds the handle and its release function frees what stands behind it.
int CreateSoundObject(Machine* m, const Args& args, int32_t type, int32_t fields, uint32_t handle,
                      const std::function<void()>& drop, int32_t parent_type, int32_t parent_handle) {
  MachineInterface* k = KivKernel();
  int32_t block = k->BlockAlloc(m, fields, 0);
  if (block < 0) {
    drop();
    args.Answer(kNil);
    return -1;
  }
  k->BlockSetField(m, block, 0, IntValue(static_cast<int32_t>(handle)));
  // The other fields get a plain 0, so that a later test with ValueIsRef finds them unset.
  for (int32_t i = 1; i < fields; i++) k->BlockSetField(m, block, i, IntValue(0));
  // [channel, value]: the object leaves the value in the channel's place.
  args.Answer(args[0]);
  if (k->StackPush(m, RefValue(block)) != 0) {
    drop();
    return -1;
  }
  int r = k->ObjectCreate(m, type, static_cast<int32_t>(handle), parent_type, parent_handle);
  if (r != 0) drop();
  return r;
}

SoundVoice* SoundFromAsSnd(Machine* m, Value sound) { return static_cast<SoundVoice*>(SoundObjectOf(m, sound)); }

// Nil flags count as 0. The new sound has no buffer until asSndInit or asSndLoad gives it one.
int Native_asSndCreate(Machine* m) {
  Args args(m, 2);
  auto voice = NewVoice(args.Nil(1) ? 0 : args.Int(1));
  if (voice == nullptr) return args.Answer(kNil);
  return MakeAsSnd(m, args, std::move(voice));
}

int Native_asSndDestroy(Machine* m) {
  Args args(m, 1);
  MachineInterface* k = KivKernel();
  SoundVoice* v = SoundFromAsSnd(m, args[0]);
  if (v == nullptr) return args.Answer(kNil);
  Value table = k->BlockGetField(m, RefBlock(args[0]), 1);
  if (v->node != nullptr && ValueIsRef(table)) {
    SoundNode* node = v->node;
    Session3d* s = v->session;
    // A negative result means the node is not in this table; then the node is left alone and just
    // the sound is destroyed.
    int32_t handle = FindObjectHandle(m, RefBlock(table), node->slot);
    if (handle >= 0) {
      // Unbound first: the node's deletion leaves this sound alone.
      ForgetVoiceNode(v);
      DeleteNodeAndHandles(m, RefBlock(table), node);
      DropObjectHandle(m, RefBlock(table), handle);
      // The session's lists were built with the deleted node in them and must be built again.
      s->listsStale = 1;
    }
  }
  // Comes last: the type's release function deletes the voice, so v must not be used after it.
  k->ObjectDestroyByValue(m, as_snd_type, args[0]);
  return args.Answer(IntValue(0));
}

int Native_asSndInit(Machine* m) {
  Args args(m, 5);
  SoundVoice* v = SoundFromAsSnd(m, args[0]);
  // Checked before the old buffer is dropped, so a call with nil or -1 among the numbers leaves
  // the sound as it was.
  for (int32_t i = 1; i < 5; i++)
    if (args.NilOrMinusOne(i)) return args.Answer(kNil);
  if (v == nullptr) return args.Answer(kNil);
  // The old buffer goes before the new one is made; if the format or the device buffer then fails,
  // the sound is left without one.
  v->SetBuffer(nullptr);
  auto sound = std::make_unique<MemorySound>(true);
  // The script's second and third numbers change places on the way to SetFormat.
  if (sound->SetFormat(args.Int(1), args.Int(3), args.Int(2), args.Int(4)) != 0 ||
      sound->CreateStreamingBuffer(v->creationFlags) != 0)
    return args.Answer(kNil);
  v->SetBuffer(std::move(sound));
  // Volume and pan are kept by the voice and given again here, because the buffer is new.
  v->SetVolume(v->volume);
  v->SetPan(v->pan);
  return args.Answer(args[0]);
}

int Native_asSndFeed(Machine* m) {
  Args args(m, 3);
  SoundBuffer* b = BufferOf(m, args[0]);
  // A time of nil and a time of 0 mean the same. A call needs data or a time, and with neither it
  // answers nil.
  bool noTime = args.Nil(2) || args.Int(2) == 0;
  // memoryFlags is nonzero for memory sounds alone among those accepted here, so a sound loaded
  // from a file is refused.
  if ((noTime && args.Nil(1)) || b == nullptr || b->memoryFlags == 0 || !b->format) return args.Answer(kNil);
  int32_t ms = args.Nil(2) ? 0 : args.Int(2);
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  if (ValueIsRef(args[1])) {
    data = reinterpret_cast<const uint8_t*>(KivKernel()->StringData(m, RefBlock(args[1])));
    length = static_cast<uint32_t>(KivKernel()->BlockGetField0(m, RefBlock(args[1])));
  }
  // A negative time cuts as many bytes as the same positive time spans.
  int64_t extra = ms < 0 ? -static_cast<int64_t>(MsToBytes(-static_cast<int64_t>(ms), *b->format))
                         : static_cast<int64_t>(MsToBytes(ms, *b->format));
  if (b->Append(data, length, static_cast<int32_t>(extra)) != 0) return args.Answer(kNil);
  return args.Answer(args[0]);
}

int Native_asSndLoad(Machine* m) {
  Args args(m, 3);
  SoundVoice* v = SoundFromAsSnd(m, args[0]);
  std::string path;
  if (v == nullptr || args.NilOrMinusOne(2) || !SoundPath(m, args[1], &path)) return args.Answer(kNil);
  const std::string& name = path;
  std::unique_ptr<SoundBuffer> sound;
  // The kind is found by asking the two file checks in turn; a file that neither accepts leaves
  // the sound's present buffer in place.
  if (IsWavFile(path.c_str())) {
    sound = std::make_unique<WavFileSound>(true);
  } else if (IsMp3File(path.c_str())) {
    sound = std::make_unique<Mp3FileSound>(true);
  } else {
    LogKiv(1, "File %s not supported.\n", name.c_str());
    return args.Answer(kNil);
  }
  SoundBuffer* b = sound.get();
  // The voice owns the sound from here and b merely points at it, so each failure below drops it
  // with SetBuffer(nullptr). The previous buffer is already gone by then.
  v->SetBuffer(std::move(sound));
  if (b->Open(path.c_str()) != 0) {
    LogKiv(1, "Bad file: %s", name.c_str());
    v->SetBuffer(nullptr);
    return args.Answer(kNil);
  }
  // Data that would not fill the ring once is loaded whole, even when streaming was asked for.
  // With blocks of 1000 bytes, 7999 bytes become static and 8000 may stream.
  bool small = b->dataLength < kStreamBlocks * b->blockBytes;
  int r = small || args.Int(2) == kSoundStatic ? b->CreateStaticBuffer(v->creationFlags)
                                               : b->CreateStreamingBuffer(v->creationFlags);
  if (r != 0) {
    v->SetBuffer(nullptr);
    return args.Answer(kNil);
  }
  v->SetVolume(v->volume);
  v->SetPan(v->pan);
  // The thread of a streaming buffer already runs here, but it leaves the blocks alone because the
  // sound is not playing.
  if (b->FillRegion(0, b->bufferBytes) != 0) {
    LogKiv(1, "Corrupt file %s.\n", name.c_str());
    v->SetBuffer(nullptr);
    return args.Answer(kNil);
  }
  return args.Answer(args[0]);
}

int Native_asSndNext(Machine* m) {
  Args args(m, 4);
  SoundBuffer* b = BufferOf(m, args[0]);
  // A nil path takes back a queued file; the answer is nil in this case too.
  if (args.Nil(3)) {
    if (b != nullptr) b->ForgetNextFile();
    return args.Answer(kNil);
  }
  std::string path;
  SoundPath(m, args[3], &path);
  // The queued file is read into the existing device buffer, whose format was fixed when it was
  // created, so the formats must agree. Memory sounds have no file to follow and are refused.
  if (b == nullptr || !(b->isWav || b->isMp3) || !b->HasSameFormat(path.c_str())) {
    LogKiv(0, "asSndNext error, bad AsSnd type.");
    return args.Answer(kNil);
  }
  b->QueueNextFile(path.c_str());
  // [sound, function, parameter] below the path.
  KivKernel()->StackPull(m);
  // Reflex 1 is the one run when FinishRegion posts that it has gone over to the queued file.
  return KivKernel()->ObjectSetReflex(m, as_snd_type, 1);
}

int Native_asSndCopy(Machine* m) {
  Args args(m, 2);
  SoundVoice* source = SoundFromAsSnd(m, args[1]);
  if (source == nullptr) return args.Answer(kNil);
  SoundBuffer* b = source->buffer.get();
  std::unique_ptr<SoundVoice> copy;
  // Two ways to copy. A sound without a buffer or one streamed from a file gets a fresh voice; a
  // static or memory sound is copied with its buffer.
  if (b == nullptr || (b->streaming && b->memoryFlags == 0)) {
    copy = NewVoice(source->creationFlags & ~kVoiceBaseFlags);
    if (copy == nullptr) return args.Answer(kNil);
    copy->volume = source->volume;
    copy->pan = source->pan;
    // Without a file name the copy carries the flags, volume and pan, and has no buffer.
    if (b != nullptr && b->fileName) {
      // A streaming file is read again by a sound of its own.
      auto again = b->isWav ? std::unique_ptr<SoundBuffer>(std::make_unique<WavFileSound>(true))
                            : std::unique_ptr<SoundBuffer>(std::make_unique<Mp3FileSound>(true));
      SoundBuffer* n = again.get();
      copy->SetBuffer(std::move(again));
      // The copy reads from the start of the file, whatever the position of the source. If a step
      // fails, the unique pointer frees the voice and its buffer.
      if (n->Open(b->fileName->c_str()) != 0 || n->CreateStreamingBuffer(copy->creationFlags) != 0 ||
          n->FillRegion(0, n->bufferBytes) != 0)
        return args.Answer(kNil);
      copy->SetVolume(copy->volume);
      copy->SetPan(copy->pan);
    }
  } else {
    copy = std::make_unique<SoundVoice>(*source);
    if (copy->buffer == nullptr) return args.Answer(kNil);
    // A copied streaming buffer has no device buffer and no thread yet, so both are made here and
    // the ring is filled. A static copy already shares the audio memory.
    if (b->streaming && (copy->buffer->CreateStreamingBuffer(copy->creationFlags) != 0 ||
                         copy->buffer->FillRegion(0, copy->buffer->bufferBytes) != 0))
      return args.Answer(kNil);
    copy->SetVolume(copy->volume);
    copy->SetPan(copy->pan);
  }
  return MakeAsSnd(m, args, std::move(copy));
}

int Native_asSndPlay(Machine* m) {
  Args args(m, 2);
  SoundBuffer* b = BufferOf(m, args[0]);
  // Nil, 0 and -1 play once; any other number loops.
  bool loop = !args.Nil(1) && args.Int(1) != 0 && args.Int(1) != -1;
  // While all sounds are disabled the answer is nil, yet the request is kept and asEnableAllSnd
  // starts the sound.
  if (b == nullptr || b->Play(loop) != 0) return args.Answer(kNil);
  return args.Answer(args[0]);
}

int Native_asSndStop(Machine* m) {
  Args args(m, 1);
  SoundBuffer* b = BufferOf(m, args[0]);
  if (b == nullptr || b->Stop() != 0) return args.Answer(kNil);
  return args.Answer(args[0]);
}

// Nil means there is no such sound; a sound without a buffer answers 0, as a stopped one does.
int Native_asSndIsPlaying(Machine* m) {
  Args args(m, 1);
  SoundBuffer* b = BufferOf(m, args[0]);
  if (SoundFromAsSnd(m, args[0]) == nullptr) return args.Answer(kNil);
  return args.Answer(IntValue(b != nullptr ? b->IsPlaying() : 0));
}

int Native_asEnableAllSnd(Machine* m) {
  Args args(m, 0);
  // Neither this nor asDisableAllSnd opens the device: before a sound has been created or the
  // master volume set, the answer is nil.
  if (Manager() == nullptr || !Manager()->ready) return args.Answer(kNil);
  Manager()->ResumeAll();
  return args.Answer(IntValue(0));
}

int Native_asDisableAllSnd(Machine* m) {
  Args args(m, 0);
  if (Manager() == nullptr || !Manager()->ready) return args.Answer(kNil);
  Manager()->PauseAll();
  return args.Answer(IntValue(0));
}

int Native_asSndReset(Machine* m) {
  Args args(m, 1);
  // Moves the sound back to its start without starting or stopping it; a stream is also read again
  // from the beginning.
  SoundBuffer* b = BufferOf(m, args[0]);
  if (b == nullptr || b->Restart() != 0) return args.Answer(kNil);
  return args.Answer(args[0]);
}

int Native_asSndGetSize(Machine* m) {
  Args args(m, 1);
  SoundBuffer* b = BufferOf(m, args[0]);
  if (b == nullptr) return args.Answer(kNil);
  int64_t ms = b->GetDurationMs();
  // A length too great for a script integer answers nil instead of a wrapped number.
  return args.Answer(ms < 0 || ms > kScriptIntMax ? kNil : IntValue(static_cast<int32_t>(ms)));
}

int Native_asSndSetTime(Machine* m) {
  Args args(m, 3);
  SoundBuffer* b = BufferOf(m, args[0]);
  if (b == nullptr || !b->format || args.NilOrMinusOne(1) || args.NilOrMinusOne(2)) return args.Answer(kNil);
  // A negative time becomes 0, so from the current position a sound can just move forward. From
  // the end the time counts backwards: 3000 in a sound of 10 seconds goes to second 7.
  int32_t ms = std::max(args.Int(1), 0);
  if (b->SeekTo(MsToBytes(ms, *b->format), args.Int(2)) != 0) return args.Answer(kNil);
  return args.Answer(args[0]);
}

int Native_asSndGetTime(Machine* m) {
  Args args(m, 1);
  SoundBuffer* b = BufferOf(m, args[0]);
  if (b == nullptr || b->dsBuffer == nullptr || !b->format) return args.Answer(kNil);
  // More than a reading: if the sound has run past its data, GetPlayPosition also does the work of
  // the end, which may stop it, rewind it and post its event.
  uint32_t position = b->GetPlayPosition();
  return args.Answer(IntValue(static_cast<int32_t>(BytesToMs(position, *b->format))));
}

int Native_asSndSetVolume(Machine* m) {
  Args args(m, 2);
  SoundVoice* v = SoundFromAsSnd(m, args[0]);
  // No buffer is needed: the voice keeps the volume, and asSndInit and asSndLoad give it to the
  // buffer they make.
  if (v == nullptr || args.Nil(1)) return args.Answer(kNil);
  v->SetVolume(args.Int(1));
  return args.Answer(args[0]);
}

int Native_asSndGetVolume(Machine* m) {
  Args args(m, 1);
  SoundVoice* v = SoundFromAsSnd(m, args[0]);
  return args.Answer(v == nullptr ? kNil : IntValue(v->volume));
}

int Native_asSetVolume(Machine* m) {
  Args args(m, 1);
  // Unlike asGetVolume, this makes the manager if there is none yet.
  if (args.Nil(0) || !GetSoundManager()) return args.Answer(kNil);
  Manager()->SetMasterVolume(args.Int(0));
  // Answers the number as given, while the manager keeps it clamped: after 150, asGetVolume
  // answers 100.
  return args.Answer(args[0]);
}

int Native_asGetVolume(Machine* m) {
  Args args(m, 0);
  if (Manager() == nullptr || !Manager()->ready) return args.Answer(kNil);
  return args.Answer(IntValue(Manager()->masterVolume));
}

int Native_asSndSetPan(Machine* m) {
  Args args(m, 2);
  SoundVoice* v = SoundFromAsSnd(m, args[0]);
  // The pan can be set and read just for a sound created with AS_SND_CTRLPAN.
  if (v == nullptr || args.Nil(1) || (v->creationFlags & kSoundCtrlPan) == 0) return args.Answer(kNil);
  v->SetPan(args.Int(1));
  return args.Answer(args[0]);
}

int Native_asSndGetPan(Machine* m) {
  Args args(m, 1);
  SoundVoice* v = SoundFromAsSnd(m, args[0]);
  if (v == nullptr || (v->creationFlags & kSoundCtrlPan) == 0) return args.Answer(kNil);
  return args.Answer(IntValue(v->pan));
}

int Native_asSndSetFrequency(Machine* m) {
  Args args(m, 2);
  SoundVoice* v = SoundFromAsSnd(m, args[0]);
  // Needs a buffer as well as the creation flag, since the frequency is kept in the buffer's
  // format and not in the voice.
  if (v == nullptr || v->buffer == nullptr || args.Nil(1) || (v->creationFlags & kSoundCtrlFrequency) == 0)
    return args.Answer(kNil);
  if (v->buffer->SetFrequency(args.Int(1)) != 0) {
    LogKiv(1, "Setting AsSnd frequency error\n");
    return args.Answer(kNil);
  }
  return args.Answer(args[0]);
}

int Native_asSndGetFrequency(Machine* m) {
  Args args(m, 1);
  SoundVoice* v = SoundFromAsSnd(m, args[0]);
  if (v == nullptr || v->buffer == nullptr || (v->creationFlags & kSoundCtrlFrequency) == 0) return args.Answer(kNil);
  uint32_t hz = v->buffer->GetFrequency();
  // GetFrequency gives 0 when there is no device buffer or format, and that becomes nil.
  return args.Answer(hz == 0 ? kNil : IntValue(static_cast<int32_t>(hz)));
}

int Native_asSndSetCallbackTime(Machine* m) {
  Args args(m, 4);
  MachineInterface* k = KivKernel();
  SoundVoice* v = SoundFromAsSnd(m, args[0]);
  SoundBuffer* b = v != nullptr ? v->buffer.get() : nullptr;
  // The sound must be stopped, because its thread is halted and its positions are laid again
  // below. Linear memory sounds take no time events.
  if (b == nullptr || !b->format || b->IsPlaying() || (b->memoryFlags & kMemoryLinear) != 0) return args.Answer(kNil);
  if (b->notifyThread != nullptr) {
    // The thread ends before its markers are cleared, so that it does not read the list while it
    // changes.
    b->notifyThread->Stop();
    b->notifyThread->ClearMarkers();
  }
  if (args.Nil(1) || args.Nil(3)) {
    // Nil takes the callbacks away. A stream still needs its thread for refills, so it starts
    // again without markers; a static sound needs neither thread nor notifications.
    if (b->streaming) {
      b->notifyThread->InstallPositions();
      b->notifyThread->Start();
    } else {
      b->notifyThread.reset();
      b->dsBuffer->SetNotifications({});
    }
    return args.Answer(args[0]);
  }
  // A static sound has no thread until its first callback; a stream uses the one it has.
  if (b->notifyThread == nullptr) b->notifyThread = std::make_unique<NotifyThread>(b);
  // Comes back as the message's wparam, by which RunSoundReflex finds the sound.
  b->notifyThread->eventParam = v->handle;
  // A list cell holds its value in field 0 and the next cell in field 1. A bad time is logged and
  // passed over, and the rest of the list still counts.
  for (Value cell = args[3]; ValueIsRef(cell); cell = k->BlockGetField(m, RefBlock(cell), 1)) {
    Value t = k->BlockGetField(m, RefBlock(cell), 0);
    // Nil and AS_SND_END_REFLEX both ask for the event at the end; other negative times are
    // refused below.
    if (t == kNil || ValueInt(t) == kEndReflex) {
      b->notifyThread->RequestEndEvent();
      continue;
    }
    if (ValueInt(t) < 0) {
      LogKiv(1, "Time Event out of AsSnd.\n");
      continue;
    }
    uint32_t at = MsToBytes(ValueInt(t), *b->format);
    // A time exactly at the end of the data is still accepted.
    if (at > b->dataLength) {
      LogKiv(1, "Time Event out of AsSnd.\n");
      continue;
    }
    b->notifyThread->AddMarker(at, false);
  }
  // The positions go to the device after the whole list is read, and before the thread that waits
  // on them starts.
  b->notifyThread->InstallPositions();
  b->notifyThread->Start();
  // [sound, function, parameter] below the list.
  k->StackPull(m);
  return k->ObjectSetReflex(m, as_snd_type, 0);
}

namespace {

// Each row gives a name, a kind or argument count, a value or function, and a type text. A
// function's count must equal the one its Args is made with, and the number of arguments in its
// type.
constexpr NativeRecord kSoundRows[] = {
    {"AsSnd", -3, {}, nullptr},
    {"AS_SND_STATIC", -1, IntValue(kSoundStatic), "I"},
    {"AS_SND_STREAMING", -1, IntValue(kSoundStreaming), "I"},
    {"AS_SND_BEGIN", -1, IntValue(0), "I"},
    {"AS_SND_CURRENT", -1, IntValue(1), "I"},
    {"AS_SND_END", -1, IntValue(2), "I"},
    {"AS_SND_CTRL3D", -1, IntValue(kSoundCtrl3d), "I"},
    {"AS_SND_CTRLFREQUENCY", -1, IntValue(kSoundCtrlFrequency), "I"},
    {"AS_SND_CTRLPAN", -1, IntValue(kSoundCtrlPan), "I"},
    {"AS_SND_LINEAR", -1, IntValue(kMemoryLinear), "I"},
    {"AS_SND_CIRCULAR", -1, IntValue(kMemoryCircular), "I"},
    {"AS_SND_END_REFLEX", -1, IntValue(kEndReflex), "I"},
    {"AS_SND_LOOP", -1, IntValue(1), "I"},
    {"asSndCreate", 2, Native_asSndCreate, "fun [Chn I] AsSnd"},
    {"asSndDestroy", 1, Native_asSndDestroy, "fun [AsSnd] I"},
    {"asSndInit", 5, Native_asSndInit, "fun [AsSnd I I I I] AsSnd"},
    {"asSndFeed", 3, Native_asSndFeed, "fun [AsSnd S I] AsSnd"},
    {"asSndLoad", 3, Native_asSndLoad, "fun [AsSnd P I] AsSnd"},
    {"asSndNext", 4, Native_asSndNext, "fun [AsSnd fun [AsSnd u0] u1 u0 P] AsSnd"},
    {"asSndCopy", 2, Native_asSndCopy, "fun [Chn AsSnd] AsSnd"},
    {"asSndPlay", 2, Native_asSndPlay, "fun [AsSnd I] AsSnd"},
    {"asSndStop", 1, Native_asSndStop, "fun [AsSnd] AsSnd"},
    {"asSndIsPlaying", 1, Native_asSndIsPlaying, "fun [AsSnd] I"},
    {"asEnableAllSnd", 0, Native_asEnableAllSnd, "fun [] I"},
    {"asDisableAllSnd", 0, Native_asDisableAllSnd, "fun [] I"},
    {"asSndReset", 1, Native_asSndReset, "fun [AsSnd] AsSnd"},
    {"asSndGetSize", 1, Native_asSndGetSize, "fun [AsSnd] I"},
    {"asSndSetTime", 3, Native_asSndSetTime, "fun [AsSnd I I] AsSnd"},
    {"asSndGetTime", 1, Native_asSndGetTime, "fun [AsSnd] I"},
    {"asSndSetVolume", 2, Native_asSndSetVolume, "fun [AsSnd I] AsSnd"},
    {"asSndGetVolume", 1, Native_asSndGetVolume, "fun [AsSnd] I"},
    {"asSetVolume", 1, Native_asSetVolume, "fun [I] I"},
    {"asGetVolume", 0, Native_asGetVolume, "fun [] I"},
    {"asSndSetPan", 2, Native_asSndSetPan, "fun [AsSnd I] AsSnd"},
    {"asSndGetPan", 1, Native_asSndGetPan, "fun [AsSnd] I"},
    {"asSndSetFrequency", 2, Native_asSndSetFrequency, "fun [AsSnd I] AsSnd"},
    {"asSndGetFrequency", 1, Native_asSndGetFrequency, "fun [AsSnd] I"},
    {"asSndSetCallbackTime", 4, Native_asSndSetCallbackTime, "fun [AsSnd fun [AsSnd u0] u1 u0 [I r1]] AsSnd"},
};
// A row added or removed must change this number too.
static_assert(std::size(kSoundRows) == 38);

}  // namespace

int RegisterAsSndPackage(Machine* m) {
  MachineInterface* k = KivKernel();
  // The type comes first, because the handlers and the functions pass as_snd_type to the kernel.
  // Each message gets its id before its hook, and the rows go in last.
  as_snd_type = k->ObjectTypeRegister(2, 1, ReleaseAsSndObject, "AsSnd");
  SoundMessages().event = static_cast<uint32_t>(k->WindowMessageNewId());
  k->WindowMessageHook(SoundMessages().event, HandleSoundEventMessage);
  SoundMessages().next = static_cast<uint32_t>(k->WindowMessageNewId());
  k->WindowMessageHook(SoundMessages().next, HandleSoundNextMessage);
  return PackageRegisterRows(k, m, "Sound", kSoundRows, std::size(kSoundRows));
}
