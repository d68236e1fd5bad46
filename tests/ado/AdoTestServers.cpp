// The temporary ODBC configuration and the PostgreSQL server of the ADO tests.
// unixODBC reads ODBCSYSINI once per process, so one configuration registers
// every test driver (the scripted one of ScriptedOdbc.h too) for the whole
// program.
// The server's programs run through RunProgramAndWait (an argument vector,
// never a shell); as root they run as the user "postgres" through runuser.
#include "ado/AdoTestServers.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

#include "platform/Processes.h"
#include "support/ScriptedOdbc.h"
#include "support/TestSupport.h"

namespace korvo::test {

namespace {

namespace fs = std::filesystem;

void WriteAdoTestFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The server's folder, data and state; stopped and removed at the end.
class AdoPostgresProcess {
public:
    AdoPostgresProcess() {
        if (std::string(KORVO_POSTGRES_INITDB).empty() || std::string(KORVO_POSTGRES_PG_CTL).empty())
            throw std::runtime_error("PostgreSQL programs initdb and pg_ctl were not found at build time");
        std::string pattern = (fs::temp_directory_path() / "korvo-pg-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        server_.User = "korvo_test";
        server_.Password = "Korvo-pg-test-7";
        server_.Port = port_.Port();
        const fs::path passwordFile = folder_ / "password";
        WriteAdoTestFile(passwordFile, server_.Password + "\n");
        if (geteuid() == 0) {
            const passwd* postgres = getpwnam("postgres");
            if (!postgres) throw std::runtime_error("running as root and there is no user \"postgres\"");
            uid_ = postgres->pw_uid;
            if (chown(folder_.c_str(), postgres->pw_uid, postgres->pw_gid) != 0 ||
                chown(passwordFile.c_str(), postgres->pw_uid, postgres->pw_gid) != 0)
                throw std::runtime_error("cannot hand the server folder to \"postgres\"");
        }
        Run({KORVO_POSTGRES_INITDB, "-D", Data(), "-U", server_.User, "--pwfile=" + passwordFile.string(),
             "--auth=scram-sha-256", "-E", "UTF8", "--no-locale", "--no-sync"},
            "initdb");
        std::ofstream conf(folder_ / "data" / "postgresql.conf", std::ios::app);
        conf << "\nport = " << server_.Port << "\nlisten_addresses = '127.0.0.1'\nunix_socket_directories = '"
             << folder_.string() << "'\nfsync = off\n";
        conf.close();
        Run({KORVO_POSTGRES_PG_CTL, "-D", Data(), "-l", (folder_ / "server.log").string(), "-w", "-t", "60",
             "start"},
            "pg_ctl start");
        started_ = true;
    }

    ~AdoPostgresProcess() {
        if (started_)
            RunProgramAndWait(
                AsServerUser({KORVO_POSTGRES_PG_CTL, "-D", Data(), "-m", "fast", "-w", "stop"}));
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    const AdoPostgresServer& Server() const { return server_; }

private:
    std::string Data() const { return (folder_ / "data").string(); }

    std::vector<std::string> AsServerUser(std::vector<std::string> argv) const {
        if (!uid_) return argv;
        const char* runuser = access("/usr/sbin/runuser", X_OK) == 0 ? "/usr/sbin/runuser"
                              : access("/sbin/runuser", X_OK) == 0   ? "/sbin/runuser"
                                                                     : "runuser";
        argv.insert(argv.begin(), {runuser, "-u", "postgres", "--"});
        return argv;
    }

    void Run(std::vector<std::string> argv, const std::string& what) const {
        int code = RunProgramAndWait(AsServerUser(std::move(argv)));
        if (code != 0) throw std::runtime_error(what + " failed with exit code " + std::to_string(code));
    }

    fs::path folder_;
    // The server's port, held for it while it runs (it binds with SO_REUSEADDR).
    const THeldLoopbackPort port_;
    AdoPostgresServer server_;
    std::optional<uid_t> uid_;
    bool started_ = false;
};

// The ODBC configuration for the whole program, and the server once started.
class AdoTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        config_ = std::make_unique<TempDir>();
        WriteAdoTestFile(config_->Path() / "odbcinst.ini",
                         "[" + AdoSqliteDriverName + "]\nDriver=" KORVO_SQLITE_ODBC_DRIVER "\n\n[" +
                             AdoPostgresDriverName + "]\nDriver=" KORVO_POSTGRES_ODBC_DRIVER "\n\n[" +
                             ScriptedOdbcDriverName + "]\nDriver=" KORVO_SCRIPTED_ODBC_DRIVER "\n");
        WriteAdoTestFile(config_->Path() / "odbc.ini", "");
        sysIni_ = std::make_unique<ScopedEnv>("ODBCSYSINI", config_->Path().string());
        userIni_ = std::make_unique<ScopedEnv>("ODBCINI", (config_->Path() / "odbc.ini").string());
    }

    void TearDown() override {
        postgres_.reset();
        userIni_.reset();
        sysIni_.reset();
        config_.reset();
    }

    const AdoPostgresServer& Postgres() {
        if (!failure_.empty()) throw std::runtime_error(failure_);
        if (!postgres_) {
            try {
                postgres_ = std::make_unique<AdoPostgresProcess>();
            } catch (const std::exception& error) {
                failure_ = std::string("PostgreSQL test server: ") + error.what();
                throw std::runtime_error(failure_);
            }
        }
        return postgres_->Server();
    }

private:
    std::unique_ptr<TempDir> config_;
    std::unique_ptr<ScopedEnv> sysIni_, userIni_;
    std::unique_ptr<AdoPostgresProcess> postgres_;
    std::string failure_;
};

AdoTestEnvironment* const TheAdoTestEnvironment =
    static_cast<AdoTestEnvironment*>(::testing::AddGlobalTestEnvironment(new AdoTestEnvironment));

} // namespace

std::shared_ptr<ado::TAdoConnection> AdoSqliteConnection(const std::string& file) {
    auto connection = ado::TAdoConnection::Create();
    SetAdoSqliteProperties(*connection, file);
    return connection;
}

void SetAdoSqliteProperties(ado::TAdoConnection& connection, const std::string& file) {
    connection.SetProvider("MSDASQL");
    connection.SetProperty("Driver", Variant(AdoSqliteDriverName));
    connection.SetProperty("Database", Variant(file));
}

const AdoPostgresServer& AdoPostgresTestServer() {
    return TheAdoTestEnvironment->Postgres();
}

std::shared_ptr<ado::TAdoConnection> AdoPostgresConnection() {
    auto connection = ado::TAdoConnection::Create();
    SetAdoPostgresProperties(*connection);
    return connection;
}

void SetAdoPostgresProperties(ado::TAdoConnection& connection) {
    const AdoPostgresServer& server = AdoPostgresTestServer();
    connection.SetProvider("MSDASQL");
    connection.SetProperty("Driver", Variant(AdoPostgresDriverName));
    connection.SetProperty("Servername", Variant("127.0.0.1"));
    connection.SetProperty("Port", Variant(std::to_string(server.Port)));
    connection.SetProperty("Initial Catalog", Variant("postgres"));
    connection.SetProperty("User ID", Variant(server.User));
    connection.SetProperty("SSLmode", Variant("disable"));
    connection.SetProperty("ByteaAsLongVarBinary", Variant("1"));
}

} // namespace korvo::test
