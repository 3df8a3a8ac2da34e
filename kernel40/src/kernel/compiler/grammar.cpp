/*
 * Defines the operators of the language and indexes them by token, so that the parser finds an
 * operator's level, type text and opcode in one lookup. Each binary level has its own array and
 * the prefix operators have another; the table built at the end points into them.
 */
#include "kernel/compiler/grammar.h"

#include <span>

namespace {

constexpr const char* kIntBinary = "fun [I I] I";
constexpr const char* kFloatBinary = "fun [F F] F";
constexpr const char* kFloatCompare = "fun [F F] I";
constexpr const char* kIntUnary = "fun [I] I";

constexpr Operator kLogical[] = {{TokAndAnd, kIntBinary, OpLogicalAnd}, {TokOrOr, kIntBinary, OpLogicalOr}};
// Equality uses u0 for both operands, which ties them to one type without fixing it; the other
// comparisons name their operand types.
constexpr Operator kCompare[] = {
    {TokEqEq, "fun [u0 u0] I", OpEq},    {TokNotEq, "fun [u0 u0] I", OpNe},  {TokLess, kIntBinary, OpLt},
    {TokGreater, kIntBinary, OpGt},      {TokLessEq, kIntBinary, OpLe},      {TokGreaterEq, kIntBinary, OpGe},
    {TokEqF, kFloatCompare, OpEqF},      {TokNotEqF, kFloatCompare, OpNeF},  {TokLessF, kFloatCompare, OpLtF},
    {TokGreaterF, kFloatCompare, OpGtF}, {TokLessEqF, kFloatCompare, OpLeF}, {TokGreaterEqF, kFloatCompare, OpGeF},
};
constexpr Operator kAdditive[] = {{TokPlus, kIntBinary, OpAdd},
                                  {TokMinus, kIntBinary, OpSub},
                                  {TokPlusF, kFloatBinary, OpAddF},
                                  {TokMinusF, kFloatBinary, OpSubF}};
constexpr Operator kMultiplicative[] = {{TokStar, kIntBinary, OpMul},
                                        {TokSlash, kIntBinary, OpDiv},
                                        {TokStarF, kFloatBinary, OpMulF},
                                        {TokSlashF, kFloatBinary, OpDivF}};
constexpr Operator kBitwise[] = {{TokAmp, kIntBinary, OpAnd},
                                 {TokBar, kIntBinary, OpOr},
                                 {TokCaret, kIntBinary, OpXor},
                                 {TokShiftRight, kIntBinary, OpShr},
                                 {TokShiftLeft, kIntBinary, OpShl}};
constexpr Operator kPrefix[] = {
    {TokMinus, kIntUnary, OpNeg}, {TokMinusF, "fun [F] F", OpNegF}, {TokTilde, kIntUnary, OpNot}};

}  // namespace

const std::array<OperatorsOfToken, kTokenKinds> kOperatorsByToken = [] {
  // The position here is the level, and a higher one binds tighter: with bitwise at 4 and
  // multiplication at 3, a * b & c groups as a * (b & c).
  const std::span<const Operator> levels[kBinaryLevels] = {kLogical, kCompare, kAdditive, kMultiplicative, kBitwise};
  std::array<OperatorsOfToken, kTokenKinds> table{};
  for (int32_t level = 0; level < kBinaryLevels; level++)
    for (const Operator& op : levels[level]) table[op.token] = {&op, level, nullptr};
  // Must follow the binary loop, which overwrites whole entries and resets prefix to nullptr.
  // TokMinus ends up with both: OpSub at level 2 and OpNeg as prefix.
  for (const Operator& op : kPrefix) table[op.token].prefix = &op;
  return table;
}();
