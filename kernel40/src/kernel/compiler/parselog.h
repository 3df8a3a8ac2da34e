// The parse of a package, kept from the type pass for the code pass: every
// action the parser took on each function and variable declaration, in
// order, with the token it stood on (for the code pass's diagnostics and
// assertion lines). The code pass replays it instead of reading the source
// again, so each declaration is scanned and parsed once.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "kernel/compiler/grammar.h"
#include "kernel/compiler/lexer.h"

enum class Step : uint8_t {
  Argument,
  ArgumentsEnd,
  BodyStart,
  BodyEnd,
  FunctionEnd,
  VariableEnd,
  Resolve,
  LocalRead,
  GlobalRead,
  CallStart,
  AtName,
  Finish,
  Drop,
  Integer,
  Char,
  Float,
  String,
  Nil,
  Tuple,
  Cons,
  BinaryLeft,
  Binary,
  Not,
  Prefix,
  Field,
  Index,
  AccessorRead,
  SetStart,
  SetThrough,
  SetEnd,
  IfThen,
  IfElse,
  WhileStart,
  WhileDo,
  WhileEnd,
  Scope,
  LetPending,
  PatternName,
  PatternHole,
  PatternElement,
  PatternTuple,
  BranchWildcard,
  BranchTest,
  BranchTested,
  BranchEnd,
  MatchEnd,
  MutateHole,
  MutateElement,
  MutateElementEnd,
  MutateEnd,
  Exec,
  InitInteger,
  InitChar,
  InitFloat,
  InitString,
  InitNil,
  InitTuple,
  InitCons,
};

// The action's numbers (a text is an offset into the log's texts) and the
// current token's position; its line is counted from the position.
struct LoggedStep {
  Step step;
  bool flag;
  int16_t c;  // kWideC: the number is in the log's wide table
  int32_t a, b;
  int32_t position;
};
static_assert(sizeof(LoggedStep) == 16);

constexpr int16_t kWideC = INT16_MIN;

// The numbers the parser handed out within one declaration, by kind: the
// replay keeps one of its own values for each.
struct LoggedCounts {
  int32_t pendings = 0, jumps = 0, operands = 0, branches = 0, targets = 0, scopes = 0;
};

struct LoggedDeclaration {
  bool function;
  int32_t name;  // text offset
  size_t first, end;
  LoggedCounts counts;
  int32_t line, position;  // the current token's when the declaration began
};

struct ParseLog {
  bool complete = false;         // the type pass went through the whole text
  int32_t text_length = 0;       // of the source whose positions the steps hold
  std::deque<LoggedStep> steps;  // grows without copying
  std::string texts;             // NUL-terminated texts one after the other
  std::vector<LoggedDeclaration> declarations;
  std::unordered_map<size_t, int32_t> wide;  // by step: the c that does not fit in the step
  // The inner actions' scopes and jump operands by number while a
  // declaration is recorded; their room serves the next one.
  std::vector<int32_t> scopes, operands;

  // The c of step number i, s.
  int32_t C(size_t i, const LoggedStep& s) const { return s.c != kWideC ? s.c : wide.at(i); }

  int32_t Text(std::string_view text) {
    auto at = static_cast<int32_t>(texts.size());
    texts.append(text.data(), text.size()).push_back('\0');
    return at;
  }
  const char* TextAt(int32_t at) const { return texts.data() + at; }
};

// The context's log, made empty (made when absent); nullptr without memory.
ParseLog* ParseLogStart(CompileContext* c);
void ParseLogFree(CompileContext* c);

// Parser actions that record every step into the log while the inner
// actions (the type pass's) do the work.
template <class Inner>
class Recording {
 public:
  static constexpr bool kCoding = Inner::kCoding;

  struct Pending {
    typename Inner::Pending inner;
    int32_t id;
  };
  struct Jumps {
    typename Inner::Jumps inner;
    int32_t id = -1;
  };
  struct Branches {
    typename Inner::Branches inner;
    int32_t id = -1;
  };
  struct SetTarget {
    typename Inner::SetTarget inner;
    int32_t id = -1;
  };

  Recording(Inner& inner, ParseLog& log, CompileContext* c, bool function, const std::string& name)
      : in(inner), log_(log), c_(c), scopes_(log.scopes), operands_(log.operands) {
    scopes_.clear();
    operands_.clear();
    const Token& t = c->scanner.current;
    log_.declarations.push_back({function, log_.Text(name), log_.steps.size(), 0, {}, t.line, t.position});
  }
  // The declaration's steps end here.
  void Close() {
    LoggedDeclaration& d = log_.declarations.back();
    d.end = log_.steps.size();
    d.counts = counts_;
  }

