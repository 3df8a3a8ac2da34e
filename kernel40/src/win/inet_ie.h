// INETie.pkg: the natives of INET.pkg over the Internet client library
// (platform/http), one worker per transfer; registered in place of INET.pkg
// when the proxy setting is "ie". Machine thread, except what the workers
// post.
//
// INET  raw block of one word: the transfer's handle, 0 once stopped
#pragma once

#include <cstdint>

#include "kernel/machine.h"

constexpr size_t kInetVerbMax = 15;

int InetIePackageRegister(Machine* m);
// The answer to a transfer's request for proxy credentials: with ok it
// sends again with this process's credentials, else it reads the 407.
void InetIeProxyAuthAnswered(Machine* m, uint32_t handle, bool ok);
// Ends the session: every transfer is cancelled and its worker awaited.
void InternetSessionClose();

// The same script names as INET.pkg's natives, apart in a namespace.
namespace inet_ie {
int Native_INETGetURL(Machine* m);
int Native_INETGetURLex(Machine* m);
int Native_INETGetURLex2(Machine* m);
int Native_INETStopURL(Machine* m);
int Native_INETdisableProxy(Machine* m);
}  // namespace inet_ie
