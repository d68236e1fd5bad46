// The exchange-file importer and its wizard against two built KorvoServers:
// a database is exported from the first and imported into the empty second
// one, and the file's bytes are patched by hand where a test needs a fault
// (a missing identifier space, hostile table names).
#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/Logs.h"
#include "base/TaskExecutions.h"
#include "baseui/LongOperations.h"
#include "baseui/Progresses.h"
#include "baseui/Prompter.h"
#include "baseui/ScriptedPrompter.h"
#include "editing/KorvoOptions.h"
#include "model/Areas.h"
#include "model/DataTransactions.h"
#include "model/FieldInfos.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/IDSpaces.h"
#include "model/KorvoExtValues.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/RefBooks.h"
#include "model/SemTables.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "model/TopoLinks.h"
#include "platform/CodePages.h"
#include "platform/Streams.h"
#include "platform/UIServices.h"
#include "queries/ArcObjects.h"
#include "queries/FullExchangeContent.h"
#include "queries/ImportGisData.h"
#include "queries/ImportXEF.h"
#include "queries/XEFReaders.h"
#include "queries/XEFWriters.h"
#include "remote/AccessProvider.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSemTables.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// Keeps the lines in memory with their levels, so that a test can count messages after a run
// instead of reading a log file.
class TImportMemoryLog final : public TLog {
public:
    std::vector<std::pair<TLogLevel, std::string>> Lines;
    void DoWrite(TLogLevel level, std::string_view text) override { Lines.emplace_back(level, std::string(text)); }
    // Counts the lines that contain text anywhere, not its occurrences: a line holding it twice
    // counts once. A number at the end of text also matches a longer number, so "1000" would be
    // found in "10005".
    size_t Count(std::string_view text) const {
        return size_t(std::count_if(Lines.begin(), Lines.end(),
                                    [&](const auto& line) { return line.second.find(text) != std::string::npos; }));
    }
};

