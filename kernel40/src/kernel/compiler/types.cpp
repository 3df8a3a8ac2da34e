#include "kernel/compiler/types.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/compiler/labelindex.h"
#include "kernel/compiler/lexer.h"
#include "kernel/compiler/texthash.h"
#include "kernel/env.h"
#include "kernel/fault_injection.h"
#include "kernel/log.h"
#include "kernel/numbers.h"

namespace {

enum class Shape : int32_t { kBad, kNamed, kTuple, kFun, kTab, kVar };

}  // namespace

// The terms of a machine, each as words in one buffer: [binding, kind,
// child count, children...], a binding or a child being the place of a term
// or -1. The kind holds the shape and either the name's place in `names`
// (each text once, so a name is compared as a number) or, for a variable
// drawn from the counter, its number.
struct TypeArena {
  static constexpr int32_t kBinding = 0, kKind = 1, kCount = 2, kChildren = 3;
  static constexpr int32_t kNumbered = 8;  // kind bit: the payload is a variable's number
  static constexpr int32_t kPayloadShift = 4;
  static constexpr size_t kWordsMax = 1u << 28;  // places stay small numbers

  uint64_t id = 0;  // never 0: templates hold the id of the arena their name places belong to
  Machine* m = nullptr;
  int32_t* words = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  std::vector<std::string> names;
  std::vector<Shape> name_shapes;  // the shape a name gives a term
  std::unordered_map<std::string, int32_t, TextHash, std::equal_to<>> index;
  // The working stacks of building a template's term, kept for the next.
  std::vector<int32_t> vars, open;

  TypeArena();
  ~TypeArena() { std::free(words); }
  TypeArena(const TypeArena&) = delete;
  TypeArena& operator=(const TypeArena&) = delete;

  int32_t* At(int32_t t) { return words + t; }
  Shape ShapeOf(int32_t t) const { return static_cast<Shape>(words[t + kKind] & 7); }
  int32_t Count(int32_t t) const { return words[t + kCount]; }
  int32_t Child(int32_t t, int32_t i) const { return words[t + kChildren + i]; }
  int32_t Binding(int32_t t) const { return words[t + kBinding]; }
  // The same payload and flag: the same name.
  int32_t NameKey(int32_t t) const { return words[t + kKind] >> 3; }
  const char* NamedText(int32_t t) const { return names[words[t + kKind] >> kPayloadShift].c_str(); }

  // A term of `count` children, unbound, its kind and children left to the
  // caller; its place, or -1 without memory.
  int32_t Allocate(int32_t count) {
    size_t need = size + kChildren + static_cast<size_t>(count);
    if (need > capacity) {
      size_t grown = std::max<size_t>(std::max<size_t>(1024, 2 * capacity), need);
      if (grown > kWordsMax) return -1;
      auto* bigger = static_cast<int32_t*>(NativeRealloc(words, grown * sizeof(int32_t)));
      if (bigger == nullptr) return -1;
      words = bigger;
      capacity = grown;
    }
    auto t = static_cast<int32_t>(size);
    size = need;
    words[t + kBinding] = -1;
    words[t + kCount] = count;
    return t;
  }
  // A term of the name at `position` with room for `count` children, which
  // the caller writes; -1 without memory.
  int32_t Make(int32_t position, int32_t count) {
    int32_t t = Allocate(count);
    if (t < 0) return -1;
    Shape shape = name_shapes[position];
    if ((shape == Shape::kFun && count != 2) || (shape == Shape::kTab && count != 1)) shape = Shape::kBad;
    words[t + kKind] = position << kPayloadShift | static_cast<int32_t>(shape);
    return t;
  }
  // A variable named "u" and n in hexadecimal, found by its number.
  int32_t Variable(uint64_t n);
  int32_t NamePosition(const char* name);
};

