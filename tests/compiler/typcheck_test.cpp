/*
 * Runs the package checker on small source texts and compares the labels, type texts, return
 * codes, messages and log lines that come out. The fixture keeps one machine, one compile context
 * and a set of stack slots: records are registered first, the first check pushes the slots, and
 * later checks add to the labels slot until it is emptied or committed to the environment. Tables
 * of cases drive most tests, with a fresh package per case so that names can be reused. Many runs
 * also force a collection at every allocation, so that a block reference kept too long shows up as
 * a wrong label. The last tests probe the limits: nesting depth, chain length, branch count and
 * the length of type texts.
 */
#include "kernel/compiler/typcheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kernel/collector.h"
#include "kernel/compiler/lexer.h"
#include "kernel/compiler/typexpr.h"
#include "kernel/env.h"
#include "kernel/log.h"
#include "kernel/toplevel/registration.h"
#include "support/log_capture.h"
#include "support/test_machine.h"

namespace {

// Builds the long sources and long expected types below; a count of zero gives an empty string.
std::string Repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += piece;
  return out;
}

// Stands for the function of a native record. Checking only needs the record to have one, and
// nothing here runs the checked code, so the body does not matter.
int Native(Machine*) { return 0; }

// A copy of one label's fields as plain strings. A collection moves blocks, so tests compare these
// copies instead of holding on to a block across the next check.
struct LabelView {
  int32_t kind;
  std::string value;  // "nil", a decimal integer, or a text in quotes
  std::string type;   // "<nil>" when none
};

struct FailCase {
  const char* source;
  // What CheckPackage returns: -2 for most refusals, -6 for a name that is unknown or is not a
  // function, while the lexer's own -1 and -5 pass through unchanged.
  int code;
  // Compared whole, with any newline at its end. An empty string means that the check wrote no
  // message, as with a plain type mismatch, which is reported in the log instead.
  const char* message;
  const char* logged;  // a piece of the LogError text, or nullptr
};

class TypeCheck : public ::testing::Test {
 protected:
  TestMachine tm;
  // Borrowed from tm, so tm has to be declared first: members are initialised in the order of
  // their declaration.
  Machine* m = tm.get();
  std::unique_ptr<CompileContext, void (*)(CompileContext*)> c{CompileContextNew(), CompileContextFree};
  // Stack positions filled in by CompileSlotsPush. They hold good only while started is true.
  CompileSlots slots{};
  bool started = false;
  LogCapture log;

  // The environment starts with the base types, as the system's does.
  void SetUp() override {
    // Pushed before the first registration and before Start adds the slots, so it lies beneath
    // both.
    ASSERT_EQ(StackPush(m, kNil), 0);
    Register("types", {{"I", KindType, {}, nullptr},
                       {"S", KindType, {}, nullptr},
                       {"F", KindType, {}, nullptr},
                       {"Comm", KindType, {}, nullptr}});
  }
  // Stress is set without naming a machine, so it would stay on for the next test. Turning it off
  // here also covers a test that leaves early through a failed ASSERT.
  void TearDown() override { CollectorSetStress(false); }

  // Before the first check: a package of natives in front of the environment.
  void Register(const char* name, const std::vector<NativeRecord>& records) {
    ASSERT_FALSE(started);
    ASSERT_EQ(PackageRegisterRecords(m, name, static_cast<int32_t>(records.size()), records.data()), 0);
  }

  // The package checked so far joins the environment, as the loader does.
  void Commit(const char* name) {
    // The labels to commit are found through the slots, so there must have been a check or a
    // NewPackage since the last commit.
    ASSERT_TRUE(started);
    // Cuts the stack back to the labels slot, so that nothing the check worked with lies between
    // the labels and the name pushed next for PackageMake.
    StackSetTop(m, slots.labels);
    ASSERT_EQ(StackPushText(m, name), 0);
    ASSERT_EQ(PackageMake(m), 0);
    ASSERT_EQ(EnvAddPackage(m), 0);
    // The old slot positions are no longer valid after the cut. Clearing the flag makes the next
    // Start push new ones, so Label and EnvLabel may be used again only after the next check or
    // NewPackage.
    started = false;
  }

  // Texts beyond what SourceSetText takes go into the file buffer.
  void SetSource(const std::string& text) {
    if (text.size() <= static_cast<size_t>(kSourceTextMax)) {
      ASSERT_EQ(SourceSetText(c.get(), text.c_str()), 0);
      return;
    }
    // Done before file_buffer is overwritten, so that a buffer left by an earlier long text is
    // released rather than lost.
    SourceFree(c.get());
    c->file_buffer = static_cast<char*>(std::malloc(text.size() + 1));
    // The extra byte copies the terminating zero, which the scanner needs because ScannerInit is
    // given no length.
    std::memcpy(c->file_buffer, text.c_str(), text.size() + 1);
    c->file_length = static_cast<int32_t>(text.size());
    // A token put back while reading the previous source must not be read as the first token of
    // this one.
    c->put_back = false;
    ScannerInit(&c->scanner, c->file_buffer);
  }

  // Pushes the slots once per package run; further calls do nothing. Check and NewPackage both
  // call it, so a test may begin with either.
  void Start() {
    if (started) return;
    ASSERT_EQ(CompileSlotsPush(m, &slots), 0);
    started = true;
  }
  // The next check starts an empty package.
  void NewPackage() {
    Start();
    // Nil is the empty list of labels. The environment slot is left alone, so an environment label
    // completed by an earlier check stays completed.
    StackSetAt(m, slots.labels, 0, kNil);
  }

  // Checks one source on top of the labels already in the package and returns the checker's code.
  // Without a NewPackage in between, names from earlier calls are still visible and declaring them
  // again can be refused.
  int Check(const std::string& source) {
    Start();
    SetSource(source);
    // Cleared so that a message left by the previous check cannot pass for one written by this
    // check.
    c->message[0] = 0;
    int32_t height = StackGetTop(m);
    int rc = CheckPackage(m, c.get(), slots);
    // The checker must leave the stack as high as it found it, on failure as well as on success;
    // otherwise the slots used by the next check would be buried under leftovers.
    EXPECT_EQ(StackGetTop(m), height) << source;
    return rc;
  }