// Opened in binary mode, so offsets into the string equal offsets in the file. A file that can't
// be opened yields an empty string, because the iterator starts at the end.
std::string ImportFileBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ImportWriteBytes(const std::string& name, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file, so the bytes can be read back as soon as the function returns.
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

// Every import object of the file.
TSelectedImportObjectList ImportEverything(const TImportXEF& importer) {
    // The list receives plain pointers to objects that the importer holds, so it may be used only
    // while the importer lives. Each map is added before its own layers.
    TSelectedImportObjectList all;
    for (const auto& user : importer.Users())
        all.Add(user.get());
    for (const auto& book : importer.Refbooks())
        all.Add(book.get());
    for (const auto& map : importer.Maps()) {
        all.Add(map.get());
        for (const auto& layer : map->Layers)
            all.Add(layer.get());
    }
    return all;
}

TImportOptions ImportAllOptions() {
    TImportOptions options;
    // One chained assignment switches on all eight options. The second run of the round trip uses
    // the same set, so it also covers updating what the first run stored.
    options.RedefineExisting = options.MapObjects = options.TopoLinks = options.SemData = options.RefBookData =
        options.Rasters = options.ACL = options.MapsToProject = true;
    return options;
}

// Database a_ is the source and gets an area, a map, a layer and a style; b_ is the target and
// gets just an area and a project. Tests export from a_, import into b_ and compare the two
// through TargetID, because the same object may carry different identifiers in each.
class ExchangeImportServerTest : public ::testing::Test {
protected:
    ExchangeImportServerTest() {
        RegisterStdPainterTypes();
        a_.Open(*infoA_);
        TArea* area = a_.Db.CreateArea("Участок", {-1000, -1000, 1000, 1000}, 0, 0);
        map_ = a_.Db.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        layer_ = a_.Db.CreateLayer(map_->ID(), "Слой", 0, 1e9);
        style_ = a_.Db.CreateStyle(layer_->ID(), "Граница", zestDefineGeometry, {});
        style_->Painters().Add(CreateDefaultStdPainter().Get());
        // Saved after the painter is added, since the round trip expects to find one painter on
        // the imported style.
        style_->Save();
        b_.Open(*infoB_);
        TArea* target = b_.Db.CreateArea("Цель", {-1000, -1000, 1000, 1000}, 0, 0);
        // The target starts without maps or layers, so a layer count taken after an import that
        // made none of its own must be zero if the run stopped early.
        project_ = b_.Db.CreateProject(target->ID(), "Проект");
    }

    // Accounts, a reference book, two attribute tables, a relation, three
    // objects with rows and two links; the file's name.
    std::string ExportFull() {
        const TFullExchangeContent made = MakeFullExchangeContent(a_, layer_, style_);
        // The source identifiers are kept in the fixture because the checks run after the import
        // and need them to find the counterparts in the target.
        userID_ = made.UserID;
        ids_ = made.ObjectIDs;
        TXEFExportSelection selection;
        // A map is selected as its identifier with a list of the layers to take; an account below
        // is its identifier with 0 for the user or 1 for the group.
        selection.Maps.push_back({map_->ID(), {layer_->ID()}});
        selection.Refbooks.push_back(made.BookID);
        selection.Accounts.push_back({made.UserID, 0});
        selection.Accounts.push_back({made.GroupID, 1});
        TXEFExportOptions options;
        options.MapObjects = xmoAll;
        options.RasterBindings = options.SemData = options.RefbookData = options.Rights = options.TopoLinks =
            options.Passwords = true;
        const std::string file = output_ / "Full.xef";
        // The export writes to a log of its own, so the counts that tests take from log_ see the
        // import's lines alone.
        const ComPtr<TImportMemoryLog> log(new TImportMemoryLog);
        TXEFWriter writer(a_.Db, *log, nullptr, selection, options);
        writer.Export(file);
        return file;
    }

    // Reads file and runs the import of everything with options into b_.
    void Import(const std::string& file, const TImportOptions& options = ImportAllOptions(),
                const std::vector<std::string>& patchedNames = {}) {
        // The stream and the execution are declared before the importer that uses them, so they
        // are destroyed after it, also when Run throws.
        TFileStream stream(file, fmOpenRead);
        const std::unique_ptr<TTaskExecution> execution =
            TTaskExecution::CreateSimple(nullptr, nullptr, log_.Get());
        TImportXEF importer(stream, *execution, project_, b_.Db);
        // The file is read first: ImportEverything builds its list from the users, books and maps
        // that the importer holds after reading.
        importer.ReadFile();
        importer.Options = options;
        const TSelectedImportObjectList all = ImportEverything(importer);
        // Cleared on each call, so corrections_ describes the latest import and stays empty when
        // the name check is skipped.
        corrections_.clear();
        // Just the emptiness of patchedNames matters; its strings are not read. The check has to
        // come before Run, which creates the tables under the names the importer then holds.
        if (!patchedNames.empty()) importer.CheckNames(all, corrections_);
        importer.Run(all);
    }

    // The layer's map objects (and with semData their attribute rows)
    // exported into a new file of that name; its full name.
    std::string ExportLayer(const std::string& name, bool semData = false) {
        // Neither reference books nor accounts are selected, which keeps the file down to the one
        // map and layer that the fault tests need.
        TXEFExportSelection selection;
        selection.Maps.push_back({map_->ID(), {layer_->ID()}});
        TXEFExportOptions options;
        options.MapObjects = xmoAll;
        options.SemData = semData;
        const std::string file = output_ / name;
        const ComPtr<TImportMemoryLog> exportLog(new TImportMemoryLog);
        TXEFWriter(a_.Db, *exportLog, nullptr, selection, options).Export(file);
        return file;
    }
    // One object with a one-row table whose table and field names would break
    // out of a quoted SQL name (patched into the file, same lengths); the file's name.
    std::string ExportHostileNames() {
        ids_ = MakeArcObjects(a_.Db, layer_, style_, 1);
        MakeSemTablesTable(a_.Client(), "SVOISTVA", {{"ID", "String", 12}, {"KOD", "Integer"}});
        a_.Db.CreateSemTable(layer_->ID(), "Свойства", "SVOISTVA", SemLinkOneToOne);
        const std::string file = ExportLayer("Names.xef");
        std::string bytes = ImportFileBytes(file);
        // Each replacement is as long as the original (8 characters for the table, 3 for the
        // field), so no offset or length stored in the file changes. The inner loop replaces every
        // occurrence and ends because the new text doesn't contain the old one.
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"SVOISTVA", "SV\"]'[-A"}, {"KOD", "K'D"}})
            for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
                bytes.replace(at, from.size(), to);
        ImportWriteBytes(file, bytes);
        return file;
    }
    // Puts an object of the target's own into a layer of its own under the
    // identifier that the file gives sourceID; the object's and the layer's IDs.
    std::pair<std::string, std::string> TakeInOwnLayer(const std::string& sourceID) {
        // Space numbers belong to one database, while the space's name is common to both. The name
        // is looked up in the source and registered in the target, which gives the number to use
        // there.
        std::string spaceName;
        EXPECT_TRUE(a_.Db.GetIDGroups()->FindName(SplitObjectID(sourceID).Space, spaceName));
        const int16_t space = int16_t(b_.Db.AddIDGroup(spaceName));
        TVectMap* map = b_.Db.CreateVectMap(project_->AreaID, "Своя", 0, 1e9);
        TLayer* own = b_.Db.CreateLayer(map->ID(), "Свой", 0, 1e9);
        TStyle* style = b_.Db.CreateStyle(own->ID(), "Линия", zestDefineGeometry, {});
        // Combines the target's space number with the source's object number. If the space were 5
        // in the source and 7 in the target, object 12 of space 5 would become object 12 of space
        // 7, which is where the import looks for it.
        const std::string taken = MakeObjectID(space, SplitObjectID(sourceID).Number);
        // The object is created in a transaction and committed here, so the import that follows
        // finds it already stored.
        const ComPtr<IDataTransaction> t = b_.Db.StartTransaction(nullptr, "", false);
        TShapeList shapes(&b_.Db.GetProvider(sokStyles));
        auto shape = std::make_unique<TShape>(&b_.Db.GetProvider(sokStyles));
        shape->Contour().MoveTo({0, 0});
        shape->Contour().LineTo({5, 5});
        shape->SetStyle(style);
        shapes.Add(std::move(shape));
        std::string id;
        // The identifier is passed in ready-made instead of being generated; id merely receives
        // the result, and the caller gets taken.
        t->CreateObject(own, taken, &shapes, nullptr, nullptr, id);
        t->Commit();
        return {taken, own->ID()};
    }

    // The file's identifier of a source object in the target.
    std::string TargetID(const std::string& sourceID) {
        const TPackedObjectID id = SplitObjectID(sourceID);
        std::string name;
        const std::unique_ptr<TIDGroupList> sourceGroups = a_.Db.GetIDGroups();
        // EXPECT is used because the ASSERT macros return without a value and so can't stand in a
        // function that returns a string.
        EXPECT_TRUE(sourceGroups->FindName(id.Space, name));
        const std::unique_ptr<TIDGroupList> targetGroups = b_.Db.GetIDGroups();
        int32_t number = 0;
        // An empty result means that the target has no space of that name. Callers can test for
        // it, as the round trip does for the user.
        if (!targetGroups->FindNumber(name, number)) return {};
        return MakeObjectID(int16_t(number), id.Number);
    }

    // The order of the fields matters: the servers are built before the connection infos and
    // sessions that depend on them, and destruction in reverse closes the sessions while the
    // servers still exist.
    TMessageQueue queue_;
    TProgConfigFolder config_;
    TKorvoServerFixture serverA_;
    TKorvoServerFixture serverB_;
    ComPtr<TDbInfo> infoA_ = FixtureDbInfo(serverA_);
    ComPtr<TDbInfo> infoB_ = FixtureDbInfo(serverB_);
    TSemTablesSession a_;
    TSemTablesSession b_;
    // These four pointers come from the Create calls in the constructor; the fixture uses them but
    // doesn't delete them.
    TVectMap* map_ = nullptr;
    TLayer* layer_ = nullptr;
    TStyle* style_ = nullptr;
    TProject* project_ = nullptr;
    std::string userID_;
    std::vector<std::string> ids_;
    std::vector<std::string> corrections_;
    // Lines pile up over successive imports, so a test that runs two of them clears the list in
    // between.
    ComPtr<TImportMemoryLog> log_{new TImportMemoryLog};
    OutputFolder output_;
};

