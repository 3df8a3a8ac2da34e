// Row-major 3x3 float matrices and 3-vectors shared by the oriented-box
// tree's build and its walks.
#pragma once

namespace mat3 {

inline void Identity(float m[9]) {
  for (int i = 0; i < 9; i++) m[i] = (i % 4 == 0) ? 1.0f : 0.0f;
}
inline void Copy(float out[9], const float m[9]) {
  for (int i = 0; i < 9; i++) out[i] = m[i];
}
inline float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void Cross(float out[3], const float a[3], const float b[3]) {
  const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
  out[0] = x, out[1] = y, out[2] = z;
}
inline void Sub(float out[3], const float a[3], const float b[3]) {
  for (int i = 0; i < 3; i++) out[i] = a[i] - b[i];
}
// out = a·b (out may not alias the inputs).
inline void Mul(float out[9], const float a[9], const float b[9]) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) out[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
}
// out = aᵀ·b (out may not alias the inputs).
inline void TMul(float out[9], const float a[9], const float b[9]) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) out[3 * i + j] = a[i] * b[j] + a[3 + i] * b[3 + j] + a[6 + i] * b[6 + j];
}
// out = f·a·v + t.
inline void MulVecScaledAdd(float out[3], float f, const float a[9], const float v[3], const float t[3]) {
  float r[3];
  for (int i = 0; i < 3; i++) r[i] = f * (a[3 * i] * v[0] + a[3 * i + 1] * v[1] + a[3 * i + 2] * v[2]) + t[i];
  for (int i = 0; i < 3; i++) out[i] = r[i];
}
// out = a·v.
inline void MulVec(float out[3], const float a[9], const float v[3]) {
  const float zero[3] = {0, 0, 0};
  MulVecScaledAdd(out, 1.0f, a, v, zero);
}
// out = f·aᵀ·v.
inline void TMulVecScaled(float out[3], float f, const float a[9], const float v[3]) {
  float r[3];
  for (int i = 0; i < 3; i++) r[i] = f * (a[i] * v[0] + a[3 + i] * v[1] + a[6 + i] * v[2]);
  for (int i = 0; i < 3; i++) out[i] = r[i];
}
// out = aᵀ·v.
inline void TMulVec(float out[3], const float a[9], const float v[3]) { TMulVecScaled(out, 1.0f, a, v); }

}  // namespace mat3
