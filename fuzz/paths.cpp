// The interpreter's two paths on one program: the input becomes a few
// bytecode functions calling each other, natives that call script code,
// globals, tuples, arrays and floats. The program runs on the fast path
// and again with every function kept off it (on the checked path), with
// the same slice length and hook, and the two must agree in all a script
// sees: result, error code, messages, globals, stack height, slices, and
// the stack's height and top words at every slice's end. Not compared:
// where blocks lie (references are compared by what they hold), the
// numbers in the interpreter's fault messages, and runs that ran out of
// heap on either path (the fast path may allocate less). The checked run
// starts on a heap laid out as the fast run's, so that a shift, which
// takes a reference's word, makes the same integer in both while they
// allocate alike; a program with a shift is compared only before the
// slice at whose end the two heaps first end apart.
//
// Byte 0: bits 0-2 the slice length (kSliceLengths), 3-4 the argument of
// f0, 5-6 collector stress when both are clear, 7 the globals' first
// values. Then four bytes, one a function (f0 to f3): its arity (bits 0-1,
// modulo 3), locals (bits 2-3) and whether it starts with a base case
// (bit 4: if a CMP k then b, of arguments a and b). Then for each function
// its base case's bytes, a byte of its
// statement count (modulo 8), its statements and its end: each byte picks
// a form of a table, and the bytes after it the form's operands and
// parts. Every form keeps the evaluation stack's depth known, so that the
// programs validate; the code shapes are the code generator's, which the
// fused handlers run.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/collector.h"
#include "kernel/env.h"
#include "kernel/log.h"
#include "kernel/vm/interp.h"
#include "kernel/vm/validate.h"
#include "support/assembler.h"
#include "support/both_paths.h"
#include "support/fuzz_machine.h"
#include "support/log_capture.h"
#include "support/test_machine.h"

namespace {

// The whole slice a run takes is fast_path_test's.
constexpr int32_t kSliceLengths[] = {1, 2, 3, 7, 16, 61, 1000, 9973};
// Beyond these instructions in all a run ends at its next slice's end
// (fewer under collector stress).
constexpr int64_t kInstructionCap = 60000;
constexpr int64_t kStressedInstructionCap = 3000;
// Slices a run has at most, and the stack words at a slice's end that
// are compared (the top ones): the hook's work stays below the run's.
constexpr int64_t kSlicesMax = 2000;
constexpr int32_t kSliceWords = 24;
constexpr int kFunctions = 4;
// The reference table every function shares.
const std::vector<std::string> kGlobals = {"f0", "f1", "f2", "f3", "twice", "collect", "greedy", "v0", "v1"};
constexpr int kTwice = 4, kCollect = 5, kGreedy = 6, kVariable = 7;
constexpr int kNesting = 4;
constexpr size_t kTextMax = 4096;

// Collections a run's collect native makes at most: each costs as much as
// thousands of instructions.
constexpr int kCollectionsMax = 16;
int g_collections = 0;
int CollectingFew(Machine* m) { return g_collections++ < kCollectionsMax ? Collecting(m) : 0; }

const Value kInts[] = {IntValue(0), IntValue(1),          IntValue(-1),          IntValue(3),
                       IntValue(7), IntValue(0x3fffffff), IntValue(-0x40000000), IntValue(100)};
const float kFloats[] = {0.5f, -2.5f, 3.0f, 1e30f, -0.0f, __builtin_nanf(""), __builtin_inff(), 7.25f};

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  uint8_t Next() {
    if (n_ == 0) return 0;
    n_--;
    return *p_++;
  }
  bool Done() const { return n_ == 0; }

 private:
  const uint8_t* p_;
  size_t n_;
};

struct Function {
  int32_t arity = 0;
  int32_t locals = 0;
  std::vector<Ins> body;
  // Where the guard that keeps the checked run off the fast path goes: after
  // the base case, or after a first statement that returns where a
  // condition holds, so that calls enter at that comparison; else first.
  size_t guard_at = 0;
  bool base_case = false;
};

// Writes one function's body from the bytes; depth_ is the evaluation
// stack's words above the frame.
class Coder {
 public:
  Coder(Bytes& in, const int32_t (&arities)[kFunctions], int32_t frame) : in_(in), arities_(arities), frame_(frame) {}

  std::vector<Ins> Body(int32_t arity, bool base_case) {
    if (base_case && arity > 0) BaseCase(arity);
    int statements = in_.Next() % 8;
    for (int i = 0; i < statements && !in_.Done(); i++) Statement(0);
    End();
    return std::move(code_);
  }
  bool Shifts() const { return shifts_; }
  size_t GuardAt() const { return guard_at_; }

