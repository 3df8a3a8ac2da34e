/*
 * Renders a picture to a one-page A4 PDF and delivers it either as a file in a directory or as a
 * CUPS job, and separately writes raw bytes to a line printer. PrintPage picks the route, and both
 * routes share RenderPdf, which draws through cairo into an open descriptor. The steps report
 * whether rendering or delivery failed. Environment variables are read at each call, so a change
 * takes effect at the next one.
 */
#include "platform/printing/printing.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A4 in PDF points (1/72 inch).
constexpr double kA4Width = 210.0 / 25.4 * 72.0;
// A4 comes to about 595.28 by 841.89 points.
constexpr double kA4Height = 297.0 / 25.4 * 72.0;
constexpr const char* kDocumentName = "VESK Printing";

// libcups keeps the server it read first; CUPS_SERVER is read again, so a
// change of it (a test's own cupsd) counts.
void ServerAsConfigured() { cupsSetServer(nullptr); }

const char* PrintDirectory() {
  const char* dir = std::getenv("VESK_PRINT_DIR");
  return dir != nullptr && *dir != 0 ? dir : nullptr;
}

// Cairo hands over the PDF in pieces and write may take part of one, so the loop goes on until the
// piece is out. A write of 0 bytes counts as an error, or the loop might not end.
cairo_status_t WriteToDescriptor(void* closure, const unsigned char* data, unsigned int length) {
  int fd = *static_cast<int*>(closure);
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return CAIRO_STATUS_WRITE_ERROR;
    data += n;
    length -= static_cast<unsigned int>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

// The picture as cairo's 32-bit pixels; null when cairo cannot hold it.
cairo_surface_t* PictureSurface(const PrintPicture& p) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  uint8_t* out = cairo_image_surface_get_data(s);
  // Cairo chooses its own row length, which can differ from the picture's pitch, so each row's
  // start is worked out separately on both sides.
  int stride = cairo_image_surface_get_stride(s);
  for (int32_t y = 0; y < p.height; y++) {
    const uint8_t* in = p.pixels + static_cast<size_t>(y) * p.pitch;
    uint32_t* row = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * stride);
    // Bytes 10, 20, 30 (hex) in blue, green, red order become 0x00302010.
    for (int32_t x = 0; x < p.width; x++, in += 3) row[x] = (uint32_t{in[2]} << 16) | (uint32_t{in[1]} << 8) | in[0];
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// One A4 page holding the stretched picture, written to the descriptor.
bool RenderPdf(int fd, const PrintPicture& picture, const PrintPlacement& placement) {
  if (picture.width <= 0 || picture.height <= 0 || picture.pixels == nullptr) return false;
  cairo_surface_t* image = PictureSurface(picture);
  if (image == nullptr) return false;
  cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(WriteToDescriptor, &fd, kA4Width, kA4Height);
  cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_TITLE, kDocumentName);
  cairo_t* cr = cairo_create(pdf);
  // A zero size would give a matrix cairo cannot invert and put the context in error; skipping the
  // drawing leaves a blank page that still prints.
  if (placement.width != 0 && placement.height != 0) {
    // One printer pixel is 72 / 600 = 0.12 points. A picture 496 wide placed at width 4960 is then
    // scaled by 10 and covers 595.2 points, nearly the page's width. A negative width makes the
    // scale negative, so the picture runs leftward from x.
    cairo_scale(cr, 72.0 / kPrintDpi, 72.0 / kPrintDpi);
    cairo_translate(cr, static_cast<double>(placement.x), static_cast<double>(placement.y));
    cairo_scale(cr, static_cast<double>(placement.width) / picture.width,
                static_cast<double>(placement.height) / picture.height);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, picture.width, picture.height);
    cairo_fill(cr);
  }
  cairo_show_page(cr);
  bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  // Finishing writes the rest of the PDF, so a failed write may show only in the surface status
  // read after it.
  cairo_surface_finish(pdf);
  drawn = drawn && cairo_surface_status(pdf) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(pdf);
  cairo_surface_destroy(image);
  return drawn;
}

// A new file of the directory, complete before it gets its .pdf name.
PrintStep PrintToDirectory(const char* dir, const PrintPicture& picture, const PrintPlacement& placement) {
  std::string partial = std::string(dir) + "/.vesk-print-XXXXXX";
  int fd = mkstemp(partial.data());
  if (fd < 0) return PrintStep::kSendFailed;
  // mkstemp creates the file for its owner alone; this lets others read the finished page.
  fchmod(fd, 0644);
  bool written = RenderPdf(fd, picture, placement);
  // The call stands before the && so that it runs even after a failed render; the close below has
  // to as well, or the descriptor would leak.
  written = fsync(fd) == 0 && written;
  written = close(fd) == 0 && written;
  // The last six characters are the ones mkstemp filled in: ".vesk-print-aB3xYz" becomes
  // "aB3xYz.pdf".
  std::string done = std::string(dir) + "/" + (partial.c_str() + partial.size() - 6) + ".pdf";
  if (!written || rename(partial.c_str(), done.c_str()) != 0) {
    unlink(partial.c_str());
    return written ? PrintStep::kSendFailed : PrintStep::kRenderFailed;
  }
  return PrintStep::kPrinted;
}

PrintStep PrintToCups(const char* printer, const PrintPicture& picture, const PrintPlacement& placement) {
  char spool[] = "/tmp/vesk-print-XXXXXX";
  int fd = mkstemp(spool);
  if (fd < 0) return PrintStep::kSendFailed;
  bool rendered = RenderPdf(fd, picture, placement);
  rendered = close(fd) == 0 && rendered;
  PrintStep step = PrintStep::kRenderFailed;
  ServerAsConfigured();
  // cupsPrintFile returns the job's number, or 0 when it fails.
  if (rendered)
    step = cupsPrintFile(printer, spool, kDocumentName, 0, nullptr) > 0 ? PrintStep::kPrinted : PrintStep::kSendFailed;
  unlink(spool);
  return step;
}

}  // namespace

bool PrintDefaultPrinter(std::string* name) {
  if (PrintDirectory() != nullptr) {
    *name = "directory";
    return true;
  }
  ServerAsConfigured();
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (dest == nullptr) return false;
  *name = dest->name;
  cupsFreeDests(1, dest);
  return true;
}

std::vector<std::string> PrintDestinations() {
  std::vector<std::string> names;
  std::string first;
  if (PrintDefaultPrinter(&first)) names.push_back(first);
  cups_dest_t* dests = nullptr;
  ServerAsConfigured();
  int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  // Entries with an instance are saved option sets of a printer listed anyway, and the default is
  // already at the front.
  for (int i = 0; i < count; i++)
    if (dests[i].instance == nullptr && dests[i].name != first) names.push_back(dests[i].name);
  cupsFreeDests(count, dests);
  return names;
}

PrintStep PrintPage(const char* printer, const PrintPicture& picture, const PrintPlacement& placement) {
  if (printer == nullptr) {
    if (const char* dir = PrintDirectory()) return PrintToDirectory(dir, picture, placement);
    std::string name;
    if (!PrintDefaultPrinter(&name)) return PrintStep::kNoPrinter;
    return PrintToCups(name.c_str(), picture, placement);
  }
  return PrintToCups(printer, picture, placement);
}

bool PrintLine(const std::string& bytes) {
  const char* port = std::getenv("VESK_LINE_PRINTER");
  int fd = open(port != nullptr && *port != 0 ? port : "/dev/lp0", O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool written = true;
  // Empty input skips the loop, so the result then depends on opening and closing alone.
  for (size_t done = 0; written && done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  return close(fd) == 0 && written;
}
