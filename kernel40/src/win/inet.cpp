/*
 * Runs HTTP/1.0 downloads for scripts, driven by socket messages rather than by waiting.
 * StartTransfer builds the request, opens the connection and creates an INET object whose handle
 * is the socket; the same socket is the key of its Transfer in g_transfers. Event then sends the
 * request piece by piece and reads the reply, and InetCallFunction passes data and status to the
 * script's function. A 407 from the proxy takes a detour: its response is collected, and the
 * object moves to a new socket with credentials added, or the script gets the proxy's page.
 * InetPackageRegister has to run first, since it sets the object type and message id that
 * everything else uses.
 */
#include "win/inet.h"

#include <strings.h>

#include <cstring>
#include <unordered_map>

#include "kernel/env.h"
#include "kernel/natives.h"
#include "kernel/toplevel/registration.h"
#include "kernel/veskobj.h"
#include "kernel/vm/reflex_call.h"
#include "win/inet_ie.h"
#include "win/log.h"
#include "win/mainwnd.h"
#include "win/partition.h"
#include "win/proxy_auth.h"
#include "win/proxy_detect.h"
#include "win/settings.h"
#include "win/sockets.h"
#include "win/socks.h"

namespace {

// Field positions in the tuple behind an INET value. StartTransfer pushes the initial values in
// exactly this order and kInetFields as their number, so a change here needs the same change
// there. InetRequest and InetHeader start as nil; the texts themselves are kept in Transfer.
enum InetField : int32_t {
  InetState = 0,
  InetRequest = 1,
  InetSent = 2,
  InetFlags = 3,
  InetHeader = 4,
  InetStopped = 5,
  kInetFields = 6,
};

// The last argument of the script's function. StatusData may be followed by further calls; the
// other two are sent by End, which destroys the object as well.
enum InetStatus : int32_t { StatusData = 0, StatusEnded = 1, StatusFailed = 2 };

constexpr int kReceiveMax = 16383;
constexpr const char* kDefaultHeaderLines = "User-Agent: VESK\r\nPragma: no-cache\r\n";

// The native half of a transfer. Before header_passed, reply bytes gather in header unless the
// script asked for the head; saw_407 keeps them gathering until the connection ends;
// awaiting_credentials makes socket events be ignored until InetProxyAuthAnswered is called.
struct Transfer {
  std::string request;
  size_t sent = 0;
  int32_t flags = 0;
  bool header_passed = false;
  bool saw_407 = false;
  bool awaiting_credentials = false;
  std::string header;  // the response head collected, then a 407's body
};

// An entry is stored before its object is created and erased by Destructor, or by
// InetResendWithCredentials when the socket changes. Look it up again after a call that may run
// End, because iterators and references are then dead.
std::unordered_map<Sock, Transfer> g_transfers;
std::string g_proxy_setting;
// Derived from g_proxy_setting by InetProxyApply; an empty host means direct connections.
std::string g_proxy_host;
int g_proxy_port = 0;
// One remembered answer, where address 0 means there is none.
std::string g_cached_name;
uint32_t g_cached_address = 0;
uint32_t g_message = 0;
int32_t g_type = -1;

// Arguments are counted from the first pushed, while the stack is read from the top: with 5
// arguments, number 0 lies at depth 4 and number 4 at depth 0. This holds only until something
// else is pushed.
Value Arg(const Machine* m, int32_t nargs, int32_t i) { return StackPeek(m, nargs - 1 - i); }

bool Dotted(const std::string& host, uint32_t* address) { return ParseDottedAddress(host.c_str(), address); }

// A blocking look-up, reusing the last answer for the same name; 0 when the
// name does not resolve (or the machine is offline).
uint32_t ResolveCached(const std::string& name) {
  uint32_t address = 0;
  if (Dotted(name, &address)) return address;
  if (name.size() <= kProxyHostMax && name == g_cached_name && g_cached_address != 0) return g_cached_address;
  char dotted[kAddressBufferSize];
  // A failed look-up leaves the remembered name alone and is not stored, so the next request for
  // the name tries again.
  if (ResolveNameGuarded(dotted, sizeof dotted, name.c_str()) == nullptr || !ParseDottedAddress(dotted, &address))
    return 0;
  if (name.size() <= kProxyHostMax) {
    g_cached_name = name;
    g_cached_address = address;
  }
  return address;
}

bool SameSubnet(uint32_t address) {
  uint32_t mask = 0;
  ParseDottedAddress("255.255.255.0", &mask);
  return (address & mask) == (FirstLocalAddress() & mask);
}

// Whether the host goes through the proxy; *address is the host's when it
// was read or resolved.
bool ThroughProxy(const std::string& host, uint32_t* address) {
  *address = 0;
  if (g_proxy_host.empty()) {
    *address = ResolveCached(host);
    return false;
  }
  if (Dotted(host, address)) return host != "127.0.0.1" && !SameSubnet(*address);
  // A name with a dot is left for the proxy to resolve, so *address tells the caller nothing here;
  // StartTransfer overwrites it with the proxy's address.
  if (host.find('.') != std::string::npos) return true;
  *address = ResolveCached(host);
  // A name without a dot may be a machine nearby, so it is looked up here first. One that does not
  // resolve still goes to the proxy.
  return *address == 0 || !SameSubnet(*address);
}

// These bytes would end or split a line of the request, so InetParseUrl refuses them and the log
// does not print them.
bool HasForbiddenByte(std::string_view text) {
  for (char c : text)
    if (c == '\r' || c == '\n' || c == 0) return true;
  return false;
}

void Deliver(Machine* m, Sock s, std::string_view bytes, int32_t status) {
  InetCallFunction(m, g_type, s, &bytes, status, false);
}

// The object goes with this call, and Destructor drops the Transfer and closes the socket, so
// callers return without touching either again.
void End(Machine* m, Sock s, int32_t status) { InetCallFunction(m, g_type, s, nullptr, status, true); }

constexpr char kCredentialsLine[] = "Proxy-Authorization: Basic ";

// Position of the first line of the request that starts with the text, or
// npos; the request line itself is never one.
size_t LineStarting(std::string_view request, std::string_view text) {
  // The search begins at the first line break, which skips the request line. In "GET /
  // HTTP/1.0\r\nHost: a\r\n" the break is at 14, so "Host:" is found at 16. Case matters in the
  // comparison.
  for (size_t at = request.find("\r\n"); at != std::string_view::npos; at = request.find("\r\n", at + 2))
    if (request.compare(at + 2, text.size(), text) == 0) return at + 2;
  return std::string_view::npos;
}

// The 407's response is read to its end: the credentials go again when they
// were not yet sent and this process holds them, else they are asked for
// (again, when they were refused).
void After407(Machine* m, Sock s) {
  auto it = g_transfers.find(s);
  if (it == g_transfers.end()) return;
  Transfer& t = it->second;
  // A credentials line in the request that drew this 407 means the proxy turned those credentials
  // down. Sending the same ones again would only repeat the exchange, so the user is asked
  // instead.
  bool refused = LineStarting(t.request, kCredentialsLine) != std::string::npos;
  if (!refused && ProxyCredentialsKnown()) return InetResendWithCredentials(m, s);
  // Set before asking, because InetProxyAuthAnswered ignores a transfer that is not waiting, and
  // because a close event arriving meanwhile must not end it.
  t.awaiting_credentials = true;
  size_t blank = t.header.find("\r\n\r\n");
  std::string realm = ProxyAuthRealm(std::string_view(t.header).substr(0, blank));
  if (!ProxyAuthAsk(m, ProxyKindInet, s, refused ? 1 : 0, g_proxy_host, realm)) InetAuthRefused(m, s);
}

// One read; false once the transfer ended or nothing more waits.
bool ReadOnce(Machine* m, Sock s) {
  char bytes[kReceiveMax];
  int n = SockReceive(s, bytes, sizeof bytes, 0);
  // Nothing to read yet is not an end: the transfer stays and the next read event continues it.
  if (n < 0 && SockLastError() == kSockErrWouldBlock) return false;
  auto it = g_transfers.find(s);
  if (it == g_transfers.end()) return false;
  if (it->second.awaiting_credentials) return false;
  // Zero means the other side closed the connection. For a 407 this is the point where its whole
  // body is in, so the credentials step starts here.
  if (n <= 0) {
    if (it->second.saw_407)
      After407(m, s);
    else
      End(m, s, StatusEnded);
    return false;
  }
  Transfer& t = it->second;
  std::string_view chunk(bytes, static_cast<size_t>(n));
  // With the header flag the script receives the reply from its first byte, head included. Such a
  // transfer never reaches the 407 check below, so the script sees that reply as well.
  if ((t.flags & kInetHeaderFlag) || t.header_passed) {
    Deliver(m, s, chunk, StatusData);
    return true;
  }
  // The limit covers all that is collected: the head, body bytes read along with it, and the body
  // of a 407.
  if (t.header.size() + chunk.size() > kInetResponseHeaderMax) {
    End(m, s, StatusFailed);
    return false;
  }
  t.header.append(chunk);
  if (t.saw_407) return true;
  // The whole collected text is searched, not just the new chunk, since the four bytes of the
  // empty line can be split between two reads.
  size_t blank = t.header.find("\r\n\r\n");
  if (blank == std::string::npos) return true;
  if (ProxyAuthParse407(std::string_view(t.header).substr(0, blank))) {
    t.saw_407 = true;
    int32_t record = ObjectFindByHandle(m, g_type, s);
    if (record >= 0) BlockSetField(m, RefBlock(BlockGetField(m, record, ObjectValue)), InetState, IntValue(1));
    return true;
  }
  t.header_passed = true;
  // For "HTTP/1.0 200 OK\r\n\r\nabc" blank is 15 and the rest starts at 19, giving "abc". It is
  // copied out before header is cleared, and delivered even when empty.
  std::string rest = t.header.substr(blank + 4);
  t.header.clear();
  Deliver(m, s, rest, StatusData);
  return true;
}

void Write(Machine* m, Sock s) {
  auto it = g_transfers.find(s);
  if (it == g_transfers.end()) return;
  Transfer& t = it->second;
  // Write events that come after the last byte has gone out do nothing.
  if (t.sent >= t.request.size()) return;
  int n = SocketSendAll(s, t.request.data() + t.sent, static_cast<int>(t.request.size() - t.sent));
  if (n < 0) return End(m, s, StatusEnded);
  // A short send is normal: the remainder waits for the next write event and starts from this
  // offset. The count covers head and body together and is mirrored into the script's tuple.
  t.sent += static_cast<size_t>(n);
  int32_t record = ObjectFindByHandle(m, g_type, s);
  if (record >= 0)
    BlockSetField(m, RefBlock(BlockGetField(m, record, ObjectValue)), InetSent, IntValue(static_cast<int32_t>(t.sent)));
}

int Event(Machine* m, uint32_t, uint32_t, uint32_t wparam, int32_t lparam, int32_t* result) {
  Sock s = static_cast<Sock>(wparam);
  *result = 0;
  auto it = g_transfers.find(s);
  // Messages still queued for a socket that was closed or replaced find no entry and are dropped.
  if (it == g_transfers.end()) return 0;
  if (it->second.awaiting_credentials) return 0;
  if (SockErrorOf(lparam) != 0) {
    // A connection that breaks off after a 407 was recognised counts as the end of that response,
    // so credentials can still be tried.
    if (it->second.saw_407)
      After407(m, s);
    else
      End(m, s, StatusFailed);
    return 0;
  }
  switch (SockEventOf(lparam)) {
    case kSockEventWrite: Write(m, s); break;
    case kSockEventRead: ReadOnce(m, s); break;
    // Everything left is read to its end, however long.
    case kSockEventClose:
      while (ReadOnce(m, s)) {
      }
      // The loop above normally ends the transfer itself on reading zero bytes. An entry that is
      // still here had nothing more to read without such an end, and is reported as failed unless
      // it waits for credentials.
      if (auto left = g_transfers.find(s); left != g_transfers.end() && !left->second.awaiting_credentials)
        End(m, s, StatusFailed);
      break;
    default: break;
  }
  return 0;
}

int Destructor(Machine* m, int32_t handle, Value value) {
  // The request may carry the proxy credentials.
  if (auto it = g_transfers.find(handle); it != g_transfers.end()) WipeText(&it->second.request);
  g_transfers.erase(handle);
  // The script may still hold the value after the object is gone; this field marks it as stopped.
  if (ValueIsRef(value)) BlockSetField(m, RefBlock(value), InetStopped, IntValue(1));
  SocketClose(handle);
  return 0;
}

// (method, url, header lines or nil for the default, body or nil, flags),
// then the function and parameter at fn_arg, fn_arg + 1 of nargs.
int StartTransfer(Machine* m, int32_t nargs, const std::string& method, Value url, Value header_lines,
                  bool default_lines, Value body, Value flags, int32_t channel_arg) {
  // A missing url, flags or channel gives nil, as does each refusal below; an error code is
  // returned only when the machine's stack or object calls fail.
  if (url == kNil || flags == kNil || Arg(m, nargs, channel_arg) == kNil) return NativeReturn(m, nargs, kNil);
  std::string url_text = StringBytes(m, url);
  InetUrl parsed;
  if (!InetParseUrl(url_text, &parsed)) {
    LogPrintf(LogDebug, "INET: bad url %s\n", HasForbiddenByte(url_text) ? "(with a line break)" : url_text.c_str());
    return NativeReturn(m, nargs, kNil);
  }
  uint32_t address = 0;
  bool proxied = ThroughProxy(parsed.host, &address);
  int port = parsed.port;
  if (proxied) {
    // The connection goes to the proxy, while the host from the url lives on in the request line
    // and the Host line.
    address = ResolveCached(g_proxy_host);
    port = g_proxy_port;
  }
  if (address == 0 || !PeerAllowed(address, port)) return NativeReturn(m, nargs, kNil);
  std::string lines = default_lines ? kDefaultHeaderLines : header_lines == kNil ? "" : StringBytes(m, header_lines);
  // InetBuildHead puts the Host line directly behind these lines, so "A: 1" must become "A: 1\r\n"
  // or the two would merge.
  if (!lines.empty() && (lines.size() < 2 || lines.compare(lines.size() - 2, 2, "\r\n") != 0)) lines += "\r\n";
  // The defaults are not sent to a proxy.
  if (proxied && default_lines) lines.clear();
  std::string body_text = body == kNil ? "" : StringBytes(m, body);
  // A nil body is passed as -1 and sends no length line; an empty string sends "Content-length:
  // 0".
  std::string head =
      InetBuildHead(method, parsed, lines, proxied, body == kNil ? -1 : static_cast<int64_t>(body_text.size()));
  // Known credentials go out with the first request, which spares a round through a 407.
  if (proxied && ProxyCredentialsKnown() && !head.empty()) head = InetWithCredentials(head, ProxyCredentialBasic());
  if (head.empty()) {
    LogWrite(LogDebug, "INET: request refused (bad method or head over 1024 bytes)\n");
    return NativeReturn(m, nargs, kNil);
  }
  Sock s = TcpConnectAsync(address, port, g_message, "DINETGetURLconnect");
  if (s == kSockInvalid) return NativeReturn(m, nargs, kNil);
  Transfer t;
  t.request = head + body_text;
  t.flags = ValueInt(flags);
  int32_t flags_word = t.flags;
  g_transfers[s] = std::move(t);
  // The channel is pushed first, then the six fields in InetField order and their number for
  // StackMakeTuple. The chain stops at the first push that fails.
  bool ok = StackPush(m, Arg(m, nargs, channel_arg)) == 0 && StackPush(m, IntValue(0)) == 0 &&
            StackPush(m, kNil) == 0 && StackPush(m, IntValue(0)) == 0 && StackPush(m, IntValue(flags_word)) == 0 &&
            StackPush(m, kNil) == 0 && StackPush(m, IntValue(0)) == 0 && StackPush(m, IntValue(kInetFields)) == 0 &&
            StackMakeTuple(m) == 0 && ObjectCreate(m, g_type, s, 0, 0) == 0;
  // Without an object Destructor will not run, so the entry and the socket are released by hand.
  if (!ok) {
    g_transfers.erase(s);
    SocketClose(s);
    return ErrMemory;
  }
  // [value, function, parameter] for the reflex: the last two arguments.
  if (StackPush(m, StackPeek(m, 2)) != 0 || StackPush(m, StackPeek(m, 2)) != 0) return ErrMemory;
  // Both pushes above read depth 2: the first reaches the function, and as it shifts the stack by
  // one, the second reaches the parameter.
  if (int rc = ObjectSetReflex(m, g_type, 0); rc != 0) return rc;
  return NativeReturnTop(m, nargs);
}

// The number beside each function is its argument count and must agree with the count its Native_
// function passes to Arg and StartTransfer.
const NativeRecord kInetPackage[] = {
    {"INET", KindType, {}, nullptr},
    {"INETGetURL", 5, Native_INETGetURL, "fun [Chn S I fun [INET u0 S I] u1 u0] INET"},
    {"INETGetURLex", 7, Native_INETGetURLex, "fun [Chn S S S I fun [INET u0 S I] u1 u0] INET"},
    {"INETGetURLex2", 8, Native_INETGetURLex2, "fun [Chn S S S S I fun [INET u0 S I] u1 u0] INET"},
    {"INETStopURL", 1, Native_INETStopURL, "fun [INET] INET"},
    {"INET_HEADER", KindVariable, IntValue(kInetHeaderFlag), "I"},
    {"INETsetProxy", 1, Native_INETsetProxy, "fun [S] S"},
    {"INETgetProxy", 0, Native_INETgetProxy, "fun [] S"},
    {"INETdisableProxy", 0, Native_INETdisableProxy, "fun [] I"},
};

}  // namespace