 private:
  void Put(uint8_t op, int64_t arg = 0, int pops = 0, int pushes = 0) {
    code_.push_back({op, arg});
    depth_ += pushes - pops;
  }
  // A jump whose target comes later: its index, for Land.
  size_t Jump(uint8_t op) {
    Put(op, 0, op == OpJump ? 0 : 1);
    return code_.size() - 1;
  }
  void Land(size_t jump) { code_[jump].arg = static_cast<int64_t>(code_.size()); }

  int32_t Local() { return in_.Next() % frame_; }
  // A local no loop counts with, or -1.
  int32_t FreeLocal() {
    int32_t first = Local();
    for (int32_t k = 0; k < frame_; k++) {
      int32_t i = (first + k) % frame_;
      if (!(counters_ >> i & 1)) return i;
    }
    return -1;
  }
  // The short form for the low numbers, at times the long one.
  void Numbered(uint8_t long_form, int32_t n, int pops, int pushes) {
    if (n < 8 && (in_.Next() & 3) != 0)
      Put(static_cast<uint8_t>(long_form + 1 + n), 0, pops, pushes);
    else
      Put(long_form, n, pops, pushes);
  }
  void PushLocal(int32_t i) { Numbered(OpPushLocal, i, 0, 1); }
  void StoreLocal(int32_t i) { Numbered(OpStoreLocal, i, 1, 1); }
  void PushGlobal(int32_t g) {
    if (g < 8)
      Put(static_cast<uint8_t>(OpPushGlobal0 + g), 0, 0, 1);
    else
      Put(OpPushGlobal, g, 0, 1);
  }
  void Constant() {
    uint8_t b = in_.Next();
    switch (b % 6) {
      case 0: Put(static_cast<uint8_t>(OpPushInt0 + b / 6 % 3), 0, 0, 1); break;
      case 1: Put(OpPushByte, b, 0, 1); break;
      case 2: Put(OpPushInt, ValueInt(kInts[b / 6 % 8]), 0, 1); break;
      case 3: Put(OpPushNil, 0, 0, 1); break;
      case 4: Put(b & 8 ? OpPushFloat0 : OpPushFloat1, 0, 0, 1); break;
      default: {
        Ins f = PushFloat(kFloats[b / 6 % 8]);
        Put(f.op, f.arg, 0, 1);
      }
    }
  }
  // Mostly the globals that hold values.
  int32_t Global() {
    uint8_t b = in_.Next();
    return b & 1 ? kVariable + (b >> 1) % 2 : (b >> 1) % static_cast<int32_t>(kGlobals.size());
  }
  void Leaf() {
    uint8_t b = in_.Next();
    if (b % 4 < 2)
      PushLocal(Local());
    else if (b % 4 == 2)
      Constant();
    else
      PushGlobal(Global());
  }
  // Arguments of function j (at times one too few or too many), then its call.
  void CallOf(int32_t j, int nesting, bool tail) {
    uint8_t b = in_.Next();
    int32_t args = std::max(0, arities_[j] + (b % 16 == 0 ? 1 : b % 16 == 1 ? -1 : 0));
    for (int32_t a = 0; a < args; a++) Expression(nesting + 1);
    PushGlobal(j);
    Put(tail ? OpTailCall : OpCall, 0, args + 1, 1);
  }
  static constexpr uint8_t kComparisons[] = {OpLt, OpGt, OpLe, OpGe, OpEq, OpNe};
  // if a CMP k then b of arguments a and b, as the function's first step:
  // a known call answers it without a frame.
  void BaseCase(int32_t arity) {
    uint8_t b = in_.Next();
    PushLocal(b % arity);
    Constant();
    Put(kComparisons[b / 2 % 6], 0, 2, 1);
    size_t end = Jump(OpJumpIfFalse);
    PushLocal(b / 12 % arity);
    Put(OpReturn, 0, 1);
    Land(end);
    guard_at_ = code_.size();
  }
  // A comparison the branch after it takes.
  void Condition(int nesting) {
    uint8_t b = in_.Next();
    switch (b % 4) {
      case 0:
        PushLocal(Local());
        Constant();
        break;
      case 1:
        PushLocal(Local());
        PushLocal(Local());
        break;
      case 2:
        PushLocal(Local());
        PushGlobal(Global());
        break;
      default: Expression(nesting + 1); Expression(nesting + 1);
    }
    Put(kComparisons[b / 4 % 6], 0, 2, 1);
  }

