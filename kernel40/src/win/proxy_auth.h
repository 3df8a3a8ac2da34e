// Proxy authentication between the supervisor and its slaves: the
// credentials this process holds, the two system messages, the supervisor's
// dialog with the queue of requests waiting for it, and the routing of an
// answer to the client that asked. Machine thread only; the dialog's worker
// hands its answer over in the message it posts.
//
// 1 (slave to supervisor) "@ProxyHttpRequestAuthentication" TAB kind TAB
//   from-supervisor TAB request id TAB retry TAB firewall TAB domain TAB
// 2 (supervisor to slave) "@ProxyHttpAuthentication" TAB kind TAB request id
//   TAB ok TAB [base64 TAB user TAB password TAB]
// Numbers in decimal; each field at most 255 characters, no tab, CR, LF or
// NUL. A message that breaks these is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/machine.h"
// WipeText, for every copy of a secret.
#include "platform/dialogs/password_dialog.h"

constexpr size_t kProxyAuthFieldMax = 255;
// wparam of the WM_USER message the dialog's worker posts.
constexpr uintptr_t ProxyCredentialsCode = 80;

enum ProxyAuthKind : int32_t { ProxyKindInet = 15, ProxyKindInternet = 255 };

struct ProxyAuthRequest {
  int32_t kind = 0;
  int32_t from_supervisor = 0;
  int64_t request_id = 0;
  int32_t retry = 0;
  std::string firewall;
  std::string domain;
};

struct ProxyAuthReply {
  int32_t kind = 0;
  int64_t request_id = 0;
  int32_t ok = 0;
  std::string basic;
  std::string user;
  std::string password;
  ProxyAuthReply() = default;
  ProxyAuthReply(const ProxyAuthReply&) = default;
  ProxyAuthReply& operator=(const ProxyAuthReply&) = default;
  ~ProxyAuthReply();
};

// The message texts as they go on the wire (without the "__" the receiver
// puts back); empty when a field cannot be sent.
std::string ProxyAuthRequestText(const ProxyAuthRequest& request);
std::string ProxyAuthReplyText(const ProxyAuthReply& reply);
// Reads a received text (with or without the leading "__"); false for a
// text that breaks the form. The from-supervisor flag never travels: it is
// read as 0.
bool ProxyAuthRequestParse(std::string_view text, ProxyAuthRequest* request);
bool ProxyAuthReplyParse(std::string_view text, ProxyAuthReply* reply);

// The credentials this process holds, known once an answer brought them.
bool ProxyCredentialsKnown();
const std::string& ProxyCredentialBasic();
const std::string& ProxyCredentialUser();
const std::string& ProxyCredentialPassword();
// Stores them (the base64 form made here); false, nothing stored, when a
// field would not fit a message.
bool ProxyCredentialsSet(const std::string& user, const std::string& password);

// The realm of a Basic proxy challenge in a response head, cut to a field.
std::string ProxyAuthRealm(std::string_view head);

// A client's transfer met a 407: asks the supervisor (in the supervisor,
// itself) for credentials. The answer comes to InetProxyAuthAnswered or
// InetIeProxyAuthAnswered with the handle. False when nothing could be
// asked (a slave without its life channel).
bool ProxyAuthAsk(Machine* m, int32_t kind, int32_t handle, int32_t retry, const std::string& firewall,
                  const std::string& domain);

// The handlers of the two system messages, the receiving channel current.
int ProxyAuthRequestReceived(Machine* m, const char* text);
int ProxyAuthReplyReceived(Machine* m, const char* text);
// The dialog's worker posted its answer (lparam): every queued request is
// answered in arrival order.
void ProxyAuthReplay(Machine* m, intptr_t answer_handle);

// Machine start: no state, the handlers installed. Teardown: an open
// dialog ended, the credentials wiped.
void ProxyAuthInit();
void ProxyAuthTeardown();
// The supervisor's state (0 idle, 1 answering, 2 dialog open) and queue
// length, for tests.
int32_t ProxyAuthState();
size_t ProxyAuthQueueLength();
