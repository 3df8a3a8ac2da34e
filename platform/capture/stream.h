// A capture driver opened for streaming: its formats, inputs and frames.
// Frames come on a thread of the stream's own, which only hands each one to
// the caller's function (which should only copy and post) and goes on.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// kBgr: frames as frames.h makes them (the synthetic pattern's own).
enum class CapturePixels { kYuyv, kRgb24, kMjpeg, kBgr };

struct CaptureMode {
  int32_t width = 0;
  int32_t height = 0;
  CapturePixels pixels = CapturePixels::kYuyv;
  bool operator==(const CaptureMode&) const = default;
};

// "640 x 480 YUYV".
std::string CaptureModeText(const CaptureMode& mode);

class CaptureStream {
 public:
  // On the stream's thread: the frame's bytes as the driver gave them.
  using Deliver = std::function<void(const uint8_t* bytes, size_t length, const CaptureMode& mode)>;
  virtual ~CaptureStream() = default;
  // The format frames come in (any thread).
  virtual CaptureMode Mode() = 0;
  // The formats the driver offers.
  virtual std::vector<CaptureMode> Modes() = 0;
  // False while streaming or when the driver refuses it.
  virtual bool SetMode(const CaptureMode& mode) = 0;
  // The driver's video inputs; the chosen one becomes the source.
  virtual std::vector<std::string> Inputs() = 0;
  virtual bool SetInput(int index) = 0;
  // Starts the thread: a frame every period (a device is asked for it where
  // it lets its rate be set; 0 leaves its own). Rows come without padding.
  // False when already streaming or the driver cannot.
  virtual bool Start(Deliver deliver, uint32_t period_us) = 0;
  // Stops streaming and joins the thread; nothing is delivered after it.
  virtual void Stop() = 0;
};

// Driver 0 to 9 (see capture.h); null when it cannot be opened.
std::unique_ptr<CaptureStream> CaptureOpen(int driver);

// The system calls of the V4L2 drivers, replaceable by tests.
struct V4l2Calls {
  int (*open)(const char* path, int flags);
  int (*close)(int fd);
  int (*ioctl)(int fd, unsigned long request, void* argument);
  void* (*mmap)(void* address, size_t length, int protection, int flags, int fd, off_t offset);
  int (*munmap)(void* address, size_t length);
  int (*poll)(pollfd* fds, nfds_t count, int timeout_ms);
};
// Null puts the system's calls back.
void CaptureSetV4l2Calls(const V4l2Calls* calls);
const V4l2Calls& CaptureV4l2Calls();
