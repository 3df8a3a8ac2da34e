/*
 * Holds the machine's network state and wraps the socket calls with its rules on who may be
 * reached. StartSockets sets the window that receives socket events and starts a look-up of the
 * machine's own addresses; HostLookupDone stores the answer. The first local address then decides
 * whether the machine counts as online: while it is loopback, IsTargetAllowed lets through only
 * 127.0.0.1. The connect, datagram and name functions ask it before they touch the network. One
 * Layer record is shared by all of this without a lock.
 */
#include "win/sockets.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kernel/rights.h"
#include "kernel/vm/interp.h"
#include "win/host_calls.h"
#include "win/log.h"
#include "win/settings.h"
#include "win/socks.h"

namespace {

constexpr uint32_t kListenEvents = kSockEventRead | kSockEventWrite | kSockEventAccept | kSockEventClose;
constexpr uint32_t kConnectEvents = kSockEventRead | kSockEventWrite | kSockEventConnect | kSockEventClose;
constexpr size_t kHostNameSize = 256;

struct Layer {
  WndHandle window = 0;
  char host_name[kHostNameSize] = {};
  // While this is true the worker may be writing lookup, so no second look-up may start.
  bool lookup_pending = false;
  SockAddressList lookup;  // written by the look-up's worker
  uint32_t local[kLocalAddressesMax] = {};
  int local_count = 0;
  // A copy of local[0]; loopback here means offline.
  uint32_t first_local = 0;
  // Opened by the first datagram sent without a socket of its own, then reused until the layer
  // stops or starts again.
  Sock shared_udp = kSockInvalid;
  // Not closed by this layer: StopSockets and CheckLifeSocket just forget it.
  Sock life = kSockInvalid;
};

// Never destroyed: a look-up's worker may still write into it at exit.
Layer& L() {
  static Layer* layer = [] {
    auto* l = new Layer;
    // The layer starts offline, with loopback as its one address, until a look-up succeeds.
    l->local[0] = l->first_local = LoopbackAddress();
    l->local_count = 1;
    return l;
  }();
  return *layer;
}

// The address text rules shared by connect and the datagram sends: at most
// kAddressTextMax characters, a ':' and a port, an empty host for 127.0.0.1
// or a dotted one.
bool ReadTarget(const char* text, char* host, size_t host_size, uint32_t* address, int* port) {
  // The length limit matches the callers' host buffers of kAddressTextMax + 1 bytes, which leave
  // room for the final zero.
  if (text == nullptr || std::strlen(text) > kAddressTextMax) return false;
  int p = SplitHostPort(text, host, host_size);
  if (p < 0 || p > 65535) return false;
  if (host[0] == 0)
    *address = LoopbackAddress();
  else if (!ParseDottedAddress(host, address))
    return false;
  *port = p;
  return true;
}

bool WouldBlock() { return SockLastError() == kSockErrWouldBlock; }

// Closes the socket a failing path created; the result for the caller.
Sock Abandon(Sock s, Sock result) {
  SockClose(s);
  return result;
}

bool LifeSocketBroke(Machine*) { return CheckLifeSocket() != 0; }

// Sends one datagram, through the shared socket when s is kSockInvalid. The result is -1 for a bad
// or refused address; otherwise it is 0, even when the send itself fails, so 0 does not mean
// delivery.
int SendDatagram(Sock s, const char* address_text, const void* bytes, int count, const char* refusal) {
  char host[kAddressTextMax + 1];
  uint32_t address;
  int port;
  if (!ReadTarget(address_text, host, sizeof host, &address, &port)) return -1;
  if (!IsTargetAllowed(address)) {
    LogPrintf(LogDebug, "%s\n", refusal);
    return -1;
  }
  if (s == kSockInvalid) {
    Layer& l = L();
    if (l.shared_udp == kSockInvalid) {
      LogPrintf(LogDebug, "create udp socket\n");
      l.shared_udp = SockOpen(SockType::kDatagram);
      if (l.shared_udp == kSockInvalid) {
        LogPrintf(LogTrace, "create udp socket ERROR\n");
        return 0;
      }
      SockAllowBroadcast(l.shared_udp);
    }
    s = l.shared_udp;
  }
  SockSendTo(s, bytes, count, address, static_cast<uint16_t>(port));
  return 0;
}

}  // namespace

