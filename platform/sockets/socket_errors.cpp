/*
 * Maps errno values and resolver results to Winsock codes, and a code back to a message. Unlisted
 * values fall to a general code in each switch. SockErrorText has no table of its own: it tries
 * errno values through SockErrorFromErrno, so a change to that switch can also change the text
 * shown for a code.
 */
#include "platform/sockets/socket_errors.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

// Several errno values share one code, so the mapping cannot be undone exactly. EWOULDBLOCK has no
// case because on Linux it equals EAGAIN, and a repeated label would not compile.
int SockErrorFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case EINTR: return kSockErrInterrupted;
    case EBADF: return kSockErrBadHandle;
    case EACCES:
    case EPERM: return kSockErrAccess;
    case EFAULT: return kSockErrFault;
    case EINVAL: return kSockErrInvalid;
    case EMFILE:
    case ENFILE: return kSockErrTooManyOpen;
    // A non-blocking connect under way reads as would-block, as in Winsock.
    case EAGAIN:
    case EINPROGRESS: return kSockErrWouldBlock;
    case EALREADY: return kSockErrAlready;
    case ENOTSOCK: return kSockErrNotSocket;
    case EDESTADDRREQ: return kSockErrDestinationRequired;
    case EMSGSIZE: return kSockErrMessageSize;
    case EPROTOTYPE: return kSockErrProtocolType;
    case ENOPROTOOPT: return kSockErrProtocolOption;
    case EPROTONOSUPPORT: return kSockErrProtocolNotSupported;
    case EOPNOTSUPP: return kSockErrNotSupported;
    case EAFNOSUPPORT: return kSockErrFamilyNotSupported;
    case EADDRINUSE: return kSockErrAddressInUse;
    case EADDRNOTAVAIL: return kSockErrAddressNotAvailable;
    case ENETDOWN: return kSockErrNetworkDown;
    case ENETUNREACH: return kSockErrNetworkUnreachable;
    case ENETRESET: return kSockErrNetworkReset;
    case ECONNABORTED: return kSockErrConnectionAborted;
    // Writing to a connection the peer has dropped.
    case EPIPE:
    case ECONNRESET: return kSockErrConnectionReset;
    case ENOBUFS:
    case ENOMEM: return kSockErrNoBuffers;
    case EISCONN: return kSockErrConnected;
    case ENOTCONN: return kSockErrNotConnected;
    case ESHUTDOWN: return kSockErrShutDown;
    case ETIMEDOUT: return kSockErrTimedOut;
    case ECONNREFUSED: return kSockErrConnectionRefused;
    case EHOSTDOWN: return kSockErrHostDown;
    case EHOSTUNREACH: return kSockErrHostUnreachable;
    // An errno without a case, such as ENOENT, reads as 10022.
    default: return kSockErrInvalid;
  }
}

int SockErrorFromLookup(int eai) {
  switch (eai) {
    case 0: return 0;
    case EAI_AGAIN: return kSockErrTryAgain;
    // The name is known but has no address of the family asked for, unlike EAI_NONAME, where the
    // name itself is not found.
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return kSockErrNoData;
    case EAI_NONAME: return kSockErrHostNotFound;
    case EAI_MEMORY: return kSockErrNoBuffers;
    // The cause is in errno, so this function must be called before anything else can change it.
    case EAI_SYSTEM: return SockErrorFromErrno(errno);
    default: return kSockErrNoRecovery;
  }
}

const char* SockErrorText(int code) {
  // The system's text of the first errno value that maps to the code; every
  // unknown errno maps to the invalid-argument code.
  if (code == kSockErrInvalid) return std::strerror(EINVAL);
  // The lowest errno wins when several share a code: 10013 gives the text of EPERM (1), not of
  // EACCES (13). The invalid-argument code is handled before the loop because ENOENT (2) would be
  // its first match.
  for (int err = 1; err < 256; err++)
    if (SockErrorFromErrno(err) == code) return std::strerror(err);
  // The look-up codes 11001 to 11004 end here, since no errno maps to them, and so does 0.
  return nullptr;
}
