// The add-on database service over a database of the built KorvoServer: the
// CREATE TABLE statement of attribute tables (fields, indexes, messages), the
// add-on's data on the server, raster maps without layers, styles made from
// their records and the lookups of unknown objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Parsers.h"
#include "desktop/AddonTestObjects.h"
#include "desktop/Q7AddonDatabase.h"
#include "desktop/Q7AddonLists.h"
#include "desktop/Q7AddonOuter.h"
#include "desktop/Q7AddonTableStatements.h"
#include "model/Areas.h"
#include "model/DbTableInfos.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/SemTables.h"
#include "model/Styles.h"
#include "platform/MessageQueue.h"
#include "remote/DbInfo.h"
#include "support/KorvoServerFixture.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {
namespace {

// A stream that only tells its size (or fails to); reading gives nothing.
class TSizeOnlyStream final : public TInterfacedObject, public IStream {
public:
    // The size is what Seek reports and has no data behind it, so a test can claim a huge stream
    // without allocating one.
    TSizeOnlyStream(uint64_t size, bool seekFails) : size_(size), seekFails_(seekFails) {}

    // IStream brings its own IUnknown methods; they are routed to the reference counting and
    // queries of TInterfacedObject.
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    HRESULT Read(void*, uint32_t, uint32_t* read) override {
        // Counted so that a test can tell whether the service tried to read at all. The call
        // succeeds with zero bytes, which is a short read without an error code.
        ++Reads;
        if (read) *read = 0;
        return S_OK;
    }
    // The remaining methods answer E_NOTIMPL, so code that began to depend on one of them would
    // get a failure and not a false success.
    HRESULT Write(const void*, uint32_t, uint32_t*) override { return E_NOTIMPL; }
    HRESULT Seek(int64_t, uint32_t origin, uint64_t* position) override {
        if (seekFails_) return E_FAIL;
        // No position is kept and the offset is ignored: seeking to the end gives the size, any
        // other origin gives 0. That is enough for a caller that measures the stream and rewinds
        // it.
        if (position) *position = origin == STREAM_SEEK_END ? size_ : 0;
        return S_OK;
    }
    HRESULT SetSize(uint64_t) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, uint64_t, uint64_t*, uint64_t*) override { return E_NOTIMPL; }
    HRESULT Commit(uint32_t) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, uint32_t) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

    // Public so that the test can read it after the service has returned.
    int Reads = 0;

protected:
    // Adds IStream to the interfaces the base class answers; other IDs are passed on to it.
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IStream>(this, iid, object) || TInterfacedObject::GetInterface(iid, object);
    }

private:
    uint64_t size_;
    bool seekFails_;
};

class AddonDatabaseServerTest : public ::testing::Test {
protected:
    AddonDatabaseServerTest() {
        info_ = FixtureDbInfo(server_);
        // Connection data and logon name come before SetActive, which opens the database with
        // them.
        db_.SetDbInfo(info_.Get());
        db_.SetLogonName(kTestAdministratorName);
        db_.SetActive(true);
        // Each object needs the one before it: the map and the project belong to the area, the
        // layer to the map, and the project then takes in the map.
        area_ = db_.CreateArea("Участок", {0, 0, 1000, 500}, 0, 30);
        map_ = db_.CreateVectMap(area_->ID(), "Карта", 0.0001, 0.5);
        layer_ = db_.CreateLayer(map_->ID(), "Дороги", 0, 1);
        project_ = db_.CreateProject(area_->ID(), "Проект");
        project_->AddMap(map_->ID());
        // The database is set first, because the project ID that follows refers to a project in
        // it.
        view_.SetDatabase(&db_);
        view_.SetProjectID(project_->ID());
        void* object = nullptr;
        // EXPECT and not ASSERT, since a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_EQ(outer_.QueryInterface(IID_IQ7GISDatabase, &object), S_OK);
        // QueryInterface has already counted a reference for the caller. Attach takes it over
        // without adding another, so the object is released once.
        database_ = ComPtr<IQ7GISDatabase>::Attach(static_cast<IQ7GISDatabase*>(object));
    }

