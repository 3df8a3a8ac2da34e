/*
 * Checks a machine's heap by walking it and reports the first fault as text, an empty text meaning
 * none. Tile marks where blocks start, Check tests the references in tuples and on the stack
 * against those marks, and on request it also looks for blocks that the stack does not reach.
 */
#include "support/heap_check.h"

#include <vector>

namespace {

// Fills `starts` with the block headers; an empty result on success.
std::string Tile(Machine* m, std::vector<bool>& starts) {
  starts.assign(static_cast<size_t>(m->used), false);
  int32_t b = 0;
  while (b < m->used) {
    int32_t header = m->heap[b];
    // The size in words is the header without its lowest bit. Comparing it with the room left,
    // rather than adding it to b, keeps a huge size from overflowing.
    if (header < 0 || (header >> 1) > m->used - b - kBlockHeaderWords)
      return "bad header " + std::to_string(header) + " at " + std::to_string(b);
    if (m->heap[b + 1] != 0) return "word 1 of block " + std::to_string(b) + " is " + std::to_string(m->heap[b + 1]);
    starts[b] = true;
    b += (header >> 1) + kBlockHeaderWords;
  }
  return b == m->used ? "" : "blocks end past used";
}

// The text of a fault is only built for a fault: the check runs after every
// input of the fuzz targets.
std::string CheckReference(const std::vector<bool>& starts, Value v, const char* holder, int32_t index) {
  if (!ValueIsRef(v)) return "";
  int32_t b = RefBlock(v);
  if (b < 0 || b >= static_cast<int32_t>(starts.size()) || !starts[b])
    return std::string(holder) + " " + std::to_string(index) + " references " + std::to_string(b) + ", not a block";
  return "";
}

std::string Check(Machine* m, bool all_reachable) {
  std::vector<bool> starts;
  std::string fault = Tile(m, starts);
  // Sizes are only trusted once Tile found no fault; the first fault ends both loops.
  for (int32_t b = 0; fault.empty() && b < m->used; b += BlockSize(m, b) + kBlockHeaderWords)
    for (int32_t i = 0; fault.empty() && BlockIsTuple(m, b) && i < BlockSize(m, b); i++)
      fault = CheckReference(starts, BlockGetField(m, b, i), "block", b);
  std::vector<int32_t> work;
  // Stack words lie at negative indices from origin: a top of -3 visits -3, -2 and -1.
  for (int32_t i = m->top; fault.empty() && i < 0; i++) {
    fault = CheckReference(starts, m->origin[i], "stack word", i);
    if (ValueIsRef(m->origin[i])) work.push_back(RefBlock(m->origin[i]));
  }
  if (!fault.empty() || !all_reachable) return fault;
  std::vector<bool> seen(starts.size(), false);
  while (!work.empty()) {
    int32_t b = work.back();
    work.pop_back();
    // Blocks can be shared or form cycles, so each is expanded once. The index is in range because
    // the references were checked above.
    if (seen[b]) continue;
    seen[b] = true;
    for (int32_t i = 0; BlockIsTuple(m, b) && i < BlockSize(m, b); i++)
      if (ValueIsRef(BlockGetField(m, b, i))) work.push_back(RefBlock(BlockGetField(m, b, i)));
  }
  for (size_t b = 0; b < starts.size(); b++)
    if (starts[b] && !seen[b]) return "block " + std::to_string(b) + " is unreachable";
  return "";
}

testing::AssertionResult Result(const std::string& fault) {
  return fault.empty() ? testing::AssertionSuccess() : testing::AssertionFailure() << fault;
}

}  // namespace

testing::AssertionResult HeapIsConsistent(Machine* m) { return Result(Check(m, false)); }
testing::AssertionResult HeapIsCompact(Machine* m) { return Result(Check(m, true)); }