void InetCallFunction(Machine* m, int32_t type, int32_t handle, const std::string_view* data, int32_t status,
                      bool destroy) {
  if (ObjectFindByHandle(m, type, handle) < 0) return;
  // This finds the object by its handle, so it has to precede the destruction below. When it fails
  // the script is not called, but a requested destruction is still carried out.
  if (ReflexBegin(m, type, handle, 0) != 0) {
    if (destroy) ObjectDestroyByHandle(m, type, handle);
    return;
  }
  if (destroy) ObjectDestroyByHandle(m, type, handle);
  int32_t pushed = 0;
  bool ok = (data == nullptr ? StackPush(m, kNil)
                             : StackPushBuffer(m, data->data(), static_cast<int32_t>(data->size()))) == 0 &&
            ++pushed && StackPush(m, IntValue(status)) == 0 && ++pushed;
  // The stack holds four cells from ReflexBegin plus what was pushed here. If the data went in but
  // the status did not, pushed is 1: the channel is at depth 4 and five cells are dropped.
  if (!ok) {
    // The group's channel is the one to go back to.
    MachineSetRoot(m, RootChannel, StackPeek(m, 3 + pushed));
    StackSetTop(m, StackGetTop(m) + 4 + pushed);
    return;
  }
  ReflexCall(m, 2);
}

