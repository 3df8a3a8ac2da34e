/*
 * Implements the arithmetic of the vector, quaternion and matrix classes and the free functions
 * built on it. Matrices act on column vectors, and products and point transforms run through
 * MatrixProduct, TransformVector4 and TransformPoint, which buffer their inputs so that a result
 * may overwrite an operand. Rotation builders take radians while the angle getters return degrees,
 * so a round trip needs a conversion. Rotations are blended by going from angles to matrix to
 * quaternion and back. Nothing here keeps state between calls.
 */
#include "kmath.h"

#include <cmath>

// --- KVector4 ---------------------------------------------------------------------
KVector4& KVector4::operator=(const KVector3& v) {
  // With w 0 the result is a direction: TransformVector4 will rotate and scale it but add no
  // translation.
  x = v.x, y = v.y, z = v.z, w = 0;
  return *this;
}
KVector4& KVector4::operator*=(const KMatrix& m) {
  TransformVector4(m, *this, *this);
  return *this;
}
KVector4& KVector4::operator*=(float s) {
  x *= s, y *= s, z *= s, w *= s;
  return *this;
}
KVector4& KVector4::operator+=(const KVector4& v) {
  x += v.x, y += v.y, z += v.z, w += v.w;
  return *this;
}
KVector4& KVector4::operator-=(const KVector4& v) {
  x -= v.x, y -= v.y, z -= v.z, w -= v.w;
  return *this;
}
float KVector4::SqLength() const { return x * x + y * y + z * z + w * w; }
float KVector4::Length() const { return std::sqrt(SqLength()); }

namespace {

// 1 / length, or 1 when the length is too small to divide by.
float InverseLength(float length) { return (length > -0.000001f && length < 0.000001f) ? 1.0f : 1.0f / length; }

}  // namespace

// w counts towards the length: (3, 0, 0, 4) has length 5 and becomes (0.6, 0, 0, 0.8). A null
// vector stays null, because InverseLength then returns 1.
KVector4& KVector4::Normalize() { return *this *= InverseLength(Length()); }
void KVector4::SetCoord(float nx, float ny, float nz, float nw) { x = nx, y = ny, z = nz, w = nw; }
void KVector4::SetNull() { x = y = z = w = 0; }

// --- KVector3 ---------------------------------------------------------------------
KVector3& KVector3::operator=(const KVector4& v) {
  x = v.x, y = v.y, z = v.z;
  return *this;
}
KVector3& KVector3::operator*=(const KMatrix& m) {
  float in[3] = {x, y, z}, out[3];
  TransformPoint(m, in, out);
  x = out[0], y = out[1], z = out[2];
  return *this;
}
KVector3& KVector3::operator*=(float s) {
  x *= s, y *= s, z *= s;
  return *this;
}
KVector3& KVector3::operator+=(const KVector3& v) {
  x += v.x, y += v.y, z += v.z;
  return *this;
}
KVector3& KVector3::operator-=(const KVector3& v) {
  x -= v.x, y -= v.y, z -= v.z;
  return *this;
}
float KVector3::SqLength() const { return x * x + y * y + z * z; }
float KVector3::Length() const { return std::sqrt(SqLength()); }
KVector3& KVector3::Normalize() { return *this *= InverseLength(Length()); }
void KVector3::SetCoord(float nx, float ny, float nz) { x = nx, y = ny, z = nz; }
void KVector3::SetNull() { x = y = z = 0; }

// --- KQuat ------------------------------------------------------------------------
KQuat& KQuat::operator*=(float s) {
  x *= s, y *= s, z *= s, w *= s;
  return *this;
}
KQuat& KQuat::operator+=(const KQuat& q) {
  x += q.x, y += q.y, z += q.z, w += q.w;
  return *this;
}
KQuat& KQuat::operator-=(const KQuat& q) {
  x -= q.x, y -= q.y, z -= q.z, w -= q.w;
  return *this;
}
void KQuat::SetCoord(float nx, float ny, float nz, float nw) { x = nx, y = ny, z = nz, w = nw; }

