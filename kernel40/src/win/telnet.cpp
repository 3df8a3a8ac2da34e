/*
 * Gives scripts a TCP connection whose events arrive as window messages. The socket number names
 * the script object, the object's value holds a handle, and the handle leads to the TelnetRecord
 * with the buffers. Event routes a message to its handler, which moves bytes between socket and
 * record and calls the script's reflex. A reflex may close the connection, so code that goes on
 * after one finds the record again from the socket. Destructor closes the socket and frees the
 * record.
 */
#include "win/telnet.h"

#include <string>

#include "kernel/env.h"
#include "kernel/natives.h"
#include "kernel/toplevel/registration.h"
#include "kernel/veskobj.h"
#include "kernel/vm/reflex_call.h"
#include "platform/handles/address_table.h"
#include "win/log.h"
#include "win/mainwnd.h"
#include "win/sockets.h"

namespace {

enum TelnetReflex : int32_t { ReflexConnect = 0, ReflexClose = 1, ReflexRead = 2, ReflexWrite = 3 };

constexpr int kTelnetDefaultPort = 80;
constexpr int kReceiveChunk = 16384;

// Made by _TELNETConnect and owned by the object once that exists; Destructor deletes it. Bytes
// wait in output until the socket takes them and in received until the script fetches them.
struct TelnetRecord {
  std::string address;
  std::string output;
  std::string received;  // not fetched yet
  Sock socket = kSockInvalid;
  bool connected = false;
  bool reading_paused = false;
  bool closed = false;  // the close reflex runs: natives see it closed
};

uint32_t g_message = 0;
int32_t g_type = -1;

// The last argument lies on top of the stack: of two, number 0 is at depth 1 and number 1 at depth
// 0.
Value Arg(const Machine* m, int32_t nargs, int32_t i) { return StackPeek(m, nargs - 1 - i); }

uint32_t HandleOf(Machine* m, Value v) {
  if (!ValueIsRef(v)) return 0;
  return static_cast<uint32_t>(BlockGetField0(m, RefBlock(v)));
}

// The record of an open connection, or null.
TelnetRecord* RecordOf(Machine* m, Value v) {
  TelnetRecord* r = AddressTableGetAs<TelnetRecord>(HandleOf(m, v));
  return r != nullptr && !r->closed ? r : nullptr;
}

// The value of the socket's object, or kNil.
Value ValueOfSocket(Machine* m, Sock s) {
  int32_t record = ObjectFindByHandle(m, g_type, s);
  return record < 0 ? kNil : BlockGetField(m, record, ObjectValue);
}

TelnetRecord* RecordOfSocket(Machine* m, Sock s) { return RecordOf(m, ValueOfSocket(m, s)); }

void LogSystemError(int code) {
  LogPrintf(LogDebug, "TELNET ERROR : %d\n", code);
  if (const char* text = SockErrorText(code); text != nullptr)
    LogPrintf(LogDebug, "TELNET ERROR precision : %s\n", text);
}

void CallReflex(Machine* m, Sock s, int32_t reflex) {
  if (ReflexBegin(m, g_type, s, reflex) == 0) ReflexCall(m, 0);
}

bool HasReflex(Machine* m, Sock s, int32_t reflex) {
  int32_t record = ObjectFindByHandle(m, g_type, s);
  // Each reflex takes two fields after the fixed ones, and kNil in the first means none is set;
  // ReflexRead, 2, is therefore looked up 4 fields further on.
  return record >= 0 && BlockGetField(m, record, kObjectRecordFixedFields + 2 * reflex) != kNil;
}

// The bytes sent, 0 when the socket takes none now, -1 on failure (the
// output stays).
int Flush(TelnetRecord* r) {
  if (r->output.empty()) return 0;
  int n = SocketSendAll(r->socket, r->output.data(), static_cast<int>(r->output.size()));
  if (n < 0) {
    LogPrintf(LogDebug, "\nTELNETsend error\n");
    LogSystemError(SockLastError());
    LogWrite(LogDebug, "TELNET Error on WRITE\n");
    return -1;
  }
  // With 10000 bytes queued and 6000 taken, 4000 stay for the next write event. An erase keeps the
  // allocated memory, so the swap gives it back once all is sent.
  r->output.erase(0, static_cast<size_t>(n));
  if (r->output.empty()) std::string().swap(r->output);
  return n;
}

// Marks the connection closed, calls the close reflex, destroys the object.
void Finish(Machine* m, Sock s) {
  // Must come before the reflex: RecordOf then returns null, so a _TELNETClose called inside the
  // reflex does not destroy the object while this method still works on it.
  if (TelnetRecord* r = RecordOfSocket(m, s); r != nullptr) r->closed = true;
  if (HasReflex(m, s, ReflexClose)) CallReflex(m, s, ReflexClose);
  ObjectDestroyByHandle(m, g_type, s);
}

// Reads what waits into the record, up to the bound unless `all`. 1 when
// bytes came, 0 when none, -1 when the peer closed or the read failed.
int Gather(Machine* m, Sock s, bool all) {
  int got_any = 0;
  for (;;) {
    TelnetRecord* r = RecordOfSocket(m, s);
    if (r == nullptr) return -1;
    // The inner min keeps the unsigned subtraction from wrapping when received is already larger
    // than the bound; room is then 0 and reading pauses.
    size_t room = all ? kReceiveChunk : kTelnetReceiveMax - std::min(kTelnetReceiveMax, r->received.size());
    if (room == 0) {
      r->reading_paused = true;
      return got_any;
    }
    char bytes[kReceiveChunk];
    int n = SockReceive(s, bytes, static_cast<int>(std::min<size_t>(room, sizeof bytes)), 0);
    if (n == 0) return -1;
    if (n < 0) {
      int err = SockLastError();
      if (err == kSockErrWouldBlock) return got_any;
      LogSystemError(err);
      return -1;
    }
    r->received.append(bytes, static_cast<size_t>(n));
    LogPrintf(LogDebug, "Len %d\n", n);
    got_any = 1;
    // A bounded read takes one chunk per event, so a fast peer cannot hold the thread in this
    // loop; with `all` it runs on until nothing waits or the stream ends.
    if (!all) return got_any;
  }
}

// The peer's end: what it sent last reaches the read reflex first.
void PeerClosed(Machine* m, Sock s) {
  // The bound is dropped because this is the last chance to read. Bytes the read reflex does not
  // fetch are lost when Finish destroys the object.
  if (Gather(m, s, true) != 0 && RecordOfSocket(m, s) != nullptr && !RecordOfSocket(m, s)->received.empty())
    CallReflex(m, s, ReflexRead);
  Finish(m, s);
}

void OnRead(Machine* m, Sock s) {
  TelnetRecord* r = RecordOfSocket(m, s);
  if (r == nullptr || !HasReflex(m, s, ReflexRead)) return;
  r->reading_paused = false;
  int got = Gather(m, s, false);
  if (got < 0) return PeerClosed(m, s);
  if (got > 0) CallReflex(m, s, ReflexRead);
}

void OnConnect(Machine* m, Sock s) {
  TelnetRecord* r = RecordOfSocket(m, s);
  if (r == nullptr || r->connected) return;
  // Set before the reflex, so that a _TELNETSend made there goes out at once and a second connect
  // signal is ignored. Text queued while connecting is sent ahead of it.
  r->connected = true;
  Flush(r);
  CallReflex(m, s, ReflexConnect);
}

void OnWrite(Machine* m, Sock s) {
  TelnetRecord* r = RecordOfSocket(m, s);
  if (r == nullptr) return;
  // A write event may come before the connect event. It shows that the connection is made, so it
  // is handled as the connect, and the write reflex is not called for it.
  if (!r->connected) return OnConnect(m, s);
  if (Flush(r) >= 0) CallReflex(m, s, ReflexWrite);
}

const char* EventName(uint32_t event) {
  switch (event) {
    case kSockEventRead: return "READ   ";
    case kSockEventWrite: return "WRITE  ";
    case kSockEventConnect: return "CONNECT";
    case kSockEventClose: return "CLOSE  ";
    default: return "???????";
  }
}

int Event(Machine* m, uint32_t, uint32_t, uint32_t wparam, int32_t lparam, int32_t* result) {
  Sock s = static_cast<Sock>(wparam);
  *result = 0;
  // Messages can still be queued for a socket whose object is gone; they are dropped here.
  if (ObjectFindByHandle(m, g_type, s) < 0) return 0;
  uint32_t event = SockEventOf(lparam);
  if (int error = SockErrorOf(lparam); error != 0) {
    if (HasReflex(m, s, ReflexClose)) {
      LogPrintf(LogDebug, "TELNET %s ERROR on %d\n", EventName(event), s);
      LogSystemError(error);
    }
    Finish(m, s);
    return 0;
  }
  switch (event) {
    case kSockEventRead: OnRead(m, s); break;
    case kSockEventWrite: OnWrite(m, s); break;
    case kSockEventConnect: OnConnect(m, s); break;
    case kSockEventClose: PeerClosed(m, s); break;
    default: break;
  }
  return 0;
}

int Destructor(Machine* m, int32_t handle, Value value) {
  SocketClose(handle);
  uint32_t h = HandleOf(m, value);
  // The table is asked directly, since RecordOf would hide a record that Finish has marked closed,
  // and it would then not be freed.
  if (TelnetRecord* r = AddressTableGetAs<TelnetRecord>(h); r != nullptr) {
    // With the handle zeroed, a value the script still holds no longer leads to the deleted
    // record.
    BlockSetField0(m, RefBlock(value), 0);
    AddressTableRemove(h);
    delete r;
  }
  return 0;
}

// The socket of a connection to "host:port" (port 80 without one; an empty
// host is the first local address), or -1.
Sock Connect(const std::string& text) {
  if (text.size() > kAddressTextMax) return kSockInvalid;
  char host[kAddressTextMax + 1];
  int port = SplitHostPort(text.c_str(), host, sizeof host);
  if (port == -1) port = kTelnetDefaultPort;
  uint32_t address = FirstLocalAddress();
  if (host[0] != 0 && !ParseDottedAddress(host, &address)) return kSockInvalid;
  if (port < 1 || port > 65535) {
    LogPrintf(LogDebug, "TELNETconnect : bad port %d\n", port);
    return kSockInvalid;
  }
  if (!PeerAllowed(address, port)) return kSockInvalid;
  return TcpConnectAsync(address, port, g_message, "TELNETconnect");
}

const NativeRecord kTelnetPackage[] = {
    {"_TELNETConnect", 2, Native__TELNETConnect, "fun [Chn S] TELNET"},
    {"_TELNETSend", 2, Native__TELNETSend, "fun [S TELNET] I"},
    {"_TELNETGetBuffer", 1, Native__TELNETGetBuffer, "fun [TELNET] S"},
    {"_TELNETClose", 1, Native__TELNETClose, "fun [TELNET] I"},
    {"_TELNETConvertString", 1, Native__TELNETConvertString, "fun [S] S"},
    {"_TELNETrflRead", 3, Native__TELNETrflRead, "fun [TELNET fun [TELNET u0] u1 u0] TELNET"},
    {"_TELNETrflWrite", 3, Native__TELNETrflWrite, "fun [TELNET fun [TELNET u0] u1 u0] TELNET"},
    {"_TELNETrflConnect", 3, Native__TELNETrflConnect, "fun [TELNET fun [TELNET u0] u1 u0] TELNET"},
    {"_TELNETrflClose", 3, Native__TELNETrflClose, "fun [TELNET fun [TELNET u0] u1 u0] TELNET"},
    {"TELNET", KindType, {}, nullptr},
};

}  // namespace

