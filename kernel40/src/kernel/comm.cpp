#include "kernel/comm.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "kernel/natives.h"

namespace {

// Builds one frame: the text goes after two bytes kept for the length. A
// piece that would pass the frame's limit marks the message too big, and
// whatever follows it is dropped unseen.
class FrameWriter {
 public:
  bool full() const { return full_; }

  void Put(std::string_view bytes) {
    if (full_ || bytes.size() > static_cast<size_t>(kCommFrameMax - size_)) {
      full_ = true;
      return;
    }
    std::memcpy(frame_ + size_, bytes.data(), bytes.size());
    size_ += static_cast<int32_t>(bytes.size());
  }

  void PutInt(int32_t n) {
    char digits[12] = {' '};
    auto end = std::to_chars(digits + 1, digits + sizeof digits, static_cast<uint32_t>(n), 16).ptr;
    Put(std::string_view(digits, static_cast<size_t>(end - digits)));
  }

  void PutQuoted(std::string_view bytes) {
    std::string word = " ";
    AppendQuotedLiteral(&word, bytes);
    Put(word);
  }

  // Ends the text with its NUL and writes L; the empty frame when the
  // message was too big. Returns the frame's size in bytes.
  int32_t Finish() {
    Put(std::string_view("", 1));
    int32_t length = full_ ? 0 : size_ - 2;
    frame_[0] = static_cast<char>(length & 0xff);
    frame_[1] = static_cast<char>(length >> 8);
    return length + 2;
  }
  const char* frame() const { return frame_; }

 private:
  char frame_[kCommFrameMax];
  int32_t size_ = 2;
  bool full_ = false;
};

// A raw text's bytes; false unless v is one.
bool RawBytes(Machine* m, Value v, std::string_view* bytes) {
  if (!ValueIsRef(v) || BlockIsTuple(m, RefBlock(v))) return false;
  const char* data;
  int32_t length;
  StringGet(m, v, &data, &length);
  *bytes = std::string_view(data, static_cast<size_t>(length));
  return true;
}

// A Sold's bytes up to its NUL, never past its block.
bool SoldBytes(Machine* m, Value v, std::string_view* bytes) {
  if (!ValueIsRef(v) || BlockIsTuple(m, RefBlock(v))) return false;
  int32_t b = RefBlock(v);
  const char* data = SoldData(m, b);
  size_t room = static_cast<size_t>(BlockSize(m, b)) * 4;
  const void* nul = std::memchr(data, 0, room);
  *bytes = std::string_view(data, nul ? static_cast<size_t>(static_cast<const char*>(nul) - data) : room);
  return true;
}

// The descriptor's argument letters: pairs of a blank and I or S after the
// name part, which must be empty when the name comes as an argument.
bool DescriptorLetters(std::string_view descriptor, bool with_channel_name, std::string_view* name,
                       std::string_view* letters) {
  size_t start = std::min(descriptor.find(' '), descriptor.size());
  *name = descriptor.substr(0, start);
  *letters = descriptor.substr(start);
  if (with_channel_name && !name->empty()) return false;
  if (letters->size() % 2 != 0) return false;
  for (size_t i = 0; i < letters->size(); i += 2)
    if ((*letters)[i] != ' ' || ((*letters)[i + 1] != 'I' && (*letters)[i + 1] != 'S')) return false;
  return true;
}

// Writes the message of a checked descriptor; false when a field does not
// hold what its letter says.
bool WriteMessage(Machine* m, FrameWriter* w, std::string_view name, std::string_view letters, int32_t tuple) {
  w->Put(name);
  for (size_t i = 0; i * 2 < letters.size() && !w->full(); i++) {
    Value v = BlockGetField(m, tuple, static_cast<int32_t>(i));
    std::string_view bytes;
    if (v == kNil) {
      w->Put(" NIL");
    } else if (letters[i * 2 + 1] == 'I') {
      if (ValueIsRef(v)) return false;
      w->PutInt(ValueInt(v));
    } else {
      if (!RawBytes(m, v, &bytes)) return false;
      w->PutQuoted(bytes);
    }
  }
  return true;
}

}  // namespace

