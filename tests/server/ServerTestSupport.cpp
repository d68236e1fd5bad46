#include "ServerTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace korvo::test {

using namespace std::chrono_literals;

bool PumpUntil(TMessageQueue& queue, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        queue.WaitAndProcess(5ms);
    }
    return true;
}

std::string Int32Bytes(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

std::string HeaderBytes(int32_t kind, int32_t sequence, int32_t receiver, int32_t command, int32_t length) {
    return Int32Bytes(kind) + Int32Bytes(sequence) + Int32Bytes(receiver) + Int32Bytes(command) +
           Int32Bytes(length);
}

std::string PacketBytes(int32_t kind, int32_t sequence, int32_t receiver, int32_t command, std::string_view body) {
    return HeaderBytes(kind, sequence, receiver, command, static_cast<int32_t>(body.size())) + std::string(body);
}

std::string Signed(char sign, int32_t number) {
    std::string text(1, sign);
    text += std::to_string(number);
    return text;
}

std::string Describe(const RawPacket& p) {
    return std::to_string(p.Kind) + " " + std::to_string(p.Sequence) + " " + std::to_string(p.Receiver) + " " +
           std::to_string(p.Command) + " " + p.Body;
}

namespace {

int32_t ReadInt32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(bytes[at + size_t(i)]);
    return static_cast<int32_t>(v);
}

} // namespace

RawClient::RawClient(TMessageQueue& queue, int port) : queue_(queue) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error(std::string("connect failed: ") + std::strerror(errno));
}

RawClient::~RawClient() {
    Close();
}

void RawClient::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

int RawClient::LocalPort() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

void RawClient::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("send failed: ") + std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
}

bool RawClient::Fill() {
    char chunk[65536];
    for (;;) {
        const ssize_t got = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0) {
            buffer_.append(chunk, static_cast<size_t>(got));
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closed_ = true;
        return !closed_;
    }
}

RawPacket RawClient::Read() {
    const auto complete = [this] {
        return buffer_.size() >= 20 && buffer_.size() >= 20 + static_cast<size_t>(ReadInt32(buffer_, 16));
    };
    if (!PumpUntil(queue_, [&] {
            Fill();
            return complete() || closed_;
        }))
        throw std::runtime_error("no packet within the time-out");
    if (!complete()) throw std::runtime_error("the server closed the connection");
    RawPacket p{ReadInt32(buffer_, 0), ReadInt32(buffer_, 4), ReadInt32(buffer_, 8), ReadInt32(buffer_, 12),
                buffer_.substr(20, static_cast<size_t>(ReadInt32(buffer_, 16)))};
    buffer_.erase(0, 20 + p.Body.size());
    return p;
}

bool RawClient::WaitClosed() {
    return PumpUntil(queue_, [this] {
        Fill();
        return closed_;
    });
}

} // namespace korvo::test
