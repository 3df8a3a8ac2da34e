#include "platform/sockets/sockets.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>

#include "platform/sockets/socket_owner.h"

namespace {

thread_local int t_last_error = 0;

enum class Phase { kIdle, kListening, kConnecting, kConnected };

struct SockState {
  int fd;
  SockType type;
  Phase phase = Phase::kIdle;
  bool nonblocking = false;
  WndHandle window = 0;
  uint32_t message = 0;
  uint32_t events = 0;  // the mask asked for; 0: no events
  bool read_armed = false;
  bool accept_armed = false;
  bool write_armed = false;
  bool finished = false;  // closed or failed to connect: nothing more to signal
  bool watched = false;   // the loop watches the descriptor
  uint32_t interest = 0;  // the events the loop watches it for
};

constexpr Sock kSockMask = (1 << 30) - 1;

struct Table {
  std::unordered_map<Sock, SockState> sockets;  // element references stay valid
  Sock last = 0;
  // The socket found last and its state, until it is closed: a channel's
  // message finds the same one three times.
  Sock found = 0;
  SockState* found_state = nullptr;
};

Table& TheTable() {
  static Table* table = new Table;
  return *table;
}

int Fail(int error) {
  t_last_error = error;
  return -1;
}

int FailErrno() { return Fail(SockErrorFromErrno(errno)); }

// The state of s, or null.
SockState* Lookup(Sock s) {
  Table& t = TheTable();
  if (s == t.found && s != 0) return t.found_state;
  auto it = t.sockets.find(s);
  if (it == t.sockets.end()) return nullptr;
  t.found = s;
  t.found_state = &it->second;
  return t.found_state;
}

SockState* Find(Sock s) {
  SockState* st = Lookup(s);
  if (st == nullptr) t_last_error = kSockErrNotSocket;
  return st;
}

Sock Enter(const SockState& state) {
  Table& t = TheTable();
  // A fresh number each time, so late events of a closed socket name no other.
  Sock s = t.last;
  do s = (s + 1) & kSockMask;
  while (s == 0 || t.sockets.count(s) != 0);
  t.last = s;
  t.sockets.emplace(s, state);
  return s;
}

sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  a.sin_port = htons(port);
  return a;
}

void ReadAddress(const sockaddr_in& a, uint32_t* address, uint16_t* port) {
  if (address != nullptr) *address = a.sin_addr.s_addr;
  if (port != nullptr) *port = ntohs(a.sin_port);
}

int PendingError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 ? err : errno;
}

void Signal(Sock s, const SockState& st, uint32_t event, int error) {
  if (st.events & event) WndPost(st.window, st.message, static_cast<uintptr_t>(s), SockEventParam(event, error));
}

void OnReady(int fd, uint32_t ready, uintptr_t context);

// The epoll events the armed events want; false when the descriptor is not
// to be watched at all.
bool Wanted(const SockState& st, uint32_t* want) {
  *want = 0;
  bool watch = st.events != 0 && !st.finished;
  if (st.type == SockType::kDatagram) {
    if (st.read_armed && (st.events & kSockEventRead)) *want |= EPOLLIN;
    if (st.write_armed && (st.events & kSockEventWrite)) *want |= EPOLLOUT;
    return watch;
  }
  switch (st.phase) {
    case Phase::kIdle: return false;  // an unconnected stream socket polls as hung up
    case Phase::kListening:
      if (st.accept_armed && (st.events & kSockEventAccept)) *want = EPOLLIN;
      break;
    case Phase::kConnecting: *want = EPOLLOUT; break;
    case Phase::kConnected:
      // The close waits behind unread data, so it is watched with read.
      if (st.read_armed || !(st.events & kSockEventRead)) {
        if (st.events & kSockEventRead) *want |= EPOLLIN;
        if (st.events & kSockEventClose) *want |= EPOLLRDHUP;
      }
      if (st.write_armed && (st.events & kSockEventWrite)) *want |= EPOLLOUT;
      break;
  }
  return watch;
}

// Level-triggered interest follows the armed events, so a signalled event
// stays quiet until its re-enabling call. It is widened at once but narrowed
// only when an event no longer wanted comes (narrow), so that a signal and
// its re-enabling call (a read event and the receive) cost no system call.
void UpdateWatch(Sock s, SockState& st, bool narrow = false) {
  uint32_t want;
  if (!Wanted(st, &want)) {
    st.watched = false;
    MsgForgetDescriptor(st.fd);
    return;
  }
  if (st.watched && !narrow && (want & ~st.interest) == 0) return;
  st.watched = MsgWatchDescriptor(st.fd, want, OnReady, static_cast<uintptr_t>(s));
  st.interest = want;
}

