// The add-on map-objects service over a project of the built KorvoServer:
// object changes gathered in a batch and undone as one step, attribute data
// read and written through the add-on records, the search in a rectangle,
// topological links and the arc computations.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "desktop/AddonTestObjects.h"
#include "desktop/Q7AddonLists.h"
#include "desktop/Q7AddonMapObjects.h"
#include "desktop/Q7AddonObjectData.h"
#include "desktop/Q7AddonOuter.h"
#include "editing/ProjectMapWindows.h"
#include "model/FieldInfos.h"
#include "model/Layers.h"
#include "model/MapObjectsClients.h"
#include "model/ProjectViews.h"
#include "model/SelectedObjects.h"
#include "model/SemTables.h"
#include "model/StdPainters.h"
#include "model/UndoManagers.h"
#include "platform/CodePages.h"
#include "platform/MessageQueue.h"
#include "render/MapScenes.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {
namespace {

// Attribute data handed in by an add-on: one table, its field names and its
// values (texts copied into task memory), freed with the owner.
class TAddonTableRecord {
public:
    // Field names are written into records that already stand in the vector, so no record is
    // copied after it has received its text.
    TAddonTableRecord(const std::string& tableID, const std::vector<std::string>& fields) {
        TextToShortString(tableID, table_.TableID);
        fields_.resize(fields.size());
        for (size_t i = 0; i < fields.size(); ++i)
            SetQ7VariantText(fields_[i], fields[i]);
    }
    // Names and values are cleared alike. Numeric values pass through the same call as the texts,
    // so no list of which entries own memory is needed.
    ~TAddonTableRecord() {
        for (TQ7Variant& value : fields_)
            ClearQ7Variant(value);
        for (TQ7Variant& value : values_)
            ClearQ7Variant(value);
    }
    // A member-by-member copy would hold the same text pointers, and both destructors would then
    // clear them.
    TAddonTableRecord(const TAddonTableRecord&) = delete;
    TAddonTableRecord& operator=(const TAddonTableRecord&) = delete;

    // The empty record is appended first and filled in place, so the vector's element is the one
    // holder of the text.
    void Text(const std::string& text) {
        values_.emplace_back();
        SetQ7VariantText(values_.back(), text);
    }
    // Stores the number in the member that fits the type. Integer and error have their own
    // branches; a date or a double takes the last one and goes in through VDouble. For q7vtError
    // the number is ignored and the value becomes DISP_E_PARAMNOTFOUND, the COM mark for an
    // argument not given.
    void Value(int32_t type, double number) {
        TQ7Variant value{};
        value.VarType = type;
        if (type == q7vtInteger)
            value.VInteger = int32_t(number);
        else if (type == q7vtError)
            value.VError = DISP_E_PARAMNOTFOUND;
        else
            value.VDouble = number;
        values_.push_back(value);
    }
    // Takes the pointers and counts anew from the vectors at each call. Call it after the last
    // Text or Value: a further append may move the values and leave the pointer handed out earlier
    // dangling.
    TQ7ObjectData& Data() {
        table_.Fields = fields_.data();
        table_.FieldCount = int32_t(fields_.size());
        table_.Values = values_.data();
        table_.ValueCount = int32_t(values_.size());
        data_.Tables = &table_;
        data_.Count = 1;
        return data_;
    }
    TQ7TableData& Table() { return table_; }

private:
    TQ7TableData table_{};
    TQ7ObjectData data_{};
    std::vector<TQ7Variant> fields_;
    std::vector<TQ7Variant> values_;
};

// Attribute data read through the interface, freed with the owner.
struct TReadObjectData {
    // Runs after a failed read as well. Data then still holds a null table pointer and a count of
    // 0, which the test of a table without a row checks.
    ~TReadObjectData() { FreeAddonObjectData(Data); }
    const TQ7TableData& Table(int index) const { return Data.Tables[index]; }
    // A value that is not text comes back as its type number in angle brackets. A comparison with
    // the expected text then fails with the actual type in the message, and VText is not read from
    // a value of another kind.
    std::string Text(int table, int value) const {
        const TQ7Variant& item = Data.Tables[table].Values[value];
        return item.VarType == q7vtText ? Cp1251ToUtf8(item.VText) : "<" + std::to_string(item.VarType) + ">";
    }
    TQ7ObjectData Data{};
};

// Each test gets a new project with one map, one layer, one saved style and one object. A map
// window shows the project, and the two add-on interfaces are asked from the outer object as an
// add-on would ask for them.
class AddonMapObjectsServerTest : public ::testing::Test {
protected:
    // Painter types are registered once, before the first fixture builds a style with a fill
    // painter.
    static void SetUpTestSuite() { RegisterStdPainterTypes(); }

