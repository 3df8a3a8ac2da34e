// Host-name look-ups: blocking ones, and one answered by a window message.
#pragma once

#include <cstdint>

#include "platform/messages/messages.h"

constexpr int kSockAddressesMax = 64;

// IPv4 addresses in network order, in the order of the answer.
struct SockAddressList {
  int count = 0;
  uint32_t address[kSockAddressesMax];
};

// Resolves the name on a worker thread, fills *answer, then posts `message`
// to the window with wparam the task and lparam the error (a Winsock code, 0
// on success) in the high word. The worker writes the answer, so it must
// outlive the look-up. The task (never 0), or 0 when no worker could be
// started. Any thread.
uint32_t SockLookupStart(WndHandle window, uint32_t message, const char* name, SockAddressList* answer);

// These block the calling thread (any thread).
// 0, or the Winsock error of the look-up.
int SockResolveName(const char* name, SockAddressList* answer);
// The address's host name, cut to size - 1 characters; false when it has none.
bool SockResolveAddress(uint32_t address, char* name, int size);
// This machine's host name; false when it cannot be read.
bool SockHostName(char* name, int size);
