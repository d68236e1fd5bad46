// KorvoSrv: the data server run by the service manager (systemd). The server's
// objects, configuration "KorvoServer.cfg" and logs are the KorvoServer
// program's; this unit adds the service shell around them: the service
// object with its start and stop handlers, the shutdown hook the
// administration's Shutdown calls, the state datagrams to an indicator that
// may listen, the main block, and the unit file that --install writes.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace korvo {

class TKorvoServer;
class TMessageQueue;

inline constexpr const char* KorvoServiceName = "KorvoServerService";
inline constexpr const char* KorvoServiceDisplayName = "Сервер данных Korvo";
// The indicator listens on this abstract Unix socket name.
inline constexpr const char* ServerIndicatorSocket = "@Korvo.Server.Indicator";
inline constexpr const char* ServerIndicatorMessage = "MSG:Korvo.Server.Indicator";

// The service: its handlers run on any thread and only post or send.
class TKorvoServerService {
public:
    explicit TKorvoServerService(TMessageQueue& queue) : queue_(queue) {}

    // Sends the state to the indicator; false when nobody listens.
    bool Indicate(int32_t state);
    // Start handler: the indicator hears 1, then "READY=1" to the service manager.
    void ServiceStart();
    // Stop handler (SIGTERM, SIGINT): the indicator hears 0, "STOPPING=1",
    // and the run ends.
    void ServiceStop();
    // The service counts as stopped: "STOPPING=1" and the run ends.
    void ReportStopped();
    // The main thread's loop until the service stops.
    void Run(TKorvoServer& server);

private:
    TMessageQueue& queue_;
};

// The datagram Indicate sends: the message name, then state and 0 as
// little-endian Int32.
std::string ServerIndicatorDatagram(int32_t state);

// The server's shutdown hook: once the running request has answered, the
// server object stops and the service reports itself stopped.
void ServiceShutdownHook(TKorvoServer& server, TKorvoServerService& service, TMessageQueue& queue);

// The main block after InitProgConfig. Exit code: 0, also for a second copy;
// 1 when the start failed.
int RunKorvoServerService();

// The systemd unit "KorvoServerService.service" for the program at programPath.
std::string KorvoServiceUnitText(const std::string& programPath);
// $KORVO_SYSTEMD_UNIT_DIR, else /etc/systemd/system.
std::string KorvoServiceUnitFolder();
// Write (through a temporary file and a rename) or remove the unit; print
// what was done to out, a failure to err. Exit code 0, or 1 on failure.
int InstallKorvoService(const std::string& programPath, std::ostream& out, std::ostream& err);
int UninstallKorvoService(std::ostream& out, std::ostream& err);

// The whole program: "--install", "--uninstall", an unknown "--" switch
// (usage, exit 2), else the server under the service manager.
int KorvoServiceMain(int argc, char** argv);

} // namespace korvo
