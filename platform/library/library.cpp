#include "platform/library/library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// The directory of this library, with its '/': where the plug-ins that ship
// beside it are. Found by address, not left to the run path, which dlopen
// reads from its caller (a sanitizer's interceptor is not this library).
std::string OwnDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnDirectory), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

void* LibraryOpen(const char* file) {
  if (file == nullptr || file[0] == 0) return nullptr;
  // A bare name: the current directory first (dlopen never searches it),
  // then beside this library, then dlopen's own search.
  if (std::strchr(file, '/') == nullptr) {
    for (const std::string& dir : {std::string("./"), OwnDirectory()}) {
      std::string path = dir + file;
      if (!dir.empty() && access(path.c_str(), F_OK) == 0) return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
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
