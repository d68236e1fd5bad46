// The identifier manager on a real SQLite GIS database: identifiers and their
// storage in KORVO_DBINFO, new groups, the conversions, the closed and
// read-only refusals.
#include "server/IDManagers.h"

#include <gtest/gtest.h>

#include <string>

#include "base/SimpleParams.h"
#include "platform/SysUtils.h"
#include "server/DbUpgrades.h"
#include "server/KorvoDbTestSupport.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::ErrorOf;
using test::KorvoDbFile;
using test::MessageOf;

// A new GIS database (group 1 with its KORVO_IDMAPER row, number 1000).
struct IDManagerTest : ::testing::Test {
    // Declared before ids, so the manager is destroyed before the database it was opened on.
    KorvoDbFile file;
    TIDManager ids;

    // The manager is left closed, so that a test can first change the stored rows and then let
    // Open read them.
    IDManagerTest() {
        int32_t version = 0;
        OpenOrCreateKorvoDb(file.Db(), version, true, "Test");
    }

    // READONLY goes into the parameters handed to the manager, so the refusals tested with it are
    // the manager's own.
    void Open(bool readOnly = false) {
        const ComPtr<ISimpleParams> params = file.Db().GetConnectionParams();
        if (readOnly) params->SetAsString(Variant("READONLY"), "1");
        ids.Open(ComPtr<IZeDb>(&file.Db()), *params);
    }

    // Reads the table and not the manager, so it shows what a new open would find.
    std::string Stored() const { return file.Rows("SELECT IDGROUP, IDNUMBER FROM KORVO_DBINFO"); }
    // In order of insertion, not of number, so it also shows when a group was added.
    std::string Groups() const {
        return file.Rows("SELECT IDCLASS, LOCALID FROM KORVO_IDMAPER ORDER BY rowid");
    }
};

// An identifier is four hex digits of group and eight of number. The stored number is the last one
// used: 1000 gives 1001 = 3E9.
TEST_F(IDManagerTest, IdentifiersFollowTheStoredNumberOneUpdateEach) {
    Open();
    EXPECT_EQ(ids.GenerateID(), "0001000003E9");
    EXPECT_EQ(Stored(), "1|1001");
    EXPECT_EQ(ids.GenerateID(), "0001000003EA");
    EXPECT_EQ(Stored(), "1|1002");
    // A new open continues from the stored number.
    ids.Close();
    Open();
    EXPECT_EQ(ids.GenerateID(), "0001000003EB");
}

// 2147483647 is the largest 32-bit signed number, so there is no next one in group 1. The new
// group hands out 1000 = 3E8 itself, and the stored 1000 then counts as used.
TEST_F(IDManagerTest, LastNumberStartsANewGroupAtOneThousand) {
    file.Exec({"UPDATE KORVO_DBINFO SET IDNUMBER = 2147483647"});
    Open();
    EXPECT_EQ(ids.GenerateID(), "0002000003E8");
    EXPECT_EQ(Stored(), "2|1000");
    EXPECT_EQ(Groups(), "0|1\n0|2");
    EXPECT_EQ(ids.GenerateID(), "0002000003E9");
}

// With 1 and 3 taken, the gap at 2 is filled before 4 is used.
TEST_F(IDManagerTest, NewGroupsTakeTheSmallestFreeNumber) {
    file.Exec({"INSERT INTO KORVO_IDMAPER (IDCLASS, LOCALID, GLOBALID) VALUES (0, 3, '{three}')"});
    Open();
    EXPECT_EQ(ids.AddIDGroup("{two}"), 2);
    EXPECT_EQ(ids.AddIDGroup("{two}"), 4); // the same name again makes a second group
    EXPECT_EQ(Groups(), "0|1\n0|3\n0|2\n0|4");

    // NewGenerator also makes the new group the current one. It hands out no identifier, so the
    // first one is 1001 and not 1000.
    EXPECT_EQ(ids.NewGenerator(), 5);
    EXPECT_EQ(Stored(), "5|1000");
    EXPECT_EQ(ids.GenerateID(), "0005000003E9");
}