    // Casts to the concrete list class to read the IDs at once. It may be used only on lists made
    // by this service.
    static std::vector<std::string> Items(const ComPtr<IQ7IDsList>& list) {
        return static_cast<IQ7IDsListImp*>(list.Get())->Items();
    }
    // A new attribute table of the layer through the interface; its ID.
    HRESULT CreateTable(const std::string& statement, bool oneToOne, std::string& id) {
        // Zeroed first, so that fields not set below reach the service as empty values.
        TQ7SemTableCreateInfo info{};
        info.IsOneToOne = oneToOne ? 1 : 0;
        TextToShortString("Сведения", info.Name);
        // Only a pointer into the caller's string is passed, so that string must stay alive during
        // the call, as it does here.
        info.Statement = statement.c_str();
        // Starts empty, so after a failure the returned ID is empty unless the service wrote
        // something into it.
        TQ7ID out{};
        const HRESULT result = database_->CreateSemTable(MakeShortString<255>(layer_->ID()), info, &out);
        id = ShortStringToText(out);
        return result;
    }
    // The statement parsed into a new one-to-one table description.
    std::string Parse(const std::string& statement, TSemTableInfo& table) {
        // InitNew puts the key field in before the statement is parsed. Declared fields therefore
        // start at index 1 of a one-to-one table.
        table.InitNew(db_.SemDataClient(), layer_->ID(), SemLinkOneToOne, "");
        return ParseCreateTableStatement(statement, table);
    }
    // Each statement gets a fresh table, so fields left from a half-parsed one cannot affect the
    // next. The result is the text of the EStrParser exception.
    std::string ParseError(const std::string& statement) {
        TSemTableInfo table;
        return MessageOf<EStrParser>([&] { Parse(statement, table); });
    }
    ComPtr<IStream> StreamOf(const std::string& bytes) {
        ComPtr<IStream> stream = CreateStreamOnMemory();
        uint32_t written = 0;
        // The length comes from the string and not from a terminating zero, so binary data passes
        // unchanged. Writing leaves the position at the end of the stream, and the test of stored
        // data relies on that.
        EXPECT_EQ(stream->Write(bytes.data(), uint32_t(bytes.size()), &written), S_OK);
        return stream;
    }
    // S_OK with the stored bytes, or S_FALSE.
    HRESULT ReadData(const std::string& key, std::string& bytes) {
        const ComPtr<IStream> stream = CreateStreamOnMemory();
        const HRESULT result = database_->ReadAddonData(MakeShortString<255>(key), stream.Get());
        uint64_t size = 0;
        // The size is taken from the end and the position then set back to the start; without
        // going back, the Read below would find nothing.
        stream->Seek(0, STREAM_SEEK_END, &size);
        stream->Seek(0, STREAM_SEEK_SET, nullptr);
        // Sized to what the service wrote. For a missing key that is nothing, so bytes also loses
        // the value of an earlier call.
        bytes.assign(size_t(size), '\0');
        uint32_t read = 0;
        stream->Read(bytes.data(), uint32_t(size), &read);
        return result;
    }

    // Destruction runs from the bottom up: the interface goes first, then the outer object, the
    // host, the view and the database, and the server after them. The host refers to db_ and
    // view_, so it has to stay below both.
    TMessageQueue queue_;
    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    TGisDatabase db_;
    // Plain pointers to objects created through db_; the fixture does not delete them.
    TArea* area_ = nullptr;
    TVectMap* map_ = nullptr;
    TLayer* layer_ = nullptr;
    TProject* project_ = nullptr;
    TProjectView view_;
    TTestAddonHost host_{db_, view_};
    TQ7AddonManOuter outer_{host_};
    ComPtr<IQ7GISDatabase> database_;
};