namespace {

uint16_t g_var_base = 0;

// prefix and n in lower-case hexadecimal, into at least 18 bytes.
void HexName(char* out, char prefix, uint64_t n) {
  char digits[17];
  int count = 0;
  do {
    digits[count++] = "0123456789abcdef"[n & 15];
    n >>= 4;
  } while (n != 0);
  *out++ = prefix;
  while (count > 0) *out++ = digits[--count];
  *out = 0;
}

// The shape a term of that name has: named types begin with '#' and A-Z,
// the three constructors with '#' and a small letter; the rest are variables.
Shape NameShape(const char* name) {
  if (name[0] != '#') return Shape::kVar;
  std::string_view rest(name + 1);
  if (rest == "tup") return Shape::kTuple;
  if (rest == "fun") return Shape::kFun;
  if (rest == "tab") return Shape::kTab;
  return Shape::kNamed;
}

bool HasChildren(Shape s) { return s == Shape::kTuple || s == Shape::kFun || s == Shape::kTab; }

thread_local TypeArena* g_open = nullptr;  // the outermost open scope's arena

// The arena of m's terms: the open scope's, else the thread's own.
TypeArena& ArenaOf(Machine* m) {
  if (g_open != nullptr && g_open->m == m) return *g_open;
  thread_local TypeArena own;
  return own;
}

// The place of the term a Value stands for, or -1 (nil, or no term of a).
int32_t PlaceOf(const TypeArena& a, Value v) {
  if ((v & 1) != 0) return -1;
  int32_t t = ValueInt(v);
  return t >= 0 && static_cast<size_t>(t) < a.size ? t : -1;
}

Value ValueOf(int32_t t) { return t < 0 ? kNil : IntValue(t); }

// The enclosing terms of a walk, innermost last.
struct Chain {
  int32_t terms[kTypeDepthMax];
  int32_t depth = 0;
  // Distance from the innermost (1), or 0 when t encloses nothing here.
  int32_t DistanceOf(int32_t t) const {
    for (int32_t k = 1; k <= depth; k++)
      if (terms[depth - k] == t) return k;
    return 0;
  }
};

// N of a variable "uN" or a recursion reference "rN": hexadecimal digits to
// the end of the token, at most 8 so that distinct texts stay distinct.
bool TokenNumber(const char* digits, uint32_t* out) {
  int32_t n = 0;
  if (std::strlen(digits) > 8 || !HexParse(digits, &n)) return false;
  *out = static_cast<uint32_t>(n);
  return true;
}

// N of a recursion reference, or 0 when the text is none.
uint32_t RefDistance(const char* name) {
  uint32_t n = 0;
  return name[0] == 'r' && TokenNumber(name + 1, &n) ? n : 0;
}

// Depth first over the children of the constructor term t, parents first;
// edges back to an enclosing term are not followed, so cyclic terms end.
template <typename Visit>
int WalkChildren(TypeArena& a, int32_t t, Chain& chain, Visit& visit) {
  if (chain.depth == kTypeDepthMax) return ERROR_AT_LINE(ErrSyntax);
  chain.terms[chain.depth++] = t;
  int rc = 0;
  for (int32_t i = 0; rc == 0 && i < a.Count(t); i++) {
    int32_t child = a.Child(t, i);
    if (child < 0) continue;
    rc = visit(child);
    if (rc == 0 && HasChildren(a.ShapeOf(child)) && chain.DistanceOf(child) == 0)
      rc = WalkChildren(a, child, chain, visit);
  }
  chain.depth--;
  return rc;
}

// visit(t) for every term under t and t itself, parents first.
template <typename Visit>
int WalkTerm(TypeArena& a, int32_t t, Visit visit) {
  if (t < 0) return 0;
  int rc = visit(t);
  if (rc != 0 || !HasChildren(a.ShapeOf(t))) return rc;
  // Default-initialised: the terms are written before they are read.
  std::unique_ptr<Chain> chain(new Chain);
  return WalkChildren(a, t, *chain, visit);
}

}  // namespace

int32_t TypeArena::Variable(uint64_t n) {
  // Numbers too wide for the payload keep their name as a text.
  if (n >= (uint64_t{1} << (31 - kPayloadShift))) {
    char name[32];
    HexName(name, 'u', n);
    int32_t position = NamePosition(name);
    return position < 0 ? -1 : Make(position, 0);
  }
  int32_t t = Allocate(0);
  if (t >= 0)
    words[t + kKind] = static_cast<int32_t>(n) << kPayloadShift | kNumbered | static_cast<int32_t>(Shape::kVar);
  return t;
}

// The names the type actions build terms of, first in every arena's table.
constexpr const char* kFixedNames[] = {"#tup", "#fun", "#tab", "#I", "#F", "#S"};

