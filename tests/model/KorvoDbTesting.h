// The database object's tests against the built KorvoServer: the program's
// type library with the database object's, the paint surfaces' and the
// tests' own types, loaded once per suite while its registration is written
// to a temporary folder, and one desktop program's database opened as the
// administrator.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/ApplicationTypeLibs.h"
#include "model/DbIntfs.h"
#include "model/GisDatabases.h"
#include "model/KorvoDbs.h"
#include "platform/MessageQueue.h"
#include "model/KorvoDbRender.h"
#include "render/MasterContours.h"
#include "render/PaintSurfaces.h"
#include "support/KorvoServerSessions.h"
#include "support/LateBoundCalls.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSupport.h"

namespace korvo::test {

class TKorvoDbLibrary {
public:
    explicit TKorvoDbLibrary(TApplicationTypesTable testTypes = nullptr)
        : configHome_("XDG_CONFIG_HOME", config_.Path().string()) {
        RegisterContourTypes();
        RegisterPaintSurfaceTypes();
        RegisterKorvoDbTypes();
        if (testTypes) AddApplicationTypes(testTypes);
        InstallKorvoDbRenderHooks();
        Library = GetApplicationTypeLib();
    }
    ComPtr<ITypeLib> Library;

private:
    TempDir config_;
    ScopedEnv configHome_;
};

// A suite over one open database; Types names the suite's own types (or nil).
template <TApplicationTypesTable Types = nullptr> class KorvoDbServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { library_ = std::make_unique<TKorvoDbLibrary>(Types); }
    static void TearDownTestSuite() { library_.reset(); }

    KorvoDbServerTest() { Open(db_); }

    void Open(TGisDatabase& db, const std::string& userName = kTestAdministratorName) {
        db.SetDbInfo(info_.Get());
        db.SetLogonName(userName);
        db.SetActive(true);
    }
    // The database object as scripts see it.
    ComPtr<IDispatch> DbDispatch(TGisDatabase& db) {
        const ComPtr<TKorvoDb> intf = db.DbIntfs().GetDbIntf();
        return ComPtr<IDispatch>(static_cast<IKorvoDb*>(intf.Get()));
    }

    static inline std::unique_ptr<TKorvoDbLibrary> library_;
    TMessageQueue queue_;
    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_ = FixtureDbInfo(server_);
    TGisDatabase db_;
};

} // namespace korvo::test
