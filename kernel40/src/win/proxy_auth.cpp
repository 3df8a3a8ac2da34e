/*
 * Gets proxy credentials from the user in the supervisor process and hands them to the transfers
 * that need them, there or in its slaves. ProxyAuthAsk files an id in g_asked; a slave then sends
 * the request on its life channel, while the supervisor passes it straight to Received. Received
 * answers at once from g_credentials or queues the request behind one password dialog, whose
 * result ProxyAuthReplay gives to the whole queue. Each answer reaches Deliver in the process that
 * asked, either as a message or by a direct call, and Deliver stores the credentials and tells the
 * client. The state is plain globals without locks, so everything must run on the machine thread,
 * with ProxyAuthInit first.
 */
#include "win/proxy_auth.h"

#include <strings.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "kernel/toplevel/base64.h"
#include "platform/dialogs/password_dialog.h"
#include "win/channel.h"
#include "win/frames.h"
#include "win/inet.h"
#include "win/inet_ie.h"
#include "win/log.h"
#include "win/mainwnd.h"
#include "win/settings.h"
#include "win/sockets.h"

namespace {

constexpr char kRequestName[] = "@ProxyHttpRequestAuthentication";
constexpr char kReplyName[] = "@ProxyHttpAuthentication";
constexpr char kDialogTitle[] = "VESK Http proxy authentication";

// Answering lasts only while ProxyAuthReplay goes through the requests it took from the queue.
// Only DialogOpen makes Received hold a request back without looking at the credentials.
enum SupervisorState : int32_t { Idle = 0, Answering = 1, DialogOpen = 2 };

struct Credentials {
  // Kept apart from the texts because an empty user name or password is a legal field and cannot
  // stand for "none".
  bool known = false;
  std::string basic, user, password;
  void Wipe() {
    WipeText(&basic);
    WipeText(&user);
    WipeText(&password);
    known = false;
  }
};

// A request waiting for the dialog; its channel is named by socket and
// sequence number, which outlive collections and name no later channel.
struct Queued {
  int32_t kind = 0;
  // 1 for the supervisor's own request: socket and sequence keep their defaults and the answer
  // goes to Deliver instead of a channel.
  int32_t from_supervisor = 0;
  int32_t socket = -1;
  Value sequence = kNil;
  // Numbered by the process that asked, so two slaves can both send id 1; socket and sequence tell
  // them apart.
  int64_t request_id = 0;
};

// What a request id of this process stands for.
struct Asked {
  int32_t kind = 0;
  int32_t handle = 0;
};

Credentials g_credentials;
int32_t g_state = Idle;
std::deque<Queued> g_queue;
// An entry lives from ProxyAuthAsk until its answer arrives or the asking fails. An answer without
// an entry is dropped by Deliver.
std::unordered_map<int64_t, Asked> g_asked;
// Incremented before use, so the first id is 1, the lowest the parsers accept. ProxyAuthInit does
// not reset it, so an answer to an id from before finds no newer request under the same number.
int64_t g_next_request_id = 0;

bool Sendable(std::string_view field) {
  // The explicit length 4 keeps the NUL in the set; built from the literal alone, the view would
  // end before it.
  return field.size() <= kProxyAuthFieldMax &&
         field.find_first_of(std::string_view("\t\r\n\0", 4)) == std::string_view::npos;
}

// The fields after the name, each ended by a tab; false when one is missing
// its tab, too long or holds a forbidden byte.
bool SplitFields(std::string_view text, const char* name, std::vector<std::string_view>* fields) {
  if (text.rfind("__", 0) == 0) text.remove_prefix(2);
  std::string_view n(name);
  // The size test comes first so that the byte after the name exists when it is compared with a
  // tab.
  if (text.size() <= n.size() || text.compare(0, n.size(), n) != 0 || text[n.size()] != '\t') return false;
  text.remove_prefix(n.size() + 1);
  // Two tabs in a row give an empty field, which counts. For example "15", tab, tab gives the two
  // fields "15" and "". The fields are views into the caller's text and must not outlive it.
  while (!text.empty()) {
    size_t tab = text.find('\t');
    if (tab == std::string_view::npos) return false;
    std::string_view field = text.substr(0, tab);
    if (!Sendable(field)) return false;
    fields->push_back(field);
    text.remove_prefix(tab + 1);
  }
  return true;
}

bool Number(std::string_view field, int64_t low, int64_t high, int64_t* out) {
  if (field.empty()) return false;
  // from_chars reports overflow as an error and stops at the first character that is no digit, so
  // the end test refuses "12x". The output may have been written even when the result is false.
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), *out);
  return error == std::errc() && end == field.data() + field.size() && *out >= low && *out <= high;
}

