// Characters per second typed into a script's edit text: characters
// injected through the input router reach the edit through text.pkg's
// subclass procedure, change it, tell the script (its change reflex runs)
// and are painted, as on a display between two keys.
#include <benchmark/benchmark.h>

#include <string>

#include "gfx2d/gfx2d_fixture.h"
#include "platform/controls/controls.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

const char kScript[] = R"(
var changes = 0;;
fun onChange(t, p)= set changes = changes + 1; 0;;
fun open()= let _CRwindow _channel nil 0 0 640 480 WN_NORMAL "bench" -> w in
	(_CBtext _CReditText _channel w 10 10 600 400 ET_VSCROLL "" @onChange 0; 0);;
fun report()= _fooS strcat "changes " itoa changes; 0;;
)";

// Lines of 60 characters, typed after a text of range(0) characters.
void TypedIntoAnEditText(benchmark::State& state) {
  Gfx2DScript script(kScript);
  script.Run("open");
  WndHandle top = WndChildren(0).front();
  WndHandle edit = WndChildren(top).front();
  std::string start;
  while (start.size() < static_cast<size_t>(state.range(0))) start += std::string(58, 'w') + "\r\n";
  WndSend(edit, kMsgSetText, 0, reinterpret_cast<intptr_t>(start.c_str()));
  WndSetFocus(edit);
  WndSend(edit, kMsgEditSetSelection, start.size() / 2, static_cast<intptr_t>(start.size() / 2));
  int column = 0;
  for (auto _ : state) {
    InputText(++column % 60 == 0 ? "\r" : "a");
    WndUpdate(edit);
  }
  state.counters["chars/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  script.Printed();
  script.Run("report");
  state.SetLabel(script.Printed().substr(0, 40));
}
BENCHMARK(TypedIntoAnEditText)->Arg(0)->Arg(30000);

}  // namespace

BENCHMARK_MAIN();
