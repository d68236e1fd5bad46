// The automation objects of raster links and of users and roles, called late
// bound by dispatch identifier against the built KorvoServer: snapshots and
// GetOrAdd, map queries, cut file names, the identifier-list walk, the
// account states and the server's refusals.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "automation/KorvoAccountsImpl.h"
#include "automation/KorvoRasterLinksImpl.h"
#include "automation/KorvoStoredObjects.h"
#include "model/Areas.h"
#include "model/GisAccessProviders.h"
#include "model/KorvoDbTesting.h"
#include "model/Maps.h"
#include "remote/AccessProvider.h"
#include "support/KorvoServerSessions.h"
#include "support/LateBoundCalls.h"

namespace korvo::test {
namespace {

// IKorvoDb.
constexpr DISPID kDbUsers = 23, kDbRoles = 24;
// IKorvoDbRasterLinks and IKorvoRasterLinks.
constexpr DISPID kLinksCount = 1, kLinksItem = 0, kLinksGetOrAdd = 2, kLinksQueryByMaps = 3, kLinksFind = 5;
// IKorvoRasterLink.
constexpr DISPID kLinkUpdate = 1, kLinkDropChanges = 2, kLinkDelete = 3, kLinkMapID = 4, kLinkNumX = 5,
                 kLinkFileName = 7, kLinkReperX1 = 8, kLinkModified = 12;
// IKorvoUsers and IKorvoRoles.
constexpr DISPID kAccountsCount = 1, kAccountsItem = 0, kAccountsAdd = 2, kAccountsFromID = 3;
// IKorvoUser.
constexpr DISPID kUserID = 1, kUserName = 2, kUserPassword = 5, kUserRoleIDs = 6, kUserUpdate = 7,
                 kUserModified = 9, kUserDelete = 10;
// IKorvoRole.
constexpr DISPID kRoleUserIDs = 4;

// An empty vector gives an array without elements rather than an empty variant; the tests use it
// to query for no maps and to take all roles from a user.
Variant TextArray(const std::vector<std::string>& texts) {
    std::vector<Variant> items(texts.begin(), texts.end());
    return Variant::CreateVariantArray(items);
}

// Walks from the array's own low bound to its high bound inclusive, so no base index is assumed.
// An array without elements has a high bound below its low one, so the loop never runs and the
// result is empty.
std::vector<std::string> ArrayTexts(const Variant& array) {
    std::vector<std::string> texts;
    for (int32_t i = array.LowBound(1); i <= array.HighBound(1); ++i) {
        const std::array<int32_t, 1> index{i};
        texts.push_back(array.GetElement(index).AsString());
    }
    return texts;
}

// The stored raster's ID behind a link object.
std::string LinkID(const Variant& link) {
    // Goes from the dispatch pointer down to the implementing class with unchecked casts, so the
    // variant must hold a raster link object made in this process; anything else is undefined
    // behaviour.
    return static_cast<TKorvoRasterLink*>(static_cast<IKorvoRasterLink*>(Disp(link)))->ID();
}

// Gives the tests two raster maps with three stored rasters between them; the counts 2 and 3
// expected below come from this split, so another raster here changes them.
class KorvoRasterLinksAccountsServerTest : public KorvoDbServerTest<> {
protected:
    // This static method hides the base class's one of the same name, so the base set-up has to be
    // called explicitly; the automation types are registered before it runs.
    static void SetUpTestSuite() {
        RegisterKorvoStoredObjectTypes();
        RegisterKorvoRasterLinkTypes();
        RegisterKorvoAccountTypes();
        KorvoDbServerTest<>::SetUpTestSuite();
    }

    KorvoRasterLinksAccountsServerTest() {
        TArea* area = db_.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
        for (const char* name : {"Планшеты", "Снимки"})
            mapIDs_.push_back(
                db_.CreateRasterMap(area->ID(), name, 0, 0, {0, 0}, {10, 10}, {1, 1}, {1, 1}, {0, 0}, 2, 1, 0)->ID());
        // Map 0: cells (0, 0) and (1, 0); map 1: cell (0, 0).
        for (const auto& [map, x] : {std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 0}}) {
            // The raster gets its provider and a fresh identifier first, then its fields, and is
            // stored only by Append at the end. Map 0 with x 1 gets the file name "tile01.png".
            const ComPtr<TRaster> raster(new TRaster(&db_.GetProvider(sokRasters), db_.DbClient().GenerateID()));
            raster->MapID = mapIDs_[size_t(map)];
            raster->NumX = x;
            raster->FileName = "tile" + std::to_string(map) + std::to_string(x) + ".png";
            raster->Append();
        }
    }