bool Kind(std::string_view field, int32_t* kind) {
  int64_t k = 0;
  // The range alone would let 16 through, so the two legal values are compared as well.
  if (!Number(field, ProxyKindInet, ProxyKindInternet, &k) || (k != ProxyKindInet && k != ProxyKindInternet))
    return false;
  *kind = static_cast<int32_t>(k);
  return true;
}

void Join(std::string* text, std::string_view field) {
  text->append(field);
  text->push_back('\t');
}

// A channel frame of the text on the stack: its length bytes, the text and
// its NUL.
int PushFrame(Machine* m, const std::string& text) {
  // Counts the NUL but not the two length bytes in front.
  int32_t length = static_cast<int32_t>(text.size()) + 1;
  if (length > kFrameLengthMax) return ErrMemory;
  // Rounds the frame up to units of 4 bytes. A text of 5 bytes has length 6, and (6 + 5) / 4 gives
  // 2 units, 8 bytes: 2 for the length, 5 of text and the NUL, which is not copied but left from
  // the zeroed block.
  int32_t block = BlockAllocZero(m, (length + 2 + 3) / 4, kRawBlock);
  if (block < 0) return ErrMemory;
  uint8_t* bytes = BlockData(m, block);
  // Low byte first: a length of 300 is stored as 0x2c, 0x01.
  bytes[0] = static_cast<uint8_t>(length & 0xff);
  bytes[1] = static_cast<uint8_t>(length >> 8);
  std::memcpy(bytes + 2, text.data(), text.size());
  return StackPush(m, RefValue(block));
}

// Queues the text on the channel of the socket, the current channel kept.
// False when no channel has that socket (or sequence, when not nil).
bool SendOn(Machine* m, int32_t socket, Value sequence, const std::string& text) {
  int32_t entry = StackGetTop(m);
  // An empty text is how the text builders report a field that cannot be sent, so it ends here as
  // not sent. The current channel is kept on the machine stack while the frame is allocated.
  if (text.empty() || StackPush(m, MachineGetRoot(m, RootChannel)) != 0) return false;
  bool sent = false;
  Value channel = socket >= 0 ? SocketTableFind(m, socket) : kNil;
  // A socket number can be used again by a later channel; the sequence number shows whether this
  // is still the one that asked.
  if (channel != kNil && (sequence == kNil || BlockGetField(m, RefBlock(channel), ChnSequence) == sequence)) {
    MachineSetRoot(m, RootChannel, channel);
    sent = PushFrame(m, text) == 0 && QueueChannelMessage(m) == 0;
  }
  // Reached whether or not the frame was queued, so the caller gets back its current channel and
  // its stack height either way.
  MachineSetRoot(m, RootChannel, StackGetAt(m, entry - 1, 0));
  StackSetTop(m, entry);
  return sent;
}

// The supervisor takes requests only from its own user's processes on this
// machine, through its port: other peers would be handed the password.
bool TrustedRequester(Sock s) {
  // The tests are chained so that each address or owner is compared only after the call that fills
  // it has succeeded; a failed call makes the result false.
  uint32_t local = 0, peer = 0, uid = 0;
  uint16_t local_port = 0, peer_port = 0;
  return s >= 0 && SockLocalAddress(s, &local, &local_port) == 0 && local_port == Settings().port &&
         SockPeerAddress(s, &peer, &peer_port) == 0 && peer == LoopbackAddress() && SockPeerOwner(s, &uid) &&
         uid == geteuid();
}

void Deliver(Machine* m, const ProxyAuthReply& reply);

// Answers one request: with the credentials when ok.
void Answer(Machine* m, const Queued& q, bool ok) {
  ProxyAuthReply reply;
  reply.kind = q.kind;
  reply.request_id = q.request_id;
  // A cancelled dialog gives 0 even when older credentials are still held.
  reply.ok = ok && g_credentials.known ? 1 : 0;
  if (reply.ok) {
    reply.basic = g_credentials.basic;
    reply.user = g_credentials.user;
    reply.password = g_credentials.password;
  }
  LogPrintf(LogDebug, "Proxy authentication: answer %s to channel %d\n", reply.ok ? "OK" : "Cancel", q.socket);
  // The supervisor's own id is in this process's g_asked, so no message text is made.
  if (q.from_supervisor) return Deliver(m, reply);
  std::string text = ProxyAuthReplyText(reply);
  if (!SendOn(m, q.socket, q.sequence, text))
    LogWrite(LogDebug, "Proxy authentication: the requesting channel closed\n");
  WipeText(&text);
}

