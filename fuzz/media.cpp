// A media file as the player opens it: the demuxers of the whitelist, the
// decoders, a seek and the scaling of every picture. The input is written
// to a file first, since only files open.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/media/media_file.h"
#include "support/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/vesk-fuzz-media-" + std::to_string(getpid());
  FILE* f = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::string error;
  std::unique_ptr<MediaFile> file = MediaFile::Open(path, &error);
  if (file) {
    FUZZ_CHECK(file->info().has_video || file->info().has_audio);
    MediaScaler scaler;
    std::vector<uint32_t> pixels(16 * 12);
    for (int round = 0; round < 2; round++) {
      // A bounded number of items: a small file may still claim hours.
      for (int i = 0; i < 64; i++) {
        MediaFile::Item item = file->Next();
        if (item == MediaFile::Item::kEnd) break;
        if (item == MediaFile::Item::kPicture)
          scaler.Scale(*file->picture(), {1, 1, 1 << 20, 1 << 20}, pixels.data(), 16, 12, 16);
        if (item == MediaFile::Item::kSound) FUZZ_CHECK(file->sound().size() % file->info().channels == 0);
      }
      file->Seek(0);
    }
  } else {
    FUZZ_CHECK(!error.empty());
  }
  std::remove(path.c_str());
  return 0;
}
