// The map-objects table view and the attribute table window against the
// built KorvoServer, offscreen, in the host the main window builds for the
// project map window, with a second client changing the same rows: the
// records of objects with rows in several tables, changes announced by the
// second client, selection synchronisation both ways, cell edits written in
// a data transaction (and a refused one put back), the window's counts and
// its stored bounds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "baseui/Application.h"
#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "editing/ProjectMapWindows.h"
#include "explorer/ExploreDb.h"
#include "explorer/MapObjectsTableViews.h"
#include "explorer/SemTableForms.h"
#include "model/Areas.h"
#include "model/DataTransactions.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/RefBooks.h"
#include "model/SelectedObjects.h"
#include "model/SemTables.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "model/UndoManagers.h"
#include "platform/UIServices.h"
#include "support/ErrorBoxRecorders.h"
#include "support/KorvoServerSessions.h"
#include "support/ProgConfigFolder.h"
#include "support/TestMapObjects.h"
#include "support/TestSemTables.h"

namespace korvo::test {
namespace {

// What the main window gives the map window (a project view over the open
// database, a selection asking the database for layers, the window), and a
// layer with the land-use book, a table of one row per object ("Свойства"
// over SVOISTVA: KOD refers to the book, NAME) and two tables of several
// rows ("Обследования" over OBSLED: NOTE; "Ремонты" over REMONT: WHAT).
class AttributeTableWindowServerTest : public ::testing::Test {
protected:
    // The recorder is installed as both UI services and prompter before the session opens, so a
    // box raised from here on lands in its list, which the destructor compares with the expected
    // errors.
    AttributeTableWindowServerTest() {
        info_ = FixtureDbInfo(server_);
        previousServices_ = SetUIServices(errors_);
        SetPrompter(errors_);
        session_.Open(*info_);
        TArea* area = db_.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
        TVectMap* map = db_.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        layer_ = db_.CreateLayer(map->ID(), "Слой", 0, 1e9);
        style_ = db_.CreateStyle(layer_->ID(), "Граница", zestDefineGeometry, {});
        style_->Save();
        TSemDataClient& client = db_.SemDataClient();
        MakeSemTablesTable(client, "VIDY_UGODIY", {{"CODE", "Integer"}, {"NAME", "String", 40}});
        // Only the codes 1 and 3 exist in the book. FillRows relies on the gap: its second object
        // gets code 9, for which the lookup must find nothing.
        InsertSemTablesRows(client, "VIDY_UGODIY", {"CODE", "NAME"},
                            {{Variant(1), Variant("Пашня")}, {Variant(3), Variant("Лес")}});
        TRefBook* book = db_.CreateRefBook("Виды угодий", "VIDY_UGODIY", false);
        MakeSemTablesTable(client, "SVOISTVA", {{"ID", "String", 12}, {"KOD", "Integer"}, {"NAME", "String", 60}});
        // A table of several rows needs a second key column: ID repeats for each row of an object,
        // and SIMID tells those rows apart. SVOISTVA does without it, since one row per object
        // makes ID enough.
        MakeSemTablesTable(client, "OBSLED", {{"ID", "String", 12}, {"SIMID", "String", 12}, {"NOTE", "String", 80}},
                           SemLinkOneToMany);
        MakeSemTablesTable(client, "REMONT", {{"ID", "String", 12}, {"SIMID", "String", 12}, {"WHAT", "String", 40}},
                           SemLinkOneToMany);
        props_ = db_.CreateSemTable(layer_->ID(), "Свойства", "SVOISTVA", SemLinkOneToOne);
        // A reference into the table's own definition, so the assignments below change props_
        // directly. Save then stores them. The value of KOD is matched against CODE of the book,
        // and NAME is what the cell shows.
        TFieldInfo& kod = props_->GetFieldInfo("KOD");
        kod.Caption = "Код угодья";
        kod.RefBookID = book->ID();
        kod.KeyField = "CODE";
        kod.DisplayFields = {"NAME"};
        props_->Save();
        inspections_ = db_.CreateSemTable(layer_->ID(), "Обследования", "OBSLED", SemLinkOneToMany);
        repairs_ = db_.CreateSemTable(layer_->ID(), "Ремонты", "REMONT", SemLinkOneToMany);
        project_ = db_.CreateProject(area->ID(), "Проект");

        // The selection has no database of its own. It asks through this callback for the layer of
        // an object, so db_ has to be alive whenever an object is selected.
        selection_.SetOnGetLayerID([this](const TID& id) { return db_.MapObjects().GetObjectLayerID(id); });
        view_.SetDatabase(&db_);
        view_.SetProjectID(project_->ID());
        // The view is registered by address and stays a member of the fixture, which is why the
        // destructor extracts it again before the members are destroyed.
        db_.NameSpace().AddObject(ProjectViewName, &view_);
        // The window works on the same queue that Until pumps. With a different queue, its
        // messages would never be handled during a wait.
        window_ = std::make_unique<TProjectMapWindow>(nullptr, &queue_);
        window_->resize(200, 150);
        window_->SetProjectView(&view_);
        window_->SetSelectedObjects(&selection_);
    }
    // The window goes first because it was given the addresses of view_ and selection_, and the
    // name is extracted while view_ still exists. The previous UI services come back only after
    // that, so an error raised while closing is still recorded.
    ~AttributeTableWindowServerTest() override {
        window_.reset();
        db_.NameSpace().ExtractObject(ProjectViewName);
        SetPrompter(nullptr);
        SetUIServices(previousServices_);
        // The expected list is empty unless a test fills it, so an error box nobody planned for
        // fails the test even when its own checks passed.
        EXPECT_EQ(errors_->Errors, expectedErrors_);
    }

