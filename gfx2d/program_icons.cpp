#include "program_icons.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bitmap.h"
#include "drawing_natives.h"
#include "handle_block.h"
#include "kernel/log.h"
#include "native_args.h"
#include "platform/shell/icons.h"
#include "plugin.h"
#include "png_file.h"
#include "script_strings.h"

namespace {

// The entry the service "scexesearch" answers with, in the host's layout.
struct ExternalProgram2D {
  char section[128];
  char name[128];
  char command[1024];
};
using FindProgram = const ExternalProgram2D* (*)(const char* section, const char* name);

std::string TextOf(Machine* m, Value v) {
  ScriptBytes bytes;
  return StringBytes(m, v, &bytes) ? std::string(reinterpret_cast<const char*>(bytes.data), bytes.length) : "";
}

// The file of the program's icon n; empty, with the lines logged, for none.
// For icon 0 the file type's icon stands in.
std::string IconForProgram(const std::string& command, int32_t n) {
  std::string file = ProgramIconFile(command, n);
  if (file.empty() && n == 0) {
    Log2D(LogDebug, "try again\n");
    file = FileTypeIconFile(command);
    if (file.empty()) Log2D(LogDebug, "cannot retrieve icon %d from %s\n", 0, command.c_str());
  }
  return file;
}

// The icon n of the program (section may be nil), read with its alpha;
// false when the program is not listed (command left empty) or has no such
// icon.
bool ProgramIcon(Machine* m, Value section, Value name, int32_t n, AlphaImage* icon, std::string* command) {
  auto find = reinterpret_cast<FindProgram>(Services().find_program);
  if (find == nullptr || name == kNil) return false;
  std::string s = TextOf(m, section), p = TextOf(m, name);
  const ExternalProgram2D* entry = find(section == kNil ? nullptr : s.c_str(), p.c_str());
  if (entry == nullptr) return false;
  command->assign(entry->command, strnlen(entry->command, sizeof entry->command));
  std::string file = IconForProgram(*command, n);
  if (file.empty()) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
  return in != nullptr && ReadPngFile(in.get(), icon);
}

}  // namespace

int Native__drawIconExe(Machine* m) {
  NativeArgs a(m, 6);
  if (a.Nil(2) || a.Nil(1)) return a.Answer(kNil);
  AlphaImage icon;
  std::string command;
  int32_t n = a.Int(3);
  if (!ProgramIcon(m, a[0], a[1], n, &icon, &command)) {
    if (!command.empty() && n != 0) Log2D(LogDebug, "cannot retrieve icon %d from %s (%d)\n", n, command.c_str(), 0);
    return a.Answer(kNil);
  }
  if (BitmapDestroyed(BitmapRecordOf(m, a[2]), "_drawIconExe : ")) return a.Answer(kNil);
  Canvas c = CanvasOf(m, a[2]);
  if (!c.ok) return a.Answer(kNil);
  // Each pixel over the bitmap's by its opacity, as DrawIcon lays it.
  int64_t x0 = a.Int(4), y0 = a.Int(5);
  for (int32_t y = 0; y < icon.colour.height; y++)
    for (int32_t x = 0; x < icon.colour.width; x++) {
      const uint8_t* p = icon.colour.row(y) + 3 * x;  // blue, green, red
      unsigned alpha = icon.alpha.row(y)[x];
      if (alpha == 0) continue;
      uint32_t under = DrawGetPixel(c.target, x0 + x, y0 + y);
      uint32_t mixed = 0;
      for (int k = 0; k < 3; k++) {
        unsigned ink = p[2 - k], paper = (under >> (8 * k)) & 0xFF;  // red first in 0xBBGGRR
        mixed |= ((ink * alpha + paper * (255 - alpha) + 127) / 255) << (8 * k);
      }
      DrawSetPixel(c.target, x0 + x, y0 + y, mixed);
    }
  Drawn(c);
  return a.Answer(IntValue(0));
}

int Native__infoIconExe(Machine* m) {
  NativeArgs a(m, 3);
  AlphaImage icon;
  std::string command;
  int32_t n = a.Int(2);
  if (!ProgramIcon(m, a[0], a[1], n, &icon, &command)) {
    if (!command.empty() && n != 0) Log2D(LogDebug, "cannot retrieve icon %d from %s\n", n, command.c_str());
    return a.Answer(kNil);
  }
  return a.AnswerTuple({icon.colour.width, icon.colour.height});
}
