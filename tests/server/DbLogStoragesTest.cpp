// The database log storages: the server's register of storages, the guarded
// write, the table storage on a real SQLite GIS database and the text file
// of a Paradox database, its bytes checked against lines built by hand.
#include "server/KorvoDbServerLogs.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/SimpleParams.h"
#include "platform/CodePages.h"
#include "server/CreateSysTables.h"
#include "server/DbConnections.h"
#include "server/DbUpgrades.h"
#include "server/KorvoDbTestSupport.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::KorvoDbFile;
using test::MessageOf;
using test::TempDir;

const std::string kStorageClosed = "Попытка сохранения события в закрытый журнал. База \"DB1\"";

TLogUserInfo StorageTestUser(std::string host = "host") {
    return {"000100000001", "10.0.0.7", std::move(host), "Иванов"};
}

ComPtr<TKorvoDbLogMessage> StorageTestMessage(std::string details = "details", std::string objectId = "0001000000AB",
                                             uint8_t operation = 1, uint8_t storage = 15,
                                             TLogUserInfo user = StorageTestUser()) {
    return ComPtr<TKorvoDbLogMessage>(new TKorvoDbLogMessage("DB1", std::move(details), objectId, operation, storage, user));
}

TEST(DbLogMessageTest, ObjectIdIsCutAndUserTakenFromTheRecord) {
    const TDbConnection record(3, "000100000009", "Петров", "pc-7", "192.168.1.9");
    const ComPtr<TKorvoDbLogMessage> message(
        new TKorvoDbLogMessage("DB1", "d", "0123456789ABCDEF", 2, 3, LogUserInfoOf(&record)));
    EXPECT_EQ(message->ObjectID, "0123456789AB");
    EXPECT_EQ(message->UserID, "000100000009");
    EXPECT_EQ(message->UserIP, "192.168.1.9");
    EXPECT_EQ(message->UserHost, "pc-7");
    EXPECT_EQ(message->UserName, "Петров");
    EXPECT_GT(message->EventTime, 0);
    const TLogUserInfo nobody = LogUserInfoOf(nullptr);
    EXPECT_TRUE(nobody.UserID.empty() && nobody.UserName.empty() && nobody.UserIP.empty());
    EXPECT_EQ(CutLogText("Журнал", 3), "Жур");
}

TEST(DbLogMessageTest, CodeMappings) {
    const int storages[][2]{{0, 0}, {15, 15}, {16, 17}, {17, 18}, {18, 19}};
    for (const auto& [code, value] : storages) EXPECT_EQ(LogStorageCodeValue(uint8_t(code)), value) << code;
    const int operations[][2]{{0, 0}, {1, 100}, {3, 102}, {7, 106}};
    for (const auto& [code, value] : operations) EXPECT_EQ(LogOperationCodeValue(uint8_t(code)), value) << code;
}

TEST(DbLogMessageTest, NullStorageRefusesEveryEvent) {
    const ComPtr<TKorvoLogStorage> storage(new TNullKorvoServerLog("DB1"));
    EXPECT_EQ(MessageOf<Exception>([&] { storage->Write(*StorageTestMessage()); }), kStorageClosed);
}

struct DbLogStoragesTest : ::testing::Test {
    KorvoDbFile file;
    TDbKorvoServerLogManager manager;
    ComPtr<ISimpleParams> params;

    DbLogStoragesTest() {
        int32_t version = 0;
        OpenOrCreateKorvoDb(file.Db(), version, true, "Test");
        params = file.Db().GetConnectionParams();
    }

    ComPtr<TKorvoLogStorage> Register() { return manager.RegisterDatabase("DB1", ComPtr<IZeDb>(&file.Db()), params); }

    std::string LogRows() const {
        return file.Rows("SELECT IDMAJOR, IDMINOR, USER_IP, length(USER_HOST), USER_ID, USER_NAME, STORAGE, "
                         "OPERATION, OBJECTID, DETAILS FROM KORVO_LOGS ORDER BY IDMAJOR, IDMINOR");
    }
};

