// Printing pictures on A4 pages and writing straight to the line printer.
// A page is rendered to PDF by cairo, then sent to a CUPS destination; with
// VESK_PRINT_DIR set, the default printer is that directory, where each
// page becomes a new PDF file. The line printer is /dev/lp0, or the file
// VESK_LINE_PRINTER names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a page's placement is measured in: printer pixels at this many dots
// an inch.
constexpr int kPrintDpi = 600;

// 24-bit pixels blue, green, red, the top row first, rows `pitch` bytes.
struct PrintPicture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t pitch = 0;
  const uint8_t* pixels = nullptr;
};

// The picture stretched onto this rectangle of the page (printer pixels;
// a negative size mirrors it, as a stretching copy does).
struct PrintPlacement {
  int64_t x = 0, y = 0, width = 0, height = 0;
};

enum class PrintStep { kPrinted, kNoPrinter, kRenderFailed, kSendFailed };

// The default printer's name ("directory" for the PDF directory); false
// when there is none.
bool PrintDefaultPrinter(std::string* name);
// Every printer a print dialog offers: the default printer first (when
// there is one), then CUPS' other destinations.
std::vector<std::string> PrintDestinations();
// Prints one page on the named destination, or on the default printer
// when `printer` is null.
PrintStep PrintPage(const char* printer, const PrintPicture& picture, const PrintPlacement& placement);
// Writes the bytes to the line printer; false when it cannot be opened or
// written.
bool PrintLine(const std::string& bytes);
