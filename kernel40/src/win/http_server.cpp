/*
 * Serves HTTP to scripts: each listening or accepted socket is a heap object found by its socket
 * number, while a connection's text and file live outside the heap in a map under the same number.
 * Socket events arrive as a window message and lead to accepting, receiving, sending or closing. A
 * request is collected until whole and handed to the script's request function; the returned text,
 * later texts or an attached file then go out as the socket takes them. State bits on the
 * connection decide which step may act. Registration comes first, as it makes the object types and
 * message number.
 */
#include "win/http_server.h"

#include <strings.h>

#include <cstdio>
#include <string>
#include <unordered_map>

#include "kernel/env.h"
#include "kernel/natives.h"
#include "kernel/rights.h"
#include "kernel/toplevel/registration.h"
#include "kernel/toplevel/script.h"
#include "kernel/veskobj.h"
#include "kernel/vm/reflex_call.h"
#include "win/channel.h"
#include "win/log.h"
#include "win/mainwnd.h"
#include "win/partition.h"
#include "win/settings.h"
#include "win/sockets.h"

namespace {

// Slots of a server's tuple, in the order startHTTPserver pushes them; getHTTPstats returns the
// last three in this order.
enum HttpServerField : int32_t { HsPort = 0, HsAccepted = 1, HsReceived = 2, HsSent = 3, kHsFields = 4 };
// Slots of a connection's tuple, in the order Accept pushes them. ConBuffer and ConFile are made
// nil there, as the bytes and the file are kept in HttpConn. The address is split in 16-bit
// halves.
enum ConField : int32_t {
  ConBuffer = 0,
  ConState = 1,
  ConSocket = 2,
  ConServer = 3,
  ConAddressLow = 4,
  ConAddressHigh = 5,
  ConFile = 6,
  kConFields = 7,
};
enum ServerReflex : int32_t { ServerRequest = 0, ServerAccept = 1 };
// A reflex number picks a pair of slots in the object's record, from kObjectRecordFixedFields + 2
// * number. Accept has its own number here, 2 against 1 on the server, so the pairs cannot be
// copied as one run.
enum ConReflex : int32_t { ConRequest = 0, ConClose = 1, ConAccept = 2 };

constexpr uint32_t kServerEvents = kSockEventRead | kSockEventWrite | kSockEventAccept | kSockEventClose;
constexpr int kListenBacklog = 5;
// The largest Content-Length read: the body is held in memory.
constexpr int64_t kContentLengthMax = 0x7fffffff;

// What a live connection holds outside the heap.
struct HttpConn {
  std::string buffer;  // the request collected, or the reply still to send
  PackFile file;
  // The next chunk is read when this is empty, so file bytes keep their order across partial
  // sends.
  std::string file_rest;  // the unsent part of the last file chunk
};

// Accept adds an entry once the heap object exists, and ConDestructor erases it.
std::unordered_map<Sock, HttpConn> g_conns;
// Bytes of requests being collected, all connections together.
int64_t g_collecting = 0;
// Largest request in bytes, 0 for no limit; shared by all servers.
int64_t g_max_post_size = 0;
uint32_t g_message = 0;
int32_t g_server_type = -1;
int32_t g_con_type = -1;

// Argument i counted from the first, which lies deepest: with 4 arguments, argument 1 is at depth
// 2.
Value Arg(const Machine* m, int32_t nargs, int32_t i) { return StackPeek(m, nargs - 1 - i); }

Value Field(Machine* m, Value tuple, int32_t i) { return BlockGetField(m, RefBlock(tuple), i); }

// A quarter of memorymax: what requests being collected may hold together,
// so that endless ones cannot end the machine.
int64_t CollectingLimit() { return static_cast<int64_t>(Settings().memory_max_words); }

int32_t ConRecord(Machine* m, Sock s) { return ObjectFindByHandle(m, g_con_type, s); }

Value ConValue(Machine* m, int32_t record) { return BlockGetField(m, record, ObjectValue); }

int32_t StateOf(Machine* m, Value con) { return ValueInt(Field(m, con, ConState)); }

void SetState(Machine* m, Value con, int32_t state) { BlockSetField(m, RefBlock(con), ConState, IntValue(state)); }

// Adds to a statistics field of the connection's server.
void CountFor(Machine* m, Value con, int32_t field, int64_t n) {
  // The counters sit in the server's tuple, reached through the connection; with no such tuple,
  // nothing is counted.
  Value server = Field(m, con, ConServer);
  if (!ValueIsRef(server) || BlockSize(m, RefBlock(server)) < kHsFields) return;
  BlockSetField(m, RefBlock(server), field, IntValue(ValueInt(Field(m, server, field)) + static_cast<int32_t>(n)));
}

// The buffer is emptied; while collecting, its bytes leave the common count.
void DropBuffer(Machine* m, Value con, HttpConn& c) {
  // The same buffer later holds reply text, which was not added to g_collecting, so the state
  // decides whether to subtract.
  if (StateOf(m, con) & HttpFresh) g_collecting -= static_cast<int64_t>(c.buffer.size());
  c.buffer.clear();
}

// The script's close function runs while the object still exists, then destruction leads to
// ConDestructor. A socket with no connection object is ignored, so a repeated close is harmless to
// the caller.
void Close(Machine* m, Sock s) {
  if (ConRecord(m, s) < 0) return;
  if (ReflexBegin(m, g_con_type, s, ConClose) == 0) ReflexCall(m, 0);
  ObjectDestroyByHandle(m, g_con_type, s);
}

// Ends the listening socket alone: connections already accepted are objects of their own and go
// on.
int ServerDestructor(Machine* m, int32_t handle, Value value) {
  int port = ValueIsRef(value) ? ValueInt(Field(m, value, HsPort)) : 0;
  LogPrintf(LogError, "HTTPserver: closing server on port %d\n", port);
  SocketClose(handle);
  return 0;
}

int ConDestructor(Machine* m, int32_t handle, Value value) {
  auto it = g_conns.find(handle);
  if (it != g_conns.end()) {
    // This must come before the state becomes HttpClosed: DropBuffer needs the HttpFresh bit to
    // give the collected bytes back to the common count.
    if (ValueIsRef(value)) DropBuffer(m, value, it->second);
    g_conns.erase(it);
  }
  // A script may still hold this tuple; the mark makes Live refuse it from now on.
  if (ValueIsRef(value)) SetState(m, value, HttpClosed);
  SocketClose(handle);
  return 0;
}

// Sends what waits: the buffer, then the attached file from write event to
// write event; closes once everything asked for went out.
void Send(Machine* m, Sock s) {
  int32_t record = ConRecord(m, s);
  auto it = g_conns.find(s);
  if (record < 0 || it == g_conns.end()) return;
  Value con = ConValue(m, record);
  int32_t state = StateOf(m, con);
  // While HttpFresh is set the buffer holds the incoming request, which must not be sent back.
  if (state & (HttpFresh | HttpClosed)) return;
  HttpConn& c = it->second;
  if (!c.buffer.empty()) {
    int n = SocketSendAll(s, c.buffer.data(), static_cast<int>(c.buffer.size()));
    if (n < 0) return Close(m, s);
    CountFor(m, con, HsSent, n);
    // A short send keeps the rest for the next write event: of 1000 bytes with 600 taken, 400
    // stay.
    c.buffer.erase(0, static_cast<size_t>(n));
    if (!c.buffer.empty()) return;
  }
  // HttpPending is off once the request function has returned its text, so an empty buffer means
  // the reply is out. With the bit on, the connection stays open for later text or a file.
  if (!(state & HttpPending)) return Close(m, s);
  if (!c.file) {
    if (state & HttpCloseWhenSent) Close(m, s);
    return;
  }
  // Goes on until the socket takes less than offered or the file ends. A read of 0 bytes, at the
  // end or on an error, closes the connection.
  for (;;) {
    if (c.file_rest.empty()) {
      char chunk[kHttpFileChunk];
      size_t got = std::fread(chunk, 1, sizeof chunk, c.file.get());
      if (got == 0) return Close(m, s);
      c.file_rest.assign(chunk, got);
    }
    int n = SocketSendAll(s, c.file_rest.data(), static_cast<int>(c.file_rest.size()));
    if (n < 0) return Close(m, s);
    c.file_rest.erase(0, static_cast<size_t>(n));
    if (!c.file_rest.empty()) return;
  }
}

// Closes without an HTTP reply; the peer just sees the connection end.
void Overflow(Machine* m, Sock s, int64_t size, int64_t limit) {
  LogPrintf(LogDebug, "POST overflow: %lld/%lld\n", static_cast<long long>(size), static_cast<long long>(limit));
  Close(m, s);
}

// Too many connections wait for late replies: this one goes, and the
// script hears of it in the connection's channel.
void RefuseFull(Machine* m, Sock s, Value channel) {
  LogWrite(LogError, "HTTP Full\n");
  int32_t entry = StackGetTop(m);
  // The channel first: the push that may collect comes after it.
  if (StackPush(m, channel) != 0 || StackPush(m, MachineGetRoot(m, RootChannel)) != 0) {
    StackSetTop(m, entry);
    return Close(m, s);
  }
  Close(m, s);
  // The stack grows downwards: entry - 1 is the connection's channel, entry - 2 the channel
  // current before. Both are kept on the stack because Close and the script may run code that
  // moves blocks.
  MachineSetRoot(m, RootChannel, StackGetAt(m, entry, -1));
  ScriptRun(m, "_fullserver");
  MachineSetRoot(m, RootChannel, StackGetAt(m, entry, -2));
  StackSetTop(m, entry);
}

// Hands the complete request to the request function and takes its answer.
void Answer(Machine* m, Sock s) {
  // Receive has just found this record, so it is used without a test.
  int32_t record = ConRecord(m, s);
  Value con = ConValue(m, record);
  HttpConn& c = g_conns[s];
  // The request leaves the buffer before the script runs, so that text the request function sends
  // with HTTPsend starts from an empty one.
  std::string request = std::move(c.buffer);
  // Subtracted here by hand, as the next state has no HttpFresh bit and DropBuffer will not
  // subtract these bytes again.
  g_collecting -= static_cast<int64_t>(request.size());
  c.buffer.clear();
  SetState(m, con, HttpAnswered | HttpPending);
  if (ReflexBegin(m, g_con_type, s, ConRequest) != 0) return;
  if (StackPushBuffer(m, request.data(), static_cast<int32_t>(request.size())) != 0) {
    // ReflexCall is not reached on this path, so the channel saved four words deep is made current
    // again and those words are dropped.
    MachineSetRoot(m, RootChannel, StackPeek(m, 3));
    StackSetTop(m, StackGetTop(m) + 4);
    return;
  }
  request.clear();
  if (ReflexCall(m, 1) != 0) return;
  // The result is read from a slot beyond the stack's top, already popped, so nothing may push
  // before this line.
  Value reply = StackPeek(m, -2);
  // The request function may have closed the connection or moved its blocks; the record and tuple
  // are found afresh.
  record = ConRecord(m, s);
  if (record < 0) return;
  con = ConValue(m, record);
  // A returned text clears HttpPending, so Send closes after the last byte. Nil leaves the bit set
  // and the reply is expected later, through HTTPsend or HTTPsendFile.
  if (reply != kNil) {
    g_conns[s].buffer = StringBytes(m, reply);
    SetState(m, con, StateOf(m, con) & ~HttpPending);
    return Send(m, s);
  }
  // This connection is already in the count: with a capacity of 10, the tenth waiting one stays
  // and the eleventh is refused. The supervisor has no such bound.
  if (!Channels().supervisor && HttpPendingCount(m) > Channels().connection_capacity)
    return RefuseFull(m, s, BlockGetField(m, record, ObjectChannel));
  // A file attached while the request came in starts now.
  Send(m, s);
}

void Receive(Machine* m, Sock s) {
  char bytes[kHttpReceiveMax];
  int n = SockReceive(s, bytes, sizeof bytes, 0);
  if (n == 0) return Close(m, s);
  if (n < 0) {
    // Would-block means there is nothing to read yet, and the next read event tries again; other
    // errors end the connection.
    if (SockLastError() != kSockErrWouldBlock) Close(m, s);
    return;
  }
  int32_t record = ConRecord(m, s);
  auto it = g_conns.find(s);
  // With no request function set, the bytes just read are thrown away and not counted in the
  // statistics.
  if (record < 0 || it == g_conns.end() || BlockGetField(m, record, kObjectRecordFixedFields + 2 * ConRequest) == kNil)
    return;
  Value con = ConValue(m, record);
  CountFor(m, con, HsReceived, n);
  // One connection serves one request: what follows it is not a request.
  if (!(StateOf(m, con) & HttpFresh)) return;
  HttpConn& c = it->second;
  c.buffer.append(bytes, static_cast<size_t>(n));
  g_collecting += n;
  // The total covers all connections, so the one whose bytes cross the limit is closed even if its
  // own request is small. Closing it gives its bytes back through DropBuffer.
  if (g_collecting > CollectingLimit()) return Overflow(m, s, static_cast<int64_t>(c.buffer.size()), CollectingLimit());
  // The whole buffer is examined again after each read, so a header split between reads needs no
  // saved position.
  HttpRequestCheck check = HttpRequestExamine(c.buffer, g_max_post_size);
  switch (check.state) {
    case HttpRequestCheck::kWaiting: return;
    case HttpRequestCheck::kOverflow: return Overflow(m, s, check.size, g_max_post_size);
    case HttpRequestCheck::kBadLength: LogWrite(LogDebug, "HTTPserver: bad Content-Length\n"); return Close(m, s);
    case HttpRequestCheck::kComplete: return Answer(m, s);
  }
}

void Accept(Machine* m, Sock listener) {
  int32_t server = ObjectFindByHandle(m, g_server_type, listener);
  if (server < 0) {
    LogWrite(LogDebug, "HTTPserver: accept: server object not found !?\n");
    return;
  }
  Value server_value = BlockGetField(m, server, ObjectValue);
  uint32_t address = 0;
  int port = 0;
  Sock s = TcpAccept(listener, &address, &port);
  if (s < 0) {
    LogPrintf(LogDebug, "HTTPserver(%d): accept failed (WSABASEERR+%d)\n", ValueInt(Field(m, server_value, HsPort)),
              SockLastError() - kSockErrBase);
    return;
  }
  // Counted as soon as the socket is accepted, even if making the object fails below.
  BlockSetField(m, RefBlock(server_value), HsAccepted, IntValue(ValueInt(Field(m, server_value, HsAccepted)) + 1));
  int32_t entry = StackGetTop(m);
  // The channel goes first, for ObjectCreate, then the seven fields in ConField order and their
  // count. The server is looked up again midway, because the earlier pushes may have moved blocks.
  bool ok = StackPush(m, BlockGetField(m, server, ObjectChannel)) == 0 && StackPush(m, kNil) == 0 &&
            StackPush(m, IntValue(HttpFresh)) == 0 && StackPush(m, IntValue(s)) == 0 &&
            StackPush(m, BlockGetField(m, ObjectFindByHandle(m, g_server_type, listener), ObjectValue)) == 0 &&
            StackPush(m, IntValue(static_cast<int32_t>(address & 0xffff))) == 0 &&
            StackPush(m, IntValue(static_cast<int32_t>(address >> 16))) == 0 && StackPush(m, kNil) == 0 &&
            StackPush(m, IntValue(kConFields)) == 0 && StackMakeTuple(m) == 0 &&
            ObjectCreate(m, g_con_type, s, 0, 0) == 0;
  StackSetTop(m, entry);
  if (!ok) {
    SocketClose(s);
    return;
  }
  // Creates the empty entry, after the object exists, so the failure path above has nothing to
  // erase.
  g_conns[s];
  // The connection keeps the functions the server had at its accept.
  server = ObjectFindByHandle(m, g_server_type, listener);
  int32_t record = ConRecord(m, s);
  // Copies both slots of a reflex. ServerAccept, number 1, is read at offsets 2 and 3 and written
  // for ConAccept, number 2, at offsets 4 and 5.
  auto copy = [&](int32_t from, int32_t to) {
    for (int32_t k = 0; k < 2; k++)
      BlockSetField(m, record, kObjectRecordFixedFields + 2 * to + k,
                    BlockGetField(m, server, kObjectRecordFixedFields + 2 * from + k));
  };
  copy(ServerRequest, ConRequest);
  copy(ServerAccept, ConAccept);
  // Runs last, when the entry and functions are in place, since the script's function may already
  // use or close the connection.
  if (ReflexBegin(m, g_con_type, s, ConAccept) == 0) ReflexCall(m, 0);
}

// Listeners and connections share this message: wparam is the socket, lparam packs the event and
// error. On a listener's error, Close finds no connection and does nothing.
int ServerEvent(Machine* m, uint32_t, uint32_t, uint32_t wparam, int32_t lparam, int32_t* result) {
  Sock s = static_cast<Sock>(wparam);
  *result = 0;
  if (SockErrorOf(lparam) != 0) {
    Close(m, s);
    return 0;
  }
  switch (SockEventOf(lparam)) {
    case kSockEventRead: Receive(m, s); break;
    case kSockEventWrite: Send(m, s); break;
    case kSockEventAccept: Accept(m, s); break;
    case kSockEventClose: Close(m, s); break;
    default: break;
  }
  return 0;
}

// The live connection of a value, or null for nil or a closed one.
HttpConn* Live(Machine* m, Value con) {
  // The closed bit is tested before the map, because the system may give the same socket number to
  // a newer connection. The pointer holds until the entry is erased, so callers must not use it
  // after Send or Close.
  if (!ValueIsRef(con) || (StateOf(m, con) & HttpClosed)) return nullptr;
  auto it = g_conns.find(ValueInt(Field(m, con, ConSocket)));
  return it == g_conns.end() ? nullptr : &it->second;
}

// The number after each function's name is its argument count and must agree with both the
// signature and the count its code passes to NativeReturn.
const NativeRecord kHttpServerPackage[] = {
    {"HTTPserver", KindType, {}, nullptr},
    {"HTTPcon", KindType, {}, nullptr},
    {"startHTTPserver", 4, Native_startHTTPserver, "fun [Chn I fun [HTTPcon u0 S] S u0] HTTPserver"},
    {"closeHTTPserver", 1, Native_closeHTTPserver, "fun [HTTPserver] I"},
    {"HTTPsend", 2, Native_HTTPsend, "fun [HTTPcon S] I"},
    {"closeHTTPcon", 1, Native_closeHTTPcon, "fun [HTTPcon] I"},
    {"rflHTTPclose", 3, Native_rflHTTPclose, "fun [HTTPcon fun [HTTPcon u0] u1 u0] HTTPcon"},
    {"getHTTPstats", 1, Native_getHTTPstats, "fun [HTTPserver] [I I I]"},
    {"getHTTPclientIP", 1, Native_getHTTPclientIP, "fun [HTTPcon] S"},
    {"getHTTPbufferSize", 1, Native_getHTTPbufferSize, "fun [HTTPcon] I"},
    {"HTTPsendFile", 2, Native_HTTPsendFile, "fun [HTTPcon P] I"},
    {"setHTTPmaxpostsize", 1, Native_setHTTPmaxpostsize, "fun [I] I"},
    {"rflHTTPaccept", 3, Native_rflHTTPaccept, "fun [HTTPserver fun [HTTPcon u0] u1 u0] HTTPserver"},
};

bool Blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Tells whether the bytes so far make a whole request. For "GET / HTTP/1.1", "Content-Length: 5"
// and a blank line, the body starts at byte 37: with 40 bytes it waits, with 42 it is complete.
HttpRequestCheck HttpRequestExamine(std::string_view buffer, int64_t limit) {
  int64_t size = static_cast<int64_t>(buffer.size());
  // Tested before the header's end is looked for, so a header that does not end is bounded too
  // when a limit is set.
  if (limit != 0 && size > limit) return {HttpRequestCheck::kOverflow, size};
  size_t end = buffer.find("\r\n\r\n");
  if (end == std::string_view::npos) return {HttpRequestCheck::kWaiting, 0};
  // Keeps the line break of the last header and leaves out the blank line's, so each header ends
  // in one and the loop stops at the last.
  std::string_view head = buffer.substr(0, end + 2);
  int64_t body = -1;
  // Header lines only: the request line is no header.
  for (size_t line = head.find("\r\n"); line != std::string_view::npos && line + 2 < head.size();) {
    size_t start = line + 2;
    size_t next = head.find("\r\n", start);
    std::string_view text = head.substr(start, next - start);
    line = next;
    // The length test comes first because the view has no NUL of its own; 15 is the length of the
    // header name with its colon.
    if (text.size() < 15 || strncasecmp(text.data(), "content-length:", 15) != 0) continue;
    size_t i = sizeof "content-length:" - 1;
    while (i < text.size() && Blank(text[i])) i++;
    size_t digits = i;
    int64_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
      n = n * 10 + (text[i] - '0');
      // Tested at each digit, so n stays far within 64 bits however many digits follow.
      if (n > kContentLengthMax) return {HttpRequestCheck::kBadLength, 0};
    }
    while (i < text.size() && Blank(text[i])) i++;
    // Refuses a value without digits, with other text after them, or unlike an earlier one: 5
    // given twice passes, 5 then 6 does not.
    if (i == digits || i != text.size() || (body >= 0 && body != n)) return {HttpRequestCheck::kBadLength, 0};
    body = n;
  }
  // Without a Content-Length the request ends with its header.
  if (body < 0) return {HttpRequestCheck::kComplete, size};
  // Refuses at once by the announced length, before the body has arrived.
  if (limit != 0 && limit < body) return {HttpRequestCheck::kOverflow, body};
  if (size - static_cast<int64_t>(end + 4) < body) return {HttpRequestCheck::kWaiting, 0};
  return {HttpRequestCheck::kComplete, size};
}

