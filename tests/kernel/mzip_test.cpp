/*
 * Runs the natives mzip, munzip, zip and unzip on a test machine and checks their results, their
 * log messages and what they refuse. Inputs come from constants or from a seeded generator, go
 * through Run as machine strings and come back as optional byte strings, where nullopt stands for
 * nil. Packed texts are compared with reference data where there is some, then unpacked and
 * compared with the input. Damaged texts have to give nil, and the log is checked for the message
 * that belongs to the kind of damage.
 */
#include "kernel/toplevel/mzip.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "kernel/core_settings.h"
#include "kernel/log.h"
#include "kernel/toplevel/baselib.h"
#include "support/log_capture.h"
#include "support/native_call.h"

namespace {

struct SmallCase {
  std::string_view input;
  std::string_view text;
};

// Long inputs are kept as generator arguments and their expected texts as a length and a hash, so
// a mismatch shows that the text differs but not where.
struct GeneratedCase {
  uint32_t seed;
  int32_t length;
  int alphabet;
  size_t text_length;
  uint64_t hash;
};

#include "mzip_reference.inc"

// The reference generator's texts: a 32-bit LCG, bits 16 to 23, either as
// bytes or mapped onto the first `alphabet` letters.
std::string Generate(uint32_t seed, int32_t length, int alphabet) {
  std::string out;
  uint32_t x = seed;
  for (int32_t i = 0; i < length; i++) {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. With seed 1 the first
    // x is 1103527590, bits 16 to 23 are 198, and for an alphabet of 8 the letter is 'a' + 198 % 8
    // = 'g'.
    x = x * 1103515245u + 12345u;
    uint32_t b = (x >> 16) & 0xff;
    out += static_cast<char>(alphabet == 256 ? b : 'a' + b % static_cast<uint32_t>(alphabet));
  }
  return out;
}

uint64_t Fnv1a(std::string_view data) {
  uint64_t h = 0xcbf29ce484222325ull;
  // The loop variable has to be unsigned: a negative char would be sign-extended and flip the
  // upper bits of h for bytes from 0x80 on.
  for (unsigned char c : data) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

// The stated length is written low byte first and is independent of the payload, so a test can
// state a wrong one. 5000 is 0x1388 and becomes the bytes 88 13 00 00.
std::string Zipped(std::string_view payload, uint32_t stated) {
  std::string text = "_ZIP";
  for (int i = 0; i < 4; i++) text += static_cast<char>(stated >> (8 * i));
  return text.append(payload);
}

class Compression : public NativeTest {
 protected:
  // Nil maps to nullopt both ways, so a refusal compares unequal to an empty result.
  std::optional<std::string> Run(NativeFunction f, std::optional<std::string_view> arg) {
    Value v = CallNative(m, f, {arg ? Arg(std::string(*arg)) : kNilArg});
    if (v == kNil) return std::nullopt;
    return StringBytes(m, v);
  }
  void ExpectMunzipRestores(std::string_view input) {
    std::optional<std::string> text = Run(Native_mzip, input);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(Run(Native_munzip, *text), input) << input.size() << " bytes";
  }
};
INSTANTIATE_NATIVE_TEST(Compression);

}  // namespace

TEST_P(Compression, MzipCodesAsTheReferenceModel) {
  for (const SmallCase& c : kSmallCases) {
    EXPECT_EQ(Run(Native_mzip, c.input), c.text) << c.input.substr(0, 30);
    EXPECT_EQ(Run(Native_munzip, c.text), c.input);
  }
  for (const GeneratedCase& c : kGeneratedCases) {
    std::string input = Generate(c.seed, c.length, c.alphabet);
    std::optional<std::string> text = Run(Native_mzip, input);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->size(), c.text_length) << c.seed;
    EXPECT_EQ(Fnv1a(*text), c.hash) << c.seed;
    EXPECT_EQ(Run(Native_munzip, *text), input) << c.seed;
  }
}

TEST_P(Compression, MunzipRestoresEveryText) {
  std::string all_bytes;
  // 7 and 256 have no common factor, so each run of 256 bytes holds every byte value once, in
  // steps of 7.
  for (int i = 0; i < 256 * 40; i++) all_bytes += static_cast<char>(i * 7 % 256);
  for (std::string_view input : {std::string_view(""), std::string_view("x"), std::string_view("\0\0\0\0\0\0\0\0\0", 9),
                                 std::string_view(all_bytes)})
    ExpectMunzipRestores(input);
  // Stream lengths around the break-even point with the stored form.
  for (int32_t n = 1; n < 60; n++) ExpectMunzipRestores(Generate(9, n, 2));
  ExpectMunzipRestores(Generate(2, kFillsDictionaryLength, 8));
  ExpectMunzipRestores(Generate(2, kFillsDictionaryLength + 1, 8));
}

TEST_P(Compression, MzipLogsTheCrunchingResult) {
  LogCapture log;
  Run(Native_mzip, "abc");
  Run(Native_mzip, "TOBEORNOTTOBEORTOBEORNOT");
  EXPECT_TRUE(log.contains("crunching result :5/3\n")) << log.all();
  EXPECT_TRUE(log.contains("crunching result :20/24\n")) << log.all();
  EXPECT_EQ(Run(Native_mzip, std::nullopt), std::nullopt);
}