  // Pushes one value.
  void Expression(int nesting) {
    if (nesting >= kNesting || in_.Done()) return Leaf();
    static const uint8_t kBinary[] = {OpAdd,  OpSub, OpMul,        OpDiv,       OpMod,  OpAnd,  OpOr,
                                      OpXor,  OpShl, OpShr,        OpEq,        OpNe,   OpLt,   OpGt,
                                      OpLe,   OpGe,  OpLogicalAnd, OpLogicalOr, OpAddF, OpSubF, OpMulF,
                                      OpDivF, OpEqF, OpNeF,        OpLtF,       OpGtF,  OpLeF,  OpGeF};
    static const uint8_t kUnary[] = {OpIncrement,  OpDecrement,  OpNeg,  OpNot,      OpLogicalNot,
                                     OpIntToFloat, OpFloatToInt, OpNegF, OpArraySize};
    static const uint8_t kFloat[] = {OpAddF, OpSubF, OpMulF};
    uint8_t form = in_.Next();
    int n = nesting + 1;
    switch (form % 20) {
      case 0:
      case 1: return Leaf();
      case 2: {
        uint8_t op = kBinary[in_.Next() % sizeof kBinary];
        // A shift takes a reference's word, which tells where its block
        // lies: its operands go through an integer sum, which makes nil
        // of a reference; but after a native that pops more than its
        // argument the shift takes other words.
        shifts_ |= op == OpShl || op == OpShr;
        for (int k = 0; k < 2; k++) {
          Expression(n);
          if (op == OpShl || op == OpShr) {
            Put(OpPushInt0, 0, 0, 1);
            Put(OpAdd, 0, 2, 1);
          }
        }
        return Put(op, 0, 2, 1);
      }
      case 3: Expression(n); return Put(kUnary[in_.Next() % sizeof kUnary], 0, 1, 1);
      case 4: {  // a local and a constant, added, taken or compared
        static const uint8_t kOperators[] = {OpAdd, OpSub, OpLt, OpGt, OpLe, OpGe, OpEq, OpNe};
        PushLocal(Local());
        Constant();
        return Put(kOperators[in_.Next() % 8], 0, 2, 1);
      }
      case 5: {  // float forms of locals and fields
        uint8_t b = in_.Next();
        Expression(n);
        PushLocal(Local());
        if (b & 4) PushLocal(Local());
        if (b & 8) Numbered(OpGetField, b >> 4 & 3, 1, 1);
        if (b & 4) Put(b & 16 ? uint8_t{OpMulF} : kFloat[b % 3], 0, 2, 1);
        return Put(kFloat[b % 3], 0, 2, 1);
      }
      case 6: {  // a tuple of one to three
        int count = in_.Next() % 4;
        for (int i = 0; i < count; i++) Expression(n);
        if (count == 1 && (form & 32)) return Put(OpMakeTuple1, 0, 1, 1);
        if (count == 2 && (form & 32)) return Put(OpCons, 0, 2, 1);
        return Put(OpMakeTuple, count, count, 1);
      }
      case 7:
        if (form & 32) {
          PushLocal(Local());
        } else {
          Expression(n);
        }
        return Numbered(OpGetField, in_.Next() % 5, 1, 1);
      case 8:  // an array of up to 7
        Put(OpPushByte, in_.Next() % 8, 0, 1);
        Expression(n);
        return Put(OpMakeArray, 0, 2, 1);
      case 9:  // an element: of locals, at a constant, at a local plus a constant
        if (form & 32) {
          PushLocal(Local());
          PushLocal(Local());
          if (form & 64) {
            Constant();
            Put(form & 128 ? OpAdd : OpSub, 0, 2, 1);
          }
        } else {
          Expression(n);
          if (form & 64) {
            Constant();
          } else {
            Expression(n);
          }
        }
        return Put(OpArrayGet, 0, 2, 1);
      case 10:  // an element or field stored, its value left
        Expression(n);
        if (form & 32) {
          Expression(n);
          Expression(n);
          return Put(OpArraySet, 0, 3, 1);
        }
        Expression(n);
        return Numbered(OpSetField, in_.Next() % 5, 2, 1);
      case 11:
      case 12: {  // a call, its argument often a local plus a constant
        int32_t j = in_.Next() % kFunctions;
        if (arities_[j] == 1 && (form & 32)) {
          PushLocal(Local());
          Constant();
          Put(form & 64 ? OpAdd : OpSub, 0, 2, 1);
          PushGlobal(j);
          return Put(OpCall, 0, 2, 1);
        }
        return CallOf(j, nesting, false);
      }
      case 13: {  // a native: twice x f, collect x, greedy x
        uint8_t b = in_.Next();
        Expression(n);
        if (b % 4 == 0) {
          PushGlobal(b / 4 % kFunctions);
          PushGlobal(kTwice);
          return Put(OpCall, 0, 3, 1);
        }
        PushGlobal(b % 4 == 3 ? kGreedy : kCollect);
        return Put(OpCall, 0, 2, 1);
      }
      case 14: {  // a function with an argument bound, called at times
        int32_t j = in_.Next() % kFunctions;
        uint8_t b = in_.Next();
        for (int32_t a = 1; a < arities_[j] && (b & 1); a++) Expression(n);
        PushGlobal(j);
        Expression(n);
        Put(OpBind, 0, 2, 1);
        if (b & 1) Put(OpCall, 0, arities_[j], 1);
        return;
      }
      case 15: {  // a call with a tuple of arguments
        int32_t j = in_.Next() % kFunctions;
        PushGlobal(j);
        for (int32_t a = 0; a < arities_[j]; a++) Expression(n);
        if (arities_[j] == 1 && (form & 32))
          Put(OpMakeTuple1, 0, 1, 1);
        else if (arities_[j] == 2 && (form & 32))
          Put(OpCons, 0, 2, 1);
        else
          Put(OpMakeTuple, arities_[j], arities_[j], 1);
        return Put(OpCallTuple, 0, 2, 1);
      }
      case 16: {  // if c then a else b
        Condition(n);
        size_t otherwise = Jump(OpJumpIfFalse);
        Expression(n);
        size_t end = Jump(OpJump);
        depth_--;
        Land(otherwise);
        Expression(n);
        return Land(end);
      }
      case 17: {
        std::string bytes(in_.Next() % 4, 'a');
        Ins s = PushString(bytes);
        code_.push_back(s);
        depth_++;
        return;
      }
      case 18: Expression(n); return Put(OpDup, 0, 0, 1);
      default: return Constant();
    }
  }

