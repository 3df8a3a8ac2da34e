/*
 * Runs each request through libcurl on a detached thread and reports to a window by posted
 * messages. The worker parks one chunk in its Transfer, posts the size and blocks until
 * HttpTransferTake empties it; a proxy challenge pauses it the same way until
 * HttpTransferProxyLogin answers. The table and the worker each hold a reference, so a handle can
 * be forgotten while the worker runs. g_mu guards the table and the worker count, a Transfer's mu
 * its hand-over fields; where both are held, g_mu is taken first. HttpConnectTest instead performs
 * on the caller's thread, without handle or messages.
 */
#include "platform/http/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/handles/address_table.h"

namespace {

constexpr long kMaxRedirects = 10;
// Most of a 407's body kept while credentials are asked for.
constexpr size_t kHeldMax = 64 * 1024;
constexpr size_t kRealmMax = 255;

// One request with all that its worker and the machine thread pass between them. It must stay at
// one address, since libcurl's callbacks and the address table hold plain pointers to it.
struct Transfer {
  HttpRequest request;
  WndHandle window = 0;
  uint32_t message = 0;
  uintptr_t test_code = 0;  // a connection test posts this wparam
  bool is_test = false;
  int test_timeout = 0;
  uint32_t handle = 0;
  // Atomic because Post, Write and Progress read it without mu; it is still set under mu, for the
  // sake of the waits on taken.
  std::atomic<bool> cancelled{false};
  std::mutex mu;
  // Serves both waits, for a taken chunk and for a login answer; the waiters' predicates tell them
  // apart, and cancelling wakes either.
  std::condition_variable taken;
  bool chunk_pending = false;
  // Decides at the end whether a failure counts as a failed read or a failed request.
  bool delivered_any = false;
  std::string chunk;
  int test_result = -1;
  // The worker's own while it performs.
  CURL* easy = nullptr;
  // Cleared by Header at each status line, so Write asks for the code once per response.
  bool status_checked = false;
  bool holding = false;  // a 407's body, kept back
  std::string held;
  // Written by the worker before it waits, read by the machine thread while
  // it waits (under mu).
  bool challenged = false;
  std::string realm;
  // True while the worker is blocked in AwaitLogin; the realm and login calls are refused at other
  // times.
  bool auth_waiting = false;
  bool auth_answered = false;
  // False in an answer means that the login was declined.
  bool login = false;
  std::string login_user;
  std::string login_password;
};

void Wipe(std::string* text) {
  // explicit_bzero is not optimised away as a plain memset before a clear could be. It has to run
  // first, while size() still tells the length.
  if (!text->empty()) explicit_bzero(text->data(), text->size());
  text->clear();
}

std::mutex g_mu;
std::condition_variable g_workers_done;
std::map<uint32_t, std::shared_ptr<Transfer>> g_transfers;
int g_running = 0;
std::once_flag g_init;

std::shared_ptr<Transfer> Find(uint32_t handle) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = g_transfers.find(handle);
  return it == g_transfers.end() ? nullptr : it->second;
}

// Removes the transfer from the table; the worker keeps its own reference.
std::shared_ptr<Transfer> Forget(uint32_t handle) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = g_transfers.find(handle);
  if (it == g_transfers.end()) return nullptr;
  // This copy keeps the transfer alive past the erase when the worker has already dropped its
  // reference, so HttpConnectTestResult can still read it.
  std::shared_ptr<Transfer> t = it->second;
  g_transfers.erase(it);
  AddressTableRemove(handle);
  return t;
}

// A chunk's byte count and the kHttp codes travel in the same message parameter, with the handle
// in the other. A transfer already cancelled posts nothing.
void Post(Transfer* t, intptr_t code) {
  if (!t->cancelled) WndPost(t->window, t->message, static_cast<uintptr_t>(code), static_cast<intptr_t>(t->handle));
}

// Hands one chunk to the machine thread and waits until it is taken; false
// once the transfer is cancelled.
bool Offer(Transfer* t, const char* bytes, size_t n) {
  std::unique_lock<std::mutex> lock(t->mu);
  if (t->cancelled) return 0;
  t->chunk.assign(bytes, n);
  // Set before the message goes out, so that a receiver that reacts at once finds the chunk. The
  // lock is dropped for the post, because HttpTransferTake needs it.
  t->chunk_pending = true;
  t->delivered_any = true;
  lock.unlock();
  Post(t, static_cast<intptr_t>(n));
  lock.lock();
  t->taken.wait(lock, [&] { return !t->chunk_pending || t->cancelled.load(); });
  return !t->cancelled;
}