  // The value is told apart by its form: nil, a reference to a text, or else an integer. Quotes
  // around a text keep the text 1 distinct from the number 1.
  LabelView View(int32_t b) {
    Value v = BlockGetField(m, b, LabelValue);
    Value type = BlockGetField(m, b, LabelType);
    std::string value = v == kNil       ? "nil"
                        : ValueIsRef(v) ? "'" + std::string(SoldData(m, RefBlock(v))) + "'"
                                        : std::to_string(ValueInt(v));
    return {ValueInt(BlockGetField(m, b, LabelKind)), value, ValueIsRef(type) ? SoldData(m, RefBlock(type)) : "<nil>"};
  }
  // Looks only in the package being checked; a negative block means there is no such label.
  // Comparing it with EnvLabel shows whether a declaration made a new label or completed one in
  // the environment.
  std::optional<LabelView> Label(const char* name) {
    int32_t b = LabelFind(m, StackGetAt(m, slots.labels, 0), name);
    return b < 0 ? std::nullopt : std::optional<LabelView>(View(b));
  }
  std::optional<LabelView> EnvLabel(const char* name) {
    int32_t b = EnvFind(m, StackGetAt(m, slots.env, 0), name);
    return b < 0 ? std::nullopt : std::optional<LabelView>(View(b));
  }
  // A missing label gives a marker that equals no expected type, so the comparison fails with a
  // readable text instead of reading an empty optional.
  std::string TypeOf(const char* name) {
    std::optional<LabelView> l = Label(name);
    return l ? l->type : "<no label>";
  }

  // Gives each case an empty package, because a failed check keeps the labels declared before the
  // error and the next case may use the same names. The code and the message must match exactly,
  // while the logged piece only has to occur somewhere in the error text.
  void ExpectFailures(std::span<const FailCase> cases) {
    for (const FailCase& k : cases) {
      SCOPED_TRACE(k.source);
      NewPackage();
      log.clear();
      EXPECT_EQ(Check(k.source), k.code);
      EXPECT_STREQ(c->message, k.message);
      if (k.logged != nullptr) {
        EXPECT_NE(log.at(LogError).find(k.logged), std::string::npos) << log.at(LogError);
      }
    }
  }
};

struct LabelCase {
  const char* source;
  const char* name;
  // Zero or more is a function's number of arguments. The negative kinds seen here are -1 for a
  // variable, -2 and -6 for a constructor with and without an argument, -3 for a type, -4 for a
  // field, -5 for a structure's constructor, and -7 and -8 for defcom and defcomvar.
  int32_t kind;
  // For a function this is the number of labels in the package once it is declared. With a
  // prototype g, then f, then g's body, f is the second label and gets 2; g's body adds no label,
  // so g gets 2 as well. Constructors and fields count from 0 within their own declaration, as
  // Leaf 0 and Node 1. A prototype without a body and a defined type hold nil.
  const char* value;
  const char* type;
};

// Values of functions are their DeclarePosition.
const LabelCase kLabelCases[] = {
    {"fun f() = 1;;", "f", 0, "1", "fun [] I"},
    {"fun id(x) = x;;", "id", 1, "1", "fun [u0] u0"},
    {"fun f(a, b) = a + b;;", "f", 2, "1", "fun [I I] I"},
    {"var v = -0x10;;", "v", -1, "0", "I"},
    {"var f = -.1.5;;", "f", -1, "0", "F"},
    {"var c = 'A;;", "c", -1, "0", "I"},
    {"var l = [1 \"a\"] :: nil;;", "l", -1, "0", "[[I S] r1]"},
    {"var l = ([1 2] :: ([3 4] :: nil));;", "l", -1, "0", "[[I I] r1]"},
    {"typeof x = I;;", "x", -1, "nil", "I"},
    {"typeof l = [I r1];; var l = nil;;", "l", -1, "0", "[I r1]"},
    {"proto g = fun [u0] u0;;", "g", 1, "nil", "fun [u0] u0"},
    {"proto g = fun [I] I;; fun f(x) = g x;; fun g(x) = x + 1;;", "g", 1, "2", "fun [I] I"},
    {"proto g = fun [I] I;; fun f(x) = g x;; fun g(x) = x + 1;;", "f", 1, "2", "fun [I] I"},
    {"proto g = fun [I] I;; fun g(x) = x;;", "g", 1, "1", "fun [I] I"},
    {"typedef T;;", "T", -3, "nil", "<nil>"},
    {"typedef Tree = Leaf | Node [Tree Tree];;", "Leaf", -6, "0", "fun [] Tree"},
    {"typedef Tree = Leaf | Node [Tree Tree];;", "Node", -2, "1", "fun [[Tree Tree]] Tree"},
    {"typedef Tree = Leaf | Node [Tree Tree];;", "Tree", -3, "nil", "<nil>"},
    {"struct Point = [x : I, y : I] mkPoint;;", "x", -4, "0", "fun [Point] I"},
    {"struct Point = [x : I, y : I] mkPoint;;", "y", -4, "1", "fun [Point] I"},
    {"struct Point = [x : I, y : I] mkPoint;;", "mkPoint", -5, "nil", "fun[[I I ]] Point"},
    {"struct Point = [x : I, y : I] mkPoint;;", "Point", -3, "nil", "<nil>"},
    {"struct L = [v : S, next : L] mkL;;", "next", -4, "1", "fun [L] L"},
    {"defcom Move = move I S;;", "Move", -7, "'move I S'", "fun[[ I S]] Comm"},
    {"defcom Hello = hello;;", "Hello", -7, "'hello'", "fun[[]] Comm"},
    {"defcomvar Any = S;;", "Any", -8, "' S'", "fun[S[ S]] Comm"},
    {"defcomvar None = ;;", "None", -8, "''", "fun[S[]] Comm"},
};

