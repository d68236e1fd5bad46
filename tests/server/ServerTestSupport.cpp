/*
 * Turns a message queue by hand until a condition holds, and on top of that runs a packet client
 * over a plain socket. The client sends with blocking calls but collects replies without waiting,
 * appending them to a buffer from which Read cuts one packet at a time by the body length in its
 * 20-byte header. Once the peer closes, a flag stays set, yet complete packets already buffered
 * can still be read. The answer helpers gather the packets of one request into a list of texts.
 */
#include "ServerTestSupport.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/CodePages.h"
#include "server/SimpleNetServer.h"

namespace korvo::test {

using namespace std::chrono_literals;

bool PumpUntil(TMessageQueue& queue, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so one that already holds returns true without
    // pumping, and one met by the last pump still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        queue.WaitAndProcess(5ms);
    }
    return true;
}

std::optional<in_addr> NonLoopbackAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::optional<in_addr> found;
    // An interface may have a null address, hence the test before its family is read. The address
    // is copied out because freeifaddrs releases the list.
    for (const ifaddrs* a = list; a && !found; a = a->ifa_next)
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) {
            const in_addr address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
            if (!IsLoopbackAddress(address)) found = address;
        }
    freeifaddrs(list);
    return found;
}

std::string Signed(char sign, int32_t number) {
    std::string text(1, sign);
    text += std::to_string(number);
    return text;
}

size_t ConnectEvents(const std::vector<std::string>& events) {
    // An empty text is not counted: e[0] of an empty std::string is the null character.
    return size_t(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e[0] == '+'; }));
}

std::string Describe(const RawPacket& p) {
    return std::to_string(p.Kind) + " " + std::to_string(p.Sequence) + " " + std::to_string(p.Receiver) + " " +
           std::to_string(p.Command) + " " + p.Body;
}

RawClient::RawClient(TMessageQueue& queue, int port) : RawClient(queue, port, in_addr{htonl(INADDR_LOOPBACK)}) {}

RawClient::RawClient(TMessageQueue& queue, int port, in_addr host) : queue_(queue) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = host;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error(std::string("connect failed: ") + std::strerror(errno));
}

RawClient::~RawClient() {
    Close();
}

void RawClient::Close() {
    // Resetting the descriptor to -1 lets the destructor run after an explicit Close without
    // closing a number the system may have reused.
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
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test program. A partial send drops what went out and loops
        // for the rest.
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
        // errno counts only when recv returned -1. "Nothing there yet" and an interrupted call
        // leave the connection open; a return of 0 or another error marks it closed for good.
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closed_ = true;
        return !closed_;
    }
}

RawPacket RawClient::Read() {
    // The length at offset 16 covers the body alone: with a body of 4 bytes, 24 must have arrived.
    // The size test comes first, so the length is not read from a short buffer.
    const auto complete = [this] {
        return buffer_.size() >= 20 && buffer_.size() >= 20 + static_cast<size_t>(Int32At(&buffer_[16]));
    };
    if (!PumpUntil(queue_, [&] {
            Fill();
            return complete() || closed_;
        }))
        throw std::runtime_error("no packet within the time-out");
    // Completeness decides, not the closed flag, so a packet that arrived just before the close is
    // still returned.
    if (!complete()) throw std::runtime_error("the server closed the connection");
    RawPacket p = ParseHeader(buffer_.data());
    p.Body = buffer_.substr(20, static_cast<size_t>(Int32At(&buffer_[16])));
    // Bytes after this packet stay in the buffer and begin the next one.
    buffer_.erase(0, 20 + p.Body.size());
    return p;
}

bool RawClient::WaitClosed() {
    return PumpUntil(queue_, [this] {
        Fill();
        return closed_;
    });
}

std::vector<std::string> ReadOrbAnswer(RawClient& client, int32_t sequence) {
    std::vector<std::string> answer;
    for (;;) {
        const RawPacket p = client.Read();
        EXPECT_EQ(p.Sequence, sequence);
        EXPECT_EQ(p.Receiver, 0);
        EXPECT_EQ(p.Command, 0);
        if (p.Kind == 3) {
            answer.push_back(p.Body);
            continue;
        }
        // A kind other than 3 or 4 ends the answer as an error text, a notification of kind 1
        // included, so this reader suits exchanges in which none arrives.
        answer.push_back(p.Kind == 4 ? "end" : "error: " + Cp1251ToUtf8(p.Body));
        return answer;
    }
}

std::vector<std::string> CallOrb(RawClient& client, int32_t sequence, int32_t receiver, int32_t command,
                                 std::string_view body) {
    client.Send(2, sequence, receiver, command, body);
    return ReadOrbAnswer(client, sequence);
}

} // namespace korvo::test