TEST_F(ExchangeImportServerTest, FullRoundTripIntoAnEmptyDatabase) {
    const std::string file = ExportFull();
    Import(file);
    EXPECT_EQ(log_->Count("Импорт XEF"), 1u);
    EXPECT_EQ(log_->Count("Создание объекта"), 3u);

    // Object numbers are kept inside the space of the same name.
    const std::string user = TargetID(userID_);
    // A fatal check, because the lookups below would mean nothing with an empty identifier.
    ASSERT_FALSE(user.empty());
    EXPECT_EQ(SplitObjectID(user).Number, SplitObjectID(userID_).Number);
    TGisAccessProvider& access = b_.Db.AccessProvider();
    access.Users().Load();
    access.Roles().Load();
    ASSERT_NE(access.Users().FindByID(user), nullptr);
    EXPECT_EQ(static_cast<TUser*>(access.Users().FindByID(user))->FullName(), "Иван Иванов");
    TAccount* group = nullptr;
    // The group is searched by name, since ExportFull keeps the user's identifier but not the
    // group's.
    for (int i = 0; i < access.Roles().GetCount(); ++i)
        if (access.Roles().GetItem(i)->Name() == "Картографы") group = access.Roles().GetItem(i);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->HasMember(user));
    // The exported digest stays the password: the user logs on with it.
    TKorvoServerSession session;
    EXPECT_NO_THROW(session.Attach(serverB_, "Иванов", "секрет"));

    const auto* book = static_cast<TRefBook*>(b_.Db.GetProvider(sokRefBooks).FindObject(TargetID(
        a_.Db.GetProvider(sokRefBooks).Item(0)->ID())));
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->Name, "Виды");
    EXPECT_EQ(b_.Client().SelectAllRows(book->TableName, {"NAME"}, false).size(), 2u);

    auto* layer = static_cast<TLayer*>(b_.Db.GetProvider(sokLayers).FindObject(TargetID(layer_->ID())));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Name, "Слой");
    // The import ran with MapsToProject set, so the map must also be attached to the project and
    // not merely exist in the database.
    EXPECT_EQ(project_->FindMapContent(TargetID(map_->ID())) != nullptr, true);
    auto* style = static_cast<TStyle*>(b_.Db.GetProvider(sokStyles).FindObject(TargetID(style_->ID())));
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->Painters().Count(), 1);
    ASSERT_EQ(layer->SemTables().Count(), 2);
    TSemTable* props = nullptr;
    // Found by name, so that the test doesn't depend on the order in which the two tables were
    // created.
    for (int i = 0; i < layer->SemTables().Count(); ++i)
        if (layer->SemTables().GetItem(i)->Name == "Свойства") props = layer->SemTables().GetItem(i);
    ASSERT_NE(props, nullptr);
    // The field must refer to the book's identifier in the target, not to the one it had in the
    // source.
    EXPECT_EQ(props->GetFieldInfo("KOD").RefBookID, book->ID());
    EXPECT_EQ(props->GetFieldInfo("KOD").Caption, "Код угодья");

    // Objects, rows and links.
    for (const std::string& id : ids_)
        EXPECT_EQ(b_.Db.MapObjects().GetObjectLayerID(TargetID(id)), layer->ID());
    const TVariantTable rows = b_.Client().SelectAllRows(props->TableName, {"ID", "KOD"}, false);
    ASSERT_EQ(rows.size(), 3u); // every object has its row; the third has no value
    int withValue = 0;
    // Adds 1 for each row whose KOD, the second selected column, holds a value: two of the three
    // rows do.
    for (const auto& row : rows)
        withValue += !row[1].IsNull();
    EXPECT_EQ(withValue, 2);
    TStringList links;
    b_.Db.TopoLinks().GetLinks(TargetID(ids_[0]), links);
    EXPECT_EQ(links.Count(), 1);
    TStoredObjectProvider& relations = b_.Db.GetProvider(sokRelations);
    ASSERT_EQ(relations.GetCount(), 1);
    EXPECT_EQ(static_cast<TRelation*>(relations.Item(0))->Reaction2, 2);

    // Again: nothing is created, the unchanged objects are only named.
    log_->Lines.clear();
    Import(file);
    EXPECT_EQ(log_->Count("Обновление объекта"), 3u);
    EXPECT_EQ(log_->Count("Создание объекта"), 0u);
    // The relation and row counts are the same as after the first run, so a repeated import adds
    // no duplicates.
    EXPECT_EQ(b_.Db.GetProvider(sokRelations).GetCount(), 1);
    EXPECT_EQ(b_.Client().SelectAllRows(props->TableName, {"ID"}, false).size(), 3u);
}