// One package per case; the cases run again with a collection at every
// allocation, which moves every block the checker holds.
TEST_F(TypeCheck, DeclarationsMakeLabels) {
  // The plain pass comes first, so a case that fails only in the second pass points to a reference
  // held across a collection.
  for (bool stress : {false, true}) {
    for (const LabelCase& k : kLabelCases) {
      SCOPED_TRACE(k.source);
      NewPackage();
      // Stress covers the check alone. It is off again before the label is read, so that the
      // lookups run without it.
      CollectorSetStress(stress);
      ASSERT_EQ(Check(k.source), 0) << c->message;
      CollectorSetStress(false);
      std::optional<LabelView> l = Label(k.name);
      ASSERT_TRUE(l.has_value()) << k.name;
      EXPECT_EQ(l->kind, k.kind);
      EXPECT_EQ(l->value, k.value);
      EXPECT_EQ(l->type, k.type);
    }
  }
}

// One source per case. Helper declarations may come first, but the type compared is the one of f.
struct TypeCase {
  const char* source;  // declares f
  const char* type;
};

// The expected types also pin down how the text is grouped. In "!a == b" the arguments stay u0, so
// ! applies to the whole comparison; applied to a alone it would force I. In "a + 1 :: b" the sum
// is made first and becomes the head of the list. Arguments are taken by count: since g takes one,
// "h g x y" reads as h applied to g x and y, giving [[u0] u1]. After a dot, a local named like a
// field is an index, not the field, so t becomes an array.
const TypeCase kTypeCases[] = {
    // Operators and precedence.
    {"fun f() = 1 + 2 * 3;;", "fun [] I"},
    {"fun f() = \"a\" == \"b\";;", "fun [] I"},
    {"fun f() = 1.0 =. 2.0;;", "fun [] I"},
    {"fun f() = 1.5 *. 2.0 -. 1.0;;", "fun [] F"},
    {"fun f(x) = x :: nil;;", "fun [u0] [u0 r1]"},
    {"fun f(a, b) = a + 1 :: b;;", "fun [I [I r1]] [I r1]"},
    {"fun f(a, b) = !a == b;;", "fun [u0 u0] I"},
    {"fun f(a, b) = !a && b | 1 << 2;;", "fun [I I] I"},
    {"fun f(a) = - ~a;;", "fun [I] I"},
    {"fun f(a) = -. a;;", "fun [F] F"},
    {"fun g(a, b) = [a b];; fun f(a) = g a + 1 \"s\";;", "fun [I] [I S]"},
    {"fun g(a) = [a];; fun h(a, b) = [a b];; fun f(x, y) = h g x y;;", "fun [u0 u1] [[u0] u1]"},
    // Terms and sequences.
    {"fun f() = (1; \"a\";);;", "fun [] S"},
    {"fun f() = {1; 2.0};;", "fun [] F"},
    {"fun f() = [];;", "fun [] []"},
    {"fun f(x) = [x 'c \"s\" 1.0];;", "fun [u0] [u0 I S F]"},
    // Constructs.
    {"fun f() = if 1 then \"a\" else \"b\";;", "fun [] S"},
    {"fun f() = while 0 do \"s\";;", "fun [] S"},
    {"fun f() = let [1 \"a\"] -> [i s] in s;;", "fun [] S"},
    {"fun f(p) = let p -> [_ [a b]] in b;;", "fun [[u0 [u1 u2]]] u2"},
    {"fun f() = mutate [1 2] <- [_ 3];;", "fun [] [I I]"},
    {"fun g(a, b) = [a b];; fun f() = exec @g with [1 \"x\"];;", "fun [] [I S]"},
    {"fun f(x) = set x = 3;;", "fun [I] I"},
    {"var v = 5;; fun f() = set v = v + 1;;", "fun [] I"},
    {"typedef T = A I | B;; fun f(x) = match x with (A n -> n) | (B -> 0);;", "fun [T] I"},
    {"typedef T = A I | B;; fun f(x) = match x with (B -> \"b\") | (_ -> \"o\");;", "fun [T] S"},
    {"typedef T = A I | B;; fun f() = [A 3 B];;", "fun [] [T T]"},
    // Globals are polymorphic, locals are not.
    {"fun id(x) = x;; fun f() = [id 1 id \"a\"];;", "fun [] [I S]"},
    {"fun f(x) = let x -> y in [y + 1 x];;", "fun [I] [I I]"},
    {"fun f(l) = let l -> [h t] in if t == nil then 1 else 1 + f t;;", "fun [[u0 r1]] I"},
    // A local hides the function's own name, as in the second pass.
    {"fun f() = let \"a\" -> f in f;;", "fun [] S"},
    // Structures, arrays and accessors.
    {"struct P = [x : I, y : S] mkP;; fun f(p) = p.y;;", "fun [P] S"},
    {"struct P = [x : I, y : S] mkP;; fun f(p) = set p.x = 3;;", "fun [P] I"},
    {"struct P = [x : I, y : S] mkP;; fun f() = mkP [1 \"a\"];;", "fun [] P"},
    {"fun f(t, i) = [set t.i = \"a\" t.(i + 1) t.0];;", "fun [tab S I] [S S S]"},
    {"struct P = [x : I] mk;; fun f(t, i) = t.i.x;;", "fun [tab P I] I"},
    {"fun f(t) = t.1.2;;", "fun [tab tab u0] u0"},
    {"struct P = [x : I] mk;; fun f(t, x) = t.x;;", "fun [tab u0 I] u0"},
    // The token after an accessor is read normally again.
    {"fun g(a, b) = b;; fun f(t) = g t.0 1.5;;", "fun [tab u0] F"},
    {"fun g(a, b) = b;; fun f(t, i) = g t.i 1.5;;", "fun [tab u0 I] F"},
    {"fun g(a) = a;; fun h(a, b) = b;; fun f(t, x) = h t.g x 1.5;;", "fun [tab u0 I] F"},
    // Messages.
    {"defcom M = move I S;; fun f() = M [1 \"a\"];;", "fun [] Comm"},
    {"defcomvar V = I;; fun f() = V \"name\" [1];;", "fun [] Comm"},
    // Built-ins, hidden by labels of the same name.
    {"fun f(t) = sizetab t;;", "fun [tab u0] I"},
    {"fun f(x) = mktab 3 x;;", "fun [u0] tab u0"},
    {"fun f() = shl \"a\" \"b\";;", "fun [] I"},
    {"fun g(a, b) = a + b;; fun f() = mkfun2 @g 5;;", "fun [] fun [I] I"},
    {"fun add(a, b) = a :: b;; fun f() = add 1 nil;;", "fun [] [I r1]"},
    {"proto f = fun [] I;; fun f() = exec @f with [];;", "fun [] I"},
};

