// Driver module manager: the scan of a module folder and the routing of
// requests and connections to module and compiled-in drivers. The test
// modules (support/TestDbModule.cpp) are copied into a folder of the test's
// own under the names the manager looks for.
#include "db/ZeDbManagers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/MessageOf.h"
#include "db/ZeDbDrivers.h"
#include "platform/DynamicLibraries.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::MessageOf;
namespace fs = std::filesystem;

// The definitions of the compiled-in drivers as "query-drivers" lists them.
std::string CompiledInDefinitions() {
    const std::string all = QueryDrivers();
    const std::string head = "<?xml version=\"1.0\"?><drivers>";
    const std::string tail = "</drivers>";
    EXPECT_EQ(all.substr(0, head.size()), head);
    return all.substr(head.size(), all.size() - head.size() - tail.size());
}

ComPtr<TZeDbManager> ManagerOver(const test::TempDir& dir) {
    return ComPtr<TZeDbManager>(new TZeDbManager(dir.Path().string()));
}

TEST(ZeDbManager, WithoutModulesAnswersTheCompiledInDrivers) {
    const test::TempDir dir;
    EXPECT_EQ(ManagerOver(dir)->XMLRequest("<query-drivers/>"),
              "<?xml version=\"1.0\"?><response>" + CompiledInDefinitions() + "</response>");
    EXPECT_EQ(GetZeDbManager().Get(), GetZeDbManager().Get());
    EXPECT_FALSE(ProgramFolder().empty());
}

class ZeDbManagerModules : public ::testing::Test {
protected:
    ZeDbManagerModules() {
        fs::copy_file(KORVO_TEST_DBMODULE1, dir / "libZeDbTest.so");
        fs::copy_file(KORVO_TEST_DBMODULE2, dir / "libZeDbNoRequest.so");
        fs::copy_file(KORVO_TEST_DBMODULE3, dir / "libZeDbSQLite.so");
        test::WriteFileBytes(dir / "libZeDbBroken.so", "not a library");
        fs::create_directory(dir / "libZeDbFolder.so");
        // Its answer does not parse.
        fs::copy_file(KORVO_TEST_DBMODULE4, dir / "libZeDbEmpty.so");
        manager = ManagerOver(dir);
    }

    test::TempDir dir;
    ComPtr<TZeDbManager> manager;
};

TEST_F(ZeDbManagerModules, ModuleDriversFollowTheCompiledInOnes) {
    const std::string expected =
        "<?xml version=\"1.0\"?><response>" + CompiledInDefinitions() +
        "<driver name=\"Test.Module\" caption=\"Тест\"><param name=\"file\"/></driver>"
        "<driver name=\"Test.Failing\"/></response>";
    EXPECT_EQ(manager->XMLRequest("<query-drivers/>"), expected);
    manager->Reload();
    EXPECT_EQ(manager->XMLRequest("<query-drivers/>"), expected);
}

TEST_F(ZeDbManagerModules, RequestsGoToTheDriversOwner) {
    const std::string toModule = "<ping driver-name=\"Test.Module\"/>";
    EXPECT_EQ(manager->XMLRequest(toModule), "module: " + toModule);
    const struct {
        std::string request;
        std::string message;
    } cases[] = {
        {"<ping driver-name=\"test.module\"/>",
         "Drv: Invalid query syntax. Driver \"test.module\" not found"},
        {"<ping/>", "Drv: Invalid query syntax. Driver \"\" not found"},
        {"<query-tables driver-name=\"SQLite\"/>", "Unknown request \"query-tables\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageOf<EZeDbException>([&] { manager->XMLRequest(c.request); }), c.message) << c.request;
}

TEST_F(ZeDbManagerModules, OpenDatabaseComparesNamesExactly) {
    const std::string text = "<driver name=\"Test.Module\"><param name=\"file\">a</param></driver>";
    EXPECT_TRUE(manager->OpenDatabase(text, true)->GetConnected());
    EXPECT_FALSE(manager->OpenDatabase(text, false)->GetConnected());

    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"<driver name=\"Test.Failing\"/>", "Test.Failing refuses"},
        {"<driver name=\"sqlite\"/>", "Driver \"sqlite\" not found. Can't open base"},
        {"<driver/>", "Ошибка подключения к базе данных, не задано имя драйвера"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageOf<Exception>([&] { manager->OpenDatabase(c.text, true); }), c.message) << c.text;
}

TEST_F(ZeDbManagerModules, ConnectionsOutliveTheManager) {
    const ComPtr<IZeDb> connection = manager->OpenDatabase("<driver name=\"Test.Module\"/>", true);
    manager->Reload();
    manager = nullptr;
    EXPECT_TRUE(connection->GetConnected());
}

TEST(DynamicLibrary, OnlyAbsolutePathsAreLoaded) {
    TDynamicLibrary library;
    EXPECT_FALSE(library.Load(fs::path(KORVO_TEST_DBMODULE1).filename().string()));
    EXPECT_FALSE(library.Loaded());
    EXPECT_FALSE(library.Load("libc.so.6"));
    ASSERT_TRUE(library.Load(KORVO_TEST_DBMODULE1));
    EXPECT_NE(library.Symbol("CreateDbObject"), nullptr);
    EXPECT_EQ(library.Symbol("DllGetClassObject"), nullptr);
}

} // namespace
} // namespace korvo