    ComPtr<IDispatch> Db(TGisDatabase& db) { return DbDispatch(db); }
    ComPtr<IDispatch> Links() {
        // Raster links are reached through a second interface of the database object. A failed
        // query is reported with EXPECT because ASSERT cannot be used in a function that returns a
        // value; the pointer returned is then empty.
        ComPtr<IDispatch> links;
        EXPECT_EQ(Db(db_)->QueryInterface(IID_IKorvoDbRasterLinks, reinterpret_cast<void**>(links.Put())), S_OK);
        return links;
    }

    // In creation order: index 0 is the map with two cells, index 1 the map with one.
    std::vector<std::string> mapIDs_;
};

TEST_F(KorvoRasterLinksAccountsServerTest, GetOrAddAnswersStoredLinksAndKeepsTheSnapshot) {
    ComPtr<IDispatch> links = Links();
    ASSERT_EQ(GetId(links.Get(), kLinksCount).AsInteger(), 3);
    Variant first = GetId(links.Get(), kLinksItem, {Variant(0)});
    // Compares object pointers: for a cell that is already stored, GetOrAdd must hand out the very
    // link the collection holds. Item 0 is the first raster appended, cell (0, 0) of map 0.
    EXPECT_EQ(Disp(CallId(links.Get(), kLinksGetOrAdd, {Variant(mapIDs_[0]), Variant(0), Variant(0)})), Disp(first));
    // The map's identifier is compared exactly.
    std::string other = mapIDs_[0];
    // Flips the case of the first character: 'a' becomes 'A' and 'B' becomes 'b'. A digit has no
    // case and stays as it is, which is why the lookup below runs only if the text really changed.
    other[0] = char(std::tolower(other[0])) == other[0] ? char(std::toupper(other[0])) : char(std::tolower(other[0]));
    if (other != mapIDs_[0]) {
        const Variant none = CallId(links.Get(), kLinksFind, {Variant(other), Variant(0), Variant(0)});
        EXPECT_EQ(Disp(none), nullptr);
    }

    // A new cell: stored at once, empty, outside this snapshot; asked again, the same link.
    Variant added = CallId(links.Get(), kLinksGetOrAdd, {Variant(mapIDs_[0]), Variant(5), Variant(7)});
    ASSERT_NE(Disp(added), nullptr);
    EXPECT_EQ(GetId(Disp(added), kLinkFileName).AsString(), "");
    EXPECT_EQ(GetId(Disp(added), kLinkReperX1).AsInteger(), 0);
    EXPECT_EQ(GetId(Disp(added), kLinkNumX).AsInteger(), 5);
    // The count stays at 3 and Find misses the new cell, yet GetOrAdd returns the same object
    // again, so it has to look further than the snapshot that Find searches.
    EXPECT_EQ(GetId(links.Get(), kLinksCount).AsInteger(), 3);
    EXPECT_EQ(Disp(CallId(links.Get(), kLinksFind, {Variant(mapIDs_[0]), Variant(5), Variant(7)})), nullptr);
    EXPECT_EQ(Disp(CallId(links.Get(), kLinksGetOrAdd, {Variant(mapIDs_[0]), Variant(5), Variant(7)})), Disp(added));
    int stored = 0;
    // Counts in the provider itself, past the link objects, to show that the second GetOrAdd did
    // not store a duplicate of cell (5, 7).
    db_.GetProvider(sokRasters).ForEach([&](TStoredObject* object) {
        const auto& raster = static_cast<const TRaster&>(*object);
        stored += raster.MapID == mapIDs_[0] && raster.NumX == 5 && raster.NumY == 7;
    });
    EXPECT_EQ(stored, 1);

    // A collection taken afterwards (once nothing holds this one: its links
    // name it as their parent) sees it once.
    const std::string addedID = LinkID(added);
    links.Reset();
    added = Variant();
    first = Variant();
    links = Links();
    EXPECT_EQ(GetId(links.Get(), kLinksCount).AsInteger(), 4);
    EXPECT_EQ(LinkID(CallId(links.Get(), kLinksFind, {Variant(mapIDs_[0]), Variant(5), Variant(7)})), addedID);
}

TEST_F(KorvoRasterLinksAccountsServerTest, QueryByMapsTakesTextsOrArraysWithoutCase) {
    const ComPtr<IDispatch> links = Links();
    std::string lower = mapIDs_[0], upper = mapIDs_[1];
    for (char& c : lower) c = char(std::tolower(c));
    for (char& c : upper) c = char(std::toupper(c));
    // Map 0 alone has two links, both maps together have three, and an array without elements
    // selects nothing rather than everything.
    const struct {
        Variant MapIDs;
        int32_t Count;
    } cases[] = {
        {Variant(mapIDs_[0]), 2},
        {TextArray({upper, lower}), 3},
        {TextArray({}), 0},
    };
    for (const auto& c : cases) {
        const Variant result = CallId(links.Get(), kLinksQueryByMaps, {c.MapIDs});
        ASSERT_NE(Disp(result), nullptr);
        EXPECT_EQ(GetId(Disp(result), kLinksCount).AsInteger(), c.Count);
    }
    const Variant both = CallId(links.Get(), kLinksQueryByMaps, {TextArray({upper, lower})});
    // The array names map 1 first, but its link still comes last, at index 2: the result does not
    // follow the order of the identifiers asked for.
    EXPECT_EQ(GetId(Disp(GetId(Disp(both), kLinksItem, {Variant(2)})), kLinkMapID).AsString(), mapIDs_[1]);
    EXPECT_NE(Disp(CallId(Disp(both), kLinksFind, {Variant(mapIDs_[0]), Variant(1), Variant(0)})), nullptr);
    // With three links the valid indexes are 0 to 2, so 3 is the first one refused.
    EXPECT_EQ(FailureOf(Disp(both), kLinksItem, DISPATCH_PROPERTYGET, {Variant(3)}), "List index out of bounds (3)");
}

TEST_F(KorvoRasterLinksAccountsServerTest, LinkValuesCacheAndDeletion) {
    const ComPtr<IDispatch> links = Links();
    const Variant link = GetId(links.Get(), kLinksItem, {Variant(0)});
    const std::string id = LinkID(link);
    // The name is cut to 255 characters on assignment, as the read before any Update shows.
    PutId(Disp(link), kLinkFileName, Variant(std::string(300, 'f')));
    EXPECT_EQ(GetId(Disp(link), kLinkFileName).AsString().size(), 255u);
    EXPECT_TRUE(GetId(Disp(link), kLinkModified).AsBoolean());
    CallId(Disp(link), kLinkDropChanges);
    EXPECT_FALSE(GetId(Disp(link), kLinkModified).AsBoolean());
    // Writing back the value just read leaves the link unmodified, so assignment compares values.
    // This only shows because DropChanges cleared the flag before.
    PutId(Disp(link), kLinkReperX1, Variant(GetId(Disp(link), kLinkReperX1).AsInteger()));
    EXPECT_FALSE(GetId(Disp(link), kLinkModified).AsBoolean());
    PutId(Disp(link), kLinkReperX1, Variant(42));
    EXPECT_TRUE(GetId(Disp(link), kLinkModified).AsBoolean());
    PutId(Disp(link), kLinkFileName, Variant(std::string(300, 'g')));
    CallId(Disp(link), kLinkUpdate);
    // Reads the raster from the provider, not through the link, so the values checked are the
    // stored ones and not those the link caches.
    const auto* stored = static_cast<const TRaster*>(db_.GetProvider(sokRasters).FindObject(id));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->FileName, std::string(255, 'g'));
    EXPECT_EQ(stored->Reper.Left, 42);

