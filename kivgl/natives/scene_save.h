// Scene texts handed to scripts: the collector that joins the writer's
// pieces into one VM string, and M3save.
#pragma once

#include "conventions.h"
#include "scenefile/scene_writer.h"

// The result of a native as the text that write() hands to the sink it is
// given: the pieces wait on the VM stack and are joined every 257 pieces
// and at the end. A piece that cannot be kept fails the whole text: nil
// and -1.
template <class Write>
int AnswerSceneText(const Args& args, Machine* m, Write write);

int Native_M3save(Machine* m);

// The collector behind AnswerSceneText.
struct SceneTextCollector {
  Machine* m;
  int32_t pending = 0;  // pieces on the stack not joined yet
  int error = 0;        // the first failure; later pieces are dropped
};
// Takes a piece, or with null joins what is pending; 0 or the error.
int CollectSceneText(const char* piece, void* collector);

template <class Write>
int AnswerSceneText(const Args& args, Machine* m, Write write) {
  return args.AnswerBuilt([&] {
    SceneTextCollector c{m};
    SceneWriteSink sink;
    sink.callback = CollectSceneText;
    sink.user = &c;
    write(sink);
    return CollectSceneText(nullptr, &c) == 0 ? 0 : -1;
  });
}
