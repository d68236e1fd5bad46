// The open database without a server: the records of areas, relations,
// projects and project contents built by hand, byte for byte, read through
// their providers and written back; names cut to their fields; the lists and
// access chains that loading builds; the relation queries; the script events
// of stored-object and map-object changes; the "DbInfoID" property; the
// errors of a database without its entry.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "model/Areas.h"
#include "model/DbIntfs.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabaseRecorders.h"
#include "model/MapObjectsClients.h"
#include "model/Projects.h"
#include "platform/CodePages.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// Little-endian fields of hand-built records.
struct TRecordBytes {
    // Grows at the end with each call; the methods return the same object so that a record can be
    // written as one chain of fields in layout order.
    std::vector<uint8_t> Bytes;

    // The value goes through uint32_t first so that the shifts work on an unsigned number; -7
    // becomes the bytes F9 FF FF FF.
    TRecordBytes& Int(int32_t value) {
        for (int i = 0; i < 4; ++i) Bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
        return *this;
    }
    // Takes the bit pattern of the double, not its numeric value, lowest byte first; 0.25 has the
    // bits 3FD0000000000000 and gives six zero bytes, then D0 and 3F.
    TRecordBytes& Double(double value) {
        const auto bits = std::bit_cast<uint64_t>(value);
        for (int i = 0; i < 8; ++i) Bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        return *this;
    }
    TRecordBytes& Byte(uint8_t value) {
        Bytes.push_back(value);
        return *this;
    }
    // A length byte, the windows-1251 text and zeros up to size.
    TRecordBytes& Text(const std::string& utf8, size_t size) {
        const std::string text = Utf8ToCp1251(utf8);
        // The text must be shorter than size, as the length byte takes one place of the field. The
        // length is that of the converted text, one byte per Cyrillic letter, not of the UTF-8
        // string.
        EXPECT_LT(text.size(), size);
        Bytes.push_back(static_cast<uint8_t>(text.size()));
        Bytes.insert(Bytes.end(), text.begin(), text.end());
        // Brings the field to exactly size bytes counted from its length byte: "A" in a field of
        // 13 is one length byte, one letter and 11 zeros, while a 12-character ID fills the field
        // with no zeros left.
        Bytes.resize(Bytes.size() + size - 1 - text.size(), 0);
        return *this;
    }
};

// A FetchData block: the count, then per record its 13-byte ID and its bytes.
std::vector<uint8_t> GisRecordBlock(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& records) {
    TRecordBytes block;
    block.Int(static_cast<int32_t>(records.size()));
    for (const auto& [id, bytes] : records) {
        // An ID has 12 characters, so with its length byte it takes the whole 13 bytes.
        block.Text(id, 13);
        // The record follows its ID with no length or separator between, so a record of the wrong
        // size would shift everything after it in the block.
        block.Bytes.insert(block.Bytes.end(), bytes.begin(), bytes.end());
    }
    return block.Bytes;
}

// Returns what the object itself writes, with strings in the same single-byte mode that the
// hand-built records use, so the two can be compared as whole vectors.
std::vector<uint8_t> WrittenRecord(TStoredObject& object) {
    TStrMarshal data(MarshalAnsiStrings);
    object.WriteData(data);
    return data.GetBytes();
}

// The letter comes as a string because a Cyrillic letter takes two bytes in UTF-8; count is
// therefore a number of letters, not of bytes.
std::string GisNameLetters(const char* letter, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += letter;
    return text;
}

// The name field is a length byte and 64 characters; with four doubles for the bounds, the integer
// and the last double the record comes to 65 + 32 + 4 + 8 = 109 bytes. The fields must stay in
// this order, since the tests expect the first double in X1 and the fourth in Y2.
std::vector<uint8_t> AreaRecord(const std::string& name) {
    return TRecordBytes{}.Text(name, 65).Double(10).Double(20).Double(1010).Double(2020).Int(-7).Double(0.25).Bytes;
}
// The name field is a length byte and 128 characters, followed by the ID of the area that the
// project belongs to: 129 + 13 = 142 bytes.
std::vector<uint8_t> ProjectRecord(const std::string& name, const std::string& areaID) {
    return TRecordBytes{}.Text(name, 129).Text(areaID, 13).Bytes;
}
// Two ID fields, first the owning project and then the map, 26 bytes in all; swapping them would
// still give a record of the right size.
std::vector<uint8_t> ContentRecord(const std::string& projectID, const std::string& mapID) {
    return TRecordBytes{}.Text(projectID, 13).Text(mapID, 13).Bytes;
}
// The name field is one byte shorter than that of an area, so it holds 63 characters. The two
// reaction bytes stand before the two layer IDs: 64 + 1 + 1 + 13 + 13 = 92 bytes.
std::vector<uint8_t> RelationRecord(const std::string& name, uint8_t r1, uint8_t r2, const std::string& layer1,
                                    const std::string& layer2) {
    return TRecordBytes{}.Text(name, 64).Byte(r1).Byte(r2).Text(layer1, 13).Text(layer2, 13).Bytes;
}

