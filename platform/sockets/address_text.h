// IPv4 addresses as text, as inet_addr and inet_ntoa give them; addresses in
// network order.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for a dotted address, or one with ":port".
constexpr size_t kAddressBufferSize = 24;

uint32_t LoopbackAddress();
// "dotted:port" and "dotted"; the buffer.
const char* FormatAddressPort(char* out, size_t size, uint32_t address, int port);
const char* FormatAddress(char* out, size_t size, uint32_t address);
// Reads a dotted address; false for any other text, so a name never reads
// as 255.255.255.255.
bool ParseDottedAddress(const char* text, uint32_t* address);
// Copies the text before the first ':' (or all of it) into host; the number
// after the ':' as atoi reads it, or -1 without a ':'.
int SplitHostPort(const char* text, char* host, size_t host_size);