    AddonMapObjectsServerTest() {
        map_ = scene_.AddVectMap("Карта");
        layer_ = scene_.Db.CreateLayer(map_->ID(), "Дома", 0, 1);
        style_ = scene_.AddStyle(*layer_, "Контур", zestDefineGeometry, FillPainter(RGB(0, 128, 0)));
        style_->Save();
        scene_.PutObject(*layer_, ObjectIDOf(1), {{{0.1, 0.1, 0.15, 0.2}, style_}});
        // The selection has no layer lookup of its own here, so it is given one that asks the
        // project's database. The callback captures the fixture, which owns the selection and so
        // outlives it.
        selection_.SetOnGetLayerID(
            [this](const TID& id) { return scene_.Db.MapObjects().GetObjectLayerID(id); });
        view_.SetDatabase(&scene_.Db);
        view_.SetProjectID(scene_.Project->ID());
        window_ = std::make_unique<TProjectMapWindow>(nullptr, &queue_);
        window_->resize(200, 150);
        window_->SetProjectView(&view_);
        window_->SetSelectedObjects(&selection_);
        // The host was built with the members, before there was a window. Its window and selection
        // are filled in here, ahead of the first interface query.
        host_.Window = window_.get();
        host_.Selection = &selection_;
        objects_ = Query<IQ7MapObjects>();
        database_ = Query<IQ7GISDatabase>();
    }
    // The interface pointers go first, then the outer object, and the window last. The host keeps
    // a plain pointer to the window, so the service must be gone before the window is.
    ~AddonMapObjectsServerTest() override {
        objects_ = nullptr;
        database_ = nullptr;
        outer_.reset();
        window_.reset();
    }

    // QueryInterface hands over a reference already counted for the caller. Attach takes that one
    // over; a plain assignment would add a second and leave the first unreleased.
    template <class I> ComPtr<I> Query() {
        void* object = nullptr;
        EXPECT_EQ(outer_->QueryInterface(InterfaceId<I>::value, &object), S_OK);
        return ComPtr<I>::Attach(static_cast<I*>(object));
    }
    // A new object of the layer with one rectangle; its ID.
    std::string CreateObject(double x1, double y1, double x2, double y2) {
        ComPtr<IQ7ShapeList> shapes;
        // EXPECT is used in these helpers because the ASSERT macros return without a value and do
        // not compile in a function that returns one.
        EXPECT_EQ(objects_->NewShapeList(shapes.Put()), S_OK);
        EXPECT_EQ(shapes->Add(AddonRect(x1, y1, x2, y2).Get(), MakeShortString<255>(style_->ID())), S_OK);
        // Zeroed, so that a call that writes nothing leaves an empty ID and not stack contents.
        TQ7ID id{};
        EXPECT_EQ(objects_->CreateObject(MakeShortString<255>(layer_->ID()), shapes.Get(), &id), S_OK)
            << GetAddonErrorText();
        return ShortStringToText(id);
    }
    // A new attribute table of the layer; its ID.
    std::string CreateTable(const std::string& statement, bool oneToOne) {
        TQ7SemTableCreateInfo info{};
        info.IsOneToOne = oneToOne ? 1 : 0;
        TextToShortString("Сведения", info.Name);
        // Only the pointer is stored. The caller's string stays alive through the CreateSemTable
        // call below.
        info.Statement = statement.c_str();
        TQ7ID id{};
        EXPECT_EQ(database_->CreateSemTable(MakeShortString<255>(layer_->ID()), info, &id), S_OK)
            << GetAddonErrorText();
        return ShortStringToText(id);
    }
    // With tableData the values come in their own types, without it as display texts. The result
    // code is returned unchecked, so that tests can also expect a failure.
    HRESULT Read(const std::string& id, bool tableData, TReadObjectData& data) {
        return objects_->GetObjectData(MakeShortString<255>(id), tableData ? 1 : 0, &data.Data);
    }
    // Searches with the visible-layers flag at 0. The cast relies on the service answering with
    // its own list class; if no list came back, the result is an empty vector.
    std::vector<std::string> InRect(const TQ7Rect& rect, int32_t insideOnly) {
        ComPtr<IQ7IDsList> list;
        EXPECT_EQ(objects_->FindObjectsInRect(MakeShortString<255>(""), 0, rect, insideOnly, list.Put()),
                  S_OK)
            << GetAddonErrorText();
        return list ? static_cast<IQ7IDsListImp*>(list.Get())->Items() : std::vector<std::string>();
    }
    bool Exists(const std::string& id) { return scene_.Db.MapObjects().ObjectExists(id); }

