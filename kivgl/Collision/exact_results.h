// The one record of the last exact collision test, read by the caller after
// each test.
#pragma once

#include <cstdint>

struct ExactContact {
  int32_t id1, id2;
};

struct ExactCollisionResults {
  bool initialised;
  bool firstContactOnly;
  int32_t contactCount;
  int32_t contactCapacity;
  ExactContact* contacts;  // kept and reused by later tests, never released
  float modelRotation[9];  // first model's coordinates into the second's
  float modelTranslation[3];
  float modelScale;
  float relativeMotion[3];  // swept: the second model's move against the first, in its coordinates
  float earliestTime;       // swept: 1 when no contact fixed an earlier one
  int32_t earliestPair[2];
  int32_t sweptState;  // swept: 0 none, 1 during the move, -1 at its start
};

ExactCollisionResults& ExactResults();
// Contact count 0 and no list; marks the record initialised.
void ExactResultsInit();
// ExactResultsInit on the first use.
void ExactResultsEnsure();
