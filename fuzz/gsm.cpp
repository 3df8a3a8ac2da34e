// The GSM stream decoders on any bytes, 8-bit and 16-bit, each on a fresh
// coder; the input also codes as 16-bit sound with the noise level of byte 0.
#include <gsm/gsm.h>

#include <cstdint>

#include "audio_compression.h"
#include "support/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t records = 0;
  for (size_t at = 0; at < size; at += data[at] == 0 ? 1 : 1 + kGsmFrameBytes) ++records;
  for (int sample_bytes : {1, 2}) {
    gsm coder = gsm_create();
    Bytes sound = AudioGsmDecode(coder, data, size, sample_bytes);
    gsm_destroy(coder);
    FUZZ_CHECK(sound.size() == records * kGsmFrameSamples * static_cast<size_t>(sample_bytes));
  }
  if (size == 0) return 0;
  gsm coder = gsm_create();
  Bytes stream = AudioGsmEncode(coder, data + 1, size - 1, 2, data[0]);
  gsm_destroy(coder);
  FUZZ_CHECK(stream.size() <= (size - 1) / 320 * (1 + kGsmFrameBytes));
  return 0;
}
