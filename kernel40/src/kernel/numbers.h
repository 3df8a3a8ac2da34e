// Number literals and their texts, shared by the compiler and the base natives.
#pragma once

#include <cstdint>

bool IsDigitOfBase(int c, int base);
bool IsRadixLetter(int c);

// The characters that begin an operator (the scanner's table of token
// starts is worked out from it at compile time).
constexpr bool IsOperatorChar(int c) {
  switch (c) {
    case '!':
    case '&':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '@':
    case '[':
    case ']':
    case '^':
    case '{':
    case '}':
    case '|':
    case '~': return true;
    default: return false;
  }
}

// Parsers return true when the whole text was read; the value is stored even
// when they stop early.
bool ParseIntegerLiteral(const char* text, int32_t* out);
bool ParseDecimal(const char* text, int32_t* out);
bool HexParse(const char* text, int32_t* out);
bool ParseFloatLiteral(const char* text, float* out);

// Buffers must hold at least 64 bytes.
bool DecimalToText(int32_t n, char* buffer);
bool HexToText(int32_t n, char* buffer);
bool FloatToText(float f, char* buffer);
