/*
 * Exercises the compiler's type terms on a test machine: reading them from text, printing,
 * unifying, applying a function type and declaring unknown names from a token stream. Nearly every
 * step goes through the machine's stack: a reading leaves its term on top, and later calls find
 * their operands by distance from the top. The stack index grows as values leave, so adding 2 to
 * the top drops two values. Unification changes terms in place, which is why tests print the same
 * terms again afterwards. VarBase() takes no machine, so the variable counter is compared with a
 * value read beforehand, not with a fixed number.
 */
#include "kernel/compiler/types.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/compiler/lexer.h"
#include "kernel/env.h"
#include "kernel/log.h"
#include "kernel/toplevel/registration.h"
#include "support/log_capture.h"
#include "support/test_machine.h"

namespace {

// A value that is no reference has no block to read, so it gives a marker text instead.
std::string SoldAt(Machine* m, Value v) { return ValueIsRef(v) ? SoldData(m, RefBlock(v)) : "<nil>"; }

// Pushes the term of a text; the code of the reading.
int Read(Machine* m, const std::string& text) {
  EXPECT_EQ(StackPushText(m, text.c_str()), 0);
  int rc = TypeTermRead(m);
  // A failed reading leaves the text on the stack, a successful one puts the term in its place.
  // Pulling here means a failure adds nothing and a success adds one value.
  if (rc != 0) StackPull(m);
  return rc;
}

Value ReadOk(Machine* m, const std::string& text) {
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void. After
  // a failure the value returned is whatever lay on top before.
  EXPECT_EQ(Read(m, text), 0) << text;
  return StackPeek(m, 0);
}

// The canonical text of a term, or "<code>" when printing fails.
std::string Print(Machine* m, Value term) {
  // Printing replaces the pushed term by its text, or leaves one value on failure. Either way a
  // single pull restores the height, so the caller's own stack positions stay valid.
  StackPush(m, term);
  int rc = TypeTermPrint(m);
  std::string out = rc == 0 ? SoldAt(m, StackPeek(m, 0)) : "<" + std::to_string(rc) + ">";
  StackPull(m);
  return out;
}

Value Child(Machine* m, Value term, int32_t i) { return TypeTermChild(m, term, i); }

std::string Repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += piece;
  return out;
}

// Pushes `depth` nested one-element tuples around the named type leaf.
void PushNested(Machine* m, const char* leaf, int depth) {
  ASSERT_EQ(TypeTermMake(m, leaf, 0), 0);
  // Each round wraps the top value in a tuple of one: leaf "#I" with depth 2 gives [[I]]. A failed
  // ASSERT leaves this helper but not the calling test.
  for (int i = 0; i < depth; i++) ASSERT_EQ(TypeTermMake(m, "#tup", 1), 0);
}

}  // namespace

TEST(TypeRead, PrintsCanonicalText) {
  // Printing renumbers variables by first appearance, in hexadecimal: in "fun [ub U3 uA] uB", ub
  // and uB are one variable and become u0, uA becomes u1, and U3 is an ordinary name that stays.
  // The number after r counts enclosing terms outwards, so r1 is the tuple it stands in. The last
  // case shows that a reading stops after one complete term.
  struct Case {
    const char* text;
    const char* printed;
  } cases[] = {
      {"I", "I"},
      {"fun  [ u5  [u5 r1]]  [u5 r1]", "fun [u0 [u0 r1]] [u0 r1]"},
      {"fun [ObjButton fun[ObjButton u0 I I [P r1]]u1 u0] ObjButton",
       "fun [ObjButton fun [ObjButton u0 I I [P r1]] u1 u0] ObjButton"},
      {"fun[S[ I S]] Comm", "fun [S [I S]] Comm"},
      {"[I r1]", "[I r1]"},
      {"[[I r2]]", "[[I r2]]"},
      {"fun [[u0 r1]] u0", "fun [[u0 r1]] u0"},
      {"fun [u0] tab u0", "fun [u0] tab u0"},
      {"fun [I] fun [u0] u0", "fun [I] fun [u0] u0"},
      {"fun [fun [u0 u1] u2 u1] fun [u0] u2", "fun [fun [u0 u1] u2 u1] fun [u0] u2"},
      {"fun [ub U3 uA] uB", "fun [u0 U3 u1] u0"},
      {"fun [u0 u1 u2 u3 u4 u5 u6 u7 u8 u9 ua ub uc ud ue uf u10] u10",
       "fun [u0 u1 u2 u3 u4 u5 u6 u7 u8 u9 ua ub uc ud ue uf u10] u10"},
      {"[]", "[]"},
      {"fun [] I", "fun [] I"},
      {"tab tab S", "tab tab S"},
      {"I then anything ]", "I"},
  };
  TestMachine tm;
  Machine* m = tm.get();
  for (const Case& c : cases) {
    ASSERT_EQ(Read(m, c.text), 0) << c.text;
    EXPECT_EQ(Print(m, StackPull(m)), c.printed) << c.text;
  }
}