int StartSockets(WndHandle window) {
  LogPrintf(LogDebug, "wsastartup\n");
  if (!WndExists(window)) return -1;
  Layer& l = L();
  l.window = window;
  LocalAddressesReset();
  // Forgetting the name makes the refresh below ask the system for it again. Likewise
  // lookup_pending must be cleared before that call, which would otherwise return at once.
  l.host_name[0] = 0;
  SocksDefine(nullptr, nullptr, nullptr);
  l.lookup_pending = false;
  RefreshHostAddresses(window);
  SocketClose(l.shared_udp);
  l.shared_udp = kSockInvalid;
  InterpreterSetLifeSocketHook(LifeSocketBroke);
  return 0;
}

int StopSockets() {
  Layer& l = L();
  // The hook goes first, so the interpreter no longer checks the life socket while the layer is
  // taken down.
  InterpreterSetLifeSocketHook(nullptr);
  SocketClose(l.shared_udp);
  l.shared_udp = kSockInvalid;
  l.life = kSockInvalid;
  return 0;
}

void RefreshHostAddresses(WndHandle window) {
  Layer& l = L();
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  LogPrintf(LogInfo, ">%d-%02d-%02d_%02d-%02d-%02d\n", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
            t.tm_sec);
  if (l.lookup_pending) return;
  if (l.host_name[0] == 0) {
    LogPrintf(LogInfo, "BSD request\n");
    if (!SockHostName(l.host_name, sizeof l.host_name)) {
      l.host_name[0] = 0;
      return;
    }
  }
  LogPrintf(LogInfo, ">%s\n", l.host_name);
  // A look-up that could not start leaves the flag false, so the next refresh tries again.
  l.lookup_pending = SockLookupStart(window, HostLookupMessage, l.host_name, &l.lookup) != 0;
}

void HostLookupDone(intptr_t lparam) {
  Layer& l = L();
  // The system's own log texts, kept in their language.
  LogPrintf(LogInfo, ">>resultat gethostbyname\n");
  // The answer is read before lookup_pending is cleared, since a new look-up could then overwrite
  // it.
  LocalAddressesFromLookup(lparam, l.lookup);
  for (int i = 0; i < l.local_count; i++) {
    char text[kAddressBufferSize];
    LogPrintf(LogInfo, " %d:%s\n", i, FormatAddress(text, sizeof text, l.local[i]));
  }
  l.lookup_pending = false;
}

void LocalAddressesFromLookup(intptr_t lparam, const SockAddressList& answer) {
  Layer& l = L();
  // An error, an empty answer or a zero first address all put the layer back to loopback, and so
  // offline.
  if (SockErrorOf(lparam) != 0 || answer.count <= 0 || answer.address[0] == 0) {
    LocalAddressesReset();
    return;
  }
  l.local_count = answer.count < kLocalAddressesMax ? answer.count : kLocalAddressesMax;
  std::memcpy(l.local, answer.address, l.local_count * sizeof l.local[0]);
  l.first_local = l.local[0];
}

void LocalAddressesReset() {
  Layer& l = L();
  l.local[0] = l.first_local = LoopbackAddress();
  l.local_count = 1;
}

int LocalAddressCount() { return L().local_count; }

int LocalAddressText(char* out, size_t size, int index) {
  Layer& l = L();
  if (index < 0 || index >= l.local_count) {
    if (size > 0) out[0] = 0;
  } else {
    FormatAddress(out, size, l.local[index]);
  }
  return 0;
}

int IsTargetAllowed(uint32_t target) {
  uint32_t loopback = LoopbackAddress();
  return L().first_local != loopback || target == loopback;
}

uint32_t FirstLocalAddress() { return L().first_local; }

// Takes a copy of the rights, addresses and port as they stand now, so the rules can be checked
// later through PeerRulesAllow without reading the layer again.
PeerRules PeerRulesNow() {
  const Layer& l = L();
  PeerRules r;
  r.remote_right = (Rights() & (RightC | RightD)) == (RightC | RightD);
  r.local_right = (Rights() & RightC) != 0;
  // Address 0 is never loopback, so this asks simply whether the machine is online.
  r.online = IsTargetAllowed(0) != 0;
  r.own.assign(l.local, l.local + l.local_count);
  r.supervisor_port = Settings().port;
  return r;
}

const char* PeerRefusal(const PeerRules& r, uint32_t address, int port) {
  bool own = (address & 0xff) == 127;
  for (uint32_t a : r.own) own = own || a == address;
  // The machine's own addresses need only the local right, RightC. Any other address needs RightC
  // and RightD together.
  if (!(own ? r.local_right : r.remote_right)) return "do not connect: no right";
  if (!r.online && address != LoopbackAddress()) return "do not connect";
  // Raw bytes there could pass for the system's own messages.
  if (own && port == r.supervisor_port) return "do not connect to the supervisor port";
  return nullptr;
}

