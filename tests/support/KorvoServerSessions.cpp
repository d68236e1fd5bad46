// Sessions, open databases and the message pump of the client tests against KorvoServer.
#include "support/KorvoServerSessions.h"

#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Projects.h"
#include "remote/DbInfo.h"
#include "remote/ProxyHelpers.h"

namespace korvo::test {

void TKorvoServerSession::Attach(const TKorvoServerFixture& server, const std::string& userName,
                                 const std::string& password) {
    Client = server.Connect();
    Db.Connect(Client, server.AttachDb(*Client, userName, password));
}

TServedPortScope::TServedPortScope(const TKorvoServerFixture& server) {
    LogServerErrorsOnly = false;
    SetDataServerPort(server.Port());
}

TServedPortScope::~TServedPortScope() {
    SetDataServerPort(3060);
    LogServerErrorsOnly = true;
}

std::string MakeTestUser(TDbClient& admin, const std::string& userName, const std::vector<std::string>& groupIDs) {
    const std::string id = admin.UserManager.AddUser("", userName, "", "", "");
    if (!groupIDs.empty()) {
        std::vector<Variant> groups(groupIDs.begin(), groupIDs.end());
        admin.UserManager.UpdateUserMembership(id, Variant::CreateVariantArray(groups));
    }
    // The images of every map and layer, beside the entries already there.
    constexpr int32_t kViewImage = 0x10;
    for (const char* classID : {"VECTMAP", "RASTMAP", "LAYER"}) {
        const Variant rows = admin.Db->GetUserManager()->ReadACL("NOID", classID);
        std::vector<Variant> entries;
        for (int64_t i = 0; rows.IsArray() && i < rows.ElementCount(); ++i)
            entries.push_back(rows.GetElementAt(i));
        entries.push_back(Variant::CreateVariantArray(
            std::vector<Variant>{Variant(id), Variant(0), Variant(kViewImage), Variant(0)}));
        admin.Db->GetUserManager()->WriteACL("NOID", classID, Variant::CreateVariantArray(entries));
    }
    return id;
}

void GrantTableViewRight(TDbClient& admin, const std::string& userID) {
    constexpr int32_t kViewRows = 0x80;
    const Variant entry = Variant::CreateVariantArray(
        std::vector<Variant>{Variant(userID), Variant(0), Variant(kViewRows), Variant(0)});
    admin.Db->GetUserManager()->WriteACL("NOID", "SEMTABLE", Variant::CreateVariantArray(std::vector<Variant>{entry}));
}

std::string MakeTestGroup(TDbClient& admin, const std::string& groupName) {
    return admin.UserManager.AddGroup("", groupName, "");
}

void OpenFixtureDatabase(TGisDatabase& db, TDbInfo& info, const std::string& userName) {
    db.SetDbInfo(&info);
    db.SetLogonName(userName);
    db.SetActive(true);
}

std::string MakeFixtureProject(TDbInfo& info, const std::string& name) {
    TGisDatabase admin;
    OpenFixtureDatabase(admin, info);
    TArea* const area = admin.CreateArea("Участок", {0, 0, 1, 1}, 0, 0);
    return admin.CreateProject(area->ID(), name)->ID();
}

bool PumpMessagesUntil(TMessageQueue& queue, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        queue.WaitAndProcess(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace korvo::test
