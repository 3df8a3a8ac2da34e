// Winsock error numbers: the only error codes the sockets group reports.
#pragma once

constexpr int kSockErrBase = 10000;
constexpr int kSockErrInterrupted = 10004;
constexpr int kSockErrBadHandle = 10009;
constexpr int kSockErrAccess = 10013;
constexpr int kSockErrFault = 10014;
constexpr int kSockErrInvalid = 10022;
constexpr int kSockErrTooManyOpen = 10024;
constexpr int kSockErrWouldBlock = 10035;
constexpr int kSockErrAlready = 10037;
constexpr int kSockErrNotSocket = 10038;
constexpr int kSockErrDestinationRequired = 10039;
constexpr int kSockErrMessageSize = 10040;
constexpr int kSockErrProtocolType = 10041;
constexpr int kSockErrProtocolOption = 10042;
constexpr int kSockErrProtocolNotSupported = 10043;
constexpr int kSockErrNotSupported = 10045;
constexpr int kSockErrFamilyNotSupported = 10047;
constexpr int kSockErrAddressInUse = 10048;
constexpr int kSockErrAddressNotAvailable = 10049;
constexpr int kSockErrNetworkDown = 10050;
constexpr int kSockErrNetworkUnreachable = 10051;
constexpr int kSockErrNetworkReset = 10052;
constexpr int kSockErrConnectionAborted = 10053;
constexpr int kSockErrConnectionReset = 10054;
constexpr int kSockErrNoBuffers = 10055;
constexpr int kSockErrConnected = 10056;
constexpr int kSockErrNotConnected = 10057;
constexpr int kSockErrShutDown = 10058;
constexpr int kSockErrTimedOut = 10060;
constexpr int kSockErrConnectionRefused = 10061;
constexpr int kSockErrHostDown = 10064;
constexpr int kSockErrHostUnreachable = 10065;
// Name look-ups.
constexpr int kSockErrHostNotFound = 11001;
constexpr int kSockErrTryAgain = 11002;
constexpr int kSockErrNoRecovery = 11003;
constexpr int kSockErrNoData = 11004;

// The Winsock code for a POSIX errno value.
int SockErrorFromErrno(int err);
// The Winsock code for a getaddrinfo/getnameinfo result (EAI_*).
int SockErrorFromLookup(int eai);
// The system's message text for a Winsock code, or nullptr when it has none.
const char* SockErrorText(int code);
