// The top-level declarations of a package source: each begins with its
// keyword and a name, and both compiler passes read that head alike.
#pragma once

#include <cstdint>

struct CompileContext;

enum class DeclarationKind : int32_t { Fun, Var, Typeof, Proto, Typedef, Struct, Defcom, Defcomvar };

// Reads the next declaration's keyword and name: 0 with *kind set and the
// name as the current token, 1 at the end of the text, or a negative code
// with the message in the context. check_name refuses a name that could
// never be referred to.
int ReadDeclarationHead(CompileContext* c, bool check_name, DeclarationKind* kind);
