// Received command texts: each line of the input is one message of a peer,
// framed as the peer's side frames it, so that it runs as every received
// message runs (with "__" in front, in the channel's environment).
#include <string>

#include "support/fuzz_machine.h"
#include "win/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string frames;
  const char* text = reinterpret_cast<const char*>(data);
  for (size_t start = 0; start < size;) {
    size_t end = start;
    while (end < size && text[end] != '\n' && text[end] != 0) end++;
    size_t length = end - start + 1;  // with its NUL
    if (length <= static_cast<size_t>(kFrameLengthMax)) {
      frames += static_cast<char>(length & 0xff);
      frames += static_cast<char>(length >> 8);
      frames.append(text + start, end - start);
      frames += '\0';
    }
    start = end + 1;
  }
  Machine* m = nullptr;
  int32_t slot = FuzzPeerOpen(&m);
  ChannelReceive(m, reinterpret_cast<const uint8_t*>(frames.data()), static_cast<int32_t>(frames.size()), 0x0100007f,
                 1200);
  FuzzPeerEnd(slot, {reinterpret_cast<const char*>(data), size});
  return 0;
}
