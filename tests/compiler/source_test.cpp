/*
 * Writes small package files to a temporary directory, loads them into fresh compile contexts and
 * compares the text the scanner ends up with, and whether the file counted as encoded. A file can
 * be plain, enciphered behind a four-byte signature, stored as byte differences after a leading
 * zero, or changed first by a chain of codecs. The codec table, the package key and the globals
 * that the test codecs use outlive a single test. The fixture therefore resets the first two, and
 * tests that read or depend on the recorded calls clear them first.
 */
#include "kernel/compiler/source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kernel/core_settings.h"
#include "win/codec_library.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::string;

struct ContextDeleter {
  void operator()(CompileContext* c) const { CompileContextFree(c); }
};
using Context = std::unique_ptr<CompileContext, ContextDeleter>;

// Gives each test an empty directory and an empty codec table, and takes both away afterwards.
class SourceFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test programs that run side by side out of each other's files.
    dir_ = fs::temp_directory_path() / ("vesk-source-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    CodecClearAll();
  }
  void TearDown() override {
    CodecClearAll();
    // Puts the default key back. Without it, a test that sets its own key would make later
    // enciphered files come out as garbage.
    std::memcpy(CoreConfig().package_key, CoreSettings{}.package_key, sizeof CoreConfig().package_key);
    fs::remove_all(dir_);
  }

  std::string Write(const Bytes& bytes, const char* name = "p.pkg") {
    std::string path = (dir_ / name).string();
    // The stream is a temporary and closes at the end of this statement, so the bytes are in the
    // file before the path is returned. Binary mode keeps line ends and zeros as they are.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  static Bytes ReadBack(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // The scanner's text and whether the loader would call it encoded.
  struct Loaded {
    int rc;
    std::string text;
    bool encoded;
  };
  static Loaded Load(const std::string& path) {
    Context c(CompileContextNew());
    int rc = SourceLoadFile(c.get(), path.c_str());
    // A failed load returns before the scanner is looked at, so its text is read only when the
    // load succeeded.
    if (rc != 0) return {rc, "", false};
    // The text is copied into a string here because the context is freed on return.
    return {rc, c->scanner.text, c->encoded};
  }

  // Runs the shipped tool; its output file's bytes.
  Bytes Encipher(const Bytes& text, const std::string& key_option = "") {
    // Both names differ from the default of Write, so a test can encipher a text and write its own
    // package without one overwriting the other.
    std::string in = Write(text, "plain.pkg"), out = (dir_ / "enciphered.pkg").string();
    std::string command = std::string(VESK_ENCIPHER) + " " + key_option + " " + in + " " + out;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadBack(out);
  }

  fs::path dir_;
};

// The file is a counted string, so it can hold zeros that a plain literal would end at.
struct FormCase {
  const char* name;
  Bytes file;
  std::string text;
  bool encoded;
};

class SourceForms : public SourceFiles, public testing::WithParamInterface<FormCase> {};

TEST_P(SourceForms, FileGivesText) {
  const FormCase& f = GetParam();
  Loaded l = Load(Write(f.file));
  ASSERT_EQ(l.rc, 0);
  EXPECT_EQ(l.text, f.text);
  EXPECT_EQ(l.encoded, f.encoded);
}

// A leading zero marks differences: the second byte is the starting value, and each later byte
// gives its distance from the one before. For 00 41 82 c4 that is 41 and 42, "AB". The subtraction
// wraps, so 31 less f0 is 41, an A. Two equal bytes give a zero, which ends the text. The
// signature needs all four bytes and turns into four blanks; three of them are plain text.
INSTANTIATE_TEST_SUITE_P(Forms, SourceForms,
                         testing::Values(FormCase{"Empty", "", "", false},
                                         FormCase{"Plain", "fun main()=0;;\n", "fun main()=0;;\n", false},
                                         FormCase{"OneByte", "x", "x", false},
                                         FormCase{"PlainEndsAtNul", Bytes("ab\0cd", 5), "ab", false},
                                         FormCase{"ShortOfSignature", "\x01\x02\x03", "\x01\x02\x03", false},
                                         FormCase{"SignatureAlone", "\x01\x02\x03\x04", "    ", true},
                                         FormCase{"DifferenceOneByte", Bytes(1, '\0'), "", true},
                                         FormCase{"DifferenceTwoBytes", Bytes("\0A", 2), "", true},
                                         FormCase{"Difference", Bytes("\0\x41\x82\xc4", 4), "AB", true},
                                         FormCase{"DifferenceWraps", Bytes("\0\xf0\x31", 3), "A", true},
                                         FormCase{"DifferenceEndsAtNul", Bytes("\0\x41\x41\x42", 4), "", true}),
                         [](const testing::TestParamInfo<FormCase>& i) { return i.param.name; });

