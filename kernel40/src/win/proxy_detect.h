// The proxies the user's browser and environment name: Firefox's newest
// profile (prefs.js), else the http_proxy and all_proxy variables. Run once
// when the HTTP client package is registered.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// Each "no" when nothing was found; else host:port ("ie" for the HTTP
// proxy: an automatic configuration, left to the Internet client library).
struct ProxyFound {
  std::string http = "no";
  std::string socks = "no";
};

constexpr size_t kPrefsJsReadMax = 1 << 20;
constexpr size_t kProxyHostMax = 255;

// Reads a prefs.js text. False when it leaves the type at Firefox's
// "system" (5, also when unset): the environment then decides.
bool PrefsJsParse(std::string_view text, ProxyFound* found);

// The newest prefs.js of the Firefox profiles under the home directory, by
// last write, parsed; false when there is none or it leaves the system's
// settings in force.
bool FirefoxDetect(const char* home, ProxyFound* found);

// When the path's last write is later than `newer_than`, reads it (up to
// 1 MiB) into *text and gives its last write time; else `newer_than`.
time_t PrefsJsReadNewest(const char* path, time_t newer_than, std::string* text);

// host:port of a proxy variable's URL ("http://user:pw@host:port/" or
// "host:port"): no user or password, the port 1 to 65535 when given. Empty
// for a text that names no host. With `socks`, only a socks scheme counts.
std::string ProxyFromVariable(std::string_view value, bool socks);

// The environment's proxies: http_proxy/HTTP_PROXY and a socks scheme in
// all_proxy/ALL_PROXY.
void EnvironmentDetect(ProxyFound* found);

// Firefox first, then the environment; logs what was found.
ProxyFound ProxyAutoDetect();
// What the last detection found ("no" and "no" before any).
const ProxyFound& LastProxyDetection();