class GisDatabaseTest : public ::testing::Test {
protected:
    // Passes one record through the provider's block reader and looks the new object up by the
    // same ID. The cast is unchecked, so T must be the class that belongs to kind, and the plain
    // pointer returned holds no reference of its own.
    template <class T> T* Load(TStoredObjectKind kind, const std::string& id, const std::vector<uint8_t>& record) {
        db_.GetProvider(kind).LoadBlock(GisRecordBlock({{id, record}}));
        return static_cast<T*>(db_.GetProvider(kind).GetObject(id));
    }
    // The areas, contents and projects of the tests below, with their lists.
    void LoadTree() {
        // The IDs tie the records together: content C1 names project B1, and B1 names area A1.
        // Project B2 names the area FFFF, which is not loaded, to give the tests a project without
        // a parent.
        Load<TArea>(sokAreas, "0001000000A1", AreaRecord("Территория"));
        Load<TProjectContent>(sokProjectContents, "0001000000C1", ContentRecord("0001000000B1", "0001000000AA"));
        Load<TProject>(sokProjects, "0001000000B1", ProjectRecord("Проект", "0001000000A1"));
        Load<TProject>(sokProjects, "0001000000B2", ProjectRecord("Ничей", "00010000FFFF"));
        // Load hands over single blocks and does not finish the loading, so the closing step is
        // called by hand here after the last record, for the areas and then for the projects.
        db_.GetProvider(sokAreas).AfterLoadAll();
        db_.GetProvider(sokProjects).AfterLoadAll();
    }

    // Declared before the database, so it is set up before db_ is constructed and removed after
    // db_ is destroyed.
    TProgConfigFolder config_;
    TGisDatabase db_;
};

TEST_F(GisDatabaseTest, RecordsMatchTheirLayoutsByteForByte) {
    const std::vector<uint8_t> area = AreaRecord("Территория 1");
    // A record of the wrong length would make the field checks below meaningless, so the test
    // stops here instead of going on. The same guard stands before each of the other three
    // records.
    ASSERT_EQ(area.size(), AreaRecordSize);
    TArea* loadedArea = Load<TArea>(sokAreas, "0001000000A1", area);
    EXPECT_EQ(loadedArea->Name, "Территория 1");
    EXPECT_EQ(loadedArea->Bounds.X1, 10);
    EXPECT_EQ(loadedArea->Bounds.Y2, 2020);
    EXPECT_EQ(loadedArea->IntValue, -7);
    EXPECT_EQ(loadedArea->DoubleValue, 0.25);
    // Comparing the whole record also covers the fields not checked one by one above, such as the
    // second and third doubles of the bounds, and the zeros that pad the name.
    EXPECT_EQ(WrittenRecord(*loadedArea), area);

    // The reactions 2 and 0 and the layers AA and BB differ within each pair, so a reader that
    // swapped the first with the second would be noticed.
    const std::vector<uint8_t> relation = RelationRecord("Отношение", 2, 0, "0001000000AA", "0001000000BB");
    ASSERT_EQ(relation.size(), RelationRecordSize);
    TRelation* loadedRelation = Load<TRelation>(sokRelations, "0001000000D1", relation);
    EXPECT_EQ(loadedRelation->Name, "Отношение");
    EXPECT_EQ(loadedRelation->Reaction1, 2);
    EXPECT_EQ(loadedRelation->Reaction2, 0);
    EXPECT_EQ(loadedRelation->LayerID1, "0001000000AA");
    EXPECT_EQ(loadedRelation->LayerID2, "0001000000BB");
    EXPECT_EQ(WrittenRecord(*loadedRelation), relation);

    const std::vector<uint8_t> project = ProjectRecord("Проект", "0001000000A1");
    ASSERT_EQ(project.size(), ProjectRecordSize);
    TProject* loadedProject = Load<TProject>(sokProjects, "0001000000B1", project);
    EXPECT_EQ(loadedProject->Name, "Проект");
    EXPECT_EQ(loadedProject->AreaID, "0001000000A1");
    EXPECT_EQ(WrittenRecord(*loadedProject), project);

    // The project and the map have different IDs here, so reading the two fields in the wrong
    // order would fail the checks below.
    const std::vector<uint8_t> content = ContentRecord("0001000000B1", "0001000000AA");
    ASSERT_EQ(content.size(), ProjectContentRecordSize);
    TProjectContent* loadedContent = Load<TProjectContent>(sokProjectContents, "0001000000C1", content);
    EXPECT_EQ(loadedContent->ProjectID, "0001000000B1");
    EXPECT_EQ(loadedContent->MapID, "0001000000AA");
    EXPECT_EQ(WrittenRecord(*loadedContent), content);
}