  // Leaves the depth as it found it.
  void Statement(int nesting) {
    if (nesting >= kNesting || in_.Done()) return;
    uint8_t form = in_.Next();
    int n = nesting + 1;
    switch (form % 12) {
      case 0:
      case 1: {  // a local stored
        int32_t i = FreeLocal();
        if (i < 0) return;
        Expression(n);
        StoreLocal(i);
        return Put(OpDrop, 0, 1);
      }
      case 2: {
        int32_t g = Global();
        Expression(n);
        Put(OpStoreGlobal, g, 1, 1);
        if (g < 8 && (form & 32)) code_.back() = {static_cast<uint8_t>(OpStoreGlobal0 + g)};
        return Put(OpDrop, 0, 1);
      }
      case 3: Expression(n); return Put(OpDrop, 0, 1);
      case 4:  // an element or a field stored, its value dropped
        if (form & 32) {
          Expression(n);
          Expression(n);
          Expression(n);
          Put(OpArraySet, 0, 3, 1);
        } else {
          Expression(n);
          Expression(n);
          Numbered(OpSetField, in_.Next() % 5, 2, 1);
        }
        return Put(OpDrop, 0, 1);
      case 5:
      case 6: return Loop(n, form & 32);
      case 7: {  // if c then (statements)
        Condition(n);
        size_t end = Jump(OpJumpIfFalse);
        int count = in_.Next() % 3;
        for (int i = 0; i < count; i++) Statement(n);
        return Land(end);
      }
      case 8: {  // let [a b] = e: the pattern's fields into locals
        int32_t i = FreeLocal(), j = FreeLocal();
        if (i < 0) return;
        Expression(n);
        for (int32_t to : {i, j}) {
          Put(OpDup, 0, 0, 1);
          Numbered(OpGetField, in_.Next() % 3, 1, 1);
          StoreLocal(to);
          Put(OpDrop, 0, 1);
        }
        return Put(OpDrop, 0, 1);
      }
      case 9: {  // a field updated in place: t.b = t.b + x * y
        int32_t t = Local(), b = in_.Next() % 3;
        PushLocal(t);
        PushLocal(t);
        Numbered(OpGetField, b, 1, 1);
        PushLocal(Local());
        PushLocal(Local());
        Put(OpMulF, 0, 2, 1);
        Put(form & 32 ? OpAddF : OpSubF, 0, 2, 1);
        Numbered(OpSetField, b, 2, 1);
        return Put(OpDrop, 0, 1);
      }
      case 10:  // an element moved between arrays in locals, or stored from locals
        PushLocal(Local());
        PushLocal(Local());
        PushLocal(Local());
        if (form & 32) {
          PushLocal(Local());
          Put(OpArrayGet, 0, 2, 1);
        }
        Put(OpArraySet, 0, 3, 1);
        return Put(OpDrop, 0, 1);
      default: {  // an early return where a condition holds
        size_t start = code_.size();
        Condition(n);
        size_t end = Jump(OpJumpIfFalse);
        int32_t saved = depth_;
        Expression(n);
        Put(OpReturn, 0, 1);
        depth_ = saved;
        Land(end);
        if (start == 0) guard_at_ = code_.size();
        return;
      }
    }
  }

