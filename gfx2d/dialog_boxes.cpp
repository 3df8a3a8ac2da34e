#include "dialog_boxes.h"

#include <map>
#include <string>
#include <vector>

#include "handle_block.h"
#include "kernel/log.h"
#include "native_args.h"
#include "object_types.h"
#include "pack_paths.h"
#include "platform/dialogs/dialog_boxes.h"
#include "platform/dialogs/path_grants.h"
#include "platform/display/screen.h"
#include "plugin.h"
#include "script_strings.h"

namespace {

int32_t dialog_type = -1;
uint32_t open_done = 0, save_done = 0, message_done = 0;
// One counter for the process, from 1; machine thread only.
int32_t next_id = 1;
// The open dialogs by id; the answer names its dialog by id.
std::map<int32_t, DialogRequest> pending;

std::string Text(Machine* m, Value v) {
  ScriptBytes bytes;
  if (!StringBytes(m, v, &bytes)) return "";
  return std::string(reinterpret_cast<const char*>(bytes.data), bytes.length);
}

// Description NUL patterns NUL ... read within the string only; an empty
// description ends it, a description without patterns is dropped.
std::vector<DialogFilter> Filters(Machine* m, Value v) {
  if (v == kNil) return {{"All Files (*.*)", "*.*"}};
  std::string text = Text(m, v);
  std::vector<std::string> fields;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    if (end == start) break;
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<DialogFilter> filters;
  for (size_t i = 0; i + 1 < fields.size(); i += 2) filters.push_back({fields[i], fields[i + 1]});
  return filters;
}

// Stack [channel, owner, ...]: the dialog's object made in the channel as
// the owner window's child, the native's answer its id; nil when no worker
// starts.
int StartDialog(Machine* m, int32_t count, DialogRequest request, uint32_t message) {
  NativeArgs args{m, count};
  WndHandle owner = ObjectWindow(m, args[1]);
  request.owner_x_window = ScreenXWindow(owner);
  int32_t id = next_id;
  if (!DialogBoxStart(request, MainWindow2D(), message, static_cast<uintptr_t>(id))) return args.Answer(kNil);
  next_id++;
  pending[id] = std::move(request);
  // [channel, owner, ...] becomes [channel, id], then the object's [id].
  Kernel()->StackSetTop(m, Kernel()->StackGetTop(m) + count - 2);
  Kernel()->StackPoke(m, 0, IntValue(id));
  int32_t parent_type = owner != 0 ? ObjectTypeNumber(TypeWindow2D) : -1;
  if (Kernel()->ObjectCreate(m, dialog_type, id, parent_type, owner != 0 ? static_cast<int32_t>(owner) : -1) != 0)
    return ErrMemory;
  return 0;
}

// Stack [channel, owner, directory, file, filter].
int StartFileDialog(Machine* m, DialogBox box, uint32_t message) {
  NativeArgs args{m, 5};
  if (args.Nil(0)) return args.Answer(kNil);
  DialogRequest request;
  request.box = box;
  std::string partition = FirstPartitionPath();
  if (!partition.empty()) request.directory = partition + Text(m, args[2]);
  request.file = Text(m, args[3]);
  request.filters = Filters(m, args[4]);
  return StartDialog(m, 5, std::move(request), message);
}

// Pushes the answer as the reflex's argument: a path, a list of paths, nil.
int PushPaths(Machine* m, const DialogAnswer& a, bool list) {
  if (!a.ok || a.paths.empty()) return Kernel()->StackPush(m, kNil);
  if (!list) return Kernel()->StackPushBuffer(m, a.paths[0].data(), static_cast<int32_t>(a.paths[0].size()));
  for (const std::string& path : a.paths) {
    Kernel()->LogPrintf(LogDebug, "file :%s\n", path.c_str());
    if (Kernel()->StackPushBuffer(m, path.data(), static_cast<int32_t>(path.size())) != 0) return -1;
  }
  if (Kernel()->StackPush(m, kNil) != 0) return -1;
  for (size_t i = 0; i < a.paths.size(); i++)
    if (Kernel()->StackPush(m, IntValue(2)) != 0 || Kernel()->StackMakeTuple(m) != 0) return -1;
  return 0;
}

// Every done message: the answer taken, the request dropped, reflex 0 run
// with the argument, and the dialog's object destroyed, also after a
// reflex error (which the machine keeps).
int HandleDone(Machine* m, uint32_t wparam, int32_t lparam) {
  int32_t id = static_cast<int32_t>(wparam);
  DialogAnswer answer;
  bool answered = DialogBoxTake(lparam, &answer);
  auto it = pending.find(id);
  if (it == pending.end()) return 0;
  DialogRequest request = std::move(it->second);
  pending.erase(it);
  if (!answered) return 0;
  if (answer.source == DialogSource::kNone)
    Kernel()->LogPrintf(LogDebug, "dialog %d cancelled: no display and no queued answer\n", id);
  // A chosen file may be opened by its path from now on.
  if (answer.ok && request.box != DialogBox::kMessage)
    for (const std::string& path : answer.paths) DialogGrantPath(path, request.box == DialogBox::kSave);
  if (Kernel()->ReflexBegin(m, dialog_type, id, 0) == 0) {
    int pushed = 0;
    if (request.box == DialogBox::kMessage) {
      bool yes = answer.ok || (request.buttons == DialogButtons::kOk && answer.source == DialogSource::kShown);
      pushed = Kernel()->StackPush(m, IntValue(yes ? 1 : 0));
    } else {
      pushed = PushPaths(m, answer, request.box == DialogBox::kOpenMulti);
    }
    if (pushed == 0) Kernel()->ReflexCall(m, 1);
  }
  Kernel()->ObjectDestroyByHandle(m, dialog_type, id);
  return 0;
}

int HandleOpenDialogDone(Machine* m, uint32_t, uint32_t, uint32_t wparam, int32_t lparam, int32_t*) {
  return HandleDone(m, wparam, lparam);
}
int HandleSaveDialogDone(Machine* m, uint32_t, uint32_t, uint32_t wparam, int32_t lparam, int32_t*) {
  return HandleDone(m, wparam, lparam);
}
int HandleMessageBoxDone(Machine* m, uint32_t, uint32_t, uint32_t wparam, int32_t lparam, int32_t*) {
  return HandleDone(m, wparam, lparam);
}

// Stack [dialog, function, parameter]: reflex 0; the dialog.
int SetAnswerReflex(Machine* m) { return Kernel()->ObjectSetReflex(m, dialog_type, 0); }

}  // namespace