TEST_F(AddonDatabaseServerTest, StatementCreatesTheTableAfterItsKeyFields) {
    std::string id;
    // Field A has no type of its own and takes INTEGER NOT NULL from B. The argument false asks
    // for a table with many records per object.
    ASSERT_EQ(
        CreateTable("CREATE TABLE Obj_Data (A, B INTEGER NOT NULL, C TID(40), INDEX IX_AB (A, B) UNIQUE)",
                    false, id),
        S_OK)
        << GetAddonErrorText();
    TQ7SemTableInfo info{};
    ASSERT_EQ(database_->GetSemTableInfo(MakeShortString<255>(id), &info), S_OK);
    EXPECT_EQ(info.IsOneToOne, 0);
    EXPECT_EQ(ShortStringToText(info.Name), "Сведения");
    EXPECT_EQ(ShortStringToText(info.TableName), "Obj_Data");
    ComPtr<IQ7IDsList> tables;
    // The new table must also be attached to its layer, not merely exist on the server.
    ASSERT_EQ(database_->GetLayerSemTableIDs(MakeShortString<255>(layer_->ID()), tables.Put()), S_OK);
    EXPECT_EQ(Items(tables), std::vector<std::string>{id});

    // The definition is read through the attribute-data client, so the checks below concern the
    // table as created and not the parsed description.
    const TSemTableDef def = db_.SemDataClient().GetTableDef("Obj_Data");
    std::vector<std::string> fields;
    for (const TSemFieldDef& field : def.Fields)
        fields.push_back(field.Name);
    // A one-to-many table gets two key fields, ID and SIMID, before the declared ones. The
    // one-to-one tables in the next test have a single key field.
    EXPECT_EQ(fields, (std::vector<std::string>{"ID", "SIMID", "A", "B", "C"}));
    for (const char* name : {"A", "B"}) {
        EXPECT_EQ(def.FindField(name)->FieldType->Name, "Integer") << name;
        EXPECT_TRUE(def.FindField(name)->Required) << name;
    }
    EXPECT_EQ(def.FindField("C")->FieldType->Name, "String");
    // The statement asked for TID(40), yet the length is 12: a TID ignores the size given.
    EXPECT_EQ(def.FindField("C")->Size, 12);
    EXPECT_FALSE(def.FindField("C")->Required);
    // Stays false when no index over the two fields is found. An index lists its fields joined by
    // ';', so (A, B) becomes "A;B".
    bool uniqueAB = false;
    for (const TSemIndexDef& index : def.Indexes)
        if (index.Fields == "A;B") uniqueAB = index.Unique && !index.Primary;
    EXPECT_TRUE(uniqueAB);
}

