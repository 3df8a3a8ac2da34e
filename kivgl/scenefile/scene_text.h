// The lexical layer of scene texts: lines from a file or a string, tokens,
// and the number forms (reals, integers, colours) and unit conversions.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int32_t kSceneLineLimit = 1023;  // a line of this many characters is too long
constexpr int32_t kSceneMaxTokens = 512;

struct SceneReadContext {
  FILE* file = nullptr;  // or a string:
  const unsigned char* text = nullptr;
  char line[kSceneLineLimit + 1] = {};
  int32_t tokenCount = 0;
  char* tokens[kSceneMaxTokens] = {};
  uint8_t tooLong = 0;  // the last read met a line of the limit or more
};

// The next line into ctx->line; its length, 0 at the end of the input or
// for a line too long (then tooLong is set).
int32_t SceneReadLine(SceneReadContext* ctx);
// Splits ctx->line in place; the token count (a "#" token ends the line).
int32_t SceneSplitTokens(SceneReadContext* ctx);
// Reads lines until one has a token; false at the end of the input.
bool SceneNextLine(SceneReadContext* ctx);

// Token i of the current line, "" past the last.
const char* SceneToken(const SceneReadContext* ctx, int32_t i);
bool TokenIs(const SceneReadContext* ctx, int32_t i, const char* word);

// The longest decimal prefix; 0 without one.
float SceneReal(const char* token);
// Sign and digits from the start, saturated at 32 bits; 0 without digits.
int32_t SceneInt(const char* token);
// Hexadecimal from the start (0x accepted); 0 without digits.
int32_t SceneColor(const char* token);
// An angle in 1/65536 turn, in degrees.
float SceneAngle(const char* token);
// (d x 0.01) squared, the largest float for "RANGE_INFINITY".
float SceneLodDistance(const char* token);