// Codes start nine bits wide, high bit first. The bytes 96 00 begin with 100101100, which is 300;
// 30 c0 c0 begins with 001100001 and 100000011, which are 97 ('a') and 259.
TEST_P(Compression, MunzipRefusesDamagedTexts) {
  std::string coded = *Run(Native_mzip, Generate(2, 200000, 8));
  std::string full = *Run(Native_mzip, Generate(2, kFillsDictionaryLength, 8));
  std::string_view cases[] = {
      "",
      "Mzi",
      "Xzip",
      "MZIP",
      "mZip",
      std::string_view(coded).substr(0, 4),                 // no end code at all
      std::string_view(coded).substr(0, coded.size() - 1),  // the end code cut
      std::string_view(coded).substr(0, coded.size() / 2),
      // The dictionary is full when the input runs out.
      std::string_view(full).substr(0, full.size() - 1),
  };
  for (std::string_view text : cases) {
    LogCapture log;
    EXPECT_EQ(Run(Native_munzip, text), std::nullopt) << text.size() << " bytes";
    EXPECT_TRUE(log.contains("error on decrunching\n")) << text.size() << " bytes";
  }
  // Codes that name no entry: 511 and 300 first, then 'a' and 259.
  for (std::string_view body : {std::string_view("\xff\xff\xff\xff"), std::string_view("\x96\x00\x00\x00", 4),
                                std::string_view("\x30\xc0\xc0\x00", 4)})
    EXPECT_EQ(Run(Native_munzip, "Mzip" + std::string(body)), std::nullopt);
  EXPECT_EQ(Run(Native_munzip, std::nullopt), std::nullopt);
  // The lower-case m marks the stored form: what follows the four letters is returned as it is,
  // including the zero byte, so 11 bytes give 7.
  EXPECT_EQ(Run(Native_munzip, std::string_view("mzip\0stored", 11)), std::string_view("\0stored", 7));
}

TEST_P(Compression, MunzipRefusesAnExpansionBeyondTheHeapLimit) {
  std::string text = *Run(Native_mzip, std::string(3 << 20, '\0'));
  // The packed text has to be small itself, so that the refusal below comes from the 3 MiB result
  // and not from the size of the argument.
  ASSERT_LT(text.size(), 10000u);
  int32_t saved = CoreConfig().memory_max_words;
  // The setting outlives this test, so no ASSERT may stand between here and the line that puts the
  // saved value back.
  CoreConfig().memory_max_words = 2 * kHeapStep;
  LogCapture log;
  EXPECT_EQ(Run(Native_munzip, text), std::nullopt);
  CoreConfig().memory_max_words = saved;
  EXPECT_TRUE(log.contains("error on decrunching\n"));
}

TEST_P(Compression, UnzipRestoresZip) {
  std::string binary = Generate(4, 5000, 256);
  std::string text_of_two_letters = Generate(5, 300000, 2);
  for (std::string_view input : {std::string_view(""), std::string_view("a"), std::string_view("a\0b\0", 4),
                                 std::string_view(binary), std::string_view(text_of_two_letters)}) {
    LogCapture log;
    std::optional<std::string> text = Run(Native_zip, input);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->substr(0, 4), "_ZIP");
    // Zipped with an empty payload is just the header; from offset 4 on it is the four length
    // bytes.
    EXPECT_EQ(text->substr(4, 4), Zipped("", static_cast<uint32_t>(input.size())).substr(4));
    EXPECT_EQ(Run(Native_unzip, *text), input);
    char expected[80];
    // Both messages give the size of the result first and that of the argument second. The packed
    // size includes the eight header bytes.
    std::snprintf(expected, sizeof expected, "zip %zu/%zu\n", text->size(), input.size());
    EXPECT_TRUE(log.contains(expected)) << log.all();
    std::snprintf(expected, sizeof expected, "unzip %zu/%zu\n", input.size(), text->size());
    EXPECT_TRUE(log.contains(expected)) << log.all();
  }
  EXPECT_EQ(Run(Native_zip, std::nullopt), std::nullopt);
}

// The text is a constant and not the output of Native_zip, so a mistake shared by both natives
// can't cancel out here.
TEST_P(Compression, UnzipReadsAForeignStream) { EXPECT_EQ(Run(Native_unzip, kForeignZip), kForeignZipPlain); }

TEST_P(Compression, UnzipRefusesDamagedTexts) {
  // The first eight bytes are the mark and the stated length; Zipped puts new ones in front of the
  // bare stream.
  std::string_view stream = kForeignZip.substr(8);
  uint32_t size = static_cast<uint32_t>(kForeignZipPlain.size());
  std::string damaged(stream);
  damaged[4] ^= 0x55;
  struct Case {
    std::optional<std::string> text;
    const char* log;  // nullptr: no message of its own
  } cases[] = {
      {std::nullopt, nullptr},
      {std::string("_ZIP\x01\x00\x00", 7), nullptr},
      {std::string("ABCD\x01\x00\x00\x00xx", 10), "not a zip file\n"},
      {Zipped(damaged, size), "unzip error -3\n"},
      {Zipped(stream.substr(0, stream.size() - 6), size), "unzip error -3\n"},
      {Zipped(stream, size - 1), "unzip error -5\n"},
      // Lengths no string could have: refused before any buffer is made.
      {Zipped(stream, 0xffffffffu), "unzip error -4\n"},
      {Zipped(stream, static_cast<uint32_t>(CoreConfig().memory_max_words) * 4u), "unzip error -4\n"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(Run(Native_unzip, c.text), std::nullopt) << (c.log ? c.log : "");
    if (c.log != nullptr) {
      EXPECT_TRUE(log.contains(c.log)) << log.all();
    } else {
      // Seven bytes are too short for the header and are refused silently, like nil. The word
      // looked for occurs in each of the messages listed above.
      EXPECT_FALSE(log.contains("zip")) << log.all();
    }
  }
  // A stated length above the real one only sizes the buffer.
  EXPECT_EQ(Run(Native_unzip, Zipped(stream, size + 1000)), kForeignZipPlain);
}