bool InetParseUrl(std::string_view url, InetUrl* out) {
  // The view need not end in a NUL: the scheme is compared only when it fits.
  if (url.size() < 7 || url.size() > kInetUrlMax || HasForbiddenByte(url) || strncasecmp(url.data(), "http://", 7) != 0)
    return false;
  url.remove_prefix(7);
  size_t slash = url.find('/');
  std::string_view host = url.substr(0, slash);
  out->path = slash == std::string_view::npos ? "" : std::string(url.substr(slash + 1));
  out->port = 80;
  size_t colon = host.find(':');
  if (colon != std::string_view::npos) {
    std::string_view digits = host.substr(colon + 1);
    int port = 0;
    // Five digits keep the sum at 99999 or less, so it cannot overflow before the range check. A
    // colon with nothing behind it is refused.
    if (digits.empty() || digits.size() > 5) return false;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return false;
    out->port = port;
    host = host.substr(0, colon);
  }
  if (host.empty() || host.size() > kProxyHostMax) return false;
  for (char c : host)
    if (c == ' ' || c == '\t' || c == '@') return false;
  out->host = std::string(host);
  return true;
}

std::string InetBuildHead(std::string_view method, const InetUrl& url, std::string_view header_lines, bool proxied,
                          int64_t body_length) {
  if (method.empty()) return {};
  // The method opens the request line, where a blank or line break would shift the parts after it.
  // An empty result is how this function refuses.
  for (char c : method)
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0) return {};
  std::string host = url.port == 80 ? url.host : url.host + ":" + std::to_string(url.port);
  std::string head(method);
  head += proxied ? " http://" + url.host + ":" + std::to_string(url.port) + "/" : " /";
  head += url.path + " HTTP/1.0\r\n";
  head += header_lines;
  head += "Host: " + host + "\r\n";
  head += body_length >= 0 ? "Content-length: " + std::to_string(body_length) + "\r\n\r\n" : "\r\n";
  return head.size() > kInetHeadMax ? std::string() : head;
}

