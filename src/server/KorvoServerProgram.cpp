// The data server program's main block (see the header).
#include "server/KorvoServerProgram.h"

#include <exception>
#include <mutex>

#include "base/LogFiles.h"
#include "base/ProgConfigs.h"
#include "platform/DynamicLibraries.h"
#include "platform/Exceptions.h"
#include "platform/MessageQueue.h"
#include "platform/Processes.h"
#include "platform/ProgStartSync.h"
#include "platform/ServiceNotify.h"
#include "platform/SysUtils.h"
#include "platform/TerminationSignals.h"
#include "server/KorvoServerObjects.h"

namespace korvo {

namespace {

// Runs the data server process from its loaded configuration to an exit code. The main function
// builds the broker, points the error log at its file, claims a single-instance guard for the port
// and hands the main thread to a shell between Start and Stop. Quit requests can arrive before the
// shell exists, so they pass through one closure that picks the shell or the bare queue under a
// mutex. A std::exception that escapes the run is logged and makes the exit code 1.
constexpr const char* ServerProgramCompany = "Zendrax";
constexpr const char* ServerProgramProduct = "Korvo";
constexpr const char* ServerProgramName = "KorvoServer";

} // namespace

int32_t PrepareServerLogAndPort(TProgConfig& config) {
    TConfigElement* root = config.BeginUpdate();
    int32_t port = DefaultServerPort;
    try {
        std::string logFile = root->GetStr("log-file", "");
        if (logFile.empty())
            logFile = MakeLogFilePath(ServerProgramCompany, ServerProgramProduct, ServerProgramName, true, 0);
        ErrorLog().SetFileName(logFile);
        port = ReadServerPort(*root);
    } catch (...) {
        config.EndUpdate();
        throw;
    }
    config.EndUpdate();
    return port;
}

namespace {

// Start, the shell's loop, Stop; the shell goes after Stop.
void RunStartedServer(TKorvoServer& server, TKorvoServerShell& shell) {
    server.ServerObject().Start();
    // Sent only after Start has returned: when Start throws, the service manager is not told that
    // the server is ready.
    NotifyServiceManager("READY=1");
    shell.Run(server);
    NotifyServiceManager("STOPPING=1");
    server.ServerObject().Stop();
}

} // namespace

void THeadlessServerShell::Run(TKorvoServer&) {
    // A normal return of the queue's loop ends the method; after a logged exception the next pass
    // enters the same queue again.
    for (;;) {
        try {
            queue_.Run();
            return;
        } catch (const std::exception& error) {
            LogException(error, "Application.OnException");
        }
    }
}

void THeadlessServerShell::Quit() {
    queue_.Quit();
}

int RunKorvoServerProgram(const TServerShellFactory& makeShell) {
    TProgConfig* config = GlobalProgConfig();
    if (!config) {
        LogError("Main: no configuration");
        return 1;
    }
    TMessageQueue queue;
    int exitCode = 0;
    try {
        // Declared after the queue, to which it keeps a reference, so it is destroyed first.
        TKorvoServer server(*config, &queue);
        const int32_t port = PrepareServerLogAndPort(*config);
        LogError(ServerStartedText);

        std::unique_ptr<TKorvoServerShell> shell;
        // The shell is made only when the server runs; quitting before it
        // exists leaves the request on the queue, which the shell sees.
        std::mutex shellLock;
        auto quit = [&] {
            // The lock keeps the shell from being assigned or reset between the test and the call
            // of Quit.
            std::lock_guard lock(shellLock);
            if (shell)
                shell->Quit();
            else
                queue.Quit();
        };
        server.ServerObject().SetOnShutdown([&](TKorvoServer&, IUnknown*) { quit(); });
        const TTerminationSignals signals([&](int) { quit(); });

        // The port is part of the guard's name: a second server on 3060 stops here with exit code
        // 0, while one on 3061 can run beside the first.
        if (!CanStart(std::string(ServerMutexPrefix) + IntToStr(port), 0)) {
            LogError(SecondServerCopyText);
        } else {
            // A guard that could not be created is only logged, and the start goes on.
            if (const int error = CanStartError(); error != 0) LogErrorFmt(ServerSyncObjectErrorText, {error});
            try {
                {
                    // Made outside the lock, so a quit request during a slow construction does not
                    // wait but goes to the queue. A missing factory and one that returns null both
                    // lead to the headless shell.
                    std::unique_ptr<TKorvoServerShell> made = makeShell ? makeShell(queue) : nullptr;
                    if (!made) made = std::make_unique<THeadlessServerShell>(queue);
                    std::lock_guard lock(shellLock);
                    shell = std::move(made);
                }
                RunStartedServer(server, *shell);
            } catch (const std::exception& error) {
                LogException(error, "Main");
                exitCode = 1;
            }
            // Reached after a failed run too. The quit handlers are still installed here, so later
            // requests must find a null shell and fall back to the queue.
            std::lock_guard lock(shellLock);
            shell.reset();
        }
        LogError(ServerEndedText);
    } catch (const std::exception& error) {
        LogException(error, "Main");
        exitCode = 1;
    }
    return exitCode;
}

void StartAdministration(int32_t port) {
    StartProgram({ProgramFolder() + "/KorvoServerAdmin", "localhost:" + IntToStr(port)});
}

} // namespace korvo
