// The add-on data and modules managers on a real SQLite GIS database: rows,
// notifications, the read-only rule, and the module records as a client
// reads them.
#include "server/AddonDataManager.h"
#include "server/ModulesManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/SimpleParams.h"
#include "db/StrMarshals.h"
#include "server/DbConnections.h"
#include "server/DbUpgrades.h"
#include "server/IDManagers.h"
#include "server/KorvoDbTestSupport.h"
#include "server/NotifyManagers.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::Bytes;
using test::KorvoDbFile;
using test::MessageOf;

class TAddonTestServer : public TOrbServer {
public:
    explicit TAddonTestServer(TMessageQueue& queue) : TOrbServer(&queue) {}

protected:
    void CreateObject(const std::string&, TOrbStubClass&, ComPtr<IUnknown>&) override {}
};

// Each publication as "subject:element|element", a ShortInt element marked "s".
class TAddonTestLog : public TRefObject, public IDbNotifyLog {
public:
    TAddonTestLog(std::vector<std::string>& lines, std::string subject) : lines_(lines), subject_(std::move(subject)) {}
    KORVO_FORWARD_IUNKNOWN(TRefObject)
    void Notify(const TDbConnection*, const Variant& payload) override {
        std::string text = subject_ + ":";
        for (int64_t i = 0; i < payload.ElementCount(); ++i) {
            const Variant item = payload.GetElementAt(i);
            text += (i > 0 ? "|" : "") + std::string(item.Type() == varShortInt ? "s" : "") + item.AsString();
        }
        lines_.push_back(text);
    }

private:
    std::vector<std::string>& lines_;
    std::string subject_;
};

class TAddonTestLogs : public TDbNotifyLogSource {
public:
    std::vector<std::string> lines;
    ComPtr<IDbNotifyLog> GetNotifyLog(const std::string& subject) override {
        return ComPtr<IDbNotifyLog>(new TAddonTestLog(lines, subject));
    }
};

std::vector<uint8_t> AddonBytes(std::string_view text) {
    const auto span = Bytes(text);
    return {span.begin(), span.end()};
}

struct AddonModulesTest : ::testing::Test {
    KorvoDbFile file;
    TMessageQueue queue;
    TAddonTestServer server{queue};
    TDbConnectionList records;
    TAddonTestLogs logs;
    TNotifyManager notify{server, logs, records};
    ComPtr<TAddonDataManager> addons{new TAddonDataManager(notify)};
    ComPtr<TModulesManager> modules{new TModulesManager(notify)};

    AddonModulesTest() {
        int32_t version = 0;
        OpenOrCreateKorvoDb(file.Db(), version, true, "Test");
        Open(false);
    }

    void Open(bool readOnly) {
        const ComPtr<ISimpleParams> params = file.Db().GetConnectionParams();
        if (readOnly) params->SetAsString(Variant("READONLY"), "1");
        addons->Open(ComPtr<IZeDb>(&file.Db()), *params);
        modules->Open(ComPtr<IZeDb>(&file.Db()), *params);
    }

    std::vector<std::string> Published() {
        std::vector<std::string> lines;
        lines.swap(logs.lines);
        return lines;
    }

    // Each record of the module answer as "ID=data".
    static std::vector<std::string> ModuleRecords(IResponseReader& reader) {
        std::vector<std::string> records;
        std::vector<uint8_t> chunk;
        while (reader.ReadResponse(chunk)) {
            TStrUnmarshal record(std::span<const uint8_t>(chunk), MarshalAnsiStrings);
            const std::string id = record.ReadString();
            const std::vector<uint8_t> data = record.ReadBytes();
            records.push_back(id + "=" + std::string(data.begin(), data.end()));
        }
        return records;
    }
};

TEST_F(AddonModulesTest, SubjectsAreRegisteredInOrder) {
    EXPECT_EQ(notify.SubjectName(addons->GetNotifySubject()), "SysAddonData");
    EXPECT_EQ(notify.SubjectName(modules->GetNotifySubject()), "SysModules");
    EXPECT_EQ(modules->GetNotifySubject(), addons->GetNotifySubject() + 1);
}