KMatrix KQuat::GetMatrix() const {
  // Dividing by the squared length makes a quaternion of another length give the same pure
  // rotation: (0, 0, 1, 1) has k = 1, so m[0] = 0 and m[1] = 1, a quarter turn taking x to y. A
  // zero quaternion, the default value of KQuat, divides by zero and must not get here.
  float k = 2.0f / (x * x + y * y + z * z + w * w);
  KMatrix r;
  r.m[0] = 1 - k * (y * y + z * z);
  r.m[1] = k * (x * y + z * w);
  r.m[2] = k * (x * z - y * w);
  r.m[4] = k * (x * y - z * w);
  r.m[5] = 1 - k * (x * x + z * z);
  r.m[6] = k * (y * z + x * w);
  r.m[8] = k * (x * z + y * w);
  r.m[9] = k * (y * z - x * w);
  r.m[10] = 1 - k * (x * x + y * y);
  return r;
}
KVector3 KQuat::GetAnglesYXZ() const { return GetMatrix().GetAnglesYXZ(); }
KVector3 KQuat::GetAnglesZXY() const { return GetMatrix().GetAnglesZXY(); }

// --- KUV --------------------------------------------------------------------------
KUV& KUV::operator=(const KVector3& p) {
  u = p.x, v = p.y;
  return *this;
}
KUV& KUV::operator=(const KVector4& p) {
  u = p.x, v = p.y;
  return *this;
}
KUV& KUV::operator*=(float s) {
  u *= s, v *= s;
  return *this;
}
KUV& KUV::operator+=(const KUV& t) {
  u += t.u, v += t.v;
  return *this;
}
KUV& KUV::operator-=(const KUV& t) {
  u -= t.u, v -= t.v;
  return *this;
}
void KUV::SetCoord(float nu, float nv) { u = nu, v = nv; }
void KUV::SetNull() { u = v = 0; }

// --- KMatrix ----------------------------------------------------------------------
KMatrix::KMatrix() { IdentityMatrix(); }

KMatrix::KMatrix(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8, float m9,
                 float m10, float m11, float m12, float m13, float m14, float m15)
    : m{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15} {}

KMatrix& KMatrix::operator*=(const KMatrix& b) {
  MatrixProduct(this, *this, b);
  return *this;
}
KMatrix& KMatrix::operator*=(float s) {
  for (float& e : m) e *= s;
  return *this;
}
KMatrix& KMatrix::operator+=(const KMatrix& b) {
  for (int i = 0; i < 16; i++) m[i] += b.m[i];
  return *this;
}
KMatrix& KMatrix::operator-=(const KMatrix& b) {
  for (int i = 0; i < 16; i++) m[i] -= b.m[i];
  return *this;
}

void KMatrix::Transpose() {
  for (int r = 0; r < 4; r++)
    for (int c = r + 1; c < 4; c++) {
      float t = m[4 * c + r];
      m[4 * c + r] = m[4 * r + c];
      m[4 * r + c] = t;
    }
}

void KMatrix::ZeroMatrix() {
  for (float& e : m) e = 0;
}
void KMatrix::IdentityMatrix() {
  ZeroMatrix();
  m[0] = m[5] = m[10] = m[15] = 1;
}
void KMatrix::TranslateMatrix(float x, float y, float z) {
  IdentityMatrix();
  SetTrans(x, y, z);
}
// Replaces the translation and keeps the rotation and scale, whereas TranslateMatrix resets the
// whole matrix first.
void KMatrix::SetTrans(float x, float y, float z) { m[12] = x, m[13] = y, m[14] = z; }
void KMatrix::ScaleMatrix(float x, float y, float z) {
  IdentityMatrix();
  m[0] = x, m[5] = y, m[10] = z;
}
void KMatrix::ScaleMatrix(float s) { ScaleMatrix(s, s, s); }