TEST(TypeRead, RefusesInvalidTextsLeavingTheStack) {
  // A text that fails must leave the stack as it was, whichever code it gives. The text is a
  // std::string here because one case is built with Repeat.
  struct Case {
    std::string text;
    int code;
  } cases[] = {
      // Variables must first appear in an argument part.
      {"fun [I] u0", -2},
      {"u0", -2},
      {"tab u0", -2},
      {"[u0 r1]", -2},
      {"fun [u0] u1", -2},
      {"fun[ObjButton u0 I I [P r1]]u1 u0", -2},
      {"fun [u123456789] I", -2},
      // Recursion references need as many enclosing terms.
      {"r1", -2},
      {"[I r0]", -2},
      {"[I r2]", -2},
      // Incomplete or foreign tokens.
      {"", -2},
      {"fun [I]", -2},
      {"fun I", -2},
      {"[I", -2},
      {"]", -2},
      {"uz", -2},
      {"unit", -2},
      {"12", -2},
      {"\"S\"", -2},
      // The scanner's own codes.
      {"[I $]", -1},
      {"[" + Repeat("a", 128) + "]", -3},
  };
  TestMachine tm;
  Machine* m = tm.get();
  for (const Case& c : cases) {
    // A capture for each case, so a line found below belongs to this text and not to an earlier
    // one.
    LogCapture log;
    ASSERT_EQ(StackPushText(m, c.text.c_str()), 0);
    // Taken with the text already pushed: the failed reading has to leave that very value on top,
    // which the two checks after the call confirm.
    int32_t height = StackGetTop(m);
    Value text = StackPeek(m, 0);
    EXPECT_EQ(TypeTermRead(m), c.code) << c.text;
    EXPECT_EQ(StackGetTop(m), height) << c.text;
    EXPECT_EQ(StackPeek(m, 0), text) << c.text;
    // Refusals with -2 must name a line in the error log. The scanner's codes are not held to that
    // here.
    if (c.code == -2) {
      EXPECT_NE(log.at(LogError).find("line "), std::string::npos) << c.text;
    }
    StackPull(m);
  }
}

TEST(TypeRead, NestingAndLengthLimitsFailCleanly) {
  TestMachine tm;
  Machine* m = tm.get();
  // Nesting: kTypeDepthMax levels read, one more does not.
  EXPECT_EQ(Read(m, Repeat("[", kTypeDepthMax + 1) + Repeat("]", kTypeDepthMax + 1)), -2);
  // Reading and printing have separate limits: this term is shallow enough to read, yet its text
  // is one character too long to print.
  Value deep = ReadOk(m, Repeat("[", kTypeDepthMax) + Repeat("]", kTypeDepthMax));
  EXPECT_EQ(Print(m, deep), "<-2>");  // 1,024 characters
  // 511 pairs of brackets make 1,022 characters, which still fit.
  Value fits = ReadOk(m, Repeat("[", 511) + Repeat("]", 511));
  EXPECT_EQ(Print(m, fits), Repeat("[", 511) + Repeat("]", 511));
  // Width: 1,023 printed characters fit, 1,025 do not.
  Value wide = ReadOk(m, "[" + Repeat("I ", 511) + "]");
  // 511 names, 510 spaces between them and 2 brackets make 1,023; the space before the closing
  // bracket is not printed.
  EXPECT_EQ(Print(m, wide).size(), 1023u);
  Value wider = ReadOk(m, "[" + Repeat("I ", 512) + "]");
  // One more name adds two characters: 512 + 511 + 2 = 1,025.
  EXPECT_EQ(Print(m, wider), "<-2>");
  // Texts beyond 4,094 characters are refused whole.
  EXPECT_EQ(Read(m, "[" + Repeat("I ", 2047) + "]"), -3);
}

