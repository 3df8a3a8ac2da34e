/*
 * Converts IPv4 addresses between network-order words and dotted text. Each word is copied to or
 * from four bytes in memory order, so the result does not depend on the machine's byte order.
 */
#include "platform/sockets/address_text.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

uint32_t LoopbackAddress() {
  const unsigned char bytes[4] = {127, 0, 0, 1};
  uint32_t address;
  std::memcpy(&address, bytes, 4);
  return address;
}

const char* FormatAddressPort(char* out, size_t size, uint32_t address, int port) {
  char dotted[kAddressBufferSize];
  std::snprintf(out, size, "%s:%d", FormatAddress(dotted, sizeof dotted, address), port);
  return out;
}

const char* FormatAddress(char* out, size_t size, uint32_t address) {
  unsigned char b[4];
  std::memcpy(b, &address, 4);
  std::snprintf(out, size, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return out;
}

bool ParseDottedAddress(const char* text, uint32_t* address) {
  if (text == nullptr) return false;
  unsigned char b[4];
  const char* p = text;
  for (int i = 0; i < 4; i++) {
    if (i > 0 && *p++ != '.') return false;
    int value = 0;
    int digits = 0;
    // Stopping after a fourth digit keeps value at 9999 or less, and the length test then refuses
    // it. Leading zeros stay decimal: "010" is 10.
    for (; *p >= '0' && *p <= '9' && digits < 4; p++, digits++) value = value * 10 + (*p - '0');
    if (digits == 0 || digits > 3 || value > 255) return false;
    b[i] = static_cast<unsigned char>(value);
  }
  if (*p != 0) return false;
  // The caller's address is written only once the whole text has been accepted.
  std::memcpy(address, b, 4);
  return true;
}

int SplitHostPort(const char* text, char* host, size_t host_size) {
  const char* colon = std::strchr(text, ':');
  size_t n = colon != nullptr ? static_cast<size_t>(colon - text) : std::strlen(text);
  if (host_size > 0) {
    // A long host is cut to fit with its NUL, while the port is still read from the full text.
    if (n > host_size - 1) n = host_size - 1;
    std::memcpy(host, text, n);
    host[n] = 0;
  }
  if (colon == nullptr) return -1;
  // atoi's reading, without its overflow.
  long port = std::strtol(colon + 1, nullptr, 10);
  // "host:" gives 0 and "host:99999999999" gives INT_MAX.
  return port > INT_MAX ? INT_MAX : port < INT_MIN ? INT_MIN : static_cast<int>(port);
}