    // New objects of the layer, made by database db (the first client's by default).
    std::vector<std::string> MakeObjects(int count, TGisDatabase* db = nullptr) {
        return MakeTestSquareObjects(db ? *db : db_, layer_->ID(), style_->ID(), count);
    }
    // o1: three inspections, one repair, code 1; o2: code 9 (not in the book).
    void FillRows() {
        objects_ = MakeObjects(2);
        const std::string& o1 = objects_[0];
        const std::string& o2 = objects_[1];
        TSemDataClient& client = db_.SemDataClient();
        // New objects have their empty row in the table of one row per object.
        TDbTableChange props;
        // The last list names the key and the one before it the changed fields. A row gives the
        // key first: {o1, 1, "Дом"} means ID = o1, KOD = 1, NAME = "Дом".
        props.InitUpdate("", "SVOISTVA", 0, {"KOD", "NAME"}, {"ID"});
        props.AddRow({Variant(o1), Variant(1), Variant("Дом")});
        props.AddRow({Variant(o2), Variant(9), Variant("Сарай")});
        client.ApplyDataChange(props, 0);
        InsertSemTablesRows(client, "OBSLED", {"ID", "SIMID", "NOTE"},
                            {{Variant(o1), Variant("s1"), Variant("первое")},
                             {Variant(o1), Variant("s2"), Variant("второе")},
                             {Variant(o1), Variant("s3"), Variant("третье")}});
        InsertSemTablesRows(client, "REMONT", {"ID", "SIMID", "WHAT"}, {{Variant(o1), Variant("r1"), Variant("крыша")}});
        // What the rows announce is heard before any view exists.
        ASSERT_TRUE(Until([&] { return session_.Heard(5, "REMONT") == 1; }));
    }
    // Each pass takes in the server messages of both clients, then runs the Qt events, and only
    // then tests the condition. Changes announced by the server reach a view only inside such a
    // wait, so tests wrap their expectations in it instead of checking at once.
    bool Until(const std::function<bool()>& done) {
        return PumpMessagesUntil(queue_, [&] {
            db_.DbClient().ProcessServerMessages();
            if (second_) second_->Db.DbClient().ProcessServerMessages();
            QApplication::processEvents();
            return done();
        });
    }
    // A view of the given columns over the objects, loaded.
    std::unique_ptr<TMapObjectsTableView> LoadedView(const TSemFieldNameArray& names,
                                                     const std::vector<std::string>& objects,
                                                     TSelectedObjectList* selection = nullptr) {
        auto view = std::make_unique<TMapObjectsTableView>(&db_, selection);
        // Set before the load so that the first report is caught. The view keeps a pointer to the
        // fixture here, and counts_ holds the latest report of whichever view sent one last.
        view->OnCounts = [this](int32_t objects, int32_t records) { counts_ = {objects, records}; };
        TVariantDynArray ids;
        for (const std::string& id : objects) ids.emplace_back(id);
        view->LoadObjects(names, ids);
        // LoadObjects only starts the load, so the rows have to be waited for. EXPECT is used
        // because the ASSERT macros return without a value and cannot stand in a function that
        // returns one.
        EXPECT_TRUE(Until([&] { return !view->LoadPending(); }));
        return view;
    }
    // The order of the tables matters: bindings follow it, so tests find the properties at index
    // 0, the inspections at 1 and the repairs at 2.
    TSemFieldNameArray AllColumns() const {
        TSemFieldNameArray names;
        AddSemFieldName(props_->ID(), "KOD", names);
        AddSemFieldName(props_->ID(), "NAME", names);
        AddSemFieldName(inspections_->ID(), "NOTE", names);
        AddSemFieldName(repairs_->ID(), "WHAT", names);
        return names;
    }
    // Opened on first use, so tests with one client do not pay for it. The user must be created
    // through the first client before the second session can log in under that name. From then on
    // Until serves both.
    TSemTablesSession& Second() {
        if (!second_) {
            // A member of the administrators' group (the database's first group).
            MakeTestUser(db_.DbClient(), "Петров", {"000000000004"});
            second_ = std::make_unique<TSemTablesSession>();
            second_->Open(*info_, "Петров");
        }
        return *second_;
    }
    // The session deletes one row of OBSLED.
    static void DeleteInspection(TSemTablesSession& session, const std::string& objectID, const char* rowID) {
        TDbTableChange removal;
        removal.Init(DbTableChangeDelete);
        removal.TableName = "OBSLED";
        removal.FieldNames = {"ID", "SIMID"};
        // Both fields form the key. ID alone would not single out a row, since o1 has three of
        // them after FillRows.
        removal.KeyCount = 2;
        removal.Rows = {{Variant(objectID), Variant(rowID)}};
        session.Client().ApplyDataChange(removal, NewSemSender());
    }
    // One entry per record, not per object: an object with three records appears three times,
    // which lets a test check order and record count in one comparison.
    static std::vector<std::string> IDs(const TMapObjectsTableView& view) {
        std::vector<std::string> ids;
        for (int r = 0; r < view.DataController().RecordCount(); ++r) ids.push_back(view.GetRowObjectID(r));
        return ids;
    }
    // Reads the cell's value rather than its display text. An empty or null value becomes a
    // marker, so a failed comparison shows plainly that the cell held nothing.
    static std::string Text(TMapObjectsTableView& view, int record, const TGridColumn* column) {
        const Variant value = view.GetCellValue(record, column);
        return value.IsEmptyOrNull() ? std::string("<null>") : value.AsString();
    }

