// Sessions and the message pump of the client tests against KorvoServer.
#include "support/KorvoServerSessions.h"

namespace korvo::test {

void TKorvoServerSession::Attach(const TKorvoServerFixture& server, const std::string& userName,
                                 const std::string& password) {
    Client = server.Connect();
    Db.Connect(Client, server.AttachDb(*Client, userName, password));
}

std::string MakeTestUser(TDbClient& admin, const std::string& userName, const std::vector<std::string>& groupIDs) {
    const std::string id = admin.UserManager.AddUser("", userName, "", "", "");
    if (!groupIDs.empty()) {
        std::vector<Variant> groups(groupIDs.begin(), groupIDs.end());
        admin.UserManager.UpdateUserMembership(id, Variant::CreateVariantArray(groups));
    }
    return id;
}

std::string MakeTestGroup(TDbClient& admin, const std::string& groupName) {
    return admin.UserManager.AddGroup("", groupName, "");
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