// The position of one of kFixedNames, found without hashing; else -1.
int32_t FixedPosition(const char* name) {
  if (name[0] != '#' || name[1] == 0) return -1;
  if (name[2] == 0) return name[1] == 'I' ? 3 : name[1] == 'F' ? 4 : name[1] == 'S' ? 5 : -1;
  if (name[3] == 0 || name[4] != 0) return -1;
  std::string_view rest(name + 1, 3);
  return rest == "tup" ? 0 : rest == "fun" ? 1 : rest == "tab" ? 2 : -1;
}

TypeArena::TypeArena() {
  thread_local uint64_t arenas = 0;  // the templates are the thread's too
  id = ++arenas;
  for (const char* name : kFixedNames) NamePosition(name);
}

// The position of a name in the table, entered when new; -1 without memory.
int32_t TypeArena::NamePosition(const char* name) {
  if (auto it = index.find(std::string_view(name)); it != index.end()) return it->second;
  if (names.size() >= (size_t{1} << (31 - kPayloadShift))) return -1;
  auto position = static_cast<int32_t>(names.size());
  names.emplace_back(name);
  name_shapes.push_back(NameShape(name));
  index.emplace(name, position);
  return position;
}

namespace {

// --- reading ----------------------------------------------------------------

// A type text read once, kept as the steps that build its term: reading the
// same text again (a label's type at every use) only replays them.
struct Template {
  struct Step {
    int32_t name;      // in names: a constructor's name, or a recursion reference's text
    int32_t children;  // terms taken from the stack; -1: push variable `var`
    int32_t var;
  };
  std::vector<Step> steps;         // postfix: children before their parent
  std::vector<std::string> names;  // each distinct name once: the terms share its text
  std::vector<uint32_t> vars;      // N of each distinct variable, in order met
  uint64_t var_span = 0;           // highest N + 1
  bool recursive = false;          // holds recursion references
  // Each recursion reference as an edge: the children taken from the root
  // to the term holding it, its child there, and how many of the path's
  // terms lead to the one it stands for.
  struct Link {
    std::vector<int32_t> path;
    int32_t field;
    size_t target_depth;
  };
  std::vector<Link> links;
  bool bad_reference = false;  // a reference with fewer terms around it than it counts
  // The positions of the names in the table of the arena numbered `arena`.
  mutable std::vector<int32_t> shared;
  mutable uint64_t arena = 0;
};

struct Reader {
  CompileContext* c;
  bool closed;
  Template& t;
  std::vector<std::pair<uint32_t, int32_t>> live;  // N, variable: in scope now
  int32_t depth = 0;
};

int NextToken(Reader& r) {
  int rc = CompileNextToken(r.c);
  if (rc == 0) return 0;
  if (rc == -1 && r.c->scanner.error != 0) return r.c->scanner.error;
  return ERROR_AT_LINE(ErrSyntax);
}

void AddStep(Reader& r, std::string name, int32_t children) {
  std::vector<std::string>& names = r.t.names;
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) it = names.insert(names.end(), std::move(name));
  r.t.steps.push_back(Template::Step{static_cast<int32_t>(it - names.begin()), children, 0});
}

// The variable uN of the text, the same term for every occurrence in scope.
int ReadVariable(Reader& r, const char* token, bool introduce) {
  uint32_t n = 0;
  if (r.closed || !TokenNumber(token + 1, &n)) return ERROR_AT_LINE(ErrSyntax);
  if (n + uint64_t{1} > r.t.var_span) r.t.var_span = n + uint64_t{1};
  int32_t var = -1;
  for (auto it = r.live.rbegin(); it != r.live.rend() && var < 0; ++it)
    if (it->first == n) var = it->second;
  if (var < 0) {
    if (!introduce) return ERROR_AT_LINE(ErrSyntax);
    var = static_cast<int32_t>(r.t.vars.size());
    r.t.vars.push_back(n);
    r.live.emplace_back(n, var);
  }
  r.t.steps.push_back(Template::Step{0, -1, var});
  return 0;
}

int ReadType(Reader& r, bool introduce);

int ReadFunction(Reader& r, bool introduce) {
  // At the outermost level the argument introduces the variables that the
  // result may use; they belong to this function type alone.
  size_t before = r.live.size();
  int rc = ReadType(r, true);
  if (rc == 0) rc = ReadType(r, introduce);
  if (rc != 0) return rc;
  if (!introduce) r.live.resize(before);
  AddStep(r, "#fun", 2);
  return 0;
}