int32_t HttpPendingCount(Machine* m) {
  int32_t n = 0;
  for (const auto& [s, c] : g_conns) {
    int32_t record = ConRecord(m, s);
    if (record < 0) continue;
    int32_t state = StateOf(m, ConValue(m, record));
    // Both bits must be set: the request was handed over and no returned text has settled it. The
    // comparison adds 1 or 0.
    n += (state & (HttpAnswered | HttpPending)) == (HttpAnswered | HttpPending);
  }
  return n;
}

int HttpServerPackageRegister(Machine* m) {
  g_max_post_size = 0;
  int rc = PackageRegisterRecords(m, "HTTPserver.pkg2.0", sizeof kHttpServerPackage / sizeof kHttpServerPackage[0],
                                  kHttpServerPackage);
  if (rc != 0) return rc;
  // The counts 2 and 3 match the entries of ServerReflex and ConReflex; a new reflex needs the
  // count raised with it.
  g_server_type = ObjectTypeRegister(2, 0, ServerDestructor, "HTTPSERVER");
  g_con_type = ObjectTypeRegister(3, 0, ConDestructor, "HTTPCON");
  if (g_server_type < 0 || g_con_type < 0) return -1;
  g_message = static_cast<uint32_t>(WindowMessageNewId());
  return WindowMessageHook(g_message, ServerEvent);
}

