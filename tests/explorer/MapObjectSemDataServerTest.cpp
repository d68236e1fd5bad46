// The attribute rows of one map object against the built KorvoServer, with a
// second client reading what the first wrote: rows of a table of one row per
// object ("Свойства" over SVOISTVA) and of one of several rows
// ("Обследования" over OBSLED) are loaded, edited, written in one data
// transaction, read back, and brought back by an undo of the update and of
// the deletion. New rows without identifier get distinct "SIMID" values.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "explorer/RefBookValueEditors.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjectSemData.h"
#include "model/Maps.h"
#include "model/RefBooks.h"
#include "model/SemTables.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "model/UndoManagers.h"
#include "platform/UIServices.h"
#include "support/ExplorerServerRig.h"
#include "support/KorvoServerSessions.h"
#include "support/NullDataTransaction.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSemTables.h"

namespace korvo::test {
namespace {

// Keeps the errors the sessions would show in a box.
class TSemDataErrorRecorder final : public TUIServices {
public:
    std::vector<std::string> Errors;
    void ShowError(const std::string& text) override { Errors.push_back(text); }
};

// Base of the tests below. Each test gets its own server and first session, starts with
// MakeLayerWithObject or Open, and compares rows through HoldsEdits and HoldsNothing.
class MapObjectSemDataServerTest : public ::testing::Test {
protected:
    // SetUIServices hands back the services it replaces. They are kept so that the destructor can
    // put them back for later tests in the same process.
    MapObjectSemDataServerTest() {
        info_ = FixtureDbInfo(server_);
        previousServices_ = SetUIServices(errors_);
    }
    // The services are restored before the check, so a failed expectation leaves no recorder
    // installed. A test that provokes an error message on purpose has to clear the list itself
    // before it ends, otherwise it fails here.
    ~MapObjectSemDataServerTest() override {
        SetUIServices(previousServices_);
        EXPECT_EQ(errors_->Errors, std::vector<std::string>{});
    }