    // Shared because it is handed out both as UI services and as prompter. It is declared first
    // and therefore destroyed last, after everything that may still report an error.
    const std::shared_ptr<TErrorBoxRecorder> errors_ = std::make_shared<TErrorBoxRecorder>();
    // A test that provokes an error box on purpose copies the recorded list here. Otherwise the
    // destructor's comparison fails.
    std::vector<std::string> expectedErrors_;
    std::shared_ptr<TUIServices> previousServices_;
    TMessageQueue queue_;
    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    TSemTablesSession session_;
    // Refers into session_ and so must be declared after it. It is the first client's database,
    // through which the fixture makes its objects.
    TGisDatabase& db_ = session_.Db;
    // Declared after the server and the first session, so it is closed before either of them. A
    // test may also reset it early, and Until copes with its absence.
    std::unique_ptr<TSemTablesSession> second_;
    // This and the pointers below are handed out by db_ and are not deleted here. They describe
    // the first client's database; the second session has its own objects for the same tables.
    TLayer* layer_ = nullptr;
    TStyle* style_ = nullptr;
    TSemTable* props_ = nullptr;
    TSemTable* inspections_ = nullptr;
    TSemTable* repairs_ = nullptr;
    TProject* project_ = nullptr;
    TProjectView view_;
    TSelectedObjectList selection_;
    // Declared after view_ and selection_, whose addresses it holds, so that it would be destroyed
    // before them even without the explicit reset.
    std::unique_ptr<TProjectMapWindow> window_;
    std::vector<std::string> objects_;
    // The starting pair means that no view has reported yet. It differs from the {0, 0} an empty
    // view could give.
    std::pair<int32_t, int32_t> counts_{-1, -1};
};

// An object takes as many records as its fullest table has rows, and at least one. Here o1 has 1,
// 3 and 1 rows and takes 3 records; o2 has 1, 0 and 0 and takes 1, which makes 4 in all.
TEST_F(AttributeTableWindowServerTest, ObjectsTakeAsManyRecordsAsTheirLargestTable) {
    FillRows();
    const auto view = LoadedView(AllColumns(), objects_);
    const std::string& o1 = objects_[0];
    const std::string& o2 = objects_[1];
    ASSERT_EQ(IDs(*view), (std::vector<std::string>{o1, o1, o1, o2}));
    EXPECT_EQ(counts_, (std::pair<int32_t, int32_t>{2, 4}));
    EXPECT_TRUE(view->GetGrid()->isColumnHidden(view->IDColumn()->Index)) << "no (\"\", \"ID\") pair";
    // The band changes with the object, not with the record: the three records of o1 share one
    // shade and o2 gets the other.
    EXPECT_EQ(view->RowBands(), (std::vector<bool>{false, false, false, true}));

    TGridColumn* kod = view->FindColumn(props_->ID(), "KOD");
    TGridColumn* name = view->FindColumn(props_->ID(), "NAME");
    TGridColumn* note = view->FindColumn(inspections_->ID(), "NOTE");
    TGridColumn* what = view->FindColumn(repairs_->ID(), "WHAT");
    ASSERT_TRUE(kod && name && note && what);
    EXPECT_EQ(kod->Caption, "Код угодья");
    EXPECT_EQ(view->Bindings().size(), 3u);
    EXPECT_EQ(view->BandCount(), 4) << "the identifier's band and one per table";

    // The second one-to-many table's later cells: null and blank-styled.
    EXPECT_EQ(Text(*view, 0, what), "крыша");
    for (const int record : {1, 2}) {
        EXPECT_EQ(Text(*view, record, what), "<null>");
        EXPECT_TRUE(view->IsCellBlank(record, what->Index));
        // Started at a value other than the expected 0, so the check below passes only if the call
        // really sets the style.
        int kind = -1;
        int alternate = -1;
        view->GetContentStyle(record, what, kind, alternate);
        EXPECT_EQ(kind, 0);
        EXPECT_FALSE(view->CanEditCell(record, what->Index));
        // Tables fill the records independently from the top. The inspections go on in records 1
        // and 2 while the single repair has ended in record 0.
        EXPECT_EQ(Text(*view, record, note), record == 1 ? "второе" : "третье");
    }
    // One-to-one cells on later records: blank, no text, not editable.
    EXPECT_TRUE(view->CanEditCell(0, name->Index));
    EXPECT_TRUE(view->IsCellBlank(1, name->Index));
    EXPECT_EQ(view->GetCellDisplayText(1, name), "");
    EXPECT_FALSE(view->CanEditCell(1, name->Index));
    // Qt's item views ask the model's flags before opening an editor, so the flags have to agree
    // with CanEditCell or a blank cell could be edited.
    EXPECT_FALSE(view->DataController().flags(view->DataController().index(1, name->Index)) & Qt::ItemIsEditable);
    // Reference-book texts: the book's name, empty for a key it lacks.
    EXPECT_EQ(view->GetCellDisplayText(0, kod), "Пашня");
    // Record 3 belongs to o2, whose code 9 is not in the book. The display text stays empty
    // instead of falling back to the number.
    EXPECT_EQ(view->GetCellDisplayText(3, kod), "");
    // o2 has no rows in the one-to-many tables: its record is there, those cells blank.
    EXPECT_TRUE(view->IsCellBlank(3, note->Index));
    // Blankness depends on the record's place within its object: record 3 is the first of o2, so
    // its one-to-one cell is live, while record 1 is the second of o1.
    EXPECT_FALSE(view->IsCellBlank(3, name->Index));

    // The identifier pair shows the identifier column; a SIMID pair its row numbers.
    TSemFieldNameArray names = AllColumns();
    AddSemFieldName("", "ID", names);
    AddSemFieldName(inspections_->ID(), "SIMID", names);
    const auto shown = LoadedView(names, objects_);
    EXPECT_FALSE(shown->GetGrid()->isColumnHidden(shown->IDColumn()->Index));
    const TGridColumn* simid = shown->Bindings()[1].SIMIDColumn;
    ASSERT_NE(simid, nullptr);
    EXPECT_FALSE(shown->GetGrid()->isColumnHidden(simid->Index));
    EXPECT_EQ(simid->Caption, "Record Id");
    // The SIMID column exists for the repairs as well, but nobody asked for that pair, so it stays
    // hidden. Showing it for one table must not show it for another.
    EXPECT_TRUE(shown->GetGrid()->isColumnHidden(shown->Bindings()[2].SIMIDColumn->Index));
}

// Record numbers shift through the test: 4 at the start, still 4 after the first insert, 5 after
// the second, 4 after the deletion, 5 with the new object and 3 once o1 is gone. A step added in
// between changes the indexes of those after it.
TEST_F(AttributeTableWindowServerTest, SecondClientsChangesReachTheRows) {
    FillRows();
    const auto view = LoadedView(AllColumns(), objects_);
    const std::string& o1 = objects_[0];
    const std::string& o2 = objects_[1];
    TGridColumn* name = view->FindColumn(props_->ID(), "NAME");
    TGridColumn* note = view->FindColumn(inspections_->ID(), "NOTE");
    TSemTablesSession& second = Second();

    TDbTableChange update;
    update.InitUpdate("", "SVOISTVA", 0, {"NAME"}, {"ID"});
    update.AddRow({Variant(o2), Variant("Гараж")});
    second.Client().ApplyDataChange(update, NewSemSender());
    ASSERT_TRUE(Until([&] { return Text(*view, 3, name) == "Гараж"; }));

    // The first insert fills o2's record, the second gets a record after it.
    InsertSemTablesRows(second.Client(), "OBSLED", {"ID", "SIMID", "NOTE"}, {{Variant(o2), Variant("t1"), Variant("осмотр")}});
    ASSERT_TRUE(Until([&] { return Text(*view, 3, note) == "осмотр"; }));
    EXPECT_EQ(view->DataController().RecordCount(), 4);
    InsertSemTablesRows(second.Client(), "OBSLED", {"ID", "SIMID", "NOTE"}, {{Variant(o2), Variant("t2"), Variant("повтор")}});
    ASSERT_TRUE(Until([&] { return view->DataController().RecordCount() == 5; }));
    EXPECT_EQ(IDs(*view), (std::vector<std::string>{o1, o1, o1, o2, o2}));
    EXPECT_EQ(Text(*view, 4, note), "повтор");
    EXPECT_EQ(counts_, (std::pair<int32_t, int32_t>{2, 5}));

    // Deleting the middle inspection of o1 moves the third up and drops the emptied record.
    DeleteInspection(second, o1, "s2");
    ASSERT_TRUE(Until([&] { return view->DataController().RecordCount() == 4; }));
    EXPECT_EQ(IDs(*view), (std::vector<std::string>{o1, o1, o2, o2}));
    EXPECT_EQ(Text(*view, 0, note), "первое");
    EXPECT_EQ(Text(*view, 1, note), "третье");
    // The bands are worked out anew after rows move: each object now has two records, so the
    // change falls between records 1 and 2.
    EXPECT_EQ(view->RowBands(), (std::vector<bool>{false, false, true, true}));

    // An object created by the second client joins the view; a deleted one leaves it.
    const std::string made = MakeObjects(1, &second.Db).front();
    ASSERT_TRUE(Until([&] { return view->DataController().RecordCount() == 5; }));
    // A new object is appended after the existing ones and gets a record although it has no
    // inspections or repairs.
    EXPECT_EQ(view->GetRowObjectID(4), made);
    // The deletion reaches the server with the commit. It takes both remaining records of o1 with
    // it, hence 5 - 2 = 3 below.
    const ComPtr<IDataTransaction> t = second.Db.StartTransaction(nullptr, "Удаление", false);
    t->DeleteObject(o1);
    t->Commit();
    ASSERT_TRUE(Until([&] { return view->DataController().RecordCount() == 3; }));
    EXPECT_EQ(IDs(*view), (std::vector<std::string>{o2, o2, made}));
}

TEST_F(AttributeTableWindowServerTest, FixedObjectsKeepTheirRecordsAndTakeNoNewObjects) {
    objects_ = MakeObjects(1);
    const std::string& o1 = objects_[0];
    InsertSemTablesRows(db_.SemDataClient(), "OBSLED", {"ID", "SIMID", "NOTE"}, {{Variant(o1), Variant("s1"), Variant("одно")}});
    // Waits until the client has heard its own insert. Otherwise that announcement could arrive
    // after the view is made and be mistaken for a later change.
    ASSERT_TRUE(Until([&] { return session_.Heard(5, "OBSLED") == 1; }));
    TSemFieldNameArray names;
    AddSemFieldName(inspections_->ID(), "NOTE", names);
    auto view = std::make_unique<TMapObjectsTableView>(&db_, nullptr);
    view->FixedObjects = true;
    view->LoadObjects(names, {Variant(o1)});
    ASSERT_TRUE(Until([&] { return !view->LoadPending(); }));
    TGridColumn* note = view->FindColumn(inspections_->ID(), "NOTE");
    ASSERT_EQ(Text(*view, 0, note), "одно");

    TSemTablesSession& second = Second();
    DeleteInspection(second, o1, "s1");
    // The object's only inspection is gone, yet its record must stay: the cell turns null and the
    // count below remains 1.
    ASSERT_TRUE(Until([&] { return view->DataController().IsNull(0, note->Index); }));
    EXPECT_EQ(view->DataController().RecordCount(), 1);

    const std::string made = MakeObjects(1, &second.Db).front();
    InsertSemTablesRows(second.Client(), "OBSLED", {"ID", "SIMID", "NOTE"}, {{Variant(made), Variant("n1"), Variant("новое")}});
    // Both announcements are heard once the second row change is.
    InsertSemTablesRows(second.Client(), "OBSLED", {"ID", "SIMID", "NOTE"}, {{Variant(o1), Variant("s9"), Variant("снова")}});
    ASSERT_TRUE(Until([&] { return Text(*view, 0, note) == "снова"; }));
    // Had the view taken in the object made by the second client, or its row, a second identifier
    // would appear here.
    EXPECT_EQ(IDs(*view), std::vector<std::string>{o1});
}

TEST_F(AttributeTableWindowServerTest, CellEditsAreWrittenAndARefusedOneIsPutBack) {
    FillRows();
    const auto view = LoadedView(AllColumns(), objects_);
    const std::string& o1 = objects_[0];
    TGridColumn* name = view->FindColumn(props_->ID(), "NAME");
    TGridColumn* note = view->FindColumn(inspections_->ID(), "NOTE");
    TSemDataController& data = view->DataController();
    ASSERT_TRUE(data.setData(data.index(0, name->Index), QString::fromUtf8("Новый дом"), Qt::EditRole));
    // Record 1 shows the second inspection of o1, so the write must go to the row with SIMID s2.
    // The lookup below uses that full key to prove the right row was changed.
    ASSERT_TRUE(data.setData(data.index(1, note->Index), QString::fromUtf8("исправлено"), Qt::EditRole));
    TSemTablesSession& second = Second();
    // Read through the second client, so the value must have reached the server; the first
    // client's own view of the data would prove less.
    EXPECT_EQ(second.Client().SelectValue("SVOISTVA", "NAME", {Variant(o1)}, {"ID"}).AsString(), "Новый дом");
    EXPECT_EQ(second.Client().SelectValue("OBSLED", "NOTE", {Variant(o1), Variant("s2")}, {"ID", "SIMID"}).AsString(),
              "исправлено");
    // Each edited cell is a transaction of its own and can be undone separately: two edits, two
    // entries.
    EXPECT_EQ(db_.UndoManager().GetCount(), 2);

    // The second client holds the object: the commit is refused and the cell shows the stored value.
    second.Db.MapObjects().LockObject(o1);
    EXPECT_FALSE(data.setData(data.index(0, name->Index), QString::fromUtf8("Чужой"), Qt::EditRole));
    EXPECT_EQ(Text(*view, 0, name), "Новый дом");
    EXPECT_EQ(errors_->Errors.size(), 1u);
    // The refusal is meant to raise one box. Copying the list tells the destructor that this error
    // was expected.
    expectedErrors_ = errors_->Errors;
    EXPECT_EQ(second.Client().SelectValue("SVOISTVA", "NAME", {Variant(o1)}, {"ID"}).AsString(), "Новый дом");
    second.Db.MapObjects().UnlockObject(o1);
}

TEST_F(AttributeTableWindowServerTest, BadChangesAndAMissingBook) {
    FillRows();
    const auto view = LoadedView(AllColumns(), objects_);
    TDbTableChange foreign;
    foreign.InitUpdate("", "CHUZHAYA", 0, {"NAME"}, {"ID"});
    foreign.AddRow({Variant(objects_[0]), Variant("x")});
    // Written out as try and catch because the message is checked too. The line after the call is
    // reached only if nothing was thrown, and then fails the test.
    try {
        view->ApplyUpdate(foreign);
        ADD_FAILURE() << "a change of a table not shown";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Внутренняя ошибка");
    }
    TDbTableChange insert;
    insert.Init(DbTableChangeInsert);
    insert.TableName = "OBSLED";
    // ID is left out on purpose: without it the view cannot tell which object the new row belongs
    // to.
    insert.FieldNames = {"SIMID", "NOTE"};
    insert.Rows = {{Variant("x"), Variant("y")}};
    try {
        view->ApplyInsert(insert);
        ADD_FAILURE() << "an insert without ID";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), MapObjectsInsertWithoutIDText);
    }
    TDbTableChange twice;
    twice.InitUpdate("", "SVOISTVA", 0, {"NAME"}, {"ID"});
    twice.AddRow({Variant(objects_[0]), Variant("a")});
    // The same key twice in one change of a table with one row per object. The test asks only that
    // it is refused, not with which exception.
    twice.AddRow({Variant(objects_[0]), Variant("b")});
    EXPECT_ANY_THROW(view->ApplyUpdate(twice));