int ProxyAuthParse407(std::string_view head) {
  size_t blank = head.find(' ');
  if (blank == std::string_view::npos) return 0;
  // One character beyond the three digits is taken so that a longer number such as 4070 does not
  // match. The bare "407" fits a head that ends right there.
  std::string_view code = head.substr(blank + 1, 4);
  return code == "407" || code == "407 " || code == "407\r" ? 1 : 0;
}

std::string InetWithCredentials(std::string_view request, std::string_view basic) {
  std::string line = std::string(kCredentialsLine) + std::string(basic) + "\r\n";
  std::string out(request);
  // An earlier credentials line is replaced together with its line break, so a second attempt does
  // not carry two. Otherwise the new line goes before Host, which InetBuildHead writes into each
  // head it returns.
  size_t at = LineStarting(request, kCredentialsLine);
  if (at != std::string_view::npos) {
    size_t end = request.find("\r\n", at);
    out.replace(at, end - at + 2, line);
  } else if ((at = LineStarting(request, "Host:")) != std::string_view::npos) {
    out.insert(at, line);
  } else {
    // With no place to insert the line the result is empty, which both callers treat as a failure.
    out.clear();
  }
  WipeText(&line);
  return out;
}

void InetProxyAuthAnswered(Machine* m, int32_t socket, bool ok) {
  auto it = g_transfers.find(socket);
  if (it == g_transfers.end() || !it->second.awaiting_credentials) return;
  // A positive answer without stored credentials is handled like a refusal.
  if (ok && ProxyCredentialsKnown())
    InetResendWithCredentials(m, socket);
  else
    InetAuthRefused(m, socket);
}