    void Open(TGisDatabase& db, const std::string& userName = kTestAdministratorName) {
        OpenTestDatabase(db, *info_, userName);
    }
    // A layer with one style, the two attribute tables and one object.
    void MakeLayerWithObject() {
        Open(db_);
        TArea* area = db_.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
        TVectMap* map = db_.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        layer_ = db_.CreateLayer(map->ID(), "Слой", 0, 1e9);
        style_ = db_.CreateStyle(layer_->ID(), "Граница", zestDefineGeometry, {});
        style_->Save();
        TSemDataClient& client = db_.SemDataClient();
        // ID ties a row to its object and is not an attribute column. The columns seen by the
        // tests are therefore 0 = KOD and 1 = NAME.
        MakeSemTablesTable(client, "SVOISTVA",
                           {{"ID", "String", 12}, {"KOD", "Integer"}, {"NAME", "String", 60}});
        // ID and SIMID are left out of the attribute columns, which gives 0 = NOTE, 1 = VES and 2
        // = OPISANIE. Adding or reordering fields here shifts the column numbers used in the
        // tests.
        MakeSemTablesTable(client, "OBSLED",
                           {{"ID", "String", 12},
                            {"SIMID", "String", 12},
                            {"NOTE", "String", 80},
                            {"VES", "Float"},
                            {"OPISANIE", "Memo"}},
                           SemLinkOneToMany);
        db_.CreateSemTable(layer_->ID(), "Свойства", "SVOISTVA", SemLinkOneToOne);
        db_.CreateSemTable(layer_->ID(), "Обследования", "OBSLED", SemLinkOneToMany);
        ASSERT_EQ(layer_->SemTables().Count(), 2);

        // Passing false keeps the creation out of the undo list. UndoBringsTheRowsBack relies on
        // this when it expects exactly one entry after WriteEdits.
        const ComPtr<IDataTransaction> setup = db_.StartTransaction(nullptr, "Создание", false);
        auto shapes = std::make_unique<TShapeList>(&db_.GetProvider(sokStyles));
        auto shape = std::make_unique<TShape>(&db_.GetProvider(sokStyles));
        shape->Contour().AddRect({1, 1, 2, 2}, true);
        shape->SetStyle(style_);
        shapes->Add(std::move(shape));
        // The object is created with an empty identifier, and the call stores the one it received
        // in objectID_. Load and the deletion find the object by it.
        setup->CreateObject(layer_, "", shapes.get(), nullptr, nullptr, objectID_);
        setup->Commit();
    }
    // The object's rows as the session reads them now.
    std::unique_ptr<TMapObjectSemData> Load(TGisDatabase& db) {
        // layer_ belongs to the first session. Another session has its own layer objects, so the
        // layer is looked up there by identifier instead of using the pointer.
        TLayer* layer = static_cast<TLayerProvider&>(db.GetProvider(sokLayers)).FindLayer(layer_->ID());
        EXPECT_NE(layer, nullptr);
        auto data = std::make_unique<TMapObjectSemData>();
        // Without the layer no tables are bound, and a later Props or Inspections call throws
        // instead of reading through a null pointer.
        if (!layer) return data;
        // The tables are bound first, because the loaded values are spread over the rows of the
        // tables already known to data.
        data->BindTables(layer->SemTables());
        TObjectSemData stored;
        db.SemDataClient().LoadObjectSemData(objectID_, stored);
        data->LoadValues(stored);
        return data;
    }
    // The first session's edit: name and code in the one row, three new
    // inspections without identifier; written in one undoable transaction.
    void WriteEdits() {
        const auto data = Load(db_);
        TMapObjectSemTableData& props = Props(*data);
        TMapObjectSemTableData& inspections = Inspections(*data);
        // The one-to-one table shows a row even when nothing has been written for the object, so
        // the edits below set values and add no row. The one-to-many table starts empty.
        ASSERT_EQ(props.GetRowCount(), 1);
        EXPECT_EQ(inspections.GetRowCount(), 0);
        // Arguments are column, then row: KOD becomes 5 and, on the next line, NAME becomes the
        // text that HoldsEdits looks for.
        props.SetValue(0, 0, Variant(int32_t{5}));
        props.SetValue(1, 0, Variant("Дом"));
        for (int i = 0; i < 3; ++i) {
            const int row = inspections.AddRow("");
            inspections.SetValue(0, row, Variant("Осмотр " + std::to_string(i + 1)));
            // The weights come out as 1.5, 3.0 and 4.5 for i = 0, 1, 2. The second client's test
            // compares with exactly these numbers.
            inspections.SetValue(1, row, Variant(1.5 * (i + 1)));
        }
        // The rows as stored now are read just before the write and passed to WriteChanges along
        // with the edited data.
        TObjectSemData stored;
        db_.SemDataClient().LoadObjectSemData(objectID_, stored);
        const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Правка", true);
        data->WriteChanges(*t, true, stored);
        t->Commit();
        // WriteChanges fills the identifiers into the rows of data itself, so they can be read
        // here without loading again. A repeated identifier would leave fewer than three entries
        // in the set.
        std::set<std::string> ids;
        for (int r = 0; r < inspections.GetRowCount(); ++r) {
            const std::string& id = inspections.GetSemRow(r)->RowID();
            EXPECT_EQ(id.size(), 12u) << id;
            ids.insert(id);
        }
        EXPECT_EQ(ids.size(), 3u);
    }
    // The table data over the relational table name; the layer keeps its own order.
    static TMapObjectSemTableData& Over(const TMapObjectSemData& data, const std::string& tableName) {
        // The returned reference points into data, so the caller has to keep the loaded object
        // alive while using it.
        for (int i = 0; i < data.Count(); ++i)
            if (data.GetTable(i)->AttributeTable()->TableName == tableName) return *data.GetTable(i);
        throw Exception("no table data over " + tableName);
    }
    static TMapObjectSemTableData& Props(const TMapObjectSemData& data) { return Over(data, "SVOISTVA"); }
    static TMapObjectSemTableData& Inspections(const TMapObjectSemData& data) { return Over(data, "OBSLED"); }
    // Serves the second session's notifications until done holds.
    bool Until(TGisDatabase& db, const std::function<bool()>& done) { return PumpDatabaseUntil(queue_, db, done); }
    static bool HoldsEdits(const TMapObjectSemData& data) {
        const TMapObjectSemTableData& props = Props(data);
        const TMapObjectSemTableData& inspections = Inspections(data);
        // The null test stands before AsInteger, so an unwritten KOD makes the result false
        // without being converted.
        return props.GetRowCount() == 1 && !props.GetValue(0, 0).IsNull() &&
               props.GetValue(0, 0).AsInteger() == 5 && props.GetValue(1, 0).AsString() == "Дом" &&
               inspections.GetRowCount() == 3;
    }
    // The state before any edit: the single row of the one-to-one table is present with null in
    // both columns, and there are no inspections.
    static bool HoldsNothing(const TMapObjectSemData& data) {
        const TMapObjectSemTableData& props = Props(data);
        return props.GetRowCount() == 1 && props.GetValue(0, 0).IsNull() && props.GetValue(1, 0).IsNull() &&
               Inspections(data).GetRowCount() == 0;
    }

