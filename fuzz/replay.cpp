// Runs a fuzz target once on each file named, or on each file of each
// directory named, in name order: how CTest replays the committed corpus
// in builds without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  // Each input's heap is checked: a replay reports the input that broke it.
  setenv("VESK_FUZZ_CHECK_EVERY", "1", 0);
  std::set<fs::path> files;
  for (int i = 1; i < argc; i++) {
    fs::path p = argv[i];
    if (!fs::is_directory(p)) {
      files.insert(p);
      continue;
    }
    for (const fs::directory_entry& e : fs::directory_iterator(p))
      if (e.is_regular_file()) files.insert(e.path());
  }
  if (files.empty()) {
    std::fprintf(stderr, "replay: no input\n");
    return 2;
  }
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "replay: cannot read %s\n", f.c_str());
      return 2;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replay: %s\n", f.c_str());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::fprintf(stderr, "replay: %zu inputs\n", files.size());
  return 0;
}