// The untyped pointer lets this serve as a callback; it must point to a PeerRules that lives as
// long as the callback may run.
bool PeerRulesAllow(const void* rules, uint32_t address, int port) {
  return PeerRefusal(*static_cast<const PeerRules*>(rules), address, port) == nullptr;
}

bool PeerAllowed(uint32_t address, int port) {
  const char* refusal = PeerRefusal(PeerRulesNow(), address, port);
  if (refusal != nullptr) LogPrintf(LogDebug, "%s\n", refusal);
  return refusal == nullptr;
}

const char* ResolveNameGuarded(char* out, size_t size, const char* name) {
  if (!IsTargetAllowed(0)) {
    LogPrintf(LogDebug, "do not perform gethostbyname\n");
    return nullptr;
  }
  SockAddressList found;
  if (name == nullptr || SockResolveName(name, &found) != 0) return nullptr;
  return FormatAddress(out, size, found.address[0]);
}

const char* ResolveAddressGuarded(char* out, size_t size, const char* dotted) {
  if (!IsTargetAllowed(0)) {
    LogPrintf(LogDebug, "do not perform gethostbyaddr\n");
    return nullptr;
  }
  uint32_t address;
  if (dotted == nullptr || !ParseDottedAddress(dotted, &address)) return nullptr;
  // The size is capped before the cast to int, where a larger value could turn negative. A size of
  // 0 leaves no room even for the final zero.
  if (size == 0 || !SockResolveAddress(address, out, static_cast<int>(size < INT_MAX ? size : INT_MAX))) return nullptr;
  return out;
}

const char* HostNameOrLocalhost(char* out, size_t size) {
  if (!SockHostName(out, static_cast<int>(size < INT_MAX ? size : INT_MAX))) std::snprintf(out, size, "localhost");
  return out;
}

// The result tells the failures apart: -2 when the port is out of range or cannot be bound, -3
// when listening fails, kSockInvalid when the socket or its events cannot be set up.
Sock TcpListen(int port) {
  Sock s = SockOpen(SockType::kStream);
  if (s == kSockInvalid) return kSockInvalid;
  // Events are requested before the socket listens, so the window is already set to hear of the
  // first connection.
  if (SockAsyncSelect(s, L().window, SocketEventMessage, kListenEvents) != 0) return Abandon(s, kSockInvalid);
  // The range test must come before the cast to 16 bits, which would turn 65616 into port 80.
  if (port < 0 || port > 65535 || SockBind(s, 0, static_cast<uint16_t>(port)) != 0) {
    LogPrintf(LogDebug, "Tcp port %d busy\n", port);
    return Abandon(s, -2);
  }
  // A short backlog makes connections in a burst wait for the retry.
  if (SockListen(s, kSockListenMax) != 0) {
    LogPrintf(LogDebug, "Tcp port %d listen error\n", port);
    return Abandon(s, -3);
  }
  LogPrintf(LogDebug, "create Tcp server %d on %d\n", s, port);
  return s;
}

Sock TcpAccept(Sock listener, uint32_t* address, int* port) {
  uint32_t a;
  uint16_t p;
  Sock s = SockAccept(listener, &a, &p);
  // On failure the caller's address and port are left untouched.
  if (s == kSockInvalid) return kSockInvalid;
  *address = a;
  *port = p;
  return s;
}

// Opens a stream to the target, directly or through the SOCKS server, and has its events sent to
// the window as the given message. It makes no check of its own on the target, so callers must do
// that first.
Sock TcpConnectAsync(uint32_t target, int target_port, uint32_t message, const char* who) {
  Sock s = SockOpen(SockType::kStream);
  if (s == kSockInvalid) return kSockInvalid;
  if (SocksUsedFor(target)) {
    LogPrintf(LogDebug, "using proxy %x %x\n", Socks().server, Socks().mask);
    // SocksConnect takes the port with its two bytes swapped: 1080 is 0x0438 and becomes 0x3804.
    // SockConnect below takes it unswapped.
    uint16_t net_port = static_cast<uint16_t>(((target_port & 0xff) << 8) | ((target_port >> 8) & 0xff));
    if (SocksConnect(s, target, net_port) != SocksSuccess) {
      LogPrintf(LogDebug, "%s : error connecting socket %d\n", who, s);
      return Abandon(s, kSockInvalid);
    }
    LogPrintf(LogDebug, "%s : socket %d connected\n", who, s);
    // Here the SOCKS exchange has already succeeded when events are requested; on the direct path
    // they are requested before connecting, so the outcome can be reported as an event.
    if (SockAsyncSelect(s, L().window, message, kConnectEvents) != 0) return Abandon(s, kSockInvalid);
  } else {
    if (SockAsyncSelect(s, L().window, message, kConnectEvents) != 0) return Abandon(s, kSockInvalid);
    // "Would block" means the connection is still under way, not that it failed.
    if (SockConnect(s, target, static_cast<uint16_t>(target_port)) != 0 && !WouldBlock())
      return Abandon(s, kSockInvalid);
  }
  return s;
}

