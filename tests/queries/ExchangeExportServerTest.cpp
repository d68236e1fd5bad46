// The exchange-file writer against the built KorvoServer: an empty export
// compared with bytes built by hand, a full export read back with the reader,
// left-out accounts and layers, and a failure that keeps the old file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/Logs.h"
#include "baseui/LongOperations.h"
#include "baseui/Prompter.h"
#include "baseui/ScriptedPrompter.h"
#include "editing/KorvoOptions.h"
#include "model/Areas.h"
#include "model/DataTransactions.h"
#include "model/FieldInfos.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/KorvoExtValues.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/RefBooks.h"
#include "model/Sectors.h"
#include "model/SemTables.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "model/TopoLinks.h"
#include "platform/Streams.h"
#include "platform/UIServices.h"
#include "queries/ArcObjects.h"
#include "queries/ExportGisData.h"
#include "queries/FullExchangeContent.h"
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

// Exports parts of a small database into exchange files and checks them byte by byte or by reading
// them back. The fixture holds one area, map, layer and style; Export runs a new TXEFWriter over a
// selection with options and keeps its counters, while log_ collects messages from all exports of
// a test. Reading goes through TXEFReader, where the maps must be read before the attribute rows
// because that reader takes them as an argument. The last tests run the same export from the
// wizard form and check which tree nodes an account may tick.
std::string ExportFileBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian Int32s appended by hand.
void ExportAppendI32(std::string& bytes, int32_t v) {
    char b[4];
    // Copies the host's own representation, so the bytes are little-endian on a little-endian
    // host.
    std::memcpy(b, &v, 4);
    bytes.append(b, 4);
}

// Keeps the log in memory so that a test can look for a message after the export.
class TExportMemoryLog final : public TLog {
public:
    std::vector<std::pair<TLogLevel, std::string>> Lines;
    void DoWrite(TLogLevel level, std::string_view text) override {
        // The text is copied, because a string_view may refer to a buffer that ends with the call.
        Lines.emplace_back(level, std::string(text));
    }
    // Matches any part of a line, so callers can give just the telling piece of a message.
    bool Has(std::string_view text) const {
        for (const auto& line : Lines)
            if (line.second.find(text) != std::string::npos) return true;
        return false;
    }
};

class ExchangeExportServerTest : public ::testing::Test {
protected:
    ExchangeExportServerTest() {
        // Painter types are registered first, since the style below receives a standard painter.
        RegisterStdPainterTypes();
        a_.Open(*info_);
        TArea* area = a_.Db.CreateArea("Участок", {-1000, -1000, 1000, 1000}, 0, 0);
        areaID_ = area->ID();
        map_ = a_.Db.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        layer_ = a_.Db.CreateLayer(map_->ID(), "Слой", 0, 1e9);
        style_ = a_.Db.CreateStyle(layer_->ID(), "Граница", zestDefineGeometry, {});
        style_->Painters().Add(CreateDefaultStdPainter().Get());
        // The painter is added after the style was created, so the style has to be saved again to
        // store it.
        style_->Save();
    }

    std::vector<std::string> MakeObjects(int count) {
        return test::MakeArcObjects(a_.Db, layer_, style_, count);
    }

    // A new writer for each call, so nothing carries over from one export to the next except the
    // log.
    void Export(const TXEFExportSelection& selection, const TXEFExportOptions& options,
                const std::string& file) {
        TXEFWriter writer(a_.Db, *log_, nullptr, selection, options);
        writer.Export(file);
        // Reached only when Export did not throw; after a failure counters_ still holds the values
        // of the last successful run.
        counters_ = writer.Counters();
    }

    // The layer with all its objects, and their rows when semData.
    void ExportLayer(const std::string& file, bool semData) {
        TXEFExportSelection selection;
        // A map entry names the map and the layers wanted from it; an empty layer list exports the
        // map alone.
        selection.Maps.push_back({map_->ID(), {layer_->ID()}});
        TXEFExportOptions options;
        options.MapObjects = xmoAll;
        options.SemData = semData;
        Export(selection, options, file);
    }

    TMessageQueue queue_;
    TProgConfigFolder config_;
    // Members are built in this order and destroyed in reverse: info_ is made from the running
    // server, and the session a_ closes before the server goes away.
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_ = FixtureDbInfo(server_);
    TSemTablesSession a_;
    std::string areaID_;
    TVectMap* map_ = nullptr;
    TLayer* layer_ = nullptr;
    TStyle* style_ = nullptr;
    // Shared by all exports of one test, so a message found by Has may come from any of them.
    ComPtr<TExportMemoryLog> log_{new TExportMemoryLog};
    std::array<int64_t, xcCounterCount> counters_{};
    OutputFolder output_;
};