TEST_F(TypeCheck, ExpressionsTypeByApplication) {
  for (bool stress : {false, true}) {
    for (const TypeCase& k : kTypeCases) {
      SCOPED_TRACE(k.source);
      NewPackage();
      CollectorSetStress(stress);
      // The log is printed along with the message because a type mismatch leaves the message
      // empty.
      ASSERT_EQ(Check(k.source), 0) << c->message << log.all();
      CollectorSetStress(false);
      EXPECT_EQ(TypeOf("f"), k.type);
    }
  }
}

// Operators are checked like function calls, with their operands as one argument tuple, so a
// mismatch logs the inner pair first and then the tuples. For 1 == "b" the first operand fixes the
// shared type as I, then S fails against it, and [I S] is reported against [I I]. A body narrower
// than its prototype is refused: x + 1 gives fun [I] I, which cannot stand for fun [u0] u0. A lone
// nil is refused as a result because no argument settles its type variable.
const FailCase kTypeErrors[] = {
    {"fun f() = 1 +. 2.0;;", -2, "", "#I does not match with #F\n[I F] does not match with [F F]\n"},
    {"fun f() = 1 == \"b\";;", -2, "", "#S does not match with #I\n[I S] does not match with [I I]\n"},
    {"fun f() = 1.0 <. 2;;", -2, "", "[F I] does not match with [F F]"},
    {"fun f() = 1 :: 2;;", -2, "", nullptr},
    {"fun f() = if 1 then \"a\" else 2;;", -2, "", nullptr},
    {"fun f() = if \"x\" then 1 else 2;;", -2, "", nullptr},
    {"fun f() = let [1 2] -> [a b c] in a;;", -2, "", "tuple 3 does not match with tuple 2"},
    {"fun f() = mutate [1 2] <- [3];;", -2, "", nullptr},
    {"struct P = [x : I, y : S] mkP;; fun f(p) = p.x + p.y;;", -2, "", nullptr},
    {"struct P = [x : I] mk;; fun f() = mutate mk [1] <- [2];;", -2, "", "#tup does not match with #P"},
    // In an index 1.5 is 1, a dot and 5: here ftoi's argument 1 fails first.
    {"fun f(t) = t.(1.5);;", -2, ") expected", nullptr},
    {"fun f(t) = t.(ftoi 1.5);;", -2, "", "[I] does not match with [F]"},
    // No polymorphic recursion, and a local has one type.
    {"fun f(x) = let f \"a\" -> y in f 1;;", -2, "", nullptr},
    {"fun f(g) = [exec g with [1] exec g with [\"a\"]];;", -2, "", nullptr},
    {"typeof x = I;; var x = \"a\";;", -2, "", "I does not match with S"},
    // Names.
    {"fun f() = @add;;", -6, "'add' unknown\n", nullptr},
    {"fun f() = @f;;", -6, "'f' unknown\n", nullptr},
    {"fun f() = @1;;", -6, "'1' unknown\n", nullptr},
    {"var v = 1;; fun f() = @v;;", -6, "'v' not a function\n", nullptr},
    // Only function labels hold functions: exec of another would call no function.
    {"typedef T = A I;; fun f() = @A;;", -6, "'A' not a function\n", nullptr},
    {"struct P = [x : I] mk;; fun f() = @x;;", -6, "'x' not a function\n", nullptr},
    {"fun f(x) = g x;; fun g(x) = x + 1;;", -6, "'g' unknown\n", nullptr},
    {"fun f() = y;;", -6, "'y' unknown\n", nullptr},
    {"typedef T;; fun f() = T;;", -2, "bad term", nullptr},
    {"struct P = [x : I] mk;; fun f() = x;;", -2, "bad term", nullptr},
    // Declarations.
    {"fun n() = nil;;", -2, "invalid type", nullptr},
    {"var n = nil;;", -2, "invalid type", nullptr},
    {"fun f() = 1;; fun f() = 2;;", -2, "'f' redefinition error", nullptr},
    {"var v = 1;; typeof v = I;;", -2, "'v' redefinition error", nullptr},
    {"proto g = fun [I] I;; proto g = fun [I] I;;", -2, "'g' redefinition of prototype error", nullptr},
    {"typeof g = I;; typeof g = I;;", -2, "'g' redefinition of prototype error", nullptr},
    {"proto g = fun [I I] I;; fun g(x) = x;;", -2, "'g' redefinition error", nullptr},
    {"typeof g = I;; fun g() = 1;;", -2, "'g' redefinition error", nullptr},
    {"typedef T;; fun T() = 1;;", -2, "'T' redefinition error", nullptr},
    {"proto g = fun [u0] u0;; fun g(x) = x + 1;;", -2, "g : proto fun [I] I doesn't match with fun [u0] u0\n", nullptr},
    {"typedef T;; typedef T = A;;", -2, "type 'T' already defined", nullptr},
    {"typedef T;; struct T = [x : I] mk;;", -2, "type 'T' already defined", nullptr},
    {"typedef I = A;;", -2, "type 'I' already defined", nullptr},
    {"defcom M = move F;;", -2, "I or S or ;; expected", nullptr},
    {"typedef lower = A;;", -2, "Bad name of type", nullptr},
};

