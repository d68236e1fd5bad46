// The main block of the data server program KorvoServer: the configuration's
// log path, the single-instance guard keyed by the port, Start, the loop
// until a quit request (the administration's Shutdown, the tray menu,
// SIGTERM or SIGINT), Stop and the closing log line. The loop belongs to a
// shell: headless here on the main thread's message queue, or the tray of
// the Qt build (serverui), which pumps the same queue. Every request runs on
// the main thread either way.
//
// With $NOTIFY_SOCKET set the program sends "READY=1" once the port listens
// and "STOPPING=1" when the loop ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>


namespace korvo {

class TKorvoServer;
class TMessageQueue;
class TProgConfig;

inline constexpr const char* ServerStartedText = "Запуск сервера";
inline constexpr const char* ServerEndedText = "Завершение работы сервера";
inline constexpr const char* SecondServerCopyText = "Попытка запуска второй копии сервера данных";
inline constexpr const char* ServerSyncObjectErrorText = "Ошибка создания объекта синхронизации, код %d";
inline constexpr const char* ServerProgramTitle = "Сервер данных Korvo";
inline constexpr const char* ServerMutexPrefix = "Zendrax.KorvoServerMutex";

// How the started server waits for its end.
class TKorvoServerShell {
public:
    virtual ~TKorvoServerShell() = default;
    // Runs the loop for the started server until Quit (also when Quit came first).
    virtual void Run(TKorvoServer& server) = 0;
    // From any thread.
    virtual void Quit() = 0;
};

// The loop of TMessageQueue::Run; an exception of a request is logged with
// "Application.OnException" and the loop goes on.
class THeadlessServerShell : public TKorvoServerShell {
public:
    explicit THeadlessServerShell(TMessageQueue& queue) : queue_(queue) {}
    void Run(TKorvoServer& server) override;
    void Quit() override;

private:
    TMessageQueue& queue_;
};

// Makes the shell once the program knows it runs (nullptr: headless).
using TServerShellFactory = std::function<std::unique_ptr<TKorvoServerShell>(TMessageQueue& queue)>;

// Sets the error log's file from "log-file" (default the common folder's
// "KorvoServer.Err") and reads the port, in one update bracket.
int32_t PrepareServerLogAndPort(TProgConfig& config);

// The program's main block after InitProgConfig. Exit code: 0, also for a
// second copy; 1 when the start failed.
int RunKorvoServerProgram(const TServerShellFactory& makeShell);

// Starts "KorvoServerAdmin localhost:<port>" from the program's own folder;
// failures are not reported.
void StartAdministration(int32_t port);

} // namespace korvo