  // while c > 0 do (statements; c = c - 1), as the code generator writes
  // it: with the body's value kept between rounds, or dropped each round.
  void Loop(int nesting, bool kept) {
    int32_t c = FreeLocal();
    if (c < 0) return;
    Put(OpPushByte, in_.Next() % 10, 0, 1);
    StoreLocal(c);
    Put(OpDrop, 0, 1);
    counters_ |= 1u << c;
    if (kept) Put(OpPushNil, 0, 0, 1);
    size_t head = code_.size();
    // c > 0, c != 0 or c >= 1.
    uint8_t test = in_.Next() % 3;
    PushLocal(c);
    Put(test == 2 ? OpPushInt1 : OpPushInt0, 0, 0, 1);
    Put(test == 0 ? OpGt : test == 1 ? OpNe : OpGe, 0, 2, 1);
    size_t end = Jump(OpJumpIfFalse);
    if (kept) Put(OpDrop, 0, 1);
    int count = 1 + in_.Next() % 3;
    for (int i = 0; i < count; i++) Statement(nesting);
    PushLocal(c);
    Put(OpPushInt1, 0, 0, 1);
    Put(OpSub, 0, 2, 1);
    StoreLocal(c);
    if (!kept) Put(OpDrop, 0, 1);
    Put(OpJump, static_cast<int64_t>(head));
    Land(end);
    if (kept) Put(OpDrop, 0, 1);
    counters_ &= ~(1u << c);
  }

  // The value of the body, or a tail call.
  void End() {
    uint8_t b = in_.Next();
    if (b % 4 == 3) {
      CallOf(b / 4 % kFunctions, 0, true);
    } else {
      Expression(0);
    }
    Put(OpReturn, 0, 1);
  }

  Bytes& in_;
  const int32_t (&arities_)[kFunctions];
  int32_t frame_;
  int32_t depth_ = 0;
  uint32_t counters_ = 0;  // the locals loops count with
  bool shifts_ = false;
  size_t guard_at_ = 0;
  std::vector<Ins> code_;
};

struct Plan {
  int32_t slice = kSliceInstructions;
  Value argument = kNil;
  bool stressed = false;
  bool tuples = false;  // the globals start as tuples
  bool shifts = false;  // a function shifts
  Function functions[kFunctions];
};

Plan Read(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  Plan plan;
  uint8_t head = in.Next();
  const Value arguments[] = {IntValue(4), IntValue(0), IntValue(-3), kNil};
  plan.argument = arguments[head >> 3 & 3];
  plan.stressed = (head >> 5 & 3) == 0;
  // A collection at every allocation: short slices, so that the cap ends
  // a long run soon.
  plan.slice = kSliceLengths[plan.stressed ? (head & 7) % 6 : head & 7];
  plan.tuples = head >> 7;
  int32_t arities[kFunctions];
  std::vector<uint8_t> shapes;
  for (int i = 0; i < kFunctions; i++) {
    uint8_t shape = in.Next();
    plan.functions[i].arity = shape % 4 % 3;
    plan.functions[i].base_case = shape >> 4 & 1;
    // A frame of at least one local, which OnPath's fast code names.
    plan.functions[i].locals = std::max(shape >> 2 & 3, plan.functions[i].arity == 0 ? 1 : 0);
    arities[i] = plan.functions[i].arity;
  }
  for (Function& f : plan.functions) {
    Coder coder(in, arities, f.arity + f.locals);
    f.body = coder.Body(f.arity, f.base_case);
    f.guard_at = coder.GuardAt();
    plan.shifts |= coder.Shifts();
  }
  return plan;
}