TEST_F(ExchangeExportServerTest, EmptyExportIsTheHandBuiltNinetySixBytes) {
    const std::string file = output_ / "Empty.xef";
    // A new file gets the bits of a plain creation: the umask decides.
    const mode_t umaskBefore = umask(027);
    Export({}, {}, file);
    umask(umaskBefore);

    std::string expected = "GXEF";
    // 513 is 0x0201 and 284 is 0x011C, stored with the low byte first.
    expected += std::string("\x01\x02", 2); // 513
    expected += std::string("\x1C\x01", 2); // 284
    ExportAppendI32(expected, 0);           // parameters
    ExportAppendI32(expected, 0);           // password flag
    // The signature takes 4 bytes, the two short numbers 4 and the three Int32s 12, so the counts
    // start at 20; nine counts of 4 bytes end at 56, where the offset table begins.
    ExportAppendI32(expected, 56);          // table position
    for (int section = 0; section < 9; ++section)
        ExportAppendI32(expected, 0); // nine empty counts
    // Each section points to its own zero count between 20 and 52. The table does not quite follow
    // the file order, as 44 comes before 40, and the tenth entry is 0. Ten entries of 4 bytes
    // after position 56 give 96 in total.
    for (int32_t at : {20, 24, 28, 32, 36, 44, 40, 48, 52, 0})
        ExportAppendI32(expected, at);
    ASSERT_EQ(expected.size(), 96u);
    EXPECT_EQ(ExportFileBytes(file), expected);
    EXPECT_TRUE(log_->Has("Экспорт завершен"));
    // Only the file itself is left in the folder.
    size_t files = 0;
    // Counts the folder entries, so a temporary file left beside the result would show up as a
    // second one.
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
        ++files;
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::others_all,
              std::filesystem::perms::none);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::group_all,
              std::filesystem::perms::group_read);
}

