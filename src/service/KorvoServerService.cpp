// The data server under the service manager (see the header).
#include "service/KorvoServerService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <ostream>
#include <iostream>
#include <string_view>

#include "base/LogFiles.h"
#include "base/ProgConfigs.h"
#include "platform/CommandLine.h"
#include "platform/MessageQueue.h"
#include "platform/ProgStartSync.h"
#include "platform/ServiceNotify.h"
#include "platform/SysUtils.h"
#include "platform/TerminationSignals.h"
#include "server/KorvoServerObjects.h"
#include "server/KorvoServerProgram.h"

namespace korvo {

namespace {

// Runs the data server as a systemd service, and writes or removes the unit file that describes
// it. KorvoServiceMain chooses one of these jobs from the command line. Without a switch,
// RunKorvoServerService creates the queue, the server and the service object, makes sure no other
// copy holds the same port, starts the server and stays in the main loop. A termination signal or
// the shutdown callback ends that loop through ReportStopped, and the main thread then stops the
// server and reports state 0 to the indicator.
constexpr const char* KorvoServiceUnitFile = "KorvoServerService.service";
constexpr const char* KorvoServiceUsage =
    "Usage: KorvoSrv [--install | --uninstall] [-port:N] [-ConfigFilePath:DIR] [-default-database:PATH]\n";

void AppendServiceInt32(std::string& bytes, int32_t value) {
    // Converted to unsigned so that shifting is well defined for negative values too. The low byte
    // goes first: 1 becomes 01 00 00 00.
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

// One word of an ExecStart line as systemd reads it: specifiers and
// variables doubled, quoted when it holds blanks, quotes or backslashes.
std::string ServiceUnitExecWord(std::string_view word) {
    std::string escaped;
    bool quote = false;
    for (const char c : word) {
        // For example, /opt/My $x/KorvoSrv becomes "/opt/My $$x/KorvoSrv": the dollar sign is
        // doubled, and the blank causes the quotes. A single quote needs no backslash, since the
        // word is then enclosed in double quotes.
        if (c == '%' || c == '$') escaped.push_back(c);
        if (c == '"' || c == '\\') escaped.push_back('\\');
        if (c == ' ' || c == '\t' || c == '"' || c == '\\' || c == '\'') quote = true;
        escaped.push_back(c);
    }
    return quote ? '"' + escaped + '"' : escaped;
}

std::string ServiceUnitPath() {
    return (std::filesystem::path(KorvoServiceUnitFolder()) / KorvoServiceUnitFile).string();
}

// Writes text to a new temporary file beside path and renames it over path;
// on failure nothing is left and the errno is returned.
int WriteServiceUnitFile(const std::string& path, const std::string& text) {
    // The temporary file has to be in the same folder, because rename does not work across file
    // systems. mkostemp replaces the six X characters in place, so temporary then holds the real
    // name.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    size_t written = 0;
    int error = 0;
    while (written < text.size() && error == 0) {
        // write may take only a part: if 300 of 400 bytes are written, the next turn starts at 300
        // with 100 left. An interrupted call (EINTR) is simply repeated.
        const ssize_t part = write(fd, text.data() + written, text.size() - written);
        if (part < 0 && errno != EINTR) error = errno;
        if (part > 0) written += size_t(part);
    }
    // mkostemp creates the file readable by its owner only; a unit file is meant to be readable by
    // others.
    if (error == 0 && fchmod(fd, 0644) != 0) error = errno;
    // The data is forced to disk before the rename, so that after a crash the final name does not
    // refer to an incomplete file.
    if (error == 0 && fsync(fd) != 0) error = errno;
    // The descriptor is closed after a failure too, but the first error is the one returned.
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) unlink(temporary.c_str());
    return error;
}

} // namespace

// ---- the service object

std::string ServerIndicatorDatagram(int32_t state) {
    // For state 1 this gives the 26 characters of the name, then 01 00 00 00 and 00 00 00 00, 34
    // bytes in all. The string holds zero bytes, so its size counts, not a terminator.
    std::string bytes(ServerIndicatorMessage);
    AppendServiceInt32(bytes, state);
    AppendServiceInt32(bytes, 0);
    return bytes;
}

bool TKorvoServerService::Indicate(int32_t state) {
    // The callers in this unit ignore the result: a missing indicator does not disturb the
    // service.
    return SendUnixDatagram(ServerIndicatorSocket, ServerIndicatorDatagram(state));
}

void TKorvoServerService::ServiceStart() {
    Indicate(1);
    // With Type=notify systemd considers the service as starting until this message arrives, so
    // this handler is called after the server object's Start.
    NotifyServiceManager("READY=1");
}

void TKorvoServerService::ServiceStop() {
    // The server is not stopped here, as the handler may run on another thread. Ending the queue's
    // loop lets the main thread go on to the server's Stop.
    Indicate(0);
    ReportStopped();
}

void TKorvoServerService::ReportStopped() {
    NotifyServiceManager("STOPPING=1");
    queue_.Quit();
}

void TKorvoServerService::Run(TKorvoServer& server) {
    THeadlessServerShell(queue_).Run(server);
}

void ServiceShutdownHook(TKorvoServer& server, TKorvoServerService& service, TMessageQueue& queue) {
    // Stopping inside the request would close the connection that waits for
    // the answer; the queue runs this right after it.
    queue.Post([&server, &service] {
        // Stop comes first because ReportStopped ends the queue's loop. The references must still
        // be valid when the queue gets here.
        server.ServerObject().Stop();
        service.ReportStopped();
    });
}

// ---- the main block

int RunKorvoServerService() {
    TProgConfig* config = GlobalProgConfig();
    if (!config) {
        LogError("Main: no configuration");
        return 1;
    }
    // Declared outside the try block, ahead of the server and the service that refer to it, so
    // that it outlives both.
    TMessageQueue queue;
    int exitCode = 0;
    try {
        TKorvoServer server(*config, &queue);
        const int32_t port = PrepareServerLogAndPort(*config);
        LogError(ServerStartedText);
        TKorvoServerService service(queue);
        server.ServerObject().SetOnShutdown(
            [&](TKorvoServer& root, IUnknown*) { ServiceShutdownHook(root, service, queue); });

        // The name contains the port, so servers on different ports can run side by side, while a
        // second one on the same port ends with exit code 0.
        if (!CanStart(std::string(ServerMutexPrefix) + IntToStr(port), 0)) {
            LogError(SecondServerCopyText);
        } else {
            // An error of the synchronization object with a positive answer is only logged, and
            // the start goes on.
            if (const int error = CanStartError(); error != 0) LogErrorFmt(ServerSyncObjectErrorText, {error});
            // In place before Start, so that a termination signal during a long start already
            // reaches the service.
            const TTerminationSignals signals([&](int) { service.ServiceStop(); });
            try {
                server.ServerObject().Start();
                service.Indicate(1);
                service.ServiceStart();
                service.Run(server);
                server.ServerObject().Stop();
            } catch (const std::exception& error) {
                // Caught here and not only by the outer handler, so that the indicator still hears
                // 0 after a failed start.
                LogException(error, "Main");
                exitCode = 1;
            }
            service.Indicate(0);
        }
        LogError(ServerEndedText);
    } catch (const std::exception& error) {
        LogException(error, "Main");
        exitCode = 1;
    }
    return exitCode;
}

// ---- the unit file

std::string KorvoServiceUnitText(const std::string& programPath) {
    // StateDirectory=korvo makes systemd create /var/lib/korvo for the temporary user of
    // DynamicUser, and the environment variable points the server at this same folder. The two
    // have to be changed together.
    return std::string("[Unit]\n"
                       "Description=") +
           KorvoServiceDisplayName +
           "\n"
           "\n"
           "[Service]\n"
           "Type=notify\n"
           "ExecStart=" +
           ServiceUnitExecWord(programPath) +
           "\n"
           "DynamicUser=yes\n"
           "StateDirectory=korvo\n"
           "Environment=KORVO_COMMON_DATA=/var/lib/korvo\n"
           "KillSignal=SIGTERM\n";
}

std::string KorvoServiceUnitFolder() {
    const char* folder = std::getenv("KORVO_SYSTEMD_UNIT_DIR");
    return folder && *folder ? folder : "/etc/systemd/system";
}

int InstallKorvoService(const std::string& programPath, std::ostream& out, std::ostream& err) {
    const std::string path = ServiceUnitPath();
    if (const int error = WriteServiceUnitFile(path, KorvoServiceUnitText(programPath)); error != 0) {
        err << "KorvoSrv: cannot write the unit " << path << ": " << std::strerror(error) << '\n';
        return 1;
    }
    out << "Installed the service " << KorvoServiceName << ": " << path << '\n';
    return 0;
}

int UninstallKorvoService(std::ostream& out, std::ostream& err) {
    const std::string path = ServiceUnitPath();
    // A unit that is not there counts as success, so uninstalling twice returns 0 both times.
    if (unlink(path.c_str()) != 0) {
        if (errno == ENOENT) {
            out << "The service " << KorvoServiceName << " is not installed: " << path << '\n';
            return 0;
        }
        err << "KorvoSrv: cannot remove the unit " << path << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    out << "Removed the service " << KorvoServiceName << ": " << path << '\n';
    return 0;
}

int KorvoServiceMain(int argc, char** argv) {
    std::string_view action;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        // Arguments such as -port:N are not examined here; SetCommandLine gets them below.
        if (arg.substr(0, 2) != "--") continue;
        // Only one action is accepted: "--install --uninstall", or the same switch twice, prints
        // the usage and returns 2.
        if ((arg != "--install" && arg != "--uninstall") || !action.empty()) {
            std::cerr << KorvoServiceUsage;
            return 2;
        }
        action = arg;
    }
    if (action == "--install") {
        std::error_code failure;
        // The link gives the absolute path of the running program, however it was called; argv[0]
        // may be relative, which would not do for the unit's ExecStart.
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failure);
        if (failure) {
            std::cerr << "KorvoSrv: cannot find the program's own path: " << failure.message() << '\n';
            return 1;
        }
        return InstallKorvoService(program.string(), std::cout, std::cerr);
    }
    if (action == "--uninstall") return UninstallKorvoService(std::cout, std::cerr);

    SetCommandLine(argc, argv);
    // The configuration must exist before RunKorvoServerService asks for it, and is freed only
    // after that call has destroyed the server built on it.
    InitProgConfig("Zendrax", "Korvo", "KorvoServer", 3, true);
    const int exitCode = RunKorvoServerService();
    FreeGlobalProgConfig();
    return exitCode;
}

} // namespace korvo
