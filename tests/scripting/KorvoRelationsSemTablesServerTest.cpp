// Reference books, topological relations and the attribute tables of layers
// with their field infos, called late bound by dispatch identifier against
// the built KorvoServer: reactions and layer lookup, the relation
// collections, key fields of new attribute-database tables, field infos that
// fail or complete on Update, and the held table objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/KorvoRefBooksRelations.h"
#include "automation/KorvoSemDbImpl.h"
#include "automation/KorvoSemTablesImpl.h"
#include "automation/KorvoStoredObjects.h"
#include "automation/KorvoStyles.h"
#include "base/AutoUtils.h"
#include "model/Areas.h"
#include "model/KorvoDbTesting.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/RefBooks.h"
#include "model/SemTables.h"
#include "model/StdPainters.h"
#include "scripting/JScriptRun.h"
#include "support/KorvoServerSessions.h"
#include "support/LateBoundCalls.h"
#include "support/TestSemTables.h"

// A namespace of the file's own: test programs are compiled in batches.
namespace korvo::test::relsem {

namespace ft = TKorvoFieldDataType;

// IKorvoDb.
constexpr DISPID kDbLayerFromID = 10, kDbSemTableFromID = 14, kDbRefBookFromID = 16, kDbRefBooks = 17,
                 kDbTopoRelations = 35;
// The collections.
constexpr DISPID kListCount = 1, kListItem = 0, kListAdd = 2;
// IKorvoTopoRelations and IKorvoDbTopoRelations.
constexpr DISPID kRelationsFind = 5, kRelationsGetOrAdd = 2, kRelationsQueryByLayers = 3;
// IKorvoTopoRelation.
constexpr DISPID kRelLayerID1 = 1, kRelLayerID2 = 2, kRelGetReaction = 3, kRelSetReaction = 4,
                 kRelDropChanges = 6, kRelUpdate = 7, kRelModified = 8, kRelRelatedLayerID = 9;
// IKorvoRefBook.
constexpr DISPID kBookID = 1, kBookName = 2, kBookTableName = 3, kBookSemDbTable = 4, kBookUpdate = 5;
// IKorvoLayer.
constexpr DISPID kLayerSemTables = 11;
// IKorvoSemTable.
constexpr DISPID kTableID = 1, kTableName = 2, kTableDbName = 3, kTableLinkType = 4, kTableFieldInfos = 5,
                 kTableSemDbTable = 6, kTableUpdate = 7, kTableDropChanges = 9, kTableModified = 10,
                 kTableDropCache = 12;
// IKorvoSemFieldInfos and IKorvoSemFieldInfo.
constexpr DISPID kInfoFieldName = 1, kInfoDelete = 2, kInfoCaption = 4, kInfoRefBookID = 5;
// IKorvoSemDbTable, its fields and indexes.
constexpr DISPID kDbTableFields = 1, kDbTableIndexes = 2, kDbTableUpdate = 11;
// The numbers restart for each interface, so a constant is meaningful only with an object of its
// own group: 2 is the data type of a field, the field list of an index and the name of an
// attribute table. Pairing a constant with the wrong object still compiles and simply reaches
// another member.
constexpr DISPID kDbFieldName = 1, kDbFieldDataType = 2, kDbFieldDataSize = 3, kDbFieldFlags = 4;
constexpr DISPID kDbIndexFields = 2, kDbIndexFlags = 3;

// Wraps each text in a Variant of its own and the lot in one Variant array. An empty list gives an
// empty array, which the layer query test treats as a case different from a single text.
Variant Texts(const std::vector<std::string>& texts) {
    std::vector<Variant> items;
    for (const std::string& text : texts)
        items.emplace_back(text);
    return Variant::CreateVariantArray(items);
}

// The helpers work on two sides: some store or read model objects directly through db_ and its
// providers, others hand out late bound interfaces. The tests change a thing on one side and
// compare it on the other, so a value the automation objects merely remember is not taken for a
// stored one.
class KorvoRelationsSemTablesServerTest : public KorvoDbServerTest<> {
protected:
    // This static function hides the one of the base class, so the explicit call at the end is
    // what keeps the shared set-up running. The types are registered before it, and so are in
    // place for whatever that set-up does.
    static void SetUpTestSuite() {
        RegisterStdPainterTypes();
        RegisterKorvoStyleTypes();
        RegisterKorvoStoredObjectTypes();
        RegisterKorvoSemDbTypes();
        RegisterKorvoRefBookRelationTypes();
        RegisterKorvoSemTableTypes();
        KorvoDbServerTest<>::SetUpTestSuite();
    }

    // Callers write Db().Get() inside a call: the temporary reference lives until the end of that
    // full expression, long enough for the call. The raw pointer must not be kept beyond it.
    ComPtr<IDispatch> Db() { return DbDispatch(db_); }
    TStoredObjectProvider& Relations() { return db_.GetProvider(sokRelations); }

