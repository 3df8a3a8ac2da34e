/*
 * Binds sound voices to nodes of a 3D scene and carries node positions over to the mixer. Voice
 * and node point at each other, so both ends must be cleared together: OnSoundNodeDeleted does it
 * when the node goes first, ForgetVoiceNode does it from the voice's side. PlaceSessionSounds
 * copies world matrices into the buffers and the shared listener, while the natives create nodes
 * and adjust cone, distance and 3D mode. Registration installs the deletion hook.
 */
#include "sound/sound3d_package.h"

#include <algorithm>
#include <iterator>

#include "engine/node_kinds.h"
#include "engine/scene_root.h"
#include "engine/world_matrix.h"
#include "natives/conventions.h"
#include "natives/handles.h"
#include "sound/sound_buffer.h"
#include "sound/sound_manager.h"
#include "sound/sound_package.h"
#include "sound/sound_voice.h"

namespace {

// Stands for "no maximum". The setter stores it and the getter compares for exact equality to
// answer nil, so both must use this constant.
constexpr float kUnboundedDistance = 1e9f;

// Also null for a sound node whose voice has gone, so callers can use VoiceOf on the result
// without testing it again.
SoundNode* SoundNodeOf(Machine* m, Value h3d) {
  EngineObject* o = ObjectFromH3d(m, h3d);
  if (o == nullptr || o->type != kTypeSound) return nullptr;
  auto* node = static_cast<SoundNode*>(o);
  return node->sound != nullptr ? node : nullptr;
}

// The cast holds because MakeSoundNode stores a SoundVoice in that field. The result is null once
// the two have been unbound.
SoundVoice* VoiceOf(const SoundNode* node) { return static_cast<SoundVoice*>(node->sound); }

// A 3D sound's buffer: the S3d not nil, the node's voice with a 3D buffer.
SoundBuffer* Buffer3dOf(Machine* m, const Args& args) {
  if (args.Nil(0)) return nullptr;
  SoundNode* node = SoundNodeOf(m, args[1]);
  SoundBuffer* b = node != nullptr ? VoiceOf(node)->buffer.get() : nullptr;
  return b != nullptr && b->dsBuffer != nullptr && b->has3d ? b : nullptr;
}

// A listener node: the S3d not nil, the node's voice with a listener token.
bool IsListener(Machine* m, const Args& args) {
  if (args.Nil(0)) return false;
  SoundNode* node = SoundNodeOf(m, args[1]);
  return node != nullptr && VoiceOf(node)->listenerToken != nullptr;
}

// A deleted node unbinds its voice; a linked sound goes with it, a
// listener's voice (no script object holds it) too.
void OnSoundNodeDeleted(SoundNode* node) {
  // The links are cut before the voice is destroyed, so its own clean-up finds no node to reach
  // back to. A sound that is not linked merely loses its node and can be given a new one by
  // as3dSndCreate.
  auto* voice = VoiceOf(node);
  if (voice == nullptr) return;
  node->sound = nullptr;
  voice->node = nullptr;
  voice->session = nullptr;
  if (voice->listenerToken != nullptr) {
    delete voice;
  } else if ((node->flags & kSoundLinkedToH3d) != 0 && KivMachine() != nullptr) {
    KivKernel()->ObjectDestroyByHandle(KivMachine(), AsSndType(), static_cast<int32_t>(voice->handle));
  }
}

// A new sound node under the session's root with its handle; nil when
// either cannot be made.
Value MakeSoundNode(Machine* m, Value s3d, Session3d* s, SoundVoice* voice, int32_t flags) {
  auto* node = new (std::nothrow) SoundNode(s, flags);
  if (node == nullptr) return kNil;
  // A slot of 0 means the new node was not entered among the engine's objects, so it is dropped
  // before anything refers to it.
  if (node->slot == 0) {
    delete node;
    return kNil;
  }
  // From here on voice and node are bound. If making the handle fails below, the answer is nil but
  // the node stays in the scene and keeps the voice.
  voice->node = node;
  voice->session = s;
  node->sound = voice;
  EngineObjectSetName(node, "");
  NodeLink(node, s->root);
  // The session's lists must be gathered again, since the tree has just gained a node.
  s->listsStale = 1;
  int32_t handle = MakeH3dHandle(m, node, S3dTable(m, s3d, S3dNodes));
  return handle >= 0 ? RefValue(handle) : kNil;
}

}  // namespace