int ReadTuple(Reader& r, bool introduce) {
  int32_t n = 0;
  for (;;) {
    int rc = NextToken(r);
    if (rc != 0) return rc;
    if (std::strcmp(r.c->token_text, "]") == 0) break;
    r.c->put_back = true;
    rc = ReadType(r, introduce);
    if (rc != 0) return rc;
    n++;
  }
  AddStep(r, "#tup", n);
  return 0;
}

int ReadTypeToken(Reader& r, bool introduce) {
  int rc = NextToken(r);
  if (rc != 0) return rc;
  const char* token = r.c->token_text;
  if (token[0] >= 'A' && token[0] <= 'Z') {
    AddStep(r, std::string("#") + token, 0);
    return 0;
  }
  if (token[0] == 'u') return ReadVariable(r, token, introduce);
  if (RefDistance(token) > 0) {
    r.t.recursive = true;
    AddStep(r, token, 0);
    return 0;
  }
  if (std::strcmp(token, "tab") == 0) {
    rc = ReadType(r, introduce);
    if (rc == 0) AddStep(r, "#tab", 1);
    return rc;
  }
  if (std::strcmp(token, "fun") == 0) return ReadFunction(r, introduce);
  if (std::strcmp(token, "[") == 0) return ReadTuple(r, introduce);
  return ERROR_AT_LINE(ErrSyntax);
}

int ReadType(Reader& r, bool introduce) {
  if (r.depth == kTypeDepthMax) return ERROR_AT_LINE(ErrSyntax);
  r.depth++;
  int rc = ReadTypeToken(r, introduce);
  r.depth--;
  return rc;
}

// Works out the edges of the template's recursion references from where
// they stand among the steps.
void LinkReferences(Template& t) {
  const size_t n = t.steps.size();
  std::vector<int32_t> parent(n, -1), field(n, 0), open;
  for (size_t i = 0; i < n; i++) {
    int32_t children = std::max(t.steps[i].children, 0);
    for (int32_t k = children - 1; k >= 0; k--) {
      parent[open.back()] = static_cast<int32_t>(i);
      field[open.back()] = k;
      open.pop_back();
    }
    open.push_back(static_cast<int32_t>(i));
  }
  for (size_t i = 0; i < n; i++) {
    const Template::Step& step = t.steps[i];
    uint32_t distance = step.children == 0 ? RefDistance(t.names[step.name].c_str()) : 0;
    if (distance == 0) continue;
    Template::Link link{{}, field[i], 0};
    for (int32_t p = parent[i]; p >= 0 && parent[p] >= 0; p = parent[p]) link.path.push_back(field[p]);
    std::reverse(link.path.begin(), link.path.end());
    // The path's terms are the root and one per field: the first enclosing
    // one is the last of them.
    size_t enclosing = parent[i] >= 0 ? link.path.size() + 1 : 0;
    if (distance > enclosing) {
      t.bad_reference = true;
      return;
    }
    link.target_depth = enclosing - distance;
    t.links.push_back(std::move(link));
  }
}

// Reads one type from c into t.
int ParseTemplate(CompileContext* c, bool closed, Template& t) {
  // Room for most texts (fun [A B] C: six steps, five names) at once rather
  // than grown a step at a time.
  t.steps.reserve(8);
  t.names.reserve(6);
  Reader r{c, closed, t, {}};
  int rc = ReadType(r, false);
  if (rc == 0 && t.recursive) LinkReferences(t);
  return rc;
}

