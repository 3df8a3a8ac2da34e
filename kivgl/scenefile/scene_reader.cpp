/*
 * Loads a scene text into a tree, one block or include at a time. Both entry points reset the
 * shared state and let ReadLines feed lines to the top-level dispatcher, which picks a block
 * reader by the first word, follows an include or skips an unknown block. SceneRecursChildren does
 * the same for blocks nested in a node. The hooks, nesting depths and report flag are module-wide,
 * so one load has to end before the next begins. Failures travel up as -1, while the report text
 * gathers in g_result.
 */
#include "scene_reader.h"

#include <cstring>

#include "scene_blocks.h"

namespace {

SceneReaderState g_state;
std::string g_result;

// Exactly three tokens: "mesh a {" opens a block, "mesh {" has two and does not.
bool IsOpening(const SceneReadContext* ctx) { return ctx->tokenCount == 3 && TokenIs(ctx, 2, "{"); }
bool IsInclude(const SceneReadContext* ctx) { return ctx->tokenCount == 2 && TokenIs(ctx, 0, "include"); }

// Blocks of the kinds without a reader yet are skipped as unknown.
int ReadNodeBlock(Session3d* s, SceneReadContext* ctx, TreeNode* parent, float unit, bool* known) {
  const char* word = SceneToken(ctx, 0);
  *known = true;
  if (std::strcmp(word, "mesh") == 0) return SceneLoadMesh(s, ctx, parent, unit);
  if (std::strcmp(word, "camera") == 0) return SceneLoadCamera(s, ctx, parent, unit);
  if (std::strcmp(word, "shell") == 0) return SceneLoadShell(s, ctx, parent, unit);
  if (std::strcmp(word, "coll") == 0) return SceneLoadColl(s, ctx, parent, unit);
  if (std::strcmp(word, "light") == 0) return SceneLoadLight(s, ctx, parent, unit, false);
  if (std::strcmp(word, "colorlight") == 0) return SceneLoadLight(s, ctx, parent, unit, true);
  if (std::strcmp(word, "emitter") == 0) return SceneLoadEmitter(s, ctx, parent, unit);
  if (std::strcmp(word, "anim") == 0) return SceneLoadAnim(s, ctx, parent, unit);
  *known = false;
  return 0;
}

// The line that ended the input was too long: reported as such.
bool ReportTooLong(const SceneReadContext* ctx) {
  // SceneReadLine returns 0 both at the end of the input and for a line that reaches the limit.
  // Only tooLong tells the two apart, so callers ask here before they treat the 0 as an end.
  if (!ctx->tooLong) return false;
  SceneReport("line too long - M3DreadLine\n", "", "line too long");
  return true;
}

// Every non-empty line of the input to the top-level dispatcher; 0, or -1.
int ReadLines(Session3d* s, SceneReadContext* ctx, TreeNode* parent, float unit) {
  while (SceneReadLine(ctx) > 0) {
    // A line of blanks, or one whose first token starts with #, leaves no tokens and is passed
    // over.
    if (SceneSplitTokens(ctx) == 0) continue;
    if (SceneLoadTopLevel(s, ctx, parent, unit) != 0) return -1;
  }
  return ReportTooLong(ctx) ? -1 : 0;
}

// Reads the included file of the current line under the parent; 0 or -1.
int ReadInclude(Session3d* s, const SceneReadContext* ctx, TreeNode* parent, float unit) {
  std::string name = SceneToken(ctx, 1);
  // Checked before the file is opened, so a file that includes itself ends with a report after 16
  // nested levels instead of recursing on.
  if (g_state.includeDepth >= kSceneMaxIncludes)
    return SceneReport("includes nested too deep - M3DloadA : %s\n", name, "includes nested too deep");
  FILE* f = g_state.hooks->openInclude != nullptr ? g_state.hooks->openInclude(g_state.hooks->context, name.c_str())
                                                  : nullptr;
  if (f == nullptr) return SceneReport("include file not found - M3DloadA : %s\n", name, "include file not found");
  // The file is already open at this point, so this early return has to close it too.
  if (parent == nullptr) {
    std::fclose(f);
    return -1;
  }
  auto* inner = new (std::nothrow) SceneReadContext();
  int result = -1;
  if (inner != nullptr) {
    inner->file = f;
    // The depth is raised only while the inner lines are read, so includes that follow one another
    // do not add up.
    g_state.includeDepth++;
    result = ReadLines(s, inner, parent, unit);
    g_state.includeDepth--;
    delete inner;
  }
  std::fclose(f);
  return result;
}

void BeginLoad(const SceneLoadHooks& hooks) {
  // A fresh state drops the depths and the report flag of the previous load. The hooks are held by
  // address, so the caller's object has to live until the load returns.
  g_state = SceneReaderState{};
  g_state.hooks = &hooks;
  g_result.assign(1, ' ');
}

}  // namespace

SceneReaderState& ReaderState() { return g_state; }

int SceneReport(const char* logFormat, const std::string& name, const std::string& resultText) {
  // Only the first report of a load is logged and kept; those made by outer readers as the -1
  // climbs are dropped. The constant -1 lets a caller report and return in one statement.
  if (g_state.reported) return -1;
  g_state.reported = true;
  SceneLog(logFormat, name);
  g_result += resultText;
  return -1;
}

void SceneLog(const char* logFormat, const std::string& argument) {
  if (g_state.hooks != nullptr && g_state.hooks->log != nullptr)
    g_state.hooks->log(g_state.hooks->context, logFormat, argument.c_str());
}

