// The animation node: timed position and rotation keys and a length. It is
// never drawn and moves nothing by itself: the script interface samples it
// into another node's local transform.
#pragma once

#include <cstdint>
#include <vector>

#include "engine_object.h"

struct AnimPositionKey {
  int32_t time;
  KVector3 position;
};
struct AnimRotationKey {
  int32_t time;
  KQuat rotation;
};

constexpr int32_t kAnimNoFirstTime = 100000000;
// Sampling flags: the position, the angles.
constexpr int32_t kAnimPosition = 1;
constexpr int32_t kAnimAngles = 2;

class AnimNode : public SceneNode {
 public:
  explicit AnimNode(Session3d* session);
  int32_t length = 0;
  std::vector<AnimPositionKey> positionKeys;  // ascending, one key a time
  std::vector<AnimRotationKey> rotationKeys;
  // Running minimum and maximum of the added times, never recomputed.
  int32_t firstPositionTime = kAnimNoFirstTime, lastPositionTime = 0;
  int32_t firstRotationTime = kAnimNoFirstTime, lastRotationTime = 0;
};

// Inserts in time order; false (nothing changed) for a time already keyed.
bool AnimAddPositionKey(AnimNode* a, int32_t time, const KVector3& position);
bool AnimAddRotationKey(AnimNode* a, int32_t time, const KQuat& rotation);
// Whether the time lies within 0 to the length (a NaN does not).
bool AnimAccepts(const AnimNode* a, float t);
// A track's value at the time; false for a track without keys.
bool AnimPositionAt(const AnimNode* a, float t, KVector3* out);
bool AnimRotationAt(const AnimNode* a, float t, KQuat* out);
// The tracks the flags select, written into the target (position, angles
// in degrees) with its dirty byte; false and nothing written for a null
// target or a time refused.
bool AnimSample(const AnimNode* a, NodeTransform* target, float t, int32_t flags);
// The samples at two times mixed by the weight: the first below 0, the
// second above 1.
bool AnimSampleBlend(const AnimNode* a, NodeTransform* target, float t1, float t2, float blend, int32_t flags);
// Writes the angles of a rotation into the transform.
void AnimWriteRotation(NodeTransform* target, const KQuat& q);