// Pushes a fresh term of the template, its variables freshly named; on
// failure the stack and the arena are as they were.
int Instantiate(Machine* m, const Template& t) {
  if (t.bad_reference) return ERROR_AT_LINE(ErrSyntax);
  TypeArena& a = ArenaOf(m);
  if (t.arena != a.id) {
    t.shared.clear();
    t.shared.reserve(t.names.size());
    for (const std::string& name : t.names) {
      int32_t position = a.NamePosition(name.c_str());
      if (position < 0) return ErrMemory;
      t.shared.push_back(position);
    }
    t.arena = a.id;
  }
  // The variables, then the steps: each term over the last of `open`.
  std::vector<int32_t>& vars = a.vars;
  std::vector<int32_t>& open = a.open;
  vars.clear();
  open.clear();
  const size_t mark = a.size;
  auto fail = [&] {
    a.size = mark;
    return ErrMemory;
  };
  for (uint32_t n : t.vars) {
    int32_t v = a.Variable(uint64_t{g_var_base} + n);
    if (v < 0) return fail();
    vars.push_back(v);
  }
  for (const Template::Step& step : t.steps) {
    if (step.children < 0) {
      open.push_back(vars[step.var]);
      continue;
    }
    int32_t term = a.Make(t.shared[step.name], step.children);
    if (term < 0) return fail();
    std::copy(open.end() - step.children, open.end(), a.At(term) + TypeArena::kChildren);
    open.resize(open.size() - step.children);
    open.push_back(term);
  }
  const int32_t root = open.back();
  for (const Template::Link& link : t.links) {
    int32_t b = root;
    int32_t target = root;
    for (size_t k = 0; k < link.path.size(); k++) {
      b = a.Child(b, link.path[k]);
      if (k + 1 == link.target_depth) target = b;
    }
    a.At(b)[TypeArena::kChildren + link.field] = target;
  }
  if (StackPush(m, ValueOf(root)) != 0) return fail();
  g_var_base = static_cast<uint16_t>(g_var_base + t.var_span);
  return 0;
}

// Reads one type from c and pushes its resolved term; on failure the stack
// is as it was.
int ReadTerm(Machine* m, CompileContext* c, bool closed) {
  Template t;
  int rc = ParseTemplate(c, closed, t);
  return rc != 0 ? rc : Instantiate(m, t);
}

constexpr size_t kTemplatesMax = 8192;

struct TemplateCache {
  // Looked up by the text itself: no key is built for a look-up.
  std::unordered_map<std::string, Template, TextHash, std::equal_to<>> texts;
  std::unique_ptr<CompileContext, void (*)(CompileContext*)> context{nullptr, CompileContextFree};
};

thread_local TemplateCache g_templates;

// The template of a text, read on first use; nullptr with *rc on failure.
const Template* TemplateOf(const char* text, int* rc) {
  TemplateCache& cache = g_templates;
  if (auto it = cache.texts.find(std::string_view(text)); it != cache.texts.end()) return &it->second;
  if (cache.context == nullptr) cache.context.reset(CompileContextNew());
  if (cache.context == nullptr) {
    *rc = ErrMemory;
    return nullptr;
  }
  Template t;
  *rc = SourceSetText(cache.context.get(), text);
  if (*rc == 0) *rc = ParseTemplate(cache.context.get(), false, t);
  if (*rc != 0) return nullptr;
  if (cache.texts.size() >= kTemplatesMax) cache.texts.clear();
  return &cache.texts.emplace(text, std::move(t)).first->second;
}

// Declares the named types of the term on the top that are no type label of

// Declares the named types of the term on the top that are no type label of
// the package or the environment as weak types of the package.
int DeclareWeakTypes(Machine* m, int32_t labels_slot, int32_t env_slot, const LabelIndex* index) {
  TypeArena& a = ArenaOf(m);
  std::vector<std::string> names;
  int rc = WalkTerm(a, PlaceOf(a, StackPeek(m, 0)), [&](int32_t t) {
    if (a.ShapeOf(t) == Shape::kNamed) names.emplace_back(a.NamedText(t) + 1);
    return 0;
  });
  for (const std::string& name : names) {
    if (rc != 0) break;
    int32_t found = index != nullptr ? index->Find(name.c_str(), true)
                                     : LabelFindType(m, StackGetAt(m, labels_slot, 0), name.c_str());
    if (found >= 0) continue;
    if (EnvFindType(m, StackGetAt(m, env_slot, 0), name.c_str()) >= 0) continue;
    // A label of another kind may carry the name: types are looked up apart.
    rc = LabelPrepend(m, labels_slot, name.c_str(), KindType);
    if (rc == 0) LogPrintf(LogTrace, "weak type : %s\n", name.c_str());
  }
  return rc;
}

int DeclRead(Machine* m, CompileContext* c, int32_t labels_slot, int32_t env_slot, const LabelIndex* index,
             bool closed) {
  int rc = ReadTerm(m, c, closed);
  if (rc != 0) return rc;
  rc = DeclareWeakTypes(m, labels_slot, env_slot, index);
  if (rc != 0) StackPull(m);
  return rc;
}