    // A relation stored without the automation objects, with raw reaction bytes.
    TRelation* StoreRelation(const std::string& layer1, const std::string& layer2, uint8_t reaction1 = 0,
                             uint8_t reaction2 = 0) {
        // The fields are filled before Append stores the record. As the reactions are plain bytes,
        // a value the automation interface would refuse, such as 3, can be planted here. The raw
        // pointer returned outlives the local reference and relies on the provider holding the
        // relation after Append.
        const ComPtr<TRelation> relation(new TRelation(&Relations(), db_.DbClient().GenerateID()));
        relation->LayerID1 = layer1;
        relation->LayerID2 = layer2;
        relation->Reaction1 = reaction1;
        relation->Reaction2 = reaction2;
        relation->Append();
        return relation.Get();
    }
    // Counts by the exact order of the two layers: a relation stored as G, F is not counted for F,
    // G. A test that must rule out a duplicate in either order adds up both counts.
    int RelationsOf(const std::string& layer1, const std::string& layer2) {
        int count = 0;
        // The walk goes on as long as the callback returns true, so this one visits the whole
        // list; returning false would end it at the current object.
        Relations().ForEachWhile([&](TStoredObject* object) {
            const auto& relation = static_cast<TRelation&>(*object);
            count += relation.LayerID1 == layer1 && relation.LayerID2 == layer2;
            return true;
        });
        return count;
    }
    // A stored layer of a new vector map.
    TLayer* StoredLayer() {
        // Area, map and layer have to be made in this order, because the map needs the area's ID
        // and the layer needs the map's.
        TArea* area = db_.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
        TVectMap* map = db_.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        return db_.CreateLayer(map->ID(), "Слой", 0, 1e9);
    }
    // The interface is looked up by identifier through the database object, so the layer must be
    // stored before this is called.
    Variant LayerIntf(const TLayer& layer) {
        return CallId(Db().Get(), kDbLayerFromID, {Variant(layer.ID())});
    }
    // A stored attribute table over a new relational table EXIST ("ID", "A" integer).
    Variant ExistingTable(const std::string& name = "Табл") {
        // The relational table is made before the attribute table that refers to it by name. Its
        // two columns are the field infos ID and A that the tests then expect. The name EXIST is
        // fixed; the parameter is the name of the attribute table alone.
        const TLayer* layer = StoredLayer();
        MakeSemTablesTable(db_.SemDataClient(), "EXIST", {{"ID", "String", 12}, {"A", "Integer", 0}});
        const TSemTable* table = db_.CreateSemTable(layer->ID(), name, "EXIST", SemLinkOneToOne);
        return CallId(Db().Get(), kDbSemTableFromID, {Variant(table->ID())});
    }
    // The stored table as storage holds it, read again.
    ComPtr<TSemTable> Reread(const std::string& id) {
        // LoadObject reads over the provider's own object, so whatever that object held in memory
        // is replaced by the stored values. A test that wants to see the object in memory has to
        // look at it before calling this. The id must name a table the provider knows, as the
        // found object is used straight away.
        auto* table = static_cast<TSemTable*>(db_.GetProvider(sokSemTables).FindObject(id));
        db_.GetProvider(sokSemTables).LoadObject(*table);
        return ComPtr<TSemTable>(table);
    }
    static std::vector<std::string> InfoNames(TSemTable& table) {
        // Copied into a standard vector so that the expectations can compare names and their order
        // with a literal list in one step.
        const TStringDynArray names = table.GetFieldInfos().GetNames();
        return std::vector<std::string>(names.begin(), names.end());
    }
};

TEST_F(KorvoRelationsSemTablesServerTest, ReactionsAndTheLayerLookup) {
    // Stored before the collection is fetched, because a collection is a snapshot and its Find
    // would not see a relation stored afterwards.
    TRelation* stored = StoreRelation("LAYERA", "LAYERB", 3, 2);
    const Variant relations = GetId(Db().Get(), kDbTopoRelations);
    const Variant relation = CallId(Disp(relations), kRelationsFind, {Variant("LAYERA"), Variant("LAYERB")});
    ASSERT_NE(Disp(relation), nullptr);
    // Relations are no kind of GetStoredObjectIntf.
    EXPECT_EQ(db_.DbIntfs().GetStoredObjectIntf(stored).Get(), nullptr);
    EXPECT_EQ(GetId(Disp(relation), kRelLayerID1).AsString(), "LAYERA");
    EXPECT_EQ(GetId(Disp(relation), kRelLayerID2).AsString(), "LAYERB");
    // The stored byte 3 reads as zetrProhibitMoving.
    EXPECT_EQ(CallId(Disp(relation), kRelGetReaction, {Variant("LAYERA")}).AsInteger(), zetrProhibitMoving);
    // Reactions are asked by layer, not by position: LAYERA leads to Reaction1 and LAYERB to
    // Reaction2, here the stored 2.
    EXPECT_EQ(CallId(Disp(relation), kRelGetReaction, {Variant("LAYERB")}).AsInteger(), zetrMoveObject);
    EXPECT_EQ(CallId(Disp(relation), kRelRelatedLayerID, {Variant("LAYERA")}).AsString(), "LAYERB");
    EXPECT_EQ(CallId(Disp(relation), kRelRelatedLayerID, {Variant("LAYERB")}).AsString(), "LAYERA");

    // Out of range: refused before any change, for a known layer and an unknown one alike.
    for (const int32_t reaction : {3, -1})
        EXPECT_EQ(FailureOf(Disp(relation), kRelSetReaction, DISPATCH_METHOD,
                            {Variant("LAYERB"), Variant(reaction)}),
                  "Range check error");
    // Looked at after both refusals: had the range check come after the assignment, the relation
    // would now count as modified and LAYERB would have lost its zetrMoveObject.
    EXPECT_FALSE(GetId(Disp(relation), kRelModified).AsBoolean());
    EXPECT_EQ(CallId(Disp(relation), kRelGetReaction, {Variant("LAYERB")}).AsInteger(), zetrMoveObject);

    // Unknown layers (the comparison is exact) are named.
    const std::pair<DISPID, std::vector<Variant>> lookups[] = {
        {kRelGetReaction, {Variant("layera")}},
        {kRelSetReaction, {Variant("LAYERC"), Variant(1)}},
        {kRelRelatedLayerID, {Variant("LAYERC")}},
    };
    // The unknown layer is the first argument of each call, so the expected message is built from
    // args[0]. The member's number is printed on a failure to tell the three calls apart.
    for (const auto& [member, args] : lookups)
        EXPECT_EQ(FailureOf(Disp(relation), member, DISPATCH_METHOD, args),
                  "Не найден слой \"" + args[0].AsString() + "\" в топологическом отношении")
            << member;

    // A change stays in the cache until Update; DropChanges takes it back.
    CallId(Disp(relation), kRelSetReaction, {Variant("LAYERA"), Variant(zetrMoveVertices)});
    // The same change is made twice. The first round proves that DropChanges clears Modified
    // without storing anything; the second is the one that Update writes.
    EXPECT_TRUE(GetId(Disp(relation), kRelModified).AsBoolean());
    CallId(Disp(relation), kRelDropChanges);
    EXPECT_FALSE(GetId(Disp(relation), kRelModified).AsBoolean());
    CallId(Disp(relation), kRelSetReaction, {Variant("LAYERA"), Variant(zetrMoveVertices)});
    CallId(Disp(relation), kRelUpdate);
    // Both reactions are zeroed in memory first, so the values found after LoadObject can only
    // have come from storage. LAYERA then shows the new reaction, and LAYERB shows that Update
    // wrote its untouched neighbour back unchanged.
    stored->Reaction1 = stored->Reaction2 = 0;
    Relations().LoadObject(*stored);
    EXPECT_EQ(stored->Reaction1, zetrMoveVertices);
    EXPECT_EQ(stored->Reaction2, zetrMoveObject);

    // A layer related to itself works on the first reaction.
    const Variant self = CallId(Disp(relations), kRelationsGetOrAdd, {Variant("SELF"), Variant("SELF")});
    // Both sides carry the same name, so a lookup cannot tell them apart. The reaction goes to the
    // first side, and the second keeps the zetrProhibitMoving that a new relation starts with.
    CallId(Disp(self), kRelSetReaction, {Variant("SELF"), Variant(zetrMoveObject)});
    EXPECT_EQ(CallId(Disp(self), kRelRelatedLayerID, {Variant("SELF")}).AsString(), "SELF");
    CallId(Disp(self), kRelUpdate);
    // An assertion rather than an expectation: without a match the walk below would check nothing
    // and the test would pass for no reason.
    ASSERT_EQ(RelationsOf("SELF", "SELF"), 1);
    Relations().ForEachWhile([](TStoredObject* object) {
        const auto& relation = static_cast<TRelation&>(*object);
        // Returning true skips the LAYERA relation stored earlier; after the match the callback
        // returns false and ends the walk.
        if (relation.LayerID1 != "SELF") return true;
        EXPECT_EQ(relation.Reaction1, zetrMoveObject);
        EXPECT_EQ(relation.Reaction2, zetrProhibitMoving);
        return false;
    });
}

TEST_F(KorvoRelationsSemTablesServerTest, FindQueryByLayersAndGetOrAdd) {
    // Layer A stands first in one relation and second in another, so a query that looked at one
    // side only would miss one of them.
    StoreRelation("A", "B");
    StoreRelation("C", "A");
    StoreRelation("D", "E");
    const Variant relations = GetId(Db().Get(), kDbTopoRelations);
    const int32_t count = GetId(Disp(relations), kListCount).AsInteger();
    ASSERT_EQ(count, 3);

    // Either order finds the same relation; a pair without one gives no object.
    const Variant forward = CallId(Disp(relations), kRelationsFind, {Variant("A"), Variant("B")});
    ASSERT_NE(Disp(forward), nullptr);
    // The object pointers are compared, not the layers: both orders must lead to the very same
    // automation object.
    EXPECT_EQ(Disp(CallId(Disp(relations), kRelationsFind, {Variant("B"), Variant("A")})), Disp(forward));
    EXPECT_EQ(Disp(CallId(Disp(relations), kRelationsFind, {Variant("A"), Variant("E")})), nullptr);

    // Any order of the array, any case; a single text; an empty array.
    struct TCase {
        Variant LayerIDs;
        // The first layers alone identify the expected relations, since the three stored ones
        // start with A, C and D.
        std::vector<std::string> FirstLayers;
    };
    // Worked through: "A" matches A-B and C-A, and "e" matches D-E although it was stored as E,
    // which gives A, C, D whichever way the array is ordered. The single text "c" matches C-A
    // alone.
    const TCase cases[] = {
        {Texts({"e", "A"}), {"A", "C", "D"}},
        {Texts({"A", "e"}), {"A", "C", "D"}},
        {Variant("c"), {"C"}},
        {Texts({}), {}},
    };
    for (const TCase& c : cases) {
        const Variant found = CallId(Disp(relations), kRelationsQueryByLayers, {c.LayerIDs});
        std::vector<std::string> firsts;
        for (int32_t i = 0; i < GetId(Disp(found), kListCount).AsInteger(); ++i)
            firsts.push_back(
                GetId(Disp(GetId(Disp(found), kListItem, {Variant(i)})), kRelLayerID1).AsString());
        EXPECT_EQ(firsts, c.FirstLayers) << VarToStrSafe(c.LayerIDs);
    }
    // The result finds by its objects' layers; its items are the registry's objects.
    const Variant some = CallId(Disp(relations), kRelationsQueryByLayers, {Texts({"B"})});
    EXPECT_EQ(Disp(CallId(Disp(some), kRelationsFind, {Variant("B"), Variant("A")})), Disp(forward));
    EXPECT_EQ(Disp(CallId(Disp(some), kRelationsFind, {Variant("D"), Variant("E")})), nullptr);
    // The query for B found one relation, so 0 is the last valid index and 1 is already refused
    // with an exception.
    EXPECT_EQ(InvokeById(Disp(some), kListItem, DISPATCH_PROPERTYGET, {Variant(1)}).Result, DISP_E_EXCEPTION);

    // A new pair is stored at once; a second call answers it instead of storing it twice.
    const Variant added = CallId(Disp(relations), kRelationsGetOrAdd, {Variant("F"), Variant("G")});
    // GetOrAdd has stored the relation by itself, so no Update is pending. Both reactions of a new
    // pair start as zetrProhibitMoving.
    EXPECT_FALSE(GetId(Disp(added), kRelModified).AsBoolean());
    EXPECT_EQ(CallId(Disp(added), kRelGetReaction, {Variant("G")}).AsInteger(), zetrProhibitMoving);
    EXPECT_EQ(RelationsOf("F", "G"), 1);
    // Asked in reverse order and through a collection fetched before the pair existed, the call
    // still finds it. GetOrAdd therefore looks further than the snapshot it is called on, unlike
    // Find, which fails for the same pair below.
    EXPECT_EQ(Disp(CallId(Disp(relations), kRelationsGetOrAdd, {Variant("G"), Variant("F")})), Disp(added));
    // Both orders are added up, as a second record stored the other way round would escape the
    // count for F, G.
    EXPECT_EQ(RelationsOf("F", "G") + RelationsOf("G", "F"), 1);
    // The snapshot shows what it held.
    EXPECT_EQ(GetId(Disp(relations), kListCount).AsInteger(), count);
    EXPECT_EQ(Disp(CallId(Disp(relations), kRelationsFind, {Variant("F"), Variant("G")})), nullptr);
    EXPECT_EQ(Disp(CallId(Disp(relations), kRelationsGetOrAdd, {Variant("A"), Variant("B")})), Disp(forward));
}

TEST_F(KorvoRelationsSemTablesServerTest, NewAttributeTableGetsKeyFieldsAndCreatesItsDatabaseTableFirst) {
    TLayer* layer = StoredLayer();
    const Variant layerIntf = LayerIntf(*layer);
    // The list of a freshly stored layer is empty, so the table added below is the one this test
    // is about.
    const Variant tables = GetId(Disp(layerIntf), kLayerSemTables);
    EXPECT_EQ(GetId(Disp(tables), kListCount).AsInteger(), 0);
    const Variant table = CallId(Disp(tables), kListAdd);
    // Not stored yet: no field infos, nothing to drop.
    EXPECT_EQ(GetId(Disp(GetId(Disp(table), kTableFieldInfos)), kListCount).AsInteger(), 0);
    CallId(Disp(table), kTableDropCache);
    PutId(Disp(table), kTableName, Variant("Свойства"));
    PutId(Disp(table), kTableDbName, Variant("NEWTAB"));
    for (const int32_t bad : {2, -1})
        EXPECT_EQ(FailureOf(Disp(table), kTableLinkType, DISPATCH_PROPERTYPUT, {Variant(bad)}),
                  "Range check error");
    // The link type is set before the database table is asked for, because it decides the key
    // fields: 1 allows several rows per object and needs ID and SIMID, 0 gets by with ID.
    PutId(Disp(table), kTableLinkType, Variant(1));

    const Variant dbTable = GetId(Disp(table), kTableSemDbTable);
    // Reading the property again must give the same object. Otherwise fields changed through one
    // reference would be missing from the structure that Update creates.
    EXPECT_EQ(Disp(GetId(Disp(table), kTableSemDbTable)), Disp(dbTable));
    const Variant fields = GetId(Disp(dbTable), kDbTableFields);
    ASSERT_EQ(GetId(Disp(fields), kListCount).AsInteger(), 2);
    // The expected order matters as well as the names: i = 0 must be ID and i = 1 SIMID, the order
    // in which the primary index lists them.
    const char* const keys[] = {"ID", "SIMID"};
    for (int32_t i = 0; i < 2; ++i) {
        const Variant field = GetId(Disp(fields), kListItem, {Variant(i)});
        EXPECT_EQ(GetId(Disp(field), kDbFieldName).AsString(), keys[i]);
        EXPECT_EQ(GetId(Disp(field), kDbFieldDataType).AsInteger(), ft::zeftString);
        EXPECT_EQ(GetId(Disp(field), kDbFieldDataSize).AsInteger(), 12);
        EXPECT_EQ(GetId(Disp(field), kDbFieldFlags).AsInteger(), zeffRequired);
    }
    const Variant indexes = GetId(Disp(dbTable), kDbTableIndexes);
    ASSERT_EQ(GetId(Disp(indexes), kListCount).AsInteger(), 1);
    const Variant index = GetId(Disp(indexes), kListItem, {Variant(0)});
    // One index covers both keys, with the names joined by a semicolon. With several rows per
    // object ID alone repeats, so only the pair can be unique.
    EXPECT_EQ(GetId(Disp(index), kDbIndexFields).AsString(), "ID;SIMID");
    EXPECT_EQ(GetId(Disp(index), kDbIndexFlags).AsInteger(), zeixPrimary | zeixUnique);
    const Variant infos = GetId(Disp(table), kTableFieldInfos);
    ASSERT_EQ(GetId(Disp(infos), kListCount).AsInteger(), 2);
    EXPECT_EQ(GetId(Disp(GetId(Disp(infos), kListItem, {Variant(1)})), kInfoCaption).AsString(), "SIMID");
    // Up to here the structure lives in the table object alone; the data server gets it with
    // Update.
    EXPECT_FALSE(db_.SemDataClient().TableExists("NEWTAB"));

    CallId(Disp(table), kTableUpdate);
    EXPECT_TRUE(db_.SemDataClient().TableExists("NEWTAB"));
    EXPECT_FALSE(GetId(Disp(table), kTableModified).AsBoolean());
    const std::string id = GetId(Disp(table), kTableID).AsString();
    // The stored record is checked apart from the interface: owner layer, name, relational table,
    // link type and the field infos, whose types were taken from the structure.
    const ComPtr<TSemTable> stored = Reread(id);
    EXPECT_EQ(stored->LayerID, layer->ID());
    EXPECT_EQ(stored->Name, "Свойства");
    EXPECT_EQ(stored->TableName, "NEWTAB");
    EXPECT_TRUE(stored->IsOneToMany());
    EXPECT_EQ(InfoNames(*stored), (std::vector<std::string>{"ID", "SIMID"}));
    EXPECT_EQ(stored->GetFieldInfo("ID").FieldType, TSemFieldType::FindByName("String"));
    // Asked of the data client directly, to prove that the relational table itself has the two
    // columns and not merely the field infos.
    const TSemTableDef def = db_.SemDataClient().GetTableDef("NEWTAB");
    ASSERT_EQ(def.Fields.size(), 2u);
    EXPECT_EQ(def.Fields[1].Name, "SIMID");
    // The same object through the registry.
    EXPECT_EQ(Disp(CallId(Db().Get(), kDbSemTableFromID, {Variant(id)})), Disp(table));
}

TEST_F(KorvoRelationsSemTablesServerTest, AKeyTableMadeForSeveralRowsFollowsTheLinkTypeSetLater) {
    const Variant layerIntf = LayerIntf(*StoredLayer());
    const Variant table = CallId(Disp(GetId(Disp(layerIntf), kLayerSemTables)), kListAdd);
    PutId(Disp(table), kTableDbName, Variant("LATER"));
    PutId(Disp(table), kTableLinkType, Variant(1));
    // Fetched while the link type is still 1, so the new table object has both keys, as the two
    // field infos on the next line confirm.
    const Variant dbTable = GetId(Disp(table), kTableSemDbTable);
    EXPECT_EQ(GetId(Disp(GetId(Disp(table), kTableFieldInfos)), kListCount).AsInteger(), 2);
    // Going back to 0 leaves one row per object. Update then has to take SIMID out again, both
    // from the field infos and from the table it creates, so two entries become one on each side.
    PutId(Disp(table), kTableLinkType, Variant(0));
    CallId(Disp(table), kTableUpdate);
    const ComPtr<TSemTable> stored = Reread(GetId(Disp(table), kTableID).AsString());
    EXPECT_EQ(InfoNames(*stored), (std::vector<std::string>{"ID"}));
    EXPECT_FALSE(stored->IsOneToMany());
    const TSemTableDef def = db_.SemDataClient().GetTableDef("LATER");
    ASSERT_EQ(def.Fields.size(), 1u);
    EXPECT_EQ(def.Fields[0].Name, "ID");
}

TEST_F(KorvoRelationsSemTablesServerTest, FieldInfoOfAMissingFieldFailsAndStorageStays) {
    const Variant table = ExistingTable();
    const std::string id = GetId(Disp(table), kTableID).AsString();
    const Variant infos = GetId(Disp(table), kTableFieldInfos);
    EXPECT_EQ(GetId(Disp(infos), kListCount).AsInteger(), 2);
    // A valid change is made together with the bad field info. If Update wrote the name before it
    // came to the bad field, the new name would show up in the checks below.
    PutId(Disp(table), kTableName, Variant("Другое"));
    const Variant missing = CallId(
        Disp(infos), kListAdd, {Variant("NOFIELD"), Variant("Нет"), Variant(""), Variant(""), Variant("")});
    EXPECT_EQ(GetId(Disp(missing), kInfoFieldName).AsString(), "NOFIELD");
    EXPECT_EQ(FailureOf(Disp(table), kTableUpdate, DISPATCH_METHOD),
              "Ошибка сохранения дополнительной информации о поле [NOFIELD]: в таблице не определено поле с "
              "указанным именем.");
    // The object in memory is examined before Reread loads over it: after the failure it must
    // still hold the old name and infos and still belong to the same automation object.
    auto* held = static_cast<TSemTable*>(db_.GetProvider(sokSemTables).FindObject(id));
    EXPECT_EQ(db_.DbIntfs().GetStoredObjectIntf(held).Get(), Disp(table));
    EXPECT_EQ(held->Name, "Табл");
    EXPECT_EQ(InfoNames(*held), (std::vector<std::string>{"ID", "A"}));
    const ComPtr<TSemTable> stored = Reread(id);
    EXPECT_EQ(stored->Name, "Табл");
    EXPECT_EQ(InfoNames(*stored), (std::vector<std::string>{"ID", "A"}));

    // Without it, an info added again for an existing field takes its type from the structure.
    CallId(Disp(missing), kInfoDelete);
    // The info for A is deleted and added again under the same field name, with a caption but no
    // type. The column is an integer in EXIST, and the saved info must say so.
    CallId(Disp(GetId(Disp(infos), kListItem, {Variant("A")})), kInfoDelete);
    CallId(Disp(infos), kListAdd, {Variant("A"), Variant("Атрибут"), Variant(""), Variant(""), Variant("")});
    CallId(Disp(table), kTableUpdate);
    const ComPtr<TSemTable> saved = Reread(id);
    // The new name was set before the failed Update and not since. That it is stored now shows
    // that a failure leaves the pending changes in place for the next try.
    EXPECT_EQ(saved->Name, "Другое");
    EXPECT_EQ(saved->GetFieldInfo("A").Caption, "Атрибут");
    EXPECT_EQ(saved->GetFieldInfo("A").FieldType, TSemFieldType::FindByName("Integer"));
}

TEST_F(KorvoRelationsSemTablesServerTest, FieldInfosByCaptionAndTheirChanges) {
    const Variant table = ExistingTable();
    const std::string id = GetId(Disp(table), kTableID).AsString();
    const Variant infos = GetId(Disp(table), kTableFieldInfos);
    // A text index is matched with the field name without regard to case, so "a" finds A. A text
    // of digits works as a position, so "1" is the second info, which is again A.
    const Variant a = GetId(Disp(infos), kListItem, {Variant("a")});
    EXPECT_EQ(Disp(GetId(Disp(infos), kListItem, {Variant("1")})), Disp(a));
    EXPECT_EQ(GetId(Disp(a), kInfoCaption).AsString(), "A");
    PutId(Disp(a), kInfoCaption, Variant("Атрибут"));
    // Fifteen characters are given and twelve are kept: 000100ABCDEF999 is stored as 000100ABCDEF.
    PutId(Disp(a), kInfoRefBookID, Variant("000100ABCDEF999"));
    EXPECT_TRUE(GetId(Disp(table), kTableModified).AsBoolean());
    CallId(Disp(table), kTableUpdate);
    EXPECT_FALSE(GetId(Disp(table), kTableModified).AsBoolean());
    const ComPtr<TSemTable> stored = Reread(id);
    EXPECT_EQ(stored->GetFieldInfo("A").Caption, "Атрибут");
    EXPECT_EQ(stored->GetFieldInfo("A").RefBookID, "000100ABCDEF");

    // By caption, without regard to case; another field's caption is taken.
    EXPECT_EQ(Disp(GetId(Disp(infos), kListItem, {Variant("атрибут")})), Disp(a));
    // The text is passed as a field name, and no field is called that. It is refused because it is
    // now the caption of A, and a second info with it would make the lookup by text ambiguous.
    EXPECT_EQ(FailureOf(Disp(infos), kListAdd, DISPATCH_METHOD,
                        {Variant("Атрибут"), Variant(""), Variant(""), Variant(""), Variant("")}),
              "Ошибка добавления информации для табличного поля: таблица уже содержит информацию для поля с "
              "именем \"Атрибут\"");
    EXPECT_EQ(FailureOf(Disp(infos), kListItem, DISPATCH_PROPERTYGET, {Variant("Нет")}),
              "Не найдена информация о поле с именем \"Нет\"");
    EXPECT_EQ(FailureOf(Disp(infos), kListItem, DISPATCH_PROPERTYGET, {Variant::Null()}),
              "Ошибка получения информации о поле: некорректный индекс.");
    // Two infos give the positions 0 and 1, so 2 is the first one outside.
    EXPECT_EQ(InvokeById(Disp(infos), kListItem, DISPATCH_PROPERTYGET, {Variant(2)}).Result,
              DISP_E_EXCEPTION);

    // Its own text changes nothing; DropChanges takes a field info's edit back.
    PutId(Disp(a), kInfoCaption, Variant("Атрибут"));
    EXPECT_FALSE(GetId(Disp(table), kTableModified).AsBoolean());
    PutId(Disp(a), kInfoCaption, Variant("Другой"));
    // EXIST has no column X, yet the info is accepted: whether the field exists is checked by
    // Update, not by Add. That gives DropChanges both an edited and an added info to undo.
    CallId(Disp(infos), kListAdd, {Variant("X"), Variant(""), Variant(""), Variant(""), Variant("")});
    EXPECT_EQ(GetId(Disp(infos), kListCount).AsInteger(), 3);
    CallId(Disp(table), kTableDropChanges);
    EXPECT_FALSE(GetId(Disp(table), kTableModified).AsBoolean());
    // The reference taken before DropChanges stays usable and shows the stored caption again,
    // while the count falls from 3 back to 2.
    EXPECT_EQ(GetId(Disp(a), kInfoCaption).AsString(), "Атрибут");
    EXPECT_EQ(GetId(Disp(infos), kListCount).AsInteger(), 2);
}

TEST_F(KorvoRelationsSemTablesServerTest, ReferenceBooksAndHeldTableObjects) {
    const Variant books = GetId(Db().Get(), kDbRefBooks);
    const Variant book = CallId(Disp(books), kListAdd);
    // Seventy characters go in so that the cut to 64 can be seen in the stored name.
    PutId(Disp(book), kBookName, Variant(std::string(70, 'N')));
    PutId(Disp(book), kBookTableName, Variant("RBTAB"));
    CallId(Disp(book), kBookUpdate);
    const std::string id = GetId(Disp(book), kBookID).AsString();
    auto* stored = static_cast<TRefBook*>(db_.GetProvider(sokRefBooks).FindObject(id));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Name, std::string(64, 'N'));
    EXPECT_EQ(stored->TableName, "RBTAB");
    // Saving the book sets this to 1 although the relational table RBTAB is made only further
    // down; the book's own Update does not create it.
    EXPECT_EQ(stored->ExistingTable, 1);
    EXPECT_EQ(Disp(CallId(Db().Get(), kDbRefBookFromID, {Variant(id)})), Disp(book));
    EXPECT_EQ(db_.DbIntfs().GetStoredObjectIntf(stored).Get(), Disp(book));