    const std::shared_ptr<TSemDataErrorRecorder> errors_ = std::make_shared<TSemDataErrorRecorder>();
    std::shared_ptr<TUIServices> previousServices_;
    TMessageQueue queue_;
    TProgConfigFolder config_;
    // server_ is declared before info_ and db_. Members are destroyed in reverse order, so the
    // session closes while its server still exists.
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    TGisDatabase db_;
    TLayer* layer_ = nullptr;
    TStyle* style_ = nullptr;
    std::string objectID_;
};

TEST_F(MapObjectSemDataServerTest, RowsWrittenInOneTransactionAreReadBySecondClient) {
    MakeLayerWithObject();
    WriteEdits();
    TGisDatabase second;
    // The user has to exist and hold the right to view tables before the second session opens
    // under that name.
    GrantTableViewRight(db_.DbClient(), MakeTestUser(db_.DbClient(), "Петров"));
    Open(second, "Петров");
    const auto seen = Load(second);
    ASSERT_TRUE(HoldsEdits(*seen));
    const TMapObjectSemTableData& inspections = Inspections(*seen);
    // A set is compared, so the test does not depend on the order in which the rows are read back.
    std::set<double> weights;
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(inspections.GetSemRow(r)->RowID().size(), 12u);
        weights.insert(inspections.GetValue(1, r).AsDouble());
    }
    EXPECT_EQ(weights, (std::set<double>{1.5, 3.0, 4.5}));

    // Binding as the administrator: in-place text, nullable, sized.
    const TSemDataColumn& name = *Props(*seen).GetSemColumn(1);
    EXPECT_EQ(name.FieldName(), "NAME");
    EXPECT_EQ(name.MaxLength, 60);

    // One changed and one removed row, written with only the modified values.
    const auto data = Load(db_);
    TMapObjectSemTableData& rows = Inspections(*data);
    // The identifier is copied because row numbers may differ after reloading. The changed row is
    // found again by it, not by its position.
    const std::string kept = rows.GetSemRow(0)->RowID();
    rows.SetValue(0, 0, Variant("Повторный осмотр"));
    rows.DeleteRow(1);
    TObjectSemData stored;
    db_.SemDataClient().LoadObjectSemData(objectID_, stored);
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Правка", true);
    data->WriteChanges(*t, true, stored);
    t->Commit();
    // Each check loads the rows afresh in the second session, while its notifications are served,
    // until the three inspections have become two.
    ASSERT_TRUE(Until(second, [&] { return Inspections(*Load(second)).GetRowCount() == 2; }));
    const auto after = Load(second);
    const TSemDataRow* changed = Inspections(*after).FindRow(kept);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->GetValue(0)->Value.AsString(), "Повторный осмотр");
}

TEST_F(MapObjectSemDataServerTest, UndoBringsTheRowsBack) {
    MakeLayerWithObject();
    ASSERT_TRUE(HoldsNothing(*Load(db_)));
    WriteEdits();
    ASSERT_TRUE(HoldsEdits(*Load(db_)));
    // The whole edit, one changed row and three new ones, makes a single undo entry, so one Undo
    // takes all of it back.
    EXPECT_EQ(db_.UndoManager().GetCount(), 1);
    db_.UndoManager().Undo();
    EXPECT_TRUE(HoldsNothing(*Load(db_)));

    // Deleted with its rows; the undo makes the object and its rows again.
    WriteEdits();
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Удаление", true);
    t->DeleteObject(objectID_);
    t->Commit();
    EXPECT_EQ(db_.SemDataClient().SelectAllRows("OBSLED", {"SIMID"}, false).size(), 0u);
    EXPECT_EQ(db_.SemDataClient().SelectAllRows("SVOISTVA", {"ID"}, false).size(), 0u);
    // Only the deletion is undone, being the latest entry. The edits written before it must
    // therefore be there again, under the same object identifier.
    db_.UndoManager().Undo();
    const auto back = Load(db_);
    EXPECT_TRUE(HoldsEdits(*back));
}