std::string DialogText(const std::string& firewall, const std::string& domain) {
  return "Enter your username and password.\nFirewall : " + firewall + "\nDomain : " + domain;
}

// The supervisor's side of a request, the requesting channel's socket and
// sequence given (-1 and nil for its own).
int Received(Machine* m, const ProxyAuthRequest& request, const Queued& q) {
  // Waits even when credentials are known, since the open dialog may replace them. The dialog goes
  // on showing the firewall and domain of the request that opened it.
  if (g_state == DialogOpen) {
    g_queue.push_back(q);
    LogPrintf(LogDebug, "Proxy authentication: request of channel %d queued\n", q.socket);
    return 0;
  }
  // A retry opens the dialog although credentials are held, instead of sending the same ones
  // again.
  if (request.retry == 1 || !g_credentials.known) {
    g_queue.push_back(q);
    g_state = DialogOpen;
    LogPrintf(LogDebug, "Proxy authentication: dialog for channel %d\n", q.socket);
    if (!PasswordDialogStart(kDialogTitle, DialogText(request.firewall, request.domain), MainWindow(), kMsgUser,
                             ProxyCredentialsCode)) {
      LogWrite(LogError, "Proxy authentication: the dialog could not start\n");
      // Undoes the two steps taken before the start; the request just queued is still the last
      // one. For the supervisor's own request, ProxyAuthAsk turns the -1 into false.
      g_state = Idle;
      g_queue.pop_back();
      return -1;
    }
    return 0;
  }
  // Known credentials go at once, whatever the last dialog gave.
  Answer(m, q, true);
  return 0;
}

// An answer reached the process that asked: to the transfer behind its id.
void Deliver(Machine* m, const ProxyAuthReply& reply) {
  auto it = g_asked.find(reply.request_id);
  // The kind must match too, as it decides which client the handle belongs to. On a mismatch the
  // entry stays and goes on waiting.
  if (it == g_asked.end() || it->second.kind != reply.kind) {
    LogPrintf(LogDebug, "Proxy authentication: no request %lld waits\n", static_cast<long long>(reply.request_id));
    return;
  }
  // Copied and erased before the client is called: the client may ask again, which changes the
  // map, and a second answer to the same id must find nothing.
  Asked asked = it->second;
  g_asked.erase(it);
  // Stored before the client is told, so it can read them through the accessors. The reply has its
  // own copies, so the wipe does not touch them even when Answer filled it from g_credentials. A
  // refusal leaves the held credentials as they are.
  if (reply.ok == 1) {
    g_credentials.Wipe();
    g_credentials.basic = reply.basic;
    g_credentials.user = reply.user;
    g_credentials.password = reply.password;
    g_credentials.known = true;
  }
  if (asked.kind == ProxyKindInet)
    InetProxyAuthAnswered(m, asked.handle, reply.ok == 1);
  else
    InetIeProxyAuthAnswered(m, static_cast<uint32_t>(asked.handle), reply.ok == 1);
}

}  // namespace

ProxyAuthReply::~ProxyAuthReply() {
  WipeText(&basic);
  WipeText(&user);
  WipeText(&password);
}

std::string ProxyAuthRequestText(const ProxyAuthRequest& r) {
  // Kind 15, id 1, no retry, firewall "fw" and domain "d" from a slave give the name and then 15,
  // 0, 1, 0, fw and d, each followed by a tab.
  if (!Sendable(r.firewall) || !Sendable(r.domain)) return {};
  std::string text = kRequestName;
  text.push_back('\t');
  Join(&text, std::to_string(r.kind));
  Join(&text, std::to_string(r.from_supervisor));
  Join(&text, std::to_string(r.request_id));
  Join(&text, std::to_string(r.retry));
  Join(&text, r.firewall);
  Join(&text, r.domain);
  return text;
}

