#include "kernel/vm/validate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/assembler.h"

namespace {

CodeFacts Validate(const std::vector<uint8_t>& code) { return ValidateCode(code.data(), code.size()); }

TEST(Validate, RefusesCodeTheFastPathCouldNotRunUnchecked) {
  struct {
    std::vector<uint8_t> code;
    const char* refusal;
  } cases[] = {
      {{}, "no code"},
      {Assemble({{OpJump, 100}}), "jump target outside the code"},
      {Assemble({{OpPushInt1}, {OpJumpIfTrue, 1000}, {OpReturn}}), "jump target outside the code"},
      {Assemble({{OpPushInt1}}), "runs off the end of the code"},
      // A call at the end would return past it.
      {Assemble({{OpPushGlobal0}, {OpCall}}), "runs off the end of the code"},
      {{OpPushInt, 1, 0}, "operand past the end of the code"},
      {{OpPushGlobal, 0}, "operand past the end of the code"},
      {{OpPushString, 1}, "operand past the end of the code"},
      {{OpPushString, 0xe8, 0x03, 0, 0, OpReturn}, "string past the end of the code"},
      // Falls into a PushInt and jumps into its operand, where a byte reads
      // as a Return.
      {{OpPushInt1, OpJumpIfTrue, 7, 0, 0, 0, OpPushInt, OpReturn, OpReturn, OpReturn, OpReturn, OpReturn},
       "jump into an instruction"},
      {Assemble({{OpDrop}, {OpPushNil}, {OpReturn}}), "pops below the evaluation stack"},
      {Assemble({{OpReturn}}), "pops below the evaluation stack"},
      {Assemble({{OpPushInt1}, {OpPushInt2}, {OpMakeTuple, 3}, {OpReturn}}), "pops below the evaluation stack"},
      {Assemble({{OpPushNil}, {OpStoreLocal0}, {OpDrop}, {OpAdd}, {OpReturn}}), "pops below the evaluation stack"},
      // Pops one word more than it pushes on every round.
      {Assemble({{OpPushInt1}, {OpDrop}, {OpDrop}, {OpJump, 0}}), "stack needs do not settle"},
  };
  for (const auto& c : cases) {
    CodeFacts facts = Validate(c.code);
    ASSERT_NE(facts.refusal, nullptr) << c.refusal;
    EXPECT_EQ(std::string(facts.refusal), c.refusal);
    EXPECT_TRUE(facts.need.empty());
  }
}

TEST(Validate, FindsTheLocalsGlobalsAndNeeds) {
  // f x = if x < 2 then x else (g x - 1) + local 9, with a nop after the end
  // that nothing reaches.
  std::vector<uint8_t> code = Assemble({{OpPushLocal0},
                                        {OpPushInt2},
                                        {OpLt},
                                        {OpJumpIfFalse, 6},
                                        {OpPushLocal0},
                                        {OpReturn},
                                        {OpPushLocal0},
                                        {OpPushInt1},
                                        {OpSub},
                                        {OpPushGlobal, 300},
                                        {OpCall},
                                        {OpPushLocal, 9},
                                        {OpAdd},
                                        {OpReturn},
                                        {OpNop}});
  CodeFacts facts = Validate(code);
  ASSERT_EQ(facts.refusal, nullptr);
  EXPECT_EQ(facts.locals, 10);
  EXPECT_EQ(facts.globals, 301);
  ASSERT_EQ(facts.need.size(), code.size());
  // Byte offsets of the instructions above.
  const struct {
    size_t pc;
    uint16_t need;
  } needs[] = {{0, 0},
               {1, 1},
               {2, 2},
               {3, 1},
               {8, 0},
               {9, 1},
               {10, 0},
               {11, 1},
               {12, 2},
               {13, 0},
               // The call needs its function; after it, its result, which
               // Add needs below local 9.
               {16, 1},
               {17, 1},
               {19, 2},
               {20, 1},
               // Operand bytes and the nop nothing reaches start nothing.
               {4, kNoInstruction},
               {14, kNoInstruction},
               {18, kNoInstruction},
               {21, kNoInstruction}};
  for (const auto& n : needs) EXPECT_EQ(facts.need[n.pc], n.need) << "pc " << n.pc;
}

TEST(Validate, LoopsThatKeepTheirDepthSettle) {
  // while n do n = n - 1, its value the last round's: the loop's head holds
  // one word each time round.
  std::vector<uint8_t> code = Assemble({{OpPushNil},
                                        {OpPushLocal0},
                                        {OpJumpIfFalse, 9},
                                        {OpDrop},
                                        {OpPushLocal0},
                                        {OpDecrement},
                                        {OpStoreLocal0},
                                        {OpJump, 1},
                                        {OpNop},
                                        {OpReturn}});
  CodeFacts facts = Validate(code);
  ASSERT_EQ(facts.refusal, nullptr);
  EXPECT_EQ(facts.locals, 1);
  EXPECT_EQ(facts.need[1], 1);
}

TEST(Validate, TheNilCaseOfATupleCallGoesOnWithoutAReturn) {
  // [f t] replaced by one word: what follows needs two more below them.
  CodeFacts facts = Validate(Assemble({{OpPushNil}, {OpPushNil}, {OpCallTuple}, {OpAdd}, {OpReturn}}));
  ASSERT_NE(facts.refusal, nullptr);
  EXPECT_EQ(std::string(facts.refusal), "pops below the evaluation stack");
  facts = Validate(Assemble({{OpPushNil}, {OpPushNil}, {OpPushNil}, {OpCallTuple}, {OpAdd}, {OpReturn}}));
  EXPECT_EQ(facts.refusal, nullptr);
}

}  // namespace