// --- HTTPserver.pkg2.0 --------------------------------------------------------------

// Serving a port needs S, as _setserver does.
int Native_startHTTPserver(Machine* m) {
  Value port_value = Arg(m, 4, 1);
  if (port_value == kNil || (Rights() & RightS) == 0) return NativeReturn(m, 4, kNil);
  int port = ValueInt(port_value);
  Sock s = SockOpen(SockType::kStream);
  if (s < 0) {
    LogPrintf(LogDebug, "startHTTPserver(%d): socket() failed\n", port);
    return NativeReturn(m, 4, kNil);
  }
  // Failures after the socket is open end here: the socket is closed and the script gets nil, with
  // no machine error.
  auto fail = [&](int level, const char* text) {
    LogPrintf(level, "startHTTPserver(%d): %s\n", port, text);
    SocketClose(s);
    return NativeReturn(m, 4, kNil);
  };
  // Events are requested before listening starts, so the first connection already raises one.
  if (SockAsyncSelect(s, MainWindow(), g_message, kServerEvents) != 0) return fail(LogDebug, "WSAAsyncSelect() failed");
  // The range is tested before the narrowing to 16 bits, which would turn 65536 into 0.
  if (port < 0 || port > 65535 || SockBind(s, 0, static_cast<uint16_t>(port)) != 0)
    return fail(LogError, "bind() failed, port busy/protected");
  if (SockListen(s, kListenBacklog) != 0) return fail(LogDebug, "listen() failed");
  LogPrintf(LogError, "HTTPserver: setup OK, (%d) listening on port %d\n", s, port);
  bool ok = StackPush(m, Arg(m, 4, 0)) == 0 && StackPush(m, IntValue(port)) == 0 && StackPush(m, IntValue(0)) == 0 &&
            StackPush(m, IntValue(0)) == 0 && StackPush(m, IntValue(0)) == 0 &&
            StackPush(m, IntValue(kHsFields)) == 0 && StackMakeTuple(m) == 0 &&
            ObjectCreate(m, g_server_type, s, 0, 0) == 0;
  if (!ok) {
    SocketClose(s);
    return ErrMemory;
  }
  // [value, function, parameter] for the reflex.
  if (StackPush(m, StackPeek(m, 2)) != 0 || StackPush(m, StackPeek(m, 2)) != 0) return ErrMemory;
  // Both pushes above read depth 2: the first moves everything one deeper, so the second finds the
  // parameter where the function was.
  if (int rc = ObjectSetReflex(m, g_server_type, ServerRequest); rc != 0) return rc;
  return NativeReturnTop(m, 4);
}

