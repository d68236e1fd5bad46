// errno -> Windows socket code mapping, one table read both ways.
#include "platform/WinSock.h"

#include <cerrno>
#include <cstring>
#include <iterator>

namespace korvo {

namespace {

// Translates errno values to Windows socket codes and back through one table scanned from the top.
// A search by errno yields the code to report, and a search by code yields the errno whose system
// text is shown. Row order matters in the second direction, where several errno values share a
// code: EACCES stands before EPERM, so WSAEACCES reads as the EACCES text.
struct ErrnoCode {
    int error;
    int32_t code;
};

// The first row of a code is the errno it maps back to for its text.
constexpr ErrnoCode kErrnoCodes[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAEBADF},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EWOULDBLOCK, WSAEWOULDBLOCK},
    {EAGAIN, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEINPROGRESS},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EPFNOSUPPORT, WSAEPFNOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {EPIPE, WSAESHUTDOWN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
};

} // namespace

int32_t WSAErrorFromErrno(int error) noexcept {
    // No row holds 0, so without this test success would come out as WSASYSCALLFAILURE.
    if (error == 0) return 0;
    for (const ErrnoCode& row : kErrnoCodes)
        if (row.error == error) return row.code;
    return WSASYSCALLFAILURE;
}

int32_t WSAGetLastError() noexcept {
    return WSAErrorFromErrno(errno);
}

std::string SysSocketErrorMessage(int32_t code) {
    for (const ErrnoCode& row : kErrnoCodes)
        if (row.code == code) return std::strerror(row.error);
    // Codes without a row end here, among them WSAHOST_NOT_FOUND (11001) and 0, which reads
    // "Unknown error 0".
    return "Unknown error " + std::to_string(code);
}

// Takes whatever version is asked for and keeps no count of calls.
int WSAStartup(uint16_t) noexcept {
    return 0;
}
int WSACleanup() noexcept {
    return 0;
}

} // namespace korvo