TEST_F(DbLogStoragesTest, TableIsMadeAtTheFirstOpenAndRowsAreNumbered) {
    EXPECT_FALSE(file.Db().TableExists("KORVO_LOGS"));
    const ComPtr<TKorvoLogStorage> storage = Register();
    EXPECT_TRUE(file.Db().TableExists("KORVO_LOGS"));
    storage->Write(*StorageTestMessage("first", "0001000000AB", 3, 16));
    storage->Write(*StorageTestMessage("second", "", 7, 18));
    EXPECT_EQ(LogRows(), "0|1|10.0.0.7|4|000100000001|Иванов|17|102|0001000000AB|first\n"
                         "0|2|10.0.0.7|4|000100000001|Иванов|19|106||second");
    EXPECT_NE(file.Scalar("SELECT EVENTTIME FROM KORVO_LOGS"), "<null>");
}

TEST_F(DbLogStoragesTest, NumberingGoesOnFromTheLargestPair) {
    CreateLogsTable(file.Db());
    file.Exec({"INSERT INTO KORVO_LOGS (IDMAJOR, IDMINOR) VALUES (4, 9)",
               "INSERT INTO KORVO_LOGS (IDMAJOR, IDMINOR) VALUES (5, 2147483647)",
               "INSERT INTO KORVO_LOGS (IDMAJOR, IDMINOR) VALUES (3, 2147483647)"});
    Register()->Write(*StorageTestMessage());
    EXPECT_EQ(file.Scalar("SELECT IDMAJOR || ',' || IDMINOR FROM KORVO_LOGS WHERE DETAILS = 'details'"), "6,0");
}

TEST_F(DbLogStoragesTest, TextsAreCutToTheColumns) {
    const ComPtr<TKorvoLogStorage> storage = Register();
    TLogUserInfo user = StorageTestUser(std::string(300, 'h'));
    user.UserIP = "1234567890123456789";
    user.UserID = "0001000000010001";
    for (int i = 0; i < 300; ++i) user.UserName += "Я";
    storage->Write(*StorageTestMessage(std::string(300, 'd'), "0001000000AB", 1, 13, user));
    EXPECT_EQ(file.Rows("SELECT USER_IP, length(USER_HOST), USER_ID, length(USER_NAME), length(DETAILS) "
                        "FROM KORVO_LOGS"),
              "123456789012345|255|000100000001|255|255");
}

TEST_F(DbLogStoragesTest, MissingColumnIsNamed) {
    file.Exec({"CREATE TABLE KORVO_LOGS (IDMAJOR INTEGER, IDMINOR INTEGER, USER_IP VARCHAR(15), "
               "USER_HOST VARCHAR(255), USER_NAME VARCHAR(255))"});
    EXPECT_EQ(MessageOf<Exception>([&] { Register(); }), "Журнал событий. Не найдено поле с именем \"DETAILS\"");
    EXPECT_TRUE(manager.Storages().empty());
}

TEST_F(DbLogStoragesTest, RegisterOncePerDatabase) {
    const ComPtr<TKorvoLogStorage> storage = Register();
    EXPECT_FALSE(storage->Closed());
    EXPECT_EQ(MessageOf<Exception>([&] { Register(); }), "Журнал базы данных \"DB1\" уже зарегистрирован");
    ASSERT_EQ(manager.Storages().size(), 1u);
    EXPECT_EQ(manager.Storages()[0], storage);
    manager.UnregisterDatabase("DB1");
    manager.UnregisterDatabase("DB1");
    EXPECT_TRUE(storage->Closed());
    EXPECT_EQ(MessageOf<Exception>([&] { storage->Write(*StorageTestMessage()); }), kStorageClosed);
    const ComPtr<TKorvoLogStorage> again = Register();
    again->Write(*StorageTestMessage());
    EXPECT_EQ(file.Scalar("SELECT COUNT(*) FROM KORVO_LOGS"), "1");
}

// ---- the file of a Paradox database

struct DbLogFileTest : DbLogStoragesTest {
    TempDir dir;