// What a script can see of a value, as text: integers and floats as their
// words, tuples and strings by their contents, functions by their arity,
// locals and bound arguments (code blocks differ between the two runs in
// the local that keeps one off the fast path; references, in where blocks
// lie).
void Describe(Machine* m, Value v, int depth, std::string& out) {
  if (out.size() > kTextMax) return;
  if (!ValueIsRef(v)) {
    out += v == kNil ? "nil" : std::to_string(v);
    return;
  }
  int32_t b = RefBlock(v);
  int32_t fields = BlockSize(m, b);
  if (!(m->heap[b] & 1)) {
    // A function's code, where the two runs differ in the local number
    // that keeps one off the fast path: the guard's bytes are left out
    // wherever they lie (its jump's target the byte after it).
    static const std::vector<uint8_t> guard = Assemble(OnPath({{OpReturn}}, false));
    // PushInt0, JumpIfFalse and its target, PushLocal, the local, Drop.
    constexpr size_t kGuard = 9, kTarget = 2, kPushLocal = 6, kDrop = 8;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(BlockData(m, b));
    size_t length = static_cast<size_t>(fields) * 4;
    auto guard_at = [&](size_t i) {
      if (length - i < kGuard || std::memcmp(bytes + i, guard.data(), kTarget) != 0) return false;
      uint32_t target;
      std::memcpy(&target, bytes + i + kTarget, sizeof target);
      return target == i + kGuard && bytes[i + kPushLocal] == guard[kPushLocal] && bytes[i + kDrop] == guard[kDrop];
    };
    bool guarded = false;
    std::string hexes;
    char hex[3];
    for (size_t i = 0; i < length; i++) {
      if (guard_at(i)) {
        guarded = true;
        i += kGuard - 1;
        continue;
      }
      std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
      hexes += hex;
    }
    out += (guarded ? "code" : "s") + std::to_string(fields) + ":" + hexes;
    return;
  }
  Value code = m->heap[b] == kFunctionValueHeader ? BlockGetField(m, b, FunCode) : kNil;
  if (ValueIsRef(code) && !(m->heap[RefBlock(code)] & 1)) {
    out += "fn(";
    Describe(m, BlockGetField(m, b, FunArity), 0, out);
    out += " ";
    Describe(m, BlockGetField(m, b, FunLocals), 0, out);
    out += " ";
    Describe(m, BlockGetField(m, b, FunBound), depth, out);
    out += ")";
    return;
  }
  out += "[";
  for (int32_t i = 0; i < fields; i++) {
    if (i > 0) out += " ";
    if (depth == 0) {
      out += "..";
      break;
    }
    Describe(m, BlockGetField(m, b, i), depth - 1, out);
  }
  out += "]";
}

std::string Text(Machine* m, Value v) {
  std::string out;
  Describe(m, v, 4, out);
  return out;
}

// The stack's height above the run's entry at each slice's end, and its
// top words: integers and floats as they are, references by their blocks'
// headers; and where the heap's blocks end then.
struct Slices {
  Machine* m = nullptr;
  int32_t entry = 0;
  int64_t count = 0;
  int64_t limit = 0;
  std::vector<uint64_t> stacks;
  std::vector<int32_t> heap_ends;
  bool shown = false;  // each slice's end written to standard error
};
Slices g_slices;

bool AtSlice(Machine* m) {
  Slices& s = g_slices;
  s.count++;
  if (m == s.m) {
    int32_t height = s.entry - StackGetTop(m);
    uint64_t h = 0xcbf29ce484222325u ^ static_cast<uint32_t>(height);
    for (int32_t d = 0; d < std::min(height, kSliceWords); d++) {
      Value v = StackPeek(m, d);
      uint32_t word = ValueIsRef(v) ? static_cast<uint32_t>(m->heap[RefBlock(v)]) * 2 + 1 : static_cast<uint32_t>(v);
      h = (h ^ word) * 0x100000001b3u;
    }
    s.stacks.push_back(h);
    s.heap_ends.push_back(m->used);
    if (s.shown) {
      std::fprintf(stderr, "slice %lld height %d:", static_cast<long long>(s.count), height);
      for (int32_t d = 0; d < std::min(height, 12); d++) std::fprintf(stderr, " %d", StackPeek(m, d));
      std::fprintf(stderr, "\n");
    }
  }
  return s.count >= s.limit;
}

// The interpreter's own faults keep their words but not their numbers: a
// reference's word, which tells where its block lies, may have been
// written over a frame's; and the line that found the fault is the fast
// or the checked handler's.
std::string WithoutNumbers(const std::string& text) {
  std::string out;
  size_t line = 0;
  while (line < text.size()) {
    size_t end = std::min(text.find('\n', line), text.size() - 1) + 1;
    std::string piece = text.substr(line, end - line);
    line = end;
    if (piece.find("(!) Interpreter:") == std::string::npos &&
        !(piece.starts_with("line ") && piece.ends_with(" in interp.cpp\n"))) {
      out += piece;
      continue;
    }
    for (size_t i = 0; i < piece.size(); i++) {
      if (!std::isdigit(static_cast<unsigned char>(piece[i]))) {
        out += piece[i];
        continue;
      }
      if (piece.compare(i, 2, "0x") == 0) i += 2;
      while (i + 1 < piece.size() && std::isxdigit(static_cast<unsigned char>(piece[i + 1]))) i++;
      out += '#';
    }
  }
  return out;
}

