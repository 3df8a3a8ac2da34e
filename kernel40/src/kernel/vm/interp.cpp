#include "kernel/vm/interp.h"

#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kernel/collector.h"
#include "kernel/comm.h"
#include "kernel/env.h"
#include "kernel/vm/opcodes.h"
#include "win/log.h"

static_assert(std::endian::native == std::endian::little, "operands are read as little-endian words");

Exception::Exception(int code) : code_(code) {}

Exception::Exception(int code, const char* format, ...) : code_(code) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text_, sizeof text_, format, args);
  va_end(args);
  length_ = n < 0 ? 0 : n < kTextSize ? n : kTextSize - 1;
}

Exception::~Exception() = default;

const char* Exception::Text() const { return text_; }

namespace {

LifeSocketHook g_life_socket_hook = nullptr;
int32_t g_nested_runs = 0;

constexpr int32_t kFrameWords = 6;
constexpr Value kFunctionHeader = kFunctionValueFields * 2 + kTuple;

inline bool IsFunctionValue(const int32_t* heap, Value f) {
  return ValueIsRef(f) && heap[RefBlock(f)] == kFunctionHeader;
}

inline Value FunctionField(const int32_t* heap, Value f, int32_t i) {
  return heap[RefBlock(f) + kBlockHeaderWords + i];
}

// Heap word of field n of a tuple, or -1 when v is no tuple or has no field n.
inline int32_t TupleWord(const int32_t* heap, Value v, uint32_t n) {
  if (!ValueIsRef(v)) return -1;
  int32_t b = RefBlock(v);
  int32_t header = heap[b];
  if ((header & 1) == 0 || n >= static_cast<uint32_t>(header >> 1)) return -1;
  return b + kBlockHeaderWords + static_cast<int32_t>(n);
}

// An array index as a field number; nil (or any odd word) and negatives
// become numbers no tuple has.
inline uint32_t IndexOf(Value i) { return (i & 1) ? UINT32_MAX : static_cast<uint32_t>(ValueInt(i)); }

// Heap word of the value of global n of a function's reference table, or -1
// when entry n is no label.
inline int32_t GlobalWord(const int32_t* heap, Value refs, uint32_t n) {
  int32_t table = TupleWord(heap, refs, n);
  return table < 0 ? -1 : TupleWord(heap, heap[table], LabelValue);
}

inline uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Truncation toward zero; NaN has no integer and the rest saturates to the
// 31-bit range, so no conversion the hardware leaves undefined is made.
Value FloatToInt(float f) {
  constexpr float kLimit = 1073741824.0f;  // 2^30
  if (std::isnan(f)) return kNil;
  if (f >= kLimit) return IntValue(0x3fffffff);
  if (f <= -kLimit) return IntValue(-0x40000000);
  return IntValue(static_cast<int32_t>(f));
}

// Opcodes that need a running function's frame or code.
bool NeedsFrame(int op) {
  return op == OpReturn || (op >= OpPushGlobal && op < OpMakeArray) || OpcodeOperand(static_cast<uint8_t>(op)) != OperandNone;
}

// An internal check failed: "line %d in %s" with the detecting line now, the
// text when the run ends. Out of line, so that no caller keeps a value alive
// across two calls.
[[noreturn, gnu::cold, gnu::noinline, gnu::format(printf, 2, 3)]] void Fault(int line, const char* format, ...) {
  int code = ErrorAtLine(line, __FILE_NAME__, ErrSyntax);
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  throw Exception(code, "%s", text);
}

struct NestedRun {
  NestedRun() { g_nested_runs++; }
  ~NestedRun() { g_nested_runs--; }
};

}  // namespace

int Interpreter::Run(int first_opcode) {
  if (g_nested_runs >= kMaxNestedRuns) {
    LogPrintf(LogError, "(!) More than %d nested interpreter runs\n", kMaxNestedRuns);
    m_->error = ERROR_AT_LINE(ErrSyntax);
    return m_->error;
  }
  NestedRun guard;
  return exec(first_opcode);
}