std::string ProxyAuthReplyText(const ProxyAuthReply& r) {
  std::string text = kReplyName;
  text.push_back('\t');
  Join(&text, std::to_string(r.kind));
  Join(&text, std::to_string(r.request_id));
  Join(&text, std::to_string(r.ok));
  if (r.ok == 1) {
    if (!Sendable(r.basic) || !Sendable(r.user) || !Sendable(r.password)) {
      WipeText(&text);
      return {};
    }
    Join(&text, r.basic);
    Join(&text, r.user);
    Join(&text, r.password);
  }
  return text;
}

bool ProxyAuthRequestParse(std::string_view text, ProxyAuthRequest* r) {
  std::vector<std::string_view> f;
  int64_t flag = 0, id = 0, retry = 0;
  // The field count is tested before any field is read. The flag must be 0 or 1 but its value is
  // then discarded. On failure the kind may already have been written, so the result is only
  // meaningful after true.
  if (!SplitFields(text, kRequestName, &f) || f.size() != 6 || !Kind(f[0], &r->kind) || !Number(f[1], 0, 1, &flag) ||
      !Number(f[2], 1, INT64_MAX, &id) || !Number(f[3], 0, 1, &retry))
    return false;
  r->from_supervisor = 0;
  r->request_id = id;
  r->retry = static_cast<int32_t>(retry);
  r->firewall = std::string(f[4]);
  r->domain = std::string(f[5]);
  return true;
}

bool ProxyAuthReplyParse(std::string_view text, ProxyAuthReply* r) {
  std::vector<std::string_view> f;
  int64_t id = 0, ok = 0;
  // At least 3 fields are needed to read ok, which then fixes the exact count: 6 with credentials,
  // 3 without. A refusal that carries credentials is dropped as malformed.
  if (!SplitFields(text, kReplyName, &f) || f.size() < 3 || !Kind(f[0], &r->kind) || !Number(f[1], 1, INT64_MAX, &id) ||
      !Number(f[2], 0, 1, &ok) || f.size() != (ok == 1 ? 6u : 3u))
    return false;
  r->request_id = id;
  r->ok = static_cast<int32_t>(ok);
  if (ok == 1) {
    r->basic = std::string(f[3]);
    r->user = std::string(f[4]);
    r->password = std::string(f[5]);
  }
  return true;
}

bool ProxyCredentialsKnown() { return g_credentials.known; }
// These references point into g_credentials, whose texts change with the next answer, dialog or
// teardown; a caller that needs them longer must copy them.
const std::string& ProxyCredentialBasic() { return g_credentials.basic; }
const std::string& ProxyCredentialUser() { return g_credentials.user; }
const std::string& ProxyCredentialPassword() { return g_credentials.password; }

bool ProxyCredentialsSet(const std::string& user, const std::string& password) {
  std::string joined = user + ":" + password;
  std::string basic(static_cast<size_t>(Base64EncodedLength(static_cast<int64_t>(joined.size()))), '\0');
  int64_t length = static_cast<int64_t>(basic.size());
  // The encoded form must fit a field too, and it reaches the limit first: padded base64 turns 189
  // joined bytes into 252 characters, but 190 into 256, which is over 255.
  bool fits = Base64Encode(basic.data(), &length, joined.data(), static_cast<int64_t>(joined.size())) == 0 &&
              Sendable(user) && Sendable(password) && Sendable(basic);
  WipeText(&joined);
  if (!fits) {
    WipeText(&basic);
    return false;
  }
  // The old credentials are wiped only now, so a refused pair leaves them in force.
  g_credentials.Wipe();
  g_credentials.basic = std::move(basic);
  g_credentials.user = user;
  g_credentials.password = password;
  g_credentials.known = true;
  return true;
}

std::string ProxyAuthRealm(std::string_view head) {
  // The leading line break ties the match to the start of a header line. The comparison is exact,
  // including case.
  constexpr std::string_view kChallenge = "\r\nProxy-Authenticate: Basic realm=\"";
  size_t at = head.find(kChallenge);
  if (at == std::string_view::npos) return {};
  std::string_view realm = head.substr(at + kChallenge.size());
  // Stops at the same four bytes Sendable forbids, so with the cut to 255 the realm can go into a
  // request as it is. A line ending in realm="Office" gives Office.
  realm = realm.substr(0, realm.find_first_of(std::string_view("\r\n\t\0", 4)));
  if (!realm.empty() && realm.back() == '"') realm.remove_suffix(1);
  return std::string(realm.substr(0, kProxyAuthFieldMax));
}