TEST(TypeRead, VariablesAreFreshPerReading) {
  TestMachine tm;
  Machine* m = tm.get();
  uint16_t base = VarBase();
  ReadOk(m, "fun [u0 u1] u1");
  // The counter moves on by the highest number used plus one, here u1 and so 2.
  EXPECT_EQ(VarBase(), static_cast<uint16_t>(base + 2));
  char name[16];
  std::snprintf(name, sizeof name, "u%x", base + 1);
  Value a = StackPeek(m, 0);
  // Child 0 of a function is its argument tuple and child 1 its result, so this is the second
  // argument, named from the counter's value before the reading plus 1.
  EXPECT_EQ(TypeTermName(m, Child(m, Child(m, a, 0), 1)), name);
  EXPECT_EQ(Child(m, Child(m, a, 0), 1), Child(m, a, 1));  // one term per variable

  ReadOk(m, "I");
  // A text without variables leaves the counter alone.
  EXPECT_EQ(VarBase(), static_cast<uint16_t>(base + 2));
  ReadOk(m, "fun [uffff] uffff");  // the counter wraps in 16 bits
  // Number ffff moves the counter by 0x10000, which is 0 in 16 bits, so it ends where it was.
  EXPECT_EQ(VarBase(), static_cast<uint16_t>(base + 2));
  // Drops the last two terms, so the first function is on top again and lies at distance 1 after
  // the next reading.
  StackSetTop(m, StackGetTop(m) + 2);

  ReadOk(m, "fun [u0 u1] u1");
  Value a_arg = Child(m, StackPeek(m, 1), 0);
  Value b_arg = Child(m, StackPeek(m, 0), 0);
  // Both texts say u0, but each reading made its own variable.
  EXPECT_NE(Child(m, b_arg, 0), Child(m, a_arg, 0));
  ASSERT_EQ(TypeUnify(m, StackPeek(m, 1), StackPeek(m, 0)), 0);
  // Variables of the first operand are linked to those of the second, so the second's stay
  // unbound, as the kNil binding below shows.
  EXPECT_EQ(TypeRepr(m, Child(m, a_arg, 0)), Child(m, b_arg, 0));
  EXPECT_EQ(TypeRepr(m, Child(m, a_arg, 1)), Child(m, b_arg, 1));
  EXPECT_EQ(TypeTermBinding(m, Child(m, b_arg, 0)), kNil);

  // The counter holds the number the next fresh variable will get, so it is read before the call.
  uint16_t before = VarBase();
  ASSERT_EQ(TypeVarFresh(m), 0);
  std::snprintf(name, sizeof name, "u%x", before);
  EXPECT_EQ(TypeTermName(m, StackPeek(m, 0)), name);
  EXPECT_EQ(VarBase(), static_cast<uint16_t>(before + 1));
}

// Terms built outside a scope, or in a scope around a nested one on the
// same machine, stay usable when the inner scope closes; a scope on another
// machine leaves this one's terms where they were.
TEST(TypeArena, ScopesKeepTheTermsAroundThem) {
  TestMachine tm;
  Machine* m = tm.get();
  Value outside = ReadOk(m, "fun [u0 [I r1]] u0");
  {
    TypeArenaScope scope(m);
    Value outer = ReadOk(m, "fun [u0] [u0 S]");
    {
      TypeArenaScope nested(m);
      ReadOk(m, "[I [S F] tab I]");
      // The term leaves the stack while its scope is still open, so no reference to it remains
      // there once the scope closes.
      StackPull(m);
    }
    // The places the nested scope used are built over again.
    ReadOk(m, "[I I]");
    EXPECT_EQ(Print(m, outer), "fun [u0] [u0 S]");
    // Binds u0 of the outer term to the tuple just read. Both places of u0 are one variable, so
    // both print as [I I] below.
    ASSERT_EQ(TypeUnify(m, Child(m, Child(m, outer, 0), 0), StackPeek(m, 0)), 0);
    EXPECT_EQ(Print(m, outer), "fun [[I I]] [[I I] S]");
    // Both terms were built in this scope, so they leave the stack before Reset() gives up its
    // terms.
    StackSetTop(m, StackGetTop(m) + 2);
    scope.Reset();
    EXPECT_EQ(Print(m, ReadOk(m, "tab S")), "tab S");
    StackPull(m);
  }
  TestMachine other;
  TypeArenaScope elsewhere(other.get());
  EXPECT_EQ(Print(m, ReadOk(m, "[S I]")), "[S I]");
  EXPECT_EQ(Print(m, outside), "fun [u0 [I r1]] u0");
}

