// Lists of scripts: a list box filled with 100,000 items by listbox.pkg,
// and the comparisons a second of a list view of 10,000 items sorted
// through the script's comparison reflex.
#include <benchmark/benchmark.h>

#include "gfx2d/gfx2d_fixture.h"

namespace {

// Both benchmarks run this script's functions by name and time only the last one. fill creates,
// fills and destroys its list box, so no list carries over between iterations. sort reuses the
// rows built once and prints its count, which C++ parses and sums.
const char kScript[] = R"(
typeof win = ObjWin;;
typeof list = ObjList;;
typeof tab = ObjListTab;;
var compared = 0;;
fun open()= set win = _CRwindow _channel nil 0 0 400 300 WN_NORMAL "bench"; 0;;
fun fillFrom(i, n)= if i >= n then 0 else (_ADDlist list nil "an item of the list"; fillFrom i + 1 n);;
fun fill()= set list = _CRlist _channel win 0 0 200 200 0; fillFrom 0 100000; _DSlist list;;
fun compare(t, p, a, b)= set compared = compared + 1; if a < b then 0 else 1;;
fun rowsFrom(i, n)= if i >= n then 0 else (_ADDlistTabItem tab i mod i * 7919 10007 "row"; rowsFrom i + 1 n);;
fun rows()= set tab = _CBlistTabSort _CRlistTab _channel win 0 0 300 200 0 @compare 0; rowsFrom 0 10000;;
fun sort()= set compared = 0; _SORTlistTab tab; _fooS itoa compared; 0;;
)";

void ListBoxOf100000Items(benchmark::State& state) {
  Gfx2DScript script(kScript);
  script.Run("open");
  for (auto _ : state) script.Run("fill");
  state.counters["items/s"] =
      benchmark::Counter(100000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ListBoxOf100000Items)->Unit(benchmark::kMillisecond);

void SortOf10000Rows(benchmark::State& state) {
  Gfx2DScript script(kScript);
  script.Run("open");
  // Row i gets the key i * 7919 mod 10007 (0, 7919, 5831 and so on), different for every row as
  // 10007 is prime.
  script.Run("rows");
  double comparisons = 0;
  for (auto _ : state) {
    // Drops earlier output, so that the read below gives this sort's count alone.
    script.Printed();
    script.Run("sort");
    // The leading 0 keeps std::stod from throwing on empty text; 123 becomes 0123, still 123.
    comparisons += std::stod("0" + script.Printed());
  }
  state.counters["comparisons/s"] = benchmark::Counter(comparisons, benchmark::Counter::kIsRate);
}
BENCHMARK(SortOf10000Rows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