// Objects carry the number of their space, and the file's list of spaces ties that number to a
// name. Without the list the number can't be translated for the target, so the import has to stop.
TEST_F(ExchangeImportServerTest, ASpaceMissingFromTheFileStopsTheImport) {
    ids_ = MakeArcObjects(a_.Db, layer_, style_, 1);
    TXEFExportSelection selection;
    selection.Maps.push_back({map_->ID(), {layer_->ID()}});
    TXEFExportOptions options;
    options.MapObjects = xmoAll;
    const std::string file = output_ / "Spaces.xef";
    const ComPtr<TImportMemoryLog> exportLog(new TImportMemoryLog);
    TXEFWriter(a_.Db, *exportLog, nullptr, selection, options).Export(file);
    // The identifier spaces' count (section 8) set to 0 by hand.
    std::string bytes = ImportFileBytes(file);
    int32_t table = 0;
    // Follows two offsets: the four bytes at 16 give the start of a table of four-byte entries,
    // and the entry for xsIDSpaces, 32 bytes into it, gives the section that begins with the
    // count. Copying with memcpy avoids misaligned reads.
    std::memcpy(&table, bytes.data() + 16, 4);
    int32_t spaces = 0;
    std::memcpy(&spaces, bytes.data() + table + 4 * xsIDSpaces, 4);
    const int32_t zero = 0;
    // Just the count is overwritten; the entries stay and the file keeps its length, so the other
    // sections are still found at their offsets.
    std::memcpy(bytes.data() + spaces, &zero, 4);
    ImportWriteBytes(file, bytes);
    EXPECT_EQ(MessageOf<EXEFCriticalException>([&] { Import(file); }), XEFUnmappedSpaceText);
    // The stop must come before any layer is created in the target.
    EXPECT_EQ(b_.Db.GetProvider(sokLayers).GetCount(), 0);
}

