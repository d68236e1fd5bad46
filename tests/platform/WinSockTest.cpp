/*
 * Checks the translation of errno values into Windows socket codes, directly and through the
 * last-error call, and the message texts of such codes.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/WinSock.h"

namespace korvo {
namespace {

TEST(WinSock, ErrnoMapsToWindowsSocketCodes) {
    const struct {
        int error;
        int32_t code;
    } cases[] = {
        {0, 0},
        {ECONNREFUSED, WSAECONNREFUSED},
        {EADDRINUSE, WSAEADDRINUSE},
        {ECONNRESET, WSAECONNRESET},
        {EAGAIN, WSAEWOULDBLOCK},
        {ETIMEDOUT, WSAETIMEDOUT},
        {EHOSTUNREACH, WSAEHOSTUNREACH},
        {EMFILE, WSAEMFILE},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EPIPE, WSAESHUTDOWN},
        {EROFS, WSASYSCALLFAILURE}, // no counterpart
    };
    // A mismatch doesn't stop the loop, so the streamed errno tells which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(WSAErrorFromErrno(c.error), c.code) << c.error;
    // Set right before the call, since a library call in between could overwrite errno.
    errno = ENOTCONN;
    EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
}

TEST(WinSock, MessagesOfCodes) {
    EXPECT_EQ(SysSocketErrorMessage(WSAECONNREFUSED), "Connection refused");
    EXPECT_EQ(SysSocketErrorMessage(42), "Unknown error 42");
    EXPECT_EQ(WSAStartup(514), 0);
    EXPECT_EQ(WSACleanup(), 0);
}

} // namespace
} // namespace korvo
