/*
 * Looks up a capture driver's display name without streaming from it. The index is checked first;
 * then, for driver 0 with the environment variable set, the name is chosen from the variable's
 * text alone, with no device touched. Otherwise the device node is opened, queried and closed
 * again before its answer is judged.
 */
#include "platform/capture/capture.h"

#include "platform/capture/v4l2_stream.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <cstdlib>
#include <cstring>

namespace {

const char* SyntheticSource() {
  const char* source = std::getenv("VESK_CAPTURE");
  return source != nullptr && *source != 0 ? source : nullptr;
}

}  // namespace

bool CaptureDriverName(int index, std::string* name) {
  if (index < 0 || index >= kCaptureDrivers) return false;
  if (index == 0 && SyntheticSource() != nullptr) {
    *name = std::strcmp(SyntheticSource(), "pattern") == 0 ? "VESK test pattern" : "VESK frame file";
    return true;
  }
  std::string path = "/dev/video" + std::to_string(index);
  int fd = CaptureV4l2Calls().open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  v4l2_capability caps{};
  bool usable = V4l2Ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
  CaptureV4l2Calls().close(fd);
  // device_caps describes this node alone, while capabilities covers the whole physical device, so
  // the narrower set wins where present.
  uint32_t device = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps : caps.capabilities;
  if (!usable || (device & V4L2_CAP_VIDEO_CAPTURE) == 0) return false;
  const char* card = reinterpret_cast<const char*>(caps.card);
  *name = std::string(card, strnlen(card, sizeof caps.card));
  return true;
}