void ForgetVoiceNode(SoundVoice* voice) {
  if (voice->node != nullptr) voice->node->sound = nullptr;
  // The listener comparison needs voice->node and voice->session, so it has to come before they
  // are cleared. Without it the session would keep a listener whose voice has gone.
  if (voice->session != nullptr && voice->session->listener == voice->node) voice->session->listener = nullptr;
  voice->node = nullptr;
  voice->session = nullptr;
}

void PlaceSessionSounds(Session3d* s) {
  // Without an active listener nothing is moved, and buffers and mixer keep their last placement.
  if (s->listener == nullptr || s->root == nullptr) return;
  SoundListener listener = SoundGetListener();
  for (int32_t i = 0; i < s->root->sounds.count; i++) {
    auto* node = static_cast<SoundNode*>(s->root->sounds.items[i]);
    KMatrix w = NodeWorldMatrix(node);
    // Elements 12 to 14 of the matrix are the translation. The mixer's Z axis points the other
    // way, so a node at (1, 2, 3) is placed at (1, 2, -3).
    float position[3] = {w.m[12], w.m[13], -w.m[14]};
    float third[3] = {-w.m[8], -w.m[9], w.m[10]};  // the third row negated, then Z negated
    if (node == s->listener) {
      std::copy_n(position, 3, listener.position);
      std::copy_n(third, 3, listener.front);
      // The second row is the up direction; unlike the third it has only its Z negated.
      float top[3] = {w.m[4], w.m[5], -w.m[6]};
      std::copy_n(top, 3, listener.top);
      continue;
    }
    SoundVoice* voice = VoiceOf(node);
    SoundBuffer* b = voice != nullptr ? voice->buffer.get() : nullptr;
    if (b == nullptr || b->dsBuffer == nullptr || !b->has3d) continue;
    // Reading the settings first keeps the distances, cone angles and mode that the natives have
    // set; only position and orientation are replaced.
    SoundSpatial spatial = b->dsBuffer->Spatial();
    std::copy_n(position, 3, spatial.position);
    std::copy_n(third, 3, spatial.cone_orientation);
    b->dsBuffer->SetSpatial(spatial);
  }
  // Written once after the loop, so the mixer receives position, front and top together, wherever
  // the listener node stands in the list.
  SoundSetListener(listener);
}

int Native_as3dListenerCreate(Machine* m) {
  Args args(m, 1);
  Session3d* s = GetSoundManager() ? SessionFromS3d(m, args[0]) : nullptr;
  if (s == nullptr) return args.Answer(kNil);
  auto* voice = new SoundVoice(0);
  voice->SetListenerToken(CreateListener3D());
  Value node = MakeSoundNode(m, args[0], s, voice, 0);
  // A nil answer alone does not mean the voice is free: the node may exist without a handle and
  // will delete the voice itself. It is deleted here only if no node was bound.
  if (node == kNil && voice->node == nullptr) delete voice;
  return args.Answer(node);
}

int Native_as3dListenerSetActive(Machine* m) {
  Args args(m, 2);
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr) return args.Answer(kNil);
  // An H3d that is nil or no listener becomes null, which leaves the session without an active
  // listener.
  SoundNode* node = IsListener(m, args) ? SoundNodeOf(m, args[1]) : nullptr;
  SetActiveListener(s, node);
  return args.Answer(args[1]);
}

