// What the socket layer needs of the Windows socket interface, over POSIX
// sockets: the Windows socket error codes that the messages of the remote
// layer are keyed on, the mapping of errno to them, the network event bits,
// and the start-up and clean-up calls (nothing to do on Linux).
//
// The last socket error is errno, read through WSAGetLastError right after
// the failing call, as on Windows.
#pragma once

#include <cstdint>
#include <string>

namespace korvo {

using TSocket = int;
constexpr TSocket INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

// Windows error codes used by the socket layer.
constexpr int32_t ERROR_INVALID_HANDLE = 6;
constexpr int32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr int32_t ERROR_INVALID_PARAMETER = 87;
constexpr int32_t WSA_OPERATION_ABORTED = 995;
constexpr int32_t WSA_IO_INCOMPLETE = 996;
constexpr int32_t WSA_IO_PENDING = 997;
constexpr int32_t WSAEINTR = 10004;
constexpr int32_t WSAEBADF = 10009;
constexpr int32_t WSAEACCES = 10013;
constexpr int32_t WSAEFAULT = 10014;
constexpr int32_t WSAEINVAL = 10022;
constexpr int32_t WSAEMFILE = 10024;
constexpr int32_t WSAEWOULDBLOCK = 10035;
constexpr int32_t WSAEINPROGRESS = 10036;
constexpr int32_t WSAEALREADY = 10037;
constexpr int32_t WSAENOTSOCK = 10038;
constexpr int32_t WSAEDESTADDRREQ = 10039;
constexpr int32_t WSAEMSGSIZE = 10040;
constexpr int32_t WSAEPROTOTYPE = 10041;
constexpr int32_t WSAENOPROTOOPT = 10042;
constexpr int32_t WSAEPROTONOSUPPORT = 10043;
constexpr int32_t WSAESOCKTNOSUPPORT = 10044;
constexpr int32_t WSAEOPNOTSUPP = 10045;
constexpr int32_t WSAEPFNOSUPPORT = 10046;
constexpr int32_t WSAEAFNOSUPPORT = 10047;
constexpr int32_t WSAEADDRINUSE = 10048;
constexpr int32_t WSAEADDRNOTAVAIL = 10049;
constexpr int32_t WSAENETDOWN = 10050;
constexpr int32_t WSAENETUNREACH = 10051;
constexpr int32_t WSAENETRESET = 10052;
constexpr int32_t WSAECONNABORTED = 10053;
constexpr int32_t WSAECONNRESET = 10054;
constexpr int32_t WSAENOBUFS = 10055;
constexpr int32_t WSAEISCONN = 10056;
constexpr int32_t WSAENOTCONN = 10057;
constexpr int32_t WSAESHUTDOWN = 10058;
constexpr int32_t WSAETIMEDOUT = 10060;
constexpr int32_t WSAECONNREFUSED = 10061;
constexpr int32_t WSAEHOSTDOWN = 10064;
constexpr int32_t WSAEHOSTUNREACH = 10065;
constexpr int32_t WSAEPROCLIM = 10067;
constexpr int32_t WSASYSNOTREADY = 10091;
constexpr int32_t WSAVERNOTSUPPORTED = 10092;
constexpr int32_t WSANOTINITIALISED = 10093;
constexpr int32_t WSAEDISCON = 10101;
constexpr int32_t WSASYSCALLFAILURE = 10107;
constexpr int32_t WSATYPE_NOT_FOUND = 10109;
constexpr int32_t WSAHOST_NOT_FOUND = 11001;
constexpr int32_t WSATRY_AGAIN = 11002;
constexpr int32_t WSANO_RECOVERY = 11003;
constexpr int32_t WSANO_DATA = 11004;

// Network event bits of a socket.
constexpr uint32_t FD_READ = 0x01;
constexpr uint32_t FD_WRITE = 0x02;
constexpr uint32_t FD_OOB = 0x04;
constexpr uint32_t FD_ACCEPT = 0x08;
constexpr uint32_t FD_CONNECT = 0x10;
constexpr uint32_t FD_CLOSE = 0x20;

// The Windows socket code of an errno value; errno values without a
// counterpart give WSASYSCALLFAILURE, 0 gives 0.
int32_t WSAErrorFromErrno(int error) noexcept;
// The code of the last failing socket call of this thread (errno, mapped).
int32_t WSAGetLastError() noexcept;
// The system's text for a Windows socket code (the text of the errno it maps
// from), "Unknown error <code>" for a code without one.
std::string SysSocketErrorMessage(int32_t code);

// Nothing to start or clean up on Linux: both answer 0. Version 2.2 is the word 514.
int WSAStartup(uint16_t version) noexcept;
int WSACleanup() noexcept;

} // namespace korvo