int Interpreter::exec(int first_opcode) {
  Machine* const m = m_;
  // The run's state in locals. Every call out (an allocation, a native, a
  // throw) first writes it to the machine and the interpreter and reloads it
  // after, since blocks and the heap may move; so no local lives across a
  // call, and all of them can stay in registers. Stack indices are
  // pointer-wide so that they index without a sign extension.
  int32_t* heap;
  Value* origin;
  ptrdiff_t top;
  ptrdiff_t room_floor;  // a top below this leaves less than the reserve free
  ptrdiff_t alloc_floor;  // the same for allocations, unreachable when the collector is stressed
  const uint8_t* code;
  size_t code_len;  // 0 while no function of this run is active
  size_t pc;
  ptrdiff_t lb;  // locals base
  ptrdiff_t fr;  // frame index
  int32_t budget;
  lb_ = fr_ = 0;
  pc_ = 0;
  budget_ = kSliceInstructions - 1;  // the first opcode counts

#define SAVE()                              \
  do {                                      \
    m->top = static_cast<int32_t>(top);     \
    lb_ = static_cast<int32_t>(lb);         \
    fr_ = static_cast<int32_t>(fr);         \
    pc_ = static_cast<uint32_t>(pc);        \
    budget_ = budget;                       \
  } while (0)
#define LOAD()                                                                              \
  do {                                                                                      \
    bool stressed = CollectorStressDue();                                                   \
    heap = m->heap;                                                                         \
    origin = m->origin;                                                                     \
    top = m->top;                                                                           \
    room_floor = m->used + m->reserve - m->capacity;                                        \
    alloc_floor = stressed ? PTRDIFF_MAX : room_floor;                                      \
    lb = lb_;                                                                               \
    fr = fr_;                                                                               \
    pc = pc_;                                                                               \
    budget = budget_;                                                                       \
    code = nullptr;                                                                         \
    code_len = 0;                                                                           \
    if (lb != 0) {                                                                          \
      int32_t c_ = RefBlock(origin[fr + 4]);                                                \
      code = reinterpret_cast<const uint8_t*>(heap + c_ + kBlockHeaderWords);               \
      code_len = static_cast<size_t>(heap[c_] >> 1) * 4;                                    \
    }                                                                                       \
  } while (0)
// Local slots of the running function, between its locals base and frame.
#define LOCALS() (lb - fr - (kFrameWords - 1))
#define FAIL(...)                   \
  do {                              \
    SAVE();                         \
    throw Exception(__VA_ARGS__);   \
  } while (0)
#define FAULT(...)                \
  do {                            \
    SAVE();                       \
    Fault(__LINE__, __VA_ARGS__); \
  } while (0)
#define BAD(...) FAULT("(!) Interpreter: " __VA_ARGS__)
#define ENSURE(words)                                                 \
  do {                                                                \
    if (top - (words) < room_floor) {                                 \
      SAVE();                                                         \
      if (HeapEnsure(m, (words), (words)) != 0) FAIL(ErrMemory);      \
      LOAD();                                                         \
    }                                                                 \
  } while (0)
#define PUSH(v)                                    \
  do {                                             \
    Value pushed_ = (v);                           \
    origin[--top] = pushed_;                       \
    if (top < room_floor) [[unlikely]] ENSURE(0);  \
  } while (0)
// BlockAlloc's room test inline: a block that fits is a bump of used.
#define ALLOC(block, fields, kind)                                   \
  do {                                                               \
    int32_t words_ = (fields) + kBlockHeaderWords;                   \
    if (top - words_ >= alloc_floor) [[likely]] {                    \
      block = m->used;                                               \
      heap[block] = (fields) * 2 + (kind);                           \
      heap[block + 1] = 0;                                           \
      m->used += words_;                                             \
      room_floor += words_;                                          \
      alloc_floor = room_floor;                                      \
    } else {                                                         \
      SAVE();                                                        \
      block = BlockAlloc(m, (fields), (kind));                       \
      if (block < 0) throw Exception(ErrMemory);                     \
      LOAD();                                                        \
    }                                                                \
  } while (0)
#define OPERAND(bytes)                                                      \
  do {                                                                      \
    if (pc + (bytes) > code_len) BAD("operand past the end of the code\n"); \
  } while (0)
#define JUMP_TO(target)                                                                        \
  do {                                                                                         \
    uint32_t t_ = (target);                                                                    \
    if (t_ >= code_len)                                                                        \
      BAD("jump target %u outside the code (%u bytes)\n", t_, static_cast<unsigned>(code_len)); \
    pc = t_;                                                                                   \
  } while (0)
// Each handler ends by fetching the next opcode and jumping to its handler
// itself, so every handler has a branch of its own to predict.
// The state is saved before the rare exits, so that where they meet no
// handler's registers need moving into common ones.
#define NEXT()                         \
  do {                                 \
    if (pc >= code_len) [[unlikely]] { \
      SAVE();                          \
      goto off_code;                   \
    }                                  \
    if (--budget < 0) [[unlikely]] {   \
      SAVE();                          \
      goto slice;                      \
    }                                  \
    op = code[pc++];                   \
    goto *kTargets[op];                \
  } while (0)
// Bodies shared by an opcode with an operand and its short forms; each
// handler keeps its number in a variable of its own.
#define LOCAL_CHECK(i)                                                                   \
  do {                                                                                   \
    if (static_cast<ptrdiff_t>(i) >= LOCALS())                                           \
      BAD("local %u outside the frame\n", static_cast<unsigned>(i));                     \
  } while (0)
#define PUSH_LOCAL(index)                       \
  {                                             \
    size_t i_ = (index);                        \
    LOCAL_CHECK(i_);                            \
    PUSH(origin[lb - static_cast<ptrdiff_t>(i_)]); \
    NEXT();                                     \
  }
#define STORE_LOCAL(index)                                   \
  {                                                          \
    size_t i_ = (index);                                     \
    LOCAL_CHECK(i_);                                         \
    origin[lb - static_cast<ptrdiff_t>(i_)] = origin[top];   \
    NEXT();                                                  \
  }
#define GLOBAL_WORD(w, index)                                                  \
  uint32_t i_ = (index);                                                       \
  int32_t w = GlobalWord(heap, origin[fr + 3], i_);                            \
  if (w < 0) BAD("global %u is no label of the reference table\n", i_)
#define PUSH_GLOBAL(index)   \
  {                          \
    GLOBAL_WORD(w, index);   \
    PUSH(heap[w]);           \
    NEXT();                  \
  }
#define STORE_GLOBAL(index)      \
  {                              \
    GLOBAL_WORD(w, index);       \
    heap[w] = origin[top];       \
    NEXT();                      \
  }
#define GET_FIELD(index)                              \
  {                                                   \
    int32_t w = TupleWord(heap, origin[top], (index)); \
    origin[top] = w < 0 ? kNil : heap[w];             \
    NEXT();                                           \
  }
#define SET_FIELD(index)                              \
  {                                                   \
    uint32_t i_ = (index);                            \
    Value v = origin[top++];                          \
    int32_t w = TupleWord(heap, origin[top], i_);     \
    if (w >= 0) heap[w] = v;                          \
    origin[top] = w < 0 ? kNil : v;                   \
    NEXT();                                           \
  }
// The short forms: one handler for each of the numbers 0 to 7, so that the
// number is a constant in its code.
#define SHORT_FORMS(label, body) \
  label##0: body(0u)             \
  label##1: body(1u)             \
  label##2: body(2u)             \
  label##3: body(3u)             \
  label##4: body(4u)             \
  label##5: body(5u)             \
  label##6: body(6u)             \
  label##7: body(7u)
#define PUSH_CONSTANT(v) \
  {                      \
    PUSH(v);             \
    NEXT();              \
  }
#define READ16() (pc += 2, static_cast<uint32_t>(code[pc - 2] | (code[pc - 1] << 8)))
// Integer and float operators: a nil operand (any odd word) gives nil.
#define INT_BINARY(expr)                                \
  {                                                     \
    Value b = origin[top++];                            \
    Value a = origin[top];                              \
    origin[top] = __builtin_expect((a | b) & 1, 0) ? kNil : Value(expr); \
    NEXT();                                             \
  }
#define UNARY(expr)                             \
  {                                             \
    Value a = origin[top];                      \
    origin[top] = __builtin_expect(a & 1, 0) ? kNil : Value(expr); \
    NEXT();                                     \
  }
#define FLOAT_BINARY(expr)                                                      \
  {                                                                             \
    Value b = origin[top++];                                                    \
    Value a = origin[top];                                                      \
    if ((a | b) & 1) {                                                          \
      origin[top] = kNil;                                                       \
    } else {                                                                    \
      float x = ValueFloat(a), y = ValueFloat(b);                               \
      origin[top] = expr;                                                       \
    }                                                                           \
    NEXT();                                                                     \
  }
#define DIVIDE(expr)                  \
  {                                   \
    Value b = origin[top++];          \
    Value a = origin[top];            \
    if ((a | b) & 1) {                \
      origin[top] = kNil;             \
      NEXT();                         \
    }                                 \
    if (b == 0) FAIL(ErrDivision);    \
    origin[top] = IntValue(expr);     \
    NEXT();                           \
  }
// Shifts take operands of any type: only nil is nil here.
#define SHIFT(expr)                        \
  {                                        \
    Value b = origin[top++];               \
    Value a = origin[top];                 \
    if (a == kNil || b == kNil) {          \
      origin[top] = kNil;                  \
      NEXT();                              \
    }                                      \
    int count = ValueInt(b) & 31;          \
    origin[top] = IntValue(expr);          \
    NEXT();                                \
  }
#define MAKE_COMM(variable)                \
  {                                        \
    SAVE();                                \
    int rc = CommBuild(m, (variable));     \
    LOAD();                                \
    if (rc != 0) FAIL(rc);                 \
    NEXT();                                \
  }
#define NOPS_8 &&op_Nop, &&op_Nop, &&op_Nop, &&op_Nop, &&op_Nop, &&op_Nop, &&op_Nop, &&op_Nop
#define NOPS_128 NOPS_8, NOPS_8, NOPS_8, NOPS_8, NOPS_8, NOPS_8, NOPS_8, NOPS_8, \
                 NOPS_8, NOPS_8, NOPS_8, NOPS_8, NOPS_8, NOPS_8, NOPS_8, NOPS_8

  // Opcode to handler, in opcode order, eight a row.
  static const void* const kTargets[256] = {
      &&op_Nop, &&op_Drop, &&op_Dup, &&op_PushNil, &&op_Jump, &&op_JumpIfTrue, &&op_JumpIfFalse, &&op_CallTuple,  // 0
      &&op_Call, &&op_TailCall, &&op_Nop, &&op_Return, &&op_Bind, &&op_PushString, &&op_PushLocal, &&op_PushLocal0,  // 8
      &&op_PushLocal1, &&op_PushLocal2, &&op_PushLocal3, &&op_PushLocal4, &&op_PushLocal5, &&op_PushLocal6, &&op_PushLocal7, &&op_StoreLocal,  // 16
      &&op_StoreLocal0, &&op_StoreLocal1, &&op_StoreLocal2, &&op_StoreLocal3, &&op_StoreLocal4, &&op_StoreLocal5, &&op_StoreLocal6, &&op_StoreLocal7,  // 24
      &&op_PushGlobal, &&op_PushGlobal0, &&op_PushGlobal1, &&op_PushGlobal2, &&op_PushGlobal3, &&op_PushGlobal4, &&op_PushGlobal5, &&op_PushGlobal6,  // 32
      &&op_PushGlobal7, &&op_StoreGlobal, &&op_StoreGlobal0, &&op_StoreGlobal1, &&op_StoreGlobal2, &&op_StoreGlobal3, &&op_StoreGlobal4, &&op_StoreGlobal5,  // 40
      &&op_StoreGlobal6, &&op_StoreGlobal7, &&op_MakeArray, &&op_ArraySize, &&op_ArrayGet, &&op_ArraySet, &&op_ArrayCheck, &&op_MakeTuple,  // 48
      &&op_MakeTuple1, &&op_Cons, &&op_GetField, &&op_GetField0, &&op_GetField1, &&op_GetField2, &&op_GetField3, &&op_GetField4,  // 56
      &&op_GetField5, &&op_GetField6, &&op_GetField7, &&op_SetField, &&op_SetField0, &&op_SetField1, &&op_SetField2, &&op_SetField3,  // 64
      &&op_SetField4, &&op_SetField5, &&op_SetField6, &&op_SetField7, &&op_PushInt, &&op_PushInt0, &&op_PushInt1, &&op_PushInt2,  // 72
      &&op_PushByte, &&op_Add, &&op_Increment, &&op_Sub, &&op_Decrement, &&op_Mul, &&op_Div, &&op_Mod,  // 80
      &&op_Neg, &&op_And, &&op_Or, &&op_Xor, &&op_Not, &&op_Shl, &&op_Shr, &&op_Eq,  // 88
      &&op_Ne, &&op_Lt, &&op_Gt, &&op_Le, &&op_Ge, &&op_LogicalAnd, &&op_LogicalOr, &&op_LogicalNot,  // 96
      &&op_PushFloat, &&op_PushFloat0, &&op_PushFloat1, &&op_IntToFloat, &&op_FloatToInt, &&op_AddF, &&op_SubF, &&op_MulF,  // 104
      &&op_DivF, &&op_NegF, &&op_EqF, &&op_NeF, &&op_LtF, &&op_GtF, &&op_LeF, &&op_GeF,  // 112
      &&op_MakeComm, &&op_MakeCommVar, &&op_PushNil, &&op_Assert, &&op_AddLocFail, &&op_RemLocFail, &&op_Nop, &&op_Nop,  // 120
      NOPS_128  // 128-255
  };

  LOAD();
  int op = first_opcode & 0xff;
  bool tail = false;
  try {
    if (NeedsFrame(op)) BAD("opcode %d needs a running function\n", op);
    goto *kTargets[op];

    op_Nop:  // 0, 10, 126-255
      NEXT();
    op_Drop:
      top++;
      NEXT();
    op_Dup:
      PUSH(origin[top]);
      NEXT();
    op_PushNil:
      PUSH(kNil);
      NEXT();
    op_Jump:
      OPERAND(4);
      JUMP_TO(Read32(code + pc));
      NEXT();
    op_JumpIfTrue:
      OPERAND(4);
      if (origin[top++] != IntValue(0)) JUMP_TO(Read32(code + pc));
      else pc += 4;
      NEXT();
    op_JumpIfFalse:
      OPERAND(4);
      if (origin[top++] == IntValue(0)) JUMP_TO(Read32(code + pc));
      else pc += 4;
      NEXT();

    op_CallTuple: {
      Value t = origin[top];
      if (t == kNil || origin[top + 1] == kNil) {
        origin[++top] = kNil;
        NEXT();
      }
      if (!ValueIsRef(t) || !(heap[RefBlock(t)] & 1)) BAD("called with no tuple of arguments\n");
      int32_t fields = heap[RefBlock(t)] >> 1;
      ENSURE(fields);
      t = origin[top];
      Value f = origin[top + 1];
      int32_t tb = RefBlock(t) + kBlockHeaderWords;
      top = top + 1 - fields;
      for (int32_t k = 0; k < fields; k++) origin[top + fields - k] = heap[tb + k];
      origin[top] = f;
      tail = false;
      goto call;
    }
    op_TailCall:
      tail = true;
      goto call;
    op_Call:
      tail = false;
    call: {
      Value f = origin[top];
      if (f == kNil) FAIL(ErrEmptyPrototype);
      if (!IsFunctionValue(heap, f)) BAD("called value 0x%x is no function\n", static_cast<unsigned>(f));
      int32_t k = ValueInt(FunctionField(heap, f, FunArity));
      if (FunctionField(heap, f, FunBound) != kNil) [[unlikely]] {
        // Bound arguments go below the function, the list's head deepest.
        int32_t count = 0;
        for (Value c = FunctionField(heap, f, FunBound); c != kNil; c = heap[RefBlock(c) + kBlockHeaderWords + 1]) {
          if (TupleWord(heap, c, 1) < 0) BAD("bound arguments are no list\n");
          count++;
        }
        ENSURE(count);
        f = origin[top];
        top -= count;
        origin[top] = f;
        ptrdiff_t slot = top + count;
        for (Value c = FunctionField(heap, f, FunBound); c != kNil; c = heap[RefBlock(c) + kBlockHeaderWords + 1])
          origin[slot--] = heap[RefBlock(c) + kBlockHeaderWords];
        k += count;
      }
      // Unsigned, so that a negative count fails the same test.
      if (static_cast<size_t>(k) > static_cast<size_t>(-top - 1)) BAD("%d arguments are not on the stack\n", k);
      Value locals = FunctionField(heap, f, FunLocals);
      if (locals == kNil) {
        Value entry = FunctionField(heap, f, FunCode);
        top++;
        SAVE();
        NativeFunction native = ValueIsRef(entry) ? NativeEntryFunction(m, RefBlock(entry)) : nullptr;
        int rc = native == nullptr ? 0 : native(m);
        LOAD();
        if (rc != 0) FAIL(rc);
        if (native == nullptr) {
          if (k == 0) {
            PUSH(kNil);
          } else {
            top += k - 1;
            origin[top] = kNil;
          }
        }
        NEXT();
      }
      // Odd or negative: no count of locals.
      if (static_cast<uint32_t>(locals) & 0x80000001u) BAD("bad count of locals\n");
      int32_t l = ValueInt(locals);
      if (tail && lb != 0) {
        ptrdiff_t spare = LOCALS() - (k + l);
        if (spare < 0) ENSURE(-spare);
        f = origin[top];
        Value saved_pc = origin[fr], saved_fr = origin[fr + 1], saved_lb = origin[fr + 2];
        for (int32_t i = 0; i < k; i++) origin[lb - i] = origin[top + k - i];
        for (int32_t i = 0; i < l; i++) origin[lb - k - i] = kNil;
        if (spare >= 0) {
          origin[fr + 3] = FunctionField(heap, f, FunRefs);
          origin[fr + 4] = FunctionField(heap, f, FunCode);
          origin[fr + 5] = f;
          top = fr;
        } else {
          top = lb - k - l + 1;
          origin[--top] = f;
          origin[--top] = FunctionField(heap, f, FunCode);
          origin[--top] = FunctionField(heap, f, FunRefs);
          origin[--top] = saved_lb;
          origin[--top] = saved_fr;
          origin[--top] = saved_pc;
          fr = top;
        }
      } else {
        ENSURE(l + kFrameWords);
        f = origin[top++];
        ptrdiff_t callee_lb = top + k - 1;
        for (int32_t i = 0; i < l; i++) origin[--top] = kNil;
        origin[--top] = f;
        origin[--top] = FunctionField(heap, f, FunCode);
        origin[--top] = FunctionField(heap, f, FunRefs);
        origin[--top] = IntValue(static_cast<int32_t>(lb));
        origin[--top] = IntValue(static_cast<int32_t>(fr));
        origin[--top] = IntValue(static_cast<int32_t>(pc));
        lb = callee_lb;
        fr = top;
      }
      pc = 0;
    }
    enter: {
      Value c = origin[fr + 4];
      if (!ValueIsRef(c) || (heap[RefBlock(c)] & 1)) BAD("function without code\n");
      code = reinterpret_cast<const uint8_t*>(heap + RefBlock(c) + kBlockHeaderWords);
      code_len = static_cast<size_t>(heap[RefBlock(c)] >> 1) * 4;
      NEXT();
    }
    op_Return: {
      origin[lb] = origin[top];
      top = lb;
      pc = static_cast<uint32_t>(ValueInt(origin[fr]));
      ptrdiff_t caller_fr = ValueInt(origin[fr + 1]);
      lb = ValueInt(origin[fr + 2]);
      fr = caller_fr;
      if (lb >= 0) [[unlikely]] {
        if (lb != 0) BAD("broken call frame\n");
        SAVE();
        return 1;
      }
      if (fr <= top || lb - fr < kFrameWords - 1) BAD("broken call frame\n");
      goto enter;
    }

    op_Bind: {
      Value f = origin[top + 1];
      if (f == kNil) {
        top++;
        NEXT();
      }
      if (!IsFunctionValue(heap, f) || ValueInt(FunctionField(heap, f, FunArity)) < 1)
        BAD("bound value 0x%x is no function with an unbound argument\n", static_cast<unsigned>(f));
      int32_t cell;
      ALLOC(cell, 2, kTuple);
      heap[cell + kBlockHeaderWords] = origin[top];
      heap[cell + kBlockHeaderWords + 1] = FunctionField(heap, origin[top + 1], FunBound);
      origin[top] = RefValue(cell);
      int32_t bound;
      ALLOC(bound, kFunctionValueFields, kTuple);
      f = origin[top + 1];
      int32_t* fields = heap + bound + kBlockHeaderWords;
      fields[FunArity] = IntValue(ValueInt(FunctionField(heap, f, FunArity)) - 1);
      fields[FunLocals] = FunctionField(heap, f, FunLocals);
      fields[FunCode] = FunctionField(heap, f, FunCode);
      fields[FunRefs] = FunctionField(heap, f, FunRefs);
      fields[FunBound] = origin[top];
      origin[++top] = RefValue(bound);
      NEXT();
    }
    op_PushString: {
      OPERAND(4);
      uint32_t n = Read32(code + pc);
      pc += 4;
      if (n > code_len - pc) BAD("string of %u bytes past the end of the code\n", n);
      int32_t fields = StringFields(static_cast<int32_t>(n));
      size_t bytes = pc;
      pc += n;
      int32_t b;
      ALLOC(b, fields, kRawBlock);
      heap[b + kBlockHeaderWords + fields - 1] = 0;  // the bytes after the NUL
      heap[b + kBlockHeaderWords] = static_cast<int32_t>(n);
      char* data = StringData(m, b);
      SAVE();  // no state lives across the copy
      std::memcpy(data, code + bytes, n);
      data[n] = 0;
      LOAD();
      PUSH(RefValue(b));
      NEXT();
    }

    op_PushLocal:
      OPERAND(1);
      PUSH_LOCAL(code[pc++])
    SHORT_FORMS(op_PushLocal, PUSH_LOCAL)
    op_StoreLocal:
      OPERAND(1);
      STORE_LOCAL(code[pc++])
    SHORT_FORMS(op_StoreLocal, STORE_LOCAL)
    op_PushGlobal:
      OPERAND(2);
      PUSH_GLOBAL(READ16())
    SHORT_FORMS(op_PushGlobal, PUSH_GLOBAL)
    op_StoreGlobal:
      OPERAND(2);
      STORE_GLOBAL(READ16())
    SHORT_FORMS(op_StoreGlobal, STORE_GLOBAL)

    op_MakeArray: {
      Value size = origin[top + 1];
      if (size & 1) {
        origin[++top] = kNil;
        NEXT();
      }
      int32_t count = ValueInt(size);
      if (count < 0) FAULT("(!) Size of new array is illegal (%d)\n", count);
      SAVE();
      // A size no heap can hold is refused like a negative one.
      if (count > HeapLimitWords()) Fault(__LINE__, "(!) Size of new array is illegal (%d)\n", count);
      int32_t b = BlockAlloc(m, count, kTuple);
      if (b < 0) throw Exception(ErrMemory);
      LOAD();
      Value fill = origin[top];
      for (int32_t* p = heap + b + kBlockHeaderWords, *end = p + count; p < end; p++) *p = fill;
      origin[++top] = RefValue(b);
      NEXT();
    }
    op_ArraySize: {
      Value a = origin[top];
      origin[top] = ValueIsRef(a) ? IntValue(heap[RefBlock(a)] >> 1) : kNil;
      NEXT();
    }
    op_ArrayGet: {
      // Always checked: outside the array the element is nil.
      Value i = origin[top++];
      int32_t w = TupleWord(heap, origin[top], IndexOf(i));
      origin[top] = w < 0 ? kNil : heap[w];
      NEXT();
    }
    op_ArraySet: {
      // Always checked: outside the array nothing is stored and the result is nil.
      Value v = origin[top];
      Value i = origin[top + 1];
      top += 2;
      int32_t w = TupleWord(heap, origin[top], IndexOf(i));
      if (w >= 0) heap[w] = v;
      origin[top] = w < 0 ? kNil : v;
      NEXT();
    }
    op_ArrayCheck: {
      Value a = origin[top + 1];
      Value i = origin[top];
      if (ValueIsRef(a) && !(i & 1)) {
        int32_t size = heap[RefBlock(a)] >> 1;
        int32_t index = ValueInt(i);
        if (index < 0 || index >= size)
          FAULT("(!) Array index (%d) is out of bounds. (Array size is %d.)\n", index, size);
      }
      NEXT();
    }
    {
      int32_t count;
    op_MakeTuple:
      OPERAND(1);
      count = code[pc++];
      goto make_tuple;
    op_MakeTuple1:
      count = 1;
      goto make_tuple;
    op_Cons:
      count = 2;
    make_tuple:
      if (count > -top) BAD("%d tuple fields are not on the stack\n", count);
      int32_t b;
      ALLOC(b, count, kTuple);
      for (int32_t k = 0; k < count; k++) heap[b + kBlockHeaderWords + k] = origin[top + count - 1 - k];
      if (count == 0) {
        PUSH(RefValue(b));
      } else {
        top += count - 1;
        origin[top] = RefValue(b);
      }
      NEXT();
    }
    op_GetField:
      OPERAND(1);
      GET_FIELD(code[pc++])
    SHORT_FORMS(op_GetField, GET_FIELD)
    op_SetField:
      OPERAND(1);
      SET_FIELD(code[pc++])
    SHORT_FORMS(op_SetField, SET_FIELD)

    op_PushInt:
      OPERAND(4);
      pc += 4;
      PUSH(IntValue(static_cast<int32_t>(Read32(code + pc - 4))));
      NEXT();
    op_PushInt0:
      PUSH_CONSTANT(IntValue(0))
    op_PushInt1:
      PUSH_CONSTANT(IntValue(1))
    op_PushInt2:
      PUSH_CONSTANT(IntValue(2))
    op_PushByte:
      OPERAND(1);
      PUSH(IntValue(code[pc++]));
      NEXT();

    // Integers are computed in 32-bit unsigned words so that every
    // result wraps; bit operators decode, so no result is ever odd.
    op_Add: INT_BINARY(static_cast<uint32_t>(a) + static_cast<uint32_t>(b))
    op_Sub: INT_BINARY(static_cast<uint32_t>(a) - static_cast<uint32_t>(b))
    op_Increment: UNARY(static_cast<uint32_t>(a) + 2u)
    op_Decrement: UNARY(static_cast<uint32_t>(a) - 2u)
    op_Mul: INT_BINARY(IntValue(static_cast<int32_t>(static_cast<uint32_t>(ValueInt(a)) * static_cast<uint32_t>(ValueInt(b)))))
    // Decoded operands have 31 bits, so the quotient cannot overflow.
    op_Div: DIVIDE(ValueInt(a) / ValueInt(b))
    op_Mod: DIVIDE(ValueInt(a) % ValueInt(b))
    op_Neg: UNARY(0u - static_cast<uint32_t>(a))
    op_And: INT_BINARY(a & b)
    op_Or: INT_BINARY(a | b)
    op_Xor: INT_BINARY(a ^ b)
    op_Not: UNARY(IntValue(~ValueInt(a)))
    op_Shl: SHIFT(static_cast<int32_t>(static_cast<uint32_t>(ValueInt(a)) << count))
    op_Shr: SHIFT(ValueInt(a) >> count)
    op_Eq: {
      Value b = origin[top++];
      origin[top] = IntValue(origin[top] == b);
      NEXT();
    }
    op_Ne: {
      Value b = origin[top++];
      origin[top] = IntValue(origin[top] != b);
      NEXT();
    }
    op_Lt: INT_BINARY(IntValue(a < b))
    op_Gt: INT_BINARY(IntValue(a > b))
    op_Le: INT_BINARY(IntValue(a <= b))
    op_Ge: INT_BINARY(IntValue(a >= b))
    op_LogicalAnd: INT_BINARY(IntValue(a != 0 && b != 0))
    op_LogicalOr: INT_BINARY(IntValue(a != 0 || b != 0))
    op_LogicalNot: UNARY(IntValue(a == 0))

    op_PushFloat:
      OPERAND(4);
      pc += 4;
      PUSH(static_cast<Value>(Read32(code + pc - 4) & ~1u));
      NEXT();
    op_PushFloat0:
      PUSH(FloatValue(0.0f));
      NEXT();
    op_PushFloat1:
      PUSH(FloatValue(1.0f));
      NEXT();
    op_IntToFloat: UNARY(FloatValue(static_cast<float>(ValueInt(a))))
    op_FloatToInt: UNARY(FloatToInt(ValueFloat(a)))
    op_AddF: FLOAT_BINARY(FloatValue(x + y))
    op_SubF: FLOAT_BINARY(FloatValue(x - y))
    op_MulF: FLOAT_BINARY(FloatValue(x * y))
    op_DivF: {
      Value b = origin[top++];
      Value a = origin[top];
      if ((a | b) & 1) {
        origin[top] = kNil;
        NEXT();
      }
      if (ValueFloat(b) == 0.0f) FAIL(ErrDivision);
      origin[top] = FloatValue(ValueFloat(a) / ValueFloat(b));
      NEXT();
    }
    op_NegF: UNARY(FloatValue(-ValueFloat(a)))
    op_EqF: FLOAT_BINARY(IntValue(x == y))
    op_NeF: FLOAT_BINARY(IntValue(x != y))
    op_LtF: FLOAT_BINARY(IntValue(x < y))
    op_GtF: FLOAT_BINARY(IntValue(x > y))
    op_LeF: FLOAT_BINARY(IntValue(x <= y))
    op_GeF: FLOAT_BINARY(IntValue(x >= y))

    op_MakeComm: MAKE_COMM(false)
    op_MakeCommVar: MAKE_COMM(true)
    op_Assert: {
      OPERAND(4);
      int32_t line = static_cast<int32_t>(Read32(code + pc));
      pc += 4;
      Value v = origin[top];
      origin[top] = kNil;
      if (v == kNil || v == IntValue(0)) {
        SAVE();
        LogPrintf(LogError, "(!) Function 0x%x, line #%d: %s\n", static_cast<unsigned>(RefBlock(origin[fr + 5])), line,
                  v == kNil ? "Null assertion" : "Assertion violated");
        throw Exception(ERROR_AT_LINE(ErrSyntax));
      }
      NEXT();
    }
    op_AddLocFail:
      FAULT("Interpreter::exec(): internal error: 'addloc'\n");
    op_RemLocFail:
      FAULT("Interpreter::exec(): internal error: 'remloc'\n");

    // NEXT() comes here when the code ran out; with no function of this run
    // active the entry instruction was all.
  off_code:
    if (lb_ == 0) return 1;
    Fault(__LINE__, "(!) Interpreter: pc %u outside the code (%u bytes)\n", pc_,
          static_cast<unsigned>(BlockSize(m, RefBlock(m->origin[fr_ + 4]))) * 4);
  slice:
    budget_ = kSliceInstructions - 1;
    if (g_life_socket_hook != nullptr && g_life_socket_hook(m)) throw Exception(ERROR_AT_LINE(ErrSyntax));
    // A nested run that failed has ended the machine; stop here too.
    if (m->error != 0) throw Exception(m->error);
    LOAD();
    op = code[pc++];
    goto *kTargets[op];
  } catch (const Exception& e) {
    // The throw saved the state.
    if (e.Length() > 0) LogWrite(LogError, e.Text());
    m->error = e.Code();
    return e.Code();
  }
#undef SAVE
#undef LOAD
#undef ENSURE
#undef PUSH
#undef ALLOC
#undef OPERAND
#undef JUMP_TO
#undef NEXT
#undef LOCAL_CHECK
#undef PUSH_LOCAL
#undef STORE_LOCAL
#undef FAIL
#undef LOCALS
#undef FAULT
#undef BAD
#undef GLOBAL_WORD
#undef PUSH_GLOBAL
#undef STORE_GLOBAL
#undef GET_FIELD
#undef SET_FIELD
#undef SHORT_FORMS
#undef PUSH_CONSTANT
#undef READ16
#undef INT_BINARY
#undef UNARY
#undef FLOAT_BINARY
#undef DIVIDE
#undef SHIFT
#undef MAKE_COMM
#undef NOPS_8
#undef NOPS_128
}

int MachineExecute(Machine* m, int first_opcode) {
  Interpreter interpreter(m);
  return interpreter.Run(first_opcode);
}

int CallFunctionValue(Machine* m) { return MachineExecute(m, OpCall); }

void InterpreterSetLifeSocketHook(LifeSocketHook hook) { g_life_socket_hook = hook; }
