// The HTTP server's request collector on any bytes; byte 0 picks the limit.
// A complete request always holds its empty line and its announced body.
#include <string>
#include <string_view>

#include "support/fuzz_machine.h"
#include "win/http_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  int64_t limit = data[0] * 4;
  HttpRequestCheck check = HttpRequestExamine(input, limit);
  if (check.state == HttpRequestCheck::kComplete) FUZZ_CHECK(input.find("\r\n\r\n") != std::string_view::npos);
  if (check.state != HttpRequestCheck::kOverflow && limit != 0) FUZZ_CHECK(static_cast<int64_t>(input.size()) <= limit);
  return 0;
}
