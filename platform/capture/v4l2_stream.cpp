/*
 * Streams video from a V4L2 device through memory-mapped buffers shared with the driver.
 * OpenV4l2Stream checks the device's abilities and gives the descriptor to a stream, whose public
 * methods are serialized by one mutex. Start sets the rate, maps and queues the buffers, turns
 * streaming on and begins a thread; Stop undoes this in reverse. The thread waits for a filled
 * buffer, removes row padding where there is some, delivers the bytes and queues the buffer again.
 * System calls go through a replaceable table, with ioctls retried when a signal interrupts them.
 */
#include "platform/capture/v4l2_stream.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>

namespace {

constexpr uint32_t kBuffers = 4;

// open and ioctl are variadic, so their addresses do not fit the table's function pointer types;
// these wrappers have fixed arguments.
int SystemOpen(const char* path, int flags) { return open(path, flags); }
int SystemIoctl(int fd, unsigned long request, void* argument) { return ioctl(fd, request, argument); }

constexpr V4l2Calls kSystemCalls = {SystemOpen, close, SystemIoctl, mmap, munmap, poll};
// Points at the table in use and does not copy it, so a replacement must outlive its use.
const V4l2Calls* g_calls = &kSystemCalls;

int Ioctl(int fd, unsigned long request, void* argument) { return V4l2Ioctl(fd, request, argument); }

bool PixelsOf(uint32_t fourcc, CapturePixels* pixels) {
  switch (fourcc) {
    case V4L2_PIX_FMT_YUYV: *pixels = CapturePixels::kYuyv; return true;
    case V4L2_PIX_FMT_RGB24: *pixels = CapturePixels::kRgb24; return true;
    case V4L2_PIX_FMT_MJPEG: *pixels = CapturePixels::kMjpeg; return true;
    default: return false;
  }
}

// Anything other than RGB24 or MJPEG maps to YUYV, kBgr included.
uint32_t FourccOf(CapturePixels pixels) {
  return pixels == CapturePixels::kRgb24   ? V4L2_PIX_FMT_RGB24
         : pixels == CapturePixels::kMjpeg ? V4L2_PIX_FMT_MJPEG
                                           : V4L2_PIX_FMT_YUYV;
}

// Owns the descriptor from construction on and closes it when destroyed.
class V4l2Stream : public CaptureStream {
 public:
  explicit V4l2Stream(int fd) : fd_(fd) {}
  ~V4l2Stream() override {
    // The thread polls the descriptor, so it has to end before the close.
    Stop();
    g_calls->close(fd_);
  }

  CaptureMode Mode() override {
    std::lock_guard<std::mutex> lock(mu_);
    return CurrentMode();
  }