TEST_F(ExchangeExportServerTest, FullExportReadsBackEqual) {
    // Fills the database with accounts, a reference book, tables, relations, objects and links,
    // and returns the IDs needed to select them and to compare them.
    const TFullExchangeContent made = MakeFullExchangeContent(a_, layer_, style_);
    const std::vector<std::string>& ids = made.ObjectIDs;

    TXEFExportSelection selection;
    selection.Maps.push_back({map_->ID(), {layer_->ID()}});
    selection.Refbooks.push_back(made.BookID);
    // The user is selected before the group, yet the file must list the group first, as checked
    // below.
    selection.Accounts.push_back({made.UserID, 0});
    selection.Accounts.push_back({made.GroupID, 1});
    TXEFExportOptions options;
    // Every kind of content is switched on, so no section may come out missing.
    options.MapObjects = xmoAll;
    options.RasterBindings = options.SemData = options.RefbookData = options.Rights = options.TopoLinks =
        options.Passwords = true;
    const std::string file = output_ / "Full.xef";
    Export(selection, options, file);

    TFileStream stream(file, fmOpenRead);
    TXEFReader reader(stream);
    // The sections lie in the file order.
    const auto& at = reader.OffsetTable().Sections;
    // An absent section would have an offset below the header size, like the 0 in the empty
    // export.
    for (TXEFSection s :
         {xsUsers, xsRefbooks, xsMaps, xsTopoRelations, xsMapObjects, xsSemData, xsTopoLinks, xsIDSpaces}) {
        // Names the section in the failure output, since the same check runs for each of them.
        SCOPED_TRACE(int(s));
        EXPECT_GE(at[size_t(s)], XEFHeaderSize);
    }
    // The table gives offsets by section, so the physical order has to be compared pair by pair.
    EXPECT_LT(at[xsMapObjects], at[xsSemData]);
    EXPECT_LT(at[xsSemData], at[xsTopoLinks]);
    EXPECT_LT(at[xsTopoLinks], at[xsIDSpaces]);
    EXPECT_LT(at[xsIDSpaces], at[xsExtValues]);

    TImpUserList users;
    reader.ReadUsers(users);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0]->Kind, XEFAccountGroup); // groups first
    EXPECT_EQ(users[0]->Name, "Картографы");
    ASSERT_EQ(users[0]->MemberIDs.size(), 1u);
    // IDs are stored in binary form and have to be turned into text before they can be compared
    // with those of the model.
    EXPECT_EQ(ObjectIDToStr(users[0]->MemberIDs[0]), made.UserID);
    EXPECT_EQ(users[1]->Name, "Иванов");
    EXPECT_EQ(users[1]->FullName, "Иван Иванов");
    EXPECT_EQ(users[1]->Description, "Картограф");
    // The password travels as a digest with the prefix "MD5:"; the clear text must appear neither
    // in this field nor in the log.
    EXPECT_EQ(users[1]->Password, XEFPasswordDigest("секрет"));
    EXPECT_EQ(users[1]->Password.substr(0, 4), "MD5:");
    EXPECT_FALSE(log_->Has("секрет"));

    TImpRefbookList books;
    reader.ReadRefbooks(books);
    ASSERT_EQ(books.size(), 1u);
    EXPECT_EQ(books[0]->Name, "Виды");
    EXPECT_EQ(books[0]->TableName, "VIDY");
    ASSERT_EQ(books[0]->Fields.size(), 2u);
    std::vector<std::vector<Variant>> rows;
    // The rows are read apart from the descriptions, by way of the book that ReadRefbooks
    // returned.
    reader.ReadRefbookRows(*books[0], rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][1].AsString(), "Лес");

    TImpMapList maps;
    reader.ReadMaps(maps);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0]->Name, "Карта");
    EXPECT_EQ(maps[0]->MapType, XEFMapVector);
    ASSERT_EQ(maps[0]->Layers.size(), 1u);
    const TImpLayer& layer = *maps[0]->Layers[0];
    EXPECT_EQ(ObjectIDToStr(layer.ID), layer_->ID());
    ASSERT_EQ(layer.Styles.size(), 1u);
    EXPECT_EQ(layer.Styles[0]->Name, "Граница");
    ASSERT_EQ(layer.SemTables.size(), 2u);
    // The order of the two tables is not fixed by the test, so the one-to-one table is found by
    // its link type.
    const TImpSemTable* one =
        layer.SemTables[0]->LinkType == SemLinkOneToOne ? layer.SemTables[0].get() : layer.SemTables[1].get();
    const int32_t kodAt = one->IndexOfField("KOD");
    // Stops before a negative index is cast to size_t below.
    ASSERT_GE(kodAt, 0);
    EXPECT_TRUE(one->Fields[size_t(kodAt)]->HasRefbook);
    EXPECT_EQ(one->Fields[size_t(kodAt)]->Caption, "Код угодья");
    // The field keeps its tie to the reference book by ID, so the book and the field can be joined
    // again after reading.
    EXPECT_EQ(ObjectIDToStr(one->Fields[size_t(kodAt)]->RefbookID), made.BookID);

    TImpRelationList rels;
    reader.ReadRelations(rels);
    ASSERT_EQ(rels.size(), 1u);
    // The two reactions differ, so a writer that swapped them would be noticed.
    EXPECT_EQ(rels[0].Reaction1, 1);
    EXPECT_EQ(rels[0].Reaction2, 2);

    // Objects are read as a stream: NextLayer moves to a layer, NextObject to each object in it,
    // and the accessors describe the current one.
    auto objects = reader.CreateMapObjectDataReader();
    ASSERT_TRUE(objects->NextLayer());
    EXPECT_EQ(objects->ObjectCount(), 3);
    std::vector<std::string> seen;
    while (objects->NextObject()) {
        seen.push_back(ObjectIDToStr(objects->ObjectID()));
        ASSERT_EQ(objects->Shapes().size(), 1u);
        EXPECT_EQ(ObjectIDToStr(objects->Shapes()[0].StyleID), style_->ID());
        EXPECT_EQ(objects->Shapes()[0].Contour->GetCommandCount(), 3);
    }
    std::sort(seen.begin(), seen.end());
    // Both lists are sorted, because the order of the objects in the file is not part of the
    // check.
    std::vector<std::string> sortedIDs = ids;
    std::sort(sortedIDs.begin(), sortedIDs.end());
    EXPECT_EQ(seen, sortedIDs);

    // The row reader needs the maps read above, since these hold the table and field descriptions.
    auto data = reader.CreateSemDataReader(maps);
    ASSERT_TRUE(data->NextLayer());
    // Counts the rows over all tables of the layer: four in the two tables together.
    int32_t rowTotal = 0;
    while (data->Tables().NextTable())
        while (data->Tables().Records().NextRecord())
            ++rowTotal;
    EXPECT_EQ(rowTotal, 4);
    EXPECT_TRUE(log_->Has("не найдена запись в семантической таблице \"Свойства\""));

    // The linked pair from both sides.
    auto links = reader.CreateTopoLinkReader();
    // One linked pair is written twice, once from each object, so the count is 2 and both
    // directions are expected.
    EXPECT_EQ(links->LinkCount(), 2);
    std::vector<std::pair<std::string, std::string>> pairs;
    while (links->NextLink())
        pairs.emplace_back(ObjectIDToStr(links->ObjectID1()), ObjectIDToStr(links->ObjectID2()));
    std::sort(pairs.begin(), pairs.end());
    std::vector<std::pair<std::string, std::string>> expectedPairs = {{ids[0], ids[1]}, {ids[1], ids[0]}};
    std::sort(expectedPairs.begin(), expectedPairs.end());
    EXPECT_EQ(pairs, expectedPairs);

    TImpIDMapperList spaces;
    reader.ReadIDMappers(spaces);
    ASSERT_FALSE(spaces.empty());
    // The mapping is listed by the space part of an ID, here the one the layer's ID belongs to.
    EXPECT_EQ(spaces[0].Space, SplitObjectID(layer_->ID()).Space);
    EXPECT_EQ(counters_[xcObjects], 3);
}

