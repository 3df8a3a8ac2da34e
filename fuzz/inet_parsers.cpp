// The HTTP client's readers on any bytes; byte 0 picks one: the URL (and
// the request head built from it), a response head's 407 test, a prefs.js
// text or a proxy variable.
#include <string>
#include <string_view>

#include "support/fuzz_machine.h"
#include "win/inet.h"
#include "win/proxy_detect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      InetUrl url;
      if (!InetParseUrl(input, &url)) break;
      FUZZ_CHECK(url.port >= 1 && url.port <= 65535 && !url.host.empty());
      std::string head = InetBuildHead("GET", url, "", data[0] & 4, -1);
      FUZZ_CHECK(head.size() <= kInetHeadMax);
      // The URL adds no line of its own.
      if (!head.empty()) FUZZ_CHECK(head.find("\r\n") == head.find(" HTTP/1.0\r\n") + 9);
      break;
    }
    case 1: ProxyAuthParse407(input); break;
    case 2: {
      ProxyFound found;
      PrefsJsParse(input, &found);
      FUZZ_CHECK(found.http.size() <= kProxyHostMax + 6 && found.socks.size() <= kProxyHostMax + 6);
      break;
    }
    case 3: {
      std::string p = ProxyFromVariable(input, data[0] & 4);
      FUZZ_CHECK(p.find('@') == std::string::npos && p.size() <= kProxyHostMax + 6);
      break;
    }
  }
  return 0;
}
