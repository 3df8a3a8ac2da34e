/*
 * Opens a connection to an IPv4 target through a SOCKS 4 or 5 proxy. The setters fill one shared
 * settings object; SocksConnect reads it, connects the caller's socket to the proxy and runs the
 * handshake of the chosen version. The handshake talks through an Exchange, which holds one
 * deadline for all its steps. Once the socket is in use, a failure goes through SocksReportError,
 * which logs it and gives back the same code to return. The socket stays the caller's: nothing
 * here closes it, even after a failure.
 */
#include "win/socks.h"

#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sockets/address_text.h"
#include "platform/sockets/lookup.h"
#include "win/log.h"

namespace {

using Clock = std::chrono::steady_clock;

SocksSettings& TheSettings() {
  static SocksSettings settings;
  return settings;
}

struct ErrorEntry {
  const char* text;
  int detail_count;
  const char* details[10];
};

// Entries stand in the order of SocksResult, because a result code is used directly as the index.
// The detail texts are likewise placed by the number DetailText computes, so neither order may
// change alone.
const ErrorEntry kErrors[] = {
    {"proxy socks SUCCESS : the socket is connected to the server", 0, {}},
    {"proxy socks ERROR   : there is no proxysocks defined!", 0, {}},
    {"proxy socks ERROR   : the proxysocks version is not defined!", 0, {}},
    {"proxy socks ERROR   : could not connect socket to proxy", 0, {}},
    {"proxy socks ERROR   : SOCKS 4 : could not send the command request", 0, {}},
    {"proxy socks ERROR   : SOCKS 4 : could not receive acknowledgement of the command request from proxy", 0, {}},
    {"proxy socks ERROR   : SOCKS 4 : proxy socks has rejected the command request",
     4,
     {"request granted", "request rejected or failed",
      "request rejected because SOCKS server cannot connect to identd on the client",
      "request rejected because the client program and identd report different user-ids"}},
    {"proxy socks ERROR   : SOCKS 5 : could not send request for authentication methods enumeration", 0, {}},
    {"proxy socks ERROR   : SOCKS 5 : could not receive authentication methods enumeration from proxy", 0, {}},
    {"proxy socks ERROR   : SOCKS 5 : unable to manage authentication method the proxy socks asked",
     6,
     {"NO AUTHENTICATION REQUIRED", "GSSAPI AUTHENTICATION", "USERNAME / PASSWORD AUTHENTICATION",
      "IANA ASSIGNED AUTHENTICATION", "PRIVATE METHOD AUTHENTICATION", "NO ACCEPTABLE METHOD"}},
    {"proxy socks ERROR   : SOCKS 5 : access rejected. Authentication needed", 0, {}},
    {"proxy socks ERROR   : SOCKS 5 : could not send authentication to proxy", 0, {}},
    {"proxy socks ERROR   : SOCKS 5 : could not receive aknowledgement of the authentication from proxy", 0, {}},
    {"proxy socks ERROR   : SOCKS 5 : authentication failed", 0, {}},
    {"proxy socks ERROR   : SOCKS 5 : could not send the command request", 0, {}},
    {"proxy socks ERROR   : SOCKS 5 : could not receive the aknowledgement of the command request from proxy", 0, {}},
    {"proxy socks ERROR   : SOCKS 5 : proxy socks has been unable to process the command request",
     10,
     {"command succdeeded", "general SOCKS server failure", "connection not allowed by ruleset", "Network unreachable",
      "Host unreachable", "Connection refused", "TTL expired", "Command not supported", "Address type not supported",
      "...[unassigned] error code..."}},
};
constexpr int kErrorCount = sizeof kErrors / sizeof kErrors[0];

// The detail text the entry's detail byte selects, or nullptr.
const char* DetailText(int index, int detail) {
  if (detail == 0) return nullptr;
  int n = -1;
  if (index == Socks4Rejected) {
    // The caller passes the reply code less 0x5a, so 0x5c arrives as 2 and selects the text about
    // connecting to identd; a difference outside 1 to 3 gets no detail.
    if (detail >= 1 && detail <= 3) n = detail;
  } else if (index == Socks5MethodUnsupported) {
    detail &= 0xff;
    // Methods are grouped by range: 1 and 2 keep their own text, 0x03 to 0x7f share text 3 and
    // 0x80 to 0xfe share text 4, so 0x85 is logged as a private method.
    n = detail == 0xff ? 5 : detail >= 0x80 ? 4 : detail >= 0x03 ? 3 : detail;
  } else if (index == Socks5CommandFailed) {
    detail &= 0xff;
    n = detail <= 0x08 ? detail : 9;
  }
  return n > 0 ? kErrors[index].details[n] : nullptr;
}

// The length is checked before the field is touched, so a refused text leaves the old one in
// place. Clearing the whole field removes the tail of a longer earlier text and supplies the new
// one's terminator.
bool SetName(char* field, const char* text) {
  if (text != nullptr && std::strlen(text) > kSocksNameMax) return false;
  explicit_bzero(field, kSocksNameMax + 1);
  if (text != nullptr) std::memcpy(field, text, std::strlen(text));
  return true;
}

// One handshake on a blocking socket: every send and receive shares one
// deadline, so a proxy that trickles its reply cannot hold the thread.
class Exchange {
 public:
  // The time starts before the connect, so a slow connect leaves less for the rest: of 20000 ms, a
  // connect that takes 15000 leaves 5000 for all later sends and receives together.
  Exchange(Sock s, int timeout_ms) : s_(s), deadline_(Clock::now() + std::chrono::milliseconds(timeout_ms)) {}
  // Takes the handshake's time limit off the socket on every way out, so that it does not act on
  // the caller's later traffic.
  ~Exchange() { SockSetTimeout(s_, 0); }

