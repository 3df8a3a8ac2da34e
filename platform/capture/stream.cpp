/*
 * Opens capture drivers and implements the synthetic ones. CaptureOpen picks the moving pattern, a
 * replayed frame file or a V4L2 device. The two synthetic streams share one base that owns the
 * mode, the thread and the pacing, and ask a derived class to fill a byte vector for frame n.
 * Start copies the mode into the thread, which then waits, makes a frame and delivers it until
 * Stop wakes it. A frame file is read and split into frames before its stream exists, so replay
 * does no file access.
 */
#include "platform/capture/stream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/capture/capture.h"
#include "platform/capture/frames.h"
#include "platform/capture/v4l2_stream.h"

namespace {

// The largest frame file read.
constexpr size_t kFrameFileMax = size_t{256} << 20;

// The thread and the format every source shares; a source makes frames.
class ThreadedStream : public CaptureStream {
 public:
  // The list must not be empty, since its first entry becomes the current mode.
  explicit ThreadedStream(std::vector<CaptureMode> modes) : modes_(std::move(modes)), mode_(modes_.front()) {}
  ~ThreadedStream() override { Stop(); }
  CaptureMode Mode() override {
    std::lock_guard<std::mutex> lock(mu_);
    return mode_;
  }
  // Needs no lock because the list does not change after construction.
  std::vector<CaptureMode> Modes() override { return modes_; }
  bool SetMode(const CaptureMode& mode) override {
    std::lock_guard<std::mutex> lock(mu_);
    // A joinable thread_ is what marks the stream as running; Stop empties it again by swapping.
    if (thread_.joinable()) return false;
    for (const CaptureMode& m : modes_)
      if (m == mode) {
        mode_ = mode;
        return true;
      }
    return false;
  }
  std::vector<std::string> Inputs() override { return {"Camera"}; }
  bool SetInput(int index) override { return index == 0; }
  bool Start(Deliver deliver, uint32_t period_us) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (thread_.joinable()) return false;
    stopping_ = false;
    // The period is held to at least 1000 microseconds, so a request of 0 gives a frame each
    // millisecond and not a loop without waiting.
    auto period = std::chrono::microseconds(std::max<uint32_t>(period_us, 1000));
    CaptureMode mode = mode_;
    try {
      // The thread gets its own copy of the mode and so needs no lock to use it. If the thread
      // cannot be created, thread_ stays empty and a later Start can try again.
      thread_ = std::thread([this, deliver = std::move(deliver), period, mode] { Run(deliver, period, mode); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }
  // Takes the thread out under the lock but joins it after releasing the lock, because Run takes
  // mu_ before each frame and could not finish while it was held. A second call finds an empty
  // thread and does nothing, which lets the destructors call it again.
  void Stop() override {
    std::thread thread;
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
      thread.swap(thread_);
    }
    wake_.notify_all();
    if (thread.joinable()) thread.join();
  }

 protected:
  // Frame n of the source in the mode.
  virtual void MakeFrame(uint32_t n, const CaptureMode& mode, std::vector<uint8_t>* bytes) = 0;

 private:
  void Run(const Deliver& deliver, std::chrono::microseconds period, const CaptureMode& mode) {
    std::vector<uint8_t> bytes;
    auto next = std::chrono::steady_clock::now();
    for (uint32_t n = 0;; n++) {
      {
        std::unique_lock<std::mutex> lock(mu_);
        // The deadline advances from the previous deadline, not from the present time, so time
        // spent making and delivering a frame does not slow the rate. After a long delivery the
        // overdue frames follow without waiting. The first frame comes one period after the start.
        next += period;
        // The wait returns the predicate's value: true ends the thread, false means the deadline
        // passed. A stop requested before the wait begins is seen too, as the predicate is tested
        // first.
        if (wake_.wait_until(lock, next, [this] { return stopping_; })) return;
      }
      // The lock is released by now, so Mode can be called while a frame is made or delivered.
      MakeFrame(n, mode, &bytes);
      deliver(bytes.data(), bytes.size(), mode);
    }
  }

  // Declared before mode_, which the constructor initializes from it; members are initialized in
  // declaration order.
  std::vector<CaptureMode> modes_;
  std::mutex mu_;
  std::condition_variable wake_;
  CaptureMode mode_;
  bool stopping_ = false;
  std::thread thread_;
};

// Eight colour bars moving four pixels a frame.
class PatternStream : public ThreadedStream {
 public:
  // 320 by 240 stands first and is therefore the mode until SetMode chooses another.
  PatternStream()
      : ThreadedStream(
            {{320, 240, CapturePixels::kBgr}, {160, 120, CapturePixels::kBgr}, {640, 480, CapturePixels::kBgr}}) {}