TEST_F(AddonDatabaseServerTest, StatementClausesAndMessages) {
    TSemTableInfo table;
    // Covers several rules at once: keywords in any case, a quoted name in which "" stands for one
    // quote, and text after the closing bracket being ignored. The parser returns the table name.
    EXPECT_EQ(
        Parse("cReAtE tAbLe \"My \"\"T\"\"\" (a VarChar(20) nOt NuLl, indexno int, primary key (a)) tail",
              table),
        "My \"T\"");
    // The key field and the two declared ones. PRIMARY KEY is a clause of its own and adds no
    // field.
    ASSERT_EQ(table.Fields().Count(), 3);
    EXPECT_EQ(table.Fields().GetItem(1)->Name(), "a");
    EXPECT_EQ(table.Fields().GetItem(1)->FieldType()->Name, "String");
    EXPECT_EQ(table.Fields().GetItem(1)->Size(), 20);
    EXPECT_TRUE(table.Fields().GetItem(1)->Required());
    // A name beginning with a keyword is a name.
    EXPECT_EQ(table.Fields().GetItem(2)->Name(), "indexno");
    EXPECT_EQ(table.Fields().GetItem(2)->FieldType()->Name, "Integer");
    // Without a size in brackets the field's size is 0.
    EXPECT_EQ(table.Fields().GetItem(2)->Size(), 0);
    // PRIMARY KEY adds a second primary index.
    ASSERT_EQ(table.Indexes().Count(), 2);
    // Index 0 covers the key field of the new table and stands before the index from the
    // statement.
    EXPECT_EQ(table.Indexes().GetItem(0)->Fields(), "ID");
    EXPECT_TRUE(table.Indexes().GetItem(1)->Primary());
    // The statement does not say UNIQUE; a primary index is made unique by itself.
    EXPECT_TRUE(table.Indexes().GetItem(1)->Unique());
    EXPECT_EQ(table.Indexes().GetItem(1)->Fields(), "a");

    // The message for an unknown type names every accepted word, in the same order as the table of
    // types further down. A new type word has to be added in both places.
    const std::string allTypes = "Ожидается: STRING, SMALLINT, INTEGER, WORD, BOOLEAN, FLOAT, CURRENCY, BCD, "
                                 "DATE, TIME, DATETIME, BYTES, "
                                 "VARBYTES, BLOB, MEMO, GRAPHIC, TID, CHAR, CHARACTER, VARCHAR, BINARY, "
                                 "VARBINARY, REAL, INT, MONEY, TEXT, "
                                 "IMAGE";
    struct TCase {
        const char* statement;
        std::string message;
    };
    // INTEGER2, DATEX and TABLES each begin with a valid word but are refused, because keywords
    // must match as whole words. The cases with a comma show that a comma must be followed by
    // another name.
    const TCase cases[] = {
        {"CREATE TABLE T (A INTEGER", "Ожидается: ')'"},
        {"CREATE TABLE T (A STRING(x))", StatementFieldSizeText},
        {"CREATE TABLE T (A STRING(1.5))", StatementFieldSizeText},
        {"CREATE TABLE T (A INTEGER2)", allTypes},
        {"CREATE TABLE T (A DATEX)", allTypes},
        {"CREATE TABLES T (A INT)", "Ожидается: 'TABLE'"},
        {"CREATE TABLE (A INT)", StatementNoTableNameText},
        {"CREATE TABLE T (A, 5 INT)", StatementNoFieldNameText},
        {"CREATE TABLE T (A INT, INDEX (A))", StatementNoIndexNameText},
        {"CREATE TABLE T (A INT, INDEX I (A, ))", StatementNoIndexFieldText},
        {"CREATE TABLE T (A INT, PRIMARY KEY ())", StatementNoPrimaryFieldText},
        {"CREATE TABLE T (A INT NOT)", "Ожидается: 'NULL'"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ParseError(c.statement), c.message) << c.statement;

    // Every type word and its field type; TID is 12 characters whatever is given.
    struct TTypeCase {
        const char* word;
        const char* type;
    };
    const TTypeCase types[] = {
        {"STRING", "String"},
        {"SMALLINT", "Integer"},
        {"INTEGER", "Integer"},
        {"WORD", "Integer"},
        {"BOOLEAN", "Boolean"},
        {"FLOAT", "Float"},
        {"CURRENCY", "Currency"},
        {"BCD", "Float"},
        {"DATE", "Date"},
        {"TIME", "Time"},
        {"DATETIME", "DateTime"},
        {"BYTES", "OleDocument"},
        {"VARBYTES", "OleDocument"},
        {"BLOB", "OleDocument"},
        {"MEMO", "Memo"},
        {"GRAPHIC", "Picture"},
        {"TID", "String"},
        {"CHAR", "String"},
        {"CHARACTER", "String"},
        {"VARCHAR", "String"},
        {"BINARY", "OleDocument"},
        {"VARBINARY", "OleDocument"},
        {"REAL", "Float"},
        {"INT", "Integer"},
        {"MONEY", "Currency"},
        {"TEXT", "Memo"},
        {"IMAGE", "Picture"},
    };
    for (const TTypeCase& c : types) {
        // A new description for each word, so the field count of 2 below means the key field and
        // F.
        TSemTableInfo typed;
        // Each type accepts a size in brackets, even those such as INTEGER that do not need one.
        // An explicit NULL is allowed and leaves the field optional.
        Parse(std::string("CREATE TABLE T (F ") + c.word + "(5) NULL)", typed);
        ASSERT_EQ(typed.Fields().Count(), 2) << c.word;
        EXPECT_EQ(typed.Fields().GetItem(1)->FieldType()->Name, c.type) << c.word;
        // The given 5 is kept for every type except TID, which is always 12.
        EXPECT_EQ(typed.Fields().GetItem(1)->Size(), std::string(c.word) == "TID" ? 12 : 5) << c.word;
        EXPECT_FALSE(typed.Fields().GetItem(1)->Required()) << c.word;
    }
}

TEST_F(AddonDatabaseServerTest, FailedStatementCreatesNothing) {
    std::string id;
    EXPECT_EQ(CreateTable("CREATE TABLE Bad (A INTEGER", true, id), E_FAIL);
    // The parser's own text is only "Ожидается: ')'"; the service adds a full stop and its name in
    // brackets.
    EXPECT_EQ(GetAddonErrorText(), "Ожидается: ')'. [Korvo - База данных ГИС]");
    EXPECT_TRUE(id.empty());
    // Checked on the server and in the layer separately, since a table made but not attached would
    // show in only one of the two.
    EXPECT_FALSE(db_.SemDataClient().TableExists("Bad"));
    EXPECT_EQ(layer_->SemTables().Count(), 0);

    // A name the attribute-data server does not take as an identifier makes nothing.
    EXPECT_EQ(CreateTable("CREATE TABLE \"Bad\"\"Name\" (A INTEGER)", true, id), E_FAIL);
    EXPECT_TRUE(id.empty());
    EXPECT_EQ(layer_->SemTables().Count(), 0);

    // A layer that is not there fails before any table is made.
    TQ7SemTableCreateInfo info{};
    // Built by hand and not with CreateTable, because that helper always uses the fixture's layer.
    TextToShortString("Сироты", info.Name);
    info.Statement = "CREATE TABLE Orphans (A INTEGER)";
    TQ7ID out{};
    EXPECT_EQ(database_->CreateSemTable(MakeShortString<255>("NOSUCHLAYER"), info, &out), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(), "Не найден объект Слои[NOSUCHLAYER]. [Korvo - База данных ГИС]");
    EXPECT_EQ(out.Length, 0);
    // The statement itself is valid, so a table here would mean that the server was changed before
    // the layer was looked up.
    EXPECT_FALSE(db_.SemDataClient().TableExists("Orphans"));
}

TEST_F(AddonDatabaseServerTest, AddonDataOnTheServer) {
    std::string bytes;
    // An empty stream for a missing key leaves it missing.
    ASSERT_EQ(database_->WriteAddonData(MakeShortString<255>("Ключ"), StreamOf("").Get()), S_OK);
    // S_FALSE means that the key is absent, which is not an error. The line below asks the store
    // directly, as an empty value could otherwise pass for a missing one.
    EXPECT_EQ(ReadData("Ключ", bytes), S_FALSE);
    EXPECT_FALSE(db_.DbClient().AddonData.IsExists("Ключ"));

    // The whole stream is stored, wherever its position was.
    ASSERT_EQ(database_->WriteAddonData(MakeShortString<255>("Ключ"), StreamOf(std::string("a\0b", 3)).Get()),
              S_OK);
    // StreamOf left the position at the end, so the service must have rewound the stream before
    // reading it.
    EXPECT_EQ(ReadData("Ключ", bytes), S_OK);
    // The length is given explicitly, because the literal would otherwise end at its zero byte.
    // All three bytes must come back.
    EXPECT_EQ(bytes, std::string("a\0b", 3));
    ASSERT_EQ(database_->WriteAddonData(MakeShortString<255>("Ключ"), StreamOf("новое").Get()), S_OK);
    EXPECT_EQ(ReadData("Ключ", bytes), S_OK);
    // The new value replaces the old one completely and is not appended to it.
    EXPECT_EQ(bytes, "новое");

    // An empty stream, or none, deletes an existing key.
    ASSERT_EQ(database_->WriteAddonData(MakeShortString<255>("Ключ"), StreamOf("").Get()), S_OK);
    EXPECT_EQ(ReadData("Ключ", bytes), S_FALSE);
    EXPECT_FALSE(db_.DbClient().AddonData.IsExists("Ключ"));
    ASSERT_EQ(database_->WriteAddonData(MakeShortString<255>("Другой"), StreamOf("x").Get()), S_OK);
    // A null stream is accepted and has the same effect as an empty one.
    ASSERT_EQ(database_->WriteAddonData(MakeShortString<255>("Другой"), nullptr), S_OK);
    EXPECT_FALSE(db_.DbClient().AddonData.IsExists("Другой"));

    // A stream that cannot be positioned, one that gives less than its size
    // and one beyond the server's packet bound store nothing.
    ASSERT_EQ(database_->WriteAddonData(MakeShortString<255>("Ключ"), StreamOf("было").Get()), S_OK);
    // The number of reads shows how far the service got before it gave up.
    struct TStreamCase {
        uint64_t size;
        bool seekFails;
        const char* message;
        int reads;
    };
    // The first stream fails on positioning, before any read. The second claims 10 bytes and
    // delivers 0, so one read is made and found short. The third claims 268435457 bytes, one above
    // 256 MiB, and is refused by its size alone with no read, under the same message as a short
    // one.
    const TStreamCase cases[] = {
        {10, true, "Ошибка при установке позиции в OLE-потоке. [Korvo - База данных ГИС]", 0},
        {10, false, "Ошибка при чтении из OLE-потока. [Korvo - База данных ГИС]", 1},
        {256ull * 1024 * 1024 + 1, false, "Ошибка при чтении из OLE-потока. [Korvo - База данных ГИС]", 0},
    };
    for (const TStreamCase& c : cases) {
        // The test keeps its own reference, so the read counter is still there after the service
        // has let go of the stream.
        const ComPtr<TSizeOnlyStream> stream(new TSizeOnlyStream(c.size, c.seekFails));
        EXPECT_EQ(database_->WriteAddonData(MakeShortString<255>("Ключ"), stream.Get()), E_FAIL) << c.size;
        EXPECT_EQ(GetAddonErrorText(), c.message) << c.size;
        EXPECT_EQ(stream->Reads, c.reads) << c.size;
        // Checked after every failure: the earlier value must survive, so a failed write neither
        // deletes the key nor stores a part.
        EXPECT_EQ(ReadData("Ключ", bytes), S_OK);
        EXPECT_EQ(bytes, "было");
    }
}

TEST_F(AddonDatabaseServerTest, MapsLayersAndStylesFromRecords) {
    // A raster map of the project's area; it has no layers.
    TQ7MapInfo mapInfo{};
    TextToShortString("Снимок", mapInfo.Name);
    // No area is filled in; the check of AreaID below shows that the map went to the area of the
    // open project.
    mapInfo.MapType = q7mtRaster;
    TQ7ID mapID{};
    ASSERT_EQ(database_->CreateMap(mapInfo, &mapID), S_OK) << GetAddonErrorText();
    TQ7MapInfo read{};
    ASSERT_EQ(database_->GetMapInfo(mapID.AsText(), &read), S_OK);
    EXPECT_EQ(read.MapType, q7mtRaster);
    EXPECT_EQ(ShortStringToText(read.AreaID), area_->ID());
    ComPtr<IQ7IDsList> layers;
    ASSERT_EQ(database_->GetMapLayerIDs(mapID.AsText(), layers.Put()), S_OK);
    // A map without layers gives success and an empty list, unlike an unknown map, which fails at
    // the end of this test.
    EXPECT_TRUE(Items(layers).empty());
    ComPtr<IQ7IDsList> maps;
    ASSERT_EQ(database_->GetAreaMapIDs(MakeShortString<255>(area_->ID()), maps.Put()), S_OK);
    // The vector map from the fixture comes first and the new raster map after it.
    EXPECT_EQ(Items(maps), (std::vector<std::string>{map_->ID(), ShortStringToText(mapID)}));

    // A style's shape options from the record.
    TQ7StyleInfo styleInfo{};
    TextToShortString("Линия", styleInfo.Name);
    styleInfo.Flags = 1;
    styleInfo.CreationStart = q7ckArc;
    // The flag is given as -1 and must be stored as 1. The closing flag is left at zero and must
    // stay 0.
    styleInfo.CreationStartOrtho = -1;
    styleInfo.CreationClosing = q7ckNone;
    styleInfo.MinPoints = 2;
    styleInfo.MaxPoints = 9;
    TQ7ID styleID{};
    ASSERT_EQ(database_->CreateStyle(MakeShortString<255>(layer_->ID()), styleInfo, &styleID), S_OK);
    const std::string lineStyle = ShortStringToText(styleID);
    // FindObject gives the general object type. The cast holds because the ID was looked up in the
    // provider of styles.
    const auto& style = static_cast<const TStyle&>(*db_.GetProvider(sokStyles).FindObject(lineStyle));
    // The add-on's numbers for contour kinds are not the program's own, so the expected values go
    // through the same conversion.
    EXPECT_EQ(style.ShapeOptions.CreationStart, CreationKindFromAddon(q7ckArc));
    EXPECT_EQ(style.ShapeOptions.CreationClosing, CreationKindFromAddon(q7ckNone));
    EXPECT_EQ(style.ShapeOptions.CreationStartOrtho, 1);
    EXPECT_EQ(style.ShapeOptions.CreationClosingOrtho, 0);
    EXPECT_EQ(style.ShapeOptions.MinPoints, 2);
    EXPECT_EQ(style.ShapeOptions.MaxPoints, 9);
    // 7 is not a known kind. The rest of the record is still the valid one from above, so this
    // field alone causes the failure.
    styleInfo.CreationClosing = 7;
    EXPECT_EQ(database_->CreateStyle(MakeShortString<255>(layer_->ID()), styleInfo, &styleID), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(), "Неизвестный тип создания контура. [Korvo - База данных ГИС]");
    // The variable still held the first style's ID, so an empty value shows that the service
    // clears its output on failure.
    EXPECT_EQ(styleID.Length, 0);

    // The lists of the structure.
    ComPtr<IQ7IDsList> areas;
    ASSERT_EQ(database_->GetAreaIDs(areas.Put()), S_OK);
    EXPECT_EQ(Items(areas), std::vector<std::string>{area_->ID()});
    TQ7AreaInfo areaInfo{};
    ASSERT_EQ(database_->GetAreaInfo(MakeShortString<255>(area_->ID()), &areaInfo), S_OK);
    EXPECT_EQ(ShortStringToText(areaInfo.Name), "Участок");
    ComPtr<IQ7IDsList> styles;
    ASSERT_EQ(database_->GetLayerStyleIDs(MakeShortString<255>(layer_->ID()), styles.Put()), S_OK);
    // Only the first style is listed, so the refused one left nothing behind in the layer.
    EXPECT_EQ(Items(styles), std::vector<std::string>{lineStyle});
    ComPtr<IQ7Style> styleObject;
    ASSERT_EQ(database_->GetStyle(MakeShortString<255>(lineStyle), styleObject.Put()), S_OK);
    ComPtr<IQ7IDsList> users;
    ASSERT_EQ(database_->GetUserIDs(users.Put()), S_OK);
    EXPECT_FALSE(Items(users).empty());

    // Unknown objects and the name that is no longer given.
    EXPECT_EQ(database_->GetMapLayerIDs(MakeShortString<255>("NOSUCHMAP"), layers.Put()), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(), "Не найден объект Карты[NOSUCHMAP]. [Korvo - База данных ГИС]");
    // The pointer held the empty list from above. After a failed call it must be null, so that a
    // caller cannot take the old list for an answer.
    EXPECT_EQ(layers.Get(), nullptr);
    TQ7String255 databaseName{};
    // The function remains in the interface but fails with its own message, so an add-on that
    // still calls it is told why.
    EXPECT_EQ(database_->GetDatabaseName(&databaseName), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(),
              "Функция GetDatabaseName больше не поддерживается. [Korvo - База данных ГИС]");
    TQ7ID user{};
    ASSERT_EQ(database_->GetCurrentUserID(&user), S_OK);
    TQ7String63 name{};
    // The ID from the call above is passed on as it came, and the name must be the one used to log
    // on in the fixture.
    ASSERT_EQ(database_->GetUserName(user.AsText(), &name), S_OK);
    EXPECT_EQ(ShortStringToText(name), kTestAdministratorName);
}

} // namespace
} // namespace korvo::test