void KMatrix::RotateXMatrix(float a) {
  IdentityMatrix();
  float c = std::cos(a), s = std::sin(a);
  m[5] = c, m[6] = s, m[9] = -s, m[10] = c;
}
// Radians. A positive angle turns z towards x: at a quarter turn (0, 0, 1) becomes (1, 0, 0). The
// signs of s therefore sit the other way round than in the X and Z versions.
void KMatrix::RotateYMatrix(float a) {
  IdentityMatrix();
  float c = std::cos(a), s = std::sin(a);
  m[0] = c, m[2] = -s, m[8] = s, m[10] = c;
}
void KMatrix::RotateZMatrix(float a) {
  IdentityMatrix();
  float c = std::cos(a), s = std::sin(a);
  m[0] = c, m[1] = s, m[4] = -s, m[5] = c;
}

void KMatrix::RotateYXZMatrix(float x, float y, float z) {
  // Builds Y·X·Z, so a point is turned about z first, then x, then y. GetAnglesYXZ reads its
  // elements back by this order, so the two must change together. The second product has this
  // matrix as both input and output.
  MatrixProduct(this, RotationMatrixY(y), RotationMatrixX(x));
  MatrixProduct(this, *this, RotationMatrixZ(z));
}
void KMatrix::RotateYXZMatrix(const KVector3& angles) { RotateYXZMatrix(angles.x, angles.y, angles.z); }

void KMatrix::PerpectiveMatrix(float fovy, float aspect, float z_near, float z_far) {
  float f = 1.0f / std::tan(fovy / 2);
  ZeroMatrix();
  m[0] = f / aspect;
  m[5] = f;
  // Maps z = -z_near to -1 and z = -z_far to 1 after division by w, which m[11] sets to -z. For 1
  // and 3, m[10] = -2 and m[14] = -3: z = -3 gives 6 - 3 = 3 over w = 3, hence 1. The two
  // distances must differ.
  m[10] = -(z_near + z_far) / (z_far - z_near);
  m[11] = -1;
  m[14] = -2 * z_near * z_far / (z_far - z_near);
}

void KMatrix::OrthoMatrix(float l, float r, float b, float t, float n, float f) {
  ZeroMatrix();
  m[0] = 2 / (r - l);
  m[5] = 2 / (t - b);
  m[10] = -2 / (f - n);
  m[12] = (r + l) / (r - l);
  m[13] = (t + b) / (t - b);
  m[14] = (f + n) / (f - n);
  m[15] = 1;
}