int Native_closeHTTPserver(Machine* m) {
  Value server = StackPeek(m, 0);
  if (server == kNil) return 0;
  // Leads to ServerDestructor, which closes the listening socket. A nil server returned earlier,
  // left on the stack as the result.
  ObjectDestroyByValue(m, g_server_type, server);
  return NativeReturn(m, 1, IntValue(0));
}

// Text queued before the request is whole would mix into the request.
int Native_HTTPsend(Machine* m) {
  Value con = Arg(m, 2, 0);
  Value text = Arg(m, 2, 1);
  HttpConn* c = Live(m, con);
  // 1 means refused, and 0 below means the text was queued, though part of it may still wait for a
  // write event.
  if (c == nullptr || text == kNil || (StateOf(m, con) & HttpFresh)) return NativeReturn(m, 2, IntValue(1));
  c->buffer += StringBytes(m, text);
  Send(m, ValueInt(Field(m, con, ConSocket)));
  return NativeReturn(m, 2, IntValue(0));
}

int Native_closeHTTPcon(Machine* m) {
  Value con = StackPeek(m, 0);
  if (Live(m, con) == nullptr) return NativeReturn(m, 1, IntValue(1));
  Sock s = ValueInt(Field(m, con, ConSocket));
  int32_t state = StateOf(m, con);
  // An unfinished request has no reply to wait for, so the connection goes at once. Otherwise Send
  // first lets the queued text and any file go out, then closes.
  if (state & HttpFresh) {
    Close(m, s);
  } else {
    SetState(m, con, state | HttpCloseWhenSent);
    Send(m, s);
  }
  return NativeReturn(m, 1, IntValue(0));
}

