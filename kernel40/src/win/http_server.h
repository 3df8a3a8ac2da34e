// HTTPserver.pkg2.0: a script serves HTTP on a TCP port of its own. The
// kernel collects each request until its header block and announced body are
// whole and hands the text to a script function, which answers at once or
// later (HTTPsend, HTTPsendFile, closeHTTPcon). Machine thread only.
//
// HTTPserver [port, connections accepted, bytes received, bytes sent]
// HTTPcon    [nil, state, socket, HTTPserver, address low, address high, nil]
//            the buffer and the attached file are held outside the heap,
//            by socket, while the connection lives
#pragma once

#include <cstdint>
#include <string_view>

#include "kernel/machine.h"

enum HttpConState : int32_t {
  HttpFresh = 1,
  HttpAnswered = 2,
  HttpClosed = 4,
  HttpPending = 8,
  HttpCloseWhenSent = 16,
};

constexpr int32_t kHttpReceiveMax = 16383;
constexpr int32_t kHttpFileChunk = 2048;

// What the bytes collected so far on a connection amount to.
struct HttpRequestCheck {
  enum State { kWaiting, kComplete, kOverflow, kBadLength } state;
  // For kOverflow: the size that went over the limit (the buffer's or the
  // announced body's).
  int64_t size;
};

// The buffer against the limit (0: none): over it, or an announced body over
// it, is kOverflow; complete once the header block ends with an empty line
// and the body a Content-Length header line announces has arrived. Only a
// header line starting "Content-Length:" (any case) announces, with digits
// alone; a value that is not a number under 2^31 is kBadLength.
HttpRequestCheck HttpRequestExamine(std::string_view buffer, int64_t limit);

// Registers HTTPserver.pkg2.0, its two object types and its message.
int HttpServerPackageRegister(Machine* m);

// Connections with a request handed over and no reply yet.
int32_t HttpPendingCount(Machine* m);

int Native_startHTTPserver(Machine* m);
int Native_closeHTTPserver(Machine* m);
int Native_HTTPsend(Machine* m);
int Native_closeHTTPcon(Machine* m);
int Native_rflHTTPclose(Machine* m);
int Native_getHTTPstats(Machine* m);
int Native_getHTTPclientIP(Machine* m);
int Native_getHTTPbufferSize(Machine* m);
int Native_HTTPsendFile(Machine* m);
int Native_setHTTPmaxpostsize(Machine* m);
int Native_rflHTTPaccept(Machine* m);
