// The client programs' one entry point to the data server. CreateKorvoClient
// makes a connected TKorvoClient and hands it out as IKorvoClient (a local
// interface, never sent over the wire); ConnectKorvoServer goes on to the
// server's root object. When the server runs on this machine and does not
// answer, the client may start it (the service first, else the KorvoServer
// program next to ours) and then retries for ten seconds.
//
// The connection lives as long as the client object: its IKorvoClient
// references and every proxy made over it (TOrbClient).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "remote/KorvoServerTlb.h"
#include "remote/SimpleOrb.h"

namespace korvo {

// {8F1D6C2A-4B37-4E0C-9B15-2D6A7C3E5F90}
constexpr IID IID_IKorvoClient{0x8F1D6C2A, 0x4B37, 0x4E0C, {0x9B, 0x15, 0x2D, 0x6A, 0x7C, 0x3E, 0x5F, 0x90}};

struct IKorvoClient : IUnknown {
    virtual void Set_OnDisconnect(TClientSide::TOnServerDisconnect handler) = 0;
    virtual void Set_OnMessage(TClientSide::TOnServerMessage handler) = 0;
    // Serves the queued notifications now.
    virtual void ProcessMessages() = 0;
    // The server's root object ("KorvoServer").
    virtual ComPtr<IKorvoServer> CreateKorvoServer() = 0;
    // The connection is open (not ended by either side).
    virtual bool Connected() = 0;

protected:
    ~IKorvoClient() = default;
};
KORVO_INTERFACE_ID(IKorvoClient, IID_IKorvoClient);

class TKorvoClient final : public TOrbClient, public IKorvoClient {
public:
    using TOrbClient::TOrbClient;
    KORVO_FORWARD_IUNKNOWN(TOrbClient)

    void Set_OnDisconnect(TClientSide::TOnServerDisconnect handler) override;
    void Set_OnMessage(TClientSide::TOnServerMessage handler) override;
    void ProcessMessages() override;
    ComPtr<IKorvoServer> CreateKorvoServer() override;
    bool Connected() override { return TOrbClient::Connected(); }

protected:
    bool GetInterface(const IID& iid, void** object) override;
};

// The waits of the connect retries; tests put a fake clock and a starter in.
struct TConnectHooks {
    std::function<std::chrono::steady_clock::time_point()> Now = [] { return std::chrono::steady_clock::now(); };
    std::function<void(std::chrono::milliseconds)> Sleep;
    // StartLocalServer() unless set.
    std::function<bool()> StartServer;
};

// The longest wait for a server to take a connection, for every connection
// the client makes: five seconds until the program sets it (from
// ReadClientConnectTimeout); 0 leaves it to the system (about two minutes).
constexpr std::chrono::milliseconds DefaultConnectTimeout{5000};
std::chrono::milliseconds ClientConnectTimeout();
void SetClientConnectTimeout(std::chrono::milliseconds timeout);

// Step between retries and how long they go on after a local start.
constexpr std::chrono::milliseconds ConnectRetryStep{100};
constexpr std::chrono::milliseconds ConnectRetryPeriod{10000};

// Makes the client and hands it to client before connecting, so the caller
// holds it even when connecting fails. A negative keep-alive time or interval
// raises ERangeError before any attempt. When the first connect fails,
// autoStart is set, the host is local and StartLocalServer answers true, the
// connect is retried every 100 ms until ten seconds have passed, and the last
// failure is raised; otherwise the first failure passes on unchanged. Each
// connect waits at most ClientConnectTimeout (then WSAETIMEDOUT).
void CreateKorvoClient(const std::string& host, int32_t port, TPortRange localPortRange, bool keepAliveOn,
                       int32_t keepAliveTime, int32_t keepAliveInterval, bool autoStart,
                       ComPtr<IKorvoClient>& client, const TConnectHooks& hooks = {});
// CreateKorvoClient with autoStart, then the root object; the connection
// lives as long as the proxies do.
ComPtr<IKorvoServer> ConnectKorvoServer(const std::string& host, int32_t port, TPortRange localPortRange,
                                        bool keepAliveOn, int32_t keepAliveTime, int32_t keepAliveInterval,
                                        const TConnectHooks& hooks = {});

// Host with blanks trimmed is empty or "localhost", or host is "127.0.0.1";
// case-sensitive, and a host with a port is not local.
bool IsLocalHost(const std::string& host);

// StartLocalServerService, else StartLocalServerProgram.
bool StartLocalServer(const std::string& programFolder = {});
// systemctl start of "KorvoServerService.service" without asking for a
// password: true on exit code 0 (a running unit counts), false when systemctl
// or the unit is missing or the start is refused.
bool StartLocalServerService();
// The program "KorvoServer" in programFolder (the running program's folder
// when empty), no arguments, in a new session; false when it is missing or
// cannot be started. True once it is ready, has ended or 30 s passed.
bool StartLocalServerProgram(const std::string& programFolder = {});

} // namespace korvo