// libcurl's element size is 1, so n alone is the byte count. Returning anything but n makes
// libcurl abort the transfer, which is how a cancelled one ends here.
size_t Write(char* bytes, size_t, size_t n, void* context) {
  auto* t = static_cast<Transfer*>(context);
  if (t->is_test || n == 0) return n;
  if (!t->status_checked) {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    // Such a body is kept back because a login may replace it with the real answer. A 407 without
    // a Basic challenge is delivered like any other data.
    t->holding = code == 407 && t->challenged;
    t->status_checked = true;
  }
  if (t->holding) {
    // Bytes above the cap are dropped yet reported as written, so the transfer goes on: with 60
    // KiB held, a 16 KiB piece adds 4.
    if (t->held.size() < kHeldMax) t->held.append(bytes, std::min(n, kHeldMax - t->held.size()));
    return t->cancelled ? 0 : n;
  }
  return Offer(t, bytes, n) ? n : 0;
}

// Each response's status line starts over; a Basic proxy challenge names
// its realm (up to its closing quote).
size_t Header(char* bytes, size_t, size_t n, void* context) {
  auto* t = static_cast<Transfer*>(context);
  std::string_view line(bytes, n);
  constexpr std::string_view kName = "Proxy-Authenticate:";
  constexpr std::string_view kBasic = "Basic realm=\"";
  // libcurl passes the headers of redirects and proxy tunnel replies here too, so without this
  // reset an earlier response's challenge would stick to a later one.
  if (line.rfind("HTTP/", 0) == 0) {
    t->status_checked = false;
    t->challenged = false;
    t->realm.clear();
  } else if (line.size() > kName.size() && strncasecmp(line.data(), kName.data(), kName.size()) == 0) {
    std::string_view value = line.substr(kName.size());
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (value.rfind(kBasic, 0) == 0) {
      value.remove_prefix(kBasic.size());
      // The length 5 is spelled out because the set contains a NUL. The value Basic realm="Office"
      // gives Office; without an end character the rest of the line is taken.
      value = value.substr(0, value.find_first_of(std::string_view("\"\r\n\t\0", 5)));
      t->realm = std::string(value.substr(0, kRealmMax));
      t->challenged = true;
    }
  }
  return n;
}

// A non-zero return aborts the transfer. libcurl calls this also while no data moves, so a cancel
// takes effect on a silent connection.
int Progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(context)->cancelled ? 1 : 0;
}

// libcurl calls this for each connection it opens, redirects included, so peer_check sees the
// address about to be connected to; behind a proxy that is the proxy's.
curl_socket_t OpenSocket(void* context, curlsocktype, curl_sockaddr* a) {
  auto* t = static_cast<Transfer*>(context);
  const HttpRequest& r = t->request;
  // The cast below relies on this: only an IPv4 address has the sockaddr_in layout.
  if (a->family != AF_INET) return CURL_SOCKET_BAD;
  const auto* in = reinterpret_cast<const sockaddr_in*>(&a->addr);
  // The address is passed in network byte order, the port in host order.
  if (r.peer_check != nullptr && !r.peer_check(r.peer_context.get(), in->sin_addr.s_addr, ntohs(in->sin_port)))
    return CURL_SOCKET_BAD;
  return socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
}

// Splits at line feeds and drops a carriage return before each; empty lines are skipped, so "A:
// 1\r\n\r\nB: 2" gives two entries. The caller frees the list, which is null when there are no
// lines.
curl_slist* HeaderList(const std::string& lines) {
  curl_slist* list = nullptr;
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) list = curl_slist_append(list, line.c_str());
    start = end + 1;
  }
  return list;
}

// libcurl copies the string options, but keeps plain pointers to the body, the header list and the
// transfer, so those must outlive the perform.
void Configure(CURL* c, Transfer* t, curl_slist* headers) {
  const HttpRequest& r = t->request;
  curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, r.agent.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Keeps libcurl from using signals for its timeouts, which do not suit a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Matches OpenSocket, which refuses other address families.
  curl_easy_setopt(c, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, Header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, t);
  if (!r.proxy_user.empty()) {
    curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, r.proxy_user.c_str());
    curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, r.proxy_password.c_str());
    curl_easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
  }
  // Progress is not called unless this is switched off.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, t);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, t);
  if (r.proxy == "no")
    curl_easy_setopt(c, CURLOPT_PROXY, "");
  else if (!r.proxy.empty())
    curl_easy_setopt(c, CURLOPT_PROXY, r.proxy.c_str());
  if (headers != nullptr) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  if (r.has_body) {
    // The explicit size lets the body contain NUL bytes; otherwise libcurl would measure it as a C
    // string.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, r.body.data());
  }
  // libcurl already sends POST with a body and GET without, so only a differing verb is set:
  // "post" with a body changes nothing, "PUT" does.
  if (!r.verb.empty() && strcasecmp(r.verb.c_str(), r.has_body ? "POST" : "GET") != 0)
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, r.verb.c_str());
  // These come last to override the settings above: a test fetches no body, follows no redirect
  // and has a time limit, which ordinary transfers do not.
  if (t->is_test) {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(t->test_timeout));
  }
}