    // Members are destroyed in reverse order. The queue and the scene stand first because the
    // window, the host and the outer object declared below work with them.
    TMessageQueue queue_;
    TProgConfigFolder config_;
    TMapScene scene_;
    TVectMap* map_ = nullptr;
    TLayer* layer_ = nullptr;
    TStyle* style_ = nullptr;
    TProjectView view_;
    TSelectedObjectList selection_;
    std::unique_ptr<TProjectMapWindow> window_;
    TTestAddonHost host_{scene_.Db, view_};
    std::unique_ptr<TQ7AddonManOuter> outer_ = std::make_unique<TQ7AddonManOuter>(host_);
    ComPtr<IQ7MapObjects> objects_;
    ComPtr<IQ7GISDatabase> database_;
};

// Follows the undo count through a nested batch: unchanged until the outer EndUpdate, one more
// after it, back to the start after one undo, and 0 after the last undo.
TEST_F(AddonMapObjectsServerTest, BatchIsWrittenAtEndUpdateAndUndoneAsOneStep) {
    TUndoManager& undo = scene_.Db.UndoManager();
    const int steps = undo.GetCount();
    // Without a batch EndUpdate does nothing.
    EXPECT_EQ(objects_->EndUpdate(), S_OK);
    EXPECT_EQ(outer_->MapObjects().BatchDepth(), 0);

    // Two calls give a depth of 2, so two EndUpdate calls are needed before anything is written.
    ASSERT_EQ(objects_->BeginUpdate(), S_OK);
    ASSERT_EQ(objects_->BeginUpdate(), S_OK);
    const std::string first = CreateObject(0.3, 0.3, 0.4, 0.4);
    const std::string second = CreateObject(0.5, 0.5, 0.6, 0.6);
    // IDs are handed out while the batch is open. They must already be filled and differ, though
    // neither object is in the database yet.
    ASSERT_FALSE(first.empty());
    ASSERT_NE(first, second);
    // Lowers the depth from 2 to 1. The batch is still open, so both objects must still be
    // missing.
    ASSERT_EQ(objects_->EndUpdate(), S_OK);
    EXPECT_FALSE(Exists(first));
    EXPECT_FALSE(Exists(second));
    ASSERT_EQ(objects_->EndUpdate(), S_OK);
    EXPECT_TRUE(Exists(first));
    EXPECT_TRUE(Exists(second));
    // Two objects were created, yet the count grows by one, and the step carries the batch caption
    // instead of the one for creating an object.
    EXPECT_EQ(undo.GetCount(), steps + 1);
    EXPECT_EQ(undo.GetLastCaption(), AddonBatchCaption);
    TQ7ID layerID{};
    ASSERT_EQ(objects_->GetObjectLayerID(MakeShortString<255>(second), &layerID), S_OK);
    EXPECT_EQ(ShortStringToText(layerID), layer_->ID());

    // One undone step takes away both objects, as they were written together.
    ASSERT_EQ(objects_->UndoChanges(1), S_OK);
    EXPECT_FALSE(Exists(first));
    EXPECT_FALSE(Exists(second));
    EXPECT_EQ(undo.GetCount(), steps);
    // More steps than there are undo what there is.
    EXPECT_EQ(objects_->UndoChanges(5), S_OK);
    EXPECT_EQ(undo.GetCount(), 0);
}

// An add-on may stop between BeginUpdate and EndUpdate. Dropping the batch sets the depth to 0,
// leaves the undo list as it was, and makes a late EndUpdate a call that succeeds and does
// nothing.
TEST_F(AddonMapObjectsServerTest, BatchLeftOpenIsDroppedUnwritten) {
    const int steps = scene_.Db.UndoManager().GetCount();
    ASSERT_EQ(objects_->BeginUpdate(), S_OK);
    const std::string id = CreateObject(0.3, 0.3, 0.4, 0.4);
    outer_->MapObjects().DropBatch();
    EXPECT_EQ(outer_->MapObjects().BatchDepth(), 0);
    EXPECT_EQ(objects_->EndUpdate(), S_OK);
    // The ID was handed out by CreateObject, but the object behind it never reached the database.
    EXPECT_FALSE(Exists(id));
    EXPECT_EQ(scene_.Db.UndoManager().GetCount(), steps);
}

// Creating, reshaping and deleting one object without a batch give three steps, which the count of
// steps + 3 checks further down.
TEST_F(AddonMapObjectsServerTest, ChangesOutsideABatchAreEachAStep) {
    TUndoManager& undo = scene_.Db.UndoManager();
    const int steps = undo.GetCount();
    const std::string id = CreateObject(0.3, 0.3, 0.4, 0.4);
    EXPECT_TRUE(Exists(id));
    EXPECT_EQ(undo.GetLastCaption(), AddonCreateObjectCaption);
    ComPtr<IQ7ShapeList> shapes;
    ASSERT_EQ(objects_->NewShapeList(shapes.Put()), S_OK);
    // The new rectangle keeps the lower corner at (0.3, 0.3) and moves the upper one from (0.4,
    // 0.4) to (0.5, 0.45), so the bounds below show whether the new shape was written.
    ASSERT_EQ(shapes->Add(AddonRect(0.3, 0.3, 0.5, 0.45).Get(), MakeShortString<255>(style_->ID())), S_OK);
    ASSERT_EQ(objects_->SetObjectShapes(MakeShortString<255>(id), shapes.Get()), S_OK) << GetAddonErrorText();
    TQ7Rect bounds{};
    ASSERT_EQ(objects_->GetObjectBounds(MakeShortString<255>(id), &bounds), S_OK);
    EXPECT_DOUBLE_EQ(bounds.X2, 0.5);
    EXPECT_DOUBLE_EQ(bounds.Y2, 0.45);
    // The object is selected first, so that the test sees the deletion take it out of the
    // selection too.
    selection_.Add(id, -1, 0);
    ASSERT_EQ(objects_->DeleteObject(MakeShortString<255>(id)), S_OK);
    EXPECT_FALSE(Exists(id));
    EXPECT_EQ(selection_.GetCount(), 0);
    EXPECT_EQ(undo.GetCount(), steps + 3);

    // A shape list with an unknown style writes nothing.
    ASSERT_EQ(shapes->SetStyleID(0, MakeShortString<255>("NOSTYLE")), S_OK);
    // The list still holds its rectangle and the layer is a valid one, so the failure comes from
    // the style alone. The ID must stay empty and the undo count must not move.
    TQ7ID none{};
    EXPECT_EQ(objects_->CreateObject(MakeShortString<255>(layer_->ID()), shapes.Get(), &none), E_FAIL);
    EXPECT_EQ(none.Length, 0);
    EXPECT_EQ(undo.GetCount(), steps + 3);
}

// One row is written with a date, an integer, a text and a value not given. It is then read back
// twice, first as typed values and then as display texts.
TEST_F(AddonMapObjectsServerTest, ObjectDataByFieldCategoryAndAsText) {
    const std::string tableID =
        CreateTable("CREATE TABLE Dates (D DATE, N INTEGER, S STRING(20), M MEMO)", true);
    const std::string id = CreateObject(0.3, 0.3, 0.4, 0.4);
    TAddonTableRecord record(tableID, {"D", "N", "S", "M"});
    record.Value(q7vtDate, 45000);
    record.Value(q7vtInteger, 7);
    record.Text("Строка");
    // M gets the mark for a value not given. Nothing is stored in the column, so the typed read
    // below answers q7vtNull for it.
    record.Value(q7vtError, 0);
    ASSERT_EQ(objects_->SetObjectData(MakeShortString<255>(id), 1, record.Data()), S_OK)
        << GetAddonErrorText();

    TReadObjectData values;
    ASSERT_EQ(Read(id, true, values), S_OK) << GetAddonErrorText();
    ASSERT_EQ(values.Data.Count, 1);
    EXPECT_EQ(ShortStringToText(values.Table(0).TableID), tableID);
    ASSERT_EQ(values.Table(0).FieldCount, 4);
    // Four values over four fields make one row, as a one-to-one table has for an object.
    ASSERT_EQ(values.Table(0).ValueCount, 4);
    EXPECT_EQ(values.Table(0).Values[0].VarType, q7vtDate);
    EXPECT_DOUBLE_EQ(values.Table(0).Values[0].VDate, 45000);
    EXPECT_EQ(values.Table(0).Values[1].VarType, q7vtInteger);
    EXPECT_EQ(values.Table(0).Values[1].VInteger, 7);
    EXPECT_EQ(values.Text(0, 2), "Строка");
    EXPECT_EQ(values.Table(0).Values[3].VarType, q7vtNull);

    TReadObjectData texts;
    ASSERT_EQ(Read(id, false, texts), S_OK);
    // The expected date text comes from the table's own display conversion, so the test does not
    // fix a date format. The cast relies on the provider of attribute tables holding TSemTable
    // objects.
    auto& table = static_cast<TSemTable&>(*scene_.Db.GetProvider(sokSemTables).FindObject(tableID));
    EXPECT_EQ(texts.Text(0, 0), table.ValueToDisplayText(&table.GetFieldInfo("D"), Variant::FromDate(45000)));
    EXPECT_EQ(texts.Text(0, 1), "7");
    EXPECT_EQ(texts.Text(0, 2), "Строка");
}

// Rows of a one-to-many table are told apart by their SIMID. The test adds three rows, changes one
// of them by its SIMID, and then checks that refused calls leave the table at three rows.
TEST_F(AddonMapObjectsServerTest, OneToManyRowsBySimID) {
    const std::string tableID =
        CreateTable("CREATE TABLE Rooms (A INT, B STRING(10), C FLOAT, E INT)", false);
    const std::string id = CreateObject(0.3, 0.3, 0.4, 0.4);
    {
        // Empty SIMIDs add rows.
        TAddonTableRecord record(tableID, {"A", "B", "SIMID", "C", "E"});
        // Values follow the field order row by row. Row 1 is 1, "r1", empty SIMID, 0.5, 10 and row
        // 3 is 3, "r3", empty SIMID, 1.5, 30, which makes 15 values for 5 fields.
        for (int row = 1; row <= 3; ++row) {
            record.Value(q7vtInteger, row);
            record.Text("r" + std::to_string(row));
            record.Text("");
            record.Value(q7vtDouble, row / 2.0);
            record.Value(q7vtInteger, 10 * row);
        }
        ASSERT_EQ(objects_->SetObjectData(MakeShortString<255>(id), 1, record.Data()), S_OK)
            << GetAddonErrorText();
    }
    TReadObjectData rows;
    ASSERT_EQ(Read(id, true, rows), S_OK) << GetAddonErrorText();
    ASSERT_EQ(rows.Table(0).FieldCount, 5);
    ASSERT_EQ(rows.Table(0).ValueCount, 15);
    // SIMID was written as the third field but is read back as the last, at index 4 after A, B, C
    // and E. The index sums below depend on this order.
    EXPECT_EQ(Cp1251ToUtf8(rows.Table(0).Fields[4].VText), "SIMID");
    int second = -1;
    // The order of the rows is not assumed. Column A of a row stands at row * 5, and the row
    // holding 2 there is the one to change.
    for (int row = 0; row < 3; ++row)
        if (rows.Table(0).Values[row * 5].VInteger == 2) second = row;
    ASSERT_GE(second, 0);
    // Four places after column A stands the SIMID of the same row. For row index 1 that is value
    // 9.
    const std::string simID = rows.Text(0, second * 5 + 4);
    ASSERT_FALSE(simID.empty());

    // A known SIMID changes its row; a value not given leaves its column.
    TAddonTableRecord change(tableID, {"SIMID", "A", "B"});
    change.Text(simID);
    change.Value(q7vtInteger, 20);
    change.Value(q7vtError, 0);
    ASSERT_EQ(objects_->SetObjectData(MakeShortString<255>(id), 1, change.Data()), S_OK)
        << GetAddonErrorText();
    TReadObjectData changed;
    ASSERT_EQ(Read(id, true, changed), S_OK);
    // Still 15 values, so the known SIMID changed its row and did not add a fourth.
    ASSERT_EQ(changed.Table(0).ValueCount, 15);
    bool found = false;
    for (int row = 0; row < 3; ++row) {
        if (changed.Text(0, row * 5 + 4) != simID) continue;
        found = true;
        // A went from 2 to 20, while B keeps "r2" because its value was marked as not given.
        EXPECT_EQ(changed.Table(0).Values[row * 5].VInteger, 20);
        EXPECT_EQ(changed.Text(0, row * 5 + 1), "r2");
    }
    EXPECT_TRUE(found);

    // Without SIMID among the fields, and with a bad value count, nothing is written.
    TAddonTableRecord noSimID(tableID, {"A"});
    noSimID.Value(q7vtInteger, 1);
    EXPECT_EQ(objects_->SetObjectData(MakeShortString<255>(id), 1, noSimID.Data()), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(), "Не задано поле SIMID. [Korvo - Объекты карты]");
    // Three values for two fields do not make whole rows: one row takes two and one value is left
    // over.
    TAddonTableRecord odd(tableID, {"SIMID", "A"});
    odd.Text("");
    odd.Value(q7vtInteger, 1);
    odd.Text("");
    EXPECT_EQ(objects_->SetObjectData(MakeShortString<255>(id), 1, odd.Data()), E_FAIL);
    odd.Table().ValueCount = 2;
    odd.Table().FieldCount = 0;
    EXPECT_EQ(objects_->SetObjectData(MakeShortString<255>(id), 1, odd.Data()), E_FAIL);
    odd.Table().FieldCount = 2;
    char* name = odd.Table().Fields[1].VText;
    odd.Table().Fields[1].VText = nullptr;
    EXPECT_EQ(objects_->SetObjectData(MakeShortString<255>(id), 1, odd.Data()), E_FAIL);
    // The saved pointer goes back before the record is destroyed, as the destructor could not free
    // a text that is no longer pointed to.
    odd.Table().Fields[1].VText = name;
    // The same data was accepted above with the flag at 1, so only the flag can be the cause of
    // this failure.
    EXPECT_EQ(objects_->SetObjectData(MakeShortString<255>(id), 0, change.Data()), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(),
              "Метод SetObjectData работает только с данными таблицы. [Korvo - Объекты карты]");
    TReadObjectData after;
    // A last read shows that none of the refused calls added or removed a row.
    ASSERT_EQ(Read(id, true, after), S_OK);
    EXPECT_EQ(after.Table(0).ValueCount, 15);
}

// For a one-to-one table a missing row is an error and not an empty answer, and the message names
// the object.
TEST_F(AddonMapObjectsServerTest, OneToOneTableWithoutARowFails) {
    CreateTable("CREATE TABLE Later (N INTEGER)", true);
    // Emptying the table makes sure that object 1 has no row in it when it is read.
    scene_.Db.SemDataClient().ClearTable("Later", NewSemSender());
    TReadObjectData data;
    EXPECT_EQ(Read(ObjectIDOf(1), true, data), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(), "Не найдена информация в семантической таблице по объекту " +
                                       ObjectIDOf(1) + ". [Korvo - Объекты карты]");
    // The output stays null and zero after the failure, so the destructor of data has nothing to
    // free.
    EXPECT_EQ(data.Data.Tables, nullptr);
    EXPECT_EQ(data.Data.Count, 0);
}

TEST_F(AddonMapObjectsServerTest, FindObjectsInRectInsideOnly) {
    // The object of the scene spans (0.1, 0.1) to (0.15, 0.2).
    const std::vector<std::string> object{ObjectIDOf(1)};
    // The corners are given in reverse order and must be sorted first, to x from 0 to 0.12 and y
    // from 0 to 0.3. That rectangle cuts the object, which reaches x = 0.15, so it is found by
    // touch but not when it must lie inside.
    EXPECT_EQ(InRect({0.12, 0.3, 0, 0}, 0), object);
    EXPECT_TRUE(InRect({0.12, 0.3, 0, 0}, 1).empty());
    // The rectangle equals the object's bounds, and the object still counts as inside: the edges
    // belong to the rectangle.
    EXPECT_EQ(InRect({0.1, 0.1, 0.15, 0.2}, 1), object);
    EXPECT_TRUE(InRect({0.5, 0.5, 0.6, 0.6}, 0).empty());

    // Only visible layers when asked; the layer's own search too.
    const auto visible = [&](const std::string& layerID) {
        ComPtr<IQ7IDsList> list;
        EXPECT_EQ(objects_->FindObjectsInRect(MakeShortString<255>(layerID), 1, {0, 0, 1, 1}, 0, list.Put()), S_OK)
            << GetAddonErrorText();
        return static_cast<IQ7IDsListImp*>(list.Get())->Items();
    };
    EXPECT_EQ(visible(""), object);
    EXPECT_EQ(visible(layer_->ID()), object);
    // Hiding the layer in the view must empty both searches, though the object itself is still in
    // the database.
    view_.GetMapView(0)->FindLayerView(layer_->ID())->SetVisible(false);
    EXPECT_TRUE(visible("").empty());
    EXPECT_TRUE(visible(layer_->ID()).empty());
}

TEST_F(AddonMapObjectsServerTest, FindObjectAtAPointAndReadItsShapes) {
    window_->Update();
    TQ7ID id{};
    // Starts at a value no answer here uses, so the 0 checked below must have been written by the
    // call.
    int32_t shape = 5;
    // The point is the middle of the object: (0.1 + 0.15) / 2 = 0.125 and (0.1 + 0.2) / 2 = 0.15.
    ASSERT_EQ(objects_->FindObjectAt(MakeShortString<255>(layer_->ID()), 0, {0.125, 0.15}, &id, &shape), S_OK)
        << GetAddonErrorText();
    EXPECT_EQ(ShortStringToText(id), ObjectIDOf(1));
    EXPECT_EQ(shape, 0);
    // Finding nothing is a success. The ID, which still held object 1, must be emptied and the
    // shape index set to -1.
    ASSERT_EQ(objects_->FindObjectAt(MakeShortString<255>(""), 0, {0.9, 0.9}, &id, &shape), S_OK);
    EXPECT_EQ(id.Length, 0);
    EXPECT_EQ(shape, -1);

    ComPtr<IQ7ShapeList> shapes;
    ASSERT_EQ(objects_->GetObjectShapes(MakeShortString<255>(ObjectIDOf(1)), shapes.Put()), S_OK);
    int32_t count = 0;
    ASSERT_EQ(shapes->GetCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    ComPtr<IQ7IDsEnum> enumerator;
    ASSERT_EQ(objects_->EnumLayerObjects(MakeShortString<255>(layer_->ID()), enumerator.Put()), S_OK);
    ASSERT_EQ(enumerator->Next(&id), S_OK);
    EXPECT_EQ(ShortStringToText(id), ObjectIDOf(1));
    // The pointer held the list of the earlier call. After a failure for an unknown object it must
    // be null and not the old list.
    EXPECT_EQ(objects_->GetObjectShapes(MakeShortString<255>("0001F9999999"), shapes.Put()), E_FAIL);
    EXPECT_EQ(shapes.Get(), nullptr);
}

// The fixture puts only object 1 on the map. The linked IDs 2 and 3 have no objects here, and the
// links are still stored and read back.
TEST_F(AddonMapObjectsServerTest, TopologicalLinks) {
    const std::string id = ObjectIDOf(1);
    const ComPtr<IQ7IDsListImp> linked(new IQ7IDsListImp);
    linked->Append(ObjectIDOf(2));
    linked->Append(ObjectIDOf(3));
    ASSERT_EQ(objects_->AddTopoLinks(MakeShortString<255>(id), linked.Get()), S_OK) << GetAddonErrorText();
    const auto links = [&] {
        ComPtr<IQ7IDsList> list;
        EXPECT_EQ(objects_->GetTopoLinks(MakeShortString<255>(id), list.Put()), S_OK);
        std::vector<std::string> items = static_cast<IQ7IDsListImp*>(list.Get())->Items();
        // Sorted before comparing, as the order in which links come back is not part of the check.
        std::sort(items.begin(), items.end());
        return items;
    };
    EXPECT_EQ(links(), (std::vector<std::string>{ObjectIDOf(2), ObjectIDOf(3)}));
    const ComPtr<IQ7IDsListImp> removed(new IQ7IDsListImp);
    removed->Append(ObjectIDOf(3));
    ASSERT_EQ(objects_->RemoveTopoLinks(MakeShortString<255>(id), removed.Get()), S_OK);
    EXPECT_EQ(links(), std::vector<std::string>{ObjectIDOf(2)});
    // A null list removes all links of the object; the one to object 2 was still there.
    ASSERT_EQ(objects_->RemoveTopoLinks(MakeShortString<255>(id), nullptr), S_OK);
    EXPECT_TRUE(links().empty());
}

TEST_F(AddonMapObjectsServerTest, ArcComputations) {
    double sweep = 0;
    TQ7Point center{};
    // All three points lie on the circle of radius 1 around (0, 0), and the first two are opposite
    // each other, so the arc is a half circle. The sign of the sweep is left open by comparing its
    // absolute value with pi.
    ASSERT_EQ(objects_->GetCenter({1, 0}, {-1, 0}, {0, 1}, &sweep, &center), S_OK);
    EXPECT_NEAR(center.X, 0, 1e-12);
    EXPECT_NEAR(center.Y, 0, 1e-12);
    EXPECT_NEAR(std::abs(sweep), M_PI, 1e-12);
    // The three points lie on one straight line, so no circle passes through them. The sweep,
    // still pi from the call before, must be set to 0.
    EXPECT_EQ(objects_->GetCenter({0, 0}, {2, 0}, {1, 0}, &sweep, &center), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(), "TQ7MapObjects.GetCenter: GetCenter failed. [Korvo - Объекты карты]");
    EXPECT_EQ(sweep, 0);

    double convexity = 0;
    // A half circle has a convexity of 1 in size. It is handed on with its sign to GetCenter2,
    // which must find the same center from the two ends alone.
    ASSERT_EQ(objects_->GetConvexity({1, 0}, {-1, 0}, {0, 1}, &convexity), S_OK);
    EXPECT_NEAR(std::abs(convexity), 1, 1e-12);
    ASSERT_EQ(objects_->GetCenter2({1, 0}, {-1, 0}, convexity, &sweep, &center), S_OK);
    EXPECT_NEAR(center.X, 0, 1e-12);
    EXPECT_NEAR(center.Y, 0, 1e-12);
    // With convexity 0 the arc is the straight segment between its ends and has no center.
    EXPECT_EQ(objects_->GetCenter2({1, 0}, {-1, 0}, 0, &sweep, &center), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(), "TQ7MapObjects.GetCenter2: GetCenter2 failed. [Korvo - Объекты карты]");
    IUnknown* none = nullptr;
    EXPECT_EQ(objects_->NotImplemented1(0, 0, &none), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(), "Функция не реализована!!!. [Korvo - Объекты карты]");
}

} // namespace
} // namespace korvo::test