TEST_F(ExchangeExportServerTest, LeftOutAccountsAndMapsWithoutLayers) {
    TXEFExportSelection selection;
    // No layers are named, so the map is written with an empty layer list even though it has a
    // layer in the database.
    selection.Maps.push_back({map_->ID(), {}});
    // An unknown account is left out and the export goes on.
    selection.Accounts.push_back({"00010000FFFF", 0}); // deleted since the tree was built
    const std::string file = output_ / "NoLayers.xef";
    Export(selection, {}, file);
    TFileStream stream(file, fmOpenRead);
    TXEFReader reader(stream);
    TImpUserList users;
    reader.ReadUsers(users);
    EXPECT_TRUE(users.empty());
    TImpMapList maps;
    reader.ReadMaps(maps);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_TRUE(maps[0]->Layers.empty());
}

TEST_F(ExchangeExportServerTest, FailureHalfWayKeepsTheOldFile) {
    const std::string file = output_ / "Failed.xef";
    {
        // The inner block closes the stream, so the old content is on disk before the export
        // begins.
        std::ofstream old(file, std::ios::binary);
        old << "old";
    }
    // The folder may hold other tests' files (KORVO_TEST_KEEP_FILES): only
    // what this export makes counts.
    const auto folderFiles = [&file] {
        // Names are compared as a set and not counted, so files that were there before do not
        // disturb the check.
        std::set<std::filesystem::path> names;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
            names.insert(entry.path().filename());
        return names;
    };
    const std::set<std::filesystem::path> before = folderFiles();
    TXEFExportSelection selection;
    selection.Maps.push_back({map_->ID(), {layer_->ID()}});
    // The first map exists and this one does not. Unlike an unknown account, an unknown map ends
    // the whole export with an error.
    selection.Maps.push_back({"0001FFFFFFF0", {}});
    const std::string message = MessageOf<Exception>([&] { Export(selection, {}, file); });
    EXPECT_EQ(message, "Не найдена карта с ID=0001FFFFFFF0");
    EXPECT_TRUE(log_->Has("Не найдена карта с ID=0001FFFFFFF0"));
    // The old content survives, so the result may replace the file only after the whole export has
    // succeeded.
    EXPECT_EQ(ExportFileBytes(file), "old");
    EXPECT_EQ(folderFiles(), before) << "a temporary file was left";

    // An item's error carries its context lines into the log.
    MakeObjects(1);
    // The description can be created although the server has no such table; the error comes up
    // when the rows are exported.
    a_.Db.CreateSemTable(layer_->ID(), "Пустая", "NO_SUCH_TABLE", SemLinkOneToOne);
    TXEFExportSelection one;
    one.Maps.push_back({map_->ID(), {layer_->ID()}});
    TXEFExportOptions withRows;
    withRows.MapObjects = xmoAll;
    withRows.SemData = true;
    const std::string tableError = MessageOf<Exception>([&] { Export(one, withRows, file); });
    // The cause stands first, followed by the context from the outside in: map, layer, attribute
    // table and server table, each on a line of its own.
    EXPECT_EQ(tableError, "Не найдено поле ID\r\nКарта: Карта\r\nСлой: Слой\r\nСемантическая таблица: Пустая"
                          "\r\nТаблица: NO_SUCH_TABLE");
    EXPECT_TRUE(log_->Has("\r\nТаблица: NO_SUCH_TABLE"));
    // The second failure must spare the old file as well, this time after an error in the rows.
    EXPECT_EQ(ExportFileBytes(file), "old");
}

