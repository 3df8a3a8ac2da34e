#include "scene_text.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// Integers up to 2^24 and the powers of ten up to 10^10 are exact floats.
constexpr int64_t kExactFloatInteger = int64_t{1} << 24;
constexpr float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// A string's bytes 0x80 and above end lines like control bytes.
bool IsLineByte(const SceneReadContext* ctx, int c) {
  if (c == '\t') return true;
  if (ctx->text != nullptr) return c >= 0x20 && c < 0x80;
  return c >= 0x20;
}

// The next byte, -1 at the end of the input (a string's NUL is not consumed).
int NextByte(SceneReadContext* ctx) {
  // Files are read on the machine's one thread: no lock per byte.
  if (ctx->file != nullptr) return getc_unlocked(ctx->file);
  if (*ctx->text == 0) return -1;
  return *ctx->text++;
}

}  // namespace

int32_t SceneReadLine(SceneReadContext* ctx) {
  ctx->tooLong = 0;
  int c;
  do {
    c = NextByte(ctx);
    if (c < 0) return 0;
  } while (!IsLineByte(ctx, c) || c == '\t');
  int32_t n = 0;
  ctx->line[n++] = static_cast<char>(c);
  for (;;) {
    c = NextByte(ctx);
    if (c < 0 || !IsLineByte(ctx, c)) break;
    if (n >= kSceneLineLimit) {
      // The rest of the over-long line is consumed with it.
      while ((c = NextByte(ctx)) >= 0 && IsLineByte(ctx, c)) {
      }
      break;
    }
    ctx->line[n++] = static_cast<char>(c);
  }
  if (n >= kSceneLineLimit) {
    ctx->tooLong = 1;
    return 0;
  }
  ctx->line[n] = 0;
  return n;
}

int32_t SceneSplitTokens(SceneReadContext* ctx) {
  int32_t count = 0;
  bool inToken = false;
  for (char* p = ctx->line; *p != 0; p++) {
    if (*p == ' ' || *p == '\t') {
      *p = 0;
      inToken = false;
      continue;
    }
    if (inToken) continue;
    inToken = true;
    if (*p == '#') break;
    if (count < kSceneMaxTokens) ctx->tokens[count++] = p;
  }
  ctx->tokenCount = count;
  return count;
}

bool SceneNextLine(SceneReadContext* ctx) {
  ctx->tokenCount = 0;
  do {
    if (SceneReadLine(ctx) == 0) {
      ctx->tokenCount = 0;
      return false;
    }
  } while (SceneSplitTokens(ctx) == 0);
  return true;
}

const char* SceneToken(const SceneReadContext* ctx, int32_t i) {
  return i >= 0 && i < ctx->tokenCount ? ctx->tokens[i] : "";
}

bool TokenIs(const SceneReadContext* ctx, int32_t i, const char* word) {
  return i < ctx->tokenCount && std::strcmp(ctx->tokens[i], word) == 0;
}

float SceneReal(const char* token) {
  const char* p = token;
  bool negative = *p == '-';
  if (*p == '+' || *p == '-') p++;
  const char* digits = p;
  // The digits as one integer and the count after the point, while exact.
  int64_t mantissa = 0;
  int32_t decimals = 0;
  bool exact = true;
  auto take = [&](char c) {
    mantissa = mantissa * 10 + (c - '0');
    exact = exact && mantissa <= kExactFloatInteger;
  };
  for (; *p >= '0' && *p <= '9'; p++)
    if (exact) take(*p);
  bool any = p > digits;
  if (*p == '.') {
    const char* frac = ++p;
    for (; *p >= '0' && *p <= '9'; p++)
      if (exact) take(*p), decimals++;
    any = any || p > frac;
  }
  if (!any) return 0;
  bool exponent = false;
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') e++;
    if (*e >= '0' && *e <= '9') {
      while (*e >= '0' && *e <= '9') e++;
      p = e;
      exponent = true;
    }
  }
  // An integer below 2^24 over an exact power of ten: one correctly rounded
  // division gives what strtof gives, without its cost (most of a load).
  if (exact && !exponent && decimals < static_cast<int32_t>(std::size(kPowersOfTen))) {
    float v = static_cast<float>(mantissa) / kPowersOfTen[decimals];
    return negative ? -v : v;
  }
  std::string prefix(token, static_cast<size_t>(p - token));
  return std::strtof(prefix.c_str(), nullptr);
}

int32_t SceneInt(const char* token) {
  const char* p = token;
  bool negative = *p == '-';
  if (*p == '+' || *p == '-') p++;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    v = v * 10 + (*p - '0');
    if (v > INT32_MAX + int64_t{1}) v = INT32_MAX + int64_t{1};
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32_t>(v);
}

int32_t SceneColor(const char* token) {
  const char* p = token;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  uint32_t v = 0;
  for (;; p++) {
    int d;
    if (*p >= '0' && *p <= '9')
      d = *p - '0';
    else if (*p >= 'a' && *p <= 'f')
      d = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F')
      d = *p - 'A' + 10;
    else
      break;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return static_cast<int32_t>(v);
}

float SceneAngle(const char* token) { return SceneReal(token) * 0.0054931640625f; }

float SceneLodDistance(const char* token) {
  if (std::strcmp(token, "RANGE_INFINITY") == 0) return FLT_MAX;
  float d = SceneReal(token) * 0.01f;
  return d * d;
}