    // The book goes: an exception without an error manager, an entry with one.
    const std::string bookID = props_->GetFieldInfo("KOD").RefBookID;
    // Changed only in the definition held in memory and never saved, so the stored table keeps its
    // book. The old identifier is put back at the end.
    props_->GetFieldInfo("KOD").RefBookID = "ABSENTBOOK01";
    try {
        // An empty object list is enough, because the book is looked up within this call, before
        // any rows are loaded. No wait is needed for the exception.
        view->LoadObjects(AllColumns(), {});
        ADD_FAILURE() << "a missing book";
    } catch (const Exception& e) {
        // Without an error manager the message names the field and table as stored, KOD and
        // SVOISTVA. The manager's entry below uses their captions instead.
        EXPECT_NE(std::string(e.what()).find("Не найден справочник [ABSENTBOOK01] для поля \"KOD\" таблицы \"SVOISTVA\"."),
                  std::string::npos);
    }
    TErrorManager manager;
    view->ErrorManager = &manager;
    view->LoadObjects(AllColumns(), {});
    ASSERT_EQ(manager.GetCount(), 1);
    TErrorResolver* entry = manager.GetResolver(0);
    EXPECT_EQ(entry->Text(), "Не найден справочник [ABSENTBOOK01] для поля \"Код угодья\" таблицы \"Свойства\".");
    ASSERT_EQ(entry->Actions().size(), 1u);
    EXPECT_EQ(entry->Actions()[0].Caption, "Открыть проводник");
    EXPECT_EQ(dynamic_cast<TMissingRefBookErrorResolver*>(entry)->TableID(), props_->ID());
    // The action opens the explorer of the database's project view; the error stays.
    EXPECT_FALSE(entry->Resolve(0));
    ASSERT_NE(ExploreDbForm(), nullptr);
    // A QPointer becomes null when its widget is destroyed, which is how the test can tell that
    // closing the explorer really frees it.
    QPointer<TExploreDbForm> explorer = ExploreDbForm();
    explorer->close();
    // Closing only posts the deletion. Outside a running event loop Qt does not carry out deferred
    // deletions by itself, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(explorer.isNull());
    EXPECT_EQ(manager.GetCount(), 1);
    // The column is still built when its book is missing; it merely has no cache to look texts up
    // in.
    EXPECT_EQ(view->RefBookCache(view->FindColumn(props_->ID(), "KOD")->Index), nullptr);
    // The manager is declared after the view and destroyed before it, so the view must not keep
    // its address.
    view->ErrorManager = nullptr;
    props_->GetFieldInfo("KOD").RefBookID = bookID;
}