TEST_F(ExchangeExportServerTest, AttributeRowsCarryTheirMemoValues) {
    const std::vector<std::string> ids = MakeObjects(3);
    TSemDataClient& client = a_.Client();
    MakeSemTablesTable(client, "OPISANIE", {{"ID", "String", 12}, {"NOTE", "Memo"}});
    // One long value beside a short one, to show that a memo comes back in full length.
    const std::string longNote(3000, 'x');
    // ids[1] gets no row on purpose; it is the object named in the warning below.
    InsertSemTablesRows(client, "OPISANIE", {"ID", "NOTE"},
                        {{Variant(ids[0]), Variant("Первая заметка")}, {Variant(ids[2]), Variant(longNote)}});
    a_.Db.CreateSemTable(layer_->ID(), "Описание", "OPISANIE", SemLinkOneToOne);
    const std::string file = output_ / "Memo.xef";
    ExportLayer(file, true);

    TFileStream stream(file, fmOpenRead);
    TXEFReader reader(stream);
    // Accounts and books are read on the way, but just the maps are used further.
    TImpUserList users;
    reader.ReadUsers(users);
    TImpRefbookList books;
    reader.ReadRefbooks(books);
    TImpMapList maps;
    reader.ReadMaps(maps);
    auto data = reader.CreateSemDataReader(maps);
    ASSERT_TRUE(data->NextLayer());
    ASSERT_TRUE(data->Tables().NextTable());
    // A reference into the reader held by data, so data must live as long as records is used.
    TXEFSemRecordsReader& records = data->Tables().Records();
    // The column is looked up by name, as its position among the stored fields is not assumed.
    const int32_t note = records.Table().IndexOfField("NOTE");
    ASSERT_GE(note, 0);
    // Keyed by object ID, so the row order does not matter. A repeated ID would overwrite its
    // entry unseen; the row counter at the end covers that case.
    std::map<std::string, std::string> notes;
    while (records.NextRecord())
        notes[records.IDText()] = records.Values()[size_t(note)].AsString();
    const std::map<std::string, std::string> expected = {{ids[0], "Первая заметка"}, {ids[2], longNote}};
    EXPECT_EQ(notes, expected);
    // The object without a row is named in a warning.
    EXPECT_TRUE(
        log_->Has("Для объекта \"" + ids[1] + "\" не найдена запись в семантической таблице \"Описание\"."));
    EXPECT_EQ(counters_[xcSemRows], 2);
}

TEST_F(ExchangeExportServerTest, InsideModeExportsTheObjectsMeetingTheRectangle) {
    // Object k spans x from k to k + 10.
    const std::vector<std::string> ids = MakeObjects(3);
    // Drops the objects kept in memory since their creation, so the export has to fetch those in
    // the rectangle from the database.
    a_.Db.MapObjects().DropCache();
    TXEFExportSelection selection;
    selection.Maps.push_back({map_->ID(), {layer_->ID()}});
    TXEFExportOptions options;
    options.MapObjects = xmoInside;
    // Put in order, the rectangle runs from x = 10.5 to 20. Object 0 ends at 10 and stays out,
    // while objects 1 and 2 end at 11 and 12 and reach into it.
    options.VisibleRect = {20, 100, 10.5, -100}; // not normalised
    const std::string file = output_ / "Inside.xef";
    Export(selection, options, file);
    TFileStream stream(file, fmOpenRead);
    TXEFReader reader(stream);
    auto objects = reader.CreateMapObjectDataReader();
    ASSERT_TRUE(objects->NextLayer());
    std::vector<std::string> seen;
    while (objects->NextObject())
        seen.push_back(ObjectIDToStr(objects->ObjectID()));
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> expected = {ids[1], ids[2]};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
}

