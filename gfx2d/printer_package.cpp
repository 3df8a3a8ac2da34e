// PRINTER.pkg: 24-bit bitmaps printed on A4 pages placed in tenths of a
// millimetre, and lines written to the line printer (platform/printing).
#include <string>

#include "bitmap.h"
#include "handle_block.h"
#include "packages.h"
#include "platform/printing/printing.h"
#include "plugin.h"
#include "registration.h"
#include "script_strings.h"

namespace {

// Tenths of a millimetre as printer pixels: the product truncated, then
// divided by 100.
int64_t PrinterPixels(int32_t tenths) { return static_cast<int64_t>(kPrintDpi * 0.39370078740157477 * tenths) / 100; }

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
  if (args.Nil(0) || args.Nil(2) || args.Nil(3) || args.Nil(4) || args.Nil(5)) return args.Answer(kNil);
  if (HandleKind(m, args[0]) != Kind2DBitmap) return args.Answer(kNil);
  int32_t* record = BitmapRecordOf(m, args[0]);
  if (BitmapDestroyed(record, "_printBitmap : ") || record[BitmapBitsPerPixel] != 24) return args.Answer(kNil);
  MakeBitmapDib(record);
  record = BitmapRecordOf(m, args[0]);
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
  ImageView view = ImageViewOf(record);
  PrintPicture picture{view.width, view.height, view.pitch, view.pixels};
  PrintPlacement placement{PrinterPixels(args.Int(2)), PrinterPixels(args.Int(3)), PrinterPixels(args.Int(4)),
                           PrinterPixels(args.Int(5))};
  Log2D(LogAlways, "StartPage...\n");
  PrintStep step = PrintPage(args.Nil(1) ? nullptr : printer.c_str(), picture, placement);
  if (step == PrintStep::kRenderFailed) Log2D(LogDebug, "Stretch2 Error\n");
  if (step == PrintStep::kSendFailed || step == PrintStep::kNoPrinter) Log2D(LogDebug, "End Doc Error\n");
  if (step != PrintStep::kPrinted) return args.Answer(kNil);
  Log2D(LogAlways, "EndPage");
  Log2D(LogAlways, "EndDoc");
  Log2D(LogAlways, "DeleteDC");
  return args.Answer(args[0]);
}

int Native__lineprint(Machine* m) { return LinePrint(m, ""); }
int Native__lineprintff(Machine* m) { return LinePrint(m, "\f"); }

int RegisterPrinterPackage(Machine* m) {
  constexpr NativeRecord kRows[] = {
      {"_printBitmap", 6, Native__printBitmap, "fun [ObjBitmap S I I I I] ObjBitmap"},
      {"_lineprint", 1, Native__lineprint, "fun [S] S"},
      {"_lineprintff", 1, Native__lineprintff, "fun [S] S"},
  };
  return RegisterPackage2D(m, "PRINTER.pkg", kRows);
}