  bool IsLocal(const char* name) { return in.IsLocal(name); }
  int Argument(const char* name) { return Note(Step::Argument, name), in.Argument(name); }
  int ArgumentsEnd(int32_t arity) { return Note(Step::ArgumentsEnd, arity), in.ArgumentsEnd(arity); }
  int BodyStart(const std::string& name, int32_t arity) {
    return Note(Step::BodyStart, name, arity), in.BodyStart(name, arity);
  }
  int BodyEnd() { return Note(Step::BodyEnd), in.BodyEnd(); }
  int FunctionEnd(const std::string& name, int32_t arity) {
    return Note(Step::FunctionEnd, name, arity), in.FunctionEnd(name, arity);
  }
  int VariableEnd(const std::string& name) { return Note(Step::VariableEnd, name), in.VariableEnd(name); }

  Resolved Resolve(const char* name, bool self) {
    Note(Step::Resolve, name, self);
    return in.Resolve(name, self);
  }
  int LocalRead(const Resolved& r, const char* name) { return Note(Step::LocalRead), in.LocalRead(r, name); }
  int GlobalRead(const Resolved& r, const char* name) { return Note(Step::GlobalRead, name), in.GlobalRead(r, name); }
  int CallStart(const Resolved& r, const char* name, Pending* p) {
    p->id = counts_.pendings++;
    return Note(Step::CallStart, name, p->id), in.CallStart(r, name, &p->inner);
  }
  int AtName(const char* name) { return Note(Step::AtName, name), in.AtName(name); }
  int Finish(const Pending& p) { return Note(Step::Finish, p.id), in.Finish(p.inner); }
  int Drop() { return Note(Step::Drop), in.Drop(); }
  int Integer(const char* text) { return Note(Step::Integer, text), in.Integer(text); }
  int Char(const char* text) { return Note(Step::Char, text), in.Char(text); }
  int Float(const char* text) { return Note(Step::Float, text), in.Float(text); }
  int String(const char* text) { return Note(Step::String, text), in.String(text); }
  int Nil() { return Note(Step::Nil), in.Nil(); }
  int Tuple(int32_t n) { return Note(Step::Tuple, n), in.Tuple(n); }
  int Cons(int32_t count) { return Note(Step::Cons, count), in.Cons(count); }
  // The grammar keeps the number of the operand; the inner one's by it.
  int BinaryLeft(const Operator& op, int32_t* operand) {
    *operand = Operand();
    return Note(Step::BinaryLeft, op.token, *operand, op.opcode), in.BinaryLeft(op, &operands_[*operand]);
  }
  int Binary(const Operator& op, int32_t operand) {
    return Note(Step::Binary, op.token, operand, op.opcode), in.Binary(op, operands_[operand]);
  }
  int Not() { return Note(Step::Not), in.Not(); }
  int Prefix(const Operator& op) { return Note(Step::Prefix, op.token, 0, op.opcode), in.Prefix(op); }

  int Field(const Resolved& r) { return Note(Step::Field), in.Field(r); }
  int Index() { return Note(Step::Index), in.Index(); }
  int AccessorRead(const AccessorPart& part) {
    return Note(Step::AccessorRead, part.number, 0, 0, part.field), in.AccessorRead(part);
  }

  int SetStart(const Resolved& r, const char* name, SetTarget* t) {
    t->id = counts_.targets++;
    return Note(Step::SetStart, name, t->id), in.SetStart(r, name, &t->inner);
  }
  int SetThrough(const SetTarget& t) { return Note(Step::SetThrough, t.id), in.SetThrough(t.inner); }
  int SetEnd(const SetTarget& t, int32_t accessors, const AccessorPart& last) {
    return Note(Step::SetEnd, t.id, accessors, last.number, last.field), in.SetEnd(t.inner, accessors, last);
  }

  int IfThen(Jumps* j) { return Note(Step::IfThen, Id(j)), in.IfThen(&j->inner); }
  int IfElse(Jumps* j, Pending* p) {
    p->id = counts_.pendings++;
    return Note(Step::IfElse, Id(j), p->id), in.IfElse(&j->inner, &p->inner);
  }
  int WhileStart(Jumps* j) { return Note(Step::WhileStart, Id(j)), in.WhileStart(&j->inner); }
  int WhileDo(Jumps* j) { return Note(Step::WhileDo, Id(j)), in.WhileDo(&j->inner); }
  int WhileEnd(const Jumps& j) { return Note(Step::WhileEnd, j.id), in.WhileEnd(j.inner); }

