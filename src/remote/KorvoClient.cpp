// Connecting to the data server, with the start of a local one.
#include "remote/KorvoClient.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <thread>

#include "platform/DynamicLibraries.h"
#include "platform/Exceptions.h"
#include "platform/Processes.h"
#include "platform/SysUtils.h"
#include "remote/KorvoServerProxy.h"

namespace korvo {
namespace {

// Opens connections to the data server and, when a local one does not answer, starts it and tries
// again until a deadline. ConnectKorvoServer builds on CreateKorvoClient, which calls
// StartLocalServer after a failed first attempt; that tries the service, then the program file.
// The program-wide connect time-out is copied into a client when it is created, so a later change
// does not reach existing clients.
const char* const ServiceUnit = "KorvoServerService.service";
const char* const ServerProgram = "KorvoServer";
constexpr std::chrono::milliseconds ServerReadyTimeout{30000};

// Tries once; the failure as an exception pointer, or nullptr on success.
std::exception_ptr TryConnect(TClientSide& client) {
    // Keeping the failure as a value lets the caller decide between a retry and rethrowing it with
    // its original type. Anything not derived from std::exception passes straight through.
    try {
        client.Connect();
        return nullptr;
    } catch (const std::exception&) {
        return std::current_exception();
    }
}

std::chrono::milliseconds& ProgramConnectTimeout() {
    static std::chrono::milliseconds timeout = DefaultConnectTimeout;
    return timeout;
}

} // namespace

std::chrono::milliseconds ClientConnectTimeout() {
    return ProgramConnectTimeout();
}

void SetClientConnectTimeout(std::chrono::milliseconds timeout) {
    // Negative values are raised to zero.
    ProgramConnectTimeout() = std::max(timeout, std::chrono::milliseconds{});
}

// ---- TKorvoClient

void TKorvoClient::Set_OnDisconnect(TClientSide::TOnServerDisconnect handler) {
    SetOnServerDisconnect(std::move(handler));
}

void TKorvoClient::Set_OnMessage(TClientSide::TOnServerMessage handler) {
    SetOnServerMessage(std::move(handler));
}

void TKorvoClient::ProcessMessages() {
    TClientSide::ProcessMessages();
}

ComPtr<IKorvoServer> TKorvoClient::CreateKorvoServer() {
    return QueryInterfaceAs<IKorvoServer>(CreateRootObject("KorvoServer", MakeProxy<TKorvoServerProxy>));
}

bool TKorvoClient::GetInterface(const IID& iid, void** object) {
    // The cast picks the IKorvoClient part of the object, whose address may differ from that of
    // the object itself.
    if (iid == IID_IKorvoClient) {
        *object = static_cast<IKorvoClient*>(this);
        return true;
    }
    return TOrbClient::GetInterface(iid, object);
}

// ---- Connecting

void CreateKorvoClient(const std::string& host, int32_t port, TPortRange localPortRange, bool keepAliveOn,
                       int32_t keepAliveTime, int32_t keepAliveInterval, bool autoStart,
                       ComPtr<IKorvoClient>& client, const TConnectHooks& hooks) {
    auto* created = new TKorvoClient();
    // Assigned before connecting, so the object has an owner if a later step throws; the caller's
    // client then holds an unconnected client.
    client = ComPtr<IKorvoClient>(static_cast<IKorvoClient*>(created));
    created->SetHost(host);
    created->SetPort(port);
    created->SetLocalPortRange(localPortRange);
    created->SetKeepAliveOn(keepAliveOn);
    // Tested before the casts, which would turn -1 into 4294967295.
    if (keepAliveTime < 0 || keepAliveInterval < 0) throw ERangeError("Range check error");
    created->SetKeepAliveTime(static_cast<uint32_t>(keepAliveTime));
    created->SetKeepAliveInterval(static_cast<uint32_t>(keepAliveInterval));
    created->SetConnectTimeout(ClientConnectTimeout());

    std::exception_ptr failure = TryConnect(*created);
    if (!failure) return;
    if (!autoStart || !IsLocalHost(host)) std::rethrow_exception(failure);
    const bool started = hooks.StartServer ? hooks.StartServer() : StartLocalServer();
    // When the start fails, the caller gets the connection error that led to it.
    if (!started) std::rethrow_exception(failure);

    // Counted from the end of the start, so time spent starting the server does not shorten the
    // retries. Now is called without a test, unlike StartServer and Sleep, and must be set.
    const auto deadline = hooks.Now() + ConnectRetryPeriod;
    for (;;) {
        if (hooks.Sleep)
            hooks.Sleep(ConnectRetryStep);
        else
            std::this_thread::sleep_for(ConnectRetryStep);
        failure = TryConnect(*created);
        if (!failure) return;
        // Tested after the attempt, so at least one retry is made, and the latest failure is the
        // one reported.
        if (hooks.Now() > deadline) std::rethrow_exception(failure);
    }
}

ComPtr<IKorvoServer> ConnectKorvoServer(const std::string& host, int32_t port, TPortRange localPortRange,
                                        bool keepAliveOn, int32_t keepAliveTime, int32_t keepAliveInterval,
                                        const TConnectHooks& hooks) {
    ComPtr<IKorvoClient> client;
    CreateKorvoClient(host, port, localPortRange, keepAliveOn, keepAliveTime, keepAliveInterval, true, client,
                      hooks);
    // The local client reference ends on return; the caller keeps only the root object.
    return client->CreateKorvoServer();
}

bool IsLocalHost(const std::string& host) {
    const std::string trimmed = Trim(host);
    return trimmed.empty() || trimmed == "localhost" || host == "127.0.0.1";
}

// ---- Starting a local server

bool StartLocalServer(const std::string& programFolder) {
    // The program file is tried only when the service could not be started.
    return StartLocalServerService() || StartLocalServerProgram(programFolder);
}

bool StartLocalServerService() {
    // Only exit code 0 counts as started. The switch keeps systemctl from waiting at a password
    // prompt.
    return RunProgramAndWait({"systemctl", "start", "--no-ask-password", ServiceUnit}) == 0;
}

bool StartLocalServerProgram(const std::string& programFolder) {
    const std::string folder = programFolder.empty() ? ProgramFolder() : programFolder;
    if (folder.empty()) return false;
    // "/opt/k" and "/opt/k/" both give "/opt/k/KorvoServer".
    const std::string path = folder + (folder.ends_with('/') ? "" : "/") + ServerProgram;
    std::error_code error;
    // With the error argument a path that can't be examined gives false instead of an exception,
    // so the original connection error is still the one reported.
    if (!std::filesystem::is_regular_file(path, error)) return false;
    // Every result but Failed counts as a start; the retries in CreateKorvoClient then show
    // whether the server answers.
    return StartDetachedProgram(path, ServerReadyTimeout) != TDetachedStart::Failed;
}

} // namespace korvo