void InetResendWithCredentials(Machine* m, int32_t s) {
  auto it = g_transfers.find(s);
  if (it == g_transfers.end()) return;
  std::string request = InetWithCredentials(it->second.request, ProxyCredentialBasic());
  uint32_t address = request.empty() ? 0 : ResolveCached(g_proxy_host);
  // The new socket is opened while the old one is still open, so the two numbers differ and both
  // can be keys in g_transfers.
  Sock fresh = address == 0 || !PeerAllowed(address, g_proxy_port)
                   ? kSockInvalid
                   : TcpConnectAsync(address, g_proxy_port, g_message, "DINETGetURLconnect");
  // A transfer that cannot start over ends: nothing else would end it.
  if (fresh == kSockInvalid || ObjectReplaceHandle(m, g_type, s, fresh) != 0) {
    if (fresh != kSockInvalid) SocketClose(fresh);
    LogWrite(LogDebug, "INET: no new connection to the proxy after the credentials\n");
    WipeText(&request);
    // The object still has the old handle here, so End reaches it through s.
    return End(m, s, StatusFailed);
  }
  // Only the request and the flags carry over. The sent count, the collected header and the 407
  // marks start afresh, as the whole exchange is repeated.
  Transfer t;
  t.request = std::move(request);
  t.flags = it->second.flags;
  WipeText(&it->second.request);
  g_transfers.erase(it);
  g_transfers[fresh] = std::move(t);
  // Closed once the object and the entry have left the old number, so late messages for it match
  // nothing.
  SocketClose(s);
  int32_t record = ObjectFindByHandle(m, g_type, fresh);
  if (record < 0) return;
  int32_t block = RefBlock(BlockGetField(m, record, ObjectValue));
  BlockSetField(m, block, InetState, IntValue(0));
  BlockSetField(m, block, InetSent, IntValue(0));
}

