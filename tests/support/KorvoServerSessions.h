// Sessions of the client tests against the KorvoServer fixture: one desktop
// program's connection and database client, attached as the built-in
// administrator or as a user that a test made, the open database of a
// desktop program, and a pump of the calling thread's message queue until a
// condition holds or the time runs out.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/MessageQueue.h"
#include "remote/DbClients.h"
#include "support/KorvoServerFixture.h"

namespace korvo {
class TGisDatabase;
}

namespace korvo::test {

inline constexpr const char* kTestAdministratorName = "Администратор";

struct TKorvoServerSession {
    ComPtr<IKorvoClient> Client;
    TDbClient Db;

    // Connects and attaches the fixture's database as userName.
    void Attach(const TKorvoServerFixture& server, const std::string& userName = kTestAdministratorName,
                const std::string& password = "");
};

// While it lives, the process's clients reach the fixture at its port and
// the server's requests are logged; the defaults come back when it goes.
class TServedPortScope {
public:
    explicit TServedPortScope(const TKorvoServerFixture& server);
    ~TServedPortScope();
    TServedPortScope(const TServedPortScope&) = delete;
    TServedPortScope& operator=(const TServedPortScope&) = delete;
};

// Adds a user with an empty password in the given groups through an
// administrator's session, with the right to view the images of every map
// and layer (on their class controls), as a site grants its map users; its ID.
std::string MakeTestUser(TDbClient& admin, const std::string& userName,
                         const std::vector<std::string>& groupIDs = {});
// Grants the user the right to view the rows of every attribute table (on
// the attribute tables' class control), through an administrator's session.
void GrantTableViewRight(TDbClient& admin, const std::string& userID);
// Adds a group through an administrator's session; its ID.
std::string MakeTestGroup(TDbClient& admin, const std::string& groupName);

// db opened on the fixture's database that info describes, as userName.
void OpenFixtureDatabase(TGisDatabase& db, TDbInfo& info, const std::string& userName = kTestAdministratorName);
// A project on a new area "Участок", made by the administrator; its ID.
std::string MakeFixtureProject(TDbInfo& info, const std::string& name);

// Serves queue until done answers true; false when timeout passed first.
bool PumpMessagesUntil(TMessageQueue& queue, const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace korvo::test
