// A known database attached through the built KorvoServer: the caption the
// server gives is taken and saved, and a refused logon raises the server's text.
#include <gtest/gtest.h>

#include <string>

#include "platform/MessageQueue.h"
#include "remote/DbInfo.h"
#include "support/KorvoServerFixture.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {
namespace {

class DbInfoWithServer : public ::testing::Test {
protected:
    DbInfoWithServer() {
        const ComPtr<IKorvoClient> client = server_.Connect();
        dbId_ = client->CreateKorvoServer()->GetDatabases().GetElementAt(0).GetElementAt(0).AsString();
        info_ = ComPtr<TDbInfo>(new TDbInfo(dbId_));
        info_->Server = "127.0.0.1:" + std::to_string(server_.Port());
        info_->Caption = "Старое имя";
    }

    TMessageQueue queue_;
    TProgConfigFolder folder_;
    TKorvoServerFixture server_;
    std::string dbId_;
    ComPtr<TDbInfo> info_;
};

TEST_F(DbInfoWithServer, AttachTakesTheServersCaptionAndSavesIt) {
    TDbInfoList list;
    list.AddAndSave(info_.Get());
    {
        const ComPtr<IKorvoClient> admin = server_.Connect();
        const ComPtr<IKorvoServer> root = admin->CreateKorvoServer();
        const ComPtr<IKorvoServerAdminObject> administration = root->GetAdmin("");
        const std::string connectionText = root->GetDatabases().GetElementAt(0).GetElementAt(2).AsString();
        administration->UpdateDatabase(dbId_, "Новое имя", connectionText);
    }
    ComPtr<IKorvoClient> client;
    const ComPtr<IKorvoServerDb> db = info_->Attach(client, "Korvo", "Администратор", "");
    ASSERT_TRUE(db);
    ASSERT_TRUE(client);
    EXPECT_EQ(info_->Caption, "Новое имя");
    ASSERT_NE(info_->ExtraInfo(), nullptr);
    EXPECT_EQ(info_->ExtraInfo()->GetDocumentElement()->TagName(), "extra-db-information");

    folder_.Reload();
    TDbInfoList loaded;
    loaded.Load();
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded.GetItem(0)->Caption, "Новое имя");
}

TEST_F(DbInfoWithServer, CheckAttachPassesTheServersRefusal) {
    ComPtr<IKorvoClient> client;
    EXPECT_NO_THROW(info_->CheckAttach(client, "Администратор", ""));
    ASSERT_TRUE(client);
    const std::string message =
        MessageOf<Exception>([&] { info_->CheckAttach(client, "Администратор", "неверный"); });
    EXPECT_NE(message.find("Ошибка сервера:"), std::string::npos) << message;
    ComPtr<IKorvoClient> other;
    info_->ID = "{none}";
    EXPECT_NE(MessageOf<Exception>([&] { info_->CheckAttach(other, "Администратор", ""); })
                  .find("Указанная БД не открыта"),
              std::string::npos);
}

} // namespace
} // namespace korvo::test