TEST_F(SourceFiles, MissingFileOrDirectoryDoesNotLoad) {
  EXPECT_EQ(Load((dir_ / "absent.pkg").string()).rc, -1);
  EXPECT_EQ(Load(dir_.string()).rc, -1);
}

TEST_F(SourceFiles, ShiftsAreArithmeticAndTheKeyChainsOnPlainWords) {
  // Two blocks of "fun main()=0;;\n" and a NUL under the default key, from a
  // reference implementation written apart from the kernel's.
  const unsigned char cipher[] = {0x01, 0x02, 0x03, 0x04, 0x32, 0x12, 0xae, 0x56, 0xe4, 0xde,
                                  0x33, 0x43, 0x19, 0xcc, 0xb4, 0xb5, 0x64, 0x01, 0x61, 0x36};
  Loaded l = Load(Write(Bytes(reinterpret_cast<const char*>(cipher), sizeof cipher)));
  // The signature's place is kept as blanks, so offsets in the text match offsets in the file. The
  // NUL that closes the second block ends the string.
  EXPECT_EQ(l.text, "    fun main()=0;;\n");
  EXPECT_TRUE(l.encoded);
}

TEST_F(SourceFiles, ToolRoundTripsEveryLength) {
  // Lengths around the 8-byte blocks; the tool pads the last one with zeros.
  for (size_t n : {0, 1, 7, 8, 9, 16, 17, 1000}) {
    Bytes text;
    // Runs through the codes 33 to 122, so no character is a zero that would end the text early.
    for (size_t i = 0; i < n; i++) text += static_cast<char>('!' + i % 90);
    Bytes file = Encipher(text);
    // The body is rounded up to whole blocks after the four signature bytes: 0 characters give 4
    // bytes, 1 gives 12, 9 give 20. The zero padding ends the loaded text at its old length.
    EXPECT_EQ(file.size(), 4 + (n + 7) / 8 * 8) << n;
    EXPECT_EQ(Load(Write(file)).text, "    " + text) << n;
  }
}

TEST_F(SourceFiles, KeyComesFromTheSetting) {
  const std::string text = "fun main()=_fooS \"keyed\";;\n";
  Bytes file = Encipher(text, "-k 1 80000000 deadbeef 7fffffff");
  // First loaded under the default key, to show that the option really changed the cipher and that
  // the match below comes from the setting.
  EXPECT_NE(Load(Write(file)).text, "    " + text);
  // The same four words as on the command line. Two of them have the top bit set, which would show
  // up a mistake in handling signs.
  const uint32_t key[4] = {1, 0x80000000, 0xdeadbeef, 0x7fffffff};
  std::memcpy(CoreConfig().package_key, key, sizeof key);
  EXPECT_EQ(Load(Write(file)).text, "    " + text);
}

TEST_F(SourceFiles, PartialLastBlockIsDecipheredZeroPaddedWithinTheFile) {
  // A body of 5 bytes: deciphered as the block of those bytes and 3 zeros,
  // of which only the 5 are kept.
  const Bytes body = "\x9a\x10\xff\x42\x07";
  Bytes padded = Bytes("\x01\x02\x03\x04", 4) + body + Bytes(3, '\0');
  PackageDecipher(padded.data(), static_cast<int32_t>(padded.size()), CoreConfig().package_key);

  // The two marks behind the 9 counted bytes must come through untouched. They also show that the
  // missing 3 bytes are taken as zeros and not read from what follows.
  Bytes file = Bytes("\x01\x02\x03\x04", 4) + body + "##";
  std::vector<char> buffer(file.begin(), file.end());
  PackageDecipher(buffer.data(), 9, CoreConfig().package_key);
  EXPECT_EQ(Bytes(buffer.data(), 9), padded.substr(0, 9));
  EXPECT_EQ(Bytes(buffer.data() + 9, 2), "##");

  // The loader's buffer holds exactly the file and its NUL.
  std::string text = padded.substr(0, 9);
  // The deciphered bytes may contain a zero, and the loaded text ends there, so the expectation is
  // cut at the same place.
  EXPECT_EQ(Load(Write(file.substr(0, 9))).text, text.substr(0, text.find('\0')));
}

