// Text helpers that the host shares with the base package: the word escape
// of strbuild, and the splitters of the command line and the configuration
// files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Appends the bytes as one escaped word: backslash and blank behind a
// backslash, newline as \n, NUL as \z, other controls and bytes from 128 as
// a backslash and three decimal digits.
void StringEscape(std::string* out, const char* bytes, size_t length);

// Splits a command line in place into arguments at bytes below 33 outside
// double quotes (the quotes stay); stores at most capacity argument starts
// and returns how many it stored.
int SplitCommandLine(char* line, char* argv[], int capacity);

// Copies the next line of a configuration text (bytes from 32, after any
// run of control bytes) into line; the cursor after it, or nullptr at the
// end of the text or when the line needs more than size - 1 bytes.
const char* ConfigReadLine(const char* cursor, char* line, size_t size);

// Splits a configuration line in place at blanks, decoding the escapes
// \ddd, \n, \z and \c of each word; stores at most capacity word starts and
// returns how many it stored.
int ConfigSplitWords(char* line, char* words[], int capacity);

// The value of the text's leading hexadecimal digits (0 when none).
int32_t HexToInt(const char* text);