namespace {

// Cramer's rule: the cofactors of the transposed matrix, and the determinant.
float Cofactors(const float* src, float* dst) {
  // t is a transposed copy of src, and p holds products of element pairs, first from its last two
  // rows for dst[0] to dst[7], then from its first two for the rest. For a diagonal of 2, 4, 5, 1,
  // dst[0] = 20 and the determinant is 2 · 20 = 40, so Inverse makes m[0] = 0.5.
  float t[16], p[12];
  for (int i = 0; i < 4; i++) {
    t[i] = src[i * 4];
    t[i + 4] = src[i * 4 + 1];
    t[i + 8] = src[i * 4 + 2];
    t[i + 12] = src[i * 4 + 3];
  }
  p[0] = t[10] * t[15], p[1] = t[11] * t[14], p[2] = t[9] * t[15], p[3] = t[11] * t[13];
  p[4] = t[9] * t[14], p[5] = t[10] * t[13], p[6] = t[8] * t[15], p[7] = t[11] * t[12];
  p[8] = t[8] * t[14], p[9] = t[10] * t[12], p[10] = t[8] * t[13], p[11] = t[9] * t[12];
  dst[0] = (p[0] * t[5] + p[3] * t[6] + p[4] * t[7]) - (p[1] * t[5] + p[2] * t[6] + p[5] * t[7]);
  dst[1] = (p[1] * t[4] + p[6] * t[6] + p[9] * t[7]) - (p[0] * t[4] + p[7] * t[6] + p[8] * t[7]);
  dst[2] = (p[2] * t[4] + p[7] * t[5] + p[10] * t[7]) - (p[3] * t[4] + p[6] * t[5] + p[11] * t[7]);
  dst[3] = (p[5] * t[4] + p[8] * t[5] + p[11] * t[6]) - (p[4] * t[4] + p[9] * t[5] + p[10] * t[6]);
  dst[4] = (p[1] * t[1] + p[2] * t[2] + p[5] * t[3]) - (p[0] * t[1] + p[3] * t[2] + p[4] * t[3]);
  dst[5] = (p[0] * t[0] + p[7] * t[2] + p[8] * t[3]) - (p[1] * t[0] + p[6] * t[2] + p[9] * t[3]);
  dst[6] = (p[3] * t[0] + p[6] * t[1] + p[11] * t[3]) - (p[2] * t[0] + p[7] * t[1] + p[10] * t[3]);
  dst[7] = (p[4] * t[0] + p[9] * t[1] + p[10] * t[2]) - (p[5] * t[0] + p[8] * t[1] + p[11] * t[2]);
  p[0] = t[2] * t[7], p[1] = t[3] * t[6], p[2] = t[1] * t[7], p[3] = t[3] * t[5];
  p[4] = t[1] * t[6], p[5] = t[2] * t[5], p[6] = t[0] * t[7], p[7] = t[3] * t[4];
  p[8] = t[0] * t[6], p[9] = t[2] * t[4], p[10] = t[0] * t[5], p[11] = t[1] * t[4];
  dst[8] = (p[0] * t[13] + p[3] * t[14] + p[4] * t[15]) - (p[1] * t[13] + p[2] * t[14] + p[5] * t[15]);
  dst[9] = (p[1] * t[12] + p[6] * t[14] + p[9] * t[15]) - (p[0] * t[12] + p[7] * t[14] + p[8] * t[15]);
  dst[10] = (p[2] * t[12] + p[7] * t[13] + p[10] * t[15]) - (p[3] * t[12] + p[6] * t[13] + p[11] * t[15]);
  dst[11] = (p[5] * t[12] + p[8] * t[13] + p[11] * t[14]) - (p[4] * t[12] + p[9] * t[13] + p[10] * t[14]);
  dst[12] = (p[2] * t[10] + p[5] * t[11] + p[1] * t[9]) - (p[4] * t[11] + p[0] * t[9] + p[3] * t[10]);
  dst[13] = (p[8] * t[11] + p[0] * t[8] + p[7] * t[10]) - (p[6] * t[10] + p[9] * t[11] + p[1] * t[8]);
  dst[14] = (p[6] * t[9] + p[11] * t[11] + p[3] * t[8]) - (p[10] * t[11] + p[2] * t[8] + p[7] * t[9]);
  dst[15] = (p[10] * t[10] + p[4] * t[8] + p[9] * t[9]) - (p[8] * t[9] + p[11] * t[10] + p[5] * t[8]);
  return t[0] * dst[0] + t[1] * dst[1] + t[2] * dst[2] + t[3] * dst[3];
}

}  // namespace

float KMatrix::Determinant() const {
  float cofactors[16];
  return Cofactors(m, cofactors);
}

// Overwrites the matrix even when it is singular: the division by 0 then leaves infinities or NaN,
// and the returned 0 is the caller's sign of it. Keep a copy if the old matrix is still needed.
float KMatrix::Inverse() {
  float cofactors[16];
  float det = Cofactors(m, cofactors);
  float inverse = 1.0f / det;
  for (int i = 0; i < 16; i++) m[i] = cofactors[i] * inverse;
  return det;
}