  bool Connect(uint32_t address, uint16_t port) { return Arm() && SockConnect(s_, address, port) == 0; }

  bool Send(const unsigned char* bytes, int count) {
    for (int sent = 0; sent < count;) {
      if (!Arm()) return false;
      int n = SockSend(s_, bytes + sent, count - sent);
      if (n <= 0) return false;
      sent += n;
    }
    return true;
  }

  // Receives exactly count bytes into the buffer, across short reads; the
  // count received before a failure, the end of the stream or the deadline.
  int Receive(unsigned char* buffer, int count) {
    int got = 0;
    while (got < count && Arm()) {
      int n = SockReceive(s_, buffer + got, count - got, 0);
      if (n <= 0) break;
      got += n;
    }
    return got;
  }

 private:
  // Bounds the next call by the time left; false once none is.
  bool Arm() {
    // The cast drops fractions, so less than 1 ms left counts as expired, and 0, the value the
    // destructor uses to lift the limit, is never set here.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    return left > 0 && SockSetTimeout(s_, static_cast<int>(left)) == 0;
  }

  Sock s_;
  Clock::time_point deadline_;
};

int Socks4(Exchange& x, Sock s, uint32_t address, uint16_t port) {
  // Version, CONNECT command, port, address and user id; the ninth byte stays zero and ends an
  // empty user id. Port and address come in network order, so they are copied without a swap.
  unsigned char request[9] = {0x04, 0x01};
  std::memcpy(request + 2, &port, 2);
  std::memcpy(request + 4, &address, 4);
  if (!x.Send(request, sizeof request)) return SocksReportError(s, Socks4SendFailed, 0);
  unsigned char reply[8];
  int got = x.Receive(reply, sizeof reply);
  // The verdict is tested before the length, so a proxy that refuses and hangs up after two bytes
  // is still reported as a rejection, not as a missing reply.
  if (got >= 2 && reply[1] != 0x5a) return SocksReportError(s, Socks4Rejected, reply[1] - 0x5a);
  if (got < static_cast<int>(sizeof reply)) return SocksReportError(s, Socks4ReceiveFailed, 0);
  return SocksSuccess;
}

int Socks5Authenticate(Exchange& x, Sock s) {
  const SocksSettings& c = Socks();
  if (c.authentication == 0) return SocksReportError(s, Socks5AuthenticationNeeded, 0);
  size_t user = std::strlen(c.user);
  size_t password = std::strlen(c.password);
  // Room for the version byte, two length bytes and two names of at most 254 characters, the limit
  // SetName enforces. User "ab" with password "xyz" takes 3 + 2 + 3 = 8 bytes.
  unsigned char record[3 + 2 * kSocksNameMax];
  size_t n = 0;
  record[n++] = 0x01;
  record[n++] = static_cast<unsigned char>(user);
  std::memcpy(record + n, c.user, user);
  n += user;
  record[n++] = static_cast<unsigned char>(password);
  std::memcpy(record + n, c.password, password);
  n += password;
  bool sent = x.Send(record, static_cast<int>(n));
  // The record holds the password in clear, so it is wiped before the result of the send is looked
  // at; success and failure both pass through here.
  explicit_bzero(record, sizeof record);
  if (!sent) return SocksReportError(s, Socks5AuthenticationSendFailed, 0);
  unsigned char reply[2];
  if (x.Receive(reply, 2) < 2) return SocksReportError(s, Socks5AuthenticationReceiveFailed, 0);
  if (reply[0] != 0x01 || reply[1] != 0x00) return SocksReportError(s, Socks5AuthenticationFailed, 0);
  return SocksSuccess;
}

int Socks5(Exchange& x, Sock s, uint32_t address, uint16_t port) {
  static const unsigned char kGreeting[] = {0x05, 0x02, 0x00, 0x02};
  if (!x.Send(kGreeting, sizeof kGreeting)) return SocksReportError(s, Socks5GreetingSendFailed, 0);
  unsigned char choice[2];
  if (x.Receive(choice, 2) < 2) return SocksReportError(s, Socks5GreetingReceiveFailed, 0);
  if (choice[0] != 0x05) return SocksReportError(s, Socks5MethodUnsupported, choice[1]);
  if (choice[1] == 0x02) {
    if (int r = Socks5Authenticate(x, s); r != SocksSuccess) return r;
  } else if (choice[1] != 0x00) {
    return SocksReportError(s, Socks5MethodUnsupported, choice[1]);
  }

  unsigned char request[10] = {0x05, 0x01, 0x00, 0x01};
  std::memcpy(request + 4, &address, 4);
  std::memcpy(request + 8, &port, 2);
  if (!x.Send(request, sizeof request)) return SocksReportError(s, Socks5CommandSendFailed, 0);
  // The reply's length follows its address type; all of it is read so that
  // none of it is taken for the connection's data.
  unsigned char reply[4 + 1 + 255 + 2];
  int got = x.Receive(reply, 4);
  if (got >= 2 && (reply[0] != 0x05 || reply[1] != 0x00)) return SocksReportError(s, Socks5CommandFailed, reply[1]);
  if (got < 4) return SocksReportError(s, Socks5CommandReceiveFailed, 0);
  int rest;
  switch (reply[3]) {
    case 0x01: rest = 4 + 2; break;
    case 0x04: rest = 16 + 2; break;
    case 0x03:
      if (x.Receive(reply + 4, 1) < 1) return SocksReportError(s, Socks5CommandReceiveFailed, 0);
      rest = reply[4] + 2;
      break;
    default: return SocksReportError(s, Socks5CommandReceiveFailed, 0);
  }
  // Only the count matters, as the bound address is not used: an IPv4 reply fills bytes 5 to 10
  // and leaves byte 4 unset. The longest name needs 257 bytes from offset 5, which ends exactly at
  // the buffer's 262.
  if (x.Receive(reply + 5, rest) < rest) return SocksReportError(s, Socks5CommandReceiveFailed, 0);
  return SocksSuccess;
}

}  // namespace

