// Code page 1252, the texts of windows' messages, against UTF-8.
#pragma once

#include <cstdint>
#include <string>

// The code page's byte for the character; '?' for one it lacks.
uint8_t Cp1252FromCodePoint(char32_t c);
char32_t CodePointFromCp1252(uint8_t byte);
// Whole texts; invalid UTF-8 bytes become '?'.
std::string Cp1252FromUtf8(const std::string& text);
std::string Utf8FromCp1252(const std::string& text);