int Native_rflHTTPclose(Machine* m) { return ObjectSetReflex(m, g_con_type, ConClose); }

int Native_getHTTPstats(Machine* m) {
  Value server = StackPeek(m, 0);
  if (server == kNil) return 0;
  // Each push sinks the server one deeper, so the depth follows i: 0 for HsAccepted, 1 for
  // HsReceived, 2 for HsSent.
  for (int32_t i = HsAccepted; i <= HsSent; i++)
    if (StackPush(m, Field(m, StackPeek(m, i - HsAccepted), i)) != 0) return ErrMemory;
  if (StackPush(m, IntValue(3)) != 0 || StackMakeTuple(m) != 0) return ErrMemory;
  return NativeReturnTop(m, 1);
}

int Native_getHTTPclientIP(Machine* m) {
  Value con = StackPeek(m, 0);
  if (con == kNil) return 0;
  // Joins the halves Accept stored. They stay in the tuple, so a closed connection still gives its
  // address.
  uint32_t address = static_cast<uint32_t>(ValueInt(Field(m, con, ConAddressLow))) |
                     static_cast<uint32_t>(ValueInt(Field(m, con, ConAddressHigh))) << 16;
  char text[kAddressBufferSize];
  FormatAddress(text, sizeof text, address);
  return NativeReturnBytes(m, 1, text, static_cast<int64_t>(std::char_traits<char>::length(text)));
}