// The transfer or test; the result a test gives. *challenged: the proxy
// asked for Basic credentials (the request's, or through a tunnel).
int Perform(Transfer* t, bool* request_failed, bool* challenged) {
  CURL* c = curl_easy_init();
  if (c == nullptr) {
    *request_failed = true;
    return 0;
  }
  curl_slist* headers = HeaderList(t->request.header_lines);
  Configure(c, t, headers);
  // Write reads the response code through this pointer while the transfer runs.
  t->easy = c;
  t->status_checked = false;
  t->challenged = false;
  CURLcode rc = curl_easy_perform(c);
  long status = 0, tunnel = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // An https request through a proxy can fail at its CONNECT, in which case the 407 shows up here
  // and not in the response code.
  curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &tunnel);
  *challenged = (status == 407 || tunnel == 407) && t->challenged;
  t->easy = nullptr;
  curl_easy_cleanup(c);
  curl_slist_free_all(headers);
  *request_failed = rc != CURLE_OK;
  // Any response status counts as success for a test, even when the transfer broke off afterwards.
  return rc == CURLE_OK || status > 0 ? 1 : 0;
}

// Posts the code and waits for HttpTransferProxyLogin; false once cancelled.
bool AwaitLogin(Transfer* t, intptr_t code) {
  std::unique_lock<std::mutex> lock(t->mu);
  // Both flags are set before the post, since HttpTransferProxyLogin refuses an answer while
  // auth_waiting is false. Clearing auth_answered keeps an earlier round's answer from ending this
  // wait.
  t->auth_waiting = true;
  t->auth_answered = false;
  lock.unlock();
  Post(t, code);
  lock.lock();
  t->taken.wait(lock, [&] { return t->auth_answered || t->cancelled.load(); });
  t->auth_waiting = false;
  return !t->cancelled;
}

// A transfer whose proxy asks for credentials waits for them and sends
// again; without them the 407's body is its data.
int PerformWithLogin(Transfer* t, bool* failed) {
  // Credentials that came with the request count as sent, so even the first challenge is then
  // reported as refused.
  bool sent_login = !t->request.proxy_user.empty();
  for (;;) {
    bool challenged = false;
    int result = Perform(t, failed, &challenged);
    if (t->is_test || !challenged || t->cancelled) return result;
    if (!AwaitLogin(t, sent_login ? kHttpProxyAuthRefused : kHttpProxyAuth)) return result;
    std::unique_lock<std::mutex> lock(t->mu);
    if (!t->login) {
      // Offer locks mu itself, and a std::mutex cannot be locked twice by one thread.
      lock.unlock();
      std::string held;
      held.swap(t->held);
      if (!held.empty() && !Offer(t, held.data(), held.size())) *failed = true;
      return result;
    }
    // Wiping before the swap leaves empty strings in the login fields, so the credentials are not
    // kept there as well.
    Wipe(&t->request.proxy_user);
    Wipe(&t->request.proxy_password);
    t->request.proxy_user.swap(t->login_user);
    t->request.proxy_password.swap(t->login_password);
    // Otherwise the body of another 407 would be appended to this one.
    t->held.clear();
    sent_login = true;
  }
}

// The by-value pointer is the worker's own reference, which keeps the transfer alive after its
// handle is forgotten.
void Run(std::shared_ptr<Transfer> t) {
  bool failed = false;
  int result = PerformWithLogin(t.get(), &failed);
  Wipe(&t->request.proxy_user);
  Wipe(&t->request.proxy_password);
  if (t->is_test) {
    // Stored before the post, because the receiver may ask for it as soon as the message arrives.
    t->test_result = result;
    Post(t.get(), static_cast<intptr_t>(t->test_code));
  } else {
    // A failure after at least one chunk was offered is a read failure; one before that is a
    // request failure.
    Post(t.get(), !failed ? kHttpEnd : t->delivered_any ? kHttpReadFailed : kHttpRequestFailed);
  }
  std::lock_guard<std::mutex> lock(g_mu);
  // HttpTransfersStopAll may return once this reaches 0, so the last message is posted before it.
  g_running--;
  g_workers_done.notify_all();
}