    // The link object outlives its raster, and a second Delete on it fails with a message instead
    // of passing silently.
    CallId(Disp(link), kLinkDelete);
    EXPECT_FALSE(db_.GetProvider(sokRasters).ObjectExists(id));
    EXPECT_EQ(FailureOf(Disp(link), kLinkDelete, DISPATCH_METHOD),
              "Ошибка удаления растровой привязки: растровая привязка уже удалена.");
}

TEST_F(KorvoRasterLinksAccountsServerTest, UsersAddUpdateAndPasswordNeverReadBack) {
    const Variant users = GetId(Db(db_).Get(), kDbUsers);
    // The list may already hold accounts, so later checks are relative to this count.
    const int32_t count = GetId(Disp(users), kAccountsCount).AsInteger();
    const Variant user = CallId(Disp(users), kAccountsAdd);
    // Add returns an account that is not in the list yet; it joins only with Update, after which
    // this same collection object counts one more.
    EXPECT_EQ(GetId(Disp(users), kAccountsCount).AsInteger(), count);
    EXPECT_TRUE(GetId(Disp(user), kUserModified).AsBoolean());
    // Not stored yet: Delete does nothing.
    CallId(Disp(user), kUserDelete);
    EXPECT_TRUE(GetId(Disp(user), kUserModified).AsBoolean());
    PutId(Disp(user), kUserName, Variant("Сидоров"));
    PutId(Disp(user), kUserPassword, Variant("Секрет-123"));
    EXPECT_EQ(GetId(Disp(user), kUserPassword).AsString(), "");
    CallId(Disp(user), kUserUpdate);
    EXPECT_EQ(GetId(Disp(users), kAccountsCount).AsInteger(), count + 1);
    const std::string id = GetId(Disp(user), kUserID).AsString();
    EXPECT_FALSE(id.empty());
    EXPECT_FALSE(GetId(Disp(user), kUserModified).AsBoolean());
    EXPECT_NE(db_.AccessProvider().Users().FindByID(id), nullptr);
    // One wrapper per account.
    EXPECT_EQ(Disp(CallId(Disp(users), kAccountsFromID, {Variant(id)})), Disp(user));
    EXPECT_EQ(Disp(GetId(Disp(users), kAccountsItem, {Variant(0)})), Disp(GetId(Disp(users), kAccountsItem, {Variant(0)})));
    EXPECT_EQ(FailureOf(Disp(users), kAccountsFromID, DISPATCH_METHOD, {Variant("НЕТТАКОГО")}),
              "Ошибка получения учетной записи: не найден идентификатор [НЕТТАКОГО]");
    // After the addition the list holds count + 1 accounts with indexes 0 to count, so count + 1
    // is the first index out of range.
    EXPECT_EQ(FailureOf(Disp(users), kAccountsItem, DISPATCH_PROPERTYGET, {Variant(count + 1)}),
              "List index out of bounds (" + std::to_string(count + 1) + ")");
}

