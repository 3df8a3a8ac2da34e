/*
 * Opens windows that show a capture device and hands its frames to a script function. The stream's
 * thread puts one frame at a time in a slot shared by the process and posts a message; the handler
 * of that message converts the frame, previews it and calls reflex 0 with a scaled copy. Threads
 * and messages carry a record's handle, not its address, so late ones find nothing once it is
 * released. RegisterVideoType must run first, as it sets the type and message numbers. The busy
 * flag keeps streaming and the dialogs apart.
 */
#include "capture_windows.h"

#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "handle_block.h"
#include "kernel/log.h"
#include "native_args.h"
#include "packages.h"
#include "platform/capture/capture.h"
#include "platform/capture/frames.h"
#include "platform/capture/stream.h"
#include "platform/dialogs/dialog_boxes.h"
#include "platform/display/compose.h"
#include "platform/display/screen.h"
#include "platform/handles/address_table.h"
#include "platform/messages/window_state.h"
#include "plugin.h"
#include "script_strings.h"

namespace {

constexpr char kCaptureClass[] = "VESKCaptureWindow";

// One capture window with its device. Native__CRcapWindow creates it, the address table resolves
// it, and ReleaseVideoObject deletes it. work holds a frame at the device's size and output one at
// the size the script asked for, both with three bytes a pixel.
struct CaptureRecord {
  uint32_t handle = 0;  // in the address table; the object's handle
  WndHandle window = 0;
  bool visible = false;
  uint32_t period_us = 0;
  int32_t out_width = 0, out_height = 0;
  std::unique_ptr<CaptureStream> stream;
  bool running = false;  // the stream's thread delivers frames
  // The busy flag and the capture format, which a dialog's answer changes.
  std::mutex mu;
  bool busy = false;       // streaming, or a format or source dialog open
  bool streaming = false;  // frames go to reflex 0
  CaptureMode format;
  std::vector<uint8_t> work, output;
};

// Stays -1 until RegisterVideoType has run.
int32_t video_type = -1;
uint32_t frame_message = 0, dialog_done = 0;
std::set<uint32_t> live;  // records' handles, machine thread only

// The one frame in flight for the whole process.
struct FrameSlot {
  std::mutex mu;
  // True from a successful post until the frame has been handled. Frames that come meanwhile, from
  // any window, are dropped, so a slow script never builds up a queue.
  bool pending = false;
  uint32_t record = 0;
  CaptureMode mode;
  std::vector<uint8_t> bytes;
};
FrameSlot slot;

// Field 0 of the script's block holds the handle. ReleaseVideoObject sets it to 0, so a video
// already destroyed gives nullptr here.
CaptureRecord* RecordOf(Machine* m, Value video) {
  if (!ValueIsRef(video)) return nullptr;
  return AddressTableGetAs<CaptureRecord>(static_cast<uint32_t>(Kernel()->BlockGetField0(m, RefBlock(video))));
}

// Bytes of a frame of the size within 31 bits; 0 for a size below 1.
size_t FrameBytesWithin31Bits(int64_t width, int64_t height) {
  if (width < 1 || height < 1) return 0;
  // The product is taken in 64 bits, so two 32-bit sizes can't overflow it. At most 715827882
  // pixels pass: 640 by 480 gives 921600 bytes, while 30000 by 30000 gives 0.
  if (width * height > std::numeric_limits<int32_t>::max() / 3) return 0;
  return static_cast<size_t>(width * height * 3);
}

// On the capture thread: the frame copied into the slot unless one waits,
// and posted to the kernel's main window.
void CaptureFrameCallback(WndHandle main, uint32_t record, const uint8_t* bytes, size_t length,
                          const CaptureMode& mode) {
  std::lock_guard<std::mutex> lock(slot.mu);
  if (slot.pending) return;
  try {
    // Copied because the frame is used later, on another thread. If memory runs out the frame is
    // lost, but the slot stays free for the next.
    slot.bytes.assign(bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    return;
  }
  slot.record = record;
  slot.mode = mode;
  // A failed post must leave the slot free, or no frame would ever come again. Posting under the
  // lock makes the handler wait until the flag is set, so it can't clear it too early.
  slot.pending = WndPost(main, frame_message, record, 0);
}

// The frame in the work buffer (at most its size, whatever the format
// claims); false for a frame error.
bool FrameToWork(CaptureRecord* r, const std::vector<uint8_t>& bytes, const CaptureMode& mode) {
  const int32_t w = r->format.width, h = r->format.height;
  // work is sized for the record's format, so a frame taken before a change of size is refused.
  // The pixel layout is read from the frame's own mode instead.
  if (mode.width != w || mode.height != h) return false;
  switch (mode.pixels) {
    case CapturePixels::kYuyv: return CaptureFromYuyv(bytes.data(), bytes.size(), w, h, r->work.data()) > 0;
    case CapturePixels::kRgb24: return CaptureFromRgb24(bytes.data(), bytes.size(), w, h, r->work.data()) > 0;
    case CapturePixels::kMjpeg: return CaptureFromMjpeg(bytes.data(), bytes.size(), w, h, r->work.data()) > 0;
    case CapturePixels::kBgr:
      // A short frame is an error; extra bytes at the end of a long one are ignored.
      if (bytes.size() < r->work.size()) return false;
      std::copy(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(r->work.size()), r->work.begin());
      return true;
  }
  return false;
}

// The work image shown in the window's client area, scaled to it.
void Preview(CaptureRecord* r) {
  Surface* pixels = WndClientPixels(r->window);
  if (pixels == nullptr || pixels->width() < 1 || pixels->height() < 1) return;
  const int32_t w = pixels->width(), h = pixels->height();
  std::vector<uint8_t> scaled(CaptureFrameBytes(w, h));
  CaptureScale(r->work.data(), r->format.width, r->format.height, scaled.data(), w, h);
  for (int32_t y = 0; y < h; y++) {
    // With a height of 240, screen row 0 takes stored row 239.
    const uint8_t* row = scaled.data() + static_cast<size_t>(h - 1 - y) * w * 3;  // bottom row first
    // Bytes are stored blue, green, red and packed with red on top: 10, 20, 30 become 0x1E140A.
    for (int32_t x = 0; x < w; x++, row += 3)
      pixels->Set(x, y, (uint32_t{row[2]} << 16) | (uint32_t{row[1]} << 8) | row[0]);
  }
  ScreenPixelsChanged();
}

// The stream's frames posted at the window's period; false when it cannot
// start.
bool RunStream(CaptureRecord* r) {
  // Preview and streaming share one running stream, so whichever comes second has nothing to
  // start.
  if (r->running) return true;
  uint32_t handle = r->handle;
  WndHandle main = MainWindow2D();
  // Captures the window and the handle by value, never the record, so the stream's thread has no
  // pointer to it.
  auto deliver = [main, handle](const uint8_t* bytes, size_t length, const CaptureMode& mode) {
    CaptureFrameCallback(main, handle, bytes, length, mode);
  };
  r->running = r->stream->Start(deliver, r->period_us);
  return r->running;
}

void StopStream(CaptureRecord* r) {
  r->stream->Stop();
  r->running = false;
}

// A visible window previews its source at its period whenever it is
// connected and no dialog is open, streaming or not.
void StartPreview(CaptureRecord* r) {
  // A hidden window starts its stream only when Native__SETcapVideoStart asks for it.
  if (!r->visible) return;
  size_t bytes = FrameBytesWithin31Bits(r->format.width, r->format.height);
  try {
    // A size that is out of range takes the same way out as a lack of memory. The buffer must be
    // ready before the stream starts, since FrameToWork writes into it.
    if (bytes == 0) throw std::bad_alloc();
    r->work.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    Log2D(LogDebug, "capture preview: no work buffer\n");
    return;
  }
  if (!RunStream(r)) Log2D(LogDebug, "capture preview: the source does not stream\n");
}

int HandleCaptureFrameMessage(Machine* m, uint32_t, uint32_t, uint32_t wparam, int32_t, int32_t*) {
  std::vector<uint8_t> bytes;
  CaptureMode mode;
  {
    std::lock_guard<std::mutex> lock(slot.mu);
    // Swapping takes the frame without copying and keeps the lock short. pending stays true, so
    // the capture thread leaves the slot alone while the script runs.
    bytes.swap(slot.bytes);
    mode = slot.mode;
  }
  // A record gone since resolves to nothing: its frame is only dropped.
  CaptureRecord* r = AddressTableGetAs<CaptureRecord>(wparam);
  // When the reflex can't begin, the frame goes on to the branch below and may still be previewed.
  if (r != nullptr && r->streaming && Kernel()->ReflexBegin(m, video_type, static_cast<int32_t>(wparam), 0) == 0) {
    bool framed = FrameToWork(r, bytes, mode);
    int pushed = 0;
    // A bad frame still reaches the script, as nil, so it knows one was lost.
    if (!framed) {
      Log2D(LogDebug, "----Frame ERROR\n");
      pushed = Kernel()->StackPush(m, kNil);
    } else {
      if (r->visible) Preview(r);
      // output got its size in Native__SETcapVideoStart: 320 by 240 takes 230400 bytes, whatever
      // the device's own size.
      CaptureScale(r->work.data(), r->format.width, r->format.height, r->output.data(), r->out_width, r->out_height);
      pushed = Kernel()->StackPushBuffer(m, r->output.data(), static_cast<int32_t>(r->output.size()));
    }
    if (pushed == 0) Kernel()->ReflexCall(m, 1);
  } else if (r != nullptr && r->visible && r->running && FrameToWork(r, bytes, mode)) {
    Preview(r);
  }
  // Freed last, after the script's function has returned, so the next frame is accepted only when
  // this one is done with.
  std::lock_guard<std::mutex> lock(slot.mu);
  slot.pending = false;
  return 0;
}

// A format or source dialog's answer: the chosen mode or input set, the
// format read again, the busy flag cleared.
int HandleCaptureDialogDone(Machine*, uint32_t, uint32_t, uint32_t wparam, int32_t lparam, int32_t*) {
  DialogAnswer answer;
  // The answer is taken before the record is looked up, so it is collected even when the window
  // has gone.
  bool answered = DialogBoxTake(lparam, &answer);
  CaptureRecord* r = AddressTableGetAs<CaptureRecord>(wparam);
  if (r == nullptr) return 0;
  if (answer.source == DialogSource::kNone)
    Log2D(LogDebug, "capture dialog cancelled: no display and no queued answer\n");
  bool previewing = r->running;
  // The device is stopped while its mode or input changes, and started again below with a work
  // buffer of the new size.
  if (previewing) StopStream(r);
  if (answered && answer.ok && !answer.paths.empty()) {
    // The answer is just the text of the choice. It is compared with the modes and then the
    // inputs, so one handler serves both dialogs without being told which was open.
    for (const CaptureMode& mode : r->stream->Modes())
      if (CaptureModeText(mode) == answer.paths[0]) r->stream->SetMode(mode);
    std::vector<std::string> inputs = r->stream->Inputs();
    for (size_t i = 0; i < inputs.size(); i++)
      if (inputs[i] == answer.paths[0]) r->stream->SetInput(static_cast<int>(i));
  }
  {
    std::lock_guard<std::mutex> lock(r->mu);
    // Read back from the stream, so the record holds what the device really uses and not what was
    // asked.
    r->format = r->stream->Mode();
    r->busy = false;
  }
  if (previewing) StartPreview(r);
  return 0;
}

// The kernel calls this when a video is destroyed; Native__CRcapWindow calls it when creation
// fails late. A handle that no longer resolves does nothing.
int ReleaseVideoObject(Machine* m, int32_t handle, Value value) {
  uint32_t h = static_cast<uint32_t>(handle);
  CaptureRecord* r = AddressTableGetAs<CaptureRecord>(h);
  if (r == nullptr) return 0;
  // The thread ends before anything it reads goes.
  r->stream->Stop();
  WndDestroy(r->window);
  // The handle goes before the record is deleted, so a frame or dialog message still on its way
  // can't resolve to freed memory.
  AddressTableRemove(h);
  live.erase(h);
  delete r;
  if (ValueIsRef(value)) Kernel()->BlockSetField0(m, RefBlock(value), 0);
  return 0;
}

// One line per field of a format as the log shows it.
void LogFormat(const char* what, int32_t width, int32_t height, int32_t bits, int32_t compression) {
  Log2D(LogInfo, ">>>>>%s\n", what);
  Log2D(LogInfo, "bmiHeader.biSize:         %d\n", 40);
  Log2D(LogInfo, "bmiHeader.biWidth:        %d\n", width);
  Log2D(LogInfo, "bmiHeader.biHeight:       %d\n", height);
  Log2D(LogInfo, "bmiHeader.biPlanes:       %d\n", 1);
  Log2D(LogInfo, "bmiHeader.biBitCount:     %d\n", bits);
  Log2D(LogInfo, "bmiHeader.biCompression:  %d\n", compression);
  // 640 by 480 at 24 bits gives 921600; a compressed format has no fixed size and shows 0.
  Log2D(LogInfo, "bmiHeader.biSizeImage:    %d\n", compression == 0 ? width * height * bits / 8 : 0);
  Log2D(LogInfo, "bmiHeader.biClrUsed:      %d\n", 0);
  Log2D(LogInfo, "bmiHeader.biClrImportant: %d\n", 0);
}

// The four characters of a compressed format as the word they make.
int32_t Fourcc(const char* text) {
  // The first character is the lowest byte: "YUY2" becomes 0x32595559.
  return static_cast<int32_t>(uint32_t(text[0]) | uint32_t(text[1]) << 8 | uint32_t(text[2]) << 16 |
                              uint32_t(text[3]) << 24);
}

// Stack [video]: a dialog of the choices opened unless the window is busy.
int StartCaptureDialog(Machine* m, const char* what, bool format) {
  NativeArgs args{m, 1};
  Log2D(LogDebug, "%s\n", what);
  CaptureRecord* r = RecordOf(m, args[0]);
  if (r == nullptr) return args.Answer(kNil);
  std::lock_guard<std::mutex> lock(r->mu);
  // While streaming or another dialog is on, the script gets its video back and nothing opens.
  if (r->busy) return args.Answer(args[0]);
  DialogRequest request;
  request.box = DialogBox::kChoice;
  request.title = format ? "Video Format" : "Video Source";
  request.text = format ? "Size and format" : "Source";
  request.owner_x_window = ScreenXWindow(r->window);
  CaptureStream* stream = r->stream.get();
  if (format) {
    // The list is made now and copied into the request, so the dialog needn't reach into a record
    // that may be released while it is open.
    std::vector<std::string> modes;
    for (const CaptureMode& mode : stream->Modes()) modes.push_back(CaptureModeText(mode));
    request.choices = [modes] { return modes; };
  } else {
    std::vector<std::string> inputs = stream->Inputs();
    request.choices = [inputs] { return inputs; };
  }
  // busy is set only if the dialog did open, because only its answer clears the flag. The handle
  // passed along comes back as wparam of that answer.
  if (DialogBoxStart(request, MainWindow2D(), dialog_done, r->handle)) r->busy = true;
  return args.Answer(args[0]);
}

}  // namespace

int RegisterVideoType(Machine*) {
  video_type = Kernel()->ObjectTypeRegister(1, 0, ReleaseVideoObject, "OBJTYPVIDEO");
  frame_message = static_cast<uint32_t>(Kernel()->WindowMessageNewId());
  Kernel()->WindowMessageHook(frame_message, HandleCaptureFrameMessage);
  dialog_done = static_cast<uint32_t>(Kernel()->WindowMessageNewId());
  Kernel()->WindowMessageHook(dialog_done, HandleCaptureDialogDone);
  WndRegisterClass(kCaptureClass, WndDefaultProc);
  // A frame left waiting from an earlier run would keep the slot taken, so it is emptied here.
  std::lock_guard<std::mutex> lock(slot.mu);
  slot.pending = false;
  slot.bytes.clear();
  return 0;
}

// Ends the threads only; windows and records stay until ReleaseVideoObject.
void CloseCaptureStreams() {
  for (uint32_t h : live)
    if (CaptureRecord* r = AddressTableGetAs<CaptureRecord>(h)) r->stream->Stop();
}

// fun [Chn ObjWin I I I I I I I] Video
int Native__CRcapWindow(Machine* m) {
  NativeArgs args{m, 9};
  // Needs a channel and a device number; a missing parent is allowed and gives a window of its own
  // with a caption.
  if (args.Nil(0) || args.Nil(2)) return args.Answer(kNil);
  int32_t width = args.Int(5), height = args.Int(6);
  if (FrameBytesWithin31Bits(width, height) == 0) {
    Log2D(LogInfo, "Error on capCreateCaptureWindow\n");
    return args.Answer(kNil);
  }
  WndHandle parent = ObjectWindow(m, args[1]);
  auto record = std::make_unique<CaptureRecord>();
  record->visible = !args.Nil(7) && args.Int(7) > 0;
  // Nil and negative periods both become 0.
  record->period_us = args.Nil(8) || args.Int(8) < 0 ? 0 : static_cast<uint32_t>(args.Int(8));
  record->out_width = width;
  record->out_height = height;
  // The window's rectangle holds a client area of the size asked.
  uint32_t style = (parent != 0 ? kStyleChild : kStyleCaption) | (record->visible ? kStyleVisible : 0);
  Rect frame = AdjustWindowRect({0, 0, width, height}, style, 0);
  WndCreateInfo info;
  info.class_name = kCaptureClass;
  info.text = "VESK Video Monitor";
  info.style = style;
  info.x = args.Nil(3) ? 0 : args.Int(3);
  info.y = args.Nil(4) ? 0 : args.Int(4);
  info.width = frame.width();
  info.height = frame.height();
  info.parent = parent;
  record->window = WndCreateWindow(info);
  // Without client pixels there is nothing to preview into, so such a window is given up.
  if (record->window == 0 || WndClientPixels(record->window) == nullptr) {
    if (record->window != 0) WndDestroy(record->window);
    Log2D(LogInfo, "Error on capCreateCaptureWindow\n");
    return args.Answer(kNil);
  }
  for (int i = 0; i < kCaptureDrivers; i++) {
    std::string name;
    if (CaptureDriverName(i, &name)) Log2D(LogInfo, "%d : Device : %s   description : %s\n", i, name.c_str(), "");
  }
  record->stream = CaptureOpen(args.Int(2));
  if (record->stream == nullptr) {
    // The record's destructor closes the stream but not the window, so each failure up to here
    // must destroy it by hand.
    WndDestroy(record->window);
    Log2D(LogInfo, "Error on capDriverConnect\n");
    return args.Answer(kNil);
  }
  // A device left in a format frames are not made from takes its first
  // usable one.
  std::vector<CaptureMode> modes = record->stream->Modes();
  if (record->stream->Mode().width == 0 && !modes.empty()) record->stream->SetMode(modes.front());
  record->format = record->stream->Mode();
  record->handle = AddressTableAdd(record.get());
  if (record->handle == 0) {
    WndDestroy(record->window);
    Log2D(LogInfo, "Error on capture memory allocation\n");
    return args.Answer(kNil);
  }
  // From here the record is found through the table, and later failures must go through
  // ReleaseVideoObject.
  CaptureRecord* r = record.release();
  live.insert(r->handle);
  StartPreview(r);
  int32_t block = Kernel()->BlockAllocZero(m, 1, kRawBlock);
  if (block < 0) {
    ReleaseVideoObject(m, static_cast<int32_t>(r->handle), kNil);
    return ErrMemory;
  }
  Kernel()->BlockSetField0(m, block, static_cast<int32_t>(r->handle));
  // [channel, parent, ...] becomes [channel, video], then the object's [video].
  Kernel()->StackSetTop(m, Kernel()->StackGetTop(m) + 7);
  // Seven of nine slots are gone, leaving channel and parent; this puts the video over the parent.
  Kernel()->StackPoke(m, 0, RefValue(block));
  if (Kernel()->ObjectCreate(m, video_type, static_cast<int32_t>(r->handle), -1, -1) != 0) {
    ReleaseVideoObject(m, static_cast<int32_t>(r->handle), Kernel()->StackPeek(m, 0));
    return ErrMemory;
  }
  return 0;
}

int Native__DScapWindow(Machine* m) {
  NativeArgs args{m, 1};
  if (RecordOf(m, args[0]) != nullptr) Kernel()->ObjectDestroyByValue(m, video_type, args[0]);
  return args.Answer(kNil);
}

// fun [Video fun [Video u0 S] u1 u0] Video
int Native__SETcapVideoStart(Machine* m) {
  NativeArgs args{m, 3};
  Log2D(LogDebug, "SetCapVideoStart\n");
  CaptureRecord* r = RecordOf(m, args[0]);
  if (r == nullptr) {
    Log2D(LogDebug, "Capture ERROR on add reflex : object nil\n");
    return args.Answer(kNil);
  }
  CaptureMode format;
  {
    std::lock_guard<std::mutex> lock(r->mu);
    if (r->busy) {
      Log2D(LogDebug, "Capture ERROR , close format or source window before capture...\n");
      return args.Answer(kNil);
    }
    // Copied under the lock, so the log lines and the buffer size below agree.
    format = r->format;
  }
  int32_t bits = format.pixels == CapturePixels::kYuyv ? 16 : 24;
  int32_t compression = format.pixels == CapturePixels::kYuyv    ? Fourcc("YUY2")
                        : format.pixels == CapturePixels::kMjpeg ? Fourcc("MJPG")
                                                                 : 0;
  LogFormat("locate src", format.width, format.height, bits, compression);
  LogFormat("locate dst", format.width, format.height, 24, 0);
  size_t work_bytes = FrameBytesWithin31Bits(format.width, format.height);
  try {
    r->output.assign(CaptureFrameBytes(r->out_width, r->out_height), 0);
  } catch (const std::bad_alloc&) {
    Log2D(LogDebug, "----Error creating video buffer...:-( \n");
    return args.Answer(kNil);
  }
  try {
    if (work_bytes == 0) throw std::bad_alloc();
    // This may happen while a preview runs, since the stream's thread writes to the slot and never
    // to work.
    r->work.assign(work_bytes, 0);
  } catch (const std::bad_alloc&) {
    Log2D(LogDebug, "----Error creating temp video buffer...:-( \n");
    return args.Answer(kNil);
  }
  // Remembered so that a failure below stops the stream only if this call started it.
  bool previewing = r->running;
  if (!RunStream(r)) {
    Log2D(LogDebug, "Capture ERROR on start capture no file\n");
    return args.Answer(kNil);
  }
  r->streaming = true;
  // On success the kernel has dealt with the three arguments, so the native ends with 0 and no
  // Answer of its own.
  if (Kernel()->ObjectSetReflex(m, video_type, 0) != 0) {
    if (!previewing) StopStream(r);
    r->streaming = false;
    Log2D(LogDebug, "Capture ERROR on add reflex\n");
    return args.Answer(kNil);
  }
  std::lock_guard<std::mutex> lock(r->mu);
  // Set last, when nothing can fail any more; it keeps the dialogs shut until
  // Native__SETcapVideoStop.
  r->busy = true;
  return 0;
}

int Native__SETcapVideoStop(Machine* m) {
  NativeArgs args{m, 1};
  Log2D(LogDebug, "SetCapVideoStop\n");
  if (args.Nil(0)) {
    Log2D(LogDebug, "Capture ERROR on add reflex : object nil\n");
    return args.Answer(kNil);
  }
  CaptureRecord* r = RecordOf(m, args[0]);
  if (r == nullptr) return args.Answer(kNil);
  // A visible window goes on previewing.
  if (!r->visible) StopStream(r);
  r->streaming = false;
  std::lock_guard<std::mutex> lock(r->mu);
  r->busy = false;
  return args.Answer(args[0]);
}

// Both return at once; the choice arrives later in HandleCaptureDialogDone.
int Native__DLGcapFormat(Machine* m) { return StartCaptureDialog(m, "_DLGcapFormat", true); }
int Native__DLGcapSource(Machine* m) { return StartCaptureDialog(m, "_DLGcapSource", false); }