// Many sources simply stop after one more token, so that the end of input is met at each place
// where the parser waits for something; "= expected, found " then ends in a blank because the
// token is empty. Other cases mark where names end: in "let 1 -> a in a; a" the second a lies
// outside the let, and n bound by the branch for A is unknown in the branch for B. A branch after
// _ is refused as unreachable. An unclosed string gives -2, unlike the other two lexical errors.
const FailCase kSyntaxErrors[] = {
    // Dispatch and names.
    {"fun", -2, "name of function expected", nullptr},
    {"proto", -2, "name of function expected", nullptr},
    {"var", -2, "name of variable expected", nullptr},
    {"typeof", -2, "name of variable expected", nullptr},
    {"typedef", -2, "name of type expected", nullptr},
    {"struct", -2, "name of type expected", nullptr},
    {"defcom", -2, "name of constructor expected", nullptr},
    {"defcomvar", -2, "name of constructor expected", nullptr},
    {"fun (x) = x;;", -2, "name of function expected", nullptr},
    {"var 1 = 1;;", -2, "name of variable expected", nullptr},
    {"struct p = [x : I] mk;;", -2, "Bad name of type", nullptr},
    {"defcom 1 = x;;", -2, "Bad name of com constructor", nullptr},
    {"1;;", -2, "unknown 1", nullptr},
    {"foo x;;", -2, "unknown foo", nullptr},
    // fun.
    {"fun f = 1;;", -2, "(arguments) expected", nullptr},
    {"fun f(1) = 1;;", -2, "variable expected", nullptr},
    {"fun f(x,) = 1;;", -2, "variable expected", nullptr},
    {"fun f(", -2, "variable expected", nullptr},
    {"fun f(x y) = 1;;", -2, ", or ) expected", nullptr},
    {"fun f(x, x) = 1;;", -2, "", nullptr},
    {"fun f() 1;;", -2, "= expected, found 1", nullptr},
    {"fun f()", -2, "= expected, found ", nullptr},
    {"fun f() =", -2, "", nullptr},
    {"fun f() = 1;", -2, "", nullptr},
    {"fun f() = 1", -2, ";; expected", nullptr},
    {"fun f() = 1 2;;", -2, ";; expected", nullptr},
    // var, typeof, proto.
    {"var v 1;;", -2, "= expected, found 1", nullptr},
    {"var v =", -2, "missing element", nullptr},
    {"var v = 1", -2, ";; expected", nullptr},
    {"var v = x;;", -2, "term expected", nullptr},
    {"var v = - 1.5;;", -2, "", nullptr},
    {"var v = -. 1;;", -2, "", nullptr},
    {"var v = [1", -2, "missing element", nullptr},
    {"var v = (1;;", -2, ") expected", nullptr},
    {"var v = 1 ::", -2, "expression expected", nullptr},
    {"typeof t I;;", -2, "= expected, found I", nullptr},
    {"typeof t = fun [u0] u0;;", -2, "invalid type", nullptr},
    {"typeof t = I", -2, ";; expected", nullptr},
    {"proto p = I;;", -2, "function type expected", nullptr},
    {"proto p = fun [I];;", -2, "invalid type", nullptr},
    {"proto p = fun [I] I", -2, ";; expected", nullptr},
    // typedef, struct.
    {"typedef T", -2, "= or ;; expected", nullptr},
    {"typedef T I;;", -2, "= or ;; expected", nullptr},
    {"typedef T =", -2, "name of constructor expected", nullptr},
    {"typedef T = A", -2, "missing element\n", nullptr},
    {"typedef T = A | A;;", -2, "'A' already defined error", nullptr},
    {"typedef T = A I B;;", -2, ";; or | expected", nullptr},
    {"typedef T = A I", -2, ";; or | expected", nullptr},
    {"typedef T = A u0;;", -2, "invalid type", nullptr},
    {"struct P [x : I] mk;;", -2, "= expected", nullptr},
    {"struct P = x;;", -2, "[ expected", nullptr},
    {"struct P = [;;", -2, "name of field expected", nullptr},
    {"struct P = [x I] mk;;", -2, ": expected", nullptr},
    {"struct P = [x : I y : I] mk;;", -2, "] or , expected", nullptr},
    {"struct P = [x : I", -2, "] or , expected", nullptr},
    {"struct P = [x : I, x : I] mk;;", -2, "'x' already defined error", nullptr},
    {"struct P = [x : I] ;;", -2, "name of constructor expected", nullptr},
    {"struct P = [x : I] x;;", -2, "'x' already defined error", nullptr},
    {"struct P = [x : I] mk", -2, ";; expected", nullptr},
    {"struct P = [x : u0] mk;;", -2, "invalid type", nullptr},
    // defcom, defcomvar.
    {"defcom M move;;", -2, "= expected, found move", nullptr},
    {"defcom M = 1;;", -2, "name of command expected", nullptr},
    {"defcom M = m I", -2, "I or S or ;; expected", nullptr},
    {"defcomvar M = m;;", -2, "I or S or ;; expected", nullptr},
    {"fun M() = 1;; defcom M = m;;", -2, "'M' already defined error", nullptr},
    // Terms.
    {"fun f() = );;", -2, "term expected", nullptr},
    {"fun f() = then;;", -2, "term expected", nullptr},
    {"fun f() = (", -2, ") expected", nullptr},
    {"fun f() = (1;;", -2, ") expected", nullptr},
    {"fun f() = {1;;", -2, "} expected", nullptr},
    {"fun f() = [1 2", -2, "missing element", nullptr},
    {"fun f() = 1 +", -2, "expression expected", nullptr},
    {"fun f() = 1 ::", -2, "expression expected", nullptr},
    {"fun f() = -", -2, "missing element", nullptr},
    {"fun f() = !", -2, "missing element", nullptr},
    {"fun f(t) = t.", -2, "expression expected", nullptr},
    {"fun g(a, b) = a;; fun f() = g 1", -2, "expression expected", nullptr},
    // set.
    {"fun f() = set 1 = 2;;", -2, "variable expected", nullptr},
    {"fun f() = set", -2, "variable expected", nullptr},
    {"fun g() = 1;; fun f() = set g = 1;;", -2, "variable expected (not function)", nullptr},
    {"fun f(x) = set x 1;;", -2, "= expected", nullptr},
    {"fun f(x) = set x =", -2, "missing expression", nullptr},
    // if, while.
    {"fun f() = if", -2, "missing condition", nullptr},
    {"fun f() = if 1 2;;", -2, "then expected", nullptr},
    {"fun f() = if 1 then", -2, "missing True condition", nullptr},
    {"fun f() = if 1 then 2 3;;", -2, "else expected", nullptr},
    {"fun f() = if 1 then 2", -2, "", nullptr},
    {"fun f() = if 1 then 2 else", -2, "missing False condition", nullptr},
    {"fun f() = while", -2, "missing expression", nullptr},
    {"fun f() = while 1 2;;", -2, "do expected", nullptr},
    {"fun f() = while 1 do", -2, "missing expression", nullptr},
    // let.
    {"fun f() = let", -2, "missing expression", nullptr},
    {"fun f() = let 1 in a;;", -2, "-> expected", nullptr},
    {"fun f() = let 1 ->", -2, "missing element", nullptr},
    {"fun f() = let 1 -> [a", -2, "missing element", nullptr},
    {"fun f() = let 1 -> 2 in 3;;", -2, "element expected", nullptr},
    {"fun f() = let 1 -> a 3;;", -2, "in expected", nullptr},
    {"fun f() = let 1 -> a in", -2, "missing expression", nullptr},
    {"fun f() = let 1 -> a in a; a;;", -6, "'a' unknown\n", nullptr},
    // match.
    {"typedef T = A I | B;; fun f(x) = match", -2, "missing expression", nullptr},
    {"typedef T = A I | B;; fun f(x) = match x (B -> 1);;", -2, "with expected", nullptr},
    {"typedef T = A I | B;; fun f(x) = match x with B;;", -2, "( expected", nullptr},
    {"typedef T = A I | B;; fun f(x) = match x with", -2, "( expected", nullptr},
    {"typedef T = A I | B;; fun f(x) = match x with (", -2, "missing constructor", nullptr},
    {"typedef T = A I | B;; fun f(x) = match x with (x -> 1);;", -2, "constructor expected", nullptr},
    {"typedef T = A I | B;; fun f(x) = match x with (T -> 1);;", -2, "constructor expected", nullptr},
    {"typedef T = A I | B;; fun f(x) = match x with (A", -2, "missing element", nullptr},
    {"typedef T = A I | B;; fun f(x) = match x with (B 1);;", -2, "-> expected", nullptr},
    {"typedef T = A I | B;; fun f(x) = match x with (B ->", -2, "missing expression", nullptr},
    {"typedef T = A I | B;; fun f(x) = match x with (B -> 1;;", -2, ") expected", nullptr},
    {"typedef T = A I | B;; fun f(x) = match x with (B -> 1)", -2, "; or ;; or | expected", nullptr},
    {"typedef T = A I | B;; fun f(x) = match x with (A n -> n) | (_ -> 0) | (B -> 1);;", -2, "unreachable code",
     nullptr},
    {"typedef T = A I | B;; fun f(x) = match x with (A n -> n) | (B -> n);;", -6, "'n' unknown\n", nullptr},
    // mutate, exec.
    {"fun f() = mutate", -2, "missing expression", nullptr},
    {"fun f(x) = mutate x [1];;", -2, "<- expected", nullptr},
    {"fun f(x) = mutate x <- 1;;", -2, "[ expected", nullptr},
    {"fun f(x) = mutate x <- [1", -2, "] or element expected", nullptr},
    {"fun f() = exec", -2, "missing function", nullptr},
    {"fun f(x) = exec x 1;;", -2, "with expected", nullptr},
    {"fun f(x) = exec x with", -2, "missing arguments", nullptr},
    // Lexical errors keep their own codes.
    {"fun f() = 1 $;;", -1, "", "(!) Illegal character"},
    {"fun f() = 1 /* open", -5, "", "(!) '*/' expected before end of input"},
    {"fun f() = \"open", -2, "", "(!) '\"' expected before end of input"},
};

