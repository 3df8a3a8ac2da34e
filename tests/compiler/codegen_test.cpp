/*
 * Checks the bytecode compiler at three depths: single emitters writing to the code pool, packages
 * compared byte for byte with the expected code, and the same kind of packages run on a machine.
 * Compilation carries a source through the work: CheckPackage goes first and makes the labels,
 * CompileRewind returns to the start, and CompilePackage writes the code, after which functions
 * and variables are looked up by label name. The pool, the run-time checks setting and the
 * collector's stress setting are reached without a machine and outlive a test, so tests clear the
 * pool and put the settings back. Limits are tried on both sides where possible, the last size
 * that fits and the first that does not.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/collector.h"
#include "kernel/compiler/coder.h"
#include "kernel/compiler/compile.h"
#include "kernel/compiler/lexer.h"
#include "kernel/compiler/parselog.h"
#include "kernel/compiler/typcheck.h"
#include "kernel/compiler/typexpr.h"
#include "kernel/core_settings.h"
#include "kernel/env.h"
#include "kernel/log.h"
#include "kernel/vm/interp.h"
#include "kernel/vm/opcodes.h"
#include "support/heap_check.h"
#include "support/log_capture.h"
#include "support/native_call.h"
#include "support/test_machine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds sources whose size sits at a limit, such as 255 or 256 tuple elements. A count of zero or
// less gives an empty string.
std::string Repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += piece;
  return out;
}

// Names n0 n1 ... separated by `separator`.
std::string Names(const char* prefix, int n, const char* separator) {
  // The separator goes between names and not after the last, so ("a", 3, ", ") gives "a0, a1, a2".
  // It may carry more than punctuation: with " : I, " the names become struct fields, and the
  // caller then adds the type of the last one itself.
  std::string out;
  for (int i = 0; i < n; i++) out += (i ? separator : "") + std::string(prefix) + std::to_string(i);
  return out;
}

// Run-time checks on for as long as it lives.
struct RuntimeChecksOn {
  // Must stand before the compilation it is meant for, since index checks and asserts are chosen
  // when code is emitted and not when it runs. The destructor sets false rather than the earlier
  // value, so the end of an inner object would also switch the checks off for an outer one.
  RuntimeChecksOn() { CoreConfig().runtime_checks = true; }
  ~RuntimeChecksOn() { CoreConfig().runtime_checks = false; }
};

// One package compiled as the loader does it: the environment on the stack,
// the three working slots above it, a context holding the source.
class Compilation {
 public:
  // The stack top is noted in the initialiser list, before anything is pushed, so the destructor
  // can drop the environment and the slots together. The nil pushed first is the empty
  // environment. The machine is borrowed and must outlive this object.
  explicit Compilation(Machine* m) : m_(m), c_(CompileContextNew()), top_(StackGetTop(m)) {
    EXPECT_EQ(StackPush(m, kNil), 0);
    EXPECT_EQ(CompileSlotsPush(m, &slots_), 0);
  }
  ~Compilation() {
    // Cutting the stack back to the noted top also removes whatever was pushed later. Two
    // compilations on one machine must therefore end in reverse order of their making, which local
    // variables in one block do by themselves.
    CompileContextFree(c_);
    StackSetTop(m_, top_);
  }
  // A copy would free the same context a second time and cut the stack back twice.
  Compilation(const Compilation&) = delete;
  Compilation& operator=(const Compilation&) = delete;

  const CompileSlots& slots() const { return slots_; }
  std::string message() const { return c_->message; }

  // Any length: the source goes where a file's bytes would.
  void SetSource(const std::string& text) {
    // The context owns one source at a time, so the old one goes before the pointer is
    // overwritten. The copy takes text.size() + 1 bytes to include the final NUL, because
    // ScannerInit is handed just the pointer; file_length leaves the NUL out.
    SourceFree(c_);
    c_->file_buffer = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(c_->file_buffer, text.c_str(), text.size() + 1);
    c_->file_length = static_cast<int32_t>(text.size());
    ScannerInit(&c_->scanner, c_->file_buffer);
    // One context compiles several sources in turn, so a token put back or a message left by the
    // last one must not reach the next.
    c_->put_back = false;
    c_->message[0] = 0;
  }

  // Both passes, the stack left as found.
  int Compile(const std::string& source) {
    // Returns the code of the first pass that fails, with its message left in the context. Labels
    // stay in their slot afterwards, so a second call on the same object adds to the package the
    // first one began. That is how the fault tests get their prelude.
    int32_t top = StackGetTop(m_);
    SetSource(source);
    int rc = CheckPackage(m_, c_, slots_);
    EXPECT_EQ(StackGetTop(m_), top);
    if (rc != 0) return rc;
    // The first pass leaves the context at the end of the source. Without the rewind the code pass
    // would start there and find no declarations.
    CompileRewind(c_);
    rc = CompilePackage(m_, c_, slots_);
    EXPECT_EQ(StackGetTop(m_), top);
    return rc;
  }

  // The second pass alone, with the labels a first pass would have made for
  // the named functions of the given arities.
  int SecondPass(const std::string& source, const std::vector<std::pair<const char*, int32_t>>& functions) {
    // Stands in for the type pass. The label just put in front is the block the labels slot refers
    // to, and its value becomes the number of labels now in the list, so the count must follow the
    // prepend. Skipping CheckPackage lets a source reach the code pass's own faults, where Compile
    // would return as soon as the type pass refused it.
    for (const auto& [name, arity] : functions) {
      EXPECT_EQ(LabelPrepend(m_, slots_.labels, name, arity), 0);
      int32_t label = RefBlock(StackGetAt(m_, slots_.labels, 0));
      BlockSetField(m_, label, LabelValue, IntValue(LabelCount(m_, StackGetAt(m_, slots_.labels, 0))));
    }
    SetSource(source);
    return CompilePackage(m_, c_, slots_);
  }

  // Both passes, the code pass reading the source again instead of
  // replaying the type pass's parse.
  int CompileReadingAgain(const std::string& source) {
    // Does the same as Compile except that the record of the first parse is dropped before the
    // rewind, which leaves the code pass nothing to replay. The drop has to come after
    // CheckPackage, which makes the record, and before CompilePackage, which would use it.
    SetSource(source);
    int rc = CheckPackage(m_, c_, slots_);
    if (rc != 0) return rc;
    ParseLogFree(c_);
    CompileRewind(c_);
    return CompilePackage(m_, c_, slots_);
  }

  // What the package loader shows of the place a failed compilation
  // stopped.
  std::string ShownError() {
    // The capture lives just for this call, so the text returned is what CompileShowError wrote at
    // error level, without messages logged during the compilation.
    LogCapture log;
    CompileShowError(c_);
    return log.at(LogError);
  }

  // The compiled package joins the environment; the next one starts empty.
  void Publish(const char* name) {
    // The order of the pushes matters: environment, then labels, then name. After the two calls
    // the grown environment is on top, and the pull both takes it off and supplies the new value
    // of the environment slot. The labels slot is then emptied, so names of the published package
    // are found through the environment. A failed ASSERT leaves this method but not the test that
    // called it.
    ASSERT_EQ(StackPush(m_, StackGetAt(m_, slots_.env, 0)), 0);
    ASSERT_EQ(StackPush(m_, StackGetAt(m_, slots_.labels, 0)), 0);
    ASSERT_EQ(StackPushText(m_, name), 0);
    ASSERT_EQ(PackageMake(m_), 0);
    ASSERT_EQ(EnvAddPackage(m_), 0);
    StackSetAt(m_, slots_.env, 0, StackPull(m_));
    StackSetAt(m_, slots_.labels, 0, kNil);
  }

  // The package's own labels come before the environment, so a name defined again hides the
  // published one. A negative result means that neither holds the name.
  int32_t Label(const char* name) {
    int32_t label = LabelFind(m_, StackGetAt(m_, slots_.labels, 0), name);
    return label >= 0 ? label : EnvFind(m_, StackGetAt(m_, slots_.env, 0), name);
  }
  // Nil stands both for an unknown name and for a label whose value is nil, so a test that expects
  // nil does not prove that the label exists.
  Value ValueOf(const char* name) {
    int32_t label = Label(name);
    return label < 0 ? kNil : BlockGetField(m_, label, LabelValue);
  }
  // A value that is not a reference has no fields to read. Nil comes back for it, which lets Code
  // and References answer with an empty vector for a function that was not compiled.
  Value Field(const char* function, int32_t field) {
    Value fv = ValueOf(function);
    return ValueIsRef(fv) ? BlockGetField(m_, RefBlock(fv), field) : kNil;
  }

  // A function's code without the undefined bytes after its final OpReturn.
  Bytes Code(const char* function) {
    // The block's size counts units of four bytes, so the copy can run past the end of the code.
    // For a two-byte function such as {OpPushLocal0, OpReturn} at least two further bytes are
    // popped before the OpReturn is reached. An empty vector means the function has no code.
    Value code = Field(function, FunCode);
    if (!ValueIsRef(code)) return {};
    const uint8_t* bytes = BlockData(m_, RefBlock(code));
    Bytes out(bytes, bytes + 4 * BlockSize(m_, RefBlock(code)));
    while (!out.empty() && out.back() != OpReturn) out.pop_back();
    return out;
  }

  // The labels of a function's reference table, by name.
  std::vector<std::string> References(const char* function) {
    // The position in the result is the operand of the push: with {"g", "h"}, OpPushGlobal0 pushes
    // g and OpPushGlobal0 + 1 pushes h. Order therefore counts when a test compares the list. A
    // function that uses no label has nil in place of a table and gives an empty list.
    std::vector<std::string> out;
    Value table = Field(function, FunRefs);
    if (!ValueIsRef(table)) return out;
    for (int32_t i = 0; i < BlockSize(m_, RefBlock(table)); i++) {
      Value label = BlockGetField(m_, RefBlock(table), i);
      out.push_back(SoldData(m_, RefBlock(BlockGetField(m_, RefBlock(label), LabelName))));
    }
    return out;
  }

  // Calls a function with the arguments: its result shown, or "<code>" for a
  // run that failed.
  std::string Call(const char* function, const std::vector<Arg>& args, int lists = 0) {
    // Arguments are pushed from first to last and the function goes on top of them, as OpCall
    // expects. MachineExecute answers 1 when a result is on the stack; other codes are turned into
    // text such as "<-4>", so that a table can hold failures beside results.
    int32_t before = StackGetTop(m_);
    for (const Arg& a : args) EXPECT_EQ(PushArg(m_, a), 0);
    EXPECT_EQ(StackPush(m_, ValueOf(function)), 0);
    int rc = MachineExecute(m_, OpCall);
    std::string out = rc == 1 ? Show(m_, StackPeek(m_, 0), lists) : "<" + std::to_string(rc) + ">";
    if (rc == 1) {
      // The top index falls as the stack grows, so before - 1 means exactly one value more than at
      // the start.
      EXPECT_EQ(StackGetTop(m_), before - 1) << "one result in place of function and arguments";
    }
    // The result has been turned into text by now, so the stack can be cut. A failed run may leave
    // arguments or frames behind and has set the machine's error; both are cleared so that the
    // same machine can run the next call.
    StackSetTop(m_, before);
    m_->error = 0;
    return out;
  }

 private:
  Machine* m_;
  CompileContext* c_;
  int32_t top_;
  CompileSlots slots_{};
};

}  // namespace

// --- emitters ------------------------------------------------------------------

namespace {

// A copy of the bytes in use, so it stays valid when the pool is cleared for the next case.
Bytes PoolBytes() { return Bytes(Pool().bytes, Pool().bytes + Pool().length); }

struct EmitCase {
  // The emitters take no pool argument, so a lambda without captures is enough and converts to a
  // plain function pointer.
  const char* what;
  int (*emit)();
  Bytes bytes;
};

}  // namespace

// Checks the last value that fits a short form and the first that does not: locals, globals and
// fields 0 to 7 have opcodes of their own, and 8 takes an operand. The integer 3 already needs the
// long form. A tuple of two is a cons cell and so uses OpCons, and negative zero takes the short
// form of zero.
TEST(Emitters, ChooseTheShortForms) {
  // Operands are stored low byte first. Global 300 is 0x012C and gives 0x2C, 1, and 0.5f has the
  // bits 0x3F000000 and gives 0, 0, 0, 0x3F. A string is its length in four bytes, then its text
  // with the quotes gone and the escapes resolved: \65 is the character A, \z a zero byte and \n a
  // newline, so "a\65\z\n" has length 4.
  const EmitCase cases[] = {
      {"int 0", [] { return EmitInt(0); }, {OpPushInt0}},
      {"int 2", [] { return EmitInt(2); }, {OpPushInt2}},
      {"int 3", [] { return EmitInt(3); }, {OpPushInt, 3, 0, 0, 0}},
      {"int -1", [] { return EmitInt(-1); }, {OpPushInt, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"float 0", [] { return EmitFloat(0.0f); }, {OpPushFloat0}},
      {"float -0", [] { return EmitFloat(-0.0f); }, {OpPushFloat0}},
      {"float 1", [] { return EmitFloat(1.0f); }, {OpPushFloat1}},
      {"float 0.5", [] { return EmitFloat(0.5f); }, {OpPushFloat, 0, 0, 0, 0x3F}},
      {"tuple 0", [] { return EmitTuple(0); }, {OpMakeTuple, 0}},
      {"tuple 1", [] { return EmitTuple(1); }, {OpMakeTuple1}},
      {"tuple 2", [] { return EmitTuple(2); }, {OpCons}},
      {"tuple 255", [] { return EmitTuple(255); }, {OpMakeTuple, 255}},
      {"local 7", [] { return EmitAccess(AccessLocal, AccessPush, 7); }, {OpPushLocal0 + 7}},
      {"local 8", [] { return EmitAccess(AccessLocal, AccessPush, 8); }, {OpPushLocal, 8}},
      {"local 255", [] { return EmitAccess(AccessLocal, AccessPush, 255); }, {OpPushLocal, 255}},
      {"store local 0", [] { return EmitAccess(AccessLocal, AccessStore, 0); }, {OpStoreLocal0}},
      {"store local 9", [] { return EmitAccess(AccessLocal, AccessStore, 9); }, {OpStoreLocal, 9}},
      {"global 7", [] { return EmitAccess(AccessGlobal, AccessPush, 7); }, {OpPushGlobal0 + 7}},
      {"global 8", [] { return EmitAccess(AccessGlobal, AccessPush, 8); }, {OpPushGlobal, 8, 0}},
      {"global 65535", [] { return EmitAccess(AccessGlobal, AccessPush, 65535); }, {OpPushGlobal, 0xFF, 0xFF}},
      {"store global 300", [] { return EmitAccess(AccessGlobal, AccessStore, 300); }, {OpStoreGlobal, 0x2C, 1}},
      {"field 7", [] { return EmitAccess(AccessField, AccessPush, 7); }, {OpGetField0 + 7}},
      {"field 8", [] { return EmitAccess(AccessField, AccessPush, 8); }, {OpGetField, 8}},
      {"set field 1", [] { return EmitAccess(AccessField, AccessStore, 1); }, {OpSetField0 + 1}},
      {"set field 200", [] { return EmitAccess(AccessField, AccessStore, 200); }, {OpSetField, 200}},
      {"element", [] { return EmitAccess(AccessElement, AccessPush, 0); }, {OpArrayGet}},
      {"set element", [] { return EmitAccess(AccessElement, AccessStore, 0); }, {OpArraySet}},
      {"string", [] { return EmitString("\"a\\65\\z\\n\""); }, {OpPushString, 4, 0, 0, 0, 'a', 'A', 0, '\n'}},
  };
  for (const EmitCase& c : cases) {
    // The emitters append, so without this a case would also show the bytes of those before it.
    PoolClear();
    EXPECT_EQ(c.emit(), 0) << c.what;
    EXPECT_EQ(PoolBytes(), c.bytes) << c.what;
  }
}

// Each index or count here is one past the largest that fits its operand: 255 for a one-byte
// operand and 65535 for a two-byte one.
TEST(Emitters, LimitsFailWithTheirMessages) {
  const struct {
    int (*emit)();
    const char* message;
  } cases[] = {
      {[] { return EmitAccess(AccessLocal, AccessPush, 256); }, "(!) Function uses more than 256 local variables\n"},
      {[] { return EmitAccess(AccessGlobal, AccessStore, 65536); },
       "(!) Function references more than 65536 global variables\n"},
      {[] { return EmitAccess(AccessField, AccessPush, 256); },
       "(!) Structures or tuples may not contain more than 256 fields\n"},
      {[] { return EmitTuple(256); }, "(!) Structures or tuples may not contain more than 256 fields\n"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    PoolClear();
    EXPECT_EQ(c.emit(), ErrSyntax) << c.message;
    EXPECT_EQ(log.at(LogError), c.message);
    // The limit is tested before the opcode is written, so a refused item leaves no opcode without
    // its operand.
    EXPECT_EQ(Pool().length, 0);
  }
}

TEST(Emitters, FullPoolFailsOnceAndClears) {
  LogCapture log;
  PoolClear();
  // Leaves three bytes free, one too few for the four-byte item that follows.
  for (int32_t i = 0; i < kPoolCapacity - 3; i++) ASSERT_EQ(EmitOp(OpNop), 0);
  EXPECT_EQ(PoolEmit32(5), -1) << "an item that does not fit is not written in part";
  EXPECT_EQ(Pool().length, kPoolCapacity - 3);
  EXPECT_EQ(Pool().error, -1);
  // A single byte would still fit in the three that are free. It is refused because the error
  // lasts until PoolClear, which keeps later items from following a gap in the code. The exact
  // comparison of the log below shows that two failed calls wrote one message.
  EXPECT_EQ(EmitOp(OpNop), ErrMemory) << "the pool stays failed";
  EXPECT_EQ(log.at(LogError),
            "(!) The temporary bytecode pool is not sufficiently       large (131072 bytes, by default)\n");
  PoolClear();
  // The clear must also have removed the error, or the first of these 131072 one-byte operations
  // would fail.
  for (int32_t i = 0; i < kPoolCapacity; i++) ASSERT_EQ(EmitOp(OpNop), 0) << "every byte of the pool is usable";
  EXPECT_EQ(EmitOp(OpNop), ErrMemory);
}

TEST(Emitters, NothingIsWrittenWhileEmissionIsOff) {
  PoolClear();
  ASSERT_EQ(EmitOp(OpDup), 0);
  // With emission off the emitters still report success, so a caller can go through a piece of
  // source without producing code for it. The patch aims at offset 0, where the OpDup lies, and
  // would destroy it if it were carried out.
  Pool().emitting = false;
  int32_t operand = -1;
  EXPECT_EQ(EmitJump(OpJump, &operand), 0);
  EXPECT_EQ(EmitString("\"abc\""), 0);
  PoolPatch32(0, 0x7F7F7F7F);
  // The flag belongs to the shared pool, so it is switched on again before the test ends.
  Pool().emitting = true;
  EXPECT_EQ(PoolBytes(), Bytes{OpDup});
}

// A call may become a tail call when nothing but forward jumps lies between it and OpReturn.
// Targets are offsets from the start of the code: in the chained case the jump at 1 leads to 6,
// the jump there to 11, and offset 11 holds the return. After such a chain the walk goes on at the
// target, so a call that was jumped over stays an OpCall, which gives the same result but keeps
// its frame. Bytes inside strings and integers may equal OpCall and must stay untouched.
TEST(TailCallPass, FollowsForwardJumpsToTheReturn) {
  const struct {
    const char* what;
    Bytes code;
    Bytes expected;
  } cases[] = {
      {"returned at once", {OpCall, OpReturn}, {OpTailCall, OpReturn}},
      {"result used", {OpCall, OpDrop, OpPushInt1, OpReturn}, {OpCall, OpDrop, OpPushInt1, OpReturn}},
      {"through a chain of jumps",
       {OpCall, OpJump, 6, 0, 0, 0, OpJump, 11, 0, 0, 0, OpReturn},
       {OpTailCall, OpJump, 6, 0, 0, 0, OpJump, 11, 0, 0, 0, OpReturn}},
      {"before a backward jump",
       {OpPushNil, OpCall, OpJump, 0, 0, 0, 0, OpReturn},
       {OpPushNil, OpCall, OpJump, 0, 0, 0, 0, OpReturn}},
      {"code jumped over is not examined",
       {OpCall, OpJump, 7, 0, 0, 0, OpCall, OpReturn},
       {OpTailCall, OpJump, 7, 0, 0, 0, OpCall, OpReturn}},
      {"operands are stepped over",
       {OpPushString, 2, 0, 0, 0, OpCall, OpReturn, OpPushInt, OpCall, OpReturn, 0, 0, OpReturn},
       {OpPushString, 2, 0, 0, 0, OpCall, OpReturn, OpPushInt, OpCall, OpReturn, 0, 0, OpReturn}},
  };
  for (const auto& c : cases) {
    // The pass rewrites the bytes in place, so it works on a copy.
    Bytes code = c.code;
    TailCallPass(code.data(), static_cast<int32_t>(code.size()));
    EXPECT_EQ(code, c.expected) << c.what;
  }
}

// --- compiled code -----------------------------------------------------------

namespace {

// Every test runs once plainly and once collecting at every allocation, so
// that a block index held across an allocation shows.
class Compiler : public testing::TestWithParam<bool> {
 protected:
  // The machine is a member and is already built when SetUp runs, so stress begins with the test's
  // own allocations. TearDown must switch it off because the setting outlasts the test, and it
  // does so before walking the heap.
  void SetUp() override { CollectorSetStress(GetParam()); }
  void TearDown() override {
    CollectorSetStress(false);
    EXPECT_TRUE(HeapIsConsistent(m));
  }
  // Declared before m because m is initialised from it, and members are initialised in the order
  // of their declaration.
  TestMachine machine_;
  Machine* m = machine_.get();
};

// Bool() gives false and true, so a test shows up under both names, ending in /Plain and /Stress.
INSTANTIATE_TEST_SUITE_P(Collector, Compiler, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Stress" : "Plain"; });

// The code is given in full, jump offsets and final OpReturn included, so a change to one
// construct's length also moves the targets after it.
struct CodeCase {
  const char* source;
  const char* function;
  Bytes code;
  std::vector<std::string> references;
};

// Compiles in a fresh Compilation, so labels of an earlier case cannot be found and reference
// tables start at index 0.
void ExpectCode(Machine* m, const CodeCase& c) {
  Compilation p(m);
  ASSERT_EQ(p.Compile(c.source), 0) << c.source << ": " << p.message();
  EXPECT_EQ(p.Code(c.function), c.code) << c.source;
  EXPECT_EQ(p.References(c.function), c.references) << c.source;
}

// In compiled code A has tag 0 and carries a value, so A 5 becomes the pair (0 5); B has tag 1 and
// becomes a tuple of one. Matches compare field 0 with these numbers.
const char kSum[] = "typedef T = A I | B;; ";
// Field x has index 0 and y index 1. The constructor mkP adds no instruction of its own: mkP [1
// "a"] compiles to the bare tuple.
const char kPoint[] = "struct P = [x : I, y : S] mkP;; ";

std::string With(const char* prelude, const char* source) { return std::string(prelude) + source; }

}  // namespace

TEST_P(Compiler, EmitsTheCodeOfEachConstruct) {
  // The cases keep pointers into these strings, so the strings must be named variables that live
  // as long as the table, not temporaries.
  const std::string match_ab = With(kSum, "fun f(x) = match x with (A n -> n) | (B -> 0);;");
  const std::string match_any = With(kSum, "fun f(x) = match x with (A n -> n) | (_ -> 9);;");
  const std::string fields = With(kPoint, "fun f(t, i) = t.i.x;;");
  const std::string make_point = With(kPoint, "fun f() = mkP [1 \"a\"];;");
  const std::string set_field = With(kPoint, "fun f(p) = set p.y = \"b\";;");
  const std::string constructors = With(kSum, "fun f() = A 5;; fun g() = B;;");
  // Nine globals cross the border between short and long forms: a0 to a7 use one byte, a8 needs
  // OpPushGlobal with the two-byte operand 8, 0, and the tuple of nine needs its count.
  std::string nine = "";
  for (int i = 0; i < 9; i++) nine += "var a" + std::to_string(i) + " = 0;; ";
  nine += "fun f() = [" + Names("a", 9, " ") + "];;";
  std::vector<std::string> nine_refs;
  for (int i = 0; i < 9; i++) nine_refs.push_back("a" + std::to_string(i));
  // A store leaves its value on the stack, so set has a result and a let must drop it. A while
  // loop starts from nil and drops the last result before its body runs again. In match_ab the
  // matched value stays on the stack during the tag tests: a failed test for A jumps to 19 and one
  // for B to 35, where the value is dropped and nil pushed. A final _ arm needs no such nil. A
  // user function called add replaces the built-in one, which otherwise becomes OpAdd.
  const CodeCase cases[] = {
      {"fun f(x) = x;;", "f", {OpPushLocal0, OpReturn}, {}},
      {"fun f(x) = x + 1;;", "f", {OpPushLocal0, OpPushInt1, OpAdd, OpReturn}, {}},
      {"fun f(x) = x;; fun g(x, y) = f y;;", "g", {OpPushLocal0 + 1, OpPushGlobal0, OpTailCall, OpReturn}, {"f"}},
      {"fun g(x) = x;; fun f(x) = g x; 0;;",
       "f",
       {OpPushLocal0, OpPushGlobal0, OpCall, OpDrop, OpPushInt0, OpReturn},
       {"g"}},
      {"fun f(a, b, c) = if a then b else c;;",
       "f",
       {OpPushLocal0, OpJumpIfFalse, 12, 0, 0, 0, OpPushLocal0 + 1, OpJump, 13, 0, 0, 0, OpPushLocal0 + 2, OpReturn},
       {}},
      {"fun g(x) = x;; fun h(x) = x;; fun f(c) = if c then g c else h c;;",
       "f",
       {OpPushLocal0, OpJumpIfFalse, 14, 0, 0, 0, OpPushLocal0, OpPushGlobal0, OpTailCall, OpJump, 17, 0, 0, 0,
        OpPushLocal0, OpPushGlobal0 + 1, OpCall, OpReturn},
       {"g", "h"}},
      {"fun g(x) = x;; fun f(c) = if c then 0 else g c;;",
       "f",
       {OpPushLocal0, OpJumpIfFalse, 12, 0, 0, 0, OpPushInt0, OpJump, 15, 0, 0, 0, OpPushLocal0, OpPushGlobal0,
        OpTailCall, OpReturn},
       {"g"}},
      {"fun g(x) = x;; fun f(x) = while x do g x;;",
       "f",
       {OpPushNil, OpPushLocal0, OpJumpIfFalse, 16, 0, 0, 0, OpDrop, OpPushLocal0, OpPushGlobal0, OpCall, OpJump, 1, 0,
        0, 0, OpReturn},
       {"g"}},
      {"fun f(a, b) = a && b;;",
       "f",
       {OpPushLocal0, OpDup, OpJumpIfFalse, 9, 0, 0, 0, OpPushLocal0 + 1, OpLogicalAnd, OpReturn},
       {}},
      {"fun f(a, b) = a || b;;",
       "f",
       {OpPushLocal0, OpDup, OpLogicalNot, OpJumpIfFalse, 10, 0, 0, 0, OpPushLocal0 + 1, OpLogicalOr, OpReturn},
       {}},
      {"fun f() = let [1 2] -> [a _] in a;;",
       "f",
       {OpPushInt1, OpPushInt2, OpCons, OpDup, OpGetField0, OpStoreLocal0, OpDrop, OpDrop, OpPushLocal0, OpReturn},
       {}},
      {"fun f() = let 1 -> a in a; let 2 -> b in b;;",
       "f",
       {OpPushInt1, OpStoreLocal0, OpDrop, OpPushLocal0, OpDrop, OpPushInt2, OpStoreLocal0, OpDrop, OpPushLocal0,
        OpReturn},
       {}},
      {match_ab.c_str(),
       "f",
       {OpPushLocal0,
        OpDup,
        OpGetField0,
        OpPushInt0,
        OpEq,
        OpJumpIfFalse,
        19,
        0,
        0,
        0,
        OpGetField0 + 1,
        OpStoreLocal0 + 1,
        OpDrop,
        OpPushLocal0 + 1,
        OpJump,
        37,
        0,
        0,
        0,
        OpDup,
        OpGetField0,
        OpPushInt1,
        OpEq,
        OpJumpIfFalse,
        35,
        0,
        0,
        0,
        OpDrop,
        OpPushInt0,
        OpJump,
        37,
        0,
        0,
        0,
        OpDrop,
        OpPushNil,
        OpReturn},
       {}},
      {match_any.c_str(),
       "f",
       {OpPushLocal0,
        OpDup,
        OpGetField0,
        OpPushInt0,
        OpEq,
        OpJumpIfFalse,
        19,
        0,
        0,
        0,
        OpGetField0 + 1,
        OpStoreLocal0 + 1,
        OpDrop,
        OpPushLocal0 + 1,
        OpJump,
        25,
        0,
        0,
        0,
        OpDrop,
        OpPushInt,
        9,
        0,
        0,
        0,
        OpReturn},
       {}},
      {fields.c_str(), "f", {OpPushLocal0, OpPushLocal0 + 1, OpArrayGet, OpGetField0, OpReturn}, {}},
      {"fun f(t, i) = t.(i + 1);;", "f", {OpPushLocal0, OpPushLocal0 + 1, OpPushInt1, OpAdd, OpArrayGet, OpReturn}, {}},
      {"fun f(t) = set t.3 = 5;;",
       "f",
       {OpPushLocal0, OpPushInt, 3, 0, 0, 0, OpPushInt, 5, 0, 0, 0, OpArraySet, OpReturn},
       {}},
      {set_field.c_str(), "f", {OpPushLocal0, OpPushString, 1, 0, 0, 0, 'b', OpSetField0 + 1, OpReturn}, {}},
      {"fun f(x) = set x = 2;;", "f", {OpPushInt2, OpStoreLocal0, OpReturn}, {}},
      {"var v = 3;; fun f() = set v = v + 1;;",
       "f",
       {OpPushGlobal0, OpPushInt1, OpAdd, OpStoreGlobal0, OpReturn},
       {"v"}},
      {nine.c_str(),
       "f",
       {OpPushGlobal0, OpPushGlobal0 + 1, OpPushGlobal0 + 2, OpPushGlobal0 + 3, OpPushGlobal0 + 4, OpPushGlobal0 + 5,
        OpPushGlobal0 + 6, OpPushGlobal0 + 7, OpPushGlobal, 8, 0, OpMakeTuple, 9, OpReturn},
       nine_refs},
      {"fun add(a, b) = a - b;; fun f() = add 1 2;;",
       "f",
       {OpPushInt1, OpPushInt2, OpPushGlobal0, OpTailCall, OpReturn},
       {"add"}},
      {"fun f() = add 1 2;;", "f", {OpPushInt1, OpPushInt2, OpAdd, OpReturn}, {}},
      {"fun f(a, b) = a;; fun g() = mkfun2 @f 5;;",
       "g",
       {OpPushGlobal0, OpPushInt, 5, 0, 0, 0, OpBind, OpReturn},
       {"f"}},
      {"fun g(x) = x;; fun f() = @g;;", "f", {OpPushGlobal0, OpReturn}, {"g"}},
      {"fun f() = [4294967295 2 1.0 0.5 'A \"a\\65\\z\"];;",
       "f",
       {OpPushInt, 0xFF, 0xFF, 0xFF, 0xFF,       OpPushInt2, OpPushFloat1, OpPushFloat,
        0,         0,    0,    0x3F, OpPushByte, 65,         OpPushString, 3,
        0,         0,    0,    'a',  'A',        0,          OpMakeTuple,  6,
        OpReturn},
       {}},
      {"fun f() = 1 :: 2 :: nil;;", "f", {OpPushInt1, OpPushInt2, OpPushNil, OpCons, OpCons, OpReturn}, {}},
      {"fun f() = (1; 2;);;", "f", {OpPushInt1, OpDrop, OpPushInt2, OpReturn}, {}},
      {"fun f(g) = exec g with [1 2];;",
       "f",
       {OpPushLocal0, OpPushInt1, OpPushInt2, OpCons, OpCallTuple, OpReturn},
       {}},
      {"fun f() = mutate [1 2] <- [_ 3];;",
       "f",
       {OpPushInt1, OpPushInt2, OpCons, OpDup, OpPushInt, 3, 0, 0, 0, OpSetField0 + 1, OpDrop, OpReturn},
       {}},
      {constructors.c_str(), "f", {OpPushInt0, OpPushInt, 5, 0, 0, 0, OpCons, OpReturn}, {}},
      {constructors.c_str(), "g", {OpPushInt1, OpMakeTuple1, OpReturn}, {}},
      {make_point.c_str(), "f", {OpPushInt1, OpPushString, 1, 0, 0, 0, 'a', OpCons, OpReturn}, {}},
      {"defcom Move = move I S;; fun f() = Move [1 \"a\"];;",
       "f",
       {OpPushInt1, OpPushString, 1, 0, 0, 0, 'a', OpCons, OpPushGlobal0, OpMakeComm, OpReturn},
       {"Move"}},
      {"defcomvar Any = S;; fun f() = Any \"c\" [\"a\"];;",
       "f",
       {OpPushString, 1, 0, 0, 0, 'c', OpPushString, 1, 0, 0, 0, 'a', OpMakeTuple1, OpPushGlobal0, OpMakeCommVar,
        OpReturn},
       {"Any"}},
      {"fun f(x) = [- x ~ x !x];;",
       "f",
       {OpPushLocal0, OpNeg, OpPushLocal0, OpNot, OpPushLocal0, OpLogicalNot, OpMakeTuple, 3, OpReturn},
       {}},
      {"fun f(a, b) = -. a +. b *. a;;",
       "f",
       {OpPushLocal0, OpNegF, OpPushLocal0 + 1, OpPushLocal0, OpMulF, OpAddF, OpReturn},
       {}},
      {"fun f(a, b) = a + b << 2 <= b != 0;;",
       "f",
       {OpPushLocal0, OpPushLocal0 + 1, OpPushInt2, OpShl, OpAdd, OpPushLocal0 + 1, OpLe, OpPushInt0, OpNe, OpReturn},
       {}},
      {"fun f(t, x) = [(sizetab t) (mktab 3 x) break];;",
       "f",
       {OpPushLocal0, OpArraySize, OpPushInt, 3, 0, 0, 0, OpPushLocal0 + 1, OpMakeArray, OpBreak, OpMakeTuple, 3,
        OpReturn},
       {}},
      {"fun fact(n) = if n then n * fact n - 1 else 1;;",
       "fact",
       {OpPushLocal0, OpJumpIfFalse, 18, 0, 0, 0, OpPushLocal0, OpPushLocal0, OpPushInt1, OpSub, OpPushGlobal0, OpCall,
        OpMul,        OpJump,        19, 0, 0, 0, OpPushInt1,   OpReturn},
       {"fact"}},
  };
  for (const CodeCase& c : cases) ExpectCode(m, c);
}

TEST_P(Compiler, RuntimeChecksAddIndexChecksAndAsserts) {
  RuntimeChecksOn checks;
  const CodeCase cases[] = {
      {"fun f(t, i) = t.i;;", "f", {OpPushLocal0, OpPushLocal0 + 1, OpArrayCheck, OpArrayGet, OpReturn}, {}},
      {"fun f(t) = set t.3 = 5;;",
       "f",
       {OpPushLocal0, OpPushInt, 3, 0, 0, 0, OpArrayCheck, OpPushInt, 5, 0, 0, 0, OpArraySet, OpReturn},
       {}},
      {"fun g(x) = x;; fun f(x) = assert (g x)\n;;",
       "f",
       {OpPushLocal0, OpPushGlobal0, OpCall, OpAssert, 2, 0, 0, 0, OpReturn},
       {"g"}},
  };
  for (const CodeCase& c : cases) ExpectCode(m, c);
}

TEST_P(Compiler, AssertWithoutChecksCompilesNothingOfItsArgument) {
  // The argument holds a call and a let, so any byte emitted for either would change the
  // comparison. What remains of the assert is a nil, which the sequence then drops as it would any
  // other result.
  ExpectCode(m, {"fun g(x) = x;; fun f(x) = assert (g let x -> y in y); g x;;",
                 "f",
                 {OpPushNil, OpDrop, OpPushLocal0, OpPushGlobal0, OpTailCall, OpReturn},
                 {"g"}});
}

// The number of further locals is the most in use at one time, not the number of names. Two lets
// in sequence share a slot and give 1, nested lets add up to 1 + 2 = 3, and the branches of an if
// give the larger of 1 and 2.
TEST_P(Compiler, CountsLocalsBeyondTheArguments) {
  const struct {
    const char* source;
    int32_t arity, further;
  } cases[] = {
      {"fun f(x) = x;;", 1, 0},
      {"fun f() = let 1 -> a in a; let 2 -> b in b;;", 0, 1},
      {"fun f(x) = let 1 -> a in let [2 3] -> [b c] in a + b + c;;", 1, 3},
      {"fun f(x) = if x then let 1 -> a in a else let [1 2] -> [b c] in b;;", 1, 2},
  };
  for (const auto& c : cases) {
    Compilation p(m);
    ASSERT_EQ(p.Compile(c.source), 0) << c.source << ": " << p.message();
    EXPECT_EQ(p.Field("f", FunArity), IntValue(c.arity)) << c.source;
    EXPECT_EQ(p.Field("f", FunLocals), IntValue(c.further)) << c.source;
    // A plain function has no bound arguments, and nil says so.
    EXPECT_EQ(p.Field("f", FunBound), kNil);
  }
}

// --- running compiled packages -------------------------------------------------

namespace {

struct RunCase {
  const char* source;
  const char* function;
  std::vector<Arg> args;
  const char* result;
  int lists = 0;
};

// A source that does not compile ends the whole list, because ASSERT returns from this function; a
// wrong result is recorded and the next case still runs.
void ExpectRuns(Machine* m, const std::vector<RunCase>& cases) {
  for (const RunCase& c : cases) {
    Compilation p(m);
    ASSERT_EQ(p.Compile(c.source), 0) << c.source << ": " << p.message();
    EXPECT_EQ(p.Call(c.function, c.args, c.lists), c.result) << c.source;
  }
}

}  // namespace

TEST_P(Compiler, CompiledFunctionsComputeTheirResults) {
  // Compiling brings out byte patterns, while these cases check what the bytes mean. A few are
  // easy to misread. In a || b a true left side is the result itself, so 3 || 0 is 3, but when the
  // right side decides the result is 0 or 1, so 0 || 5 is 1. A value bound by mkfun3 becomes the
  // last parameter: sub3 with 1 bound and [10 2] given is 10 - 2 - 1 = 7. A call's last argument
  // takes a whole arithmetic expression, so fact n - 1 means fact (n - 1).
  const std::string sum =
      With(kSum, "fun get(o) = match o with (A n -> n) | (B -> 0);; fun f() = [(get A 4) (get B)];;");
  const std::string point = With(kPoint, "fun f() = let mkP [1 \"a\"] -> p in { set p.x = p.x + 41; [p.x p.y] };;");
  ExpectRuns(
      m,
      {
          {"fun fact(n) = if n == 0 then 1 else n * fact n - 1;;", "fact", {I(10)}, "3628800"},
          {"fun f(a, b) = [(a && b) (a || b)];;", "f", {I(0), I(5)}, "(0 1)"},
          {"fun f(a, b) = [(a && b) (a || b)];;", "f", {I(3), I(0)}, "(0 3)"},
          {"fun f(a, b) = [(a && b) (a || b)];;", "f", {I(3), I(5)}, "(1 3)"},
          {"fun f() = 1 + 2 * 3 << 1;;", "f", {}, "13"},
          {"fun f() = ftoi (1.5 *. 4.0 +. 0.5);;", "f", {}, "6"},
          {"fun f() = \"a\\65\\z\";;", "f", {}, "\"aA\\x00\""},
          {sum.c_str(), "f", {}, "(4 0)"},
          {"typedef T = A | B | C;; fun f(x) = match x with (A -> 1) | (B -> 2);; fun g() = [(f A) (f B) (f C)];;",
           "g",
           {},
           "(1 2 nil)"},
          {"fun f() = let [1 [2 3] \"s\"] -> [a [_ c] d] in [d c a];;", "f", {}, "(\"s\" 3 1)"},
          {"var n = 0;; fun f(k) = set n = 0; while k > 0 do {set n = n + k; set k = k - 1}; n;;", "f", {I(4)}, "10"},
          {"fun f(k) = while k > 0 do set k = k - 1;;", "f", {I(3)}, "0"},
          {"fun f(k) = while k > 0 do set k = k - 1;;", "f", {I(0)}, "nil"},
          {"fun sub3(a, b, c) = a - b - c;; fun f() = exec mkfun3 @sub3 1 with [10 2];;", "f", {}, "7"},
          {"fun pair(a, b) = [a b];; fun f() = exec mkfun2 @pair 5 with [3];;", "f", {}, "(3 5)"},
          {"fun add1(x) = x + 1;; fun app(h, v) = exec h with [v];; fun f() = app @add1 41;;", "f", {}, "42"},
          {"fun f() = let mktab 3 0 -> t in {set t.1 = 7; set t.2 = t.1 + 1; [t.0 t.1 t.2 (sizetab t)]};;",
           "f",
           {},
           "(0 7 8 3)"},
          {point.c_str(), "f", {}, "(42 \"a\")"},
          {"fun f() = mutate [1 2 3] <- [_ 5 _];;", "f", {}, "(1 5 3)"},
          {"proto g = fun [I] I;; fun f(x) = g x;; fun g(x) = x + 1;;", "f", {I(1)}, "2"},
          {"fun len(l) = if l == nil then 0 else let l -> [_ t] in 1 + len t;; fun f() = len 1 :: 2 :: 3 :: nil;;",
           "f",
           {},
           "3"},
          {"fun f(x) = 1 / x;;", "f", {I(0)}, "<-4>"},
          {"fun f(x) = assert x; 5;;", "f", {I(0)}, "5"},
      });
}

TEST_P(Compiler, RuntimeChecksFailAtRunTime) {
  RuntimeChecksOn checks;
  LogCapture log;
  // Valid indexes of a table of two are 0 and 1. Index 2 and a false assertion both end the run
  // with -2, so the log lines below are what tells the two failures apart.
  ExpectRuns(m, {
                    {"fun f(i) = let mktab 2 0 -> t in t.i;;", "f", {I(1)}, "0"},
                    {"fun f(i) = let mktab 2 0 -> t in t.i;;", "f", {I(2)}, "<-2>"},
                    {"fun f(x) = assert x; 5;;", "f", {I(1)}, "5"},
                    {"fun f(x) = assert x; 5;;", "f", {I(0)}, "<-2>"},
                });
  EXPECT_TRUE(log.contains("(!) Array index (2) is out of bounds. (Array size is 2.)\n")) << log.all();
  EXPECT_TRUE(log.contains("Assertion violated")) << log.all();
}

TEST(Compiled, TailCallsKeepTheStackFlat) {
  TestMachine machine;
  Compilation p(machine.get());
  ASSERT_EQ(p.Compile("fun loop(n, acc) = if n == 0 then acc else loop n - 1 acc + 1;;"), 0) << p.message();
  // Without the tail call the frames would outgrow the largest heap.
  EXPECT_EQ(p.Call("loop", {I(3000000), I(0)}), "3000000");
}

// --- global initialisers -------------------------------------------------------

TEST_P(Compiler, GlobalInitialisersAreConstants) {
  // Initialisers are evaluated while compiling, so the values can be read from the labels without
  // a run. Brackets around a component leave no trace in the value. Cases that expect a list in
  // square brackets pass 1 to Show through the last field.
  const struct {
    const char* source;
    const char* variable;
    const char* value;
    int lists = 0;
  } cases[] = {
      {"typeof v = [[I S S] r1];; var v = [1 \"a\" nil] :: nil;;", "v", "[(1 \"a\" nil)]", 1},
      {"var l = 1 :: 2 :: 3 :: nil;;", "l", "[1 2 3]", 1},
      {"var w = -3;;", "w", "-3"},
      {"var h = -0x10;;", "h", "-16"},
      {"var c = 'A;;", "c", "65"},
      {"var t = ([1 [2 (3)]]);;", "t", "(1 (2 3))"},
      {"var e = [];;", "e", "()"},
      {"var s = \"a\\n\";;", "s", "\"a\\n\""},
      {"typeof l = [I r1];; var l = nil;;", "l", "nil"},
      {"typeof x = I;; fun f() = x;; var x = 7;;", "x", "7"},
  };
  for (const auto& c : cases) {
    Compilation p(m);
    ASSERT_EQ(p.Compile(c.source), 0) << c.source << ": " << p.message();
    EXPECT_EQ(Show(m, p.ValueOf(c.variable), c.lists), c.value) << c.source;
  }
  // Negation of a float is written -. and so -.1.5 reads as minus 1.5.
  const struct {
    const char* source;
    float value;
  } floats[] = {{"var f = 1.5;;", 1.5f},
                {"var f = -.1.5;;", -1.5f},
                {"var f = 3.;;", 3.0f},
                {"var f = 2.5e-1;;", 0.25f},
                {"var f = 0.1;;", 0.1f}};
  for (const auto& c : floats) {
    Compilation p(m);
    ASSERT_EQ(p.Compile(c.source), 0) << c.source << ": " << p.message();
    // Compared exactly and not within a tolerance: the text 0.1 must give the same bits as the C++
    // constant 0.1f.
    EXPECT_EQ(p.ValueOf("f"), FloatValue(c.value)) << c.source;
  }
}

// --- name resolution -------------------------------------------------------------

TEST_P(Compiler, FunctionsSeeTheLabelsDeclaredAboveThem) {
  {
    Compilation p(m);
    ASSERT_EQ(p.Compile("typeof x = I;; fun f() = x;; var x = 7;;"), 0) << p.message();
    // The reference is the label x, not its value. The typeof has made the label before f is
    // compiled, and the variable below fills it, so f finds 7 when it runs.
    EXPECT_EQ(p.References("f"), std::vector<std::string>{"x"});
    EXPECT_EQ(p.Call("f", {}), "7") << "the global is bound to its label";
  }
  {
    Compilation p(m);
    ASSERT_EQ(p.Compile("fun a() = 1;; fun b() = a;; fun c() = b;;"), 0) << p.message();
    EXPECT_EQ(p.References("a"), std::vector<std::string>{});
    // No reference at all is stored as nil, not as a table of length zero.
    EXPECT_EQ(p.Field("a", FunRefs), kNil);
    EXPECT_EQ(p.References("b"), std::vector<std::string>{"a"});
    EXPECT_EQ(p.References("c"), std::vector<std::string>{"b"});
    EXPECT_EQ(p.Call("c", {}), "1");
  }
  {
    // A later definition of the package does not capture an earlier use
    // of the environment's label.
    Compilation p(m);
    // The first package defines h as 1 and leaves g as a prototype without a body.
    ASSERT_EQ(p.Compile("fun h() = 1;; proto g = fun [I] I;;"), 0) << p.message();
    p.Publish("first");
    // The function f stands above the new h, so it is tied to the published one and returns 1,
    // while a lookup by name now finds the new h and returns 2. The new g fills the label of the
    // published prototype: k 5 is (5 * 2) + 1 = 11, and the package's own list gets no label g.
    // The brackets in (g x) + 1 are needed, as g x + 1 would pass x + 1 and give 12.
    ASSERT_EQ(p.Compile("fun f() = h;; fun h() = 2;; fun k(x) = (g x) + 1;; fun g(x) = x * 2;;"), 0) << p.message();
    EXPECT_EQ(p.Call("f", {}), "1");
    EXPECT_EQ(p.Call("h", {}), "2");
    EXPECT_EQ(p.Call("k", {I(5)}), "11") << "the prototype of the earlier package holds the definition";
    EXPECT_EQ(LabelFind(m, StackGetAt(m, p.slots().labels, 0), "g"), -1);
  }
}

// --- failures ----------------------------------------------------------------------

namespace {

struct FailCase {
  const char* source;
  int code;
  // The complete text in the context, compared for equality. The messages for unknown names end in
  // a newline and the others do not.
  const char* message;
};

}  // namespace

TEST(SecondPass, ReportsEachFaultWithItsMessage) {
  const FailCase cases[] = {
      {"fun f(x) = (x;;", ErrSyntax, ") expected"},
      {"fun f(x) = {x;;", ErrSyntax, "} expected"},
      {"fun f(x) = );;", ErrSyntax, "term expected"},
      {"fun f(x) = then;;", ErrSyntax, "term expected"},
      {"fun f(x) = @1;;", ErrSyntax, "term expected"},
      {"fun f(x) = [x", ErrSyntax, "missing element"},
      {"fun f(x) = -", ErrSyntax, "missing element"},
      {"fun f(x) = !", ErrSyntax, "missing element"},
      {"fun f(x) = x +", ErrSyntax, "expression expected"},
      {"fun f(x) = x &&", ErrSyntax, "expression expected"},
      {"fun f(x) = x ::", ErrSyntax, "expression expected"},
      {"fun f(x) = x;", ErrSyntax, "expression expected"},
      {"fun f(x) = x.", ErrSyntax, "expression expected"},
      {"fun f(x) =", ErrSyntax, "missing expression"},
      {"fun f(x) = (", ErrSyntax, "missing expression"},
      {"fun f(x) = if", ErrSyntax, "missing condition"},
      {"fun f(x) = if x else 1;;", ErrSyntax, "then expected"},
      {"fun f(x) = if x then", ErrSyntax, "missing True condition"},
      {"fun f(x) = if x then 1;;", ErrSyntax, "else expected"},
      {"fun f(x) = if x then 1 else", ErrSyntax, "missing False condition"},
      {"fun f(x) = while", ErrSyntax, "missing expression"},
      {"fun f(x) = while x x;;", ErrSyntax, "do expected"},
      {"fun f(x) = while x do", ErrSyntax, "missing expression"},
      {"fun f(x) = let", ErrSyntax, "missing expression"},
      {"fun f(x) = let x in x;;", ErrSyntax, "-> expected"},
      {"fun f(x) = let x ->", ErrSyntax, "missing element"},
      {"fun f(x) = let x -> [a", ErrSyntax, "missing element"},
      {"fun f(x) = let x -> 1 in x;;", ErrSyntax, "element expected 1"},
      {"fun f(x) = let x -> [a 1] in x;;", ErrSyntax, "element expected 1"},
      {"fun f(x) = let x -> y x;;", ErrSyntax, "in expected"},
      {"fun f(x) = let x -> y in", ErrSyntax, "missing expression"},
      {"fun f(x) = match", ErrSyntax, "missing expression"},
      {"fun f(x) = match x (B -> 1);;", ErrSyntax, "'with' expected"},
      {"fun f(x) = match x with B;;", ErrSyntax, "'(' expected"},
      {"fun f(x) = match x with (", ErrSyntax, "missing constructor"},
      {"fun f(x) = match x with (x -> 1);;", ErrSyntax, "constructor expected"},
      {"fun f(x) = match x with (mkP -> 1);;", ErrSyntax, "constructor expected"},
      {"fun f(x) = match x with (zz -> 1);;", ErrSyntax, "constructor expected"},
      {"fun f(x) = match x with (A", ErrSyntax, "missing element"},
      {"fun f(x) = match x with (B 1);;", ErrSyntax, "-> expected"},
      {"fun f(x) = match x with (B ->", ErrSyntax, "missing expression"},
      {"fun f(x) = match x with (B -> 1;;", ErrSyntax, ") expected"},
      {"fun f(x) = match x with (B -> 1)", ErrSyntax, "; or ;; or | expected"},
      {"fun f(x) = match x with (_ -> 1) | (B -> 2);;", ErrSyntax, "unreachable code"},
      {"fun f(x) = mutate", ErrSyntax, "missing expression"},
      {"fun f(x) = mutate x [1];;", ErrSyntax, "<- expected"},
      {"fun f(x) = mutate x <- 1;;", ErrSyntax, "[ expected"},
      {"fun f(x) = mutate x <- [1", ErrSyntax, "] or element expected"},
      {"fun f(x) = exec", ErrSyntax, "missing function"},
      {"fun f(x) = exec x [1];;", ErrSyntax, "with expected"},
      {"fun f(x) = exec x with", ErrSyntax, "missing arguments"},
      {"fun f(x) = add x", ErrSyntax, "missing argument"},
      {"fun f(x) = A", ErrSyntax, "missing argument"},
      {"fun f(x) = set 1 = 2;;", ErrSyntax, "variable expected"},
      {"fun f(x) = set add = 2;;", ErrSyntax, "variable expected (not function)"},
      {"fun f(x) = set x 2;;", ErrSyntax, "= expected"},
      {"fun f(x) = set x.1 2;;", ErrSyntax, "= expected"},
      {"fun f(x) = set x =", ErrSyntax, "missing expression"},
      {"fun f(x) = T;;", ErrSyntax, "bad term"},
      {"fun f(x) = x;", ErrSyntax, "expression expected"},
      {"fun f(x) = zz;;", ErrLink, "'zz' unknown\n"},
      {"fun f(x) = @zz;;", ErrLink, "'zz' unknown\n"},
      {"fun f x = 1;;", ErrSyntax, "(arguments) expected"},
      {"fun f(1) = 1;;", ErrSyntax, "variable expected"},
      {"fun f(x,) = 1;;", ErrSyntax, "variable expected"},
      {"fun f(x y) = 1;;", ErrSyntax, ", or ) expected"},
      {"fun f(x, x) = 1;;", ErrSyntax, "'x' already defined error"},
      {"fun f(x) 1;;", ErrSyntax, "= expected"},
      {"fun f(x) = 1", ErrSyntax, ";; expected"},
      {"fun f(x) = 1 2;;", ErrSyntax, ";; expected"},
      {"foo", ErrSyntax, "unknown foo"},
      {"fun", ErrSyntax, "name of function expected"},
      {"proto", ErrSyntax, "name of function expected"},
      {"var", ErrSyntax, "name of variable expected"},
      {"typeof", ErrSyntax, "name of variable expected"},
      {"typedef", ErrSyntax, "name of type expected"},
      {"struct", ErrSyntax, "name of type expected"},
      {"defcom", ErrSyntax, "name of constructor expected"},
      {"defcomvar", ErrSyntax, "name of constructor expected"},
      {"typedef U = C", ErrSyntax, ";; expected"},
      {"var v 1;;", ErrSyntax, "= expected"},
      {"var v =", ErrSyntax, "component expected"},
      {"var v = (", ErrSyntax, "component expected"},
      {"var v = x;;", ErrSyntax, "component of variable expected"},
      {"var v = - x;;", ErrSyntax, "component of variable expected"},
      {"var v = - 1.5;;", ErrSyntax, "component of variable expected"},
      {"var v = -. 1;;", ErrSyntax, "component of variable expected"},
      {"var v = 1 ::", ErrSyntax, "expression expected"},
      {"var v = [1", ErrSyntax, "missing element"},
      {"var v = (1 ;;", ErrSyntax, ") expected"},
      {"var v = 1", ErrSyntax, ";; expected"},
  };
  for (const FailCase& c : cases) {
    TestMachine machine;
    Compilation p(machine.get());
    // Gives the faulty sources a sum type, its constructors and a struct to refer to. SetSource
    // leaves the labels slot alone, so these names are still known in SecondPass. The constructor
    // cases need this to tell A and B from mkP, which is known but belongs to a struct.
    ASSERT_EQ(p.Compile(With(kSum, kPoint)), 0) << p.message();
    // Taken after the prelude and before the faulty source, so the check below shows that a
    // failure in the middle of an expression leaves nothing on the stack.
    int32_t top = StackGetTop(machine.get());
    EXPECT_EQ(p.SecondPass(c.source, {{"f", 1}}), c.code) << c.source;
    EXPECT_EQ(p.message(), c.message) << c.source;
    EXPECT_EQ(StackGetTop(machine.get()), top) << c.source;
  }
}

TEST(SecondPass, ALabelTheFirstPassDidNotMakeFails) {
  // With an empty list of functions neither g nor w has a label to receive its value, and the code
  // pass must report that instead of making one itself.
  for (const char* source : {"fun g() = 1;;", "var w = 1;;"}) {
    TestMachine machine;
    Compilation p(machine.get());
    LogCapture log;
    EXPECT_EQ(p.SecondPass(source, {}), ErrSyntax) << source;
  }
}

TEST_P(Compiler, LimitsOfOneFunctionFailCleanly) {
  // Parameters take slots 0 to 255, so the last one still fits a one-byte operand.
  const std::string args256 = "fun f(" + Names("a", 256, ", ") + ") = a255;;";
  // The fields run from f0 to f256. Reading f255 uses the last index an operand byte can hold, and
  // f256 is the first beyond it.
  const std::string struct257 =
      "struct Big = [" + Names("f", 257, " : I, ") + " : I] mkBig;; fun g(p) = p.f255;; fun h(p) = p.f256;;";
  {
    Compilation p(m);
    ASSERT_EQ(p.Compile(args256), 0) << p.message();
    EXPECT_EQ(p.Code("f"), (Bytes{OpPushLocal, 255, OpReturn}));
  }
  {
    Compilation p(m);
    ASSERT_EQ(p.Compile("fun f() = [" + Repeat("1 ", 255) + "];;"), 0) << p.message();
  }
  const struct {
    std::string source;
    const char* log;
  } cases[] = {
      {"fun f(" + Names("a", 256, ", ") + ") = let 1 -> z in z;;", "(!) Function uses more than 256 local variables\n"},
      {"fun f(" + Names("a", 257, ", ") + ") = a0;;", "(!) Function uses more than 256 local variables\n"},
      {"fun f() = [" + Repeat("1 ", 256) + "];;", "(!) Structures or tuples may not contain more than 256 fields\n"},
      {struct257, "(!) Structures or tuples may not contain more than 256 fields\n"},
  };
  for (const auto& c : cases) {
    Compilation p(m);
    LogCapture log;
    EXPECT_EQ(p.Compile(c.source), ErrSyntax) << c.source.substr(0, 60);
    EXPECT_TRUE(log.contains(c.log)) << c.source.substr(0, 60) << log.at(LogError);
  }
}

TEST(Compiled, OneFunctionHoldsAtMostTheWholePool) {
  TestMachine machine;
  // Eight strings of n bytes cost 8 (n + 5) + 7 drops + the return.
  auto strings = [](int32_t last) {
    // With n = 16378 a string takes 16383 bytes, and 8 * 16383 + 7 + 1 is 131072, the whole pool.
    // One more character in the last string fills the pool before the return, which then finds no
    // room.
    return "fun f() = " + Repeat("\"" + std::string(16378, 'a') + "\"; ", 7) + "\"" + std::string(last, 'a') + "\";;";
  };
  {
    Compilation p(machine.get());
    ASSERT_EQ(p.Compile(strings(16378)), 0) << p.message();
    EXPECT_EQ(p.Code("f").size(), static_cast<size_t>(kPoolCapacity));
  }
  {
    Compilation p(machine.get());
    LogCapture log;
    EXPECT_EQ(p.Compile(strings(16379)), ErrMemory);
    EXPECT_EQ(log.at(LogError),
              "(!) The temporary bytecode pool is not sufficiently       large (131072 bytes, by default)\n");
  }
  // Uses the same machine and the same pool after the failure, so an error left in the pool would
  // show here.
  Compilation p(machine.get());
  ASSERT_EQ(p.Compile("fun f(x) = x;;"), 0) << "the next function compiles normally";
  EXPECT_EQ(p.Code("f"), (Bytes{OpPushLocal0, OpReturn}));
}

TEST(Compiled, DeepNestingFailsAtTheLimit) {
  const int max = kExpressionDepthMax;
  {
    TestMachine machine;
    Compilation p(machine.get());
    // With max - 1 brackets the function compiles and runs, and with max, the first source in the
    // table below, it fails. The two together fix the limit exactly; most of the other sources go
    // well past it.
    ASSERT_EQ(p.Compile("fun f(x) = " + Repeat("(", max - 1) + "x" + Repeat(")", max - 1) + ";;"), 0) << p.message();
    EXPECT_EQ(p.Call("f", {I(5)}), "5");
    Compilation q(machine.get());
    EXPECT_EQ(q.Compile("typedef T = A | B;; fun f(x) = " + Repeat("match x with (A -> ", max) + "1" +
                        Repeat(")", max) + ";;"),
              ErrSyntax);
    EXPECT_EQ(q.message(), "expression too deeply nested");
  }
  const std::string cases[] = {
      "fun f(x) = " + Repeat("(", max) + "x" + Repeat(")", max) + ";;",
      "fun f(x) = " + Repeat("- ", max + 44) + "x;;",
      "fun f(x) = " + Repeat("!", max + 44) + "x;;",
      "fun f(x) = let x -> " + Repeat("[", max + 44) + "a" + Repeat("]", max + 44) + " in a;;",
      "var v = " + Repeat("[", max + 44) + Repeat("]", max + 44) + ";;",
      "var v = " + Repeat("(", max + 44) + "1" + Repeat(")", max + 44) + ";;",
  };
  for (const std::string& source : cases) {
    // Compile returns at the first pass that fails, so a limit kept by the code pass alone would
    // stay hidden behind the type pass. Running SecondPass by itself shows that the code pass
    // stops too, with the same message.
    for (bool first_pass : {true, false}) {
      TestMachine machine;
      Compilation p(machine.get());
      LogCapture log;
      int rc = first_pass ? p.Compile(source) : p.SecondPass(source, {{"f", 1}});
      EXPECT_EQ(rc, ErrSyntax) << source.substr(0, 40);
      EXPECT_EQ(p.message(), "expression too deeply nested") << source.substr(0, 40);
    }
  }
}

// Each binary level binds tighter than the one before it, a prefix tighter
// than all, operators of one level from the left: the code of each form is
// that of its bracketed reading.
TEST(Compiled, OperatorsBindByTheirLevels) {
  // In the first row & binds tightest, then *, +, < and last ||. The operators && and || share a
  // level and group from the left, so a || b && c < d is (a || b) && (c < d). The prefix ! takes a
  // whole comparison, so !a < b is !(a < b), while - and ~ take just the next term.
  const struct {
    const char* bare;
    const char* bracketed;
  } cases[] = {
      {"a + b * c & d < a || b", "((a + (b * (c & d))) < a) || b"},
      {"a & b * c + d == a && b", "((((a & b) * c) + d) == a) && b"},
      {"a - b - c * d / a", "(a - b) - ((c * d) / a)"},
      {"a < b + c << d", "a < (b + (c << d))"},
      {"a || b && c < d", "(a || b) && (c < d)"},
      {"!a < b && c", "(!(a < b)) && c"},
      {"- a * ~b | c", "(- a) * ((~b) | c)"},
      {"a * b + c * d & a - b", "((a * b) + (c * (d & a))) - b"},
  };
  for (const auto& c : cases) {
    TestMachine machine;
    Compilation p(machine.get());
    // Both functions have the same parameters in the same order, so equal grouping gives equal
    // bytes.
    std::string program =
        std::string("fun bare(a, b, c, d) = ") + c.bare + ";;\nfun bracketed(a, b, c, d) = " + c.bracketed + ";;";
    ASSERT_EQ(p.Compile(program), 0) << c.bare << ": " << p.message();
    // Code answers with an empty vector for a function it cannot find, and two empty vectors would
    // compare as equal.
    EXPECT_FALSE(p.Code("bare").empty()) << c.bare;
    EXPECT_EQ(p.Code("bare"), p.Code("bracketed")) << c.bare;
  }
}

TEST(Compiled, LongListsNeedNoNesting) {
  TestMachine machine;
  Compilation p(machine.get());
  // The list is used twice because a constant and an expression are read by different code. In f
  // the 5000 integers, of five bytes apiece, come first, then nil and 5000 OpCons: 30001 bytes,
  // well within the pool.
  std::string list = Repeat("7 :: ", 5000) + "nil";
  ASSERT_EQ(p.Compile("var l = " + list +
                      ";; fun len(l, n) = if l == nil then n else let l -> [_ t] in len t n + 1;;"
                      " fun f() = len " +
                      list + " 0;; fun g() = len l 0;;"),
            0)
      << p.message();
  EXPECT_EQ(p.Call("f", {}), "5000");
  EXPECT_EQ(p.Call("g", {}), "5000");
}

// else-if chains, let bodies and last call arguments take turns in one loop.
TEST(Compiled, RightRecursiveFormsNeedNoNesting) {
  // Every let adds one to the name before it, so a255 holds 255. The result names a255 directly
  // and so relies on kLocalsMax being 256.
  std::string lets = "fun lets() = let 0 -> a0 in ";
  for (int i = 1; i < kLocalsMax; i++)
    lets += "let a" + std::to_string(i - 1) + " + 1 -> a" + std::to_string(i) + " in ";
  lets += "a255;;";
  std::string arms = "fun arms(x) = ";
  // The arms compare with 0 to 999. The argument 998 has to pass almost the whole chain, and 1000
  // matches nothing and reaches the final else.
  for (int i = 0; i < 1000; i++) arms += "if x == " + std::to_string(i) + " then " + std::to_string(i) + " else ";
  arms += "-1;;";
  TestMachine machine;
  Compilation p(machine.get());
  ASSERT_EQ(p.Compile(lets + arms + "fun inc(x) = x + 1;; fun calls(x) = " + Repeat("inc ", 3000) +
                      "x;;"
                      " typedef T = A T | B;; fun wraps() = " +
                      Repeat("A ", 3000) + "B;;"),
            0)
      << p.message();
  EXPECT_EQ(p.Call("lets", {}), "255");
  EXPECT_EQ(p.Call("arms", {I(998)}), "998");
  EXPECT_EQ(p.Call("arms", {I(1000)}), "-1");
  EXPECT_EQ(p.Call("calls", {I(4)}), "3004");
  Compilation q(machine.get());
  // Binding the same name again still takes a new slot, because the outer a0 is in use until its
  // body ends. One let and kLocalsMax more make one local too many.
  EXPECT_EQ(q.Compile("fun f() = let 0 -> a0 in " + Repeat("let a0 -> a0 in ", kLocalsMax) + "a0;;"), ErrSyntax);
}

// The code pass replays the type pass's parse; reading the source again
// must give the same code, references, values and failures.
TEST(Replayed, GivesWhatReadingTheSourceAgainGives) {
  // With the checks on, the assert in q is compiled and carries its line, so the comparison covers
  // line numbers as well.
  RuntimeChecksOn checks;
  const std::string program =
      "typedef T = A I | B;; struct P = [x : I, y : S] mkP;; defcom cm = move I S;; defcomvar cv = I;;\n"
      "var v = [1 -2 'c \"s\" 1.5 -.2.5];; var l = (1 :: 2 :: nil);; typeof later = I;;\n"
      "fun inc(x) = x + 1;;\n"
      "fun f(x, t, p) = let [x (x + 1)] -> [a b] in\n"
      "  if a < b && !(a == 3) || b > 7 then { set t.0 = a; t.(b - 1) } else\n"
      "  if a == 0 then - a * ~b / 2 & 3 | 4 ^ 5 << 1 >> 1 else while a > 0 do (set a = a - 1; a);;\n"
      "fun g(o, p) = match o with (A n -> n + p.x) | (B -> if p.y == \"s\" then 1 else 0);;\n"
      "fun h(o) = match o with (A n -> let [n 1] -> [m _] in m) | (_ -> later);; fun w(o) = match o with (_ -> 0);;\n"
      "fun k(p) = mutate p <- [_ 3];; fun e(f) = exec f with [1];;\n"
      "fun c() = [(cm [1 \"a\"]) (cv \"x\" [2])];; fun r(n) = if n == 0 then 0 else r n - 1;;\n"
      "fun at() = @inc;; fun fl(a) = a +. 1.5 *. 2.0 <. 3.0;; fun s(p) = set p.y = \"b\"; p.y;;\n"
      "fun q(x) = assert\n  x == 1\n;; fun lst(x) = x :: (inc x) :: nil;; var later = 7;;\n";
  // Holds every function of the program above. One added there is compared only if it is named
  // here too.
  const char* functions[] = {"inc", "f", "g", "h", "w", "k", "e", "c", "r", "at", "fl", "s", "q", "lst"};
  TestMachine machine;
  // Both packages live on one machine, each with its own slots and labels, so neither sees the
  // names of the other.
  Compilation replayed(machine.get());
  ASSERT_EQ(replayed.Compile(program), 0) << replayed.message();
  Compilation read(machine.get());
  ASSERT_EQ(read.CompileReadingAgain(program), 0) << read.message();
  for (const char* f : functions) {
    // Without this, a function found in neither package would pass as two equal empty vectors.
    EXPECT_FALSE(replayed.Code(f).empty()) << f;
    EXPECT_EQ(replayed.Code(f), read.Code(f)) << f;
    EXPECT_EQ(replayed.References(f), read.References(f)) << f;
  }
  EXPECT_EQ(replayed.Code("q"), (Bytes{OpPushLocal0, OpPushInt1, OpEq, OpAssert, 14, 0, 0, 0, OpReturn}))
      << "the line of the token after the argument";
  // Compared as text, since the two packages build their own blocks and references to them need
  // not be equal.
  for (const char* variable : {"v", "l", "later"})
    EXPECT_EQ(Show(machine.get(), replayed.ValueOf(variable)), Show(machine.get(), read.ValueOf(variable))) << variable;
}

// A replay counts a line only where it is asked for: assertions on several
// lines of one function, then a failure further down, each get their own.
TEST(Replayed, AssertionsOfOneFunctionKeepTheirLines) {
  RuntimeChecksOn checks;
  TestMachine machine;
  Compilation p(machine.get());
  ASSERT_EQ(p.Compile("fun ok() = 1;;\nfun q(x) = assert x == 1;\n\n  assert\nx == 2;;"), 0) << p.message();
  EXPECT_EQ(p.Code("q"), (Bytes{OpPushLocal0, OpPushInt1, OpEq, OpAssert, 2, 0, 0, 0, OpDrop, OpPushLocal0, OpPushInt2,
                                OpEq, OpAssert, 5, 0, 0, 0, OpReturn}));
}

// A declaration the type pass accepted fails in the code pass: the failure
// shows the line and the token where the code pass stopped, the last line
// of the text included, and the declarations above keep their code.
TEST(Replayed, ACodePassFailureShowsWhereItStopped) {
  const std::string args256 = Names("a", 256, ", ");
  const std::string string = "\"" + std::string(16378, 'a') + "\"";
  const struct {
    std::string source;
    int code;
    const char* log;
    std::string shown;
    bool coded;  // the code pass ran and compiled ok
  } cases[] = {
      {"fun ok() = 1;;\nfun big() = [" + Repeat("1 ", 256) + "\n];;\nfun after() = 2;;\n", ErrSyntax,
       "(!) Structures or tuples may not contain more than 256 fields\n", "(!) Line #3:\n??];;\n", true},
      {"fun ok() = 1;;\nfun f(" + args256 + ") =\nlet 1 -> z in z;;", ErrSyntax,
       "(!) Function uses more than 256 local variables\n", "(!) Line #3:\nlet 1 -> ??z in z;;\n", true},
      {"fun ok() = 1;;\nfun f() =\n" + Repeat(string + ";\n", 7) + "\"" + std::string(16379, 'a') + "\"\n;;", ErrMemory,
       "(!) The temporary bytecode pool is not sufficiently       large (131072 bytes, by default)\n",
       "(!) Line #11:\n??;;\n", true},
      // Lines that a comment and a string's continuation take count too.
      {"fun ok() = 1;;\n/* two\nlines */ fun big() = [\"a\\\nb\" " + Repeat("1 ", 256) + "\n];;", ErrSyntax,
       "(!) Structures or tuples may not contain more than 256 fields\n", "(!) Line #5:\n??];;\n", true},
      {"fun ok() = 1;;\nfun f() = assert 1;\nassert\n1; [" + Repeat("1 ", 256) + "\n];;", ErrSyntax,
       "(!) Structures or tuples may not contain more than 256 fields\n", "(!) Line #5:\n??];;\n", true},
      {"fun ok() = 1;;\nfun bad() = 1 + \"a\";;", ErrSyntax, "[I S] does not match with [I I]\n",
       "(!) Line #2:\nfun bad() = 1 + \"a\"??;;\n", false},
  };
  for (const auto& c : cases) {
    // Run once replaying and once reading the text again; the code, the log and the place shown
    // must be the same both ways.
    for (bool replay : {true, false}) {
      TestMachine machine;
      Compilation p(machine.get());
      LogCapture log;
      EXPECT_EQ(replay ? p.Compile(c.source) : p.CompileReadingAgain(c.source), c.code) << c.log;
      EXPECT_TRUE(log.contains(c.log)) << c.log << log.at(LogError);
      EXPECT_EQ(p.ShownError(), c.shown) << c.log;
      // In the last source the type pass fails, so the code pass does not run and even ok has no
      // code.
      EXPECT_EQ(p.Code("ok"), c.coded ? (Bytes{OpPushInt1, OpReturn}) : Bytes{}) << c.log;
    }
  }
}