// Together with group 1 the query fills all numbers up to 65535 = FFFF, the last that fits the
// four digits of an identifier.
TEST_F(IDManagerTest, GroupNumbersEndAtFourHexDigits) {
    file.Exec({"WITH RECURSIVE n(v) AS (SELECT 2 UNION ALL SELECT v + 1 FROM n WHERE v < 65535) "
               "INSERT INTO KORVO_IDMAPER (IDCLASS, LOCALID, GLOBALID) SELECT 0, v, 'g' FROM n"});
    Open();
    EXPECT_EQ(MessageOf<Exception>([&] { ids.AddIDGroup("{more}"); }), IDGroupsExhaustedText);
    EXPECT_EQ(file.Scalar("SELECT count(*) FROM KORVO_IDMAPER"), "65535");
}

TEST_F(IDManagerTest, ConversionsBetweenLocalAndGlobalForms) {
    file.Exec({"INSERT INTO KORVO_IDMAPER (IDCLASS, LOCALID, GLOBALID) VALUES (0, 42, '{answer}')"});
    Open();
    // 42 is 2A and 255 is FF, padded to four and eight digits in upper case. The reverse direction
    // below accepts lower case too.
    EXPECT_EQ(ids.GlobalIDToLocalID("{answer}", 255), "002A000000FF");
    EXPECT_EQ(ids.GlobalIDToLocalID("{ANSWER}", 255), ""); // names compare exactly
    const TGlobalID global = ids.LocalIDToGlobalID("002a000000ff");
    EXPECT_EQ(global.GlobalID, "{answer}");
    EXPECT_EQ(global.Number, 255);
    EXPECT_EQ(ids.LocalIDToGlobalID("FFFF00000001").GlobalID, ""); // no such group
    EXPECT_EQ(ids.LocalIDToGlobalID("002A000000F").GlobalID, "");  // 11 characters
    EXPECT_EQ(ids.LocalIDToGlobalID("002A000000F").Number, 0);
    // This text has the full 12 characters, so it passes the length check and fails in the
    // conversion of its last eight. A wrong length gives an empty result, a bad digit an
    // exception.
    EXPECT_EQ(ErrorOf([&] { ids.LocalIDToGlobalID("002A0000 0FF"); }),
              "EConvertError: '$0000 0FF' is not a valid integer value");

    // An array of pairs, each a local number and a global name, with both levels counted from 0.
    const Variant groups = ids.GetIDGroups();
    ASSERT_EQ(groups.LowBound(1), 0);
    ASSERT_EQ(groups.HighBound(1), 1);
    const Variant second = groups.GetElementAt(1);
    EXPECT_EQ(second.LowBound(1), 0);
    EXPECT_EQ(second.GetElementAt(0), Variant(int32_t{42}));
    EXPECT_EQ(second.GetElementAt(1), Variant(std::string("{answer}")));
}

// Group 1 exists and is left alone, 7 is added, and the text "9" is converted to a number. The
// added groups get new GUIDs as names, hence the 38 characters.
TEST_F(IDManagerTest, EnsureIDGroupsAddsTheMissingLocalNumbers) {
    Open();
    const Variant wanted[] = {Variant(int32_t{1}), Variant(int32_t{7}), Variant(std::string("9"))};
    ids.EnsureIDGroups(Variant::CreateVariantArray(wanted));
    ids.EnsureIDGroups(Variant(int32_t{12})); // not an array: ignored
    EXPECT_EQ(Groups(), "0|1\n0|7\n0|9");
    ASSERT_EQ(ids.Groups().size(), 3u);
    EXPECT_EQ(ids.Groups()[1].GlobalID.size(), 38u);
}

// The conversions work on the groups read at opening, so they need no write and stay available.
TEST_F(IDManagerTest, ReadOnlyRefusesWritesButConverts) {
    Open(true);
    EXPECT_TRUE(ids.ReadOnly());
    EXPECT_EQ(MessageOf<Exception>([&] { ids.GenerateID(); }), DbReadOnlyText);
    EXPECT_EQ(MessageOf<Exception>([&] { ids.NewGenerator(); }), DbReadOnlyText);
    EXPECT_EQ(MessageOf<Exception>([&] { ids.AddIDGroup("{x}"); }), DbReadOnlyText);
    EXPECT_EQ(Stored(), "1|1000");
    const std::string name = ids.Groups().at(0).GlobalID;
    EXPECT_EQ(ids.GlobalIDToLocalID(name, 1), "000100000001");
    EXPECT_EQ(ids.LocalIDToGlobalID("000100000001").GlobalID, name);
}

