// PRINTER.pkg: 24-bit bitmaps printed on A4 pages placed in tenths of a
// millimetre, on a printer named, the default one, or one chosen in a
// print dialog of the dialogs group, and lines written to the line printer
// (platform/printing).
#include <map>
#include <string>

#include "bitmap.h"
#include "handle_block.h"
#include "kernel/log.h"
#include "object_types.h"
#include "packages.h"
#include "platform/dialogs/dialog_boxes.h"
#include "platform/printing/printing.h"
#include "plugin.h"
#include "reflexes.h"
#include "registration.h"
#include "script_strings.h"

namespace {

// A pending print dialog keeps the bitmap's id, not a record the collector
// moves: the bitmap is looked up again at the answer.
struct PrintRequest {
  int32_t bitmap_id = 0;
  PrintPlacement placement;
};

uint32_t print_done = 0;
int32_t next_request = 1;
std::map<int32_t, PrintRequest> requests;

// Tenths of a millimetre as printer pixels: the product truncated, then
// divided by 100.
int64_t PrinterPixels(int32_t tenths) { return static_cast<int64_t>(kPrintDpi * 0.39370078740157477 * tenths) / 100; }

// Stack [bitmap, ?, x, y, width, height]: the placement; false for a nil
// argument but the second.
bool Placement(const NativeArgs& args, PrintPlacement* placement) {
  if (args.Nil(0) || args.Nil(2) || args.Nil(3) || args.Nil(4) || args.Nil(5)) return false;
  *placement = {PrinterPixels(args.Int(2)), PrinterPixels(args.Int(3)), PrinterPixels(args.Int(4)),
                PrinterPixels(args.Int(5))};
  return true;
}

// The record of a live 24-bit bitmap, or null.
int32_t* PrintableRecord(Machine* m, Value bitmap, const char* what) {
  if (HandleKind(m, bitmap) != Kind2DBitmap) return nullptr;
  int32_t* record = BitmapRecordOf(m, bitmap);
  if (BitmapDestroyed(record, what) || record[BitmapBitsPerPixel] != 24) return nullptr;
  return record;
}

// The page of the bitmap on the printer (null: the default one).
bool PrintBitmapPage(Machine* m, Value bitmap, const char* printer, const PrintPlacement& placement) {
  int32_t* record = BitmapRecordOf(m, bitmap);
  MakeBitmapDib(record);
  record = BitmapRecordOf(m, bitmap);
  ImageView view = ImageViewOf(record);
  PrintPicture picture{view.width, view.height, view.pitch, view.pixels};
  Log2D(LogAlways, "StartPage...\n");
  PrintStep step = PrintPage(printer, picture, placement);
  if (step == PrintStep::kRenderFailed) Log2D(LogDebug, "Stretch2 Error\n");
  if (step == PrintStep::kSendFailed || step == PrintStep::kNoPrinter) Log2D(LogDebug, "End Doc Error\n");
  if (step != PrintStep::kPrinted) return false;
  Log2D(LogAlways, "EndPage");
  Log2D(LogAlways, "EndDoc");
  Log2D(LogAlways, "DeleteDC");
  return true;
}

// The dialog's answer: the page printed on the chosen printer when the
// bitmap still exists; the request dropped.
int HandlePrintDialogDone(Machine* m, uint32_t, uint32_t, uint32_t wparam, int32_t lparam, int32_t*) {
  DialogAnswer answer;
  bool answered = DialogBoxTake(lparam, &answer);
  auto it = requests.find(static_cast<int32_t>(wparam));
  if (it == requests.end()) return 0;
  PrintRequest request = it->second;
  requests.erase(it);
  if (!answered || !answer.ok || answer.paths.empty()) {
    Log2D(LogAlways, "ERR PrintDLG\n");
    return 0;
  }
  Value bitmap = ObjectValueOf(m, TypeBitmap2D, static_cast<uint32_t>(request.bitmap_id));
  if (bitmap == kNil || PrintableRecord(m, bitmap, "_printBitmapDlg : ") == nullptr) {
    Log2D(LogDebug, "_printBitmapDlg : the bitmap is gone, nothing printed\n");
    return 0;
  }
  Log2D(LogAlways, "W: %d  H: %d\n", static_cast<int>(PrinterPixels(2100)), static_cast<int>(PrinterPixels(2970)));
  std::string default_printer;
  bool is_default = PrintDefaultPrinter(&default_printer) && default_printer == answer.paths[0];
  PrintBitmapPage(m, bitmap, is_default ? nullptr : answer.paths[0].c_str(), request.placement);
  return 0;
}

// Stack [text]: the text, with the suffix, to the line printer.
int LinePrint(Machine* m, const char* suffix) {
  NativeArgs args{m, 1};
  ScriptBytes text;
  if (!StringBytes(m, args[0], &text)) return args.Answer(kNil);
  std::string bytes(reinterpret_cast<const char*>(text.data), text.length);
  if (!PrintLine(bytes + suffix)) {
    Log2D(LogAlways, "impossible d'ouvrir l'imprimante LPT1\n");
    return args.Answer(kNil);
  }
  return args.Answer(args[0]);
}

}  // namespace