// The source is scanned once: what the scanner warns of is written once.
TEST(Replayed, ScannerWarningsAreWrittenOnce) {
  TestMachine machine;
  Compilation p(machine.get());
  LogCapture log;
  ASSERT_EQ(p.Compile("fun f() =\x01 1;;"), 0) << p.message();
  // The whole warning log is compared, so a second copy from the code pass would fail the test.
  EXPECT_EQ(log.at(LogWarning), "(!) Illegal character '\\01' in input ignored\n");
  EXPECT_EQ(p.Code("f"), (Bytes{OpPushInt1, OpReturn}));
}

TEST(Compiled, WritesProgressLines) {
  TestMachine machine;
  Compilation p(machine.get());
  LogCapture log;
  ASSERT_EQ(p.Compile("fun f(x) = x;;"), 0) << p.message();
  std::string trace = log.at(LogTrace);
  size_t generating = trace.find("Generating bytecodes for 'f'...\n");
  // Two bytes are the parameter push and the return. The total that follows depends on what was
  // counted before, so the search text ends ahead of it.
  size_t generated = trace.find("2 bytes generated (for a total of ");
  // The value npos is the largest size_t, so the order check alone would pass if the second line
  // were absent; both must be found first.
  EXPECT_NE(generating, std::string::npos) << trace;
  EXPECT_NE(generated, std::string::npos) << trace;
  EXPECT_LT(generating, generated);
}