// Follows bindings to the term that stands for t (-1 stays -1).
int32_t Repr(const TypeArena& a, int32_t t) {
  while (t >= 0 && a.Binding(t) >= 0) t = a.Binding(t);
  return t;
}

// --- printing ---------------------------------------------------------------

struct Printer {
  const TypeArena* a;
  char text[kTypePrintMax + 1];
  int32_t length = 0;
  Chain chain;
  std::vector<std::pair<int32_t, int32_t>> vars;  // variable term, number
  int32_t numbers = 0;

  bool Append(const char* piece) {
    size_t n = std::strlen(piece);
    if (length + n > static_cast<size_t>(kTypePrintMax)) return false;
    std::memcpy(text + length, piece, n + 1);
    length += static_cast<int32_t>(n);
    return true;
  }
  // "u" or "r" and n in lower-case hexadecimal.
  bool Append(char prefix, uint32_t n) {
    char piece[16];
    HexName(piece, prefix, n);
    return Append(piece);
  }

  int32_t NumberOf(int32_t var) {
    for (const auto& [t, n] : vars)
      if (t == var) return n;
    vars.emplace_back(var, numbers);
    return numbers++;
  }

  bool Print(int32_t term) {
    int32_t t = Repr(*a, term);
    if (t < 0) return Append('u', static_cast<uint32_t>(numbers++));
    if (int32_t k = chain.DistanceOf(t)) return Append('r', static_cast<uint32_t>(k));
    Shape shape = a->ShapeOf(t);
    if (shape == Shape::kNamed) return Append(a->NamedText(t) + 1);
    if (shape == Shape::kVar) return Append('u', static_cast<uint32_t>(NumberOf(t)));
    if (shape == Shape::kBad || chain.depth == kTypeDepthMax) return false;
    chain.terms[chain.depth++] = t;
    bool ok = true;
    if (shape == Shape::kTuple) {
      ok = Append("[");
      for (int32_t i = 0; ok && i < a->Count(t); i++) ok = (i == 0 || Append(" ")) && Print(a->Child(t, i));
      ok = ok && Append("]");
    } else if (shape == Shape::kFun) {
      ok = Append("fun ") && Print(a->Child(t, 0)) && Append(" ") && Print(a->Child(t, 1));
    } else {
      ok = Append("tab ") && Print(a->Child(t, 0));
    }
    chain.depth--;
    return ok;
  }
};

// The canonical text of a term, or nullptr when it is too long or too deep;
// the thread's one printer holds it until the next print.
const char* PrintTerm(Machine* m, Value term) {
  thread_local std::unique_ptr<Printer> printer;
  if (printer == nullptr) printer.reset(new Printer);  // the buffers are written before they are read
  Printer& p = *printer;
  p.a = &ArenaOf(m);
  p.text[0] = 0;
  p.length = 0;
  p.chain.depth = 0;
  p.vars.clear();
  p.numbers = 0;
  return p.Print(PlaceOf(*p.a, term)) ? p.text : nullptr;
}

// --- unification ------------------------------------------------------------

int Unify(TypeArena& a, int32_t x, int32_t y, int32_t depth) {
  int32_t d = Repr(a, x);
  int32_t e = Repr(a, y);
  if (d == e || d < 0 || e < 0) return 0;
  if (depth > kTypeDepthMax) return ERROR_AT_LINE(ErrSyntax);
  Shape ds = a.ShapeOf(d);
  Shape es = a.ShapeOf(e);
  if (ds == Shape::kBad || es == Shape::kBad) return ERROR_AT_LINE(ErrSyntax);
  bool d_constructor = ds != Shape::kVar;
  bool e_constructor = es != Shape::kVar;
  // Names are entered once per arena: the same name is the same number.
  if (d_constructor && e_constructor && a.NameKey(d) != a.NameKey(e)) {
    LogPrintf(LogError, "%s does not match with %s\n", a.NamedText(d), a.NamedText(e));
    return ErrSyntax;
  }
  int32_t d_binding = a.Binding(d);
  int32_t e_binding = a.Binding(e);
  // A variable is bound to the other side; of two equal constructors the
  // second is linked to the first, which ends the recursion on cycles.
  if (d_constructor)
    a.At(e)[TypeArena::kBinding] = d;
  else
    a.At(d)[TypeArena::kBinding] = e;
  if (!d_constructor || !e_constructor) return 0;
  int rc = 0;
  if (ds == Shape::kTuple && a.Count(d) != a.Count(e)) {
    LogPrintf(LogError, "tuple %d does not match with tuple %d\n", a.Count(d), a.Count(e));
    rc = ErrSyntax;
  }
  for (int32_t i = 0; rc == 0 && i < a.Count(d); i++) rc = Unify(a, a.Child(d, i), a.Child(e, i), depth + 1);
  if (rc != 0) {
    a.At(d)[TypeArena::kBinding] = d_binding;
    a.At(e)[TypeArena::kBinding] = e_binding;
  }
  return rc;
}