TEST_F(KorvoRasterLinksAccountsServerTest, RoleIDsWalkAndWhatASecondSessionSees) {
    const std::string groupID = MakeTestGroup(db_.DbClient(), "Геодезисты");
    const std::string otherGroupID = MakeTestGroup(db_.DbClient(), "Операторы");
    const std::string userID = MakeTestUser(db_.DbClient(), "Петров", {groupID, otherGroupID});
    // The groups and the user were made through the client, not through the access provider, so
    // its lists are loaded again before the wrappers look them up.
    db_.AccessProvider().Users().Load();
    db_.AccessProvider().Roles().Load();
    const Variant users = GetId(Db(db_).Get(), kDbUsers);
    const Variant user = CallId(Disp(users), kAccountsFromID, {Variant(userID)});
    std::vector<std::string> roles = ArrayTexts(GetId(Disp(user), kUserRoleIDs));
    // Stops the test here if a role is missing, because the next step indexes both entries. Their
    // order is taken as read, then reversed, so no particular order is assumed.
    ASSERT_EQ(roles.size(), 2u);

    // The same identifiers in another order: not modified.
    PutId(Disp(user), kUserRoleIDs, TextArray({roles[1], roles[0]}));
    EXPECT_FALSE(GetId(Disp(user), kUserModified).AsBoolean());
    // Not an array: the variant-array error, nothing changed.
    EXPECT_EQ(FailureOf(Disp(user), kUserRoleIDs, DISPATCH_PROPERTYPUT, {Variant(groupID)}),
              "Variant is not an array");
    EXPECT_EQ(ArrayTexts(GetId(Disp(user), kUserRoleIDs)).size(), 2u);
    // Empty: every role goes, modified; stored by Update.
    PutId(Disp(user), kUserRoleIDs, TextArray({}));
    EXPECT_TRUE(GetId(Disp(user), kUserModified).AsBoolean());
    EXPECT_TRUE(ArrayTexts(GetId(Disp(user), kUserRoleIDs)).empty());
    // Must come before the second session opens: that session reads the membership from the
    // server, and the role's user list is empty there only once the change is stored.
    CallId(Disp(user), kUserUpdate);

    MakeTestUser(db_.DbClient(), "Проверяющий");
    TGisDatabase second;
    Open(second, "Проверяющий");
    const Variant role = CallId(Disp(GetId(Db(second).Get(), kDbRoles)), kAccountsFromID, {Variant(groupID)});
    EXPECT_TRUE(ArrayTexts(GetId(Disp(role), kRoleUserIDs)).empty());

    // A user without administrator rights is refused by the server; the state stays.
    const Variant theirs = CallId(Disp(GetId(Db(second).Get(), kDbUsers)), kAccountsFromID, {Variant(userID)});
    // The new name is held in the wrapper; the refusal comes with Update, which leaves the account
    // marked as modified.
    PutId(Disp(theirs), kUserName, Variant("Чужой"));
    EXPECT_FALSE(FailureOf(Disp(theirs), kUserUpdate, DISPATCH_METHOD).empty());
    EXPECT_TRUE(GetId(Disp(theirs), kUserModified).AsBoolean());
    EXPECT_FALSE(FailureOf(Disp(theirs), kUserDelete, DISPATCH_METHOD).empty());
    EXPECT_NE(db_.AccessProvider().Users().FindByID(userID), nullptr);
}

} // namespace
} // namespace korvo::test