void SceneMakeHandle(EngineObject* object, SceneHandleKind kind) {
  if (g_state.hooks != nullptr && g_state.hooks->makeHandle != nullptr)
    g_state.hooks->makeHandle(g_state.hooks->context, object, kind);
}

bool SceneFindFile(const std::string& name, std::string* path) {
  return g_state.hooks != nullptr && g_state.hooks->findFile != nullptr &&
         g_state.hooks->findFile(g_state.hooks->context, name.c_str(), path);
}

bool SceneKeep(EngineObject* object, const char* reader, const std::string& name) {
  // An object with slot 0 is deleted here, so after false the caller must not touch it again.
  if (object->slot != 0) return true;
  delete object;
  char format[96];
  // The doubled percent sign leaves a plain %s in the built format, to be filled with the name
  // when the line is logged.
  std::snprintf(format, sizeof format, "object cannot be made - %s : %%s\n", reader);
  SceneReport(format, name, "object cannot be made");
  return false;
}

bool SceneNext(SceneReadContext* ctx, const char* logFormat, const std::string& name, const char* resultText) {
  if (SceneNextLine(ctx)) return true;
  if (!ReportTooLong(ctx)) SceneReport(logFormat, name, resultText);
  return false;
}

int SceneSkipUnknown(SceneReadContext* ctx) {
  // The opening line of the skipped block is already consumed, so the count starts at 1. With one
  // nested block it runs 1, 2, 1, 0, and the brace that brings 0 is the last line taken.
  int32_t depth = 1;
  for (;;) {
    if (SceneReadLine(ctx) == 0) {
      if (!ReportTooLong(ctx))
        SceneReport("unexpected end of file - M3DloadUnknown \n", "", "unexpected end of file - M3DloadUnknown");
      return -1;
    }
    SceneSplitTokens(ctx);
    if (ctx->tokenCount == 1 && TokenIs(ctx, 0, "}")) {
      if (--depth == 0) return 0;
    } else if (IsOpening(ctx)) {
      depth++;
    }
  }
}

int SceneLoadTopLevel(Session3d* s, SceneReadContext* ctx, TreeNode* parent, float unit) {
  if (IsOpening(ctx)) {
    // These four kinds are matched only here: directly inside a node they are skipped as unknown,
    // but an included file may hold them, since its lines come back to this dispatcher.
    if (TokenIs(ctx, 0, "material")) return SceneLoadMaterial(s, ctx);
    if (TokenIs(ctx, 0, "topo")) return SceneLoadTopo(s, ctx, unit);
    if (TokenIs(ctx, 0, "particle")) return SceneLoadParticle(s, ctx, parent);
    if (TokenIs(ctx, 0, "effect")) return SceneLoadEffect(s, ctx);
    bool known = false;
    int r = ReadNodeBlock(s, ctx, parent, unit, &known);
    return known ? r : SceneSkipUnknown(ctx);
  }
  if (IsInclude(ctx)) return ReadInclude(s, ctx, parent, unit);
  return SceneReport("include, material, mesh or camera expected - M3DloadA in BaseNode : %s\n",
                     parent != nullptr ? parent->name : "", "include, material, mesh or camera expected ");
}

// Expects the current line to be split already. The first line that is neither an opening nor an
// include ends the loop with 0 and stays in ctx for the caller to examine.
int SceneRecursChildren(Session3d* s, SceneReadContext* ctx, TreeNode* node, float unit) {
  for (;;) {
    if (IsOpening(ctx)) {
      // The count lives in the shared state and so carries on through an include inside a node.
      // With 256 counted blocks open, the next one is refused.
      if (g_state.blockDepth >= kSceneMaxBlockDepth)
        return SceneReport("blocks nested too deep - M3DrecursObj in BaseNode : %s\n", node->name,
                           "blocks nested too deep");
      g_state.blockDepth++;
      bool known = false;
      int r = ReadNodeBlock(s, ctx, node, unit, &known);
      if (!known) r = SceneSkipUnknown(ctx);
      g_state.blockDepth--;
      if (r != 0) return -1;
    } else if (IsInclude(ctx)) {
      if (ReadInclude(s, ctx, node, unit) != 0) return -1;
    } else {
      return 0;
    }
    if (!SceneNext(ctx, "unexpected end of file - M3DrecursObj in BaseNode : %s\n", node->name,
                   "unexpected end of file - M3DrecursObj"))
      return -1;
  }
}

int SceneLoadFromFile(Session3d* s, FILE* file, TreeNode* parent, float unit, const SceneLoadHooks& hooks) {
  BeginLoad(hooks);
  if (parent != nullptr) {
    auto* ctx = new (std::nothrow) SceneReadContext();
    if (ctx != nullptr) {
      ctx->file = file;
      // The return value is not used: the outcome is taken from g_result, where the lone space set
      // by BeginLoad means that nothing was reported. The file is left open for the caller.
      ReadLines(s, ctx, parent, unit);
      delete ctx;
    }
  }
  g_state.hooks = nullptr;
  if (g_result == " ") {
    g_result = "File Loaded";
    return 0;
  }
  return 1;
}

int SceneLoadFromString(Session3d* s, const char* text, TreeNode* parent, float unit, const SceneLoadHooks& hooks) {
  BeginLoad(hooks);
  auto* ctx = new (std::nothrow) SceneReadContext();
  int result = -1;
  if (ctx != nullptr) {
    ctx->text = reinterpret_cast<const unsigned char*>(text);
    result = ReadLines(s, ctx, parent, unit);
    delete ctx;
  }
  g_state.hooks = nullptr;
  return result;
}

const std::string& SceneLoadResult() { return g_result; }
