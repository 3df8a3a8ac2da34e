// The exact tests between two built models, each placed by a rotation R
// (row-major), a translation T and a uniform scale s (a point x is at
// s·R·x + T): which triangle pairs intersect, and for two moves over a step
// which pairs touch, when first and by which pair. Results: ExactResults().
#pragma once

#include <cstdint>

#include "exact_model.h"
#include "exact_results.h"

// A flag of 2 stops at the first contact.
constexpr int32_t kExactFirstContact = 2;

struct ExactPlacement {
  float rotation[9];
  float translation[3];
  float scale;
};

ExactStatus ExactCollide(const ExactPlacement& a, const ExactModel* model1, const ExactPlacement& b,
                         const ExactModel* model2, int32_t flag);
ExactStatus ExactSweptCollide(const ExactPlacement& a, const float move1[3], const ExactModel* model1,
                              const ExactPlacement& b, const float move2[3], const ExactModel* model2, int32_t flag);

// The triangle tests on their own: whether two triangles share a point, and
// how the q's moving by v meet the fixed p's (0 never, 1 during the move,
// -1 at its start), lowering ExactResults().earliestTime when a face axis
// gives the contact time.
bool TrianglesIntersect(const float p1[3], const float p2[3], const float p3[3], const float q1[3], const float q2[3],
                        const float q3[3]);
int TrianglesSweptContact(const float p1[3], const float p2[3], const float p3[3], const float q1[3], const float q2[3],
                          const float q3[3], const float v[3]);
