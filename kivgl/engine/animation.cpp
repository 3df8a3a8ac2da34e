/*
 * Stores the timed position and rotation tracks of an animation node and samples them into another
 * node's transform. Keys of both tracks go through one shared insert that keeps them sorted and
 * their time bounds current. Sampling looks up the keys around a time, mixes them by weight and
 * writes the result with the dirty byte set, so that UpdateLocalMatrix rebuilds the target's local
 * matrix.
 */
#include "animation.h"

#include <algorithm>

namespace {

// Inserts before the first key at or after the time; false on an equal one.
template <typename Key, typename Value>
bool AddKey(std::vector<Key>& keys, int32_t time, const Value& value, int32_t* first, int32_t* last) {
  auto at = std::find_if(keys.begin(), keys.end(), [time](const Key& k) { return k.time >= time; });
  if (at != keys.end() && at->time == time) return false;
  // With keys at 0 and 100, a key at 50 lands between them. Locate depends on this ascending
  // order.
  keys.insert(at, Key{time, value});
  // The bounds only ever widen; Locate compares against them to hold the end keys' values.
  if (time > *last) *last = time;
  if (time < *first) *first = time;
  return true;
}

// The key whose value holds at t, or the pair around it with the weight
// of the second; false for an empty track.
template <typename Key>
bool Locate(const std::vector<Key>& keys, int32_t first, int32_t last, float t, const Key** p, const Key** k,
            float* f) {
  if (keys.empty()) return false;
  *f = 0;
  // From the last time on, the last key holds. Setting p and k to the same key tells the callers
  // to copy its value without mixing.
  if (t >= static_cast<float>(last)) {
    *p = *k = &keys.back();
    return true;
  }
  if (t <= static_cast<float>(first) || t < static_cast<float>(keys.front().time)) {
    *p = *k = &keys.front();
    return true;
  }
  // The first key at or after t is the upper one of the pair. With keys at 100 and 300 and t =
  // 150, k is the key at 300, p the one at 100, and the weight is 50 / 200 = 0.25.
  auto at = std::find_if(keys.begin(), keys.end(), [t](const Key& key) { return static_cast<float>(key.time) >= t; });
  if (at == keys.begin() || static_cast<float>(at->time) == t) {
    *p = *k = &*at;
    return true;
  }
  *k = &*at;
  *p = &*(at - 1);
  *f = (t - static_cast<float>((*p)->time)) / (static_cast<float>((*k)->time) - static_cast<float>((*p)->time));
  return true;
}

KVector3 Mix(const KVector3& a, const KVector3& b, float f) {
  return KVector3((1 - f) * a.x + f * b.x, (1 - f) * a.y + f * b.y, (1 - f) * a.z + f * b.z);
}

void WritePosition(NodeTransform* target, const KVector3& p) {
  target->position[0] = p.x, target->position[1] = p.y, target->position[2] = p.z;
  target->dirty = 1;
}

}  // namespace

AnimNode::AnimNode(Session3d* session) : SceneNode(session) { type = kTypeAnim; }

bool AnimAddPositionKey(AnimNode* a, int32_t time, const KVector3& position) {
  return AddKey(a->positionKeys, time, position, &a->firstPositionTime, &a->lastPositionTime);
}

bool AnimAddRotationKey(AnimNode* a, int32_t time, const KQuat& rotation) {
  return AddKey(a->rotationKeys, time, rotation, &a->firstRotationTime, &a->lastRotationTime);
}

bool AnimAccepts(const AnimNode* a, float t) { return t >= 0 && t <= static_cast<float>(a->length); }

bool AnimPositionAt(const AnimNode* a, float t, KVector3* out) {
  const AnimPositionKey *p, *k;
  float f;
  if (!Locate(a->positionKeys, a->firstPositionTime, a->lastPositionTime, t, &p, &k, &f)) return false;
  *out = p == k ? p->position : Mix(p->position, k->position, f);
  return true;
}

bool AnimRotationAt(const AnimNode* a, float t, KQuat* out) {
  const AnimRotationKey *p, *k;
  float f;
  if (!Locate(a->rotationKeys, a->firstRotationTime, a->lastRotationTime, t, &p, &k, &f)) return false;
  *out = p == k ? p->rotation : QuatSlerp(p->rotation, k->rotation, f);
  return true;
}

// The transform keeps angles rather than a quaternion; UpdateLocalMatrix applies them again in the
// same YXZ order.
void AnimWriteRotation(NodeTransform* target, const KQuat& q) {
  KVector3 angles = q.GetAnglesYXZ();
  target->angles[0] = angles.x, target->angles[1] = angles.y, target->angles[2] = angles.z;
  target->dirty = 1;
}

bool AnimSample(const AnimNode* a, NodeTransform* target, float t, int32_t flags) {
  if (target == nullptr || !AnimAccepts(a, t)) return false;
  KVector3 p;
  KQuat q;
  // A selected track without keys leaves its part of the target as it was, and the call still
  // returns true.
  if ((flags & kAnimPosition) != 0 && AnimPositionAt(a, t, &p)) WritePosition(target, p);
  if ((flags & kAnimAngles) != 0 && AnimRotationAt(a, t, &q)) AnimWriteRotation(target, q);
  return true;
}

bool AnimSampleBlend(const AnimNode* a, NodeTransform* target, float t1, float t2, float blend, int32_t flags) {
  if (target == nullptr || !AnimAccepts(a, t1) || !AnimAccepts(a, t2)) return false;
  KVector3 p1, p2;
  // Both samples must exist before anything is written, even where the weight then picks just one
  // of them.
  if ((flags & kAnimPosition) != 0 && AnimPositionAt(a, t1, &p1) && AnimPositionAt(a, t2, &p2))
    WritePosition(target, blend < 0 ? p1 : blend > 1 ? p2 : Mix(p1, p2, blend));
  KQuat q1, q2;
  if ((flags & kAnimAngles) != 0 && AnimRotationAt(a, t1, &q1) && AnimRotationAt(a, t2, &q2))
    AnimWriteRotation(target, blend < 0 ? q1 : blend > 1 ? q2 : QuatSlerp(q1, q2, blend));
  return true;
}