int TelnetPackageRegister(Machine* m) {
  g_type = ObjectTypeRegister(4, 0, Destructor, "OBJTYPTELNET");
  if (g_type < 0) return -1;
  g_message = static_cast<uint32_t>(WindowMessageNewId());
  if (WindowMessageHook(g_message, Event) != 0) return -1;
  return PackageRegisterRecords(m, "TELNET.pkg", sizeof kTelnetPackage / sizeof kTelnetPackage[0], kTelnetPackage);
}

// --- TELNET.pkg -------------------------------------------------------------------------

int Native__TELNETConnect(Machine* m) {
  Value address = Arg(m, 2, 1);
  if (address == kNil) return NativeReturn(m, 2, kNil);
  std::string text = StringBytes(m, address);
  Sock s = Connect(text);
  if (s == kSockInvalid) return NativeReturn(m, 2, kNil);
  auto* r = new TelnetRecord;
  r->address = text;
  r->socket = s;
  uint32_t handle = AddressTableAdd(r);
  // Undoes the handle, the record and the socket while no object owns them; after ObjectCreate
  // succeeds this must not run, as Destructor frees the same three.
  auto abandon = [&](int rc) {
    if (handle != 0) AddressTableRemove(handle);
    delete r;
    SocketClose(s);
    return rc;
  };
  if (handle == 0) return abandon(NativeReturn(m, 2, kNil));
  // The channel is pushed before the block is made: a push may collect.
  int32_t entry = StackGetTop(m);
  if (StackPush(m, Arg(m, 2, 0)) != 0) {
    StackSetTop(m, entry);
    return abandon(ErrMemory);
  }
  int32_t block = BlockAllocZero(m, 1, kRawBlock);
  if (block < 0) {
    StackSetTop(m, entry);
    return abandon(ErrMemory);
  }
  BlockSetField0(m, block, static_cast<int32_t>(handle));
  if (StackPush(m, RefValue(block)) != 0 || ObjectCreate(m, g_type, s, 0, 0) != 0) {
    StackSetTop(m, entry);
    return abandon(ErrMemory);
  }
  return NativeReturnTop(m, 2);
}