TEST_F(ExchangeImportServerTest, AnObjectInAnotherLayerStopsTheImport) {
    ids_ = MakeArcObjects(a_.Db, layer_, style_, 2);
    const std::string file = ExportLayer("Other.xef");
    // The target already holds the second object, in a layer of its own.
    const auto [taken, own] = TakeInOwnLayer(ids_[1]);
    const std::string message = MessageOf<EXEFCriticalException>([&] { Import(file); });
    EXPECT_NE(message.find("Принимаемый и существующий пространственные объекты находятся в разных слоях."),
              std::string::npos);
    // The doubled backslash is a single one in the text: the message names the map and the layer
    // that already hold the object.
    EXPECT_NE(message.find("Своя\\Свой"), std::string::npos);
    EXPECT_EQ(b_.Db.MapObjects().GetObjectLayerID(taken), own);
}

// A bad record stops the import after a batch was committed: the log says
// what stays in the database, and the committed objects get their attribute
// values, which would otherwise never come.
TEST_F(ExchangeImportServerTest, AStopKeepsTheCommittedBatchWithItsValues) {
    // The file holds one object more than a batch and its failing successor: objects 1 to 1000 are
    // committed, 1001 is waiting in the next batch, and 1002 collides. The result is 1000 stored
    // objects, with 1001 lost along with the stop.
    ids_ = MakeArcObjects(a_.Db, layer_, style_, 1002);
    MakeSemTablesTable(a_.Client(), "SVOISTVA", {{"ID", "String", 12}, {"KOD", "Integer"}});
    TVariantTable rows;
    // Each object gets its position plus one as KOD, so no source value is null and a null in the
    // target would mean that a value wasn't brought over.
    for (size_t i = 0; i < ids_.size(); ++i) rows.push_back({Variant(ids_[i]), Variant(int32_t(i + 1))});
    InsertSemTablesRows(a_.Client(), "SVOISTVA", {"ID", "KOD"}, rows);
    a_.Db.CreateSemTable(layer_->ID(), "Свойства", "SVOISTVA", SemLinkOneToOne);
    const std::string file = ExportLayer("Stopped.xef", true);
    // The last object of the file stands in another layer of the target.
    TakeInOwnLayer(ids_.back());

    EXPECT_NE(MessageOf<EXEFCriticalException>([&] { Import(file); }).find("находятся в разных слоях"),
              std::string::npos);
    const std::string layerID = TargetID(layer_->ID());
    EXPECT_EQ(b_.Db.DbClient().MapObjects.GetLayerObjectIDs(layerID).size(), 1000u);
    EXPECT_EQ(log_->Count("Сохранено объектов слоя \"Слой\": 1000"), 1u);
    EXPECT_EQ(log_->Count("Импорт объектов остановлен. В базе данных сохранено объектов: 1000"), 1u);
    auto* layer = static_cast<TLayer*>(b_.Db.GetProvider(sokLayers).FindObject(layerID));
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->SemTables().Count(), 1);
    // Counts in SQL the rows that have a value. It must equal the number of committed objects,
    // although the run ended with an exception.
    const TExecSqlResult valued = b_.Client().ExecSql(
        {"SELECT count(*) FROM " + layer->SemTables().GetItem(0)->TableName + " WHERE KOD IS NOT NULL", {}, {}});
    EXPECT_EQ(valued.Rows.at(0).at(0).AsInteger(), 1000);
}