int Native_as3dListenerSetRollOff(Machine* m) {
  Args args(m, 3);
  if (!IsListener(m, args) || !HasListener3D() || args.Nil(2)) return args.Answer(kNil);
  SoundListener l = SoundGetListener();
  // The script's number is in hundredths: 150 becomes 1.5, and anything above 1000 is held at 10.
  // The getter multiplies by 100 and rounds, so 150 reads back as 150.
  l.rolloff = static_cast<float>(std::clamp(args.Int(2), 0, 1000)) * 0.01f;
  SoundSetListener(l);
  return args.Answer(args[1]);
}

int Native_as3dListenerGetRollOff(Machine* m) {
  Args args(m, 2);
  if (!IsListener(m, args) || !HasListener3D()) return args.Answer(kNil);
  return args.Answer(IntValue(RoundHalfUp(SoundGetListener().rolloff * 100)));
}

int Native_as3dSndCreate(Machine* m) {
  Args args(m, 3);
  MachineInterface* k = KivKernel();
  Session3d* s = args.Nil(0) ? nullptr : SessionFromS3d(m, args[0]);
  SoundVoice* voice = SoundFromAsSnd(m, args[1]);
  if (s == nullptr || voice == nullptr || (voice->creationFlags & kSoundCtrl3d) == 0) return args.Answer(kNil);
  // nil counts as every flag.
  int32_t flags = args.Nil(2) ? -1 : args.Int(2);
  k->BlockSetField(m, RefBlock(args[1]), 1, RefValue(S3dTable(m, args[0], S3dNodes)));
  // A voice has at most one node. A second call makes nothing new and ignores the flags; it looks
  // up the existing node's handle in this session's table, or answers nil if there is none.
  if (voice->node != nullptr) {
    int32_t handle = FindObjectHandle(m, S3dTable(m, args[0], S3dNodes), voice->node->slot);
    return args.Answer(handle >= 0 ? RefValue(handle) : kNil);
  }
  Value node = MakeSoundNode(m, args[0], s, voice, flags);
  // The wish for 3D is remembered on the voice at once. The buffer's mode follows the active
  // listener: on if it belongs to this session, off if to another, untouched if there is none.
  voice->enabled3D = true;
  if (ActiveListenerSession() != nullptr && voice->buffer != nullptr)
    voice->buffer->Set3DMode(s == ActiveListenerSession());
  return args.Answer(node);
}

int Native_as3dSndSetCone(Machine* m) {
  Args args(m, 4);
  MachineInterface* k = KivKernel();
  SoundBuffer* b = Buffer3dOf(m, args);
  if (b == nullptr) return args.Answer(kNil);
  // The angles are applied as a pair, so one nil leaves both unchanged. Values are clamped: 400
  // becomes 360. The outside volume is handled separately and may be set alone.
  Value angles = args[2];
  if (ValueIsRef(angles) && k->BlockGetField(m, RefBlock(angles), 0) != kNil &&
      k->BlockGetField(m, RefBlock(angles), 1) != kNil) {
    SoundSpatial spatial = b->dsBuffer->Spatial();
    spatial.inside_angle =
        static_cast<uint32_t>(std::clamp(ValueInt(k->BlockGetField(m, RefBlock(angles), 0)), 0, 360));
    spatial.outside_angle =
        static_cast<uint32_t>(std::clamp(ValueInt(k->BlockGetField(m, RefBlock(angles), 1)), 0, 360));
    b->dsBuffer->SetSpatial(spatial);
  }
  if (!args.Nil(3)) b->SetOutsideVolume(args.Int(3));
  return args.Answer(args[1]);
}

int Native_as3dSndGetCone(Machine* m) {
  Args args(m, 2);
  SoundBuffer* b = Buffer3dOf(m, args);
  if (b == nullptr) return args.Answer(kNil);
  SoundSpatial spatial = b->dsBuffer->Spatial();
  return args.AnswerTuple({IntValue(static_cast<int32_t>(spatial.inside_angle)),
                           IntValue(static_cast<int32_t>(spatial.outside_angle)), IntValue(b->outsideVolume)});
}

