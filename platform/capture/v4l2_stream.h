// V4L2 capture devices /dev/video0 to 9 streamed through mmap buffers.
#pragma once

#include <memory>

#include "platform/capture/stream.h"

std::unique_ptr<CaptureStream> OpenV4l2Stream(int index);
// An ioctl through the calls in use, again after an interruption.
int V4l2Ioctl(int fd, unsigned long request, void* argument);