TEST_F(GisDatabaseTest, LongNamesAreCutToTheirFields) {
    struct Case {
        TStoredObjectKind Kind;
        int Given;
        int Stored;
    };
    // Each limit is the field size less its length byte: 65 gives 64, 129 gives 128 and 64 gives
    // 63. The given lengths are all above the limit, so each name must be cut.
    for (const Case& c : {Case{sokAreas, 70, 64}, Case{sokProjects, 200, 128}, Case{sokRelations, 70, 63}}) {
        SCOPED_TRACE(c.Kind);
        // The object is created empty by its provider instead of being read from a record, because
        // a hand-built record could not carry a name longer than its field.
        const ComPtr<TStoredObject> object(db_.GetProvider(c.Kind).CreateObject("0001000000F1", 0));
        const std::string name = GisNameLetters("П", c.Given);
        // Name is reached through the concrete class, so the object is tried as each of the three;
        // the cast that does not fit gives null and is skipped.
        if (auto* area = dynamic_cast<TArea*>(object.Get())) area->Name = name;
        if (auto* project = dynamic_cast<TProject*>(object.Get())) project->Name = name;
        if (auto* relation = dynamic_cast<TRelation*>(object.Get())) relation->Name = name;
        const std::vector<uint8_t> bytes = WrittenRecord(*object);
        // The first byte is the length and must hold the cut length, not the given one, or a
        // reader would run past the end of the field.
        EXPECT_EQ(bytes[0], c.Stored);
        EXPECT_EQ(bytes[1], 0xCF); // "П" in windows-1251
        // The letters start at index 1, so the index equal to the stored length is the last place
        // of the field; for an area this is byte 64 of the 65. It must still hold a letter, which
        // shows that the name fills the field to its end.
        EXPECT_EQ(bytes[static_cast<size_t>(c.Stored)], 0xCF);

        // The bytes are read back into the same object, which still has the long name, so the
        // check below also shows that reading replaces it.
        TStrUnmarshal back(bytes, MarshalAnsiStrings);
        object->ReadData(back);
        // For a relation the name is compared directly, for the other two through their caption.
        EXPECT_EQ(object->GetAccessClass() == "RELATION" ? static_cast<TRelation*>(object.Get())->Name
                                                         : object->GetCaption(),
                  GisNameLetters("П", c.Stored));
    }
}