TEST_F(AttributeTableWindowServerTest, LargeLoadsComeInBatchesWithProgressTexts) {
    FillRows();
    // Objects without rows fill the list past the progress threshold.
    TVariantDynArray ids{Variant(objects_[0])};
    // The prefix and eleven digits give twelve characters, the width of the ID columns. No such
    // objects exist in the tables, so each takes one empty record.
    for (int i = 0; i < 1500; ++i) ids.emplace_back("X" + std::to_string(10000000000 + i));
    TSemFieldNameArray names;
    AddSemFieldName(props_->ID(), "NAME", names);
    AddSemFieldName(inspections_->ID(), "NOTE", names);
    TMapObjectsTableView view(&db_, nullptr);
    std::vector<std::tuple<int32_t, int32_t, std::string>> progress;
    view.OnLoadProgress = [&](int32_t position, int32_t maximum, const std::string& text) {
        progress.emplace_back(position, maximum, text);
    };
    view.LoadObjects(names, ids);
    EXPECT_EQ(view.DataController().RecordCount(), 0) << "rows come with the load event";
    EXPECT_TRUE(view.LoadPending());
    // Set after LoadObjects but before the load event has run, so it already governs the first
    // batch: 1501 objects split into 1200 and 301.
    view.SetBatchSize(1200);
    ASSERT_TRUE(Until([&] { return !view.LoadPending() && view.ObjectIDs().empty(); }));
    // 1501 objects, of which o1 takes three records and the others one each: 3 + 1500 = 1503.
    EXPECT_EQ(view.DataController().RecordCount(), 1503);
    using P = std::tuple<int32_t, int32_t, std::string>;
    // First come the texts for each table and for filling the list, then an empty entry that
    // clears them. Next is the position after the first batch, 1200 of 1501, and a last empty
    // entry when the load ends.
    const std::vector<P> expected{
        {0, 0, "Загрузка таблицы \"Свойства\"..."}, {0, 0, "Загрузка таблицы \"Обследования\"..."},
        {0, 0, "Заполнение списка..."}, {0, 0, ""}, {1200, 1501, ""}, {0, 0, ""}};
    EXPECT_EQ(progress, expected) << "the second batch of 301 objects shows no texts";

    // SetObjectIDs keeps the columns and loads the first batch at once.
    const TGridColumn* note = view.FindColumn(inspections_->ID(), "NOTE");
    view.SetObjectIDs({Variant(objects_[1]), Variant(objects_[0])});
    EXPECT_EQ(view.FindColumn(inspections_->ID(), "NOTE"), note);
    // Checked without waiting. The records follow the order of the given list, so o2 now comes
    // first with one record and o1 after it with three.
    EXPECT_EQ(IDs(view), (std::vector<std::string>{objects_[1], objects_[0], objects_[0], objects_[0]}));
    EXPECT_EQ(view.RowBands(), (std::vector<bool>{false, true, true, true}));
}

