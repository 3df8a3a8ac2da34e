/*
 * Passes whole buffers to zlib and returns its result codes unchanged.
 */
#include "platform/zip/zip.h"

#include <zlib.h>

// Callers compare zlib's raw results with these constants, so the values must match.
static_assert(kZipOk == Z_OK && kZipMemoryError == Z_MEM_ERROR);

uint64_t ZipBound(uint64_t length) { return compressBound(static_cast<uLong>(length)); }

int ZipCompress(uint8_t* out, uint64_t* out_length, const uint8_t* in, uint64_t length) {
  // zlib needs its own length type, whose width can differ from uint64_t, hence the local copy.
  uLongf written = static_cast<uLongf>(*out_length);
  int z = compress(out, &written, in, static_cast<uLong>(length));
  *out_length = written;
  return z;
}

int ZipUncompress(uint8_t* out, uint64_t* out_length, const uint8_t* in, uint64_t length) {
  uLongf written = static_cast<uLongf>(*out_length);
  int z = uncompress(out, &written, in, static_cast<uLong>(length));
  *out_length = written;
  return z;
}