void ServeConnected(Sock s, SockState& st, uint32_t ready, uint32_t want) {
  if (ready & (EPOLLERR | EPOLLHUP)) {
    st.finished = true;
    Signal(s, st, kSockEventClose, SockErrorFromErrno(PendingError(st.fd)));
    return;
  }
  if ((ready & EPOLLOUT) && st.write_armed) {
    st.write_armed = false;
    Signal(s, st, kSockEventWrite, 0);
  }
  if (ready & (EPOLLIN | EPOLLRDHUP)) {
    // Readable while the end of stream is watched and has not come: data.
    bool data = (ready & EPOLLIN) && (want & EPOLLRDHUP) && !(ready & EPOLLRDHUP);
    if (!data) {
      int waiting = 0;
      if (ioctl(st.fd, FIONREAD, &waiting) != 0) waiting = 0;
      data = waiting > 0;
    }
    if (data && (st.events & kSockEventRead)) {
      st.read_armed = false;
      Signal(s, st, kSockEventRead, 0);
    } else {
      st.finished = true;  // end of stream with nothing left to read
      Signal(s, st, kSockEventClose, 0);
    }
  }
}

void OnReady(int fd, uint32_t ready, uintptr_t context) {
  Sock s = static_cast<Sock>(context);
  SockState* st = Lookup(s);
  if (st == nullptr || st->fd != fd) return;
  Phase phase = st->phase;
  // Events the interest still had but the socket no longer wants are
  // dropped, and the interest narrowed; errors and hang-ups always count.
  uint32_t want;
  Wanted(*st, &want);
  bool unwanted = (ready & ~(want | EPOLLERR | EPOLLHUP)) != 0;
  ready &= want | EPOLLERR | EPOLLHUP;
  if (st->type == SockType::kDatagram) {
    if (ready & EPOLLERR) PendingError(fd);  // reading it clears it
    if ((ready & EPOLLOUT) && st->write_armed) {
      st->write_armed = false;
      Signal(s, *st, kSockEventWrite, 0);
    }
    if ((ready & EPOLLIN) && st->read_armed) {
      st->read_armed = false;
      Signal(s, *st, kSockEventRead, 0);
    }
  } else if (st->phase == Phase::kListening) {
    if (ready & EPOLLERR) PendingError(fd);
    if ((ready & EPOLLIN) && st->accept_armed) {
      st->accept_armed = false;
      Signal(s, *st, kSockEventAccept, 0);
    }
  } else if (st->phase == Phase::kConnecting) {
    int err = PendingError(fd);
    if (err == 0) {
      st->phase = Phase::kConnected;
      st->read_armed = true;
      st->write_armed = true;
    } else {
      st->finished = true;
    }
    Signal(s, *st, kSockEventConnect, SockErrorFromErrno(err));
  } else if (st->phase == Phase::kConnected) {
    ServeConnected(s, *st, ready, want);
  }
  // A signal only disarms its event, which the interest keeps until an
  // unwanted event comes; a connection made or ended changes it now.
  if (unwanted || st->finished || st->phase != phase || !st->watched) UpdateWatch(s, *st, unwanted);
}

bool CheckBuffer(const void* bytes, int count) {
  if (count < 0 || (bytes == nullptr && count > 0)) {
    t_last_error = kSockErrFault;
    return false;
  }
  return true;
}

int Send(Sock s, const void* bytes, int count, const sockaddr_in* to) {
  SockState* st = Find(s);
  if (st == nullptr || !CheckBuffer(bytes, count)) return -1;
  // MSG_NOSIGNAL: a dropped peer gives an error, not SIGPIPE.
  ssize_t n =
      sendto(st->fd, bytes, count, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(to), to != nullptr ? sizeof *to : 0);
  if (n >= 0) return static_cast<int>(n);
  int err = errno;
  if (err == EAGAIN || err == EWOULDBLOCK) {
    st->write_armed = true;
    UpdateWatch(s, *st);
  }
  return Fail(SockErrorFromErrno(err));
}

}  // namespace

int SockLastError() { return t_last_error; }