TEST_F(GisDatabaseTest, LoadingJoinsProjectsToAreasAndContentsToProjects) {
    LoadTree();
    auto& areas = db_.GetProvider(sokAreas);
    auto* area = static_cast<TArea*>(areas.GetObject("0001000000A1"));
    auto* project = static_cast<TProject*>(db_.GetProvider(sokProjects).GetObject("0001000000B1"));
    ASSERT_EQ(area->Projects().Count(), 1);
    EXPECT_EQ(area->Projects().GetItem(0), project);
    // A project takes its access from the ProjectAccess of its area, not from the area's own
    // access control. That node in turn stands under the database's control for the class of
    // projects, as the checks below show, while the area's own control stands under the class of
    // areas.
    EXPECT_EQ(project->GetAccessControl().ParentControl(), &area->ProjectAccess());
    EXPECT_EQ(area->GetAccessControl().ParentControl(), &db_.AccessProvider().ClassControl(TClassControl::Area));
    EXPECT_EQ(area->ProjectAccess().ParentControl(), &db_.AccessProvider().ClassControl(TClassControl::Project));
    EXPECT_EQ(project->ModuleAccess().ParentControl(), &db_.AccessProvider().ClassControl(TClassControl::Module));
    ASSERT_EQ(project->Contents().Count(), 1);
    // The map is looked up by the map ID of the content record, AA, not by the ID C1 of the
    // content itself.
    EXPECT_EQ(project->FindMapContent("0001000000AA"), project->GetContent(0));
    // This lookup tells upper from lower case in the map ID.
    EXPECT_EQ(project->FindMapContent("0001000000aa"), nullptr);
    EXPECT_EQ(project->GetParent(), area);
    EXPECT_EQ(project->GetContent(0)->GetParent(), project);
    // A project of an unknown area belongs to no area.
    auto* stray = static_cast<TProject*>(db_.GetProvider(sokProjects).GetObject("0001000000B2"));
    EXPECT_EQ(stray->GetParent(), nullptr);
    EXPECT_EQ(stray->GetAccessControl().ParentControl(), nullptr);

    // From the object alone the way back leads to the database that loaded it and to that
    // database's client for semantic data.
    EXPECT_EQ(TGisDatabase::FromStoredObject(*project), &db_);
    EXPECT_EQ(TSemDataClient::ForStoredObject(*project), &db_.SemDataClient());

    // Closing empties the lists and detaches the projects.
    const ComPtr<TProject> kept(project);
    db_.ProviderList().ClearAll();
    EXPECT_EQ(db_.GetProvider(sokProjects).GetCount(), 0);
    EXPECT_EQ(kept->GetAccessControl().ParentControl(), nullptr);
}

TEST_F(GisDatabaseTest, AccessInfoFollowsTheParents) {
    LoadTree();
    struct Case {
        std::string ID;
        std::string Class;
        std::string Chain;
    };
    // The chain leaves out the object's own ID and runs from the nearest parent upwards, ending in
    // NOID: content C1 gives B1, then A1, then NOID. An empty or unknown ID answers as the
    // database itself with an empty chain. The case of the ID does not matter here, and the
    // unknown area of B2 is left out of its chain.
    for (const Case& c : {Case{"", "DB", ""}, Case{"00010000FFFF", "DB", ""},
                          Case{"0001000000A1", "AREA", "NOID"},
                          Case{"0001000000B1", "PROJECT", "0001000000A1,NOID"},
                          Case{"0001000000b1", "PROJECT", "0001000000A1,NOID"},
                          Case{"0001000000C1", "PROJMAP", "0001000000B1,0001000000A1,NOID"},
                          Case{"0001000000B2", "PROJECT", "NOID"}}) {
        SCOPED_TRACE(c.ID);
        std::string accessClass;
        TStringList chain;
        db_.GetObjectAccessInfo(c.ID, accessClass, chain);
        EXPECT_EQ(accessClass, c.Class);
        EXPECT_EQ(chain.CommaText(), c.Chain);
    }
}

TEST_F(GisDatabaseTest, RelationKindOfEachOrder) {
    auto& relations = db_.GetProvider(sokRelations);
    // D1 and D2 join the same two layers in opposite orders and with different reactions, so the
    // answers below show which record was used. D3 joins a layer to itself.
    relations.LoadBlock(GisRecordBlock({{"0001000000D1", RelationRecord("AB", 2, 0, "A", "B")},
                                        {"0001000000D2", RelationRecord("BA", 1, 1, "B", "A")},
                                        {"0001000000D3", RelationRecord("DD", 1, 2, "D", "D")}}));
    struct Case {
        const char* X;
        const char* Y;
        uint8_t Kind;
        bool Exists;
    };
    // D1 answers for both orders: A with B gives its first reaction, 2, and B with A its second,
    // 0, although D2 is stored as B, A with 1. For D with D the first reaction, 1, is taken. A
    // lower-case "a" matches no layer.
    for (const Case& c : {Case{"A", "B", 2, true}, Case{"B", "A", 0, true}, Case{"A", "C", RelationKindNone, false},
                          Case{"C", "A", RelationKindNone, false}, Case{"D", "D", 1, true},
                          Case{"a", "B", RelationKindNone, false}}) {
        SCOPED_TRACE(std::string(c.X) + c.Y);
        EXPECT_EQ(GetRelationKind(relations, c.X, c.Y), c.Kind);
        // Kind 0 is a real answer, as B with A shows, so whether a relation exists is checked on
        // its own.
        EXPECT_EQ(RelationExists(relations, c.X, c.Y), c.Exists);
    }
}