TEST_F(MapObjectSemDataServerTest, EditFetchesValuesNotLoadedWithTheRow) {
    MakeLayerWithObject();
    WriteEdits();
    // A long text written for the first inspection.
    const auto data = Load(db_);
    TMapObjectSemTableData& rows = Inspections(*data);
    ASSERT_EQ(rows.GetColumnCount(), 3);
    ASSERT_EQ(rows.GetRowCount(), 3);
    rows.SetValue(2, 0, Variant("Подробное описание"));
    TObjectSemData stored;
    db_.SemDataClient().LoadObjectSemData(objectID_, stored);
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Правка", false);
    data->WriteChanges(*t, true, stored);
    t->Commit();

    const auto loaded = Load(db_);
    TMapObjectSemTableData& again = Inspections(*loaded);
    int row = -1;
    // The row is matched by identifier, since the reloaded table need not keep the order of the
    // edited one.
    for (int r = 0; r < again.GetRowCount(); ++r)
        if (again.GetSemRow(r)->RowID() == rows.GetSemRow(0)->RowID()) row = r;
    ASSERT_GE(row, 0);
    // Grids hold BLOB values as the not-loaded marker until they are edited.
    Variant value{std::string(NotLoadedValueText)};
    ASSERT_TRUE(IsNotLoadedValue(value));
    TSemDataColumn& column = *again.GetSemColumn(2);
    EXPECT_EQ(column.Flags, SemColumnHasEditor | SemColumnNullable);
    EXPECT_EQ(column.ValueToText(value), "(ТЕКСТ)");
    // The value editor is one hook shared by the whole process. It is saved and put back after the
    // call, because the lambda refers to local variables of this test.
    const TSemColumnValueEditor saved = SemColumnValueEditor();
    std::string seen;
    // The starting values are the opposite of the expected ones, so the checks below fail if the
    // hook is never called.
    bool readOnlySeen = true;
    const TNameSpace* nameSpaceSeen = nullptr;
    SetSemColumnValueEditor([&](const TFieldInfo&, const TNameSpace* nameSpace, bool readOnly, Variant& v) {
        seen = v.AsString();
        readOnlySeen = readOnly;
        nameSpaceSeen = nameSpace;
        // Returning false reports that nothing was changed, and EditValue passes this on. The text
        // in seen shows that the marker had been replaced by the stored value before the editor
        // was called.
        return false;
    });
    EXPECT_FALSE(column.EditValue(value, "", again, row));
    SetSemColumnValueEditor(saved);
    EXPECT_EQ(seen, "Подробное описание");
    EXPECT_FALSE(readOnlySeen);
    EXPECT_EQ(nameSpaceSeen, &db_.NameSpace());
}

TEST_F(MapObjectSemDataServerTest, ReferenceBookEditorListsTheBookWithoutBlobs) {
    Open(db_);
    TSemDataClient& client = db_.SemDataClient();
    MakeSemTablesTable(
        client, "VIDY",
        {{"CODE", "Integer"}, {"NAME", "String", 40}, {"PHOTO", "Picture"}, {"AREA", "Float"}});
    InsertSemTablesRows(client, "VIDY", {"CODE", "NAME", "AREA"},
                        {{Variant(int32_t{1}), Variant("Пашня"), Variant(2.5)},
                         {Variant(int32_t{2}), Variant("Лес"), Variant(7.0)}});
    TRefBook* book = db_.CreateRefBook("Виды", "VIDY", false);
    const ComPtr<TFieldInfo> field =
        TFieldInfo::CreateField("KOD", "", TSemFieldType::FindByName("Integer"), 0);
    field->RefBookID = book->ID();
    field->KeyField = "CODE";
    field->DisplayFields = {"NAME"};
    TRefBookValueEditor editor(*field, &db_.NameSpace());
    // PHOTO is a picture field and is missing from the list; the other fields keep their table
    // order. This makes NAME index 1 in the rows read below.
    EXPECT_EQ(editor.FieldNames(), (TStringDynArray{"CODE", "NAME", "AREA"}));
    ASSERT_EQ(editor.Rows().size(), 2u);
    std::set<std::string> names;
    for (const TVariantDynArray& row : editor.Rows())
        names.insert(row[1].AsString());
    EXPECT_EQ(names, (std::set<std::string>{"Пашня", "Лес"}));
    // No book with this identifier was created, so constructing the editor must throw instead of
    // giving an empty list.
    field->RefBookID = "000B0000FFFF";
    EXPECT_ANY_THROW(TRefBookValueEditor(*field, &db_.NameSpace()));
}

TEST_F(MapObjectSemDataServerTest, NewRowWithoutIdentifierFromAGoneServerIsRefused) {
    MakeLayerWithObject();
    const auto data = Load(db_);
    TMapObjectSemTableData& rows = Inspections(*data);
    rows.AddRow("");
    TObjectSemData stored;
    db_.SemDataClient().LoadObjectSemData(objectID_, stored);
    // Everything that needs the server has been loaded by now. Only obtaining the new row's
    // identifier is left for WriteChanges, and that has to fail.
    server_.Kill();
    // Counts the updates and needs no connection, so a failure can only come from WriteChanges
    // itself.
    struct TCounting final : TNullDataTransaction {
        int Updates = 0;
        void UpdateObject(const std::string&, const TShapeList*, const TSemDataChangeRequestList*,
                          const TStringList*, uint8_t) override {
            ++Updates;
        }
    };
    const ComPtr<TCounting> t(new TCounting);
    EXPECT_ANY_THROW(rows.WriteChanges(*t, false, stored));
    // The exception has to come before anything is handed to the transaction, and the row keeps
    // its empty identifier.
    EXPECT_EQ(t->Updates, 0);
    EXPECT_EQ(rows.GetSemRow(0)->RowID(), "");
    errors_->Errors.clear(); // the lost connection may have been reported
}

} // namespace
} // namespace korvo::test
