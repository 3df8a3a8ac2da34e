// Pure float functions of one float that the interpreter's fast path runs
// inline where a call meets their natives: the natives compute through
// FloatFunctionOf too, so that both give the same bits.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

#include "kernel/machine.h"

enum class FloatFunction : int32_t { kNone, kSqrt };

// f of the float a; nil stays nil.
inline Value FloatFunctionOf(FloatFunction f, Value a) {
  if (a == kNil) return kNil;
  switch (f) {
    // The instruction rounds once, as a long double root rounded to a float
    // does, and sets no errno, so that no call is made.
    case FloatFunction::kSqrt: return FloatValue(_mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(ValueFloat(a)))));
    case FloatFunction::kNone: break;
  }
  return kNil;
}