TEST_F(GisDatabaseTest, ChangesOfAreasReachTheEventSourceAndProjectsRaiseNone) {
    LoadTree();
    const ComPtr<TRecordingEventSource> source(new TRecordingEventSource);
    db_.SetEventSource(source.Get());
    // Attaching hands the source the database as its user data together with a callback; the
    // source must pass that same pointer back when it calls, as is done below.
    EXPECT_EQ(source->UserData, &db_);
    ASSERT_TRUE(source->Callback);
    auto& areas = db_.GetProvider(sokAreas);
    TStoredObject* area = areas.GetObject("0001000000A1");
    EXPECT_FALSE(source->Callback(source->UserData, area));

    // The last argument is true for the odd codes, and those are the completed changes marked L
    // below. Eight codes give six lines, so two of them raise no event.
    for (int32_t code = 0; code <= 7; ++code)
        areas.NotifyChange(area, code, code % 2 == 1);
    // The same source stays attached and the codes 0 to 5 are sent again, this time for a project;
    // the list compared below holds lines of the area alone.
    auto& projects = db_.GetProvider(sokProjects);
    for (int32_t code = 0; code <= 5; ++code)
        projects.NotifyChange(projects.GetObject("0001000000B1"), code, true);
    EXPECT_EQ(source->Lines,
              (std::vector<std::string>{"WillCreate 0 0001000000A1", "CreateComplete 0 0001000000A1 L",
                                        "WillUpdate 0 0001000000A1", "UpdateComplete 0 0001000000A1 L",
                                        "WillDelete 0 0001000000A1", "DeleteComplete 0 0001000000A1 L"}));

    // The lines gathered so far are dropped, so that the next comparison sees the map-object
    // events alone.
    source->Lines.clear();
    TMapObjectsNotifyList& mapObjects = db_.DbClient().MapObjectsNotifyList;
    // Each code is sent with phase 1 and then phase 0, which give the Will and the Complete event.
    // Creation has no Will event, so six notifications make five lines. Code 2 is sent with false
    // as its third argument and ends in R, the others in L.
    for (int32_t code = 0; code <= 2; ++code)
        for (uint8_t phase : {1, 0})
            mapObjects.Notify(code, "0001000000E" + std::to_string(code), code != 2, phase, 0, "");
    EXPECT_EQ(source->Lines, (std::vector<std::string>{"MapCreateComplete 0001000000E0 L", "MapWillUpdate 0001000000E1",
                                                       "MapUpdateComplete 0001000000E1 L",
                                                       "MapWillDelete 0001000000E2",
                                                       "MapDeleteComplete 0001000000E2 R"}));

    // Detaching must clear both the pointer to the database and the callback, so that the source
    // cannot call into a database it no longer serves.
    db_.SetEventSource(nullptr);
    EXPECT_EQ(source->UserData, nullptr);
    EXPECT_FALSE(source->Callback);
    source->Lines.clear();
    areas.NotifyChange(area, socSaved, false);
    EXPECT_TRUE(source->Lines.empty());
}

// Records the text properties a component defines, writing the stored ones,
// and hands every reader the text given.
class TTextPropertyFiler : public TFiler {
public:
    // The question mark would show up in Names, so a binary property would fail the exact
    // comparisons in the test below.
    void DefineBinaryProperty(const std::string& name, TStreamProc, TStreamProc, bool) override {
        Names += name + "?";
    }
    void DefineProperty(const std::string& name, TTextReadProc readData, TTextWriteProc writeData,
                        bool hasData) override {
        // Names gathers every call in order, with a plus where the component says it has data to
        // store and a minus where it has none.
        Names += name + (hasData ? "+" : "-");
        // The writer is called just when there is data, as a real stream would do, while reading
        // below depends on the Reading flag alone.
        if (hasData) Written = writeData();
        if (Reading) readData(Given);
    }
    std::string Names;
    std::string Written;
    bool Reading = false;
    std::string Given;
};