TEST_F(ExchangeExportServerTest, SectorsLoadedForALayerAreReleasedAfterIt) {
    const std::vector<std::string> ids = MakeObjects(3);
    // The cast relies on sokSectors being served by a TSectorProvider; GetProvider returns the
    // general type.
    auto& sectors = static_cast<TSectorProvider&>(a_.Db.GetProvider(sokSectors));
    // Counts the sectors that have their content in memory at the moment of the call.
    const auto loadedSectors = [&sectors] {
        int loaded = 0;
        for (int i = 0; i < sectors.GetCount(); ++i)
            loaded += static_cast<TSector*>(sectors.Item(i))->IsLoaded();
        return loaded;
    };
    // Making the objects may leave sectors loaded, so the cache is emptied to start the count at
    // zero.
    a_.Db.MapObjects().DropCache();
    ASSERT_EQ(loadedSectors(), 0);
    const std::string file = output_ / "Released.xef";
    ExportLayer(file, false);
    EXPECT_EQ(counters_[xcObjects], 3);
    // The export had to load sectors to write the three objects, and none may remain afterwards.
    EXPECT_EQ(loadedSectors(), 0);
    // A sector held by someone else stays loaded.
    const ComPtr<TMapObject> held = a_.Db.MapObjects().GetObject(ids[0]);
    // The same export again, now while held keeps one object of the layer in use.
    ExportLayer(file, false);
    EXPECT_FALSE(held->SectorID().empty());
    // At least the sector of the held object must remain; the test does not limit the number.
    EXPECT_GE(loadedSectors(), 1);
}

// Answers the save dialog with a fixed name and keeps errors.
class TExportFileServices final : public TUIServices {
public:
    // The request is stored before the name is filled in, so requests shows what the form asked
    // for. An empty answer plays the user who cancels.
    bool SaveFileDialog(TOpenFileRequest& request) override {
        requests.push_back(request);
        request.FileName = answer;
        return !answer.empty();
    }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    // Keeps every text in order, so a test can tell which long operations the form announced.
    void SetLongOperationText(const std::string& text) override { longOperations.push_back(text); }
    std::vector<std::string> longOperations;
    std::string answer;
    std::vector<TOpenFileRequest> requests;
    std::vector<std::string> errors;
};