int Native_getHTTPbufferSize(Machine* m) {
  Value con = StackPeek(m, 0);
  if (con == kNil) return 0;
  HttpConn* c = Live(m, con);
  // Counts request bytes while collecting and unsent text afterwards, without the attached file's;
  // a closed connection gives 0.
  return NativeReturn(m, 1, IntValue(c == nullptr ? 0 : static_cast<int32_t>(c->buffer.size())));
}

// The path is reopened as the pack natives reopen one: inside a partition,
// a regular file, never the configuration file.
int Native_HTTPsendFile(Machine* m) {
  Value con = Arg(m, 2, 0);
  Value path = Arg(m, 2, 1);
  HttpConn* c = Live(m, con);
  // One file at a time: a second is refused with nil. Unlike HTTPsend, a request still coming in
  // is accepted, as the file is kept apart from the buffer and Send holds it back.
  if (c == nullptr || path == kNil || c->file) return NativeReturn(m, 2, kNil);
  std::string full = StringBytes(m, path);
  PackFile file(PackFileOpen(full.c_str(), "rb"));
  if (!file) {
    LogPrintf(LogDebug, "Cannot Open file %s\n", full.c_str());
    return NativeReturn(m, 2, kNil);
  }
  c->file = std::move(file);
  Send(m, ValueInt(Field(m, con, ConSocket)));
  return NativeReturn(m, 2, IntValue(0));
}

int Native_setHTTPmaxpostsize(Machine* m) {
  Value size = StackPeek(m, 0);
  // Nil just asks for the present limit. A new one also applies to requests already being
  // collected, at their next read.
  if (size != kNil) g_max_post_size = ValueInt(size);
  StackPoke(m, 0, IntValue(static_cast<int32_t>(g_max_post_size)));
  return 0;
}

// Affects connections accepted from now on; earlier ones keep the copy Accept made.
int Native_rflHTTPaccept(Machine* m) { return ObjectSetReflex(m, g_server_type, ServerAccept); }