  // The scope the grammar keeps is the number of the inner one's.
  int32_t Scope() {
    int32_t id = counts_.scopes++;
    scopes_.push_back(in.Scope());
    Note(Step::Scope, id);
    return id;
  }
  Pending LetPending(int32_t scope) {
    Pending p{in.LetPending(scopes_[scope]), counts_.pendings++};
    Note(Step::LetPending, scope, p.id);
    return p;
  }

  int PatternName(const char* name) { return Note(Step::PatternName, name), in.PatternName(name); }
  int PatternHole() { return Note(Step::PatternHole), in.PatternHole(); }
  int PatternElement(int32_t i) { return Note(Step::PatternElement, i), in.PatternElement(i); }
  int PatternTuple(int32_t n) { return Note(Step::PatternTuple, n), in.PatternTuple(n); }

  int BranchWildcard() { return Note(Step::BranchWildcard), in.BranchWildcard(); }
  int BranchTest(const Resolved& r, int32_t* next) {
    *next = Operand();
    return Note(Step::BranchTest, *next), in.BranchTest(r, &operands_[*next]);
  }
  int BranchTested(bool argument) { return Note(Step::BranchTested, 0, 0, 0, argument), in.BranchTested(argument); }
  // A wildcard branch tests nothing: it has no operand.
  int BranchEnd(Branches& b, bool wildcard, int32_t next, int32_t scope) {
    if (wildcard) next = -1;
    return Note(Step::BranchEnd, Id(&b), next, scope, wildcard),
           in.BranchEnd(b.inner, wildcard, wildcard ? 0 : operands_[next], scopes_[scope]);
  }
  int MatchEnd(Branches& b, int32_t count, bool wildcard) {
    return Note(Step::MatchEnd, Id(&b), count, 0, wildcard), in.MatchEnd(b.inner, count, wildcard);
  }

  int MutateHole() { return Note(Step::MutateHole), in.MutateHole(); }
  int MutateElement() { return Note(Step::MutateElement), in.MutateElement(); }
  int MutateElementEnd(int32_t i) { return Note(Step::MutateElementEnd, i), in.MutateElementEnd(i); }
  int MutateEnd(int32_t n) { return Note(Step::MutateEnd, n), in.MutateEnd(n); }
  int Exec() { return Note(Step::Exec), in.Exec(); }

  int InitInteger(const char* text, bool negate) {
    return Note(Step::InitInteger, Text(text), 0, 0, negate), in.InitInteger(text, negate);
  }
  int InitChar(const char* text) { return Note(Step::InitChar, text), in.InitChar(text); }
  int InitFloat(const char* text, bool negate) {
    return Note(Step::InitFloat, Text(text), 0, 0, negate), in.InitFloat(text, negate);
  }
  int InitString(const char* text) { return Note(Step::InitString, text), in.InitString(text); }
  int InitNil() { return Note(Step::InitNil), in.InitNil(); }
  int InitTuple(int32_t n) { return Note(Step::InitTuple, n), in.InitTuple(n); }
  int InitCons(int32_t count) { return Note(Step::InitCons, count), in.InitCons(count); }

 private:
  Inner& in;
  ParseLog& log_;
  CompileContext* c_;
  LoggedCounts counts_;
  std::vector<int32_t>& scopes_;    // the inner actions' scopes by number
  std::vector<int32_t>& operands_;  // and their jump operands
  int32_t last_text_ = -1;
  size_t last_size_ = 0;

  int32_t Operand() {
    operands_.push_back(0);
    return counts_.operands++;
  }

  void Note(Step step, int32_t a = 0, int32_t b = 0, int32_t c = 0, bool flag = false) {
    bool fits = c > kWideC && c <= INT16_MAX;
    if (!fits) log_.wide.emplace(log_.steps.size(), c);
    log_.steps.push_back({step, flag, fits ? static_cast<int16_t>(c) : kWideC, a, b, c_->scanner.current.position});
  }
  void Note(Step step, std::string_view text, int32_t b = 0) { Note(step, Text(text), b); }
  // A name the step before recorded (a resolved name used at once) is not
  // recorded again.
  int32_t Text(std::string_view text) {
    if (last_text_ >= 0 && last_size_ == text.size() &&
        std::memcmp(log_.TextAt(last_text_), text.data(), text.size()) == 0)
      return last_text_;
    last_size_ = text.size();
    return last_text_ = log_.Text(text);
  }
  template <class T>
  int32_t Id(T* t) {
    if (t->id < 0) t->id = std::is_same_v<T, Branches> ? counts_.branches++ : counts_.jumps++;
    return t->id;
  }
};
