// The engine's vectors, matrices and quaternions, exported from libkivgl.so,
// and the free helpers the engine uses for transforms. Single precision;
// matrices in OpenGL memory order (row r, column c at 4c + r); A·B applies B
// first. One scalar path serves whatever the SSE flags say.
#pragma once

#define KIV_EXPORT __attribute__((visibility("default")))

class KMatrix;

class KIV_EXPORT KVector4 {
 public:
  float x = 0, y = 0, z = 0, w = 0;
  KVector4() = default;
  KVector4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
  KVector4& operator=(const KVector4& v) = default;
  KVector4& operator=(const class KVector3& v);
  float& operator[](int i) { return (&x)[i]; }
  const float& operator[](int i) const { return (&x)[i]; }
  float& operator()(int i) { return (&x)[i]; }
  const float& operator()(int i) const { return (&x)[i]; }
  KVector4& operator*=(const KMatrix& m);
  KVector4& operator*=(float s);
  KVector4& operator+=(const KVector4& v);
  KVector4& operator-=(const KVector4& v);
  float Length() const;
  float SqLength() const;
  KVector4& Normalize();
  void SetCoord(float x, float y, float z, float w);
  void SetNull();
};

class KIV_EXPORT KVector3 {
 public:
  float x = 0, y = 0, z = 0;
  KVector3() = default;
  KVector3(float x, float y, float z) : x(x), y(y), z(z) {}
  KVector3& operator=(const KVector3& v) = default;
  KVector3& operator=(const KVector4& v);
  KVector3& operator*=(const KMatrix& m);  // as a point: translation added
  KVector3& operator*=(float s);
  KVector3& operator+=(const KVector3& v);
  KVector3& operator-=(const KVector3& v);
  float Length() const;
  float SqLength() const;
  KVector3& Normalize();
  void SetCoord(float x, float y, float z);
  void SetNull();
};

class KIV_EXPORT KQuat {
 public:
  float x = 0, y = 0, z = 0, w = 0;  // the zero quaternion, not the identity
  KQuat() = default;
  KQuat& operator=(const KQuat& q) = default;
  KQuat& operator*=(float s);
  KQuat& operator+=(const KQuat& q);
  KQuat& operator-=(const KQuat& q);
  void SetCoord(float x, float y, float z, float w);
  KMatrix GetMatrix() const;
  KVector3 GetAnglesYXZ() const;
  KVector3 GetAnglesZXY() const;
};

class KIV_EXPORT KUV {
 public:
  float u = 0, v = 0;
  KUV() = default;
  KUV(float u, float v) : u(u), v(v) {}
  KUV& operator=(const KUV& t) = default;
  KUV& operator=(const KVector3& p);
  KUV& operator=(const KVector4& p);
  KUV& operator*=(float s);
  KUV& operator+=(const KUV& t);
  KUV& operator-=(const KUV& t);
  void SetCoord(float u, float v);
  void SetNull();
};

class KIV_EXPORT KMatrix {
 public:
  alignas(16) float m[16];  // 16-byte aligned, as vector stores want
  KMatrix();                // identity
  KMatrix(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8, float m9, float m10,
          float m11, float m12, float m13, float m14, float m15);
  KMatrix& operator=(const KMatrix& b) = default;
  float& operator()(int r, int c) { return m[4 * c + r]; }
  KMatrix& operator*=(const KMatrix& b);
  KMatrix& operator*=(float s);
  KMatrix& operator+=(const KMatrix& b);
  KMatrix& operator-=(const KMatrix& b);
  void Transpose();
  void IdentityMatrix();
  void ZeroMatrix();
  void TranslateMatrix(float x, float y, float z);
  void SetTrans(float x, float y, float z);
  void ScaleMatrix(float x, float y, float z);
  void ScaleMatrix(float s);
  void RotateXMatrix(float a);
  void RotateYMatrix(float a);
  void RotateZMatrix(float a);
  void RotateYXZMatrix(float x, float y, float z);
  void RotateYXZMatrix(const KVector3& angles);
  void PerpectiveMatrix(float fovy, float aspect, float z_near, float z_far);
  void OrthoMatrix(float left, float right, float bottom, float top, float z_near, float z_far);
  float Determinant() const;
  float Inverse();  // the determinant before the inversion
  KQuat GetQuat() const;
  KVector3 GetAnglesYXZ() const;  // degrees
  KVector3 GetAnglesZXY() const;
};
static_assert(alignof(KMatrix) == 16 && sizeof(KMatrix) == 64);

// The single-precision factors of the engine.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;
constexpr float kHalfPi = 1.5707964f;

void MatrixMultiply(const KMatrix& a, const KMatrix& b, KMatrix* out);  // out = a·b
KMatrix* MatrixProduct(KMatrix* out, const KMatrix& a, const KMatrix& b);
void TransformVector4(const KMatrix& m, const KVector4& in, KVector4& out);
KVector4* TransformPointV4(KVector4* out, const KMatrix& m, const KVector4& p);
void TransformPoint(const KMatrix& m, const float in[3], float out[3]);
KMatrix RotationMatrixX(float a);
KMatrix RotationMatrixY(float a);
KMatrix RotationMatrixZ(float a);
KMatrix RotationMatrixYXZ(const KVector3& radians);
KMatrix TranslationMatrix(float x, float y, float z);
// out = factor·in on x, y, z, the fourth component 0; returns out.
KVector4* ScaleVector3(KVector4* out, float factor, const KVector4& in);
KMatrix ScalingMatrix(float s);
KQuat QuatSlerp(KQuat a, KQuat b, float t);
KQuat QuatAdd(const KQuat& a, const KQuat& b);
// Angles in degrees (x, y, z) in and out.
KVector3 InterpolateAngles(const KVector3& a, const KVector3& b, float t);