// Finds a node by its exact text at any depth; null when the tree does not show it.
QTreeWidgetItem* ExportNodeByText(QTreeWidget* tree, const std::string& text) {
    const auto found = tree->findItems(QString::fromStdString(text), Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

TEST_F(ExchangeExportServerTest, WizardDefaultsPagesAndExport) {
    MakeObjects(2);
    // A reference book the layer does not use: its list is made, and empty.
    MakeSemTablesTable(a_.Client(), "VIDY", {{"CODE", "Integer"}, {"NAME", "String", 40}});
    a_.Db.CreateRefBook("Виды", "VIDY", false);
    // The tree is filled from the project shown in the view, so the map has to belong to that
    // project.
    TProject* project = a_.Db.CreateProject(areaID_, "Проект");
    project->AddMap(map_->ID());
    TProjectView view;
    view.SetDatabase(&a_.Db);
    view.SetProjectID(project->ID());
    ScopedPrompter prompter;
    const auto services = std::make_shared<TExportFileServices>();
    // The services are global to the process; the previous ones are kept here and put back at the
    // end of the test.
    const auto previous = SetUIServices(services);

    TExportGisDataForm form;
    form.Init(a_.Db, nullptr, &view);
    // Init builds the tree at once and announces that as a long operation; nothing else has been
    // announced so far.
    EXPECT_EQ(services->longOperations, std::vector<std::string>{"Получение структуры базы данных"});
    EXPECT_EQ(form.windowTitle().toStdString(), "Экспорт данных");
    // Defaults: "Не надо", rights on, the rest off; the two boxes disabled.
    EXPECT_EQ(form.MapObjectsIndex(), 0);
    EXPECT_TRUE(form.RightsCheck->isChecked());
    for (QCheckBox* box : {form.RasterBindingsCheck, form.SemDataCheck, form.RefbookDataCheck,
                           form.TopoLinksCheck, form.PasswordsCheck})
        EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(form.SemDataCheck->isEnabled());
    EXPECT_FALSE(form.TopoLinksCheck->isEnabled());
    // Rows and links belong to objects, so choosing to export objects enables both boxes and ticks
    // them.
    form.SetMapObjectsIndex(1);
    EXPECT_TRUE(form.SemDataCheck->isEnabled() && form.SemDataCheck->isChecked());
    EXPECT_TRUE(form.TopoLinksCheck->isChecked());
    EXPECT_FALSE(form.BackButton->isEnabled());

    QTreeWidgetItem* layerNode = ExportNodeByText(form.ObjectsTree, "Слой");
    ASSERT_NE(layerNode, nullptr);
    layerNode->setCheckState(0, Qt::Checked);
    EXPECT_EQ(layerNode->parent()->checkState(0), Qt::Checked); // the map follows its layer
    form.GoNext();
    EXPECT_EQ(form.Pages->currentIndex(), 2);
    // Leaving the object page collects the reference books used by the ticked layers before the
    // next page is shown.
    EXPECT_EQ(services->longOperations.back(), "Формирование списка используемых справочников");
    form.GoNext();
    EXPECT_EQ(form.Pages->currentIndex(), 3);
    // On the last page the same button starts the export instead of turning the page.
    EXPECT_EQ(form.NextButton->text().toStdString(), "Экспорт");
    form.GoBack();
    EXPECT_EQ(form.Pages->currentIndex(), 2);
    form.GoNext();

    // Has to be set before the final GoNext, which opens the save dialog.
    services->answer = output_ / "Wizard.xef";
    // Window messages go through during the run; closing is refused meanwhile.
    SetLongOperationClock(
        [at = std::chrono::steady_clock::time_point{}]() mutable { return at += std::chrono::seconds(1); });
    bool closeTried = false;
    // Collects every finished signal: if the attempt to close had worked, its result would stand
    // in the list before mrOk.
    std::vector<int> finished;
    QObject::connect(&form, &QDialog::finished, [&finished](int result) { finished.push_back(result); });
    // Queued now but run only when events are processed, which here happens inside GoNext.
    // closeTried proves that the attempt really took place during the export.
    QTimer::singleShot(0, &form, [&] {
        closeTried = true;
        form.reject();
    });
    // Runs the whole export and returns when it is done, so the results can be checked right
    // below.
    form.GoNext();
    // An empty function takes the test clock away again.
    SetLongOperationClock({});
    EXPECT_TRUE(closeTried);
    EXPECT_EQ(finished, std::vector<int>{mrOk});
    ASSERT_EQ(services->requests.size(), 1u);
    EXPECT_EQ(services->requests[0].Caption, "Сохранение данных");
    EXPECT_EQ(services->requests[0].DefaultExt, "xef");
    ASSERT_FALSE(prompter.prompter->asked.empty());
    EXPECT_EQ(prompter.prompter->asked.back().text, "Экспорт завершен.");
    EXPECT_EQ(form.result(), mrOk);
    // The object counter is shown for the run alone and must be hidden once it is over.
    EXPECT_TRUE(form.CountLabel->isHidden());
    // The chosen folder is the next dialogs' folder.
    EXPECT_EQ(KorvoOptions().WorkFolder, std::filesystem::path(services->answer).parent_path().string());

    TFileStream stream(services->answer, fmOpenRead);
    TXEFReader reader(stream);
    auto objects = reader.CreateMapObjectDataReader();
    ASSERT_TRUE(objects->NextLayer());
    EXPECT_EQ(objects->ObjectCount(), 2);

    // The log copy; a target that cannot be written names itself.
    form.SaveLogTo(output_ / "copy.log");
    EXPECT_TRUE(std::filesystem::exists(output_ / "copy.log"));
    // The parent folder does not exist, so the log cannot be written; the message has to carry the
    // full file name.
    EXPECT_EQ(MessageOf<Exception>([&] { form.SaveLogTo(output_ / "no/such/folder.log"); }),
              "Ошибка записи файла \"" + (output_ / "no/such/folder.log") + "\"");
    SetUIServices(previous);
}

TEST_F(ExchangeExportServerTest, AccountsNeedAdministration) {
    const std::string userID = MakeTestUser(a_.Db.DbClient(), "Гость");
    // A second session on the same server under the new account, beside the fixture's own session
    // a_. The connection data and logon name are set before it is activated.
    TGisDatabase guest;
    guest.SetDbInfo(info_.Get());
    guest.SetLogonName("Гость");
    guest.SetActive(true);
    ScopedPrompter prompter;
    TExportGisDataForm form;
    // Works without a view as well; the accounts are listed all the same.
    form.Init(guest, nullptr, nullptr);
    QTreeWidgetItem* node = ExportNodeByText(form.ObjectsTree, "Гость");
    ASSERT_NE(node, nullptr);
    // The tick is set as a user would set it; the form takes it back at once and explains why.
    node->setCheckState(0, Qt::Checked);
    EXPECT_EQ(node->checkState(0), Qt::Unchecked);
    ASSERT_EQ(prompter.prompter->asked.size(), 1u);
    EXPECT_EQ(prompter.prompter->asked[0].text,
              "Не обладая правами на администрирование базы данных, \r\nВы не можете экспортировать данные о "
              "пользователях");
    // Kind 0 marks a user, as in the selections above, where 1 marks a group.
    TExpAccountInfo account(userID, "Гость", 0);
    // The same refusal without the tree: the check throws the very text that Message returns.
    EXPECT_EQ(MessageOf<Exception>([&] { account.CheckCanExport(guest); }), account.Message());
    // The fixture's own session may export the account, so the refusal depends on the session and
    // not on the account.
    EXPECT_TRUE(account.CanExport(a_.Db));
}

TEST_F(ExchangeExportServerTest, LayerWithoutTheExportRightCannotBeTicked) {
    TLayer* closed = a_.Db.CreateLayer(map_->ID(), "Закрытый", 0, 1e9);
    TProject* project = a_.Db.CreateProject(areaID_, "Проект");
    project->AddMap(map_->ID());
    const std::string userID = MakeTestUser(a_.Db.DbClient(), "Гость");
    // The guest needs the right to work with the project; without it the view could not show the
    // map and its layers.
    TAccessRightsList work;
    work.Add(new TAccessRights(kAccountKindUser, userID, zeaoProjectWork, 0));
    a_.Db.AccessProvider().SetAccessRights(project->ID(), "NOID", work);
    // Export granted on the map and one layer, denied on the other.
    TAccessRightsList rights;
    rights.Add(new TAccessRights(kAccountKindUser, userID, ExpRightExport, 0));
    a_.Db.AccessProvider().SetAccessRights(map_->ID(), "NOID", rights);
    a_.Db.AccessProvider().SetAccessRights(layer_->ID(), "NOID", rights);
    // The same list is used again with the grant turned into a denial, so this must come after the
    // two calls that store the grant.
    rights.GetItem(0)->Granted = 0;
    rights.GetItem(0)->Denied = ExpRightExport;
    a_.Db.AccessProvider().SetAccessRights(closed->ID(), "NOID", rights);

    TGisDatabase guest;
    guest.SetDbInfo(info_.Get());
    guest.SetLogonName("Гость");
    guest.SetActive(true);
    TProjectView view;
    view.SetDatabase(&guest);
    view.SetProjectID(project->ID());
    ScopedPrompter prompter;
    TExportGisDataForm form;
    form.Init(guest, nullptr, &view);
    QTreeWidgetItem* open = ExportNodeByText(form.ObjectsTree, "Слой");
    QTreeWidgetItem* denied = ExportNodeByText(form.ObjectsTree, "Закрытый");
    ASSERT_NE(open, nullptr);
    ASSERT_NE(denied, nullptr);
    // The permitted layer is ticked first, which shows that it raises no message before the
    // refusal below is counted.
    open->setCheckState(0, Qt::Checked);
    EXPECT_EQ(open->checkState(0), Qt::Checked);
    EXPECT_TRUE(prompter.prompter->asked.empty());
    denied->setCheckState(0, Qt::Checked);
    // The node is unticked again, though the map above it grants the right: the denial on the
    // layer itself prevails.
    EXPECT_EQ(denied->checkState(0), Qt::Unchecked);
    ASSERT_EQ(prompter.prompter->asked.size(), 1u);
    EXPECT_EQ(prompter.prompter->asked[0].text, "У Вас нет прав на экспорт данного слоя");

    TExpLayerInfo item(closed->ID(), closed->Name);
    EXPECT_EQ(MessageOf<Exception>([&] { item.CheckCanExport(guest); }),
              "У Вас нет прав на экспорт данного слоя");
    // The same layer may be exported from the fixture's session, which the denial for the guest
    // does not touch.
    EXPECT_TRUE(item.CanExport(a_.Db));
    // An ID without a layer gives false even in that session, so a layer that no longer exists
    // counts as not exportable.
    TExpLayerInfo missing("0001FFFFFFF1", "Нет");
    EXPECT_FALSE(missing.CanExport(a_.Db));
}

} // namespace
} // namespace korvo::test