// Pops `children` terms (the first deepest) and pushes the term of that
// name over them.
int PushMade(Machine* m, TypeArena& a, int32_t position, int32_t children) {
  if (position < 0) return ErrMemory;
  int32_t t = a.Make(position, children);
  if (t < 0) return ErrMemory;
  for (int32_t i = 0; i < children; i++) a.At(t)[TypeArena::kChildren + i] = PlaceOf(a, StackPeek(m, children - 1 - i));
  if (children == 0) {
    if (StackPush(m, ValueOf(t)) == 0) return 0;
    a.size = static_cast<size_t>(t);
    return ErrMemory;
  }
  StackSetTop(m, StackGetTop(m) + children - 1);
  StackPoke(m, 0, ValueOf(t));
  return 0;
}

}  // namespace

uint16_t VarBase() { return g_var_base; }

TypeArenaScope::TypeArenaScope(Machine* m) : arena_(nullptr), outer_(g_open), mark_(0) {
  if (outer_ != nullptr && outer_->m == m) {
    arena_ = outer_;
    mark_ = arena_->size;
    return;
  }
  // Without memory for one the terms go to the thread's arena, as outside
  // a scope.
  arena_ = new (std::nothrow) TypeArena;
  if (arena_ == nullptr) return;
  arena_->m = m;
  g_open = arena_;
}

TypeArenaScope::~TypeArenaScope() {
  if (arena_ == nullptr) return;
  if (arena_ == outer_) {
    arena_->size = mark_;
    return;
  }
  delete arena_;
  g_open = outer_;
}

void TypeArenaScope::Reset() {
  if (arena_ != nullptr) arena_->size = mark_;
}

int TypeTermMake(Machine* m, const char* name, int32_t children) {
  TypeArena& a = ArenaOf(m);
  int32_t position = FixedPosition(name);
  return PushMade(m, a, position >= 0 ? position : a.NamePosition(name), children);
}

int TypeVarFresh(Machine* m) {
  TypeArena& a = ArenaOf(m);
  int32_t t = a.Variable(g_var_base);
  g_var_base++;
  if (t < 0) return ErrMemory;
  if (StackPush(m, ValueOf(t)) == 0) return 0;
  a.size = static_cast<size_t>(t);
  return ErrMemory;
}
int TypeTermRead(Machine* m) {
  Value text = StackPeek(m, 0);
  if (!ValueIsRef(text) || BlockIsTuple(m, RefBlock(text))) return ERROR_AT_LINE(ErrSyntax);
  int rc = TypeTermPush(m, SoldData(m, RefBlock(text)));
  if (rc != 0) return rc;
  Value term = StackPull(m);
  StackPoke(m, 0, term);
  return 0;
}

int TypeTermPush(Machine* m, const char* text) {
  int rc = 0;
  const Template* t = TemplateOf(text, &rc);
  return t == nullptr ? rc : Instantiate(m, *t);
}

int TypeDeclRead(Machine* m, CompileContext* c, int32_t labels_slot, int32_t env_slot, const LabelIndex* index) {
  return DeclRead(m, c, labels_slot, env_slot, index, false);
}

int TypeDeclReadClosed(Machine* m, CompileContext* c, int32_t labels_slot, int32_t env_slot, const LabelIndex* index) {
  return DeclRead(m, c, labels_slot, env_slot, index, true);
}