Sock TcpConnect(const char* address_text, uint32_t* address, int* port) {
  char host[kAddressTextMax + 1];
  uint32_t target;
  int target_port;
  if (!ReadTarget(address_text, host, sizeof host, &target, &target_port)) return kSockInvalid;
  LogPrintf(LogDebug, "CONNECT %s (%x):%x\n", host, target, target_port);
  if (!IsTargetAllowed(target)) {
    LogPrintf(LogDebug, "do not connect\n");
    return kSockInvalid;
  }
  // A valid socket may still be connecting, so the caller must wait for the event before relying
  // on it.
  Sock s = TcpConnectAsync(target, target_port, SocketEventMessage, "SCKconnect");
  if (s == kSockInvalid) return kSockInvalid;
  *address = target;
  *port = target_port;
  return s;
}

Sock UdpBind(int port) {
  Sock s = SockOpen(SockType::kDatagram);
  if (s == kSockInvalid) return kSockInvalid;
  // Allows sends to broadcast addresses, which the system otherwise refuses on a datagram socket.
  SockAllowBroadcast(s);
  if (port < 0 || port > 65535 || SockBind(s, 0, static_cast<uint16_t>(port)) != 0) {
    LogPrintf(LogDebug, "Tcp port %d busy\n", port);
    return Abandon(s, -2);
  }
  if (SockAsyncSelect(s, L().window, SocketEventMessage, kListenEvents) != 0) return Abandon(s, kSockInvalid);
  LogPrintf(LogDebug, "create Udp server %d on %d\n", s, port);
  return s;
}

int UdpSendShared(const char* address_text, const void* bytes, int count) {
  return SendDatagram(kSockInvalid, address_text, bytes, count, "do not send udp");
}

int UdpSendOn(Sock s, const char* address_text, const void* bytes, int count) {
  // Without this test kSockInvalid would reach SendDatagram, where it selects the shared socket.
  if (s < 0) return -1;
  return SendDatagram(s, address_text, bytes, count, "do not sendudp");
}

// Gives the bytes taken, which may be fewer than count, 0 when the socket can take none now, or -1
// when it is broken.
int SocketSend(Sock s, const void* bytes, int count) {
  int n = SockSend(s, bytes, count);
  if (n >= 0) return n;
  return WouldBlock() ? 0 : -1;
}

int SocketSendAll(Sock s, const void* bytes, int count) {
  const char* p = static_cast<const char*>(bytes);
  int sent = 0;
  while (sent < count) {
    int n = SocketSend(s, p + sent, count - sent);
    if (n < 0) return -1;
    // A full socket ends the loop instead of spinning. If 3000 of 5000 bytes were taken the result
    // is 3000, and the caller must keep the other 2000 for later.
    if (n == 0) break;
    sent += n;
  }
  return sent;
}

int SocketReceiveFrom(Sock s, void* buffer, int size, uint32_t* address, int* port) {
  uint32_t a = 0;
  uint16_t p = 0;
  int n = SockReceive(s, buffer, size, 0, &a, &p);
  // The system's 0 means the peer has closed and becomes -1, which frees 0 to mean that nothing
  // has arrived yet.
  if (n == 0) return -1;
  if (n < 0) return WouldBlock() ? 0 : -1;
  if (address != nullptr) *address = a;
  if (port != nullptr) *port = p;
  return n;
}

int SocketClose(Sock s) {
  // Negative values are ignored, so kSockInvalid and the error results of TcpListen can be passed
  // here.
  if (s >= 0) SockClose(s);
  return 0;
}

Sock LifeSocket() { return L().life; }

// The socket held before is replaced, not closed.
void SetLifeSocket(Sock s) { L().life = s; }

int CheckLifeSocket() {
  Layer& l = L();
  if (l.life == kSockInvalid) return 0;
  char peek[4];
  // Peeking leaves any waiting bytes in place for the socket's real reader. Data, or "would
  // block", means the peer is still there; 0 or another error means the connection is lost.
  int n = SockReceive(l.life, peek, sizeof peek, kSockPeek);
  if (n > 0 || (n < 0 && WouldBlock())) return 0;
  LogPrintf(LogError, "Broken LifeSocket\n");
  // Ends the machine once, not on every later check.
  l.life = kSockInvalid;
  HostEndMachine(0);
  return -1;
}