TEST(TypePrint, NumbersVariablesByIdentity) {
  TestMachine tm;
  Machine* m = tm.get();
  // Two unbound variables that carry one name are two variables.
  ASSERT_EQ(TypeTermMake(m, "x", 0), 0);
  ASSERT_EQ(TypeTermMake(m, "x", 0), 0);
  // With two variables pushed, distance 1 is the first of them, so children 0 and 2 of the tuple
  // become the same term and must print alike.
  ASSERT_EQ(StackPush(m, StackPeek(m, 1)), 0);
  ASSERT_EQ(StackPush(m, kNil), 0);  // a missing term takes the next number
  // Takes the four values in the order they were pushed, the oldest as child 0.
  ASSERT_EQ(TypeTermMake(m, "#tup", 4), 0);
  EXPECT_EQ(Print(m, StackPeek(m, 0)), "[u0 u1 u0 u2]");
}

TEST(TypeUnify, MismatchesLogAndFail) {
  // The message is the innermost mismatch. The line for the whole terms is put together from the
  // two texts, which works because they are already in canonical form.
  struct Case {
    const char* a;
    const char* b;
    const char* message;
  } cases[] = {
      {"[I S]", "[I I]", "#S does not match with #I\n"},
      {"[I]", "[I I]", "tuple 1 does not match with tuple 2\n"},
      {"fun [I] I", "[I]", "#fun does not match with #tup\n"},
      {"tab I", "tab S", "#I does not match with #S\n"},
      {"fun [I] S", "fun [I] I", "#S does not match with #I\n"},
      {"[I r1]", "[S r1]", "#I does not match with #S\n"},
  };
  TestMachine tm;
  Machine* m = tm.get();
  for (const Case& c : cases) {
    ReadOk(m, c.a);
    ReadOk(m, c.b);
    // Begun after the readings, so the exact comparison sees what the unification wrote.
    LogCapture log;
    EXPECT_EQ(TypeUnifyReport(m, StackPeek(m, 1), StackPeek(m, 0)), -2) << c.a;
    EXPECT_EQ(log.at(LogError), std::string(c.message) + c.a + " does not match with " + c.b + "\n");
    StackSetTop(m, StackGetTop(m) + 2);
  }
}

TEST(TypeUnify, BindsVariablesAndRestoresOnFailure) {
  TestMachine tm;
  Machine* m = tm.get();
  ReadOk(m, "fun [[u0 r1] u0] u0");
  ReadOk(m, "fun [[I r1] u0] u0");
  ASSERT_EQ(TypeUnify(m, StackPeek(m, 1), StackPeek(m, 0)), 0);
  EXPECT_EQ(Print(m, StackPeek(m, 1)), "fun [[I r1] I] I");
  EXPECT_EQ(Print(m, StackPeek(m, 0)), "fun [[I r1] I] I");
  // A missing term and the term itself unify with anything.
  EXPECT_EQ(TypeUnify(m, kNil, StackPeek(m, 0)), 0);
  EXPECT_EQ(TypeUnify(m, StackPeek(m, 0), StackPeek(m, 0)), 0);

  // The pair that fails is unlinked again; the deeper binding stays.
  ReadOk(m, "fun [u0] [u0 S]");
  ReadOk(m, "[I I]");
  Value tuple = Child(m, StackPeek(m, 1), 1);
  Value d = StackPeek(m, 0);
  // [u0 S] against [I I] first binds u0 to I, then fails on S against I.
  EXPECT_EQ(TypeUnify(m, tuple, d), -2);
  // A term without a link represents itself, so these two checks show that the tuples were
  // separated again.
  EXPECT_EQ(TypeRepr(m, d), d);
  EXPECT_EQ(TypeRepr(m, tuple), tuple);
  // Failure is not a full rollback: u0 keeps its binding to I, and a caller must not expect the
  // terms unchanged.
  EXPECT_EQ(Print(m, StackPeek(m, 1)), "fun [I] [I S]");
}