// --- codecs -------------------------------------------------------------------

// Test codecs answer from these; each call is recorded.
struct CodecCall {
  int32_t capacity, length;
};
// Codecs are plain functions without a context argument, so globals are how a test tells them what
// to answer and learns how they were called.
std::vector<CodecCall> g_calls;
Bytes g_decoded;          // what a decoding codec produces
int32_t g_second_needed;  // what it answers as the new length

// Returning 0 means the data isn't for this codec, and the loader goes on to the next one.
int NoChange(char*, int32_t capacity, int32_t length, int32_t*) {
  g_calls.push_back({capacity, length});
  return 0;
}

// Asks for a buffer of the decoded size, then fills it.
int Grows(char* data, int32_t capacity, int32_t length, int32_t* needed) {
  g_calls.push_back({capacity, length});
  // Tells its first call from its second by the number of recorded calls, so the record must be
  // cleared before each load.
  if (g_calls.size() == 1) {
    *needed = static_cast<int32_t>(g_decoded.size());
    return -1;
  }
  // Limited to the capacity, so it never writes past the buffer even if the loader gave less than
  // was asked for.
  std::memcpy(data, g_decoded.data(), std::min<size_t>(g_decoded.size(), capacity));
  *needed = g_second_needed;
  return 1;
}

int AsksTwice(char*, int32_t capacity, int32_t length, int32_t* needed) {
  g_calls.push_back({capacity, length});
  *needed = capacity + 8;
  return -1;
}

int AsksLess(char* data, int32_t capacity, int32_t length, int32_t* needed) {
  g_calls.push_back({capacity, length});
  *needed = g_calls.size() == 1 ? 1 : 2;
  return g_calls.size() == 1 ? -1 : 1;
}

int Decodes(char* data, int32_t capacity, int32_t length, int32_t*) {
  g_calls.push_back({capacity, length});
  data[0] = 'X';
  // Any positive answer might mean decoded, and 7 checks one other than 1. The length isn't set,
  // so the original 6 bytes count.
  return 7;
}

struct CodecCase {
  const char* name;
  std::vector<CodecFunction> codecs;
  Bytes decoded;
  int32_t second_needed;
  std::string text;
  bool encoded;
  std::vector<CodecCall> calls;
};

class Codecs : public SourceFiles, public testing::WithParamInterface<CodecCase> {};

TEST_P(Codecs, ChainGivesText) {
  const CodecCase& k = GetParam();
  // Cleared before the load because Grows and AsksLess choose their answer by the number of calls
  // so far.
  g_calls.clear();
  g_decoded = k.decoded;
  g_second_needed = k.second_needed;
  for (CodecFunction f : k.codecs) ASSERT_EQ(CodecAdd(f), 0);
  Loaded l = Load(Write("abcdef"));
  ASSERT_EQ(l.rc, 0);
  EXPECT_EQ(l.text, k.text);
  EXPECT_EQ(l.encoded, k.encoded);
  // Fatal, since the loop below indexes both lists by the expected count.
  ASSERT_EQ(g_calls.size(), k.calls.size());
  for (size_t i = 0; i < k.calls.size(); i++) {
    EXPECT_EQ(g_calls[i].capacity, k.calls[i].capacity) << i;
    EXPECT_EQ(g_calls[i].length, k.calls[i].length) << i;
  }
}

const Bytes kLong = "fun main()=_fooS \"decoded\";;\n";
const int32_t kLongSize = static_cast<int32_t>(kLong.size());

