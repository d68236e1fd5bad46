// The scripted loopback server of the transport tests, over plain POSIX sockets.
#include "ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace korvo::test {

namespace {

// Limits each single wait, not the whole script: every wait for more bytes starts a new ten
// seconds.
constexpr int kTimeoutMs = 10000;

// A closed or shut-down socket also ends the wait, so the accept or recv that follows has to tell
// data from an end.
void WaitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    int r;
    do
        r = poll(&p, 1, kTimeoutMs);
    while (r < 0 && errno == EINTR);
    if (r == 0) throw std::runtime_error("timed out waiting for the client");
    if (r < 0) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
}

} // namespace

ScriptedServer::ScriptedServer(Script script) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port was left at zero, so bind picks a free one and getsockname writes it back into
    // address. Listening starts before the thread does, so a client may connect at once and wait
    // in the backlog.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, script = std::move(script)] { Run(script); });
}

ScriptedServer::~ScriptedServer() {
    if (thread_.joinable()) {
        // Wake a script that still waits; it ends with a failure nobody reads.
        shutdown(listener_, SHUT_RDWR);
        if (const int c = connection_.load(); c >= 0) shutdown(c, SHUT_RDWR);
        thread_.join();
    }
    // The script thread has ended by now, so no descriptor is closed while it still polls it.
    Close();
    close(listener_);
}

std::string ScriptedServer::Join() {
    // Joining before the read means failure_ needs no lock; a second call returns the same text.
    if (thread_.joinable()) thread_.join();
    return failure_;
}

// An exception leaving the thread would end the process, so it is kept as text for Join.
void ScriptedServer::Run(const Script& script) {
    try {
        WaitReadable(listener_);
        connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection_.load() < 0) throw std::runtime_error(std::string("accept: ") + std::strerror(errno));
        script(*this);
    } catch (const std::exception& e) {
        failure_ = e.what();
    }
}

// TCP may split a packet anywhere: a 20-byte header can come as 8 bytes and then 12.
void ScriptedServer::ReadExactly(char* buffer, size_t count) {
    while (count > 0) {
        WaitReadable(connection_);
        const ssize_t got = recv(connection_, buffer, count, 0);
        // AnsweringServer compares this text to recognise a normal end, so both must change
        // together.
        if (got == 0) throw std::runtime_error("the client closed the connection");
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("recv: ") + std::strerror(errno));
        }
        buffer += got;
        count -= static_cast<size_t>(got);
    }
}

RawPacket ScriptedServer::ReadPacket() {
    char header[20];
    ReadExactly(header, sizeof header);
    RawPacket packet = ParseHeader(header);
    const int32_t length = Int32At(header + 16);
    // Checked before the resize, where a negative length would become a huge size; the limit is 64
    // MiB.
    if (length < 0 || length > (64 << 20)) throw std::runtime_error("bad length " + std::to_string(length));
    packet.Body.resize(static_cast<size_t>(length));
    ReadExactly(packet.Body.data(), packet.Body.size());
    return packet;
}

void ScriptedServer::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE and end the
        // test process instead of failing here.
        const ssize_t sent = send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("send: ") + std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
}

void ScriptedServer::WaitForPeerClose() {
    char byte;
    for (;;) {
        WaitReadable(connection_);
        const ssize_t got = recv(connection_, &byte, 1, 0);
        if (got < 0 && errno == EINTR) continue;
        // A reset counts as a close too.
        if (got == 0 || (got < 0 && errno == ECONNRESET)) {
            Close();
            return;
        }
        if (got < 0) throw std::runtime_error(std::string("recv: ") + std::strerror(errno));
        throw std::runtime_error("unexpected bytes before the close");
    }
}

void ScriptedServer::Close() {
    // The exchange lets one caller alone take the descriptor, so repeated calls do nothing.
    if (const int c = connection_.exchange(-1); c >= 0) close(c);
}

} // namespace korvo::test