int RegisterDialogBoxes(Machine*) {
  dialog_type = Kernel()->ObjectTypeRegister(1, 0, nullptr, "OBJTYPDIAL");
  if (dialog_type < 0) return -1;
  open_done = static_cast<uint32_t>(Kernel()->WindowMessageNewId());
  save_done = static_cast<uint32_t>(Kernel()->WindowMessageNewId());
  message_done = static_cast<uint32_t>(Kernel()->WindowMessageNewId());
  Kernel()->WindowMessageHook(message_done, HandleMessageBoxDone);
  Kernel()->WindowMessageHook(open_done, HandleOpenDialogDone);
  Kernel()->WindowMessageHook(save_done, HandleSaveDialogDone);
  pending.clear();
  return 0;
}

void EndDialogBoxes() {
  DialogBoxesEnd();
  pending.clear();
}

int Native__DLGOpenFile(Machine* m) { return StartFileDialog(m, DialogBox::kOpen, open_done); }
int Native__DLGOpenFileMulti(Machine* m) { return StartFileDialog(m, DialogBox::kOpenMulti, open_done); }
int Native__DLGSaveFile(Machine* m) { return StartFileDialog(m, DialogBox::kSave, save_done); }

// Stack [channel, owner, caption, text, kind].
int Native__DLGMessageBox(Machine* m) {
  NativeArgs args{m, 5};
  if (args.Nil(0) || args.Nil(2) || args.Nil(3)) return args.Answer(kNil);
  DialogRequest request;
  request.box = DialogBox::kMessage;
  request.title = Text(m, args[2]).substr(0, 255);
  request.text = Text(m, args[3]).substr(0, 1023);
  int32_t kind = args.Nil(4) ? 0 : args.Int(4);
  request.buttons = kind == 1 ? DialogButtons::kOkCancel : kind == 2 ? DialogButtons::kYesNo : DialogButtons::kOk;
  return StartDialog(m, 5, std::move(request), message_done);
}

int Native__DLGrflopen(Machine* m) { return SetAnswerReflex(m); }
int Native__DLGrflopenMulti(Machine* m) { return SetAnswerReflex(m); }
int Native__DLGrflsave(Machine* m) { return SetAnswerReflex(m); }
int Native__DLGrflmessage(Machine* m) { return SetAnswerReflex(m); }