const SocksSettings& Socks() { return TheSettings(); }

int SocksDefine(const char* server, const char* port, const char* mask) {
  SocksSettings& c = TheSettings();
  uint32_t address = 0;
  if (server != nullptr && !ParseDottedAddress(server, &address)) {
    SockAddressList found;
    // Only the first address found is kept; a failed look-up stores 0, which turns the proxy off
    // even if one was set before.
    address = SockResolveName(server, &found) == 0 ? found.address[0] : 0;
  }
  c.server = address;
  if (port != nullptr) {
    long p = std::strtol(port, nullptr, 10);
    // A text without leading digits reads as 0 and is stored; a number outside the range leaves
    // the old port.
    if (p >= 0 && p <= 65535) c.port = static_cast<uint16_t>(p);
  }
  uint32_t m;
  if (mask != nullptr && ParseDottedAddress(mask, &m)) c.mask = m;
  return 0;
}

int SocksDefineText(const char* server_text, const char* mask) {
  if (mask == nullptr) mask = "255.255.255.0";
  if (server_text == nullptr || strcasecmp(server_text, "no") == 0) return SocksDefine(nullptr, "1080", mask);
  std::string text = server_text;
  size_t colon = text.find(':');
  std::string host = text.substr(0, colon);
  std::string port = colon == std::string::npos ? "1080" : text.substr(colon + 1);
  return SocksDefine(host.c_str(), port.c_str(), mask);
}

int SocksSetVersion(int version) {
  if (version != 4 && version != 5) return -1;
  TheSettings().version = version;
  return 0;
}

int SocksSetAuthentication(int on) {
  if (on != 0 && on != 1) return -1;
  TheSettings().authentication = on;
  return 0;
}

int SocksSetUser(const char* name) { return SetName(TheSettings().user, name) ? 0 : -1; }

int SocksSetPassword(const char* password) { return SetName(TheSettings().password, password) ? 0 : -1; }

int SocksSetTimeout(int milliseconds) {
  if (milliseconds < 1) return -1;
  TheSettings().timeout_ms = milliseconds;
  return 0;
}

bool SocksUsedFor(uint32_t target) {
  const SocksSettings& c = Socks();
  return c.server != 0 && target != LoopbackAddress() && (target & c.mask) != (c.server & c.mask);
}

int SocksConnect(Sock s, uint32_t target_address, uint16_t target_port) {
  const SocksSettings& c = Socks();
  if (c.server == 0) return SocksNoServer;
  if (c.version != 4 && c.version != 5) return SocksNoVersion;
  Exchange x(s, c.timeout_ms);
  // The proxy's port is kept in host order, while the target's port is in network order for the
  // request bytes; the two must not be mixed.
  if (!x.Connect(c.server, c.port)) return SocksReportError(s, SocksConnectFailed, 0);
  return c.version == 4 ? Socks4(x, s, target_address, target_port) : Socks5(x, s, target_address, target_port);
}

int SocksReportError(Sock s, int index, int detail) {
  // Success and the two set-up results are silent.
  if (index <= SocksNoVersion || index >= kErrorCount) return index;
  std::string text = kErrors[index].text;
  text += '\n';
  if (const char* d = DetailText(index, detail); d != nullptr) {
    text += "\t : ";
    text += d;
    text += '\n';
  }
  LogWrite(LogInfo, text.c_str());
  return index;
}
