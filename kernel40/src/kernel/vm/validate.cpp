#include "kernel/vm/validate.h"

#include <algorithm>

#include "kernel/vm/opcodes.h"

namespace {

// Passes of the need analysis: a loop that pops more than it pushes never
// settles, one pass for each level of loops within loops does.
constexpr int32_t kPassLimit = 256;
// Deeper needs are refused.
constexpr int32_t kNeedLimit = 4096;

// How an instruction uses the evaluation stack: the words it reads, and the
// words it leaves minus those. A call's net depends on its callee, so the
// interpreter checks the depth where one returns.
struct Effect {
  int32_t pops;
  int32_t net;
  enum Flow { Next, Jump, Branch, Call, Stop } flow;
};

Effect EffectOf(uint8_t op, uint32_t operand) {
  switch (op) {
    case OpDrop: return {1, -1, Effect::Next};
    case OpDup: return {1, 1, Effect::Next};
    case OpPushNil:
    case OpBreak:
    case OpPushString:
    case OpPushInt:
    case OpPushInt0:
    case OpPushInt1:
    case OpPushInt2:
    case OpPushByte:
    case OpPushFloat:
    case OpPushFloat0:
    case OpPushFloat1: return {0, 1, Effect::Next};
    case OpJump: return {0, 0, Effect::Jump};
    case OpJumpIfTrue:
    case OpJumpIfFalse: return {1, -1, Effect::Branch};
    // A nil function or tuple goes on at once with the two replaced by nil.
    case OpCallTuple: return {2, -1, Effect::Call};
    case OpCall:
    case OpTailCall: return {1, 0, Effect::Call};
    case OpReturn: return {1, 0, Effect::Stop};
    case OpAddLocFail:
    case OpRemLocFail: return {0, 0, Effect::Stop};
    case OpMakeTuple: return {static_cast<int32_t>(operand), 1 - static_cast<int32_t>(operand), Effect::Next};
    case OpMakeTuple1:
    case OpArraySize:
    case OpAssert:
    case OpIncrement:
    case OpDecrement:
    case OpNeg:
    case OpNot:
    case OpLogicalNot:
    case OpIntToFloat:
    case OpFloatToInt:
    case OpNegF: return {1, 0, Effect::Next};
    case OpArrayCheck: return {2, 0, Effect::Next};
    case OpArraySet: return {3, -2, Effect::Next};
    case OpMakeCommVar: return {3, -2, Effect::Next};
    case OpBind:
    case OpMakeArray:
    case OpArrayGet:
    case OpCons:
    case OpMakeComm: return {2, -1, Effect::Next};
    default: break;
  }
  if (op >= OpPushLocal && op < OpStoreLocal) return {0, 1, Effect::Next};
  if (op >= OpStoreLocal && op < OpPushGlobal) return {1, 0, Effect::Next};
  if (op >= OpPushGlobal && op < OpStoreGlobal) return {0, 1, Effect::Next};
  if (op >= OpStoreGlobal && op < OpMakeArray) return {1, 0, Effect::Next};
  if (op >= OpGetField && op < OpSetField) return {1, 0, Effect::Next};
  if (op >= OpSetField && op < OpPushInt) return {2, -1, Effect::Next};
  // The binary operators.
  if ((op >= OpAdd && op <= OpLogicalOr) || (op >= OpAddF && op <= OpGeF)) return {2, -1, Effect::Next};
  return {0, 0, Effect::Next};  // the nops
}

uint32_t OperandSize(OperandKind kind) {
  switch (kind) {
    case OperandNone: return 0;
    case OperandByte: return 1;
    case OperandShort: return 2;
    default: return 4;
  }
}

uint32_t ReadOperand(const uint8_t* p, uint32_t bytes) {
  uint32_t v = 0;
  for (uint32_t i = bytes; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

// Counts the local or global that the instruction uses, if any.
void NoteAccess(uint8_t op, uint32_t operand, CodeFacts& facts) {
  auto number = [&](uint8_t long_form) {
    return op == long_form ? operand : static_cast<uint32_t>(op - long_form - 1);
  };
  if (op >= OpPushLocal && op < OpPushGlobal) {
    uint32_t n = number(op < OpStoreLocal ? OpPushLocal : OpStoreLocal);
    if (static_cast<int32_t>(n) + 1 > facts.locals) facts.locals = static_cast<int32_t>(n) + 1;
  } else if (op >= OpPushGlobal && op < OpMakeArray) {
    uint32_t n = number(op < OpStoreGlobal ? OpPushGlobal : OpStoreGlobal);
    if (static_cast<int32_t>(n) + 1 > facts.globals) facts.globals = static_cast<int32_t>(n) + 1;
  }
}

struct Decoded {
  Effect effect;
  uint32_t size;
  uint32_t target;
};

}  // namespace

CodeFacts ValidateCode(const uint8_t* code, size_t length) {
  CodeFacts facts;
  auto refuse = [&](const char* why) {
    facts.refusal = why;
    facts.need.clear();
    return facts;
  };
  if (length == 0 || length >= (size_t{1} << 31)) return refuse("no code");
  // Reachable instructions, from 0 along every way execution can take.
  std::vector<Decoded> at(length);
  std::vector<uint8_t> kind(length, 0);  // 1 starts an instruction, 2 lies inside one
  std::vector<uint32_t> work = {0};
  std::vector<uint32_t> starts;
  while (!work.empty()) {
    uint32_t pc = work.back();
    work.pop_back();
    if (kind[pc] == 1) continue;
    kind[pc] = 1;
    starts.push_back(pc);
    uint8_t op = code[pc];
    OperandKind operand_kind = OpcodeOperand(op);
    uint32_t operand_bytes = OperandSize(operand_kind);
    if (operand_bytes > length - pc - 1) return refuse("operand past the end of the code");
    uint32_t operand = ReadOperand(code + pc + 1, operand_bytes);
    uint32_t size = 1 + operand_bytes;
    if (operand_kind == OperandBytes) {
      if (operand > length - pc - size) return refuse("string past the end of the code");
      size += operand;
    }
    Decoded d{EffectOf(op, operand), size, operand};
    at[pc] = d;
    NoteAccess(op, operand, facts);
    if (d.effect.flow == Effect::Jump || d.effect.flow == Effect::Branch) {
      if (operand >= length) return refuse("jump target outside the code");
      work.push_back(operand);
    }
    if (d.effect.flow != Effect::Jump && d.effect.flow != Effect::Stop) {
      if (size >= length - pc) return refuse("runs off the end of the code");
      work.push_back(pc + size);
    }
  }
  std::sort(starts.begin(), starts.end());
  for (uint32_t pc : starts)
    for (uint32_t i = 1; i < at[pc].size; i++) {
      if (kind[pc + i] == 1) return refuse("jump into an instruction");
      kind[pc + i] = 2;
    }

  // Needs, backward to a fixed point. A call
  // checks the depth its callee will leave against the need after it, so no
  // need crosses a call backward, but the tuple call's nil case, which goes
  // on at once.
  facts.need.assign(length, kNoInstruction);
  for (uint32_t pc : starts) facts.need[pc] = 0;
  for (int32_t pass = 0, changed = 1; changed; pass++) {
    if (pass == kPassLimit) return refuse("stack needs do not settle");
    changed = 0;
    for (size_t k = starts.size(); k-- > 0;) {
      uint32_t pc = starts[k];
      const Decoded& d = at[pc];
      int32_t need = d.effect.pops;
      auto after = [&](uint32_t next) {
        int32_t n = facts.need[next] - d.effect.net;
        if (n > need) need = n;
      };
      switch (d.effect.flow) {
        case Effect::Next: after(pc + d.size); break;
        case Effect::Jump: after(d.target); break;
        case Effect::Branch:
          after(d.target);
          after(pc + d.size);
          break;
        case Effect::Call:
          if (code[pc] == OpCallTuple) after(pc + d.size);
          break;
        case Effect::Stop: break;
      }
      if (need > kNeedLimit) return refuse("evaluation stack needed too deep");
      if (need != facts.need[pc]) {
        facts.need[pc] = static_cast<uint16_t>(need);
        changed = 1;
      }
    }
  }
  if (facts.need[0] != 0) return refuse("pops below the evaluation stack");
  return facts;
}