TEST_F(TypeCheck, TypeErrorsFail) { ExpectFailures(kTypeErrors); }

TEST_F(TypeCheck, SyntaxErrorsGiveTheirMessages) { ExpectFailures(kSyntaxErrors); }

// The whole trace text is compared, so the order of the lines counts and an extra line fails. Tree
// becomes weak only when Node's argument mentions it, which is after Leaf has been logged, and
// stops being weak once the typedef is complete. Point is never mentioned before it is finished,
// so it goes straight to "new type".
TEST_F(TypeCheck, ProgressLinesAtTrace) {
  ASSERT_EQ(Check("typedef Tree = Leaf | Node [Tree Tree];; struct Point = [x : I, y : I] mkPoint;; "
                  "defcom Move = move I S;; fun f() = 1;; var v = 1;; proto p = fun [u0] u0;;"),
            0);
  EXPECT_EQ(log.at(LogTrace),
            "Leaf : fun [] Tree\n"
            "weak type : Tree\n"
            "Node : fun [[Tree Tree]] Tree\n"
            "no more weak : Tree\n"
            "x : fun [Point] I\n"
            "y : fun [Point] I\n"
            "mkPoint : fun[[I I ]] Point\n"
            "new type : Point\n"
            "Move : fun[[ I S]] Comm (move I S)\n"
            "fun f : fun [] I\n"
            "var v : I\n"
            "fun p : fun [u0] u0\n");
}

// Labels declared before the error stay in the package, so a caller who wants to try the same
// source again has to empty it first. The failing declaration itself leaves no label.
TEST_F(TypeCheck, AFailureKeepsTheLabelsAboveIt) {
  EXPECT_EQ(Check("fun a() = 1;; var b = 2;; fun c() = zz;;"), -6);
  EXPECT_TRUE(Label("a").has_value());
  EXPECT_TRUE(Label("b").has_value());
  EXPECT_FALSE(Label("c").has_value());
}

