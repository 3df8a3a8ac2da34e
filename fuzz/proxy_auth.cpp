// The fields of the two proxy-authentication messages: any text is read or
// refused; what is read builds the same text again; a realm taken from any
// response head fits a field.
#include <string>

#include "support/fuzz_machine.h"
#include "win/proxy_auth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string text = input.rfind("__", 0) == 0 ? input.substr(2) : input;
  ProxyAuthRequest request;
  if (ProxyAuthRequestParse(input, &request)) {
    FUZZ_CHECK(request.from_supervisor == 0);
    FUZZ_CHECK(request.firewall.size() <= kProxyAuthFieldMax && request.domain.size() <= kProxyAuthFieldMax);
    std::string again = ProxyAuthRequestText(request);
    ProxyAuthRequest back;
    FUZZ_CHECK(ProxyAuthRequestParse(again, &back) && back.request_id == request.request_id &&
               back.firewall == request.firewall && back.domain == request.domain);
  }
  ProxyAuthReply reply;
  if (ProxyAuthReplyParse(input, &reply)) {
    FUZZ_CHECK(reply.password.size() <= kProxyAuthFieldMax);
    // Numbers may have been written with leading zeros; everything else
    // comes back as it was.
    std::string again = ProxyAuthReplyText(reply);
    ProxyAuthReply back;
    FUZZ_CHECK(ProxyAuthReplyParse(again, &back) && back.ok == reply.ok && back.user == reply.user &&
               back.password == reply.password && back.basic == reply.basic);
    FUZZ_CHECK(text.size() >= again.size());
  }
  FUZZ_CHECK(ProxyAuthRealm(input).size() <= kProxyAuthFieldMax);
  return 0;
}