int Native_as3dSndSetDistance(Machine* m) {
  Args args(m, 4);
  SoundBuffer* b = Buffer3dOf(m, args);
  if (b == nullptr) return args.Answer(kNil);
  // Hundredths again: 250 becomes 2.5. Nil or -1 picks the default for that distance, and zero or
  // any other negative number becomes 0.0001, so the stored distance stays above zero.
  auto distance = [&](int32_t i, float unset) {
    if (args.NilOrMinusOne(i)) return unset;
    return args.Int(i) <= 0 ? 0.0001f : static_cast<float>(args.Int(i)) * 0.01f;
  };
  SoundSpatial spatial = b->dsBuffer->Spatial();
  spatial.min_distance = distance(2, 1.0f);
  spatial.max_distance = distance(3, kUnboundedDistance);
  b->dsBuffer->SetSpatial(spatial);
  return args.Answer(args[1]);
}

int Native_as3dSndGetDistance(Machine* m) {
  Args args(m, 2);
  SoundBuffer* b = Buffer3dOf(m, args);
  if (b == nullptr) return args.Answer(kNil);
  SoundSpatial spatial = b->dsBuffer->Spatial();
  Value maximum = spatial.max_distance == kUnboundedDistance ? kNil : IntValue(RoundHalfUp(spatial.max_distance * 100));
  return args.AnswerTuple({IntValue(RoundHalfUp(spatial.min_distance * 100)), maximum});
}

int Native_as3dSndEnable(Machine* m) {
  Args args(m, 2);
  SoundBuffer* b = Buffer3dOf(m, args);
  if (b == nullptr) return args.Answer(kNil);
  // The flag is kept on the voice even when its session has no active listener; the buffer itself
  // switches to 3D only in the listener's session.
  b->owner->enabled3D = true;
  if (b->owner->session != nullptr && b->owner->session == ActiveListenerSession()) b->Set3DMode(true);
  return args.Answer(args[1]);
}

int Native_as3dSndDisable(Machine* m) {
  Args args(m, 2);
  SoundBuffer* b = Buffer3dOf(m, args);
  if (b == nullptr) return args.Answer(kNil);
  b->owner->enabled3D = false;
  b->Set3DMode(false);
  return args.Answer(args[1]);
}

namespace {

constexpr NativeRecord k3dSoundRows[] = {
    {"AS_SND_LINKED_TO_H3D", -1, IntValue(kSoundLinkedToH3d), "I"},
    {"as3dListenerCreate", 1, Native_as3dListenerCreate, "fun [S3d] H3d"},
    {"as3dListenerSetActive", 2, Native_as3dListenerSetActive, "fun [S3d H3d] H3d"},
    {"as3dListenerSetRollOff", 3, Native_as3dListenerSetRollOff, "fun [S3d H3d I] H3d"},
    {"as3dListenerGetRollOff", 2, Native_as3dListenerGetRollOff, "fun [S3d H3d] I"},
    {"as3dSndCreate", 3, Native_as3dSndCreate, "fun [S3d AsSnd I] H3d"},
    {"as3dSndSetCone", 4, Native_as3dSndSetCone, "fun [S3d H3d [I I] I] H3d"},
    {"as3dSndGetCone", 2, Native_as3dSndGetCone, "fun [S3d H3d] [I I I]"},
    {"as3dSndSetDistance", 4, Native_as3dSndSetDistance, "fun [S3d H3d I I] H3d"},
    {"as3dSndGetDistance", 2, Native_as3dSndGetDistance, "fun [S3d H3d] [I I]"},
    {"as3dSndEnable", 2, Native_as3dSndEnable, "fun [S3d H3d] H3d"},
    {"as3dSndDisable", 2, Native_as3dSndDisable, "fun [S3d H3d] H3d"},
};
static_assert(std::size(k3dSoundRows) == 12);

}  // namespace

int RegisterAs3dSoundPackage(Machine* m) {
  // The hook is set before the rows are registered, so it is in place before a script can create a
  // sound node through them.
  SoundNodeDeleted = OnSoundNodeDeleted;
  return PackageRegisterRows(KivKernel(), m, "3D Sound", k3dSoundRows, std::size(k3dSoundRows));
}
