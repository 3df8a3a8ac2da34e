/*
 * Opens a configured library and registers its "codec" export, closing the library again when
 * either step fails.
 */
#include "win/codec_library.h"

#include "kernel/compiler/source.h"
#include "platform/library/library.h"

int LoadCodecLibrary(const char* file) {
  void* library = LibraryOpen(file);
  if (library == nullptr) return 0;
  auto codec = reinterpret_cast<CodecFunction>(LibraryFind(library, "codec"));
  if (codec == nullptr || CodecAdd(codec) != 0) LibraryClose(library);
  return 0;
}