 protected:
  void MakeFrame(uint32_t n, const CaptureMode& mode, std::vector<uint8_t>* bytes) override {
    bytes->resize(CaptureFrameBytes(mode.width, mode.height));
    CaptureTestPattern(n, mode.width, mode.height, bytes->data());
  }
};

// Frames replayed in order from a file, again from the first after the
// last: raw YUYV or RGB24 frames of the size, or JPEG images one after the
// other.
class FileStream : public ThreadedStream {
 public:
  FileStream(const CaptureMode& mode, std::vector<std::vector<uint8_t>> frames)
      : ThreadedStream({mode}), frames_(std::move(frames)) {}
  // The thread reads the frames: it ends before they go.
  ~FileStream() override { Stop(); }

 protected:
  void MakeFrame(uint32_t n, const CaptureMode&, std::vector<uint8_t>* bytes) override {
    *bytes = frames_[n % frames_.size()];
  }

 private:
  std::vector<std::vector<uint8_t>> frames_;
};

// JPEG images from SOI to EOI.
std::vector<std::vector<uint8_t>> SplitJpegs(const std::vector<uint8_t>& data) {
  std::vector<std::vector<uint8_t>> images;
  size_t start = std::string::npos;
  for (size_t i = 0; i + 1 < data.size(); i++) {
    if (data[i] != 0xFF) continue;
    if (data[i + 1] == 0xD8 && start == std::string::npos) start = i;
    if (data[i + 1] == 0xD9 && start != std::string::npos) {
      images.emplace_back(data.begin() + static_cast<ptrdiff_t>(start), data.begin() + static_cast<ptrdiff_t>(i + 2));
      start = std::string::npos;
    }
  }
  return images;
}

// "FORMAT:WIDTHxHEIGHT:PATH", FORMAT yuyv, rgb24 or mjpeg.
std::unique_ptr<CaptureStream> OpenFrameFile(const std::string& source) {
  // Only the first two colons separate fields, so the path may contain more. With no colon at all,
  // colon + 1 wraps to 0 and the second search also finds nothing.
  size_t colon = source.find(':'), second = source.find(':', colon + 1);
  if (colon == std::string::npos || second == std::string::npos) return nullptr;
  std::string format = source.substr(0, colon);
  CaptureMode mode;
  if (std::sscanf(source.c_str() + colon + 1, "%dx%d", &mode.width, &mode.height) != 2 || mode.width < 1 ||
      mode.height < 1 || mode.width > 8192 || mode.height > 8192)
    return nullptr;
  if (format == "yuyv")
    mode.pixels = CapturePixels::kYuyv;
  else if (format == "rgb24")
    mode.pixels = CapturePixels::kRgb24;
  else if (format == "mjpeg")
    mode.pixels = CapturePixels::kMjpeg;
  else
    return nullptr;
  std::ifstream in(source.substr(second + 1), std::ios::binary);
  std::vector<uint8_t> data;
  char buffer[65536];
  // The last block is usually short: read then fails, but gcount still tells how many bytes
  // arrived, and the next pass gets 0 and ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    data.insert(data.end(), buffer, buffer + in.gcount());
    if (data.size() > kFrameFileMax) return nullptr;
  }
  std::vector<std::vector<uint8_t>> frames;
  if (mode.pixels == CapturePixels::kMjpeg) {
    frames = SplitJpegs(data);
  } else {
    // At 320 by 240, YUYV takes 153600 bytes a frame and RGB24 230400. A remainder shorter than a
    // frame at the end is ignored.
    size_t size = static_cast<size_t>(mode.width) * mode.height * (mode.pixels == CapturePixels::kYuyv ? 2 : 3);
    for (size_t at = 0; at + size <= data.size(); at += size)
      frames.emplace_back(data.begin() + static_cast<ptrdiff_t>(at), data.begin() + static_cast<ptrdiff_t>(at + size));
  }
  // This also catches a file that could not be opened, which leaves data empty. FileStream relies
  // on having a frame, as it takes n modulo their number.
  if (frames.empty()) return nullptr;
  return std::make_unique<FileStream>(mode, std::move(frames));
}

}  // namespace

std::string CaptureModeText(const CaptureMode& mode) {
  const char* pixels = mode.pixels == CapturePixels::kYuyv    ? "YUYV"
                       : mode.pixels == CapturePixels::kRgb24 ? "RGB24"
                       : mode.pixels == CapturePixels::kMjpeg ? "MJPEG"
                                                              : "BGR";
  return std::to_string(mode.width) + " x " + std::to_string(mode.height) + " " + pixels;
}

std::unique_ptr<CaptureStream> CaptureOpen(int driver) {
  if (driver < 0 || driver >= kCaptureDrivers) return nullptr;
  const char* synthetic = std::getenv("VESK_CAPTURE");
  // Once the variable is set, driver 0 does not fall back to a device: a bad description or file
  // gives null.
  if (driver == 0 && synthetic != nullptr && *synthetic != 0) {
    if (std::strcmp(synthetic, "pattern") == 0) return std::make_unique<PatternStream>();
    return OpenFrameFile(synthetic);
  }
  return OpenV4l2Stream(driver);
}