// Each pair is the capacity and length of one call. A growing codec is called again with the
// larger buffer but the old length of 6. Its final length is held to the buffer: 1 << 30 becomes
// 10 and -3 becomes 0. Asking for 1 byte still gives room for all 6. Once a codec has decoded or
// asked twice, the next one isn't called.
INSTANTIATE_TEST_SUITE_P(
    Chains, Codecs,
    testing::Values(
        CodecCase{"NoneChanges", {NoChange, NoChange}, "", 0, "abcdef", false, {{6, 6}, {6, 6}}},
        CodecCase{"GrowsIntoALargerBuffer", {Grows, NoChange}, kLong, kLongSize, kLong, true, {{6, 6}, {kLongSize, 6}}},
        // A length beyond the buffer it was given ends at the buffer's end.
        CodecCase{"AnswersMoreThanItWasGiven", {Grows}, "0123456789", 1 << 30, "0123456789", true, {{6, 6}, {10, 6}}},
        CodecCase{"AnswersANegativeLength", {Grows}, "0123456789", -3, "", true, {{6, 6}, {10, 6}}},
        // A request smaller than the text still gets the whole text.
        CodecCase{"AsksForLessThanItHas", {AsksLess}, "", 0, "ab", true, {{6, 6}, {6, 6}}},
        CodecCase{"AsksTwice", {AsksTwice, NoChange}, "", 0, "abcdef", true, {{6, 6}, {14, 6}}},
        CodecCase{"FirstDecodingEndsTheChain", {Decodes, NoChange}, "", 0, "Xbcdef", true, {{6, 6}}}),
    [](const testing::TestParamInfo<CodecCase>& i) { return i.param.name; });

TEST_F(SourceFiles, CodecTableHoldsSixteen) {
  for (int i = 0; i < kCodecMax; i++) EXPECT_EQ(CodecAdd(NoChange), 0);
  // Had this one been added in spite of the refusal, the text below would begin with X.
  EXPECT_EQ(CodecAdd(Decodes), -1);
  g_calls.clear();
  Loaded l = Load(Write("abcdef"));
  EXPECT_EQ(l.text, "abcdef");
  EXPECT_EQ(g_calls.size(), static_cast<size_t>(kCodecMax));
}

TEST_F(SourceFiles, CodecOutputIsDecipheredAndUndifferenced) {
  const std::string text = "fun main()=0;;\n";
  for (const Bytes& decoded : {Encipher(text), Bytes("\0\x41\x82\xc4", 4)}) {
    g_calls.clear();
    g_decoded = decoded;
    g_second_needed = static_cast<int32_t>(decoded.size());
    CodecClearAll();
    CodecAdd(Grows);
    // A codec's output goes through the same steps as a file's bytes. The first byte tells the two
    // inputs apart: 1 starts the signature, 0 the differences.
    EXPECT_EQ(Load(Write("x")).text, decoded[0] == 1 ? "    " + text : "AB");
  }
}

TEST_F(SourceFiles, CodecLibraryIsLoadedByItsExport) {
  // Loading returns 0 whether or not a codec was found, so the unchanged text further down is what
  // shows that none was added.
  EXPECT_EQ(LoadCodecLibrary((dir_ / "absent.so").string().c_str()), 0);
  EXPECT_EQ(LoadCodecLibrary(VESK_PLATFORM_LIBRARY), 0);  // no "codec" export
  EXPECT_EQ(Load(Write("VXR13a")).text, "VXR13a");
  // A bare name is found in the current directory, as beside the program.
  fs::copy_file(VESK_SAMPLE_CODEC, dir_ / "here-codec.so");
  // The working directory belongs to the whole process, so it is saved here and put back before
  // the next load.
  fs::path here = fs::current_path();
  fs::current_path(dir_);
  EXPECT_EQ(LoadCodecLibrary("here-codec.so"), 0);
  fs::current_path(here);
  // After the four leading characters come pairs of a count and a letter: 3a, 1b and 9c. That
  // makes 13 characters out of a 10-byte file, so the codec has to ask for a larger buffer.
  Loaded grown = Load(Write("VXR13a1b9c"));
  EXPECT_EQ(grown.text, "aaabccccccccc");
  EXPECT_TRUE(grown.encoded);
  EXPECT_EQ(Load(Write("VXR11a1b")).text, "ab");    // decoded in place
  EXPECT_EQ(Load(Write("VXR1!a")).text, "VXR1!a");  // not its format
}

}  // namespace