KQuat KMatrix::GetQuat() const {
  KQuat q;
  // Expects a pure rotation, for which t is 4w². A quarter turn about z has t = 2, so w = 0.7071
  // and z = (1 + 1) · 0.35355 = 0.7071.
  float t = m[0] + m[5] + m[10] + 1;
  if (t > 0) {
    float s = 0.5f / std::sqrt(t);
    q.w = 0.5f * std::sqrt(t);
    q.x = (m[6] - m[9]) * s;
    q.y = (m[8] - m[2]) * s;
    q.z = (m[1] - m[4]) * s;
  } else if (m[0] > m[5] && m[0] > m[10]) {
    // Reached when w is 0 or nearly so and cannot serve as divisor. A half turn about x has the
    // diagonal 1, -1, -1, so r = 2, x = 1 and w = 0.
    float r = std::sqrt(1 + m[0] - m[5] - m[10]), s = 0.5f / r;
    q.x = 0.5f * r;
    q.y = (m[4] + m[1]) * s;
    q.z = (m[8] + m[2]) * s;
    q.w = (m[6] - m[9]) * s;
  } else if (m[5] > m[0] && m[5] > m[10]) {
    float r = std::sqrt(1 + m[5] - m[0] - m[10]), s = 0.5f / r;
    q.x = (m[4] + m[1]) * s;
    q.y = 0.5f * r;
    q.z = (m[9] + m[6]) * s;
    q.w = (m[8] - m[2]) * s;
  } else {
    float r = std::sqrt(1 + m[10] - m[0] - m[5]), s = 0.5f / r;
    q.x = (m[8] + m[2]) * s;
    q.y = (m[9] + m[6]) * s;
    q.z = 0.5f * r;
    q.w = (m[1] - m[4]) * s;
  }
  return q;
}

KVector3 KMatrix::GetAnglesYXZ() const {
  // d is the length of the third column, so a uniform scale cancels out of the arcsine. A column
  // of zeros falls through the branches below and yields zero angles.
  float d = std::sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]);
  KVector3 a;
  // Within about 0.26 degrees of x = ±90 the y and z turns share one axis and cannot be told
  // apart, so z is set to 0 and y takes both: (-90, 30, 20) comes back as (-90, 50, 0).
  if (m[9] > 0.99999f * d)
    a.SetCoord(-kHalfPi, std::atan2(-m[4], m[0]), 0);
  else if (m[9] < -0.99999f * d)
    a.SetCoord(kHalfPi, std::atan2(m[4], m[0]), 0);
  else if (d != 0)
    a.SetCoord(-std::asin(m[9] / d), std::atan2(m[8], m[10]), std::atan2(m[1], m[5]));
  return a *= kRadiansToDegrees;
}

// Reads a matrix as Z·X·Y, where m[6] is the sine of x, so that element tests for the merged case:
// (90, 30, 20) comes back as (90, 50, 0).
KVector3 KMatrix::GetAnglesZXY() const {
  float d = std::sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]);
  KVector3 a;
  if (m[6] > 0.99999f * d)
    a.SetCoord(kHalfPi, std::atan2(m[1], m[0]), 0);
  else if (m[6] < -0.99999f * d)
    a.SetCoord(-kHalfPi, std::atan2(-m[1], m[0]), 0);
  else if (d != 0)
    a.SetCoord(std::asin(m[6] / d), std::atan2(-m[2], m[10]), std::atan2(-m[4], m[5]));
  return a *= kRadiansToDegrees;
}

// --- free helpers -----------------------------------------------------------------
void MatrixMultiply(const KMatrix& a, const KMatrix& b, KMatrix* out) { MatrixProduct(out, a, b); }

KMatrix* MatrixProduct(KMatrix* out, const KMatrix& a, const KMatrix& b) {
  // The temporary lets out be a or b, which operator*= and RotateYXZMatrix rely on; writing
  // straight to out would spoil elements still to be read.
  KMatrix t;
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++)
      t.m[4 * c + r] = a.m[r] * b.m[4 * c] + a.m[4 + r] * b.m[4 * c + 1] + a.m[8 + r] * b.m[4 * c + 2] +
                       a.m[12 + r] * b.m[4 * c + 3];
  *out = t;
  return out;
}