void AppendQuotedLiteral(std::string* out, std::string_view bytes) {
  // Each escape replaces one byte, so no raw line feed or NUL reaches the
  // text.
  *out += '"';
  for (char c : bytes) {
    switch (c) {
      case '\0': *out += "\\z"; break;
      case '\n': *out += "\\n"; break;
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      default: *out += c;
    }
  }
  *out += '"';
}

int CommBuild(Machine* m, bool with_channel_name) {
  const int32_t nargs = with_channel_name ? 3 : 2;
  Value descriptor = StackPeek(m, 0);
  Value tuple = StackPeek(m, 1);
  Value channel_name = with_channel_name ? StackPeek(m, 2) : kNil;
  if (descriptor == kNil || tuple == kNil || (with_channel_name && channel_name == kNil))
    return NativeReturn(m, nargs, kNil);

  // The compiler makes the descriptor and types the operands: anything else
  // is a fault of the kernel's own.
  auto fault = [&] {
    NativeReturn(m, nargs, kNil);
    return ERROR_AT_LINE(ErrSyntax);
  };
  std::string_view text, name, letters;
  if (!SoldBytes(m, descriptor, &text) || !DescriptorLetters(text, with_channel_name, &name, &letters)) return fault();
  if (!ValueIsRef(tuple) || !BlockIsTuple(m, RefBlock(tuple)) ||
      BlockSize(m, RefBlock(tuple)) < static_cast<int32_t>(letters.size() / 2))
    return fault();
  if (with_channel_name && !RawBytes(m, channel_name, &name)) return fault();
  // A name holding a line break or a NUL would make the frame run some
  // other command, or part of one: it names no command at all. (One pass
  // over the bytes: find_first_of calls the library once a byte.)
  if (std::any_of(name.begin(), name.end(), [](char c) { return c == '\n' || c == '\0'; }))
    return NativeReturn(m, nargs, kNil);
  // Nor may a script send a system message: peers route those to the
  // kernel (proxy credentials).
  if (!name.empty() && name[0] == '@') return NativeReturn(m, nargs, kNil);

  FrameWriter w;
  if (!WriteMessage(m, &w, name, letters, RefBlock(tuple))) return fault();
  int32_t size = w.Finish();
  int32_t words = (size + 3) / 4;
  int32_t b = BlockAlloc(m, words, kRawBlock);
  if (b < 0) {
    NativeReturn(m, nargs, kNil);
    return ErrMemory;
  }
  BlockSetField(m, b, words - 1, 0);
  std::memcpy(BlockData(m, b), w.frame(), static_cast<size_t>(size));
  return NativeReturn(m, nargs, RefValue(b));
}

int32_t CommLength(Machine* m, Value v) {
  if (!ValueIsRef(v)) return -1;
  int32_t b = RefBlock(v);
  int32_t room = BlockSize(m, b) * 4 - 2;
  if (room < 0) return 0;
  const uint8_t* frame = BlockData(m, b);
  int32_t length = frame[0] | (frame[1] << 8);
  return length < room ? length : room;
}

int Native_mkscript(Machine* m) {
  int32_t length = CommLength(m, StackPeek(m, 0));
  if (length <= 0) return NativeReturn(m, 1, kNil);
  int32_t b = StringAlloc(m, length);
  if (b < 0) return ErrMemory;
  char* out = StringData(m, b);
  std::memcpy(out, BlockData(m, RefBlock(StackPeek(m, 0))) + 2, static_cast<size_t>(length) - 1);
  out[length - 1] = '\n';
  return NativeReturn(m, 1, RefValue(b));
}

int Native__isCommTooBig(Machine* m) {
  int32_t length = CommLength(m, StackPeek(m, 0));
  return NativeReturn(m, 1, length < 0 ? kNil : IntValue(length == 0));
}
