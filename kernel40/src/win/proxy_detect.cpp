/*
 * Finds the user's HTTP and SOCKS proxies in Firefox's preferences or, when those give no
 * decision, in environment variables. ProxyAutoDetect drives both: FirefoxDetect loads the most
 * recently written prefs.js and PrefsJsParse cuts values out of it by plain text search, while
 * EnvironmentDetect passes two variables through ProxyFromVariable. Hosts and ports from either
 * source go through ValidHost and PortOf, so malformed text ends as "no". The result is also kept
 * in g_last, which LastProxyDetection hands out later.
 */
#include "win/proxy_detect.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "win/log.h"

namespace {

constexpr int kFirefoxSystemSettings = 5;
constexpr int kManual = 1;
constexpr int kAutomatic = 2;

bool HostByte(char c) { return c > ' ' && c != '"' && c != '\'' && c != '/' && c != '@' && c != 0x7f; }

bool ValidHost(std::string_view host) {
  if (host.empty() || host.size() > kProxyHostMax) return false;
  for (char c : host)
    if (!HostByte(c) || c == ':') return false;
  return true;
}

// 1 to 65535 from digits alone, else 0.
int PortOf(std::string_view digits) {
  // Five digits at most keep n at 99999 or below, so it cannot overflow before the range test.
  // "00080" gives 80 and "65536" gives 0.
  if (digits.empty() || digits.size() > 5) return 0;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n <= 65535 ? n : 0;
}

// The text after the preference's name and `follow`, up to `end`; false
// when the name is absent or the end never comes.
bool PrefValue(std::string_view text, std::string_view name, std::string_view follow, char end,
               std::string_view* value) {
  // The key includes the quote that closes the name, so a search for proxy.http does not stop at
  // proxy.http_port. The first match in the text wins.
  std::string key = std::string(name) + std::string(follow);
  size_t at = text.find(key);
  if (at == std::string_view::npos) return false;
  size_t start = at + key.size();
  size_t stop = text.find(end, start);
  if (stop == std::string_view::npos) return false;
  *value = text.substr(start, stop - start);
  return true;
}

// host:port of a host preference and its port preference, default port
// when the port is absent; "no" when the host is absent or either is bad.
std::string HostPort(std::string_view text, const char* host_name, const char* port_name, const char* default_port) {
  std::string_view host, port;
  if (!PrefValue(text, host_name, "\", \"", '"', &host) || !ValidHost(host)) return "no";
  if (!PrefValue(text, port_name, "\", ", ')', &port)) return std::string(host) + ":" + default_port;
  int n = PortOf(port);
  return n == 0 ? "no" : std::string(host) + ":" + std::to_string(n);
}

const char* Variable(const char* lower, const char* upper) {
  const char* v = std::getenv(lower);
  // An empty lower-case variable counts as unset. The upper-case one is returned as it is, so the
  // result may be null or empty.
  return v != nullptr && *v != 0 ? v : std::getenv(upper);
}

}  // namespace

bool PrefsJsParse(std::string_view text, ProxyFound* found) {
  *found = ProxyFound();
  std::string_view type;
  if (!PrefValue(text, "proxy.type", "\", ", ')', &type)) return false;
  // PortOf serves here as a plain number reader. A type of 0, or one that is not a number, gives 0
  // and returns true with both proxies "no", so the environment is not asked.
  int kind = PortOf(type);
  if (kind == kFirefoxSystemSettings) return false;
  if (kind == kManual) {
    found->http = HostPort(text, "proxy.http", "proxy.http_port", "80");
    found->socks = HostPort(text, "proxy.socks", "proxy.socks_port", "1080");
  } else if (kind == kAutomatic) {
    found->http = "ie";
  }
  return true;
}

time_t PrefsJsReadNewest(const char* path, time_t newer_than, std::string* text) {
  struct stat st;
  // Only a strictly later file replaces the text, so across a directory walk the text stays that
  // of the newest file read so far.
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_mtime <= newer_than) return newer_than;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return newer_than;
  text->assign(kPrefsJsReadMax, '\0');
  text->resize(std::fread(text->data(), 1, kPrefsJsReadMax, f));
  std::fclose(f);
  return st.st_mtime;
}

bool FirefoxDetect(const char* home, ProxyFound* found) {
  if (home == nullptr || *home == 0) return false;
  std::string profiles = std::string(home) + "/.mozilla/firefox";
  DIR* dir = opendir(profiles.c_str());
  if (dir == nullptr) return false;
  time_t newest = 0;
  std::string text;
  bool any = false;
  while (const dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    time_t t = PrefsJsReadNewest((profiles + "/" + name + "/prefs.js").c_str(), newest, &text);
    // A changed time is the sign that the text was filled, so the comparison must come before
    // newest is overwritten.
    any = any || t != newest;
    newest = t;
  }
  closedir(dir);
  return any && PrefsJsParse(text, found);
}

std::string ProxyFromVariable(std::string_view value, bool socks) {
  size_t scheme = value.find("://");
  if (scheme != std::string_view::npos) {
    if (socks != (value.size() >= 5 && strncasecmp(value.data(), "socks", 5) == 0)) return {};
    value.remove_prefix(scheme + 3);
  } else if (socks) {
    return {};
  }
  value = value.substr(0, value.find('/'));
  size_t at = value.rfind('@');
  if (at != std::string_view::npos) value.remove_prefix(at + 1);
  size_t colon = value.find(':');
  std::string_view host = value.substr(0, colon);
  if (!ValidHost(host)) return {};
  if (colon == std::string_view::npos) return std::string(host);
  int port = PortOf(value.substr(colon + 1));
  return port == 0 ? std::string() : std::string(host) + ":" + std::to_string(port);
}

void EnvironmentDetect(ProxyFound* found) {
  *found = ProxyFound();
  if (const char* http = Variable("http_proxy", "HTTP_PROXY"); http != nullptr) {
    std::string p = ProxyFromVariable(http, false);
    if (!p.empty()) found->http = p;
  }
  if (const char* all = Variable("all_proxy", "ALL_PROXY"); all != nullptr) {
    std::string p = ProxyFromVariable(all, true);
    if (!p.empty()) found->socks = p;
  }
}

namespace {

ProxyFound g_last;

}  // namespace

ProxyFound ProxyAutoDetect() {
  ProxyFound found;
  if (!FirefoxDetect(std::getenv("HOME"), &found)) EnvironmentDetect(&found);
  LogPrintf(LogDebug, "autoHTTPproxy=%s\n", found.http.c_str());
  LogPrintf(LogDebug, "autoSOCKSproxy=%s\n", found.socks.c_str());
  // Each run replaces the kept result, so a reference from LastProxyDetection shows the newer
  // values afterwards.
  g_last = found;
  return found;
}

const ProxyFound& LastProxyDetection() { return g_last; }