struct Outcome {
  int rc = 0;
  int error = 0;
  int32_t height = 0;
  std::string result;
  std::string globals;
  std::string log;
  int64_t slices = 0;
  std::vector<uint64_t> stacks;
  std::vector<int32_t> heap_ends;  // at each slice's end and the run's
  // A frame written over sent the checked run into the branch that keeps
  // its code off the fast path, where the fast run's code differs; or the
  // collector found no block where a stack word named one (a stale word of
  // a written-over frame that a tail call took on): from there on a run
  // depends on where blocks lie.
  bool strayed = false;
};

// The machine both paths run on, with the natives' values kept below
// every input.
struct PathMachine {
  TestMachine tm;
  int32_t natives;
  PathMachine() {
    Machine* m = tm.get();
    PushNative(m, Twice, 2);
    PushNative(m, CollectingFew, 1);
    PushNative(m, Greedy, 1);
    natives = StackGetTop(m);
  }
};

Outcome Run(PathMachine& pm, const Plan& plan, bool checked) {
  Machine* m = pm.tm.get();
  int32_t entry = StackGetTop(m);
  Program p(m, kGlobals);
  // Copies of the natives' values, which a run may write into.
  for (int k = 0; k < 3; k++) {
    int32_t copy = BlockAlloc(m, kFunctionValueFields, kTuple);
    FUZZ_CHECK(copy >= 0);
    for (int32_t i = 0; i < kFunctionValueFields; i++)
      BlockSetField(m, copy, i, BlockGetField(m, RefBlock(StackGetAt(m, pm.natives, 2 - k)), i));
    FUZZ_CHECK(StackPush(m, RefValue(copy)) == 0);
    p.Define(kGlobals[kTwice + k]);
  }
  for (int k = 0; k < 2; k++) {
    Value v = IntValue(k + 1);
    if (plan.tuples) {
      int32_t t = BlockAlloc(m, 2, kTuple);
      FUZZ_CHECK(t >= 0);
      BlockSetField(m, t, 0, IntValue(k));
      BlockSetField(m, t, 1, IntValue(k + 1));
      v = RefValue(t);
    }
    FUZZ_CHECK(StackPush(m, v) == 0);
    p.Define(kGlobals[kVariable + k]);
  }
  for (int i = 0; i < kFunctions; i++) {
    const Function& f = plan.functions[i];
    p.PushFunction(f.arity, f.locals, GuardedAfter(f.body, f.guard_at, checked), kGlobals);
    p.Define(kGlobals[i]);
  }
  // The globals are read after the run through their labels kept on the
  // stack: the program may have rewritten the chain of labels into a cycle.
  std::vector<int32_t> labels;
  for (const std::string& name : kGlobals) {
    FUZZ_CHECK(StackPush(m, RefValue(p.Label(name))) == 0);
    labels.push_back(StackGetTop(m));
  }
  int32_t height = StackGetTop(m);
  for (int32_t a = 0; a < plan.functions[0].arity; a++)
    FUZZ_CHECK(StackPush(m, a == 0 ? plan.argument : IntValue(a)) == 0);
  FUZZ_CHECK(StackPush(m, p.Get("f0")) == 0);
  int64_t cap = plan.stressed ? kStressedInstructionCap : kInstructionCap;
  g_slices = {.m = m,
              .entry = height,
              .count = 0,
              .limit = std::clamp<int64_t>(cap / plan.slice, 1, kSlicesMax),
              .stacks = {},
              .heap_ends = {},
              .shown = std::getenv("VESK_FUZZ_LOG") != nullptr};
  InterpreterSetSliceInstructions(plan.slice);
  CollectorSetStress(plan.stressed);
  m->error = 0;
  g_collections = 0;
  LogCapture log;
  Outcome o;
  o.rc = CallFunctionValue(m);
  o.error = m->error;
  CollectorSetStress(false);
  InterpreterSetSliceInstructions(0);
  o.slices = g_slices.count;
  o.stacks = std::move(g_slices.stacks);
  o.heap_ends = std::move(g_slices.heap_ends);
  o.heap_ends.push_back(m->used);
  g_slices.m = nullptr;
  o.height = StackGetTop(m) - height;
  if (o.rc == 1) o.result = Text(m, StackPeek(m, 0));
  for (size_t i = 0; i < kGlobals.size(); i++)
    o.globals +=
        kGlobals[i] + "=" + Text(m, BlockGetField(m, RefBlock(StackGetAt(m, labels[i], 0)), LabelValue)) + "\n";
  // The collector's trace comes at other times.
  for (int level : {LogInfo, LogError}) o.log += WithoutNumbers(log.at(level));
  o.strayed = log.contains("local " + std::to_string(kBeyondTheFrame) + " outside the frame") ||
              log.contains(" in collector.cpp\n");
  m->error = 0;
  StackSetTop(m, entry);
  return o;
}