TEST_F(AttributeTableWindowServerTest, ChangesHeardWhileALoadWaitsAreNotCountedTwice) {
    FillRows();
    const std::string& o1 = objects_[0];
    const std::string& o2 = objects_[1];
    TMapObjectsTableView view(&db_, nullptr);
    // Until is not called again before the end of the test, so the batch cannot arrive while the
    // notifications below are handed to the view.
    view.LoadObjects(AllColumns(), {Variant(o1), Variant(o2)});
    ASSERT_TRUE(view.LoadPending());
    // o2 is waiting for its batch: neither its creation nor a new row adds a record.
    view.MapObjectsNotification(MapObjectCreated, o2, false, 0, 0, layer_->ID());
    TDbTableChange insert;
    insert.Init(DbTableChangeInsert);
    insert.TableName = "OBSLED";
    insert.FieldNames = {"ID", "SIMID", "NOTE"};
    insert.Rows = {{Variant(o2), Variant("t1"), Variant("осмотр")}};
    // This row exists only in the announcement, not in the table. If the view acted on it now, o2
    // would show up in the list below before its batch.
    view.HandleTableNotification(true, 5, {insert}, 0, "OBSLED", inspections_->ID());
    // o1 is deleted before its batch came; an object not in the list joins at once.
    view.MapObjectsNotification(MapObjectDeleted, o1, false, 0, 0, layer_->ID());
    view.MapObjectsNotification(MapObjectCreated, "NEW000000001", false, 0, 0, layer_->ID());
    EXPECT_EQ(IDs(view), std::vector<std::string>{"NEW000000001"});
    ASSERT_TRUE(Until([&] { return !view.LoadPending(); }));
    // The new object joined while the others were waiting and so stands before o2. It shows once,
    // as does o2, and o1 is absent.
    EXPECT_EQ(IDs(view), (std::vector<std::string>{"NEW000000001", o2}));
}