int Native__TELNETSend(Machine* m) {
  Value text = Arg(m, 2, 0);
  TelnetRecord* r = RecordOf(m, Arg(m, 2, 1));
  if (r == nullptr || text == kNil) return NativeReturn(m, 2, kNil);
  r->output += StringBytes(m, text);
  // Before the connection is made the bytes wait for it.
  if (r->connected) Flush(r);
  // The answer is what is still queued, not what was sent: 0 means the socket took everything.
  return NativeReturn(m, 2, IntValue(static_cast<int32_t>(r->output.size())));
}

int Native__TELNETGetBuffer(Machine* m) {
  TelnetRecord* r = RecordOf(m, StackPeek(m, 0));
  if (r == nullptr || r->received.empty()) return NativeReturn(m, 1, kNil);
  std::string bytes;
  bytes.swap(r->received);
  // Reading paused while the bytes waited: the socket is read again.
  if (r->reading_paused) {
    r->reading_paused = false;
    // Posted rather than handled at once, so that this native returns its bytes before OnRead can
    // run the read reflex again.
    WndPost(MainWindow(), g_message, static_cast<uintptr_t>(r->socket), SockEventParam(kSockEventRead, 0));
  }
  return NativeReturnBytes(m, 1, bytes.data(), static_cast<int64_t>(bytes.size()));
}

