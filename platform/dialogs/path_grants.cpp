/*
 * Keeps, under one lock, the exact paths granted and whether each may be written.
 */
#include "platform/dialogs/path_grants.h"

#include <map>
#include <mutex>

namespace {

std::mutex g_mu;
std::map<std::string, bool> g_granted;  // path -> writable

}  // namespace

void DialogGrantPath(const std::string& path, bool writable) {
  std::lock_guard<std::mutex> lock(g_mu);
  // A new path starts as false; a later read-only grant does not take writing away.
  g_granted[path] = g_granted[path] || writable;
}

bool DialogPathGranted(const char* path, bool writable) {
  if (path == nullptr) return false;
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = g_granted.find(path);
  return it != g_granted.end() && (!writable || it->second);
}

void DialogGrantsClear() {
  std::lock_guard<std::mutex> lock(g_mu);
  g_granted.clear();
}