void TransformVector4(const KMatrix& m, const KVector4& in, KVector4& out) {
  KVector4 v = in;
  out.x = v.x * m.m[0] + v.y * m.m[4] + v.z * m.m[8] + v.w * m.m[12];
  out.y = v.x * m.m[1] + v.y * m.m[5] + v.z * m.m[9] + v.w * m.m[13];
  out.z = v.x * m.m[2] + v.y * m.m[6] + v.z * m.m[10] + v.w * m.m[14];
  out.w = v.x * m.m[3] + v.y * m.m[7] + v.z * m.m[11] + v.w * m.m[15];
}

// Ignores p.w, treating it as 1, and leaves out->w untouched, so a caller that needs w must set
// it. TransformVector4 uses and writes all four.
KVector4* TransformPointV4(KVector4* out, const KMatrix& m, const KVector4& p) {
  float in[3] = {p.x, p.y, p.z}, r[3];
  TransformPoint(m, in, r);
  out->x = r[0], out->y = r[1], out->z = r[2];
  return out;
}

// Skips the bottom row and does not divide by w, so it suits affine matrices and not a perspective
// projection. in and out may be the same array.
void TransformPoint(const KMatrix& m, const float in[3], float out[3]) {
  float x = in[0], y = in[1], z = in[2];
  out[0] = x * m.m[0] + y * m.m[4] + z * m.m[8] + m.m[12];
  out[1] = x * m.m[1] + y * m.m[5] + z * m.m[9] + m.m[13];
  out[2] = x * m.m[2] + y * m.m[6] + z * m.m[10] + m.m[14];
}

KVector4* ScaleVector3(KVector4* out, float factor, const KVector4& in) {
  out->SetCoord(factor * in.x, factor * in.y, factor * in.z, 0);
  return out;
}

KMatrix RotationMatrixX(float a) {
  KMatrix r;
  r.RotateXMatrix(a);
  return r;
}
KMatrix RotationMatrixY(float a) {
  KMatrix r;
  r.RotateYMatrix(a);
  return r;
}
KMatrix RotationMatrixZ(float a) {
  KMatrix r;
  r.RotateZMatrix(a);
  return r;
}
KMatrix RotationMatrixYXZ(const KVector3& radians) {
  KMatrix r;
  r.RotateYXZMatrix(radians);
  return r;
}
KMatrix TranslationMatrix(float x, float y, float z) {
  KMatrix r;
  r.SetTrans(x, y, z);
  return r;
}
KMatrix ScalingMatrix(float s) {
  KMatrix r;
  r.ScaleMatrix(s);
  return r;
}

KQuat QuatAdd(const KQuat& a, const KQuat& b) {
  KQuat r = a;
  return r += b;
}

KQuat QuatSlerp(KQuat a, KQuat b, float t) {
  float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are the same rotation, so flipping one when the dot product is negative takes the
  // shorter way round.
  if (c < 0) {
    a *= -1.0f;
    c = -c;
  }
  float wa = 1 - t, wb = t;
  // Expects unit inputs. Nearly equal ones keep the linear weights, since sin(theta) would be
  // close to 0, and a c rounded above 1 also stays away from acos. At c = 0.7071 and t = 0.5,
  // theta is 45 degrees and both weights are 0.3827 / 0.7071 = 0.541.
  if (1 - c > 0.001f) {
    float theta = std::acos(c), s = std::sin(theta);
    wa = std::sin((1 - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  }
  a *= wa;
  b *= wb;
  return QuatAdd(a, b);
}

// Blends rotations and not the separate numbers: y from 350 to 10 at t = 0.5 gives 0, where
// averaging would give 180. The result is read back from a matrix, so even at t = 0 the angles may
// be written differently, 350 as -10.
KVector3 InterpolateAngles(const KVector3& a, const KVector3& b, float t) {
  KMatrix ma, mb;
  ma.RotateYXZMatrix(a.x * kDegreesToRadians, a.y * kDegreesToRadians, a.z * kDegreesToRadians);
  mb.RotateYXZMatrix(b.x * kDegreesToRadians, b.y * kDegreesToRadians, b.z * kDegreesToRadians);
  return QuatSlerp(ma.GetQuat(), mb.GetQuat(), t).GetMatrix().GetAnglesYXZ();
}
