// INET.pkg: an HTTP/1.0 client over the kernel's own sockets, direct, through
// an HTTP proxy or through SOCKS, handing the response to a script function
// chunk by chunk. Its registration detects the user's proxies and, for the
// setting "ie", registers the Internet-library client in its place.
// Machine thread only.
//
// INET [state, nil, bytes sent, flags, nil, stopped]: the request and the
// response header collected are held outside the heap, by socket.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/machine.h"

constexpr int32_t kInetHeaderFlag = 1;
constexpr size_t kInetUrlMax = 1023;
constexpr size_t kInetHeadMax = 1024;
constexpr size_t kInetResponseHeaderMax = 64 * 1024;
constexpr size_t kInetProxySettingMax = 255;

struct InetUrl {
  std::string host;
  int port = 80;
  std::string path;  // after the host's '/', without it
};

// "http://" (any case), a host of at most 255 characters up to the first
// '/', an optional port from 1 to 65535; no CR, LF or NUL anywhere. False
// for anything else.
bool InetParseUrl(std::string_view url, InetUrl* out);

// The request head, or an empty text when it would pass kInetHeadMax bytes
// or the method is not a plain word (empty, a blank, CR, LF or NUL). Header
// lines are the script's (ended by CR LF when they are not); a proxied head
// names the whole URL. Host names the port unless it is 80.
std::string InetBuildHead(std::string_view method, const InetUrl& url, std::string_view header_lines, bool proxied,
                          int64_t body_length);

// 1 when the response head's status code is exactly 407.
int ProxyAuthParse407(std::string_view head);

// The request with the proxy credentials line "Proxy-Authorization: Basic "
// + basic + CR LF: an existing one replaced, else one put before the first
// line that starts with "Host:". Empty when the request has no such line.
std::string InetWithCredentials(std::string_view request, std::string_view basic);
// The answer to a transfer's request for proxy credentials: with ok it
// starts over on a new connection with them, else it ends with the 407's
// body (InetAuthRefused). Nothing for a socket that names no waiting
// transfer.
void InetProxyAuthAnswered(Machine* m, int32_t socket, bool ok);
void InetResendWithCredentials(Machine* m, int32_t socket);
void InetAuthRefused(Machine* m, int32_t socket);

// The proxy setting (the HTTPproxy key, else what detection found) and the
// proxy INET.pkg uses, which InetProxyApply sets from it.
std::string& HttpProxySetting();
void InetProxyApply();
// host:port of the proxy in use, or empty when direct.
std::string InetProxyText();

// Calls the transfer object's function with (data or nil, status), after
// destroying the object when `destroy`: the clients' one way of reporting.
void InetCallFunction(Machine* m, int32_t type, int32_t handle, const std::string_view* data, int32_t status,
                      bool destroy);

// Detects the proxies, then registers INET.pkg, or INETie.pkg when the
// setting is "ie".
int InetPackageRegister(Machine* m);

int Native_INETGetURL(Machine* m);
int Native_INETGetURLex(Machine* m);
int Native_INETGetURLex2(Machine* m);
int Native_INETStopURL(Machine* m);
int Native_INETsetProxy(Machine* m);
int Native_INETgetProxy(Machine* m);
int Native_INETdisableProxy(Machine* m);