TEST_F(ExchangeImportServerTest, HostileTableAndFieldNamesAreCorrectedBeforeCreation) {
    const std::string file = ExportHostileNames();

    // Unchecked, the names are refused before any SQL: the run ends on the error.
    const std::string refused = MessageOf<Exception>([&] { Import(file); });
    // Searching backwards from position 0 can match just at the start, so this checks that the
    // message begins with the table's caption.
    EXPECT_EQ(refused.rfind("Семантическая таблица: \"Свойства\".\n", 0), 0u) << refused;
    EXPECT_FALSE(b_.Client().TableExists("SV\"]'[-A"));

    // Checked, they are corrected and listed.
    log_->Lines.clear();
    TImportOptions redefine = ImportAllOptions();
    Import(file, redefine, {"check"});
    // Each entry lists the kind, the table, the old name and the new one. The four characters
    // between SV and -A become four underscores while the hyphen stays, and K'D becomes K_D.
    EXPECT_EQ(corrections_,
              (std::vector<std::string>{"Таблица,SV\"]'[-A,SV\"]'[-A,SV____-A", "Поле,SV\"]'[-A,K'D,K_D"}));
    EXPECT_TRUE(b_.Client().TableExists("SV____-A"));
    const TSemTableDef def = b_.Client().GetTableDef("SV____-A");
    EXPECT_NE(def.FindField("K_D"), nullptr);
}


TEST_F(ExchangeImportServerTest, ARelationStoredReversedKeepsItsOrder) {
    TLayer* second = a_.Db.CreateLayer(map_->ID(), "Второй", 0, 1e9);
    TStoredObjectProvider& relations = a_.Db.GetProvider(sokRelations);
    const ComPtr<TRelation> relation(new TRelation(&relations, a_.Db.DbClient().GenerateID()));
    relation->LayerID1 = layer_->ID();
    relation->LayerID2 = second->ID();
    relation->Reaction1 = 1;
    relation->Reaction2 = 2;
    relation->Append();
    TXEFExportSelection selection;
    // Both layers are exported, because the relation refers to the two of them.
    selection.Maps.push_back({map_->ID(), {layer_->ID(), second->ID()}});
    const std::string file = output_ / "Relation.xef";
    const ComPtr<TImportMemoryLog> exportLog(new TImportMemoryLog);
    TXEFWriter(a_.Db, *exportLog, nullptr, selection, TXEFExportOptions{}).Export(file);
    Import(file);
    TStoredObjectProvider& target = b_.Db.GetProvider(sokRelations);
    ASSERT_EQ(target.GetCount(), 1);
    auto* stored = static_cast<TRelation*>(target.Item(0));
    EXPECT_EQ(stored->LayerID1, TargetID(layer_->ID()));
    EXPECT_EQ(stored->Reaction2, 2);
    // Stored the other way round, it keeps that order and takes the reactions swapped.
    std::swap(stored->LayerID1, stored->LayerID2);
    // The reactions are zeroed so that the values checked below can come from nothing but the
    // second import. The file gives 1 to the first layer and 2 to the second; with the layers
    // stored the other way round, Reaction1 must become 2 and Reaction2 must become 1.
    stored->Reaction1 = stored->Reaction2 = 0;
    stored->Save();
    Import(file);
    ASSERT_EQ(target.GetCount(), 1);
    // The pointer taken before the second import is read again here, so the test also relies on
    // the relation being updated in place and not replaced.
    EXPECT_EQ(stored->LayerID1, TargetID(second->ID()));
    EXPECT_EQ(stored->Reaction1, 2);
    EXPECT_EQ(stored->Reaction2, 1);
}

// Answers the open dialog with a fixed name (none: cancelled) and keeps errors.
class TImportFileServices final : public TUIServices {
public:
    bool OpenFileDialog(TOpenFileRequest& request) override {
        // The request is copied before the answer is written into it, so the tests see exactly
        // what the wizard asked for.
        requests.push_back(request);
        request.FileName = answer;
        return !answer.empty();
    }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    void SetLongOperationText(const std::string& text) override { longOperations.push_back(text); }
    std::string answer;
    std::vector<TOpenFileRequest> requests;
    std::vector<std::string> errors;
    std::vector<std::string> longOperations;
};

// The wizard takes the project of the registered project view.
class ImportWizardTest : public ExchangeImportServerTest {
protected:
    // The base constructor has already opened b_ and created the project. The view is registered
    // by address, so the destructor must take it out of the name space before view_ is destroyed;
    // b_ outlives it as a member of the base.
    ImportWizardTest() {
        previous_ = SetUIServices(services_);
        view_.SetDatabase(&b_.Db);
        view_.SetProjectID(project_->ID());
        b_.Db.NameSpace().AddObject(ProjectViewName, &view_);
    }
    ~ImportWizardTest() override {
        b_.Db.NameSpace().ExtractObject(ProjectViewName);
        SetUIServices(previous_);
        // The clock is shared by the whole process, so it is reset here lest one test's clock
        // carry over into the next.
        SetLongOperationClock({});
    }
    TProjectView view_;
    std::shared_ptr<TImportFileServices> services_ = std::make_shared<TImportFileServices>();
    std::shared_ptr<TUIServices> previous_;
};

