// Table definitions: the comparison of a working copy with its stored copy,
// identities, index lookups by fields, the records and the name lists.
#include "db/ZeDbDefs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::MessageOf;
using Info = TTableModificationInfo;

TFieldDef& AddField(TTableDef& def, std::string name, TZeDbDataType type, int32_t size,
                    bool required = false) {
    TFieldDef& field = def.Fields.Add();
    field.FromRecord({std::move(name), type, size, required});
    return field;
}

TIndexDef& AddIndex(TTableDef& def, std::string name, std::string fields, bool primary, bool unique) {
    TIndexDef& index = def.Indexes.Add();
    index.Name = std::move(name);
    index.FromRecord({{}, std::move(fields), primary, unique});
    return index;
}

// T (ID Integer required, NAME String 50, NOTE Memo 2147483647) with the
// primary key PK (ID) and the index IX (NAME, ID): fields 0-2, indexes 0-1.
class TableDefTest : public ::testing::Test {
protected:
    TableDefTest() {
        stored.Name = "T";
        AddField(stored, "ID", zdtInteger, -1, true);
        AddField(stored, "NAME", zdtString, 50);
        AddField(stored, "NOTE", zdtMemo, 2147483647);
        AddIndex(stored, "PK", "ID", true, true);
        AddIndex(stored, "IX", "NAME;ID", false, false);
        working.Assign(stored);
    }

    TTableDef stored;
    TTableDef working;
};

TEST_F(TableDefTest, CompareReportsEachChangeByIdentity) {
    const struct {
        const char* what;
        std::function<void(TTableDef&)> edit;
        Info expected;
    } cases[] = {
        {"own copy", [](TTableDef&) {}, {}},
        {"size 2147483647 to 0", [](TTableDef& d) { d.Fields[2].Size = 0; }, {}},
        {"size 50 to 60", [](TTableDef& d) { d.Fields[1].Size = 60; }, {{1, tmFieldSize}}},
        {"first field moved to the end",
         [](TTableDef& d) { d.Fields.Move(0, 2); },
         {{1, tmFieldMoved}, {2, tmFieldMoved}, {0, tmFieldMoved}}},
        {"table renamed", [](TTableDef& d) { d.Name = "T2"; }, {{-1, tmTableName}}},
        {"table name in other case", [](TTableDef& d) { d.Name = "t"; }, {{-1, tmTableName}}},
        {"field deleted and added again",
         [](TTableDef& d) {
             d.Fields.Delete(2);
             AddField(d, "NOTE", zdtMemo, 2147483647);
         },
         {{3, tmFieldAdded}, {2, tmFieldDeleted}}},
        {"field renamed in the index too",
         [](TTableDef& d) {
             d.Fields[1].Name = "TITLE";
             d.Indexes[1].Fields[0] = "TITLE";
         },
         {{1, tmFieldName}}},
        {"type changed", [](TTableDef& d) { d.Fields[1].DataType = zdtMemo; }, {{1, tmFieldType}}},
        {"type changed and renamed",
         [](TTableDef& d) {
             d.Fields[2].DataType = zdtString;
             d.Fields[2].Name = "REMARK";
         },
         {{2, tmFieldType | tmFieldName}}},
        {"required and size",
         [](TTableDef& d) {
             d.Fields[1].Required = true;
             d.Fields[1].Size = 10;
         },
         {{1, tmFieldSize | tmFieldRequired}}},
        {"index flags and fields",
         [](TTableDef& d) {
             d.Indexes[1].Unique = true;
             d.Indexes[1].Primary = true;
             d.Indexes[1].Fields = {"ID", "NAME"};
         },
         {{1, tmIndexFields | tmIndexPrimary | tmIndexUnique}}},
        {"index deleted and added",
         [](TTableDef& d) {
             d.Indexes.Delete(0);
             AddIndex(d, "PK", "ID", true, true);
         },
         {{2, tmIndexAdded}, {0, tmIndexDeleted}}},
    };
    for (const auto& c : cases) {
        TTableDef def;
        def.Assign(stored);
        c.edit(def);
        EXPECT_EQ(def.Compare(stored, true), c.expected) << c.what;
    }
}

TEST_F(TableDefTest, CaseInsensitiveCompareIgnoresCase) {
    working.Name = "t";
    working.Fields[1].Name = "name";
    working.Indexes[1].Fields = {"name", "ID"};
    EXPECT_EQ(working.Compare(stored, false), Info{});
    EXPECT_EQ(working.Compare(stored, true), (Info{{-1, tmTableName}, {1, tmFieldName}}));
}

TEST_F(TableDefTest, IndexNamingAnUnknownFieldFailsTheAssertion) {
    working.Indexes[0].Fields = {"MISSING"};
    EXPECT_THAT(MessageOf<EAssertionFailed>([&] { working.Compare(stored, true); }),
                ::testing::StartsWith("In TableDef not found field, defined in index fields list ("));
}