// Collects the last run's blocks and leaves the heap's blocks ending at
// used, where that run's began, so that the next run's blocks lie where
// its did: a dead block takes the room of the garbage it found.
void EndBlocksAt(Machine* m, int32_t used) {
  FUZZ_CHECK(HeapCollect(m) == 0);
  int32_t gap = used - m->used;
  if (gap >= kBlockHeaderWords) FUZZ_CHECK(BlockAllocZero(m, gap - kBlockHeaderWords, kRawBlock) >= 0);
}

std::string Print(const Outcome& o) {
  std::string text = "rc " + std::to_string(o.rc) + ", error " + std::to_string(o.error) + ", height " +
                     std::to_string(o.height) + ", slices " + std::to_string(o.slices) + "\nresult " + o.result + "\n" +
                     o.globals + "log: " + o.log + "\n";
  return text;
}

// The first slice whose record (a stack or a heap end) differs, or -1.
template <typename T>
int64_t FirstDifferentSlice(const std::vector<T>& a, const std::vector<T>& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return static_cast<int64_t>(i);
  return a.size() == b.size() ? -1 : static_cast<int64_t>(n);
}

void PrintCode(const Plan& plan) {
  for (int i = 0; i < kFunctions; i++) {
    std::vector<uint8_t> code = Assemble(GuardedAfter(plan.functions[i].body, plan.functions[i].guard_at, false));
    const char* refusal = ValidateCode(code.data(), code.size()).refusal;
    std::fprintf(stderr, "f%d arity %d locals %d, %s:", i, plan.functions[i].arity, plan.functions[i].locals,
                 refusal == nullptr ? "valid" : refusal);
    for (const Ins& ins : plan.functions[i].body)
      std::fprintf(stderr, " %d/%lld", ins.op, static_cast<long long>(ins.arg));
    std::fprintf(stderr, "\n");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static HeapLimit* limit = new HeapLimit(16 * kHeapStep);
  static PathMachine* machine = new PathMachine;
  (void)limit;
  InterpreterSetLifeSocketHook(AtSlice);
  Plan plan = Read(data, size);
  if (std::getenv("VESK_FUZZ_LOG") != nullptr) PrintCode(plan);
  Machine* m = machine->tm.get();
  int32_t used = m->used;
  Outcome fast = Run(*machine, plan, false);
  EndBlocksAt(m, used);
  Outcome checked = Run(*machine, plan, true);
  InterpreterSetLifeSocketHook(nullptr);
  // The fast path may allocate less, so that a collection or the end of
  // the heap comes later there.
  bool memory = fast.rc == ErrMemory || checked.rc == ErrMemory;
  int64_t stack = FirstDifferentSlice(fast.stacks, checked.stacks);
  // From the slice whose end finds the heaps ending apart (the fast path
  // allocated less) on, a shifted reference's word may differ: a program
  // that shifts is compared only before it.
  int64_t apart = plan.shifts ? FirstDifferentSlice(fast.heap_ends, checked.heap_ends) : -1;
  bool differ = apart >= 0 ? stack >= 0 && stack < apart
                           : fast.rc != checked.rc || fast.error != checked.error || fast.height != checked.height ||
                                 fast.result != checked.result || fast.globals != checked.globals ||
                                 fast.log != checked.log || fast.slices != checked.slices || stack >= 0;
  if (!memory && !checked.strayed && differ) {
    PrintCode(plan);
    std::fprintf(stderr, "fast path:\n%schecked path:\n%sfirst slice whose stack differs: %lld\n", Print(fast).c_str(),
                 Print(checked).c_str(), static_cast<long long>(stack));
    if (apart >= 0) std::fprintf(stderr, "first slice whose heap ends apart: %lld\n", static_cast<long long>(apart));
    FuzzFail("the two paths differ");
  }
  FuzzCheckHeap(m, {reinterpret_cast<const char*>(data), size});
  return 0;
}