// The name corrections go into the wizard's log, not into a file of a fixed
// name in the temporary folder, where another user may have put a link; the
// log is the wizard's own new file and goes with the wizard.
TEST_F(ImportWizardTest, TheWizardFollowsNoLinkAndLeavesNoTemporaryFile) {
    TempDir temp;
    // Points the temporary folder at a private directory, so that its content can be listed in
    // full. Being declared later, the variable is restored before the directory goes.
    const ScopedEnv tmpdir("TMPDIR", temp.Path().string());
    const std::filesystem::path victim = output_ / "victim.txt";
    ImportWriteBytes(victim.string(), "keep");
    // The link is in place before the wizard starts; anything written to that fixed name would end
    // up in victim.txt and change its content.
    std::filesystem::create_symlink(victim, temp.Path() / "semcorrections.log");
    services_->answer = ExportHostileNames();
    {
        // The inner block destroys the form before the directory is listed, since its log is
        // expected to go with it.
        TImportGisDataForm form;
        ASSERT_TRUE(form.Init(b_.Db));
        form.GoNext();
        EXPECT_FALSE(form.Corrections().empty());
        EXPECT_EQ(ImportFileBytes(victim.string()), "keep");
        const std::filesystem::path log = form.FileLog().FileName();
        EXPECT_EQ(log.parent_path(), temp.Path());
        EXPECT_EQ(log.extension(), ".log");
        // symlink_status doesn't follow links, so a link in place of the log would show up as a
        // link and fail the check for a regular file.
        const std::filesystem::file_status status = std::filesystem::symlink_status(log);
        EXPECT_EQ(status.type(), std::filesystem::file_type::regular);
        EXPECT_EQ(status.permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // Closed first, so that buffered lines have reached the disk before the file is read.
        form.FileLog().Close();
        EXPECT_NE(ImportFileBytes(log.string()).find("SV____-A"), std::string::npos);
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(temp.Path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"semcorrections.log"});
    EXPECT_EQ(ImportFileBytes(victim.string()), "keep");
}

// The answer is empty by default, which the services report as a cancelled dialog: Init returns
// false and no importer is made, but the request is still recorded and its caption and filter can
// be checked.
TEST_F(ImportWizardTest, CancelledOpenDialogShowsNoWizard) {
    TImportGisDataForm form;
    EXPECT_FALSE(form.Init(b_.Db));
    ASSERT_EQ(services_->requests.size(), 1u);
    EXPECT_EQ(services_->requests[0].Caption, "Выбор файла импорта");
    EXPECT_EQ(services_->requests[0].Filter, "Файлы импорта (*.xef)|*.xef|Все файлы (*.*)|*.*");
    EXPECT_EQ(services_->requests[0].DefaultExt, "xef");
    EXPECT_EQ(form.Importer(), nullptr);
}

TEST_F(ImportWizardTest, TreeMarksOptionsStopAndSecondRun) {
    services_->answer = ExportFull();
    ScopedPrompter prompter;
    TImportGisDataForm form;
    ASSERT_TRUE(form.Init(b_.Db));
    EXPECT_EQ(form.windowTitle().toStdString(), "Импорт данных");
    EXPECT_EQ(services_->longOperations, std::vector<std::string>{"Разборка файла импорта"});
    EXPECT_EQ(KorvoOptions().WorkFolder, std::filesystem::path(services_->answer).parent_path().string());
    // An administrator may import everything: every node starts checked.
    TVirtualStringTree* tree = form.ObjectsTree;
    ASSERT_NE(form.RootNode(1), nullptr);
    ASSERT_NE(form.RootNode(2), nullptr);
    EXPECT_EQ(tree->Text(form.RootNode(0)), "Карты и слои");
    EXPECT_EQ(tree->Text(form.RootNode(1)), "Справочники");
    EXPECT_EQ(tree->Text(form.RootNode(2)), "Пользователи и группы");
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(TVirtualStringTree::CheckState(form.RootNode(r)), csCheckedNormal);
    const TImpMap& map = *form.Importer()->Maps()[0];
    PVirtualNode mapNode = form.NodeOf(&map);
    PVirtualNode layerNode = form.NodeOf(map.Layers[0].get());
    ASSERT_TRUE(mapNode && layerNode);
    EXPECT_EQ(tree->Text(layerNode), "Слой");
    EXPECT_EQ(form.Steps->Items().Count(), 7);
    EXPECT_EQ(form.Steps->Items().Strings(0), "Импорт пользователей");
    // Unchecking the map unchecks its layer; checking the layer brings the map.
    tree->SetCheckState(mapNode, csUncheckedNormal);
    EXPECT_EQ(TVirtualStringTree::CheckState(layerNode), csUncheckedNormal);
    EXPECT_FALSE(form.Selection().Contains(&map));
    tree->SetCheckState(layerNode, csCheckedNormal);
    EXPECT_EQ(TVirtualStringTree::CheckState(mapNode), csCheckedNormal);
    EXPECT_TRUE(form.Selection().Contains(&map));

    // The eight boxes are on; the map-objects rule.
    for (QCheckBox* box : {form.RastersCheck, form.MapObjectsCheck, form.RefBookDataCheck, form.SemDataCheck,
                           form.ACLCheck, form.MapsToProjectCheck, form.TopoLinksCheck, form.RedefineCheck})
        EXPECT_TRUE(box->isChecked());
    // A click goes through the same signals as a user's. Switching map objects off clears and
    // disables attribute data and links, which have no meaning without the objects; a second click
    // brings them back.
    form.MapObjectsCheck->click();
    EXPECT_FALSE(form.SemDataCheck->isChecked() || form.SemDataCheck->isEnabled());
    EXPECT_FALSE(form.TopoLinksCheck->isChecked() || form.TopoLinksCheck->isEnabled());
    form.MapObjectsCheck->click();
    EXPECT_TRUE(form.SemDataCheck->isChecked() && form.TopoLinksCheck->isEnabled());

    EXPECT_FALSE(form.BackButton->isEnabled());
    form.GoNext();
    EXPECT_EQ(form.Pages->currentIndex(), 1);
    EXPECT_TRUE(form.Corrections().empty());
    EXPECT_TRUE(form.CorrectionsPanel->isHidden());
    form.GoNext();
    EXPECT_EQ(form.Pages->currentIndex(), 2);
    EXPECT_EQ(form.NextButton->text().toStdString(), "Импорт");

    // The stop question, answered yes, ends the run at its next check.
    SetLongOperationClock(
        [at = std::chrono::steady_clock::time_point{}]() mutable { return at += std::chrono::seconds(1); });
    prompter.prompter->answers = {IDYES};
    // GoNext runs the import and returns when it ends, so the click has to be queued beforehand;
    // it is delivered when the run processes events.
    QTimer::singleShot(0, &form, [&] { form.CancelButton->click(); });
    form.GoNext();
    // At least two messages are expected, the question and the closing notice; checking the first
    // and the last leaves room for others in between.
    ASSERT_GE(prompter.prompter->asked.size(), 2u);
    EXPECT_EQ(prompter.prompter->asked[0].text, "Операция будет прервана. Завершить?");
    EXPECT_EQ(prompter.prompter->asked.back().text, "Импорт прерван пользователем.");
    EXPECT_FALSE(form.Finished());
    EXPECT_TRUE(form.BackButton->isEnabled());
    EXPECT_TRUE(form.ProgressBar->isHidden());
    EXPECT_FALSE(form.LogPanel->isHidden());

    // A second run goes to the end.
    form.GoNext();
    // The same button starts the import again after the stop, on the state the interrupted run
    // left in the database.
    EXPECT_EQ(prompter.prompter->asked.back().text, "Импорт завершен.");
    EXPECT_TRUE(form.Finished());
    EXPECT_EQ(form.NextButton->text().toStdString(), "Готово");
    EXPECT_FALSE(form.BackButton->isEnabled());
    EXPECT_EQ(form.WarningsLabel->text().toInt(), form.Log()->Warnings());
    EXPECT_EQ(form.ErrorsLabel->text().toInt(), form.Log()->Errors());
    EXPECT_EQ(form.Log()->Errors(), 0);
    EXPECT_NE(b_.Db.GetProvider(sokLayers).GetCount(), 0);

    // A warning and an error raise their counts.
    form.Log()->Write(llWarning, "w");
    form.Log()->Write(llError, "e");
    EXPECT_EQ(form.WarningsLabel->text().toInt(), form.Log()->Warnings());
    // Exactly 1, because the run ended with no errors. Warnings are compared with the log's own
    // counter instead, as the run may have raised some.
    EXPECT_EQ(form.ErrorsLabel->text().toInt(), 1);
    form.SaveLogTo(output_ / "copy.log");
    // The saved file is in code page 1251 while the literal is UTF-8, so the text is converted
    // before it is searched for.
    EXPECT_NE(ImportFileBytes(output_ / "copy.log").find(Utf8ToCp1251("Импорт XEF")), std::string::npos);
}

} // namespace
} // namespace korvo::test