int TypeTextCheck(Machine* m) {
  Value text = StackPeek(m, 0);
  if (!ValueIsRef(text) || BlockIsTuple(m, RefBlock(text))) {
    StackPull(m);
    return ERROR_AT_LINE(ErrSyntax);
  }
  int rc = TypeTextCheck(SoldData(m, RefBlock(text)));
  StackPull(m);
  return rc;
}

int TypeTextCheck(const char* text) {
  int rc = 0;
  const Template* t = TemplateOf(text, &rc);
  // Only recursion references can still fail, as the term would.
  if (t != nullptr && t->bad_reference)
    rc = ERROR_AT_LINE(ErrSyntax);
  else if (t != nullptr)
    g_var_base = static_cast<uint16_t>(g_var_base + t->var_span);
  return rc;
}

int TypeTermPrint(Machine* m) {
  const char* printed = PrintTerm(m, StackPeek(m, 0));
  if (printed == nullptr) return ERROR_AT_LINE(ErrSyntax);
  if (StackPushText(m, printed) != 0) return ErrMemory;
  Value text = StackPull(m);
  StackPoke(m, 0, text);
  return 0;
}

int TypeTermText(Machine* m, Value term, std::string* text) {
  const char* printed = PrintTerm(m, term);
  if (printed == nullptr) return ERROR_AT_LINE(ErrSyntax);
  *text = printed;
  return 0;
}

Value TypeTermBinding(Machine* m, Value term) {
  TypeArena& a = ArenaOf(m);
  int32_t t = PlaceOf(a, term);
  return t < 0 ? kNil : ValueOf(a.Binding(t));
}

Value TypeTermChild(Machine* m, Value term, int32_t i) {
  TypeArena& a = ArenaOf(m);
  int32_t t = PlaceOf(a, term);
  return t < 0 || i < 0 || i >= a.Count(t) ? kNil : ValueOf(a.Child(t, i));
}

std::string TypeTermName(Machine* m, Value term) {
  TypeArena& a = ArenaOf(m);
  int32_t t = PlaceOf(a, term);
  if (t < 0) return "";
  int32_t kind = a.At(t)[TypeArena::kKind];
  if ((kind & TypeArena::kNumbered) == 0) return a.names[kind >> TypeArena::kPayloadShift];
  char name[32];
  HexName(name, 'u', static_cast<uint64_t>(kind >> TypeArena::kPayloadShift));
  return name;
}

Value TypeRepr(Machine* m, Value term) {
  TypeArena& a = ArenaOf(m);
  int32_t t = PlaceOf(a, term);
  return t < 0 ? term : ValueOf(Repr(a, t));
}

int TypeUnify(Machine* m, Value a, Value b) {
  TypeArena& arena = ArenaOf(m);
  return Unify(arena, PlaceOf(arena, a), PlaceOf(arena, b), 0);
}

int TypeUnifyReport(Machine* m, Value a, Value b) {
  TypeArena& arena = ArenaOf(m);
  int rc = Unify(arena, PlaceOf(arena, a), PlaceOf(arena, b), 0);
  if (rc == 0) return 0;
  const char* pa = PrintTerm(m, a);
  std::string first = pa != nullptr ? pa : "";
  const char* pb = PrintTerm(m, b);
  if (pa != nullptr && pb != nullptr) LogPrintf(LogError, "%s does not match with %s\n", first.c_str(), pb);
  return rc;
}

int TypeApply(Machine* m) {
  TypeArena& a = ArenaOf(m);
  int32_t f = Repr(a, PlaceOf(a, StackPeek(m, 1)));
  if (f < 0 || a.ShapeOf(f) != Shape::kFun) return ERROR_AT_LINE(ErrSyntax);
  int rc = TypeUnifyReport(m, StackPeek(m, 0), ValueOf(a.Child(f, 0)));
  if (rc != 0) return rc;
  StackPull(m);
  StackPoke(m, 0, ValueOf(a.Child(f, 1)));
  return 0;
}

int TypeFunctionArity(Machine* m, Value term) {
  TypeArena& a = ArenaOf(m);
  int32_t f = Repr(a, PlaceOf(a, term));
  if (f < 0 || a.ShapeOf(f) != Shape::kFun) return -1;
  int32_t arg = Repr(a, a.Child(f, 0));
  if (arg < 0 || a.ShapeOf(arg) != Shape::kTuple) return -1;
  return a.Count(arg);
}
