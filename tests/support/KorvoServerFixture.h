// The built KorvoServer as the client tests meet it: one program on a free
// loopback port (chosen by the system and held by the fixture, so no other
// program takes it meanwhile), its configuration and common data in a temporary folder,
// serving one SQLite GIS database that it creates there at its first start
// (through "EnsureDb").
// Start, Kill and Stop may be repeated; a new start serves the same database
// on the same port. Clients attach the database by user name, its administrator by default.
// When KORVO_TEST_KEEP_DB names a folder, the database is made there as
// "<suite>.<test>.db" (replacing one left by an earlier run) and left after the test.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "remote/DbInfo.h"
#include "remote/KorvoClient.h"
#include "support/TestSupport.h"

namespace korvo::test {

class THeldLoopbackPort;
class TServerProgramProcess;

class TKorvoServerFixture {
public:
    // Starts the program and waits until it is ready (a failed start raises).
    // configChildren: elements put into the root of the program's
    // configuration file before its first start ("<drive .../>");
    // configAttributes: the root's settings ("max-connections=\"5\"").
    explicit TKorvoServerFixture(const std::string& configChildren = {},
                                 const std::string& configAttributes = {});
    // Stops the program when it still runs.
    ~TKorvoServerFixture();
    TKorvoServerFixture(const TKorvoServerFixture&) = delete;
    TKorvoServerFixture& operator=(const TKorvoServerFixture&) = delete;

    int Port() const noexcept { return port_; }
    const std::filesystem::path& DatabasePath() const noexcept { return databasePath_; }
    // The program's common data folder (its error log lies below it).
    std::filesystem::path CommonDataFolder() const { return folder_.Path() / "data"; }
    bool Running() const noexcept { return process_ != nullptr; }
    // The running program's process; -1 when it does not run.
    pid_t Pid() const noexcept;

    void Start();
    // SIGKILL: the connections end without a word from the server.
    void Kill();
    // SIGTERM; raises when the program does not end with exit code 0.
    void Stop();
    // Waits for a program that was told to end (by Shutdown, say) and gives
    // its exit code.
    int WaitExit();

    // A new connection whose notifications the calling thread's queue delivers.
    ComPtr<IKorvoClient> Connect() const;
    // Makes a SQLite GIS database in file with caption, served from now on ("EnsureDb").
    void EnsureDatabaseFile(const std::filesystem::path& file, const std::string& caption) const;
    // The database attached over client; the administrator by default.
    ComPtr<IKorvoServerDb> AttachDb(IKorvoClient& client, const std::string& userName = "Администратор",
                                    const std::string& password = "") const;

private:
    // Creates the SQLite GIS database at DatabasePath through "EnsureDb".
    void EnsureDatabase() const;

    TempDir folder_;
    // The port, held from its choice to the fixture's end.
    std::unique_ptr<THeldLoopbackPort> heldPort_;
    int port_ = 0;
    std::filesystem::path databasePath_;
    std::unique_ptr<TServerProgramProcess> process_;
    bool databaseMade_ = false;
};

// The information of the fixture's first database, reached over loopback.
inline ComPtr<TDbInfo> FixtureDbInfo(const TKorvoServerFixture& server) {
    const ComPtr<IKorvoClient> connection = server.Connect();
    ComPtr<TDbInfo> info(new TDbInfo(
        connection->CreateKorvoServer()->GetDatabases().GetElementAt(0).GetElementAt(0).AsString()));
    info->Server = "127.0.0.1:" + std::to_string(server.Port());
    return info;
}

} // namespace korvo::test
