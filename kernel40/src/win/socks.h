// The SOCKS 4 and SOCKS 5 client (CONNECT to IPv4 targets, SOCKS 5 with the
// user-name and password sub-negotiation). Machine thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sockets/sockets.h"

constexpr size_t kSocksNameMax = 254;

struct SocksSettings {
  uint32_t server = 0;  // network order; 0: no SOCKS server
  uint16_t port = 0;    // host order
  uint32_t mask = 0;    // network order
  int version = 4;
  int authentication = 0;
  char user[kSocksNameMax + 1] = {};
  char password[kSocksNameMax + 1] = {};  // never logged
  // Bound on each connect, send and receive of a handshake.
  int timeout_ms = 20000;
};

const SocksSettings& Socks();

// A server host text (dotted, else resolved; none or unresolved: no server),
// a port text (atoi) and a mask text (dotted); a missing port or mask, or a
// mask that is not an address, keeps the old value. 0.
int SocksDefine(const char* server, const char* port, const char* mask);
// The definers' reading of a server text "host[:port]": none or "no" (any
// case) means no server; the port defaults to "1080" and a missing mask to
// "255.255.255.0". 0.
int SocksDefineText(const char* server_text, const char* mask);
// 0, or -1 (nothing changes) for a value other than 4 or 5.
int SocksSetVersion(int version);
// 0, or -1 for a value other than 0 or 1.
int SocksSetAuthentication(int on);
// 0, or -1 (nothing changes) for a text over 254 characters; none clears.
int SocksSetUser(const char* name);
int SocksSetPassword(const char* password);
// Bounds each step of the handshake; 0, or -1 for a value below 1.
int SocksSetTimeout(int milliseconds);

// Whether a connection to the target (network order) goes through the proxy:
// a server is set, the target is not 127.0.0.1 and lies outside the server's
// masked network.
bool SocksUsedFor(uint32_t target);

// Result codes of SocksConnect: indexes of the error table.
enum SocksResult : int {
  SocksSuccess = 0,
  SocksNoServer = 1,
  SocksNoVersion = 2,
  SocksConnectFailed = 3,
  Socks4SendFailed = 4,
  Socks4ReceiveFailed = 5,
  Socks4Rejected = 6,
  Socks5GreetingSendFailed = 7,
  Socks5GreetingReceiveFailed = 8,
  Socks5MethodUnsupported = 9,
  Socks5AuthenticationNeeded = 10,
  Socks5AuthenticationSendFailed = 11,
  Socks5AuthenticationReceiveFailed = 12,
  Socks5AuthenticationFailed = 13,
  Socks5CommandSendFailed = 14,
  Socks5CommandReceiveFailed = 15,
  Socks5CommandFailed = 16,
};

// Connects the blocking stream socket through the proxy to the target
// (address and port in network order) and leaves it blocking. 0, or the
// index of the failure, which is logged (1 and 2 are not).
int SocksConnect(Sock s, uint32_t target_address, uint16_t target_port);
// Logs the entry (with the detail text the detail byte selects); the index.
int SocksReportError(Sock s, int index, int detail);
