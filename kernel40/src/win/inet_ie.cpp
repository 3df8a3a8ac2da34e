/*
 * Runs script HTTP requests on workers of the Internet library and hands the response to a script
 * function chunk by chunk. A native builds the request, and Start launches the worker and makes
 * the INET object under the transfer's handle. The worker posts g_message, and DataMessage turns
 * its count into a chunk, an end, a failure or a question for proxy credentials. A worker waits
 * after a chunk or a proxy question, so each such message must lead to a take, a resume or a
 * cancel. The session is just a flag here: the proxy setting and peer rules are read afresh for
 * each request.
 */
#include "win/inet_ie.h"

#include <strings.h>

#include <memory>
#include <string>

#include "kernel/env.h"
#include "kernel/natives.h"
#include "kernel/rights.h"
#include "kernel/toplevel/registration.h"
#include "kernel/veskobj.h"
#include "platform/http/http.h"
#include "win/inet.h"
#include "win/log.h"
#include "win/mainwnd.h"
#include "win/proxy_auth.h"
#include "win/sockets.h"

namespace {

// The status the script function gets: IeData comes with a chunk, the other two with nil data as
// the last call, after the object is destroyed.
enum IeStatus : int32_t { IeData = 0, IeEnded = 1, IeFailed = -1 };

uint32_t g_message = 0;
int32_t g_type = -1;
bool g_session_open = false;

Value Arg(const Machine* m, int32_t nargs, int32_t i) { return StackPeek(m, nargs - 1 - i); }

// The settings every request takes from the session of now.
HttpRequest SessionRequest(const std::string& url) {
  // Opening a session makes no connection; it sets the flag and logs the proxy once until the
  // session is closed again.
  if (!g_session_open) {
    LogPrintf(LogDebug, ">>>start session via %s\n", HttpProxySetting().c_str());
    g_session_open = true;
  }
  HttpRequest r;
  r.url = url;
  r.proxy = HttpProxySetting();
  r.peer_check = PeerRulesAllow;
  r.peer_context = std::make_shared<const PeerRules>(PeerRulesNow());
  if (ProxyCredentialsKnown()) {
    r.proxy_user = ProxyCredentialUser();
    r.proxy_password = ProxyCredentialPassword();
  }
  return r;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

void End(Machine* m, int32_t handle, int32_t status) { InetCallFunction(m, g_type, handle, nullptr, status, true); }

void Chunk(Machine* m, int32_t handle) {
  std::string chunk;
  // Taking the chunk also lets the worker go on. The bytes are moved into a local string, which
  // must outlive the call because the function is given a view of it.
  if (!HttpTransferTake(static_cast<uint32_t>(handle), &chunk)) {
    LogWrite(LogDebug, ">>>HTTP error on read\n");
    HttpTransferCancel(static_cast<uint32_t>(handle));
    return End(m, handle, IeFailed);
  }
  std::string_view data(chunk);
  InetCallFunction(m, g_type, handle, &data, IeData, false);
}

// Lets the waiting worker go on, with this process's credentials or none.
void Resume(uint32_t handle, bool with_credentials) {
  // Without credentials the worker is still resumed, with null pointers, and goes on to read the
  // body of the 407.
  bool resumed = with_credentials && ProxyCredentialsKnown()
                     ? HttpTransferProxyLogin(handle, &ProxyCredentialUser(), &ProxyCredentialPassword())
                     : HttpTransferProxyLogin(handle, nullptr, nullptr);
  if (!resumed)
    LogPrintf(LogDebug, "HTTPThreadAuthorization ERROR : no transfert struct is corresponding to the thread ID %d\n",
              static_cast<int>(handle));
}

// A worker met a 407: credentials this process holds go at once, unless
// they were the ones refused; else the supervisor is asked.
void ProxyChallenge(Machine* m, uint32_t handle, bool refused) {
  // With no object left nobody would hear the answer, so the waiting worker is cancelled instead
  // of asking the user.
  if (ObjectFindByHandle(m, g_type, static_cast<int32_t>(handle)) < 0) {
    HttpTransferCancel(handle);
    return;
  }
  // Sending refused credentials again would only bring the same 407, so after a refusal the
  // supervisor is asked even when credentials are known.
  if (!refused && ProxyCredentialsKnown()) return Resume(handle, true);
  std::string realm;
  HttpTransferProxyRealm(handle, &realm);
  if (!ProxyAuthAsk(m, ProxyKindInternet, static_cast<int32_t>(handle), refused ? 1 : 0, "WinInet Library", realm))
    Resume(handle, false);
}

int DataMessage(Machine* m, uint32_t, uint32_t, uint32_t wparam, int32_t lparam, int32_t* result) {
  *result = 0;
  auto n = static_cast<int32_t>(wparam);
  int32_t handle = lparam;
  // The proxy codes are tested before the sign of n, so they are not taken for a chunk or an end,
  // and the transfer is not released while it waits for credentials.
  if (n == kHttpProxyAuth || n == kHttpProxyAuthRefused) {
    ProxyChallenge(m, static_cast<uint32_t>(handle), n == kHttpProxyAuthRefused);
    return 0;
  }
  int32_t record = ObjectFindByHandle(m, g_type, handle);
  // A count of 0 or less is the worker's last message. The transfer is released before the check
  // of the object, so it goes even when the script has already stopped it.
  if (n <= 0) HttpTransferRelease(static_cast<uint32_t>(handle));
  if (record < 0) return 0;
  if (BlockGetField(m, record, kObjectRecordFixedFields) == kNil) {
    LogWrite(LogDebug, "HTTP : No reflex ...\n");
    // The worker waits for its chunk to be taken.
    std::string dropped;
    if (n > 0) HttpTransferTake(static_cast<uint32_t>(handle), &dropped);
    return 0;
  }
  if (n > 0)
    Chunk(m, handle);
  else
    End(m, handle, n == 0 ? IeEnded : IeFailed);
  return 0;
}

// Runs whenever the object is destroyed, by a stop as well as after the last call. Zeroing the
// block's word marks the INET value as stopped, so a later INETStopURL on the same value destroys
// nothing.
int Destructor(Machine* m, int32_t handle, Value value) {
  if (ValueIsRef(value)) BlockSetField0(m, RefBlock(value), 0);
  if (HttpTransferCancel(static_cast<uint32_t>(handle))) {
    LogWrite(LogDebug, "kill HTTP thread\n");
    LogWrite(LogDebug, "kill HTTP thread Ok\n");
  }
  return 0;
}

// Starts the request; the function and parameter are the last two of the
// nargs arguments, the channel the first.
int Start(Machine* m, int32_t nargs, const HttpRequest& request) {
  // The worker starts first because its handle is the object's key. Its messages are handled on
  // this thread, so none is seen before the object exists.
  uint32_t handle = HttpTransferStart(request, MainWindow(), g_message);
  if (handle == 0) {
    LogWrite(LogDebug, "HTTP Error : could not create thread\n");
    return NativeReturn(m, nargs, kNil);
  }
  // The channel is pushed before the block is made: a push may collect.
  int32_t entry = StackGetTop(m);
  int32_t block = -1;
  bool ok = StackPush(m, Arg(m, nargs, 0)) == 0 && (block = BlockAllocZero(m, 1, kRawBlock)) >= 0;
  if (ok) BlockSetField0(m, block, static_cast<int32_t>(handle));
  if (!ok || StackPush(m, RefValue(block)) != 0 || ObjectCreate(m, g_type, static_cast<int32_t>(handle), 0, 0) != 0) {
    // No object owns the transfer yet, so it must be cancelled here or it would run on with nobody
    // listening.
    StackSetTop(m, entry);
    HttpTransferCancel(handle);
    return ErrMemory;
  }
  // Depth 2 is the function, then the parameter once the function has been pushed; ObjectSetReflex
  // attaches the pair to the object.
  if (StackPush(m, StackPeek(m, 2)) != 0 || StackPush(m, StackPeek(m, 2)) != 0) return ErrMemory;
  if (int rc = ObjectSetReflex(m, g_type, 0); rc != 0) return rc;
  return NativeReturnTop(m, nargs);
}

// INETGetURLex and INETGetURLex2: (channel, verb, url, [header lines,]
// body, flags, function, parameter).
int StartRequest(Machine* m, int32_t nargs, bool with_lines) {
  Value verb = Arg(m, nargs, 1);
  Value url = Arg(m, nargs, 2);
  Value lines = with_lines ? Arg(m, nargs, 3) : kNil;
  // The optional header lines shift what follows: with 8 arguments the body is at 4 and the flags
  // at 5, with 7 they are at 3 and 4. The flags are just checked for nil; their value is not used.
  Value body = Arg(m, nargs, with_lines ? 4 : 3);
  Value flags = Arg(m, nargs, with_lines ? 5 : 4);
  if (Arg(m, nargs, 0) == kNil || url == kNil || flags == kNil || (Rights() & RightC) == 0) {
    LogWrite(LogDebug, "Error : url  or flag NIL\n");
    return NativeReturn(m, nargs, kNil);
  }
  std::string verb_text = verb == kNil ? "" : StringBytes(m, verb);
  // A verb of 15 bytes passes and one of 16 is refused; nil becomes the empty text.
  if (verb_text.size() > kInetVerbMax) {
    LogWrite(LogDebug, "HTTP Error : verb too long\n");
    return NativeReturn(m, nargs, kNil);
  }
  std::string url_text = StringBytes(m, url);
  // A line break or blank in the verb, or a line break in the URL, could add text to the request
  // line or headers, so the request is refused before a worker starts.
  if (HasLineBreak(url_text) || HasLineBreak(verb_text) || verb_text.find_first_of(" \t") != std::string::npos)
    return NativeReturn(m, nargs, kNil);
  HttpRequest r = SessionRequest(url_text);
  // Only HTTP here; a bad scheme fails in the worker, as a failed opening.
  if (strncasecmp(url_text.c_str(), "http://", 7) != 0 && strncasecmp(url_text.c_str(), "https://", 8) != 0) {
    LogPrintf(LogDebug, "Bad adress %s\n", url_text.c_str());
    r.url.clear();
  }
  r.verb = verb_text;
  if (lines != kNil) r.header_lines = StringBytes(m, lines) + "\n";
  r.header_lines += "Pragma: no-cache\n";
  // An empty body text still counts as a body; nil alone means none.
  r.has_body = body != kNil;
  if (r.has_body) r.body = StringBytes(m, body);
  return Start(m, nargs, r);
}

const NativeRecord kInetIePackage[] = {
    {"INET", KindType, {}, nullptr},
    {"INETGetURL", 5, inet_ie::Native_INETGetURL, "fun [Chn S I fun [INET u0 S I] u1 u0] INET"},
    {"INETGetURLex", 7, inet_ie::Native_INETGetURLex, "fun [Chn S S S I fun [INET u0 S I] u1 u0] INET"},
    {"INETGetURLex2", 8, inet_ie::Native_INETGetURLex2, "fun [Chn S S S S I fun [INET u0 S I] u1 u0] INET"},
    {"INETStopURL", 1, inet_ie::Native_INETStopURL, "fun [INET] INET"},
    {"INETdisableProxy", 0, inet_ie::Native_INETdisableProxy, "fun [] I"},
};

}  // namespace

int InetIePackageRegister(Machine* m) {
  g_type = ObjectTypeRegister(1, 0, Destructor, "OBJHTTP");
  if (g_type < 0) return -1;
  g_message = static_cast<uint32_t>(WindowMessageNewId());
  if (WindowMessageHook(g_message, DataMessage) != 0) return -1;
  g_session_open = false;
  return PackageRegisterRecords(m, "INETie.pkg", sizeof kInetIePackage / sizeof kInetIePackage[0], kInetIePackage);
}

void InetIeProxyAuthAnswered(Machine*, uint32_t handle, bool ok) { Resume(handle, ok); }

void InternetSessionClose() {
  // Done even with the flag down, since INETdisableProxy lowers it without stopping transfers that
  // are running.
  HttpTransfersStopAll();
  if (!g_session_open) return;
  g_session_open = false;
  LogWrite(LogInfo, "close HTTP session\n");
}

// --- INETie.pkg ----------------------------------------------------------------------------

namespace inet_ie {

int Native_INETGetURL(Machine* m) {
  Value url = Arg(m, 5, 1);
  if (Arg(m, 5, 0) == kNil || url == kNil || Arg(m, 5, 2) == kNil || (Rights() & RightC) == 0) {
    LogWrite(LogDebug, "Error : url  or flag NIL\n");
    return NativeReturn(m, 5, kNil);
  }
  std::string url_text = StringBytes(m, url);
  if (HasLineBreak(url_text)) return NativeReturn(m, 5, kNil);
  HttpRequest r = SessionRequest(url_text);
  r.header_lines = "Pragma: no-cache\n";
  return Start(m, 5, r);
}

int Native_INETGetURLex(Machine* m) { return StartRequest(m, 7, false); }

int Native_INETGetURLex2(Machine* m) { return StartRequest(m, 8, true); }

int Native_INETStopURL(Machine* m) {
  Value v = StackPeek(m, 0);
  if (!g_session_open) return 0;
  // The word is 0 once the transfer was stopped or has ended. Destroying the object runs
  // Destructor, which cancels the worker.
  if (ValueIsRef(v) && BlockGetField0(m, RefBlock(v)) != 0) ObjectDestroyByValue(m, g_type, v);
  StackPoke(m, 0, kNil);
  return 0;
}

int Native_INETdisableProxy(Machine* m) {
  // Read by the next SessionRequest, which also opens and logs a new session because the flag is
  // lowered here.
  HttpProxySetting() = "no";
  if (g_session_open) {
    g_session_open = false;
    LogWrite(LogInfo, "close HTTP session\n");
  }
  return StackPush(m, kNil);
}

}  // namespace inet_ie