TEST_F(AddonModulesTest, AddonDataRowsAndPublications) {
    EXPECT_FALSE(addons->IsExists("Key"));
    EXPECT_TRUE(addons->Get("Key").empty());
    addons->Append("Key", Bytes("one"));
    EXPECT_TRUE(addons->IsExists("Key"));
    addons->Update("Key", Bytes(std::string_view("two\0x", 5)));
    EXPECT_EQ(addons->Get("Key"), AddonBytes(std::string_view("two\0x", 5)));
    addons->Delete("Key");
    EXPECT_FALSE(addons->IsExists("Key"));
    EXPECT_EQ(Published(),
              (std::vector<std::string>{"SysAddonData:s0|Key", "SysAddonData:s1|Key", "SysAddonData:s2|Key"}));
}

TEST_F(AddonModulesTest, FailedInsertPublishesNothing) {
    addons->Append("Key", Bytes("one"));
    Published();
    EXPECT_ANY_THROW(addons->Append("Key", Bytes("again")));
    EXPECT_TRUE(Published().empty());
    EXPECT_EQ(addons->Get("Key"), AddonBytes("one"));
}

TEST_F(AddonModulesTest, ReadOnlyDatabaseTakesAddonDataButNoModules) {
    Open(true);
    addons->Append("Key", Bytes("x"));
    EXPECT_TRUE(addons->IsExists("Key"));
    const std::string readOnly = "Ошибка записи данных: база данных открыта в режиме \"только для чтения\"";
    EXPECT_EQ(MessageOf<Exception>([&] { modules->Append("O", "M", Bytes("x")); }), readOnly);
    EXPECT_EQ(MessageOf<Exception>([&] { modules->Update("O", "M", Bytes("x")); }), readOnly);
    EXPECT_EQ(MessageOf<Exception>([&] { modules->Delete("O", ""); }), readOnly);
    EXPECT_FALSE(modules->IsExists("O", "M"));
}

TEST_F(AddonModulesTest, ClosedManagersRefuseAllButTheSubject) {
    addons->Close();
    modules->Close();
    const std::string closed = "Ошибка доступа к данным: база данных закрыта";
    EXPECT_EQ(MessageOf<Exception>([&] { addons->Get("Key"); }), closed);
    EXPECT_EQ(MessageOf<Exception>([&] { addons->Append("Key", Bytes("x")); }), closed);
    EXPECT_EQ(MessageOf<Exception>([&] { modules->FetchModules("O"); }), closed);
    EXPECT_EQ(MessageOf<Exception>([&] { modules->Delete("O", "M"); }), closed);
    EXPECT_GT(modules->GetNotifySubject(), 0);
}

TEST_F(AddonModulesTest, ModulesOfAnOwnerAreFetchedAsRecords) {
    modules->Append("OWNER", "A", Bytes("1"));
    modules->Append("OWNER", "B", Bytes("22"));
    modules->Append("OWNER", "C", Bytes(""));
    modules->Append("OTHER", "A", Bytes("x"));
    EXPECT_EQ(ModuleRecords(*modules->FetchModules("OWNER")), (std::vector<std::string>{"A=1", "B=22", "C="}));
    EXPECT_TRUE(ModuleRecords(*modules->FetchModules("NOBODY")).empty());
    EXPECT_EQ(modules->Get("OWNER", "B"), AddonBytes("22"));
    EXPECT_TRUE(modules->Get("OWNER", "Z").empty());
}

TEST_F(AddonModulesTest, ModuleRecordBytesAreStringThenBlock) {
    modules->Append("OWNER", "Мод", Bytes("ab"));
    std::vector<uint8_t> chunk;
    ASSERT_TRUE(modules->FetchModules("OWNER")->ReadResponse(chunk));
    // Int32 length 3, "Мод" in windows-1251, Int32 length 2, "ab".
    EXPECT_EQ(test::ToHex(chunk), "03 00 00 00 CC EE E4 02 00 00 00 61 62");
}

TEST_F(AddonModulesTest, DeleteWithoutModuleRemovesTheOwnersModules) {
    modules->Append("OWNER", "A", Bytes("1"));
    modules->Append("OWNER", "B", Bytes("2"));
    modules->Append("OWNER", "C", Bytes("3"));
    modules->Append("OTHER", "A", Bytes("4"));
    modules->Update("OWNER", "B", Bytes("5"));
    Published();
    modules->Delete("OWNER", "");
    EXPECT_EQ(Published(), (std::vector<std::string>{"SysModules:s2|OWNER|"}));
    EXPECT_TRUE(ModuleRecords(*modules->FetchModules("OWNER")).empty());
    EXPECT_TRUE(modules->IsExists("OTHER", "A"));
    modules->Delete("OTHER", "A");
    EXPECT_EQ(Published(), (std::vector<std::string>{"SysModules:s2|OTHER|A"}));
}

} // namespace
} // namespace korvo