void InetAuthRefused(Machine* m, int32_t s) {
  auto it = g_transfers.find(s);
  if (it == g_transfers.end()) return;
  // A copy, so the delivery does not depend on the Transfer staying in the map. The script
  // receives the proxy's own page as data and then the normal end.
  std::string body = it->second.header;
  size_t blank = body.find("\r\n\r\n");
  if (blank != std::string::npos) body.erase(0, blank + 4);
  if (!body.empty()) Deliver(m, s, body, StatusData);
  End(m, s, StatusEnded);
}

// Gives direct access to the text; a change takes effect only once InetProxyApply has run.
std::string& HttpProxySetting() { return g_proxy_setting; }

void InetProxyApply() {
  // Cleared first, so a setting that cannot be used leads to direct connections and not to the
  // previous proxy.
  g_proxy_host.clear();
  g_proxy_port = 0;
  const std::string& setting = g_proxy_setting;
  if (!setting.empty() && setting != "no" && setting != "ie") {
    size_t colon = setting.find(':');
    std::string host = setting.substr(0, colon);
    // "proxy:3128" gives port 3128 and "proxy" alone gives 80. "proxy:abc" reads as 0, which the
    // range check below rejects.
    int port = colon == std::string::npos ? 80 : std::atoi(setting.c_str() + colon + 1);
    if (!host.empty() && host.size() <= kProxyHostMax && port >= 1 && port <= 65535) {
      g_proxy_host = host;
      g_proxy_port = port;
      LogPrintf(LogInfo, "HTTP Connection via %s:%d\n", host.c_str(), port);
      return;
    }
  }
  LogWrite(LogInfo, setting == "ie" ? "HTTP Wininet Connection\n" : "HTTP direct Connection\n");
}