    // The table does not exist: a new table object, which Update creates.
    const Variant dbTable = GetId(Disp(book), kBookSemDbTable);
    // The arguments are name, data type and size. The new field exists in the table object until
    // its Update, which is why the table is still missing on the next check.
    CallId(Disp(GetId(Disp(dbTable), kDbTableFields)), kListAdd,
           {Variant("CODE"), Variant(ft::zeftInteger), Variant(0)});
    EXPECT_FALSE(db_.SemDataClient().TableExists("RBTAB"));
    CallId(Disp(dbTable), kDbTableUpdate);
    EXPECT_TRUE(db_.SemDataClient().TableExists("RBTAB"));

    // An attribute table keeps its table object for its own name and drops it for another.
    const Variant table = ExistingTable();
    const Variant held = GetId(Disp(table), kTableSemDbTable);
    // Assigning the name it already has must not count as a change of table, or the held object
    // with its pending edits would be thrown away.
    PutId(Disp(table), kTableDbName, Variant("EXIST"));
    EXPECT_EQ(Disp(GetId(Disp(table), kTableSemDbTable)), Disp(held));
    PutId(Disp(table), kTableDbName, Variant("RBTAB"));
    const Variant other = GetId(Disp(table), kTableSemDbTable);
    EXPECT_NE(Disp(other), Disp(held));
    // The attribute table now names RBTAB and gets the very object the reference book uses. Table
    // objects are thus shared by table name, and both owners see the same fields.
    EXPECT_EQ(Disp(other), Disp(dbTable));
}