TEST_F(GisDatabaseTest, OnlyTheEntryIdentifierIsStreamed) {
    TTextPropertyFiler writer;
    db_.DefineProperties(writer);
    // Without an entry the property is still defined but has nothing to store.
    EXPECT_EQ(writer.Names, "DbInfoID-");

    const ComPtr<TDbInfo> local(new TDbInfo("LocalDb"));
    const ComPtr<TDbInfo> remote(new TDbInfo("RemoteDb"));
    remote->Server = "gis-host";
    db_.DbInfoList().AddAndSave(local.Get());
    db_.DbInfoList().AddAndSave(remote.Get());
    db_.SetDbInfo(local.Get());
    // The name and password are set before the properties are gathered again; the names below
    // still list the identifier alone, so neither of them reaches the stream.
    db_.SetLogonName("Иванов");
    db_.SetLogonPassword("секрет");
    TTextPropertyFiler stored;
    db_.DefineProperties(stored);
    EXPECT_EQ(stored.Names, "DbInfoID+");
    EXPECT_EQ(stored.Written, "LocalDb");

    struct Case {
        const char* Given;
        TDbInfo* Found;
    };
    // The entry is found whatever the case of the text. RemoteDb is in the list too but gives no
    // entry; unlike LocalDb it has a server set. The last name is in no entry at all.
    for (const Case& c : {Case{"localdb", local.Get()}, Case{"RemoteDb", nullptr}, Case{"Другая", nullptr}}) {
        SCOPED_TRACE(c.Given);
        // Puts a known entry back before each reading, so that a null result comes from the
        // reading and is not left over from the case before.
        db_.SetDbInfo(local.Get());
        TTextPropertyFiler reader;
        reader.Reading = true;
        reader.Given = c.Given;
        db_.DefineProperties(reader);
        EXPECT_EQ(db_.DbInfo(), c.Found);
    }
}

TEST_F(GisDatabaseTest, OpeningWithoutAnEntryFails) {
    const std::string text = "Ошибка активизации базы данных:\r\nНе задана информация о базе данных";
    // Both ways of opening must give the same two-line text, the general failure first and its
    // reason after it.
    EXPECT_EQ(MessageOf<EGisDatabase>([&] { db_.SetActive(true); }), text);
    EXPECT_EQ(MessageOf<EGisDatabase>([&] { db_.Open({}); }), text);
    // A failed opening must leave the database closed and its client without a connection.
    EXPECT_FALSE(db_.Active());
    EXPECT_FALSE(db_.DbClient().Db);
    // Closing a closed database does nothing.
    EXPECT_NO_THROW(db_.SetActive(false));
}

TEST_F(GisDatabaseTest, PartsAndCounters) {
    // The name space leads back to the database and to its parts, each registered so that code
    // holding just the name space can find them.
    EXPECT_EQ(TGisDatabase::FromNameSpace(db_.NameSpace()), &db_);
    EXPECT_EQ(TCacheCoordinator::FromNameSpace(db_.NameSpace()), &db_.CacheCoordinator());
    EXPECT_EQ(db_.NameSpace().QueryObject<TGisAccessProvider>("AccessProvider"), &db_.AccessProvider());
    EXPECT_EQ(db_.ProductName(), "Korvo");
    EXPECT_EQ(db_.GetObjectLayer(""), nullptr);
    // The providers in their places.
    std::vector<TStoredObjectKind> kinds;
    for (int i = 0; i < db_.ProviderList().GetCount(); ++i) kinds.push_back(db_.ProviderList().GetItem(i)->Kind());
    // The order is part of what is checked: areas stand before project contents and these before
    // projects, the same order in which LoadTree loads them.
    EXPECT_EQ(kinds, (std::vector<TStoredObjectKind>{sokRefBooks, sokSemTables, sokStyles, sokSectors, sokLayers,
                                                     sokMaps, sokAreas, sokProjectContents, sokProjects, sokRasters,
                                                     sokRelations}));
    EXPECT_EQ(db_.MapObjects().SectorProvider(), &db_.GetProvider(sokSectors));
    // Raster maps have a kind of their own, apart from sokRasters, but no provider in this list,
    // so asking for one must raise the error and not return null.
    EXPECT_EQ(MessageOf<EStoredObjectProviderList>([&] { db_.GetProvider(sokRasterMaps); }),
              "Не найден провайдер \"Растровые карты\" (TStoredObjectProviderList.GetProvider)");

    // An end without a begin must not leave the database in a mass operation.
    db_.EndMassOperation();
    EXPECT_FALSE(db_.IsMassOperation());
    db_.BeginMassOperation();
    db_.BeginMassOperation();
    EXPECT_TRUE(db_.IsMassOperation());
}

} // namespace
} // namespace korvo::test
