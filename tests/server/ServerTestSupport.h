// Helpers of the server tests: the owner queue pumped by hand until a
// condition holds, and a raw loopback client that writes packets built by
// hand (remote/WirePackets.h of the remote tests) and parses what comes back
// the same way, independently of the code under test.
// Every wait pumps the queue (the server answers only while it is pumped) and
// has a generous time-out, so a broken exchange fails instead of hanging.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MessageQueue.h"
#include "remote/WirePackets.h"

namespace korvo::test {

// Pumps queue until done holds; false after the time-out.
bool PumpUntil(TMessageQueue& queue, const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The first IPv4 address of this machine outside 127.0.0.0/8; none when it has none.
std::optional<in_addr> NonLoopbackAddress();

// sign followed by the number ("+3", "-1"): connection events in the logs of the tests.
std::string Signed(char sign, int32_t number);
// The "+n" events of such a log: a late "-n" of an earlier connection is no new one.
size_t ConnectEvents(const std::vector<std::string>& events);
// "kind sequence receiver command body" for comparisons.
std::string Describe(const RawPacket& packet);

class RawClient {
public:
    // Connects to 127.0.0.1:port, or host:port (blocking connect; the kernel accepts).
    RawClient(TMessageQueue& queue, int port);
    RawClient(TMessageQueue& queue, int port, in_addr host);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void Write(std::string_view bytes);
    void Send(int32_t kind, int32_t sequence, int32_t receiver = 0, int32_t command = 0,
              std::string_view body = {}) {
        Write(PacketBytes(kind, sequence, receiver, command, body));
    }
    // The next packet, pumping the queue meanwhile; throws std::runtime_error
    // on a time-out or when the server closed.
    RawPacket Read();
    // Pumps until the server has closed the connection (true) or the time-out.
    bool WaitClosed();
    // Whether the server has closed the connection, reading what came without waiting.
    bool PeerClosed() { return !Fill(); }
    // Closes the client's socket.
    void Close();
    int LocalPort() const;

private:
    // Reads what is there without blocking; false once the peer closed.
    bool Fill();

    TMessageQueue& queue_;
    int fd_ = -1;
    std::string buffer_;
    bool closed_ = false;
};

// The answer of request sequence, read by hand: the chunks' bodies, then
// "end" for kind 4 or "error: <text>" for kind 5 (text in UTF-8).
std::vector<std::string> ReadOrbAnswer(RawClient& client, int32_t sequence);
// Sends a request (kind 2) and reads its answer as ReadOrbAnswer does.
std::vector<std::string> CallOrb(RawClient& client, int32_t sequence, int32_t receiver, int32_t command,
                                 std::string_view body = {});

} // namespace korvo::test
