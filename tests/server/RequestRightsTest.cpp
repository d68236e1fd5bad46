// The table of rights against what the server serves: every method of every
// remote interface, every attribute-data request code and every map-object
// request code the handlers know has its entry (so a new request cannot ship
// without one), and no entry names a request that does not exist.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/CacheManagers.h"
#include "db/ResponseStreams.h"
#include "db/SemDataServers.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "platform/SysUtils.h"
#include "remote/KorvoServerMethods.h"
#include "server/MapObjectsRig.h"
#include "server/RequestRights.h"

namespace korvo::test {
namespace {

// The codes 0 to 255 a handler does not refuse as unknown (unknownFormat: its
// refusal, with the code).
template <class Handle> std::set<int32_t> KnownCodes(const Handle& handle, const char* unknownFormat) {
    std::set<int32_t> known;
    for (int32_t code = 0; code < 256; ++code) {
        try {
            handle(uint8_t(code));
        } catch (const std::exception& error) {
            if (error.what() == Format(unknownFormat, {code})) continue;
        }
        known.insert(code);
    }
    return known;
}

// The codes of a scope's entries.
std::set<int32_t> TableCodes(std::string_view scope) {
    std::set<int32_t> codes;
    for (const TRequestRight& right : RequestRights())
        if (right.Scope == scope) codes.insert(right.Number);
    return codes;
}

TEST(RequestRightsTest, EveryMethodOfEveryInterfaceHasItsEntry) {
    size_t methods = 0;
    for (const TKorvoInterfaceInfo& info : KorvoInterfaces) {
        for (const TRemoteMethodInfo& method : info.Methods) {
            SCOPED_TRACE(std::string(info.Name) + "." + std::string(method.Name));
            const TRequestRight* right = FindRequestRight(info.Interface, method.Number);
            ASSERT_NE(right, nullptr) << "no entry in the table of rights";
            EXPECT_EQ(right->Name, method.Name);
            ++methods;
        }
    }
    // And nothing else: every entry of an interface is one of its methods.
    size_t entries = 0;
    for (const TRequestRight& right : RequestRights())
        if (right.Scope != SemDataRequestScope && right.Scope != MapObjectsRequestScope) ++entries;
    EXPECT_EQ(entries, methods);
}

TEST(RequestRightsTest, EveryAttributeDataRequestCodeHasItsEntry) {
    TCacheCoordinator coordinator;
    const ComPtr<TSemDataServer> server(new TSemDataServer(&coordinator, {}, {}, {}));
    const ComPtr<IZeDb> db = CreateSQLiteZeDB();
    const std::string text = R"(<driver name="SQLite"><param name="file">:memory:</param></driver>)";
    db->Open(text);
    server->SetSharedConnection(text, db);
    const std::set<int32_t> known = KnownCodes(
        [&](uint8_t code) {
            const std::vector<uint8_t> request{code};
            MemoryResponseOf([&](IResponseWriter& answer) {
                server->DispatchRequest(request, ComPtr<IResponseWriter>(&answer));
            });
        },
        SemDataUnknownRequestFormat);
    EXPECT_EQ(known, TableCodes(SemDataRequestScope));
}

TEST(RequestRightsTest, EveryMapObjectRequestCodeHasItsEntry) {
    TMapObjectsRig rig;
    const std::set<int32_t> known = KnownCodes(
        [&](uint8_t code) {
            const std::vector<uint8_t> request{code};
            MemoryResponseOf(
                [&](IResponseWriter& answer) { rig.manager->HandleBinaryRequest(request, answer); });
        },
        MapObjectsUnknownRequestText);
    EXPECT_EQ(known, TableCodes(MapObjectsRequestScope));
}

} // namespace
} // namespace korvo::test
