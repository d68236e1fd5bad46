// A loopback server for the transport tests: it accepts one connection and
// plays its side of the exchange from a script on its own thread. Packets
// are written and parsed by hand (WirePackets.h), independently of the code
// under test. Every wait has
// a generous time-out, so a broken exchange fails instead of hanging.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "WirePackets.h"

namespace korvo::test {

class ScriptedServer {
public:
    using Script = std::function<void(ScriptedServer&)>;

    // Listens on 127.0.0.1 (a free port) and runs script once a client is accepted.
    explicit ScriptedServer(Script script);
    // Unblocks and joins the script, closes the sockets.
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int Port() const { return port_; }
    // Waits for the script to end; its failure text, empty when it passed.
    std::string Join();

    // For the script (failures throw std::runtime_error).
    RawPacket ReadPacket();
    void Write(std::string_view bytes);
    void Send(int32_t kind, int32_t sequence, std::string_view body = {}, int32_t receiver = 0,
              int32_t command = 0) {
        Write(PacketBytes(kind, sequence, receiver, command, body));
    }
    // Reads until the client closes its side, then closes; bytes that still
    // come are an error.
    void WaitForPeerClose();
    void Close();

private:
    void Run(const Script& script);
    void ReadExactly(char* buffer, size_t count);

    int listener_ = -1;
    std::atomic<int> connection_{-1};
    int port_ = 0;
    std::string failure_;
    std::thread thread_;
};

} // namespace korvo::test