int Native__printBitmap(Machine* m) {
  NativeArgs args{m, 6};
  PrintPlacement placement;
  if (!Placement(args, &placement)) return args.Answer(kNil);
  int32_t* record = PrintableRecord(m, args[0], "_printBitmap : ");
  if (record == nullptr) return args.Answer(kNil);
  Log2D(LogAlways, "W: %d  H: %d", record[BitmapWidth], record[BitmapHeight]);
  std::string printer;
  if (!args.Nil(1)) {
    char name[kPathTextSize];
    StringText(m, args[1], name, sizeof name);
    printer = name;
  } else {
    bool found = PrintDefaultPrinter(&printer);
    Log2D(LogDebug, "\nSortie sur l'imprimante par défaut %s\n n1:%d n2%d", printer.c_str(),
          found ? static_cast<int>(printer.size() + 1) : 0, found ? 1 : 0);
    if (!found) return args.Answer(kNil);
  }
  Log2D(LogAlways, "Apres PrintDLG");
  if (!PrintBitmapPage(m, args[0], args.Nil(1) ? nullptr : printer.c_str(), placement)) return args.Answer(kNil);
  return args.Answer(args[0]);
}

// The printers are asked for on the dialog's worker; the bitmap comes back.
int Native__printBitmapDlg(Machine* m) {
  NativeArgs args{m, 6};
  PrintRequest request;
  if (!Placement(args, &request.placement)) return args.Answer(kNil);
  int32_t* record = PrintableRecord(m, args[0], "_printBitmapDlg : ");
  if (record == nullptr) return args.Answer(kNil);
  request.bitmap_id = record[BitmapId];
  Log2D(LogAlways, "W: %d  H: %d", record[BitmapWidth], record[BitmapHeight]);
  DialogRequest dialog;
  dialog.box = DialogBox::kChoice;
  dialog.title = "Print";
  dialog.text = "Printer";
  dialog.choices = PrintDestinations;
  int32_t id = next_request;
  if (!DialogBoxStart(dialog, MainWindow2D(), print_done, static_cast<uintptr_t>(id))) return args.Answer(kNil);
  next_request++;
  requests[id] = request;
  return args.Answer(args[0]);
}

int Native__lineprint(Machine* m) { return LinePrint(m, ""); }
int Native__lineprintff(Machine* m) { return LinePrint(m, "\f"); }

int RegisterPrinterMessage(Machine*) {
  print_done = static_cast<uint32_t>(Kernel()->WindowMessageNewId());
  Kernel()->WindowMessageHook(print_done, HandlePrintDialogDone);
  requests.clear();
  return 0;
}

int RegisterPrinterPackage(Machine* m) {
  constexpr NativeRecord kRows[] = {
      {"_printBitmap", 6, Native__printBitmap, "fun [ObjBitmap S I I I I] ObjBitmap"},
      {"_printBitmapDlg", 6, Native__printBitmapDlg, "fun [ObjBitmap ObjWin I I I I] ObjBitmap"},
      {"_lineprint", 1, Native__lineprint, "fun [S] S"},
      {"_lineprintff", 1, Native__lineprintff, "fun [S] S"},
  };
  return RegisterPackage2D(m, "PRINTER.pkg", kRows);
}