// Both run with a collection at every allocation: completing a label of the
// environment holds it across allocations.
TEST_F(TypeCheck, EnvironmentLabelsAreSeenAndCompleted) {
  // Left on for the whole test, lookups included; TearDown turns it off.
  CollectorSetStress(true);
  // The four records differ in what may be done with them: nat has a function, later has a type
  // but no function and so acts like a prototype, count is a variable, and Win is a defined type,
  // not a weak one.
  Register("lib", {{"nat", 1, Native, "fun [I] S"},
                   {"later", 1, nullptr, "fun [u0] u0"},
                   {"count", KindVariable, IntValue(3), "I"},
                   {"Win", KindType, {}, nullptr}});
  EXPECT_EQ(Check("fun f(x) = [nat x count];;"), 0);
  EXPECT_EQ(TypeOf("f"), "fun [I] [S I]");
  EXPECT_EQ(Check("typedef Win = A;;"), -2);
  EXPECT_STREQ(c->message, "type 'Win' already defined");

  // A defined native is shadowed; a native without a function is completed
  // in its own package, and given back when the package fails.
  NewPackage();
  EXPECT_EQ(Check("fun nat(x) = x;;"), 0);
  EXPECT_EQ(TypeOf("nat"), "fun [u0] u0");
  // The body of later is accepted and stored in the environment before bad fails, so the check has
  // to put the old nil back. The label nat from the previous check stays in the package.
  EXPECT_EQ(Check("fun later(x) = x;; fun bad() = zz;;"), -6);
  EXPECT_EQ(EnvLabel("later")->value, "nil");
  // The record says one argument and this body has two, which is refused before anything is
  // stored.
  EXPECT_EQ(Check("fun later(a, b) = a;;"), -2);
  EXPECT_STREQ(c->message, "'later' redefinition error");
  // The completed label lives in the environment, so the package gains none and its count stays at
  // 1, the value expected below.
  EXPECT_EQ(Check("fun later(x) = x;;"), 0);
  EXPECT_FALSE(Label("later").has_value());
  EXPECT_EQ(EnvLabel("later")->value, "1");  // the package holds nat
  EXPECT_EQ(EnvLabel("later")->type, "fun [u0] u0");
}

TEST_F(TypeCheck, LaterPackagesCompleteEarlierOnes) {
  CollectorSetStress(true);
  // Later is used before it is defined, which makes it a weak type, marked by the value 0; a
  // defined type holds nil instead. The prototype p is likewise left without a body.
  ASSERT_EQ(Check("typedef A = K Later;; proto p = fun [I] I;;"), 0);
  EXPECT_EQ(Label("Later")->value, "0");  // weak
  Commit("first");

  // A failing package leaves the weak type weak and the prototype empty.
  EXPECT_EQ(Check("struct Later = [v : I] mk;; fun p(x) = x;; fun bad() = zz;;"), -6);
  EXPECT_EQ(EnvLabel("Later")->value, "0");
  EXPECT_EQ(EnvLabel("p")->value, "nil");

  // The failed check left its own labels, such as v and mk, in the package; they would also raise
  // the count stored in p.
  NewPackage();
  log.clear();
  ASSERT_EQ(Check("typedef Later = L;; fun p(x) = x;;"), 0);
  EXPECT_NE(log.at(LogTrace).find("no more weak : Later\n"), std::string::npos);
  EXPECT_EQ(EnvLabel("Later")->value, "nil");
  // L is the only label in the package at this point, since Later and p were completed where they
  // already stood, so p gets 1.
  EXPECT_EQ(EnvLabel("p")->value, "1");
  EXPECT_FALSE(Label("p").has_value());
  // Completing the weak type must not also leave a second type label of that name in the new
  // package.
  EXPECT_FALSE(LabelFindType(m, StackGetAt(m, slots.labels, 0), "Later") >= 0);
  // Now that the type is defined, even a typedef without constructors is refused.
  EXPECT_EQ(Check("typedef Later;;"), -2);
  EXPECT_STREQ(c->message, "type 'Later' already defined");
}

// Each declaration builds its terms over the places the one before used:
// what a label keeps is its type's text, read afresh at every use, and a
// declaration failing on a grown arena still gives the environment's labels
// their old values back.
TEST_F(TypeCheck, DeclarationsReuseTheTermsOfTheOnesBefore) {
  CollectorSetStress(true);
  Register("lib", {{"later", 1, nullptr, "fun [u0] u0"}});
  // Makes a tuple of 201 elements, one x and then 200 calls of id. Each call takes a fresh copy of
  // id's type, so a single declaration builds a great many terms.
  std::string wide = "[x";
  for (int i = 0; i < 200; i++) wide += " id x";
  wide += "]";
  // Each function uses the types of those before it. In last, y of after becomes S, so every u0 in
  // big's result turns into S: [u0 S [u0 u0] [u0 r1]] becomes [S S [S S] [S r1]]. The type of t is
  // added unchanged as the second element.
  ASSERT_EQ(Check("fun id(x)= x;; fun big(x)= [id x id \"a\" id [x x] (id x) :: nil];; fun small()= id 3;;"
                  "fun after(y)= [big y small];; typeof t = [I r1];; fun last()= [after \"s\" t];;"),
            0)
      << c->message;
  EXPECT_EQ(TypeOf("big"), "fun [u0] [u0 S [u0 u0] [u0 r1]]");
  EXPECT_EQ(TypeOf("small"), "fun [] I");
  EXPECT_EQ(TypeOf("after"), "fun [u0] [[u0 S [u0 u0] [u0 r1]] I]");
  EXPECT_EQ(TypeOf("last"), "fun [] [[[S S [S S] [S r1]] I] [I r1]]");

  NewPackage();
  // The order matters: later is completed first, w then makes the terms grow, and bad fails last
  // because id "a" is S where + needs I. By then the old value of later must still be there to
  // restore.
  EXPECT_EQ(Check("fun later(x)= x;; fun id(x)= x;; fun w(x)= " + wide + ";; fun bad()= id 1 + id \"a\";;"), -2);
  EXPECT_EQ(EnvLabel("later")->value, "nil");
  // The wide type must have been stored correctly even though the package fails afterwards: 200
  // times "u0 " and a last u0 make the 201 elements.
  EXPECT_EQ(TypeOf("w"), "fun [u0] [" + Repeat("u0 ", 200) + "u0]");
}

// The terms of one check share their names' texts, in a table that grows
// while collections move it: each label keeps its own type.
TEST_F(TypeCheck, ManyNamedTypesKeepTheirNames) {
  CollectorSetStress(true);
  std::string source;
  for (int i = 0; i < 300; i++) {
    std::string n = std::to_string(i);
    // For 7 this declares T7 with the constructors K7 and J7 I, and f7 returning [J7 x K7], so f7
    // must be fun [I] [T7 T7]. A mixed-up name would show as another number.
    source += "typedef T" + n + " = K" + n + " | J" + n + " I;; fun f" + n + "(x)= [J" + n + " x K" + n + "];;";
  }
  ASSERT_EQ(Check(source), 0);
  // Looks at the first and last types and at the two on either side of 256.
  for (int i : {0, 255, 256, 299}) {
    std::string n = std::to_string(i);
    EXPECT_EQ(TypeOf(("f" + n).c_str()), "fun [I] [T" + n + " T" + n + "]");
  }
}

