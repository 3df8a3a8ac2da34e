#include "kernel/vm/interp.h"

#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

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

// Internal checks: the detecting line first, then the text when the run ends.
#define BAD(...) throw Exception(ERROR_AT_LINE(ErrSyntax), "(!) Interpreter: " __VA_ARGS__)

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

[[noreturn, gnu::cold, gnu::noinline]] void BadGlobal(uint32_t n) {
  BAD("global %u is no label of the reference table\n", n);
}

// Heap word of the value of global n of the function whose frame is at fr.
inline int32_t GlobalWord(const int32_t* heap, const Value* origin, int32_t fr, uint32_t n) {
  int32_t table = TupleWord(heap, origin[fr + 3], n);
  int32_t value = table < 0 ? -1 : TupleWord(heap, heap[table], LabelValue);
  if (value < 0) BadGlobal(n);
  return value;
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
  // Cached machine state; every allocation or native call writes top back
  // first and reloads all of it after, since blocks and the heap may move.
  int32_t* heap;
  Value* origin;
  int32_t top;
  int32_t room_floor;  // a top below this leaves less than the reserve free
  const uint8_t* code = nullptr;
  uint32_t code_len = 0;  // 0 while no function of this run is active
  uint32_t pc = 0;
  int32_t lb = 0;    // locals base
  int32_t fr = 0;    // frame index
  int32_t nloc = 0;  // local slots of the running function
  int32_t budget = kSliceInstructions - 1;  // the first opcode counts

#define SAVE() (m->top = top)
#define LOAD()                                                                                 \
  do {                                                                                         \
    heap = m->heap;                                                                            \
    origin = m->origin;                                                                        \
    top = m->top;                                                                              \
    room_floor = m->used + m->reserve - m->capacity;                                           \
    if (lb != 0)                                                                               \
      code = reinterpret_cast<const uint8_t*>(heap + RefBlock(origin[fr + 4]) + kBlockHeaderWords); \
  } while (0)
#define ENSURE(words)                                                                     \
  do {                                                                                    \
    if (top - (words) < room_floor) {                                                     \
      SAVE();                                                                             \
      if (HeapEnsure(m, (words), (words)) != 0) throw Exception(ErrMemory);               \
      LOAD();                                                                             \
    }                                                                                     \
  } while (0)
#define PUSH(v)                            \
  do {                                     \
    Value pushed_ = (v);                   \
    origin[--top] = pushed_;               \
    if (top < room_floor) ENSURE(0);       \
  } while (0)
#define ALLOC(block, fields, kind)                                 \
  do {                                                             \
    SAVE();                                                        \
    block = BlockAlloc(m, (fields), (kind));                       \
    if (block < 0) throw Exception(ErrMemory);                     \
    LOAD();                                                        \
  } while (0)
#define OPERAND(bytes)                                                      \
  do {                                                                      \
    if (pc + (bytes) > code_len) BAD("operand past the end of the code\n"); \
  } while (0)
#define JUMP_TO(target)                                                                    \
  do {                                                                                     \
    uint32_t t_ = (target);                                                                \
    if (t_ >= code_len) BAD("jump target %u outside the code (%u bytes)\n", t_, code_len); \
    pc = t_;                                                                               \
  } while (0)
// Integer and float operators: a nil operand (any odd word) gives nil.
#define INT_BINARY(expr)                                \
  {                                                     \
    Value b = origin[top++];                            \
    Value a = origin[top];                              \
    origin[top] = ((a | b) & 1) ? kNil : Value(expr);   \
    break;                                              \
  }
#define UNARY(expr)                             \
  {                                             \
    Value a = origin[top];                      \
    origin[top] = (a & 1) ? kNil : Value(expr); \
    break;                                      \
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
    break;                                                                      \
  }

  LOAD();
  int op = first_opcode & 0xff;
  uint32_t n = 0;
  bool tail = false;
  try {
    if (NeedsFrame(op)) BAD("opcode %d needs a running function\n", op);
    for (;;) {
      switch (op) {
        default:  // OpNop, 10, 126-255
          break;
        case OpDrop:
          top++;
          break;
        case OpDup:
          PUSH(origin[top]);
          break;
        case OpPushNil:
        case OpBreak:
          PUSH(kNil);
          break;
        case OpJump:
          OPERAND(4);
          JUMP_TO(Read32(code + pc));
          break;
        case OpJumpIfTrue:
        case OpJumpIfFalse: {
          OPERAND(4);
          bool zero = origin[top++] == IntValue(0);
          if (zero == (op == OpJumpIfFalse)) JUMP_TO(Read32(code + pc));
          else pc += 4;
          break;
        }

        case OpCallTuple: {
          Value t = origin[top];
          if (t == kNil || origin[top + 1] == kNil) {
            origin[++top] = kNil;
            break;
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
        case OpTailCall:
          tail = true;
          goto call;
        case OpCall:
          tail = false;
        call: {
          Value f = origin[top];
          if (f == kNil) throw Exception(ErrEmptyPrototype);
          if (!IsFunctionValue(heap, f)) BAD("called value 0x%x is no function\n", static_cast<unsigned>(f));
          int32_t k = ValueInt(FunctionField(heap, f, FunArity));
          if (FunctionField(heap, f, FunBound) != kNil) {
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
            int32_t slot = top + count;
            for (Value c = FunctionField(heap, f, FunBound); c != kNil; c = heap[RefBlock(c) + kBlockHeaderWords + 1])
              origin[slot--] = heap[RefBlock(c) + kBlockHeaderWords];
            k += count;
          }
          if (k < 0 || k > -top - 1) BAD("%d arguments are not on the stack\n", k);
          Value locals = FunctionField(heap, f, FunLocals);
          if (locals == kNil) {
            Value entry = FunctionField(heap, f, FunCode);
            NativeFunction native = ValueIsRef(entry) ? NativeEntryFunction(m, RefBlock(entry)) : nullptr;
            top++;
            if (native == nullptr) {
              if (k == 0) {
                PUSH(kNil);
              } else {
                top += k - 1;
                origin[top] = kNil;
              }
              break;
            }
            SAVE();
            int rc = native(m);
            LOAD();
            if (rc != 0) throw Exception(rc);
            break;
          }
          if ((locals & 1) || ValueInt(locals) < 0) BAD("bad count of locals\n");
          int32_t l = ValueInt(locals);
          if (tail && lb != 0) {
            int32_t spare = nloc - (k + l);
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
            int32_t callee_lb = top + k - 1;
            for (int32_t i = 0; i < l; i++) origin[--top] = kNil;
            origin[--top] = f;
            origin[--top] = FunctionField(heap, f, FunCode);
            origin[--top] = FunctionField(heap, f, FunRefs);
            origin[--top] = IntValue(lb);
            origin[--top] = IntValue(fr);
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
          code_len = static_cast<uint32_t>(heap[RefBlock(c)] >> 1) * 4;
          nloc = lb - fr - (kFrameWords - 1);
          break;
        }
        case OpReturn: {
          origin[lb] = origin[top];
          top = lb;
          pc = static_cast<uint32_t>(ValueInt(origin[fr]));
          int32_t caller_fr = ValueInt(origin[fr + 1]);
          lb = ValueInt(origin[fr + 2]);
          fr = caller_fr;
          if (lb == 0) {
            SAVE();
            return 1;
          }
          if (lb >= 0 || fr <= top || lb - fr < kFrameWords - 1) BAD("broken call frame\n");
          goto enter;
        }

        case OpBind: {
          Value f = origin[top + 1];
          if (f == kNil) {
            top++;
            break;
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
          break;
        }
        case OpPushString: {
          OPERAND(4);
          n = Read32(code + pc);
          pc += 4;
          if (n > code_len - pc) BAD("string of %u bytes past the end of the code\n", n);
          int32_t fields = StringFields(static_cast<int32_t>(n));
          int32_t b;
          ALLOC(b, fields, kRawBlock);
          heap[b + kBlockHeaderWords + fields - 1] = 0;  // the bytes after the NUL
          heap[b + kBlockHeaderWords] = static_cast<int32_t>(n);
          char* data = StringData(m, b);
          std::memcpy(data, code + pc, n);
          data[n] = 0;
          pc += n;
          PUSH(RefValue(b));
          break;
        }

        case OpPushLocal:
          OPERAND(1);
          n = code[pc++];
          goto push_local;
        case OpPushLocal0: case OpPushLocal0 + 1: case OpPushLocal0 + 2: case OpPushLocal0 + 3:
        case OpPushLocal0 + 4: case OpPushLocal0 + 5: case OpPushLocal0 + 6: case OpPushLocal0 + 7:
          n = op - OpPushLocal0;
        push_local:
          if (n >= static_cast<uint32_t>(nloc)) BAD("local %u outside the frame\n", n);
          PUSH(origin[lb - static_cast<int32_t>(n)]);
          break;
        case OpStoreLocal:
          OPERAND(1);
          n = code[pc++];
          goto store_local;
        case OpStoreLocal0: case OpStoreLocal0 + 1: case OpStoreLocal0 + 2: case OpStoreLocal0 + 3:
        case OpStoreLocal0 + 4: case OpStoreLocal0 + 5: case OpStoreLocal0 + 6: case OpStoreLocal0 + 7:
          n = op - OpStoreLocal0;
        store_local:
          if (n >= static_cast<uint32_t>(nloc)) BAD("local %u outside the frame\n", n);
          origin[lb - static_cast<int32_t>(n)] = origin[top];
          break;
        case OpPushGlobal:
          OPERAND(2);
          n = code[pc] | (code[pc + 1] << 8);
          pc += 2;
          goto push_global;
        case OpPushGlobal0: case OpPushGlobal0 + 1: case OpPushGlobal0 + 2: case OpPushGlobal0 + 3:
        case OpPushGlobal0 + 4: case OpPushGlobal0 + 5: case OpPushGlobal0 + 6: case OpPushGlobal0 + 7:
          n = op - OpPushGlobal0;
        push_global:
          PUSH(heap[GlobalWord(heap, origin, fr, n)]);
          break;
        case OpStoreGlobal:
          OPERAND(2);
          n = code[pc] | (code[pc + 1] << 8);
          pc += 2;
          goto store_global;
        case OpStoreGlobal0: case OpStoreGlobal0 + 1: case OpStoreGlobal0 + 2: case OpStoreGlobal0 + 3:
        case OpStoreGlobal0 + 4: case OpStoreGlobal0 + 5: case OpStoreGlobal0 + 6: case OpStoreGlobal0 + 7:
          n = op - OpStoreGlobal0;
        store_global:
          heap[GlobalWord(heap, origin, fr, n)] = origin[top];
          break;

        case OpMakeArray: {
          Value size = origin[top + 1];
          if (size & 1) {
            origin[++top] = kNil;
            break;
          }
          int32_t count = ValueInt(size);
          // A size no heap can hold is refused like a negative one.
          if (count < 0 || count > HeapLimitWords())
            throw Exception(ERROR_AT_LINE(ErrSyntax), "(!) Size of new array is illegal (%d)\n", count);
          int32_t b;
          ALLOC(b, count, kTuple);
          Value fill = origin[top];
          for (int32_t* p = heap + b + kBlockHeaderWords, *end = p + count; p < end; p++) *p = fill;
          origin[++top] = RefValue(b);
          break;
        }
        case OpArraySize: {
          Value a = origin[top];
          origin[top] = ValueIsRef(a) ? IntValue(heap[RefBlock(a)] >> 1) : kNil;
          break;
        }
        case OpArrayGet: {
          // Always checked: outside the array the element is nil.
          Value i = origin[top++];
          int32_t w = TupleWord(heap, origin[top], IndexOf(i));
          origin[top] = w < 0 ? kNil : heap[w];
          break;
        }
        case OpArraySet: {
          // Always checked: outside the array nothing is stored and the result is nil.
          Value v = origin[top];
          Value i = origin[top + 1];
          top += 2;
          int32_t w = TupleWord(heap, origin[top], IndexOf(i));
          if (w >= 0) heap[w] = v;
          origin[top] = w < 0 ? kNil : v;
          break;
        }
        case OpArrayCheck: {
          Value a = origin[top + 1];
          Value i = origin[top];
          if (ValueIsRef(a) && !(i & 1)) {
            int32_t size = heap[RefBlock(a)] >> 1;
            int32_t index = ValueInt(i);
            if (index < 0 || index >= size)
              throw Exception(ERROR_AT_LINE(ErrSyntax), "(!) Array index (%d) is out of bounds. (Array size is %d.)\n",
                              index, size);
          }
          break;
        }
        case OpMakeTuple:
          OPERAND(1);
          n = code[pc++];
          goto make_tuple;
        case OpMakeTuple1:
          n = 1;
          goto make_tuple;
        case OpCons:
          n = 2;
        make_tuple: {
          if (static_cast<int32_t>(n) > -top) BAD("%u tuple fields are not on the stack\n", n);
          int32_t b;
          ALLOC(b, static_cast<int32_t>(n), kTuple);
          int32_t count = static_cast<int32_t>(n);
          for (int32_t k = 0; k < count; k++) heap[b + kBlockHeaderWords + k] = origin[top + count - 1 - k];
          if (count == 0) {
            PUSH(RefValue(b));
          } else {
            top += count - 1;
            origin[top] = RefValue(b);
          }
          break;
        }
        case OpGetField:
          OPERAND(1);
          n = code[pc++];
          goto get_field;
        case OpGetField0: case OpGetField0 + 1: case OpGetField0 + 2: case OpGetField0 + 3:
        case OpGetField0 + 4: case OpGetField0 + 5: case OpGetField0 + 6: case OpGetField0 + 7:
          n = op - OpGetField0;
        get_field: {
          int32_t w = TupleWord(heap, origin[top], n);
          origin[top] = w < 0 ? kNil : heap[w];
          break;
        }
        case OpSetField:
          OPERAND(1);
          n = code[pc++];
          goto set_field;
        case OpSetField0: case OpSetField0 + 1: case OpSetField0 + 2: case OpSetField0 + 3:
        case OpSetField0 + 4: case OpSetField0 + 5: case OpSetField0 + 6: case OpSetField0 + 7:
          n = op - OpSetField0;
        set_field: {
          Value v = origin[top++];
          int32_t w = TupleWord(heap, origin[top], n);
          if (w >= 0) heap[w] = v;
          origin[top] = w < 0 ? kNil : v;
          break;
        }

        case OpPushInt:
          OPERAND(4);
          n = Read32(code + pc);
          pc += 4;
          PUSH(IntValue(static_cast<int32_t>(n)));
          break;
        case OpPushInt0:
        case OpPushInt1:
        case OpPushInt2:
          PUSH(IntValue(op - OpPushInt0));
          break;
        case OpPushByte:
          OPERAND(1);
          PUSH(IntValue(code[pc++]));
          break;

        // Integers are computed in 32-bit unsigned words so that every
        // result wraps; bit operators decode, so no result is ever odd.
        case OpAdd: INT_BINARY(static_cast<uint32_t>(a) + static_cast<uint32_t>(b))
        case OpSub: INT_BINARY(static_cast<uint32_t>(a) - static_cast<uint32_t>(b))
        case OpIncrement: UNARY(static_cast<uint32_t>(a) + 2u)
        case OpDecrement: UNARY(static_cast<uint32_t>(a) - 2u)
        case OpMul: INT_BINARY(IntValue(static_cast<int32_t>(static_cast<uint32_t>(ValueInt(a)) * static_cast<uint32_t>(ValueInt(b)))))
        case OpDiv:
        case OpMod: {
          Value b = origin[top++];
          Value a = origin[top];
          if ((a | b) & 1) {
            origin[top] = kNil;
            break;
          }
          if (b == 0) throw Exception(ErrDivision);
          // Decoded operands have 31 bits, so the quotient cannot overflow.
          origin[top] = IntValue(op == OpDiv ? ValueInt(a) / ValueInt(b) : ValueInt(a) % ValueInt(b));
          break;
        }
        case OpNeg: UNARY(0u - static_cast<uint32_t>(a))
        case OpAnd: INT_BINARY(a & b)
        case OpOr: INT_BINARY(a | b)
        case OpXor: INT_BINARY(a ^ b)
        case OpNot: UNARY(IntValue(~ValueInt(a)))
        case OpShl:
        case OpShr: {
          // Shifts take operands of any type: only nil is nil here.
          Value b = origin[top++];
          Value a = origin[top];
          if (a == kNil || b == kNil) {
            origin[top] = kNil;
            break;
          }
          int count = ValueInt(b) & 31;
          origin[top] = op == OpShl ? IntValue(static_cast<int32_t>(static_cast<uint32_t>(ValueInt(a)) << count))
                                    : IntValue(ValueInt(a) >> count);
          break;
        }
        case OpEq: {
          Value b = origin[top++];
          origin[top] = IntValue(origin[top] == b);
          break;
        }
        case OpNe: {
          Value b = origin[top++];
          origin[top] = IntValue(origin[top] != b);
          break;
        }
        case OpLt: INT_BINARY(IntValue(a < b))
        case OpGt: INT_BINARY(IntValue(a > b))
        case OpLe: INT_BINARY(IntValue(a <= b))
        case OpGe: INT_BINARY(IntValue(a >= b))
        case OpLogicalAnd: INT_BINARY(IntValue(a != 0 && b != 0))
        case OpLogicalOr: INT_BINARY(IntValue(a != 0 || b != 0))
        case OpLogicalNot: UNARY(IntValue(a == 0))

        case OpPushFloat:
          OPERAND(4);
          n = Read32(code + pc);
          pc += 4;
          PUSH(static_cast<Value>(n & ~1u));
          break;
        case OpPushFloat0:
          PUSH(FloatValue(0.0f));
          break;
        case OpPushFloat1:
          PUSH(FloatValue(1.0f));
          break;
        case OpIntToFloat: UNARY(FloatValue(static_cast<float>(ValueInt(a))))
        case OpFloatToInt: UNARY(FloatToInt(ValueFloat(a)))
        case OpAddF: FLOAT_BINARY(FloatValue(x + y))
        case OpSubF: FLOAT_BINARY(FloatValue(x - y))
        case OpMulF: FLOAT_BINARY(FloatValue(x * y))
        case OpDivF: {
          Value b = origin[top++];
          Value a = origin[top];
          if ((a | b) & 1) {
            origin[top] = kNil;
            break;
          }
          if (ValueFloat(b) == 0.0f) throw Exception(ErrDivision);
          origin[top] = FloatValue(ValueFloat(a) / ValueFloat(b));
          break;
        }
        case OpNegF: UNARY(FloatValue(-ValueFloat(a)))
        case OpEqF: FLOAT_BINARY(IntValue(x == y))
        case OpNeF: FLOAT_BINARY(IntValue(x != y))
        case OpLtF: FLOAT_BINARY(IntValue(x < y))
        case OpGtF: FLOAT_BINARY(IntValue(x > y))
        case OpLeF: FLOAT_BINARY(IntValue(x <= y))
        case OpGeF: FLOAT_BINARY(IntValue(x >= y))

        case OpMakeComm:
        case OpMakeCommVar: {
          SAVE();
          int rc = CommBuild(m, op == OpMakeCommVar);
          LOAD();
          if (rc != 0) throw Exception(rc);
          break;
        }
        case OpAssert: {
          OPERAND(4);
          int32_t line = static_cast<int32_t>(Read32(code + pc));
          pc += 4;
          Value v = origin[top];
          origin[top] = kNil;
          if (v == kNil || v == IntValue(0)) {
            LogPrintf(LogError, "(!) Function 0x%x, line #%d: %s\n", static_cast<unsigned>(RefBlock(origin[fr + 5])), line,
                      v == kNil ? "Null assertion" : "Assertion violated");
            throw Exception(ERROR_AT_LINE(ErrSyntax));
          }
          break;
        }
        case OpAddLocFail:
          throw Exception(ERROR_AT_LINE(ErrSyntax), "Interpreter::exec(): internal error: 'addloc'\n");
        case OpRemLocFail:
          throw Exception(ERROR_AT_LINE(ErrSyntax), "Interpreter::exec(): internal error: 'remloc'\n");
      }

      if (pc >= code_len) [[unlikely]] {
        // With no function of this run active the entry instruction was all.
        if (lb == 0) {
          SAVE();
          return 1;
        }
        BAD("pc %u outside the code (%u bytes)\n", pc, code_len);
      }
      if (--budget < 0) [[unlikely]] {
        budget = kSliceInstructions - 1;
        SAVE();
        if (g_life_socket_hook != nullptr && g_life_socket_hook(m)) throw Exception(ERROR_AT_LINE(ErrSyntax));
        // A nested run that failed has ended the machine; stop here too.
        if (m->error != 0) throw Exception(m->error);
      }
      op = code[pc++];
    }
  } catch (const Exception& e) {
    m->top = top;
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
#undef INT_BINARY
#undef UNARY
#undef FLOAT_BINARY
}

int MachineExecute(Machine* m, int first_opcode) {
  Interpreter interpreter(m);
  return interpreter.Run(first_opcode);
}

int CallFunctionValue(Machine* m) { return MachineExecute(m, OpCall); }

void InterpreterSetLifeSocketHook(LifeSocketHook hook) { g_life_socket_hook = hook; }