bool ProxyAuthAsk(Machine* m, int32_t kind, int32_t handle, int32_t retry, const std::string& firewall,
                  const std::string& domain) {
  ProxyAuthRequest request;
  request.kind = kind;
  request.request_id = ++g_next_request_id;
  request.retry = retry;
  // Cut here so that length alone cannot make the request unsendable; a forbidden byte still does.
  request.firewall = firewall.substr(0, kProxyAuthFieldMax);
  request.domain = domain.substr(0, kProxyAuthFieldMax);
  // Filed before asking, because a supervisor that knows the credentials runs Received, Answer and
  // Deliver, and so the client's callback, before this function returns.
  g_asked[request.request_id] = Asked{kind, handle};
  bool asked = false;
  if (Channels().supervisor) {
    request.from_supervisor = 1;
    Queued q;
    q.kind = kind;
    q.from_supervisor = 1;
    q.request_id = request.request_id;
    asked = Received(m, request, q) == 0;
  } else {
    asked = SendOn(m, LifeSocket(), kNil, ProxyAuthRequestText(request));
    if (!asked) LogWrite(LogDebug, "Proxy authentication: no life channel to ask on\n");
  }
  if (!asked) g_asked.erase(request.request_id);
  return asked;
}

int ProxyAuthRequestReceived(Machine* m, const char* text) {
  Value channel = MachineGetRoot(m, RootChannel);
  Sock s = ChannelGetSocket(m, channel);
  // The sender is checked before its text is parsed; a dropped request gets no reply.
  if (!TrustedRequester(s)) {
    LogWrite(LogInfo, "#HACK : proxy authentication request not from this user on 127.0.0.1 dropped\n");
    return 0;
  }
  ProxyAuthRequest request;
  if (!ProxyAuthRequestParse(text, &request)) {
    LogWrite(LogInfo, "#HACK : bad proxy authentication request dropped\n");
    return 0;
  }
  Queued q;
  q.kind = request.kind;
  q.socket = s;
  // Taken now, while the channel is current, so that SendOn can recognise it when the dialog ends
  // much later.
  q.sequence = BlockGetField(m, RefBlock(channel), ChnSequence);
  q.request_id = request.request_id;
  Received(m, request, q);
  return 0;
}

int ProxyAuthReplyReceived(Machine* m, const char* text) {
  Sock s = ChannelGetSocket(m, MachineGetRoot(m, RootChannel));
  // The negative test comes first so that a channel without a socket cannot equal a missing life
  // socket.
  if (s < 0 || s != LifeSocket()) {
    LogWrite(LogInfo, "#HACK : proxy authentication answer off the life channel dropped\n");
    return 0;
  }
  ProxyAuthReply reply;
  if (!ProxyAuthReplyParse(text, &reply)) {
    LogWrite(LogInfo, "#HACK : bad proxy authentication answer dropped\n");
    return 0;
  }
  Deliver(m, reply);
  return 0;
}

void ProxyAuthReplay(Machine* m, intptr_t answer_handle) {
  PasswordAnswer answer;
  // The answer is taken before the state is looked at, so one that arrives when no dialog is
  // expected is still collected and then dropped.
  if (!PasswordDialogTake(answer_handle, &answer) || g_state != DialogOpen) return;
  if (!answer.shown) LogWrite(LogInfo, "Proxy authentication: no display or no zenity for the dialog, Cancel\n");
  // Confirmed input that cannot be stored counts as Cancel for every queued request.
  bool ok = answer.ok && ProxyCredentialsSet(answer.user, answer.password);
  if (answer.ok && !ok)
    LogWrite(LogInfo, "Proxy authentication: user name or password too long or with a tab, Cancel\n");
  g_state = Answering;
  std::deque<Queued> queue;
  // The loop runs over a local queue, so a client that asks again from its callback cannot change
  // the deque being walked.
  queue.swap(g_queue);
  for (const Queued& q : queue) Answer(m, q, ok);
  g_state = Idle;
}

void ProxyAuthInit() {
  g_credentials.Wipe();
  g_state = Idle;
  g_queue.clear();
  g_asked.clear();
  SetSystemMessageHandlers(ProxyAuthRequestReceived, ProxyAuthReplyReceived);
}

void ProxyAuthTeardown() {
  // Requests still queued are dropped without an answer, and later replies find no entry in
  // g_asked.
  PasswordDialogsEnd();
  g_credentials.Wipe();
  g_queue.clear();
  g_asked.clear();
  g_state = Idle;
}

int32_t ProxyAuthState() { return g_state; }
size_t ProxyAuthQueueLength() { return g_queue.size(); }
