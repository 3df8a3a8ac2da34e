// Comm message texts: the builder behind the Comm constructors and the base
// natives that read a Comm.
//
// A Comm is a raw block whose bytes are one channel frame: a 16-bit
// little-endian length L, then the message text and its NUL (L counts both).
// The text is a command name and its arguments: integers in lower-case
// hexadecimal, strings quoted with the escapes \z \n \" \\, NIL for nil.
// Raw line feeds and NULs never occur in a text, so a frame runs exactly
// one command. A message that would not fit is the empty Comm (L = 0).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/machine.h"

// Largest frame: length bytes, text and NUL.
constexpr int32_t kCommFrameMax = 0x3fff;

// [argument tuple, descriptor] (with_channel_name: [name, argument tuple,
// descriptor]) on the top become the Comm; 0, or a code with nil left in
// the result slot.
int CommBuild(Machine* m, bool with_channel_name);

// The frame's L of the Comm v, never more than its block holds; -1 for nil.
int32_t CommLength(Machine* m, Value v);

// Appends the bytes as one literal of a message or command text: in double
// quotes, with the escapes above, so it stays one word of one line.
void AppendQuotedLiteral(std::string* out, std::string_view bytes);

int Native_mkscript(Machine* m);
int Native__isCommTooBig(Machine* m);