TEST(TypeUnify, CyclicTermsTerminate) {
  TestMachine tm;
  Machine* m = tm.get();
  ReadOk(m, "[I r1]");
  ReadOk(m, "[I [I r2]]");
  // Both texts describe the same endless term, the second unrolled once more. Unification joins
  // its outer and inner tuples, so it prints in the shorter form.
  EXPECT_EQ(TypeUnify(m, StackPeek(m, 1), StackPeek(m, 0)), 0);
  EXPECT_EQ(Print(m, StackPeek(m, 0)), "[I r1]");

  // No occurs check: a variable unified with a term holding it is cyclic.
  ASSERT_EQ(TypeVarFresh(m), 0);
  ASSERT_EQ(TypeTermMake(m, "#I", 0), 0);
  ASSERT_EQ(StackPush(m, StackPeek(m, 1)), 0);
  ASSERT_EQ(TypeTermMake(m, "#tup", 2), 0);
  EXPECT_EQ(TypeUnify(m, StackPeek(m, 1), StackPeek(m, 0)), 0);
  EXPECT_EQ(Print(m, StackPeek(m, 1)), "[I r1]");
}

TEST(TypeUnify, SharedAndDeepTermsStayBounded) {
  TestMachine tm;
  Machine* m = tm.get();
  // Terms that share their halves at every level: linking equal
  // constructors makes unification visit each pair once.
  for (int copy = 0; copy < 2; copy++) {
    ASSERT_EQ(TypeTermMake(m, "#I", 0), 0);
    for (int i = 0; i < 60; i++) {
      // The duplicate is the same term, not a copy, so 60 rounds make 60 tuples that stand for
      // 2^60 leaves. A walk that ignored the sharing would not finish.
      ASSERT_EQ(StackDup(m), 0);
      ASSERT_EQ(TypeTermMake(m, "#tup", 2), 0);
    }
  }
  EXPECT_EQ(TypeUnify(m, StackPeek(m, 1), StackPeek(m, 0)), 0);
  EXPECT_EQ(Print(m, StackPeek(m, 0)), "<-2>");  // too long, found early

  // Nesting beyond the limit fails without exhausting the C++ stack.
  PushNested(m, "#I", kTypeDepthMax + 10);
  // A second build, because a term unified with itself succeeds at once and would not go down the
  // levels.
  PushNested(m, "#I", kTypeDepthMax + 10);
  LogCapture log;
  EXPECT_EQ(TypeUnify(m, StackPeek(m, 1), StackPeek(m, 0)), -2);
  EXPECT_NE(log.at(LogError).find("line "), std::string::npos);
  // Printing must stop at its limits as well, since TypeTermMake builds terms deeper than a
  // reading accepts.
  EXPECT_EQ(Print(m, StackPeek(m, 0)), "<-2>");
}

TEST(TypeApply, GivesTheResultOrReportsTheArguments) {
  TestMachine tm;
  Machine* m = tm.get();
  ReadOk(m, "fun [I u0] tab u0");
  ReadOk(m, "[I S]");
  int32_t height = StackGetTop(m);
  // The function lies under its argument tuple. On success the result replaces both, so the index
  // rises by one. Here u0 is bound to S and "tab u0" gives "tab S".
  ASSERT_EQ(TypeApply(m), 0);
  EXPECT_EQ(StackGetTop(m), height + 1);
  EXPECT_EQ(Print(m, StackPull(m)), "tab S");

  ReadOk(m, "fun [I I] I");
  ReadOk(m, "[S I]");
  height = StackGetTop(m);
  LogCapture log;
  EXPECT_EQ(TypeApply(m), -2);
  // On failure both operands stay, and the caller has to drop them.
  EXPECT_EQ(StackGetTop(m), height);
  // The given arguments come first and the expected ones second, without the rest of the function
  // type.
  EXPECT_EQ(log.at(LogError), "#S does not match with #I\n[S I] does not match with [I I]\n");
}

TEST(TypeFunctionArity, CountsTheArgumentTuple) {
  // -1 means the term is no function or its argument part is no tuple, which keeps it apart from 0
  // for an empty tuple.
  struct Case {
    const char* text;
    int arity;
  } cases[] = {{"fun [I I] I", 2}, {"fun [] I", 0}, {"fun I I", -1}, {"I", -1}, {"[I]", -1}, {"tab I", -1}};
  TestMachine tm;
  Machine* m = tm.get();
  for (const Case& c : cases) EXPECT_EQ(TypeFunctionArity(m, ReadOk(m, c.text)), c.arity) << c.text;
  // Through a binding.
  ASSERT_EQ(TypeVarFresh(m), 0);
  ReadOk(m, "fun [S] S");
  ASSERT_EQ(TypeUnify(m, StackPeek(m, 1), StackPeek(m, 0)), 0);
  // The variable itself is passed, so the count has to follow its binding to the function.
  EXPECT_EQ(TypeFunctionArity(m, StackPeek(m, 1)), 1);
}