TEST_F(KorvoRelationsSemTablesServerTest, RightsOfReferenceBooksAndNewLayers) {
    MakeTestUser(db_.DbClient(), "Гость");
    TGisDatabase guest;
    Open(guest, "Гость");
    const Variant books = GetId(DbDispatch(guest).Get(), kDbRefBooks);
    // Reading the collection works for a user who was given no rights; it is Add that is refused,
    // before any book is made.
    EXPECT_EQ(FailureOf(Disp(books), kListAdd, DISPATCH_METHOD), kRefBookCreationRefused);

    // The attribute tables of a layer not stored yet are refused.
    TLayer* layer = StoredLayer();
    const Variant maps = CallId(Db().Get(), 8, {Variant(layer->MapID)});
    const Variant layers = GetId(Disp(maps), 100);
    // No Update follows, so this layer exists as an object only and has no stored record that
    // attribute tables could refer to.
    const Variant fresh = CallId(Disp(layers), kListAdd);
    EXPECT_EQ(FailureOf(Disp(fresh), kLayerSemTables, DISPATCH_PROPERTYGET),
              "Ошибка получения списка семантических таблиц: слой не добавлен в базу данных.");
}

TEST_F(KorvoRelationsSemTablesServerTest, ScriptsReachTheObjectsByName) {
    const TLayer* layer = StoredLayer();
    // Set up by hand instead of with ExistingTable, because the script needs the layer's
    // identifier and that helper returns the table alone.
    MakeSemTablesTable(db_.SemDataClient(), "EXIST", {{"ID", "String", 12}, {"A", "Integer", 0}});
    db_.CreateSemTable(layer->ID(), "Табл", "EXIST", SemLinkOneToOne);
    TJScriptRun run;
    run.AddItem("Db", Db());
    run.Parse(R"(
function relate(a, b) {
  var r = Db.TopoRelations.GetOrAdd(a, b);
  r.SetReaction(b, 2);
  r.Update();
  return r.GetReaction(b) + "," + r.GetReaction(a) + "," + r.GetRelatedLayerID(b) + "," + r.Modified;
}
function fields(layerID) {
  var t = Db.LayerFromID(layerID).SemTables.Item(0);
  t.FieldInfos.Item("A").Caption = "Атрибут";
  t.Update();
  var names = [];
  for (var e = new Enumerator(t.FieldInfos); !e.atEnd(); e.moveNext())
    names.push(e.item().FieldName + "=" + e.item().Caption);
  return t.Name + ":" + names.join(";") + ":" + t.LinkType + ":" + Db.RefBooks.Count;
}
)");
    // Traced: L2 is set to 2 and L1 keeps the 0 of a new relation, the layer related to L2 is L1,
    // and after Update nothing is modified, which gives "2,0,L1,false".
    EXPECT_EQ(run.Call("relate", {Variant("L1"), Variant("L2")}).AsString(), "2,0,L1,false");
    EXPECT_EQ(RelationsOf("L1", "L2"), 1);
    // The info for ID was not touched and shows the field name as its caption, while A shows the
    // new one. The two zeros at the end are the link type and the number of reference books.
    EXPECT_EQ(run.Call("fields", {Variant(layer->ID())}).AsString(), "Табл:ID=ID;A=Атрибут:0:0");
}

} // namespace korvo::test::relsem