// Reports the proxy in effect, not the setting: empty for "no", "ie" or an unusable text.
std::string InetProxyText() {
  return g_proxy_host.empty() ? std::string() : g_proxy_host + ":" + std::to_string(g_proxy_port);
}

int InetPackageRegister(Machine* m) {
  ProxyAuthInit();
  g_proxy_host.clear();
  g_proxy_setting = Settings().http_proxy.substr(0, kInetProxySettingMax);
  // Detection runs even when a proxy is configured, because its SOCKS result is used further down.
  // Its HTTP result counts only if the setting is empty.
  ProxyFound found = ProxyAutoDetect();
  if (g_proxy_setting.empty()) g_proxy_setting = found.http;
  InetProxyApply();
  SocksDefineText(found.socks.c_str(), "255.255.255.0");
  // Here another implementation registers the package, and the type and message hook below are not
  // set up.
  if (g_proxy_setting == "ie") {
    g_proxy_setting.clear();
    return InetIePackageRegister(m);
  }
  g_type = ObjectTypeRegister(1, 0, Destructor, "INET");
  if (g_type < 0) return -1;
  g_message = static_cast<uint32_t>(WindowMessageNewId());
  if (WindowMessageHook(g_message, Event) != 0) return -1;
  g_cached_name.clear();
  g_cached_address = 0;
  return PackageRegisterRecords(m, "INET.pkg", sizeof kInetPackage / sizeof kInetPackage[0], kInetPackage);
}

// --- INET.pkg -------------------------------------------------------------------------

int Native_INETGetURL(Machine* m) {
  return StartTransfer(m, 5, "GET", Arg(m, 5, 1), kNil, true, kNil, Arg(m, 5, 2), 0);
}

int Native_INETGetURLex(Machine* m) {
  return StartTransfer(m, 7, StringBytes(m, Arg(m, 7, 1)), Arg(m, 7, 2), kNil, true, Arg(m, 7, 3), Arg(m, 7, 4), 0);
}

// Unlike the two shorter forms, this one takes header lines from the script, and nil means none
// rather than the defaults.
int Native_INETGetURLex2(Machine* m) {
  return StartTransfer(m, 8, StringBytes(m, Arg(m, 8, 1)), Arg(m, 8, 2), Arg(m, 8, 3), false, Arg(m, 8, 4),
                       Arg(m, 8, 5), 0);
}

// A nil argument is accepted. The object is destroyed without going through End, so this code
// sends the script no final status.
int Native_INETStopURL(Machine* m) {
  Value transfer = StackPeek(m, 0);
  if (transfer != kNil) ObjectDestroyByValue(m, g_type, transfer);
  StackPoke(m, 0, kNil);
  return 0;
}

// Downloaded code runs with the cache active: it must not aim the client at
// a proxy of its own.
int Native_INETsetProxy(Machine* m) {
  Value text = StackPeek(m, 0);
  if (CacheIsActive()) return NativeReturn(m, 1, kNil);
  std::string setting = text == kNil ? "" : StringBytes(m, text);
  // A text over the limit counts as empty, which selects direct connections. The argument itself
  // stays on the stack as the result.
  g_proxy_setting = setting.size() > kInetProxySettingMax ? "" : setting;
  InetProxyApply();
  return 0;
}

int Native_INETgetProxy(Machine* m) {
  std::string text = InetProxyText();
  if (text.empty()) return StackPush(m, kNil);
  return Mpushstrblox(m, text.c_str());
}

int Native_INETdisableProxy(Machine* m) {
  g_proxy_setting = "no";
  InetProxyApply();
  return StackPush(m, kNil);
}
