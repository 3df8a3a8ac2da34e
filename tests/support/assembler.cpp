/*
 * Turns tables of instructions into code bytes, and the bytes into function values on a machine's
 * stack. PushFunction hands what Assemble lays out to PushFunctionBytes, which pushes the parts
 * that BuildFunctionValue takes. Define then pulls the finished value into a label. The labels a
 * function refers to must already be in its Program.
 */
#include "assembler.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kernel/compiler/coder.h"
#include "kernel/toplevel/registration.h"

Ins PushFloat(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return {OpPushFloat, bits};
}

Ins PushString(const std::string& bytes) { return {OpPushString, 0, bytes}; }

namespace {

// Must agree with what Assemble writes, or jump offsets go wrong: a string of 2 bytes takes 1 + 4
// + 2 = 7.
int32_t InstructionSize(const Ins& i) {
  OperandKind kind = OpcodeOperand(i.op);
  switch (kind) {
    case OperandNone: return 1;
    case OperandByte: return 2;
    case OperandShort: return 3;
    case OperandBytes: return 5 + static_cast<int32_t>(i.bytes.size());
    default: return 5;
  }
}

void Put(std::vector<uint8_t>* out, uint32_t v, int bytes) {
  // Lowest byte first: 0x1234 in two bytes is 34 12.
  for (int k = 0; k < bytes; k++) out->push_back(static_cast<uint8_t>(v >> (8 * k)));
}

}  // namespace

std::vector<uint8_t> Assemble(const std::vector<Ins>& code) {
  // The offsets are worked out before any byte is written because a jump may go forward. Sizes 1,
  // 5, 1 give offsets 0, 1, 6, so a jump to index 2 is written as 6.
  std::vector<uint32_t> offsets;
  uint32_t offset = 0;
  for (const Ins& i : code) {
    offsets.push_back(offset);
    offset += InstructionSize(i);
  }
  std::vector<uint8_t> out;
  for (const Ins& i : code) {
    out.push_back(i.op);
    uint32_t arg = static_cast<uint32_t>(i.arg);
    switch (OpcodeOperand(i.op)) {
      case OperandNone: break;
      case OperandByte: Put(&out, arg, 1); break;
      case OperandShort: Put(&out, arg, 2); break;
      case OperandTarget:
        // An index outside the list, its length included, is written as it stands instead of being
        // turned into an offset.
        Put(&out, i.arg >= 0 && i.arg < static_cast<int64_t>(offsets.size()) ? offsets[i.arg] : arg, 4);
        break;
      case OperandBytes:
        Put(&out, static_cast<uint32_t>(i.bytes.size()), 4);
        out.insert(out.end(), i.bytes.begin(), i.bytes.end());
        break;
      default: Put(&out, arg, 4); break;
    }
  }
  return out;
}

std::vector<Ins> After(std::vector<Ins> prefix, const std::vector<Ins>& body) {
  int64_t shift = static_cast<int64_t>(prefix.size());
  for (Ins i : body) {
    // The body's targets count from its own start: after a prefix of 4, target 2 becomes 6. The
    // prefix's targets stay.
    if (OpcodeOperand(i.op) == OperandTarget) i.arg += shift;
    prefix.push_back(i);
  }
  return prefix;
}

Program::Program(Machine* m, const std::vector<std::string>& labels) : m_(m) {
  EXPECT_EQ(StackPush(m, kNil), 0);
  slot_ = StackGetTop(m);
  for (const std::string& name : labels) {
    EXPECT_EQ(LabelAdd(m, slot_, name.c_str(), KindVariable), 0);
    BlockSetField(m, Label(name), LabelValue, kNil);
  }
}

int32_t Program::Label(const std::string& name) const {
  int32_t b = LabelFind(m_, StackGetAt(m_, slot_, 0), name.c_str());
  EXPECT_GE(b, 0) << name;
  return b;
}

void Program::PushFunction(int32_t arity, int32_t locals, const std::vector<Ins>& code,
                           const std::vector<std::string>& globals) {
  PushFunctionBytes(arity, locals, Assemble(code), globals);
}

void Program::PushFunctionBytes(int32_t arity, int32_t locals, const std::vector<uint8_t>& bytes,
                                const std::vector<std::string>& globals) {
  int32_t n = static_cast<int32_t>(bytes.size());
  int32_t code = BlockAllocZero(m_, (n + 3) / 4, kRawBlock);
  ASSERT_GE(code, 0);
  std::memcpy(BlockData(m_, code), bytes.data(), bytes.size());
  // Pushed before the table is allocated: a collection there can move the block, and only the
  // reference on the stack follows it.
  ASSERT_EQ(StackPush(m_, RefValue(code)), 0);
  Value refs = kNil;
  if (!globals.empty()) {
    int32_t table = BlockAllocZero(m_, static_cast<int32_t>(globals.size()), kTuple);
    ASSERT_GE(table, 0);
    // The labels are looked up after the table's allocation, which may have moved their blocks.
    for (size_t i = 0; i < globals.size(); i++)
      BlockSetField(m_, table, static_cast<int32_t>(i), RefValue(Label(globals[i])));
    refs = RefValue(table);
  }
  ASSERT_EQ(StackPush(m_, refs), 0);
  ASSERT_EQ(BuildFunctionValue(m_, arity, locals), 0);
}

void Program::Define(const std::string& name) { BlockSetField(m_, Label(name), LabelValue, StackPull(m_)); }

Value Program::Get(const std::string& name) const { return BlockGetField(m_, Label(name), LabelValue); }

void PushNative(Machine* m, NativeFunction f, int32_t arity) {
  const NativeRecord record[] = {{"native", arity, f, nullptr}};
  ASSERT_EQ(StackPush(m, kNil), 0);
  ASSERT_EQ(PackageRegisterRecords(m, "natives", 1, record), 0);
  Value package = BlockGetField(m, RefBlock(StackPeek(m, 0)), 0);
  Value label = BlockGetField(m, RefBlock(package), PackageLabels);
  // Overwrites the slot that held the environment, so one word is left in all.
  StackPoke(m, 0, BlockGetField(m, RefBlock(label), LabelValue));
}
