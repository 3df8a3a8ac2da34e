#include "kernel/compiler/types.h"

#include <algorithm>
#include <array>
#include <cstdio>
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
#include "kernel/log.h"
#include "kernel/numbers.h"

// The names of the terms built while a TypeNameScope is open, each text
// once in a tuple on the scope's stack slot: terms only read their names,
// so they share them, and building a term allocates no text.
struct TypeNameTable {
  uint64_t id = 0;  // never 0: templates hold the id of the scope their positions belong to
  Machine* m = nullptr;
  int32_t slot = 0;
  int32_t count = 0;
  std::unordered_map<std::string, int32_t, TextHash, std::equal_to<>> index;
  // The short names the actions build terms of (I, tuples...), each as its
  // bytes in one number, found without hashing.
  struct Short {
    uint64_t bytes = 0;
    int32_t position = -1;
  };
  std::array<Short, 8> shorts{};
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

enum class Shape { kBad, kNamed, kTuple, kFun, kTab, kVar };

const char* NameOf(Machine* m, int32_t b) { return SoldData(m, RefBlock(BlockGetField(m, b, TermName))); }

Shape ShapeOf(Machine* m, int32_t b) {
  if (!BlockIsTuple(m, b) || BlockSize(m, b) < TermChildren) return Shape::kBad;
  if (!ValueIsRef(BlockGetField(m, b, TermName))) return Shape::kBad;
  const char* name = NameOf(m, b);
  if (name[0] != '#') return Shape::kVar;
  // Named types begin with A-Z; the three constructors with a small letter.
  // Compared a character at a time: nothing past a shorter name's end is read.
  auto is = [name](const char* constructor) {
    return name[1] == constructor[0] && name[2] == constructor[1] && name[3] == constructor[2] && name[4] == 0;
  };
  if (is("tup")) return Shape::kTuple;
  if (is("fun")) return BlockSize(m, b) == 4 ? Shape::kFun : Shape::kBad;
  if (is("tab")) return BlockSize(m, b) == 3 ? Shape::kTab : Shape::kBad;
  return Shape::kNamed;
}

bool HasChildren(Shape s) { return s == Shape::kTuple || s == Shape::kFun || s == Shape::kTab; }

// The enclosing terms of a walk, innermost last.
struct Chain {
  int32_t blocks[kTypeDepthMax];
  int32_t depth = 0;
  // Distance from the innermost (1), or 0 when b encloses nothing here.
  int32_t DistanceOf(int32_t b) const {
    for (int32_t k = 1; k <= depth; k++)
      if (blocks[depth - k] == b) return k;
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

// Depth first over the children of the constructor term b, parents first;
// edges back to an enclosing term are not followed, so cyclic terms end.
// visit(parent, field) may rewrite the field before it is followed.
template <typename Visit>
int WalkChildren(Machine* m, int32_t b, Chain& chain, Visit& visit) {
  if (chain.depth == kTypeDepthMax) return ERROR_AT_LINE(ErrSyntax);
  chain.blocks[chain.depth++] = b;
  int rc = 0;
  for (int32_t i = TermChildren; rc == 0 && i < BlockSize(m, b); i++) {
    rc = visit(b, i, chain);
    Value child = BlockGetField(m, b, i);
    if (rc == 0 && ValueIsRef(child) && HasChildren(ShapeOf(m, RefBlock(child))) &&
        chain.DistanceOf(RefBlock(child)) == 0)
      rc = WalkChildren(m, RefBlock(child), chain, visit);
  }
  chain.depth--;
  return rc;
}

template <typename Visit>
int WalkTerm(Machine* m, Value term, Visit visit) {
  if (!ValueIsRef(term) || !HasChildren(ShapeOf(m, RefBlock(term)))) return 0;
  // Default-initialised: the blocks are written before they are read.
  std::unique_ptr<Chain> chain(new Chain);
  return WalkChildren(m, RefBlock(term), *chain, visit);
}

thread_local TypeNameTable* g_names = nullptr;

constexpr int32_t kNameTableStart = 256;

// The open scope on m, or nullptr.
TypeNameTable* NamesOf(Machine* m) { return g_names != nullptr && g_names->m == m ? g_names : nullptr; }

// The position of a name in the open scope's table, entered when new; -1
// without memory.
int32_t NamePosition(Machine* m, TypeNameTable* t, const char* name) {
  if (auto it = t->index.find(std::string_view(name)); it != t->index.end()) return it->second;
  if (StackPushText(m, name) != 0) return -1;
  Value table = StackGetAt(m, t->slot, 0);
  int32_t capacity = ValueIsRef(table) ? BlockSize(m, RefBlock(table)) : 0;
  if (t->count == capacity) {
    int32_t b = BlockAlloc(m, std::max(kNameTableStart, 2 * capacity), kTuple);
    if (b < 0) {
      StackPull(m);
      return -1;
    }
    table = StackGetAt(m, t->slot, 0);
    for (int32_t i = 0; i < BlockSize(m, b); i++)
      BlockSetField(m, b, i, i < t->count ? BlockGetField(m, RefBlock(table), i) : kNil);
    StackSetAt(m, t->slot, 0, RefValue(b));
  }
  BlockSetField(m, RefBlock(StackGetAt(m, t->slot, 0)), t->count, StackPull(m));
  t->index.emplace(name, t->count);
  return t->count++;
}

int PushShared(Machine* m, const TypeNameTable* t, int32_t position) {
  return StackPush(m, BlockGetField(m, RefBlock(StackGetAt(m, t->slot, 0)), position));
}

// Pushes the text of a constructor's name: the scope's when one is open.
int PushName(Machine* m, const char* name) {
  TypeNameTable* t = NamesOf(m);
  if (t == nullptr || name[0] != '#') return StackPushText(m, name);
  uint64_t bytes = 0;
  int32_t length = 0;
  while (length < 8 && name[length] != 0) {
    bytes |= uint64_t{static_cast<unsigned char>(name[length])} << (8 * length);
    length++;
  }
  bool fits = length < 8;
  if (fits)
    for (const TypeNameTable::Short& e : t->shorts)
      if (e.position >= 0 && e.bytes == bytes) return PushShared(m, t, e.position);
  int32_t position = NamePosition(m, t, name);
  if (position < 0) return ErrMemory;
  if (fits) {
    // The oldest entry makes room.
    std::move_backward(t->shorts.begin(), t->shorts.end() - 1, t->shorts.end());
    t->shorts[0] = {bytes, position};
  }
  return PushShared(m, t, position);
}

// The `children` slots below the top one (the first deepest) and the top
// one become the term [nil, the name in name_slot, children...].
int FinishTerm(Machine* m, int32_t name_slot, int32_t children) {
  int32_t b = BlockAlloc(m, children + TermChildren, kTuple);
  if (b < 0) return ErrMemory;
  BlockSetField(m, b, TermBinding, kNil);
  BlockSetField(m, b, TermName, StackGetAt(m, name_slot, 0));
  for (int32_t i = 0; i < children; i++) BlockSetField(m, b, TermChildren + i, StackPeek(m, children - i));
  StackSetTop(m, StackGetTop(m) + children);
  StackPoke(m, 0, RefValue(b));
  return 0;
}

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
  // Each recursion reference as an edge: the fields from the root to the
  // term holding it, its field there, and how many of the path's terms lead
  // to the one it stands for.
  struct Link {
    std::vector<int32_t> path;
    int32_t field;
    size_t target_depth;
  };
  std::vector<Link> links;
  bool bad_reference = false;  // a reference with fewer terms around it than it counts
  // The positions of the names in the table of the scope numbered `scope`.
  mutable std::vector<int32_t> shared;
  mutable uint64_t scope = 0;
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
      field[open.back()] = TermChildren + k;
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
  Reader r{c, closed, t, {}};
  int rc = ReadType(r, false);
  if (rc == 0 && t.recursive) LinkReferences(t);
  return rc;
}

// Pushes a fresh term of the template, its variables freshly named; on
// failure the stack is as it was.
int Instantiate(Machine* m, const Template& t) {
  if (t.bad_reference) return ERROR_AT_LINE(ErrSyntax);
  int32_t saved = StackGetTop(m);
  auto fail = [&](int rc) {
    StackSetTop(m, saved);
    return rc;
  };
  // The names and the variables first, one slot each (the i-th i slots
  // below the first), then the steps above them.
  TypeNameTable* table = NamesOf(m);
  if (table != nullptr && t.scope != table->id) {
    t.shared.clear();
    for (const std::string& name : t.names) {
      int32_t position = NamePosition(m, table, name.c_str());
      if (position < 0) return fail(ErrMemory);
      t.shared.push_back(position);
    }
    t.scope = table->id;
  }
  for (size_t i = 0; i < t.names.size(); i++) {
    int rc = table != nullptr ? PushShared(m, table, t.shared[i]) : StackPushText(m, t.names[i].c_str());
    if (rc != 0) return fail(ErrMemory);
  }
  int32_t names = saved - 1;
  for (uint32_t n : t.vars) {
    char name[32];
    HexName(name, 'u', uint64_t{g_var_base} + n);
    if (int rc = TypeTermMake(m, name, 0); rc != 0) return fail(rc);
  }
  int32_t vars = names - static_cast<int32_t>(t.names.size());
  for (const Template::Step& step : t.steps) {
    int rc = 0;
    if (step.children < 0) {
      rc = StackPush(m, StackGetAt(m, vars, -step.var));
    } else if ((rc = StackPush(m, kNil)) == 0) {
      rc = FinishTerm(m, names - step.name, step.children);
    }
    if (rc != 0) return fail(rc);
  }
  // Nothing allocates from here: the blocks stay where they are.
  for (const Template::Link& link : t.links) {
    int32_t b = RefBlock(StackPeek(m, 0));
    int32_t target = b;
    for (size_t k = 0; k < link.path.size(); k++) {
      b = RefBlock(BlockGetField(m, b, link.path[k]));
      if (k + 1 == link.target_depth) target = b;
    }
    BlockSetField(m, b, link.field, RefValue(target));
  }
  g_var_base = static_cast<uint16_t>(g_var_base + t.var_span);
  Value term = StackPull(m);
  StackSetTop(m, saved);
  return StackPush(m, term);
}

// Reads one type from c and pushes its resolved term; on failure the stack
// is as it was.
int ReadTerm(Machine* m, CompileContext* c, bool closed) {
  Template t;
  int rc = ParseTemplate(c, closed, t);
  return rc != 0 ? rc : Instantiate(m, t);
}

// The templates of the texts read so far; a bound keeps texts that come and
// go (packages of peers) from growing it without end.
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
// the package or the environment as weak types of the package.
int DeclareWeakTypes(Machine* m, int32_t labels_slot, int32_t env_slot, const LabelIndex* index) {
  std::vector<std::string> names;
  auto note = [&](int32_t b) {
    if (ShapeOf(m, b) == Shape::kNamed) names.emplace_back(NameOf(m, b) + 1);
  };
  Value term = StackPeek(m, 0);
  if (ValueIsRef(term)) note(RefBlock(term));
  int rc = WalkTerm(m, term, [&](int32_t parent, int32_t field, Chain&) {
    Value child = BlockGetField(m, parent, field);
    if (ValueIsRef(child)) note(RefBlock(child));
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

// --- printing ---------------------------------------------------------------

struct Printer {
  Machine* m;
  char text[kTypePrintMax + 1];
  int32_t length = 0;
  Chain chain;
  std::vector<std::pair<int32_t, int32_t>> vars;  // variable block, number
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
    for (const auto& [b, n] : vars)
      if (b == var) return n;
    vars.emplace_back(var, numbers);
    return numbers++;
  }

  bool Print(Value term) {
    Value r = TypeRepr(m, term);
    if (!ValueIsRef(r)) return Append('u', static_cast<uint32_t>(numbers++));
    int32_t b = RefBlock(r);
    if (int32_t k = chain.DistanceOf(b)) return Append('r', static_cast<uint32_t>(k));
    Shape shape = ShapeOf(m, b);
    if (shape == Shape::kNamed) return Append(NameOf(m, b) + 1);
    if (shape == Shape::kVar) return Append('u', static_cast<uint32_t>(NumberOf(b)));
    if (shape == Shape::kBad || chain.depth == kTypeDepthMax) return false;
    chain.blocks[chain.depth++] = b;
    bool ok = true;
    if (shape == Shape::kTuple) {
      ok = Append("[");
      for (int32_t i = TermChildren; ok && i < BlockSize(m, b); i++)
        ok = (i == TermChildren || Append(" ")) && Print(BlockGetField(m, b, i));
      ok = ok && Append("]");
    } else if (shape == Shape::kFun) {
      ok = Append("fun ") && Print(BlockGetField(m, b, 2)) && Append(" ") && Print(BlockGetField(m, b, 3));
    } else {
      ok = Append("tab ") && Print(BlockGetField(m, b, 2));
    }
    chain.depth--;
    return ok;
  }
};

// The canonical text of a term, or nullptr when it is too long or too deep.
std::unique_ptr<Printer> PrintTerm(Machine* m, Value term) {
  std::unique_ptr<Printer> p(new Printer);  // the buffers are written before they are read
  p->m = m;
  p->text[0] = 0;
  if (!p->Print(term)) return nullptr;
  return p;
}

// --- unification ------------------------------------------------------------

int Unify(Machine* m, Value a, Value b, int32_t depth) {
  Value d = TypeRepr(m, a);
  Value e = TypeRepr(m, b);
  if (d == e || !ValueIsRef(d) || !ValueIsRef(e)) return 0;
  if (depth > kTypeDepthMax) return ERROR_AT_LINE(ErrSyntax);
  int32_t db = RefBlock(d);
  int32_t eb = RefBlock(e);
  Shape ds = ShapeOf(m, db);
  Shape es = ShapeOf(m, eb);
  if (ds == Shape::kBad || es == Shape::kBad) return ERROR_AT_LINE(ErrSyntax);
  bool d_constructor = ds != Shape::kVar;
  bool e_constructor = es != Shape::kVar;
  // Terms built in one check share their names' texts: the same text is
  // the same name without comparing.
  if (d_constructor && e_constructor && BlockGetField(m, db, TermName) != BlockGetField(m, eb, TermName) &&
      std::strcmp(NameOf(m, db), NameOf(m, eb)) != 0) {
    LogPrintf(LogError, "%s does not match with %s\n", NameOf(m, db), NameOf(m, eb));
    return ErrSyntax;
  }
  Value d_binding = BlockGetField(m, db, TermBinding);
  Value e_binding = BlockGetField(m, eb, TermBinding);
  // A variable is bound to the other side; of two equal constructors the
  // second is linked to the first, which ends the recursion on cycles.
  if (d_constructor)
    BlockSetField(m, eb, TermBinding, d);
  else
    BlockSetField(m, db, TermBinding, e);
  if (!d_constructor || !e_constructor) return 0;
  int rc = 0;
  if (ds == Shape::kTuple) {
    int32_t dn = BlockSize(m, db) - TermChildren;
    int32_t en = BlockSize(m, eb) - TermChildren;
    if (dn != en) {
      LogPrintf(LogError, "tuple %d does not match with tuple %d\n", dn, en);
      rc = ErrSyntax;
    }
    for (int32_t i = TermChildren; rc == 0 && i < BlockSize(m, db); i++)
      rc = Unify(m, BlockGetField(m, db, i), BlockGetField(m, eb, i), depth + 1);
  } else if (ds == Shape::kFun || ds == Shape::kTab) {
    for (int32_t i = TermChildren; rc == 0 && i < BlockSize(m, db); i++)
      rc = Unify(m, BlockGetField(m, db, i), BlockGetField(m, eb, i), depth + 1);
  }
  if (rc != 0) {
    BlockSetField(m, db, TermBinding, d_binding);
    BlockSetField(m, eb, TermBinding, e_binding);
  }
  return rc;
}

}  // namespace

uint16_t VarBase() { return g_var_base; }

TypeNameScope::TypeNameScope(Machine* m, int32_t slot) : outer_(g_names) {
  auto* table = new (std::nothrow) TypeNameTable;
  thread_local uint64_t scopes = 0;  // the templates are the thread's too
  if (table != nullptr) {
    table->id = ++scopes;
    table->m = m;
    table->slot = slot;
  }
  // Without memory for it terms get texts of their own, as outside a scope.
  g_names = table;
}

TypeNameScope::~TypeNameScope() {
  delete g_names;
  g_names = outer_;
}

int TypeTermMake(Machine* m, const char* name, int32_t children) {
  if (PushName(m, name) != 0) return ErrMemory;
  int rc = FinishTerm(m, StackGetTop(m), children);
  if (rc != 0) StackPull(m);
  return rc;
}

int TypeVarFresh(Machine* m) {
  char name[32];
  HexName(name, 'u', g_var_base);
  g_var_base++;
  return TypeTermMake(m, name, 0);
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
  std::unique_ptr<Printer> p = PrintTerm(m, StackPeek(m, 0));
  if (p == nullptr) return ERROR_AT_LINE(ErrSyntax);
  if (StackPushText(m, p->text) != 0) return ErrMemory;
  Value text = StackPull(m);
  StackPoke(m, 0, text);
  return 0;
}

Value TypeRepr(Machine* m, Value term) {
  while (ValueIsRef(term)) {
    Value binding = BlockGetField(m, RefBlock(term), TermBinding);
    if (!ValueIsRef(binding)) break;
    term = binding;
  }
  return term;
}

int TypeUnify(Machine* m, Value a, Value b) { return Unify(m, a, b, 0); }

int TypeUnifyReport(Machine* m, Value a, Value b) {
  int rc = TypeUnify(m, a, b);
  if (rc == 0) return 0;
  std::unique_ptr<Printer> pa = PrintTerm(m, a);
  std::unique_ptr<Printer> pb = PrintTerm(m, b);
  if (pa != nullptr && pb != nullptr) LogPrintf(LogError, "%s does not match with %s\n", pa->text, pb->text);
  return rc;
}

int TypeApply(Machine* m) {
  Value f = TypeRepr(m, StackPeek(m, 1));
  if (!ValueIsRef(f) || ShapeOf(m, RefBlock(f)) != Shape::kFun) return ERROR_AT_LINE(ErrSyntax);
  int rc = TypeUnifyReport(m, StackPeek(m, 0), BlockGetField(m, RefBlock(f), 2));
  if (rc != 0) return rc;
  StackPull(m);
  StackPoke(m, 0, BlockGetField(m, RefBlock(f), 3));
  return 0;
}

int TypeFunctionArity(Machine* m, Value term) {
  Value f = TypeRepr(m, term);
  if (!ValueIsRef(f) || ShapeOf(m, RefBlock(f)) != Shape::kFun) return -1;
  Value arg = TypeRepr(m, BlockGetField(m, RefBlock(f), 2));
  if (!ValueIsRef(arg) || ShapeOf(m, RefBlock(arg)) != Shape::kTuple) return -1;
  return BlockSize(m, RefBlock(arg)) - TermChildren;
}
