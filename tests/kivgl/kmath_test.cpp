// The math classes: products, transforms, inverses, angles and quaternions.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/kmath.h"

namespace {

// Products are exact: the reference is the formula written out.
KMatrix Product(const KMatrix& a, const KMatrix& b) {
  KMatrix r;
  for (int c = 0; c < 4; c++)
    for (int row = 0; row < 4; row++) {
      float s = 0;
      for (int k = 0; k < 4; k++) s = s + a.m[4 * k + row] * b.m[4 * c + k];
      // Storage is column by column: row r of column c is element 4 * c + r. The tests compare
      // with EXPECT_EQ, so the order of the additions matters: regrouping float sums can change
      // the last bit.
      r.m[4 * c + row] = a.m[row] * b.m[4 * c] + a.m[4 + row] * b.m[4 * c + 1] + a.m[8 + row] * b.m[4 * c + 2] +
                         a.m[12 + row] * b.m[4 * c + 3];
      (void)s;
    }
  return r;
}

void ExpectNear(const KMatrix& a, const KMatrix& b, float eps) {
  for (int i = 0; i < 16; i++) EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}

// Within one unit in the last place (libm picks its variants by processor).
void ExpectUlp(float a, float b) { EXPECT_LE(std::fabs(a - b), std::fabs(std::nextafter(b, 2 * b + 1) - b) + 1e-7f); }

TEST(KMathTest, MatricesAreAlignedAndStartAsIdentity) {
  KMatrix m;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&m) % 16, 0u);
  KMatrix stack[3];
  // Neighbours in an array are aligned only if the size of a matrix is a multiple of 16 too.
  for (KMatrix& s : stack) EXPECT_EQ(reinterpret_cast<uintptr_t>(&s) % 16, 0u);
  // The diagonal of a 4 x 4 matrix is at 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; i++) EXPECT_EQ(m.m[i], (i % 5 == 0) ? 1.0f : 0.0f);
  // The call operator takes the row, then the column: 4 * 2 + 1 = 9.
  EXPECT_EQ(&m(1, 2), &m.m[9]);
}

TEST(KMathTest, ProductAppliesTheRightFactorFirstAndMayAlias) {
  KMatrix t = TranslationMatrix(1, 2, 3), s = ScalingMatrix(2);
  KMatrix ts;
  MatrixMultiply(t, s, &ts);
  KVector3 p(1, 1, 1);
  // 1 * 2 + 1 = 3 for x; moving first would give (1 + 1) * 2 = 4.
  p *= ts;  // scaled, then moved
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 4);
  EXPECT_EQ(p.z, 5);
  KMatrix a = RotationMatrixYXZ(KVector3(0.3f, 0.5f, -0.7f)), b = a;
  KMatrix expected = Product(a, b);
  // Both factors are also the destination, so a product that wrote straight into it would read
  // elements already overwritten. The expected value is taken beforehand.
  a *= a;
  for (int i = 0; i < 16; i++) EXPECT_EQ(a.m[i], expected.m[i]);
  KMatrix out = t;
  MatrixProduct(&out, out, s);
  for (int i = 0; i < 16; i++) EXPECT_EQ(out.m[i], ts.m[i]);
}

TEST(KMathTest, VectorTransforms) {
  KMatrix m = TranslationMatrix(5, 6, 7);
  KVector3 point(1, 2, 3);
  point *= m;
  EXPECT_EQ(point.x, 6);
  EXPECT_EQ(point.z, 10);
  // With w = 0 the translation column is multiplied by zero, so a direction is not moved. The
  // three-component point above counts as w = 1.
  KVector4 direction(1, 2, 3, 0);
  direction *= m;
  EXPECT_EQ(direction.x, 1);
  EXPECT_EQ(direction.w, 0);
  KVector3 zero;
  // A zero length must not be divided by: the NaN it gives would fail both comparisons.
  zero.Normalize();
  EXPECT_EQ(zero.x, 0);
  EXPECT_EQ(zero.SqLength(), 0);
  KUV uv;
  uv = KVector3(1, 2, 3);
  EXPECT_EQ(uv.u, 1);
  EXPECT_EQ(uv.v, 2);
  KVector4 v4;
  v4 = KVector3(1, 2, 3);
  EXPECT_EQ(v4.w, 0);
}

