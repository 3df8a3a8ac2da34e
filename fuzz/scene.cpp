// The scene text reader on any bytes, as a file and as a string, into a
// software session; includes open the input itself, so that nesting limits
// are met. Whatever it reads, the session is reset and freed cleanly.
#include <cstdio>
#include <string>

#include "engine/session.h"
#include "scenefile/scene_reader.h"
#include "support/fuzz_machine.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
};

FILE* OpenSelf(void* context, const char*) {
  auto* in = static_cast<Input*>(context);
  return in->size > 0 ? fmemopen(const_cast<uint8_t*>(in->data), in->size, "rb") : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  SceneLoadHooks hooks;
  hooks.context = &in;
  hooks.openInclude = OpenSelf;
  for (bool asFile : {true, false}) {
    Session3d session(false);
    FUZZ_CHECK(SessionCreateRoot(&session));
    int r;
    if (asFile) {
      // fmemopen refuses an empty buffer: an empty input is an empty file.
      FILE* f = size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
      FUZZ_CHECK(f != nullptr);
      r = SceneLoadFromFile(&session, f, session.root, 100, hooks);
      std::fclose(f);
      FUZZ_CHECK(r == 0 || r == 1);
      FUZZ_CHECK((r == 0) == (SceneLoadResult() == "File Loaded"));
    } else {
      std::string text(reinterpret_cast<const char*>(data), size);
      r = SceneLoadFromString(&session, text.c_str(), session.root, 100, hooks);
      FUZZ_CHECK(r == 0 || r == -1);
    }
  }
  return 0;
}