    DbLogFileTest() {
        params->SetAsString(Variant("ENGINE"), "PDOX");
        params->SetAsString(Variant("FOLDER"), dir.Path().string());
    }

    std::string LogFile() const { return dir / "KorvoDbLogs.log"; }
    // The lines after the header, each without its time field.
    std::string Lines() const {
        const std::string bytes = test::ReadFileBytes(LogFile());
        std::string text;
        size_t pos = bytes.find("\r\n") + 2;
        while (pos < bytes.size()) {
            const size_t end = bytes.find("\r\n", pos);
            const std::string line = bytes.substr(pos, end - pos);
            text += line.substr(line.find(',') + 1) + "|";
            pos = end + 2;
        }
        return text;
    }
};

constexpr std::string_view kDbLogHeaderLine =
    "EVENTTIME,USER_IP,USER_HOST,USER_ID,USER_NAME,STORAGE,OPERATION,OBJECTID,DETAILS\r\n";

TEST_F(DbLogFileTest, HeaderOnceThenLinesAppended) {
    ComPtr<TKorvoLogStorage> storage = Register();
    EXPECT_FALSE(file.Db().TableExists("KORVO_LOGS"));
    EXPECT_EQ(test::ReadFileBytes(LogFile()), kDbLogHeaderLine);
    storage->Write(*StorageTestMessage("a,b", "0001000000AB", 2, 17));
    manager.UnregisterDatabase("DB1");
    storage = Register();
    storage->Write(*StorageTestMessage("", "", 5, 1));
    manager.UnregisterDatabase("DB1");

    const std::string bytes = test::ReadFileBytes(LogFile());
    ASSERT_TRUE(bytes.starts_with(kDbLogHeaderLine));
    EXPECT_EQ(bytes.find("EVENTTIME", 1), std::string::npos);
    // "Иванов" in windows-1251.
    const std::string user = "\xC8\xE2\xE0\xED\xEE\xE2";
    EXPECT_EQ(Lines(), "10.0.0.7,host,000100000001," + user + ",18,101,0001000000AB,a,b|" +
                           "10.0.0.7,host,000100000001," + user + ",1,104,,|");
    // The time field: date "T" time without milliseconds.
    const size_t second = bytes.find("\r\n") + 2;
    const std::string time = bytes.substr(second, bytes.find(',', second) - second);
    ASSERT_EQ(time.size(), 19u) << time;
    EXPECT_EQ(time[4], '-');
    EXPECT_EQ(time[10], 'T');
    EXPECT_EQ(time[13], ':');
}

TEST_F(DbLogFileTest, DetailsOnOneLineAndHostWhole) {
    const ComPtr<TKorvoLogStorage> storage = Register();
    storage->Write(*StorageTestMessage("  one\r\ntwo\tthree ", "", 1, 14, StorageTestUser(std::string(300, 'h'))));
    manager.UnregisterDatabase("DB1");
    EXPECT_EQ(Lines(), "10.0.0.7," + std::string(300, 'h') + ",000100000001,\xC8\xE2\xE0\xED\xEE\xE2,14,100,,one two three|");
}

TEST_F(DbLogFileTest, FileIsOwnerOnlyAndNoLinkIsFollowed) {
    Register();
    struct stat st {};
    ASSERT_EQ(::stat(LogFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    manager.UnregisterDatabase("DB1");

    std::filesystem::remove(LogFile());
    const std::string target = dir / "target.txt";
    test::WriteFileBytes(target, "keep");
    std::filesystem::create_symlink(target, LogFile());
    EXPECT_ANY_THROW(Register());
    EXPECT_EQ(test::ReadFileBytes(target), "keep");
    EXPECT_TRUE(manager.Storages().empty());
}

TEST_F(DbLogFileTest, OnlyPdoxExactlyChoosesTheFile) {
    params->SetAsString(Variant("ENGINE"), "pdox");
    Register();
    EXPECT_TRUE(file.Db().TableExists("KORVO_LOGS"));
    EXPECT_FALSE(std::filesystem::exists(LogFile()));
}

} // namespace
} // namespace korvo
