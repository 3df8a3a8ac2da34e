// TELNET.pkg: a plain asynchronous TCP client (no option negotiation; bytes
// go both ways unchanged) with reflexes for connect, close, read and write.
// Machine thread only.
//
// TELNET  raw block of one word: the address-table handle of the
//         connection's record, 0 once it is closed
#pragma once

#include <cstdint>

#include "kernel/machine.h"

// Received bytes kept until the script fetches them; reading pauses when
// this many wait.
constexpr size_t kTelnetReceiveMax = 64 * 1024;

int TelnetPackageRegister(Machine* m);

int Native__TELNETConnect(Machine* m);
int Native__TELNETSend(Machine* m);
int Native__TELNETGetBuffer(Machine* m);
int Native__TELNETClose(Machine* m);
int Native__TELNETConvertString(Machine* m);
int Native__TELNETrflRead(Machine* m);
int Native__TELNETrflWrite(Machine* m);
int Native__TELNETrflConnect(Machine* m);
int Native__TELNETrflClose(Machine* m);
