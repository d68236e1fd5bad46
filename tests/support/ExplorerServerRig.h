// What the explorer's server tests share: a prompter that records every box,
// a browser without a tree, and a fixture base holding the KorvoServer, the
// administrator's database and project view and the explorer window, with
// opening a database as a user, serving its notifications until a condition
// holds, and writing a user's rights on an object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "baseui/Prompter.h"
#include "explorer/ExploreDb.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/ProjectViews.h"
#include "model/StdPainters.h"
#include "platform/MessageQueue.h"
#include "remote/AccessProvider.h"
#include "scripting/BrowsedObjects.h"
#include "support/KorvoServerSessions.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {

// Every message box shown, answered with Answer.
class TShownBoxesPrompter final : public TPrompter {
public:
    std::vector<std::string> Shown;
    int Answer = IDOK;
    int MessageBox(const std::string& text, const std::string&, uint32_t) override {
        Shown.push_back(text);
        return Answer;
    }
};

// A browser without a tree: what the items ask of it goes nowhere.
class TTreelessBrowser : public TObjectBrowser {
public:
    using TObjectBrowser::TObjectBrowser;
    ~TTreelessBrowser() override { TObjectBrowser::Clear(); }

    TBrowsedObject* GetParentObject(TBrowsedObject*) override { return nullptr; }
    void AddObject(TBrowsedObject*, TBrowsedObject*, int) override {}
    void ReplaceObject(TBrowsedObject*, TBrowsedObject*) override {}
    void RemoveObject(TBrowsedObject*) override {}
    void UpdateObject(TBrowsedObject*) override {}
    void BeginRename() override {}
    void EndRename(bool) override {}
    TBrowsedObject* FindObject(const std::string&) override { return nullptr; }
    void SelectObject(const std::string&) override {}
};

// Opens db on the fixture's database as userName.
inline void OpenTestDatabase(TGisDatabase& db, TDbInfo& info, const std::string& userName = kTestAdministratorName) {
    db.SetDbInfo(&info);
    db.SetLogonName(userName);
    db.SetActive(true);
}

// Serves queue and the notifications of db until done holds; false on time-out.
inline bool PumpDatabaseUntil(TMessageQueue& queue, TGisDatabase& db, const std::function<bool()>& done) {
    return PumpMessagesUntil(queue, [&] {
        db.DbClient().ProcessServerMessages();
        return done();
    });
}

// The user's rights on one object (the database is the object "NOID" of
// class "NOID"), written through an administrator's database.
inline void WriteTestUserRights(TGisDatabase& admin, const std::string& userID, const std::string& objectID,
                                uint32_t granted, uint32_t denied, const char* classID = "NOID") {
    TAccessRightsList list;
    list.Add(new TAccessRights(kAccountKindUser, userID, granted, denied));
    admin.AccessProvider().SetAccessRights(objectID, classID, list);
}

// The fixture base: prompter_ is installed for the test; the explorer
// window still open at the end is closed. Derived fixtures open db_.
template <class TPrompterKind> class TExplorerServerRig : public ::testing::Test {
protected:
    TExplorerServerRig() {
        RegisterStdPainterTypes();
        info_ = FixtureDbInfo(server_);
        SetPrompter(prompter_);
    }
    ~TExplorerServerRig() override {
        if (TExploreDbForm* form = ExploreDbForm()) delete form;
        SetPrompter(nullptr);
    }
    void Open(TGisDatabase& db, const std::string& userName = kTestAdministratorName) {
        OpenTestDatabase(db, *info_, userName);
    }
    bool Pump(TGisDatabase& db, const std::function<bool()>& done) { return PumpDatabaseUntil(queue_, db, done); }
    void WriteRights(const std::string& userID, const std::string& objectID, uint32_t granted, uint32_t denied,
                     const char* classID = "NOID") {
        WriteTestUserRights(db_, userID, objectID, granted, denied, classID);
    }

    const std::shared_ptr<TPrompterKind> prompter_ = std::make_shared<TPrompterKind>();
    TMessageQueue queue_;
    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    TGisDatabase db_;
    TProjectView view_;
    TExploreDbForm* form_ = nullptr;
};

} // namespace korvo::test