// Table and field must both match, each without regard to case, also for Cyrillic letters. "ID" is
// found under the empty table name but not under the other one, which gives -1.
TEST(MapObjectsTableViewNames, PairsAreFoundWithoutRegardToCase) {
    TSemFieldNameArray names;
    AddSemFieldName("", "ID", names);
    AddSemFieldName("00000000000A", "Имя", names);
    const struct {
        const char* table;
        const char* field;
        int index;
    } cases[] = {{"", "id", 0}, {"00000000000a", "ИМЯ", 1}, {"00000000000A", "ID", -1}, {"", "Имя", -1}};
    for (const auto& c : cases) EXPECT_EQ(IndexOfSemFieldName(c.table, c.field, names), c.index) << c.field;
}

// ---- the window

TEST_F(AttributeTableWindowServerTest, WindowShowsTheLayerAndFollowsTheMapSelection) {
    FillRows();
    QPointer<TSemTableForm> form = new TSemTableForm(nullptr, nullptr);
    form->Init(window_.get(), inspections_);
    TMapObjectsTableView& view = *form->View();
    ASSERT_TRUE(Until([&] { return !view.LoadPending(); }));
    EXPECT_EQ(form->windowTitle().toStdString(), "Обследования");
    EXPECT_EQ(form->size(), QSize(620, 530));
    // Only the inspections are shown here, but the count is the same: three records for o1 and one
    // for o2, which has none of its own.
    EXPECT_EQ(form->CountsPanel->text().toStdString(), "2 объектов, 4 записей");
    EXPECT_TRUE(form->ActionsMapSync->isChecked());
    EXPECT_TRUE(view.SelectCurrent());
    EXPECT_EQ(form->QuickSearchAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    ASSERT_EQ(view.Bindings().size(), 1u);
    // SIMID is loaded with the table's fields even though its column is hidden, so NOTE is at
    // index 1 of the binding's columns.
    EXPECT_EQ(view.Bindings()[0].FieldNames, (TStringDynArray{"SIMID", "NOTE"}));
    EXPECT_TRUE(view.GetGrid()->isColumnHidden(view.IDColumn()->Index));
    EXPECT_TRUE(view.GetGrid()->isColumnHidden(view.Bindings()[0].SIMIDColumn->Index));
    const std::string& o1 = objects_[0];
    const std::string& o2 = objects_[1];

    // Grid to map.
    QItemSelectionModel* rows = view.GetGrid()->selectionModel();
    view.SetFocusedCell(1, view.Bindings()[0].Columns[1]);
    rows->select(view.DataController().index(1, 2), QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(selection_.GetCount(), 1);
    EXPECT_EQ(selection_.GetItem(0).ObjectID, o1);
    EXPECT_EQ(selection_.GetItem(0).ShapeIndex, -1);
    // The selection of a record is reported as its object, once, although o1 has two more records.
    EXPECT_EQ(view.GetSelectedObjectIDs(), TStringDynArray{o1});

    // Map to grid: the object's records selected, its first focused.
    selection_.SelectOnly(o2, -1, 0);
    EXPECT_EQ(view.FocusedRecord(), 3);
    EXPECT_EQ(view.GetSelectedObjectIDs(), TStringDynArray{o2});
    EXPECT_TRUE(rows->isRowSelected(3, {}));
    EXPECT_FALSE(rows->isRowSelected(1, {}));

    // Synchronisation off: the map's changes stay there; on again: the focused object is selected.
    form->ActionsMapSyncExecute();
    EXPECT_FALSE(form->ActionsMapSync->isChecked());
    selection_.SelectOnly(o1, -1, 0);
    // Record 3 belongs to o2. The grid keeps its place although the map has moved on to o1.
    EXPECT_EQ(view.FocusedRecord(), 3);
    form->ActionsMapSyncExecute();
    EXPECT_TRUE(form->ActionsMapSync->isChecked());
    // On switching back on, the grid wins: o2, focused there, replaces the map's o1 rather than
    // being added to it.
    ASSERT_EQ(selection_.GetCount(), 1);
    EXPECT_EQ(selection_.GetItem(0).ObjectID, o2);
    EXPECT_EQ(selection_.GetItem(0).ShapeIndex, 0);

    // A change of the table's definition rebuilds the window once.
    inspections_->GetFieldInfo("NOTE").Caption = "Заметка";
    inspections_->Save();
    // The column is looked up again on each pass because the rebuild replaces the columns. A
    // pointer kept from before would be stale, and in between the lookup may find none.
    ASSERT_TRUE(Until([&] {
        const TGridColumn* note = view.FindColumn(inspections_->ID(), "NOTE");
        return note && note->Caption == "Заметка" && !view.LoadPending();
    }));
    EXPECT_EQ(view.DataController().RecordCount(), 4);
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}

TEST_F(AttributeTableWindowServerTest, EmptyLayerAndOneStoredBoundsForTwoWindows) {
    QPointer<TSemTableForm> first = new TSemTableForm(nullptr, nullptr);
    first->Init(window_.get(), props_);
    ASSERT_TRUE(Until([&] { return !first->View()->LoadPending(); }));
    EXPECT_EQ(first->View()->DataController().RecordCount(), 0);
    // With no objects the panel is left empty instead of showing zeros.
    EXPECT_EQ(first->CountsPanel->text().toStdString(), "");

    QPointer<TSemTableForm> second = new TSemTableForm(nullptr, nullptr);
    second->Init(window_.get(), props_);
    first->setGeometry(10, 20, 300, 200);
    second->setGeometry(40, 50, 400, 250);
    const std::string firstBounds = FormBoundsToStr(first.data());
    const std::string secondBounds = FormBoundsToStr(second.data());
    // If both windows had the same bounds, the check on which of them was stored last would prove
    // nothing.
    ASSERT_NE(firstBounds, secondBounds);
    // The order of closing is the point: the second window writes its bounds first, then the first
    // one overwrites them under the same key.
    second->close();
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(first.isNull() && second.isNull());
    // The table's identifier is part of the key, so windows of the same table share one entry and
    // those of other tables have their own.
    const std::string stored = view_.Prefs().ReadString(psUserAndProject, props_->ID(), "SemTableForm.Bounds", "");
    EXPECT_EQ(stored, firstBounds) << "the window closed last wins";

    // A new window takes the stored bounds.
    QPointer<TSemTableForm> third = new TSemTableForm(nullptr, nullptr);
    third->Init(window_.get(), props_);
    EXPECT_EQ(FormBoundsToStr(third.data()), stored);
    delete third.data();
}

// A window closed (its deletion posted) or still open when the session goes:
// the database, its project view and the map window are freed first, then
// the window goes without touching them.
TEST_F(AttributeTableWindowServerTest, AWindowFreedAfterItsDatabaseIsGone) {
    FillRows();
    // The test works on the second session because it must be destroyed midway. The first one
    // belongs to the fixture, whose destructor still needs it.
    TSemTablesSession& other = Second();
    auto otherView = std::make_unique<TProjectView>();
    otherView->SetDatabase(&other.Db);
    otherView->SetProjectID(project_->ID());
    other.Db.NameSpace().AddObject(ProjectViewName, otherView.get());
    TSelectedObjectList otherSelection;
    otherSelection.SetOnGetLayerID([&other](const TID& id) { return other.Db.MapObjects().GetObjectLayerID(id); });
    auto otherWindow = std::make_unique<TProjectMapWindow>(nullptr, &queue_);
    otherWindow->SetProjectView(otherView.get());
    otherWindow->SetSelectedObjects(&otherSelection);

    QPointer<TSemTableForm> closed = new TSemTableForm(nullptr, nullptr);
    // The table is taken from the second database. props_ belongs to the first one and would
    // outlive the session, which would defeat the test.
    closed->Init(otherWindow.get(), other.Table(props_->ID()));
    QPointer<TSemTableForm> open = new TSemTableForm(nullptr, nullptr);
    open->Init(otherWindow.get(), other.Table(inspections_->ID()));
    ASSERT_TRUE(Until([&] { return !closed->View()->LoadPending() && !open->View()->LoadPending(); }));
    closed->close();
    ASSERT_FALSE(closed.isNull()) << "the deletion waits for the event loop";

    // Same order as in the fixture's destructor: the window before the view and selection it
    // points to, the name extracted while the view still exists, and the database last. After the
    // reset, the reference other is dangling and must not be used.
    otherWindow.reset();
    other.Db.NameSpace().ExtractObject(ProjectViewName);
    otherView.reset();
    second_.reset();
    // The deletion posted by close is carried out only now, with the database, project view and
    // map window already gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    // The open one lets go of the freed project view's preferences.
    EXPECT_EQ(open->View()->Prefs(), nullptr);
    // Deleted directly, so that the destructor of a window that was never closed also runs after
    // its database is gone.
    delete open.data();
}

} // namespace
} // namespace korvo::test
