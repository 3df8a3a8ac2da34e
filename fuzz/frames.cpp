// Received channel frames: the bytes a peer sends, as the reader gets them.
// The first byte chooses the channel kind and where the stream is cut into
// reads; the rest is what arrives.
#include <algorithm>

#include "support/fuzz_machine.h"
#include "win/channel.h"
#include "win/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Machine* m = nullptr;
  int32_t slot = FuzzPeerOpen(&m);
  const bool datagram = (data[0] & 1) != 0;
  // Reads of 1 to 128 bytes, each at most what one read event takes.
  const int32_t cut = std::min<int32_t>(1 + (data[0] >> 1), kChannelReadSize);
  if (datagram) ChannelSetDatagram(m, StackGetAt(m, slot, 0));
  for (size_t at = 1; at < size;) {
    int32_t n = datagram ? std::min<int32_t>(static_cast<int32_t>(size - at), kChannelReadSize)
                         : std::min<int32_t>(static_cast<int32_t>(size - at), cut);
    if (ChannelGetSocket(m, StackGetAt(m, slot, 0)) < 0) break;
    MachineSetRoot(m, RootChannel, StackGetAt(m, slot, 0));
    int32_t height = StackGetTop(m);
    ChannelReceive(m, data + at, n, 0x0100007f, 1200);
    FUZZ_CHECK(StackGetTop(m) == height);
    m->error = 0;
    at += static_cast<size_t>(n);
  }
  FuzzPeerEnd(slot, {reinterpret_cast<const char*>(data), size});
  return 0;
}
