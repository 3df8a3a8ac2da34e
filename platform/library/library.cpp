#include "platform/library/library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <string>

void* LibraryOpen(const char* file) {
  if (file == nullptr || file[0] == 0) return nullptr;
  // dlopen never searches the current directory for a bare name.
  if (std::strchr(file, '/') == nullptr) {
    std::string local = std::string("./") + file;
    if (access(local.c_str(), F_OK) == 0) return dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  return dlopen(file, RTLD_NOW | RTLD_LOCAL);
}

void* LibraryFind(void* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

void LibraryClose(void* library) {
  if (library != nullptr) dlclose(library);
}

const char* LibraryError() {
  const char* reason = dlerror();
  return reason != nullptr ? reason : "not found";
}