// The transaction and session counters live in the manager alone and start at 1 with each opening,
// unlike the identifiers, which go on from the stored number.
TEST_F(IDManagerTest, ClosedManagerRefusesAndCountersRestart) {
    EXPECT_EQ(MessageOf<Exception>([&] { ids.GenerateID(); }), DbClosedText);
    EXPECT_EQ(MessageOf<Exception>([&] { ids.GlobalIDToLocalID("{x}", 1); }), DbClosedText);
    EXPECT_EQ(MessageOf<Exception>([&] { ids.LocalIDToGlobalID("000100000001"); }), DbClosedText);
    EXPECT_EQ(MessageOf<Exception>([&] { ids.AddIDGroup("{x}"); }), DbClosedText);

    Open();
    EXPECT_EQ(ids.NextTransactionNumber(), 1);
    EXPECT_EQ(ids.NextTransactionNumber(), 2);
    EXPECT_EQ(ids.NextSessionValue(), 1);
    ids.Close();
    EXPECT_TRUE(ids.Groups().empty());
    Open();
    EXPECT_EQ(ids.NextTransactionNumber(), 1);
    EXPECT_EQ(ids.NextSessionValue(), 1);
}

// A reserve's end is stored before anything is handed out from it, so that a
// transaction lost with the server takes no stored number back; inside it
// identifiers cost no write.
TEST_F(IDManagerTest, AReserveIsStoredBeforeItsIdentifiersAreHandedOut) {
    Open();
    EXPECT_EQ(ids.GenerateID(), "0001000003E9");
    // The last number used is 1001, so the reserve ends at 1001 + 100 = 1101.
    ids.BeginReserve(100);
    EXPECT_EQ(Stored(), "1|1101");
    // A write for the reserve's identifiers would show over this.
    file.Exec({"UPDATE KORVO_DBINFO SET IDNUMBER = 0"});
    EXPECT_EQ(ids.GenerateID(), "0001000003EA");
    EXPECT_EQ(ids.GenerateID(), "0001000003EB");
    EXPECT_EQ(Stored(), "1|0");
    ids.EndReserve();
    // After it, one update each again.
    EXPECT_EQ(ids.GenerateID(), "0001000003EC");
    EXPECT_EQ(Stored(), "1|1004");
}

TEST_F(IDManagerTest, AReserveThatWouldPassTheGroupsEndTakesANewGroup) {
    file.Exec({"UPDATE KORVO_DBINFO SET IDNUMBER = 2147483600"});
    Open();
    // Just 47 numbers are left in group 1. The reserve moves to group 2 as a whole and covers 1000
    // to 1099, which is 100 numbers with the first one included.
    ids.BeginReserve(100);
    EXPECT_EQ(Stored(), "2|1099");
    EXPECT_EQ(ids.GenerateID(), "0002000003E8");
    ids.EndReserve();
    EXPECT_EQ(ids.GenerateID(), "0002000003E9");
}

// The transaction begins after the reserve is stored. An update made inside it would be undone by
// the rollback, and the numbers could be handed out twice.
TEST_F(IDManagerTest, ASpentReserveRaisesInsteadOfWritingInsideTheTransaction) {
    Open();
    ids.BeginReserve(2);
    file.Db().BeginTransaction();
    EXPECT_EQ(ids.GenerateID(), "0001000003E9");
    EXPECT_EQ(ids.GenerateID(), "0001000003EA");
    EXPECT_EQ(MessageOf<Exception>([&] { ids.GenerateID(); }), Format(IDReserveSpentText, {2}));
    int spent = 0;
    // A handler is called in place of the standard error, and what it throws reaches the caller of
    // GenerateID.
    ids.SetReserveSpent([&] {
        ++spent;
        throw Exception("wait");
    });
    EXPECT_EQ(MessageOf<Exception>([&] { ids.GenerateID(); }), "wait");
    EXPECT_EQ(spent, 1);
    file.Db().Rollback();
    ids.EndReserve();
    // The reserve's end, 1002, was written before the transaction and outlives the rollback. The
    // two failed calls used up no number, so 1003 = 3EB comes next.
    EXPECT_EQ(Stored(), "1|1002");
    EXPECT_EQ(ids.GenerateID(), "0001000003EB");
}

} // namespace
} // namespace korvo
