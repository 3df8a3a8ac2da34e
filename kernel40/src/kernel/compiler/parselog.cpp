/*
 * Keeps at most one owned parse log per context, emptied for reuse at each start.
 */
#include "kernel/compiler/parselog.h"

#include <cstring>
#include <new>

ParseLog* ParseLogStart(CompileContext* c) {
  if (c->parsed == nullptr)
    c->parsed = new (std::nothrow) ParseLog;
  else
    *c->parsed = ParseLog{};
  // The scanner must already hold the source, whose length is measured here.
  if (c->parsed != nullptr) c->parsed->text_length = static_cast<int32_t>(std::strlen(c->scanner.text));
  return c->parsed;
}

void ParseLogFree(CompileContext* c) {
  delete c->parsed;
  // Nulled so a later start allocates afresh and a repeated free does nothing.
  c->parsed = nullptr;
}