Sock SockOpen(SockType type) {
  int fd = socket(AF_INET, (type == SockType::kStream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  if (fd < 0) return FailErrno();
  if (type == SockType::kStream) {
    // Lets a server take its port again while old connections linger, as on
    // Windows; a port another socket listens on stays busy.
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  return Enter(SockState{fd, type});
}

int SockClose(Sock s) {
  SockState* st = Find(s);
  if (st == nullptr) return -1;
  MsgForgetDescriptor(st->fd);
  close(st->fd);
  Table& t = TheTable();
  if (t.found == s) t.found = 0;
  t.sockets.erase(s);
  return 0;
}

int SockBind(Sock s, uint32_t address, uint16_t port) {
  SockState* st = Find(s);
  if (st == nullptr) return -1;
  sockaddr_in a = MakeAddress(address, port);
  if (bind(st->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return FailErrno();
  return 0;
}

const int kSockListenMax = SOMAXCONN;

int SockListen(Sock s, int backlog) {
  SockState* st = Find(s);
  if (st == nullptr) return -1;
  if (listen(st->fd, backlog) != 0) return FailErrno();
  st->phase = Phase::kListening;
  st->accept_armed = true;
  UpdateWatch(s, *st);
  return 0;
}

Sock SockAccept(Sock listener, uint32_t* address, uint16_t* port) {
  SockState* st = Find(listener);
  if (st == nullptr) return -1;
  sockaddr_in a{};
  socklen_t len = sizeof a;
  int flags = SOCK_CLOEXEC | (st->nonblocking ? SOCK_NONBLOCK : 0);
  int fd = accept4(st->fd, reinterpret_cast<sockaddr*>(&a), &len, flags);
  int err = errno;
  st->accept_armed = true;
  UpdateWatch(listener, *st);
  if (fd < 0) return Fail(SockErrorFromErrno(err));
  SockState accepted{fd, SockType::kStream, Phase::kConnected, st->nonblocking, st->window, st->message, st->events};
  accepted.read_armed = true;
  accepted.write_armed = true;
  Sock s = Enter(accepted);
  UpdateWatch(s, TheTable().sockets.at(s));
  ReadAddress(a, address, port);
  return s;
}

int SockConnect(Sock s, uint32_t address, uint16_t port) {
  SockState* st = Find(s);
  if (st == nullptr) return -1;
  sockaddr_in a = MakeAddress(address, port);
  int r = connect(st->fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (!st->nonblocking) {
    if (r != 0) return FailErrno();
    st->phase = Phase::kConnected;
    return 0;
  }
  if (r != 0 && errno != EINPROGRESS) return FailErrno();
  // Done at once or not, the outcome is reported by the connect event.
  st->phase = Phase::kConnecting;
  UpdateWatch(s, *st);
  return r == 0 ? 0 : Fail(kSockErrWouldBlock);
}

int SockSend(Sock s, const void* bytes, int count) { return Send(s, bytes, count, nullptr); }

int SockSendTo(Sock s, const void* bytes, int count, uint32_t address, uint16_t port) {
  sockaddr_in a = MakeAddress(address, port);
  return Send(s, bytes, count, &a);
}

int SockReceive(Sock s, void* buffer, int size, int flags, uint32_t* from_address, uint16_t* from_port) {
  SockState* st = Find(s);
  if (st == nullptr || !CheckBuffer(buffer, size)) return -1;
  sockaddr_in a{};
  iovec io{buffer, static_cast<size_t>(size)};
  msghdr m{};
  m.msg_name = &a;
  m.msg_namelen = sizeof a;
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  ssize_t n = recvmsg(st->fd, &m, (flags & kSockPeek) ? MSG_PEEK : 0);
  int err = errno;
  st->read_armed = true;
  // Read armed again wants its events back, which an interest that still
  // reads has kept (with the end of stream beside them).
  if (!st->watched || !(st->interest & EPOLLIN)) UpdateWatch(s, *st);
  if (n < 0) return Fail(SockErrorFromErrno(err));
  if (m.msg_namelen >= sizeof a && a.sin_family == AF_INET) ReadAddress(a, from_address, from_port);
  if (m.msg_flags & MSG_TRUNC) return Fail(kSockErrMessageSize);
  return static_cast<int>(n);
}

int SockAllowBroadcast(Sock s) {
  SockState* st = Find(s);
  if (st == nullptr) return -1;
  int on = 1;
  if (setsockopt(st->fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return FailErrno();
  return 0;
}

int SockSetTimeout(Sock s, int milliseconds) {
  SockState* st = Find(s);
  if (st == nullptr) return -1;
  if (milliseconds < 0) return Fail(kSockErrInvalid);
  timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
  // Linux bounds a blocking connect by the send time-out.
  if (setsockopt(st->fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0 ||
      setsockopt(st->fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
    return FailErrno();
  return 0;
}

int SockLocalAddress(Sock s, uint32_t* address, uint16_t* port) {
  SockState* st = Find(s);
  if (st == nullptr) return -1;
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(st->fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return FailErrno();
  ReadAddress(a, address, port);
  return 0;
}

int SockPeerAddress(Sock s, uint32_t* address, uint16_t* port) {
  SockState* st = Find(s);
  if (st == nullptr) return -1;
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getpeername(st->fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return FailErrno();
  ReadAddress(a, address, port);
  return 0;
}

bool SockPeerOwner(Sock s, uint32_t* uid) {
  uint32_t local = 0, peer = 0;
  uint16_t local_port = 0, peer_port = 0;
  if (SockLocalAddress(s, &local, &local_port) != 0 || SockPeerAddress(s, &peer, &peer_port) != 0) return false;
  return TcpSocketOwner(peer, peer_port, local, local_port, uid);
}

int SockAsyncSelect(Sock s, WndHandle window, uint32_t message, uint32_t events) {
  SockState* st = Find(s);
  if (st == nullptr) return -1;
  if (events != 0 && !WndExists(window)) return Fail(kSockErrInvalid);
  int fl = fcntl(st->fd, F_GETFL);
  if (fl < 0 || fcntl(st->fd, F_SETFL, fl | O_NONBLOCK) != 0) return FailErrno();
  st->nonblocking = true;
  st->window = window;
  st->message = message;
  st->events = events;
  st->read_armed = true;
  st->accept_armed = true;
  st->write_armed = st->type == SockType::kDatagram || st->phase == Phase::kConnected;
  UpdateWatch(s, *st);
  return 0;
}
