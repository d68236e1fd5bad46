// The KorvoServer fixture: the program started through the server program rig
// with "-port:" and "-ConfigFilePath:"; at the first start the database is
// created through the server XML request "EnsureDb", as the administration
// program creates one, and the server keeps it in its configuration.
#include "support/KorvoServerFixture.h"

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/ServerProgramRig.h"

namespace korvo::test {

namespace {

// The running test's database file, in KORVO_TEST_KEEP_DB when it is set.
std::filesystem::path KorvoFixtureDatabasePath(const std::filesystem::path& folder) {
    const char* keep = std::getenv("KORVO_TEST_KEEP_DB");
    if (!keep || !*keep) return folder / "Korvo.db";
    std::string name = "Korvo";
    if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info())
        name = std::string(test->test_suite_name()) + "." + test->name();
    std::replace(name.begin(), name.end(), '/', '_');
    std::filesystem::create_directories(keep);
    const std::filesystem::path path = std::filesystem::path(keep) / (name + ".db");
    std::filesystem::remove(path);
    return path;
}

} // namespace

TKorvoServerFixture::TKorvoServerFixture(const std::string& configChildren,
                                         const std::string& configAttributes)
    : heldPort_(std::make_unique<THeldLoopbackPort>()), port_(heldPort_->Port()),
      databasePath_(KorvoFixtureDatabasePath(folder_.Path())) {
    std::filesystem::create_directories(folder_.Path() / "config");
    std::filesystem::create_directories(folder_.Path() / "data");
    if (!configChildren.empty() || !configAttributes.empty())
        WriteFileBytes(folder_.Path() / "config/KorvoServer.cfg",
                       "<config " + configAttributes + ">" + configChildren + "</config>");
    Start();
}

pid_t TKorvoServerFixture::Pid() const noexcept {
    return process_ ? process_->Pid() : -1;
}

TKorvoServerFixture::~TKorvoServerFixture() {
    if (!process_) return;
    process_->Signal(SIGTERM);
    process_->WaitExit();
}

void TKorvoServerFixture::Start() {
    if (process_) throw std::logic_error("KorvoServer runs already");
    const std::vector<std::string> args{"-port:" + std::to_string(port_),
                                        "-ConfigFilePath:" + (folder_.Path() / "config").string()};
    auto process = std::make_unique<TServerProgramProcess>(CommonDataFolder(), args);
    if (!process->WaitFor("READY=1")) {
        std::string why =
            "KorvoServer did not get ready on port " + std::to_string(port_) + ": " + process->Outcome();
        why += "; its error log:";
        for (const std::string& line : ServerErrorLogLines(CommonDataFolder()))
            why += "\n  " + line;
        throw std::runtime_error(why);
    }
    process_ = std::move(process);
    if (!databaseMade_) {
        EnsureDatabase();
        databaseMade_ = true;
    }
}

void TKorvoServerFixture::EnsureDatabase() const {
    EnsureDatabaseFile(DatabasePath(), "Korvo");
}

void TKorvoServerFixture::EnsureDatabaseFile(const std::filesystem::path& file, const std::string& caption) const {
    const std::string request = "<EnsureDb Id=\"\" Caption=\"" + caption +
                                "\"><KorvoDb><VectorDbConnectionParams>"
                                "<driver name=\"SQLite\"><param name=\"file\">" +
                                file.string() + "</param></driver></VectorDbConnectionParams></KorvoDb></EnsureDb>";
    const ComPtr<IKorvoClient> client = Connect();
    const ComPtr<IResponseReader> answer = client->CreateKorvoServer()->ServerXmlRequest(
        {reinterpret_cast<const uint8_t*>(request.data()), request.size()});
    // The request has run once its answer is read through (a refusal raises here).
    for (std::vector<uint8_t> chunk; answer->ReadResponse(chunk);) {
    }
}

void TKorvoServerFixture::Kill() {
    if (!process_) return;
    process_->Signal(SIGKILL);
    process_->WaitExit();
    process_.reset();
}

void TKorvoServerFixture::Stop() {
    if (!process_) return;
    process_->Signal(SIGTERM);
    const int exitCode = process_->WaitExit();
    process_.reset();
    if (exitCode != 0) throw std::runtime_error("KorvoServer ended with " + std::to_string(exitCode));
}

int TKorvoServerFixture::WaitExit() {
    if (!process_) throw std::logic_error("KorvoServer does not run");
    const int exitCode = process_->WaitExit();
    process_.reset();
    return exitCode;
}

ComPtr<IKorvoClient> TKorvoServerFixture::Connect() const {
    ComPtr<IKorvoClient> client;
    CreateKorvoClient("127.0.0.1", port_, {}, false, 0, 0, false, client);
    return client;
}

ComPtr<IKorvoServerDb> TKorvoServerFixture::AttachDb(IKorvoClient& client, const std::string& userName,
                                                     const std::string& password) const {
    const ComPtr<IKorvoServer> root = client.CreateKorvoServer();
    const Variant databases = root->GetDatabases();
    const std::string dbId = databases.GetElementAt(0).GetElementAt(0).AsString();
    return root->AttachDb(dbId, userName, password);
}

} // namespace korvo::test