  std::vector<CaptureMode> Modes() override {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<CaptureMode> modes;
    v4l2_fmtdesc d{};
    d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Enumeration runs until the driver refuses an index. Formats that PixelsOf does not know are
    // passed over, with the index still advancing.
    for (d.index = 0; Ioctl(fd_, VIDIOC_ENUM_FMT, &d) == 0; d.index++) {
      CaptureMode mode;
      if (!PixelsOf(d.pixelformat, &mode.pixels)) continue;
      v4l2_frmsizeenum s{};
      s.pixel_format = d.pixelformat;
      // Discrete sizes come one per index, whereas a stepwise or continuous range is described
      // whole by its first entry, hence the break after adding its two ends.
      for (s.index = 0; Ioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &s) == 0; s.index++) {
        if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
          modes.push_back(
              {static_cast<int32_t>(s.discrete.width), static_cast<int32_t>(s.discrete.height), mode.pixels});
          continue;
        }
        // A range: its smallest and largest sizes.
        modes.push_back(
            {static_cast<int32_t>(s.stepwise.min_width), static_cast<int32_t>(s.stepwise.min_height), mode.pixels});
        modes.push_back(
            {static_cast<int32_t>(s.stepwise.max_width), static_cast<int32_t>(s.stepwise.max_height), mode.pixels});
        break;
      }
    }
    return modes;
  }

  // Success means the driver accepted the request, not that it took the exact size: V4L2 lets a
  // driver adjust the values. The adjusted ones are not kept here; Mode and Start ask the driver
  // again.
  bool SetMode(const CaptureMode& mode) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (streaming_) return false;
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = static_cast<uint32_t>(mode.width);
    f.fmt.pix.height = static_cast<uint32_t>(mode.height);
    f.fmt.pix.pixelformat = FourccOf(mode.pixels);
    f.fmt.pix.field = V4L2_FIELD_NONE;
    return Ioctl(fd_, VIDIOC_S_FMT, &f) == 0;
  }

  std::vector<std::string> Inputs() override {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> inputs;
    v4l2_input in{};
    for (in.index = 0; Ioctl(fd_, VIDIOC_ENUMINPUT, &in) == 0; in.index++) {
      const char* name = reinterpret_cast<const char*>(in.name);
      inputs.emplace_back(name, strnlen(name, sizeof in.name));
    }
    return inputs;
  }

  bool SetInput(int index) override {
    std::lock_guard<std::mutex> lock(mu_);
    return !streaming_ && Ioctl(fd_, VIDIOC_S_INPUT, &index) == 0;
  }

  // The order matters: the rate is set before buffers exist, the buffers are queued before
  // STREAMON, and the thread starts last, when there is something to wait for. Each failure after
  // mapping releases what was set up, leaving the stream ready for another try.
  bool Start(Deliver deliver, uint32_t period_us) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (streaming_) return false;
    SetFramePeriod(period_us);
    if (!MapBuffers()) return false;
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(fd_, VIDIOC_STREAMON, &type) != 0) {
      UnmapBuffers();
      return false;
    }
    uint32_t pitch = 0;
    CaptureMode mode = CurrentMode(&pitch);
    // Has to be cleared before the thread exists, because Run tests it at once and an earlier Stop
    // left it true.
    stopping_ = false;
    // Rows padded beyond their pixels are packed together before delivery.
    const size_t row = PackedRowBytes(mode);
    // From here a pitch of 0 means the bytes can be delivered in place. A 638 pixel YUYV row is
    // 1276 bytes; with a pitch of 1280 it needs packing, with 1276 it does not.
    if (row == 0 || pitch <= row) pitch = 0;
    // Both the packing buffer's allocation and the thread's creation can throw, and either is
    // undone the same way. The buffer is allocated once here and reused for each frame.
    try {
      std::vector<uint8_t> packed(pitch != 0 ? row * static_cast<size_t>(mode.height) : 0);
      thread_ = std::thread([this, deliver = std::move(deliver), mode, pitch, packed = std::move(packed)]() mutable {
        Run(deliver, mode, pitch, &packed);
      });
    } catch (const std::exception&) {
      Ioctl(fd_, VIDIOC_STREAMOFF, &type);
      UnmapBuffers();
      return false;
    }
    streaming_ = true;
    return true;
  }

  // The thread is joined before the buffers are unmapped, since it may be reading one. The lock
  // stays held throughout, so another Start cannot slip in between.
  void Stop() override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!streaming_) return;
    stopping_ = true;
    thread_.join();
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    Ioctl(fd_, VIDIOC_STREAMOFF, &type);
    UnmapBuffers();
    streaming_ = false;
  }

 private:
  // The driver's format; a size of 0 for one frames are not made from.
  // `pitch`: the bytes from one row's start to the next (0 when unknown).
  CaptureMode CurrentMode(uint32_t* pitch = nullptr) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    CaptureMode mode;
    if (Ioctl(fd_, VIDIOC_G_FMT, &f) == 0 && PixelsOf(f.fmt.pix.pixelformat, &mode.pixels)) {
      mode.width = static_cast<int32_t>(f.fmt.pix.width);
      mode.height = static_cast<int32_t>(f.fmt.pix.height);
      if (pitch != nullptr) *pitch = f.fmt.pix.bytesperline;
    }
    return mode;
  }

  // Asks the driver for a frame every period where it lets one be set;
  // otherwise (or for 0) frames come at the driver's own rate.
  void SetFramePeriod(uint32_t period_us) {
    if (period_us == 0) return;
    v4l2_streamparm p{};
    p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(fd_, VIDIOC_G_PARM, &p) != 0 || (p.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) == 0) return;
    // The interval is a fraction of a second in lowest terms: 40000 microseconds share 40000 with
    // a million and become 1/25, while 33333 stays 33333/1000000.
    uint32_t common = std::gcd(period_us, 1000000u);
    p.parm.capture.timeperframe = {period_us / common, 1000000u / common};
    Ioctl(fd_, VIDIOC_S_PARM, &p);
  }

  // One driver buffer as mapped into this process. MAP_FAILED, not null, marks the unmapped state
  // because that is what mmap returns on failure.
  struct Mapped {
    void* start = MAP_FAILED;
    size_t length = 0;
  };

  bool MapBuffers() {
    v4l2_requestbuffers request{};
    request.count = kBuffers;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    // The driver may grant a different number than asked for, so the loop below goes by the count
    // it wrote back.
    if (Ioctl(fd_, VIDIOC_REQBUFS, &request) != 0 || request.count == 0) return false;
    for (uint32_t i = 0; i < request.count; i++) {
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      b.index = i;
      Mapped m;
      if (Ioctl(fd_, VIDIOC_QUERYBUF, &b) == 0) {
        m.length = b.length;
        m.start = g_calls->mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
      }
      if (m.start == MAP_FAILED || Ioctl(fd_, VIDIOC_QBUF, &b) != 0) {
        // This buffer is not in buffers_ yet, so UnmapBuffers would miss it; the ones mapped
        // before it are released there.
        if (m.start != MAP_FAILED) g_calls->munmap(m.start, m.length);
        UnmapBuffers();
        return false;
      }
      buffers_.push_back(m);
    }
    return true;
  }

  void UnmapBuffers() {
    for (const Mapped& m : buffers_) g_calls->munmap(m.start, m.length);
    buffers_.clear();
    // The count is left at 0, which in V4L2 asks the driver to free its buffers. The mappings go
    // first, as a driver may refuse while they exist.
    v4l2_requestbuffers request{};
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    Ioctl(fd_, VIDIOC_REQBUFS, &request);
  }

  // Bytes of a row without padding; 0 for a compressed format.
  static size_t PackedRowBytes(const CaptureMode& mode) {
    if (mode.pixels == CapturePixels::kYuyv) return static_cast<size_t>(mode.width + (mode.width & 1)) * 2;
    if (mode.pixels == CapturePixels::kRgb24) return static_cast<size_t>(mode.width) * 3;
    return 0;
  }

  // The whole rows of a buffer whose rows are `pitch` bytes apart, packed
  // together (the last row may come without its padding).
  static size_t PackRows(const uint8_t* in, size_t used, size_t pitch, size_t row, int32_t height,
                         std::vector<uint8_t>* packed) {
    // Counts a row as soon as its pixels are complete. With row 1276, pitch 1280 and 480 rows, a
    // frame lacking its last padding has 614396 bytes, and 613120 / 1280 + 1 = 480. The height
    // limit also keeps the copy within the packed buffer.
    size_t rows = used < row ? 0 : std::min<size_t>((used - row) / pitch + 1, static_cast<size_t>(height));
    for (size_t y = 0; y < rows; y++) std::memcpy(packed->data() + y * row, in + y * pitch, row);
    return rows * row;
  }

  // Waits for each filled buffer, hands its bytes over and gives it back.
  // `pitch` is 0 for rows without padding.
  void Run(const Deliver& deliver, const CaptureMode& mode, uint32_t pitch, std::vector<uint8_t>* packed) {
    const size_t row = PackedRowBytes(mode);
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      // The 100 millisecond limit bounds how long an idle thread takes to notice stopping_.
      // Timeouts and failed polls both go back to that test.
      int ready = g_calls->poll(&p, 1, 100);
      if (ready <= 0) continue;
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      // The device was opened non-blocking, so when no buffer is ready this fails at once and the
      // loop polls again.
      if (Ioctl(fd_, VIDIOC_DQBUF, &b) != 0) continue;
      if (b.index < buffers_.size()) {
        const Mapped& m = buffers_[b.index];
        // The driver's byte count is capped at the mapped length so that reading stays inside the
        // mapping.
        size_t used = std::min<size_t>(b.bytesused, m.length);
        const uint8_t* bytes = static_cast<const uint8_t*>(m.start);
        if (pitch != 0)
          deliver(packed->data(), PackRows(bytes, used, pitch, row, mode.height, packed), mode);
        else
          deliver(bytes, used, mode);
      }
      // Queued only after delivery returns, because the driver may then overwrite the buffer.
      // Bytes delivered in place are thus valid only during the call.
      Ioctl(fd_, VIDIOC_QBUF, &b);
    }
  }

  int fd_;
  std::mutex mu_;
  std::vector<Mapped> buffers_;
  std::thread thread_;
  // Atomic because Run reads it without mu_. Run must not take that mutex, as Stop holds it while
  // joining.
  std::atomic<bool> stopping_{false};
  bool streaming_ = false;
};

}  // namespace

int V4l2Ioctl(int fd, unsigned long request, void* argument) {
  int r;
  do {
    r = g_calls->ioctl(fd, request, argument);
  } while (r < 0 && errno == EINTR);
  return r;
}

void CaptureSetV4l2Calls(const V4l2Calls* calls) { g_calls = calls != nullptr ? calls : &kSystemCalls; }

const V4l2Calls& CaptureV4l2Calls() { return *g_calls; }

std::unique_ptr<CaptureStream> OpenV4l2Stream(int index) {
  std::string path = "/dev/video" + std::to_string(index);
  int fd = g_calls->open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  v4l2_capability caps{};
  // Stays 0 when the query fails, so the test below rejects the device and closes it. Streaming
  // ability is required here in addition to capture.
  uint32_t device = 0;
  if (Ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0)
    device = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps : caps.capabilities;
  if ((device & V4L2_CAP_VIDEO_CAPTURE) == 0 || (device & V4L2_CAP_STREAMING) == 0) {
    g_calls->close(fd);
    return nullptr;
  }
  return std::make_unique<V4l2Stream>(fd);
}