TEST(TypeTextCheck, PopsTheTextAndSaysWhetherItReads) {
  TestMachine tm;
  Machine* m = tm.get();
  int32_t height = StackGetTop(m);
  ASSERT_EQ(StackPushText(m, "fun [u0] u0"), 0);
  // The text is popped on success and failure alike, unlike TypeTermRead, which keeps a text it
  // refuses.
  EXPECT_EQ(TypeTextCheck(m), 0);
  EXPECT_EQ(StackGetTop(m), height);
  ASSERT_EQ(StackPushText(m, "fun [] u0"), 0);
  EXPECT_EQ(TypeTextCheck(m), -2);
  EXPECT_EQ(StackGetTop(m), height);
}

TEST(TypeDeclRead, ReadsFromTheTokenStreamAndDeclaresWeakTypes) {
  TestMachine tm;
  Machine* m = tm.get();
  std::unique_ptr<CompileContext, void (*)(CompileContext*)> c(CompileContextNew(), CompileContextFree);
  ASSERT_NE(c, nullptr);
  // The environment knows I as a type; the package has a constructor Node.
  ASSERT_EQ(StackPush(m, kNil), 0);
  const NativeRecord types[] = {{"I", KindType, {}, nullptr}};
  ASSERT_EQ(PackageRegisterRecords(m, "types", 1, types), 0);
  // env and labels are stack positions, not values, so they stay usable while more is pushed above
  // them.
  int32_t env = StackGetTop(m);
  ASSERT_EQ(StackPush(m, kNil), 0);
  int32_t labels = StackGetTop(m);
  ASSERT_EQ(LabelAdd(m, labels, "Node", KindConstructor), 0);

  ASSERT_EQ(SourceSetText(c.get(), "fun [Tree u0 I] [Node Tree r1] ;; rest"), 0);
  LogCapture log;
  ASSERT_EQ(TypeDeclRead(m, c.get(), labels, env), 0);
  EXPECT_EQ(Print(m, StackPull(m)), "fun [Tree u0 I] [Node Tree r1]");
  EXPECT_EQ(log.at(LogTrace), "weak type : Tree\nweak type : Node\n");
  // The reading must not consume the token after the term.
  ASSERT_EQ(CompileNextToken(c.get()), 0);
  EXPECT_STREQ(c->token_text, ";;");

  // The slot held nil at the start, so the head of the list is read from it again after the
  // additions.
  Value first = StackGetAt(m, labels, 0);
  // The constructor Node and the weak types Tree and Node.
  ASSERT_EQ(LabelCount(m, first), 3);
  int32_t tree = LabelFindType(m, first, "Tree");
  ASSERT_GE(tree, 0);
  // A weak type has the value 0 and no type yet.
  EXPECT_EQ(BlockGetField(m, tree, LabelValue), IntValue(0));
  EXPECT_EQ(BlockGetField(m, tree, LabelType), kNil);
  EXPECT_GE(LabelFindType(m, first, "Node"), 0);

  // Known names declare nothing; a closed reading refuses variables and
  // declares nothing for a text that fails.
  log.clear();
  // Two terms in one source: the first call takes [Tree I], the second goes on from there.
  ASSERT_EQ(SourceSetText(c.get(), "[Tree I] [New u0]"), 0);
  ASSERT_EQ(TypeDeclReadClosed(m, c.get(), labels, env), 0);
  StackPull(m);
  int32_t height = StackGetTop(m);
  // New comes before the u0 that makes the reading fail, so declarations have to wait until the
  // whole term is accepted.
  EXPECT_EQ(TypeDeclReadClosed(m, c.get(), labels, env), -2);
  EXPECT_EQ(StackGetTop(m), height);
  EXPECT_EQ(log.at(LogTrace), "");
  EXPECT_EQ(LabelCount(m, StackGetAt(m, labels, 0)), 3);
}