uint32_t Start(std::shared_ptr<Transfer> t) {
  // libcurl's global set-up has to precede its other calls; HttpConnectTest shares the same flag,
  // so it runs once whichever comes first.
  std::call_once(g_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // Held until g_running is raised: a worker that ends at once waits for this lock before lowering
  // the count, which therefore cannot drop below zero.
  std::lock_guard<std::mutex> lock(g_mu);
  // Assigned before the thread starts, as the worker puts the handle into each message.
  t->handle = AddressTableAdd(t.get());
  if (t->handle == 0) return 0;
  g_transfers[t->handle] = t;
  try {
    std::thread(Run, t).detach();
  } catch (const std::system_error&) {
    // Without a worker nothing would ever be posted for this handle, so both entries are undone.
    g_transfers.erase(t->handle);
    AddressTableRemove(t->handle);
    return 0;
  }
  g_running++;
  return t->handle;
}

}  // namespace

uint32_t HttpTransferStart(const HttpRequest& request, WndHandle window, uint32_t message) {
  auto t = std::make_shared<Transfer>();
  t->request = request;
  t->window = window;
  t->message = message;
  return Start(t);
}

// Taking the chunk is what lets the worker go on receiving. The swap avoids a copy, and whatever
// the caller's string held before is discarded.
bool HttpTransferTake(uint32_t handle, std::string* chunk) {
  std::shared_ptr<Transfer> t = Find(handle);
  if (t == nullptr) return false;
  std::lock_guard<std::mutex> lock(t->mu);
  if (!t->chunk_pending) return false;
  chunk->swap(t->chunk);
  t->chunk.clear();
  t->chunk_pending = false;
  t->taken.notify_all();
  return true;
}

// The worker is blocked while auth_waiting is true, so Header cannot be changing the realm during
// this read.
bool HttpTransferProxyRealm(uint32_t handle, std::string* realm) {
  std::shared_ptr<Transfer> t = Find(handle);
  if (t == nullptr) return false;
  std::lock_guard<std::mutex> lock(t->mu);
  if (!t->auth_waiting) return false;
  *realm = t->realm;
  return true;
}

// A null user declines the login, and a null password counts as an empty one. The first answer
// stands; a second in the same round is refused.
bool HttpTransferProxyLogin(uint32_t handle, const std::string* user, const std::string* password) {
  std::shared_ptr<Transfer> t = Find(handle);
  if (t == nullptr) return false;
  std::lock_guard<std::mutex> lock(t->mu);
  if (!t->auth_waiting || t->auth_answered) return false;
  t->login = user != nullptr;
  if (t->login) {
    t->login_user = *user;
    t->login_password = password != nullptr ? *password : std::string();
  }
  t->auth_answered = true;
  t->taken.notify_all();
  return true;
}

// Unlike HttpTransferCancel, this leaves the cancelled flag unset.
void HttpTransferRelease(uint32_t handle) { Forget(handle); }

bool HttpTransferCancel(uint32_t handle) {
  std::shared_ptr<Transfer> t = Forget(handle);
  if (t == nullptr) return false;
  // Without the lock, the flag and the notify could fall between a worker's check of its predicate
  // and its sleep, and the wake-up would be lost. The call does not wait for the worker to end.
  std::lock_guard<std::mutex> lock(t->mu);
  t->cancelled = true;
  t->taken.notify_all();
  return true;
}

void HttpTransfersStopAll() {
  std::unique_lock<std::mutex> lock(g_mu);
  for (auto& [handle, t] : g_transfers) {
    std::lock_guard<std::mutex> transfer_lock(t->mu);
    t->cancelled = true;
    t->taken.notify_all();
    AddressTableRemove(handle);
  }
  // Cleared after the loop, since erasing entries one by one would disturb the iteration.
  g_transfers.clear();
  // The wait releases g_mu, which workers need to lower the count. Workers whose handles were
  // forgotten earlier are counted too.
  g_workers_done.wait(lock, [] { return g_running == 0; });
}

int HttpTransfersRunning() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_running;
}

uint32_t HttpConnectTestStart(const HttpRequest& request, int timeout_seconds, WndHandle window, uint32_t message,
                              uintptr_t code) {
  auto t = std::make_shared<Transfer>();
  t->request = request;
  t->window = window;
  t->message = message;
  t->is_test = true;
  t->test_code = code;
  t->test_timeout = timeout_seconds;
  return Start(t);
}

// To be called after the test's message: the handle is used up by the first call, and before the
// worker has finished the result is still -1.
int HttpConnectTestResult(uint32_t handle) {
  std::shared_ptr<Transfer> t = Forget(handle);
  return t == nullptr ? -1 : t->test_result;
}

// Blocks the caller until the test ends. The transfer can live on the stack because no handle or
// other thread refers to it, and is_test keeps Write from offering chunks that nobody would take.
int HttpConnectTest(const HttpRequest& request, int timeout_seconds) {
  std::call_once(g_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Transfer t;
  t.request = request;
  t.is_test = true;
  t.test_timeout = timeout_seconds;
  bool failed = false, challenged = false;
  return Perform(&t, &failed, &challenged);
}