TEST_F(TypeCheck, DeepNestingFailsCleanly) {
  const int max = kExpressionDepthMax;
  // The expression inside the parentheses takes a level of its own, so max - 1 pairs are the
  // deepest that pass and max pairs, the first case below, are one too many.
  ASSERT_EQ(Check("fun f() = " + Repeat("(", max - 1) + "1" + Repeat(")", max - 1) + ";;"), 0);
  // Each source nests through a different construct: parentheses, prefix operators, tuples,
  // indexes, let patterns and the constants of var. A construct that recursed without counting its
  // depth could run out of native stack instead of giving the message.
  const std::string deep[] = {
      "fun f() = " + Repeat("(", max) + "1" + Repeat(")", max) + ";;",
      "fun f() = " + Repeat("- ", 5000) + "1;;",
      "fun f() = " + Repeat("!", 5000) + "1;;",
      "fun f() = " + Repeat("[", 5000) + Repeat("]", 5000) + ";;",
      "fun f(t) = t." + Repeat("set t.", 5000) + "0 = 1;;",
      "fun f(x) = let x -> " + Repeat("[", 5000) + "a" + Repeat("]", 5000) + " in a;;",
      "var v = " + Repeat("[", 5000) + Repeat("]", 5000) + ";;",
      "var v = " + Repeat("(", 5000) + "1" + Repeat(")", 5000) + ";;",
  };
  for (const std::string& source : deep) {
    SCOPED_TRACE(source.substr(0, 40));
    // The package still holds f from the check above, yet the depth error is expected rather than
    // a redefinition, because it is met while the body is being read.
    EXPECT_EQ(Check(source), -2);
    EXPECT_STREQ(c->message, "expression too deeply nested");
  }
}

// These repeat 5,000 times, as the refused sources of the test before do, but must pass: the
// right-hand side of an operator chain, the next expression of a sequence, an else branch, a let
// body and the argument of a function call must not use up nesting depth. A change that makes one
// of them recurse with counting breaks this test. The names differ, so one package serves for all
// the cases.
TEST_F(TypeCheck, LongChainsDoNotNest) {
  const struct {
    std::string source;
    const char* name;
    const char* type;
  } cases[] = {
      {"var l = " + Repeat("1 :: ", 5000) + "nil;;", "l", "[I r1]"},
      {"fun f(x) = " + Repeat("x :: ", 5000) + "nil;;", "f", "fun [u0] [u0 r1]"},
      {"fun g() = " + Repeat("1; ", 5000) + "\"s\";;", "g", "fun [] S"},
      {"fun h(x) = " + Repeat("x + ", 5000) + "1;;", "h", "fun [I] I"},
      {"fun i(x) = " + Repeat("if x then 1 else ", 5000) + "2;;", "i", "fun [I] I"},
      {"fun j(x) = " + Repeat("let x -> x in ", 5000) + "x :: nil;;", "j", "fun [u0] [u0 r1]"},
      {"fun k(x) = " + Repeat("neg ", 5000) + "x;;", "k", "fun [I] I"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(Check(k.source), 0) << c->message;
    EXPECT_EQ(TypeOf(k.name), k.type);
  }
}

TEST_F(TypeCheck, MatchTakesAtMost168Branches) {
  const std::string head = "typedef T = A | B;; fun f(x) = match x with ";
  // 167 repeated branches and the last one make exactly 168. Repeating A is accepted here, so the
  // only thing under test is the count; the second source has 169.
  ASSERT_EQ(Check(head + Repeat("(A -> 0) | ", 167) + "(B -> 1);;"), 0);
  EXPECT_EQ(TypeOf("f"), "fun [T] I");
  // T and f are declared again by the next source, so the labels of the first must go.
  NewPackage();
  EXPECT_EQ(Check(head + Repeat("(A -> 0) | ", 168) + "(B -> 1);;"), -2);
  EXPECT_STREQ(c->message, "too many branches");
}

// Each text fits its buffer exactly, then by one character too many.
TEST_F(TypeCheck, TextsBeyondTheirBuffersFail) {
  auto tuple = [](int n) { return "[" + Repeat("I ", n - 1) + "I]"; };  // 2n + 1 characters
  // The fields are numbered because a repeated field name would be refused before the length
  // mattered.
  auto fields = [](int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += (i ? ", f" : "f") + std::to_string(i) + " : I";
    return out;
  };
  // The lengths follow from the texts. For A, "fun [" is 5 characters, the tuple of 507 is 1,015
  // and "] T" is 3, together 1,023. For mk, "fun[[" is 5, the 2,042 fields take 4,084 and "]] P"
  // is 4, together 4,093. For defcom, 5 + 4,082 + 7 is 4,094. Each further element takes two
  // characters, so the overflowing texts are two longer.
  const struct {
    std::string fits;
    std::string overflows;
    const char* name;
    size_t length;
  } cases[] = {
      // fun [T] Name: 1,023 characters.
      {"typedef T = A " + tuple(507) + ";;", "typedef T = A " + tuple(508) + ";;", "A", 1023},
      {"struct T = [x : " + tuple(507) + "] mk;;", "struct T = [x : " + tuple(508) + "] mk;;", "x", 1023},
      // A structure constructor's and a Comm text: what the type reader takes.
      {"struct P = [" + fields(2042) + "] mk;;", "struct P = [" + fields(2043) + "] mk;;", "mk", 4093},
      {"defcom M = m" + Repeat(" I", 2041) + ";;", "defcom M = m" + Repeat(" I", 2042) + ";;", "M", 4094},
      {"defcomvar M =" + Repeat(" S", 2040) + ";;", "defcomvar M =" + Repeat(" S", 2041) + ";;", "M", 4093},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    NewPackage();
    ASSERT_EQ(Check(k.fits), 0) << c->message;
    // Checks that the stored text has the full expected length, so that a text cut short to fit
    // does not count as success.
    EXPECT_EQ(TypeOf(k.name).size(), k.length);
    NewPackage();
    EXPECT_EQ(Check(k.overflows), -2);
    EXPECT_STREQ(c->message, "type too long");
  }
}

}  // namespace
