// Probes of this process's own TCP connections, for tests that must know how
// far the code under test has read: a connection's descriptor found by its
// two ports, and the bytes waiting unread on it. Shared by the remote and the
// server tests.
#pragma once

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <filesystem>
#include <string>

namespace korvo::test {

// The port of a local or peer address; 0 when the call fails or it is not IPv4.
template <class Query> int PortOf(int fd, Query query) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (query(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.sin_family != AF_INET) return 0;
    return ntohs(address.sin_port);
}

// The descriptor of this process's connection from localPort (0: any) to
// peerPort; -1 when there is none.
inline int ConnectionDescriptor(int localPort, int peerPort) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        if ((localPort == 0 || PortOf(fd, getsockname) == localPort) && PortOf(fd, getpeername) == peerPort)
            return fd;
    }
    return -1;
}

// The bytes received on the connection that its reader has not taken yet; -1 on failure.
inline int UnreadBytes(int fd) {
    int unread = -1;
    if (ioctl(fd, FIONREAD, &unread) != 0) return -1;
    return unread;
}

} // namespace korvo::test
