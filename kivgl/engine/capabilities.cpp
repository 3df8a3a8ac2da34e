#include "capabilities.h"

#include <cpuid.h>

#include "platform/gl/gl.h"

namespace {

const char* Text(GLenum name) {
  if (!GlAvailable() || GlCurrentContext() == 0) return nullptr;
  return reinterpret_cast<const char*>(Gl().GetString(name));
}

// Leaf 0 answers whether leaf 1 exists; its EDX holds the feature bits.
bool FeatureBit(unsigned bit) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_max(0, nullptr) < 1) return false;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  return (d >> bit) & 1;
}

}  // namespace

const char* QueryGlVendor() { return Text(GL_VENDOR); }
const char* QueryGlRenderer() { return Text(GL_RENDERER); }
const char* QueryGlVersion() { return Text(GL_VERSION); }
const char* QueryGlExtensions() { return Text(GL_EXTENSIONS); }

// Every x86-64 system saves the XMM state, so the trial instructions of the
// Windows build (xorps, xorpd) always run.
bool DetectSse1() { return FeatureBit(25); }
bool DetectSse2() { return FeatureBit(26); }
