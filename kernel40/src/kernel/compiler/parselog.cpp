#include "kernel/compiler/parselog.h"

#include <new>

ParseLog* ParseLogStart(CompileContext* c) {
  if (c->parsed == nullptr)
    c->parsed = new (std::nothrow) ParseLog;
  else
    *c->parsed = ParseLog{};
  return c->parsed;
}

void ParseLogFree(CompileContext* c) {
  delete c->parsed;
  c->parsed = nullptr;
}