TEST_F(TableDefTest, HasModificationByUnionOfFlags) {
    working.Fields[1].Size = 60;
    working.Fields[2].Required = true;
    const Info info = working.Compare(stored, true);
    EXPECT_TRUE(HasModification(tmFieldSize | tmFieldRequired, info, true));
    EXPECT_FALSE(HasModification(tmFieldSize, info, true));
    EXPECT_TRUE(HasModification(tmFieldSize | tmTableName, info, false));
    EXPECT_FALSE(HasModification(tmTableName, info, false));
    EXPECT_TRUE(HasModification(tmTableName, {{-1, tmTableName}}, true));
}

TEST_F(TableDefTest, IdentitiesSurviveCopiesAndClears) {
    EXPECT_EQ(working.Fields.NextID(), 3);
    // Items added to a copy never take an identity its source gave out.
    EXPECT_EQ(AddField(working, "X", zdtInteger, -1).ID, 3);
    working.Clear();
    EXPECT_EQ(AddField(working, "Y", zdtInteger, -1).ID, 4);
    TFieldDef numbered;
    numbered.ID = 10;
    working.Fields.Add(std::make_unique<TFieldDef>(numbered));
    EXPECT_EQ(working.Fields[1].ID, 10);
    EXPECT_EQ(working.Fields.NextID(), 5);
    EXPECT_EQ(working.Fields.IndexOfID(10), 1);
    EXPECT_EQ(working.Fields.IndexOfID(0), -1);
    EXPECT_THAT(MessageOf<EAssertionFailed>([&] { working.Fields.Add(nullptr); }),
                ::testing::StartsWith("Unknown object type ("));
    EXPECT_THROW(working.Fields.Get(2), EListError);
}

TEST_F(TableDefTest, BuildFieldMapPairsFieldsByIdentity) {
    working.Fields.Delete(0);
    working.Fields[0].Name = "TITLE";
    AddField(working, "EXTRA", zdtInteger, -1);
    const TZeDbFieldMap map = BuildFieldMap(stored, working);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0].First.Name, "NAME");
    EXPECT_EQ(map[0].Second.Name, "TITLE");
    EXPECT_EQ(map[1].First, (TZeDbFieldDef{"NOTE", zdtMemo, 2147483647, false}));
    EXPECT_EQ(map[1].Second, map[1].First);
}

TEST_F(TableDefTest, FindByFieldsTakesNamesInOrderUntilOneIsMissing) {
    const struct {
        TStringDynArray names;
        bool caseSensitive;
        bool all;
        int32_t expected;
    } cases[] = {
        {{"ID", "NAME"}, true, true, 1},
        {{"NAME", "ID"}, true, true, 1},
        {{"ID"}, true, true, 0},
        {{"id", "name"}, false, true, 1},
        {{"id", "name"}, true, true, -1},
        {{"NAME", "NOTE"}, true, true, -1},
        {{"NAME", "NOTE"}, true, false, 1},
        {{"NOTE", "NAME"}, true, false, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stored.Indexes.FindByFields(c.names, c.caseSensitive, c.all), c.expected)
            << ::testing::PrintToString(c.names) << c.caseSensitive << c.all;
    EXPECT_EQ(stored.Indexes.GetPrimary(), &stored.Indexes[0]);
    EXPECT_EQ(stored.Indexes.IndexOfName("ix", false), 1);
    EXPECT_EQ(stored.Indexes.IndexOfName("ix", true), -1);
}

TEST(TableDefItems, RecordsAndFieldTexts) {
    TIndexDef index;
    index.Name = "IX";
    index.FromRecord({"ignored", " A ; ;B;", true, false});
    EXPECT_EQ(index.ToRecord(), (TZeDbIndexDef{"IX", "A;B", true, false}));
    EXPECT_EQ(index.FieldsText(",", "[", "]"), "[A],[B]");
    index.Fields.clear();
    EXPECT_THAT(MessageOf<EAssertionFailed>([&] { index.FieldsText(",", "[", "]"); }),
                ::testing::StartsWith("Index fields list empty ("));

    TFieldDef field;
    const TZeDbFieldDef record{"NAME", zdtString, 50, true};
    field.FromRecord(record);
    EXPECT_EQ(field.ToRecord(), record);
    EXPECT_EQ(field.ID, -1);
}

TEST(TableDefItems, ParseNameListTrimsAndDropsEmptyItems) {
    TStringDynArray list{"old"};
    ParseNameList(list, " A , , B", ',');
    EXPECT_EQ(list, (TStringDynArray{"A", "B"}));
    ParseNameList(list, " ; ", ';');
    EXPECT_TRUE(list.empty());
}

TEST(TableDefItems, MoveInBothDirections) {
    TTableDef def;
    for (const char* name : {"A", "B", "C", "D"})
        AddField(def, name, zdtInteger, -1);
    def.Fields.Move(3, 1);
    def.Fields.Move(0, 2);
    std::string order;
    for (int32_t i = 0; i < def.Fields.Count(); ++i)
        order += def.Fields[i].Name;
    EXPECT_EQ(order, "DBAC");
    EXPECT_THROW(def.Fields.Move(0, 4), EListError);
}

} // namespace
} // namespace korvo
