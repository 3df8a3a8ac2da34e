#include "raw_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "bitmap.h"
#include "handle_block.h"
#include "native_args.h"
#include "pack_paths.h"
#include "plugin.h"
#include "script_strings.h"

namespace {

int32_t file_type = -1;

// Positions and sizes a script integer holds.
constexpr off_t kLargestInt = (1 << 30) - 1;

// The open descriptor of a File value; -1 for nil or a closed file.
int Descriptor(Machine* m, Value file) {
  if (!ValueIsRef(file)) return -1;
  int32_t fd = Kernel()->BlockGetField0(m, RefBlock(file));
  return fd > 0 ? fd : -1;
}

// A descriptor above the standard ones, so that 0 always means closed.
int OpenForReading(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  if (fd > STDERR_FILENO) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

Value PositionValue(off_t position) { return position < 0 || position > kLargestInt ? kNil : IntValue(position); }

// The part after the last slash or backslash of a path argument.
int FileNameOf(Machine* m) {
  NativeArgs args{m, 1};
  ScriptBytes path;
  if (!StringBytes(m, args[0], &path)) return args.Answer(kNil);
  size_t start = path.length;
  while (start > 0 && path.data[start - 1] != '/' && path.data[start - 1] != '\\') start--;
  std::vector<uint8_t> name(path.data + start, path.data + path.length);
  return ReturnNewString(m, name.data(), name.size());
}

}  // namespace

int32_t RegisterFileType() {
  file_type = Kernel()->ObjectTypeRegister(0, 0, ReleaseFileObject, "OBJTYPFILE");
  return file_type;
}

int ReleaseFileObject(Machine* m, int32_t, Value value) {
  int fd = Descriptor(m, value);
  if (fd >= 0) {
    close(fd);
    Kernel()->BlockSetField0(m, RefBlock(value), 0);
  }
  return 0;
}

int Native__FILEOpen(Machine* m) {
  NativeArgs args{m, 2};
  if (args.Nil(0) || args.Nil(1)) return args.Answer(kNil);
  char path[kPathTextSize];
  StringText(m, args[1], path, sizeof path);
  int fd = PackPathFound(path) ? OpenForReading(path) : -1;
  Kernel()->LogPrintf(LogDebug, "\nOpening the file %s : %d\n\n", path, fd);
  if (fd < 0) return args.Answer(kNil);
  int32_t block = Kernel()->BlockAllocZero(m, 2, kRawBlock);
  if (block < 0) {
    close(fd);
    return ErrMemory;
  }
  Kernel()->BlockSetField0(m, block, fd);
  // [channel, path] becomes [channel, file], then the object's [file].
  Kernel()->StackPoke(m, 0, RefValue(block));
  if (Kernel()->ObjectCreate(m, file_type, fd, -1, -1) != 0) {
    Kernel()->BlockSetField0(m, RefBlock(Kernel()->StackPeek(m, 0)), 0);  // the file, moved or not
    close(fd);
    return ErrMemory;
  }
  return 0;
}

int Native__FILEClose(Machine* m) {
  NativeArgs args{m, 1};
  int fd = Descriptor(m, args[0]);
  if (fd < 0) return args.Answer(kNil);
  Kernel()->ObjectDestroyByValue(m, file_type, args[0]);
  ReleaseFileObject(m, fd, args[0]);  // an object its channel no longer holds
  return args.Answer(IntValue(0));
}

int Native__FILESeek(Machine* m) {
  NativeArgs args{m, 3};
  int fd = Descriptor(m, args[0]);
  if (fd < 0 || args.Nil(1)) return args.Answer(kNil);
  int origin = args.Nil(2) || (args.Int(2) != 0 && args.Int(2) != 1) ? SEEK_END
               : args.Int(2) == 0                                    ? SEEK_SET
                                                                     : SEEK_CUR;
  off_t position = lseek(fd, args.Int(1), origin);
  if (position > kLargestInt) position = -1;
  return args.Answer(IntValue(static_cast<int32_t>(position)));
}

int Native__FILETell(Machine* m) {
  NativeArgs args{m, 1};
  int fd = Descriptor(m, args[0]);
  return args.Answer(fd < 0 ? kNil : PositionValue(lseek(fd, 0, SEEK_CUR)));
}

int Native__FILESize(Machine* m) {
  NativeArgs args{m, 1};
  int fd = Descriptor(m, args[0]);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return args.Answer(kNil);
  return args.Answer(PositionValue(st.st_size));
}

// At most what is left of the file, so a huge count asks for no more.
int Native__FILERead(Machine* m) {
  NativeArgs args{m, 2};
  int fd = Descriptor(m, args[0]);
  if (fd < 0 || args.Nil(1) || args.Int(1) < 0) return args.Answer(kNil);
  struct stat st;
  off_t position = lseek(fd, 0, SEEK_CUR);
  size_t wanted = 0;
  if (fstat(fd, &st) == 0 && position >= 0 && st.st_size > position)
    wanted = static_cast<size_t>(std::min<off_t>(args.Int(1), st.st_size - position));
  std::vector<uint8_t> bytes(wanted);
  size_t got = 0;
  while (got < wanted) {
    ssize_t n = read(fd, bytes.data() + got, wanted - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  Kernel()->StackSetTop(m, Kernel()->StackGetTop(m) + 1);  // the count, then the file's place
  return ReturnNewString(m, bytes.data(), got);
}

int Native__GetFileNameFromP(Machine* m) { return FileNameOf(m); }
int Native__GetFileNameFromW(Machine* m) { return FileNameOf(m); }

// The name below the partition that holds the path, as the kernel finds or
// writes it there (compared exactly, letters and all).
int Native__PtoVesk(Machine* m) {
  NativeArgs args{m, 1};
  ScriptBytes given;
  if (!StringBytes(m, args[0], &given) || given.length >= 1023) return args.Answer(kNil);
  char path[kPathTextSize];
  StringText(m, args[0], path, sizeof path);
  for (char* c = path; *c != 0; c++)
    if (*c == '\\') *c = '/';
  const char* name = PackPathName(path);
  if (name == nullptr) return args.Answer(kNil);
  return ReturnNewString(m, reinterpret_cast<const uint8_t*>(name), std::strlen(name));
}
