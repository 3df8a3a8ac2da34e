/*
 * Looks up IPv4 names and addresses with the system resolver. SockResolveName blocks;
 * SockLookupStart runs it on a detached thread and posts a window message with the task number
 * when it ends. The answer is complete before that message is posted, so the receiver reads it
 * then and not earlier.
 */
#include "platform/sockets/lookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "platform/sockets/socket_errors.h"
#include "platform/sockets/sockets.h"

namespace {

bool CopyName(const char* from, char* out, int size) {
  if (out == nullptr || size <= 0) return false;
  std::snprintf(out, size, "%s", from);
  return true;
}

}  // namespace

int SockResolveName(const char* name, SockAddressList* answer) {
  // Clearing the count first leaves an empty list on each failure.
  answer->count = 0;
  if (name == nullptr) return kSockErrFault;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address
  addrinfo* found = nullptr;
  int eai = getaddrinfo(name, nullptr, &hints, &found);
  if (eai != 0) return SockErrorFromLookup(eai);
  // Addresses beyond the array's room are dropped. The cast holds because the hints ask for
  // AF_INET alone.
  for (addrinfo* a = found; a != nullptr && answer->count < kSockAddressesMax; a = a->ai_next)
    answer->address[answer->count++] = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return answer->count > 0 ? 0 : kSockErrNoData;
}

uint32_t SockLookupStart(WndHandle window, uint32_t message, const char* name, SockAddressList* answer) {
  static std::atomic<uint32_t> last_task{0};
  if (name == nullptr || answer == nullptr) return 0;
  uint32_t task = ++last_task;
  // The counter wraps to 0 after 4294967295 look-ups; 0 means failure to the caller, so it is
  // skipped.
  if (task == 0) task = ++last_task;
  try {
    // The name is copied into the thread because the caller's text may be gone by then; answer is
    // kept only as a pointer.
    std::thread([window, message, task, host = std::string(name), answer] {
      int err = SockResolveName(host.c_str(), answer);
      WndPost(window, message, task, SockEventParam(0, err));
    }).detach();
  } catch (const std::system_error&) {
    return 0;
  }
  return task;
}

bool SockResolveAddress(uint32_t address, char* name, int size) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes an address without a name fail, where the call would otherwise give its
  // dotted text.
  if (getnameinfo(reinterpret_cast<sockaddr*>(&a), sizeof a, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
    return false;
  return CopyName(host, name, size);
}

bool SockHostName(char* name, int size) {
  char host[256];
  if (gethostname(host, sizeof host) != 0) return false;
  // gethostname need not end a cut name with a NUL.
  host[sizeof host - 1] = 0;
  return CopyName(host, name, size);
}