int Native__TELNETClose(Machine* m) {
  Value v = StackPeek(m, 0);
  // Goes past Finish, so a script that closes its own connection does not have its close reflex
  // called from here.
  if (TelnetRecord* r = RecordOf(m, v); r != nullptr) ObjectDestroyByHandle(m, g_type, r->socket);
  return NativeReturn(m, 1, kNil);
}

int Native__TELNETConvertString(Machine* m) {
  Value v = StackPeek(m, 0);
  if (v == kNil) return 0;
  int32_t b = RefBlock(v);
  char* bytes = StringData(m, b);
  // The string is changed in place and stays on the stack as the result, so other holders of it
  // see the change too. Bytes 27, 65, 233 become "_A."; line ends and 127 are kept, while a tab
  // becomes "_".
  for (int32_t i = 0; i < StringLength(m, b); i++) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 128)
      bytes[i] = '.';
    else if (c < 32 && c != '\n' && c != '\r')
      bytes[i] = '_';
  }
  return 0;
}

int Native__TELNETrflRead(Machine* m) { return ObjectSetReflex(m, g_type, ReflexRead); }
int Native__TELNETrflWrite(Machine* m) { return ObjectSetReflex(m, g_type, ReflexWrite); }
int Native__TELNETrflConnect(Machine* m) { return ObjectSetReflex(m, g_type, ReflexConnect); }
int Native__TELNETrflClose(Machine* m) { return ObjectSetReflex(m, g_type, ReflexClose); }