TEST(KMathTest, RotationsAndTheirAngles) {
  constexpr float kD = kDegreesToRadians;
  // At x = -90 or 90 degrees the Y and Z turns share one axis, so only their sum or difference can
  // be recovered. It goes into y and z reads 0: 30 + 20 = 50, 30 - 20 = 10.
  struct Case {
    float x, y, z;     // degrees in
    float ex, ey, ez;  // degrees out
  } cases[] = {
      {10, 20, 30, 10, 20, 30},   {-45, 170, -120, -45, 170, -120},
      {89, -179, 5, 89, -179, 5}, {-90, 30, 20, -90, 50, 0},  // y carries y + z
      {90, 30, 20, 90, 10, 0},                                // y carries y - z
  };
  for (const Case& c : cases) {
    KMatrix m;
    m.RotateYXZMatrix(c.x * kD, c.y * kD, c.z * kD);
    KMatrix expected =
        Product(Product(RotationMatrixY(c.y * kD), RotationMatrixX(c.x * kD)), RotationMatrixZ(c.z * kD));
    for (int i = 0; i < 16; i++) EXPECT_EQ(m.m[i], expected.m[i]);
    // The angles go in as radians and come back as degrees.
    KVector3 a = m.GetAnglesYXZ();
    EXPECT_NEAR(a.x, c.ex, 0.01f) << c.x << " " << c.y << " " << c.z;
    EXPECT_NEAR(a.y, c.ey, 0.01f) << c.x << " " << c.y << " " << c.z;
    EXPECT_NEAR(a.z, c.ez, 0.01f) << c.x << " " << c.y << " " << c.z;
  }
  KMatrix rx;
  rx.RotateXMatrix(0.5f);
  ExpectUlp(rx.m[5], std::cos(0.5f));
  ExpectUlp(rx.m[6], std::sin(0.5f));
  EXPECT_EQ(rx.m[9], -rx.m[6]);
}

TEST(KMathTest, QuaternionsRoundTripIncludingNegativeTraces) {
  constexpr float kPi = 3.14159265f;
  // A half turn has a 3 x 3 trace of 1 - 1 - 1 = -1 and a quaternion w near 0, so a conversion
  // that divides by w breaks down here.
  KMatrix rotations[] = {RotationMatrixX(kPi), RotationMatrixY(kPi), RotationMatrixZ(kPi),
                         RotationMatrixYXZ(KVector3(0.4f, -1.2f, 2.5f)), RotationMatrixYXZ(KVector3(0, 0, 0))};
  for (const KMatrix& r : rotations) ExpectNear(r.GetQuat().GetMatrix(), r, 1e-5f);
  KQuat q = RotationMatrixYXZ(KVector3(0.2f, 0.3f, 0.4f)).GetQuat(), minus = q;
  // A quaternion and its negative are the same rotation. The slerp must flip the first one's sign
  // and stay at q for each t, even at t = 0.
  minus *= -1.0f;
  for (float t : {0.0f, 0.25f, 1.0f}) {
    KQuat s = QuatSlerp(minus, q, t);
    EXPECT_NEAR(s.x, q.x, 1e-6f);
    EXPECT_NEAR(s.w, q.w, 1e-6f);
  }
  KVector3 a(10, 20, 30), b(-40, 60, 10);
  for (float t : {0.0f, 0.5f, 1.0f}) {
    KVector3 same = InterpolateAngles(a, a, t);
    EXPECT_NEAR(same.x, 10, 1e-3f);
    EXPECT_NEAR(same.y, 20, 1e-3f);
    EXPECT_NEAR(same.z, 30, 1e-3f);
  }
  KVector3 end = InterpolateAngles(a, b, 1);
  EXPECT_NEAR(end.x, -40, 1e-3f);
  EXPECT_NEAR(end.y, 60, 1e-3f);
  EXPECT_NEAR(end.z, 10, 1e-3f);
}

TEST(KMathTest, InverseOfRotationScaleAndTranslation) {
  KMatrix m;
  MatrixProduct(&m, RotationMatrixYXZ(KVector3(0.3f, 1.1f, -0.4f)), ScalingMatrix(2));
  m.SetTrans(3, -4, 5);
  KMatrix inverse = m;
  // Inverse works in place and returns the determinant of the matrix it was given: 2 * 2 * 2 = 8,
  // not 1/8. A return of 0 marks a matrix without an inverse.
  float det = inverse.Inverse();
  EXPECT_NEAR(det, 8, 1e-4f);
  EXPECT_NEAR(m.Determinant(), 8, 1e-4f);
  KMatrix identity;
  ExpectNear(Product(m, inverse), identity, 1e-5f);
  KMatrix singular;
  singular.ZeroMatrix();
  EXPECT_EQ(singular.Inverse(), 0);
}

TEST(KMathTest, Projections) {
  KMatrix o;
  o.OrthoMatrix(-1, 1, -1, 1, 1, 3);
  EXPECT_EQ(o.m[14], 2);
  EXPECT_EQ(o.m[10], -1);
  KMatrix p;
  // A right angle gives m[5] = 1 / tan(45 degrees) = 1, and the aspect of 2 halves it for m[0].
  // With depths 1 and 3, m[14] is -2 * 3 * 1 / (3 - 1) = -3.
  p.PerpectiveMatrix(kHalfPi, 2, 1, 3);
  ExpectUlp(p.m[5], 1.0f / std::tan(kHalfPi / 2));
  EXPECT_EQ(p.m[0], p.m[5] / 2);
  EXPECT_EQ(p.m[11], -1);
  EXPECT_EQ(p.m[14], -3);
  EXPECT_EQ(p.m[15], 0);
}

}  // namespace
