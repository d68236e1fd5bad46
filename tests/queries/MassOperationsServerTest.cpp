// The mass operations against the built KorvoServer: the wizard's warning
// and strong question, the shape operations, the commits in portions with
// their undo steps, and the attribute setters.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "explorer/RefBookValueEditors.h"
#include "model/RefBooks.h"
#include "model/SemDataChangeRequests.h"
#include "remote/AccessProvider.h"
#include "platform/UIServices.h"
#include "queries/ArcObjects.h"
#include "queries/MassOperationsForms.h"
#include "queries/MassOperationsTestSupport.h"
#include "queries/StrongWarnings.h"
#include "support/MessageOf.h"
#include "support/ModalForms.h"
#include "support/NullDataTransaction.h"

namespace korvo::test {
namespace {

// Adds a second user with limited rights to the common fixture. Rights are written through the
// administrator's database, and their effect is seen in a separate session opened for that user.
class MassOperationsServerTest : public TMassOperationsFixture {
protected:
    // The style list item of name.
    static QTreeWidgetItem* StyleItem(QTreeWidget* list, const std::string& name) {
        // Only a full match counts. A name that is missing gives null, and the callers use the
        // result unchecked, so they must name styles the list is sure to hold.
        const auto found = list->findItems(QString::fromStdString(name), Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }

    // The entry of the user "Петров" on the object.
    void PetrovRights(const std::string& objectID, uint32_t granted, uint32_t denied,
                      const std::string& classID = "NOID") {
        // The user is created on the first call and reused, so several entries can be written for
        // him in one test.
        if (petrovID_.empty()) petrovID_ = MakeTestUser(Db().DbClient(), "Петров");
        TAccessRightsList list;
        list.Add(new TAccessRights(kAccountKindUser, petrovID_, granted, denied));
        Db().AccessProvider().SetAccessRights(objectID, classID, list);
    }

    TLayer* PetrovLayer(TSemTablesSession& petrov) {
        // The layer is looked up in his own database. The fixture's layer_ belongs to the
        // administrator's session and would be judged by the administrator's rights.
        return static_cast<TLayerProvider&>(petrov.Db.GetProvider(sokLayers)).FindLayer(layer_->ID());
    }

    // Quietly: the styles' painters he may not see raise read errors.
    void OpenPetrov(TSemTablesSession& petrov) {
        const auto previous = SetUIServices(std::make_shared<TUIServices>());
        petrov.Open(*info_, "Петров");
        SetUIServices(previous);
    }

    std::string petrovID_;

    // The texts of all prompts so far, in the order they were asked.
    std::vector<std::string> Reports() const {
        std::vector<std::string> texts;
        for (const PromptRecord& record : prompter_.prompter->asked) texts.push_back(record.text);
        return texts;
    }
};

// The warning depends on the size of the selection: 500 objects give none, 501 do. The whole layer
// gives one even with its three objects. Answering "Нет" to the strong question must leave
// everything untouched.
TEST_F(MassOperationsServerTest, WarningFrom501SelectedAndNoLeavesEverything) {
    const std::vector<std::string> ids = {MakeSquare(border_, 0), MakeSquare(border_, 2), MakeSquare(border_, 4)};
    OpenView(layer_);
    Select(ids);
    // Three real objects and 497 made-up IDs give exactly 500. The made-up ones only need to be
    // counted, as the operation is never carried out.
    for (int i = 0; i < 497; ++i) selection_.Add(Format("0009%08X", {i}), -1, 0);
    TMassOperationsForm form;
    form.Bind(view_, &selection_);
    EXPECT_EQ(form.windowTitle().toStdString(), "Выполнение операций");
    EXPECT_FALSE(form.BackButton->isVisible() && form.Page() == TMassOperationsForm::SourceScopePage);
    // Scope 2 is the selection and scope 1 the whole layer. Going back resets the choice to 0, so
    // each try has to choose again.
    form.ChooseScope(2);
    EXPECT_EQ(selection_.GetCount(), 500);
    EXPECT_EQ(form.WarningText(), "");
    EXPECT_TRUE(form.WarningPanel->isHidden());
    form.GoBack();
    EXPECT_EQ(form.Scope(), 0);
    form.ChooseScope(1);
    EXPECT_EQ(form.WarningText(), "В Н И М А Н И Е ! Массовая операция будет выполнена над всеми объектами слоя!");
    form.GoBack();

    // This one entry brings the count to 501 and crosses the limit.
    selection_.Add("0009FFFFFFFF", -1, 0);
    form.ChooseScope(2);
    EXPECT_EQ(form.WarningText(), "В Н И М А Н И Е ! Массовая операция будет выполнена над 501 объектами слоя!");
    EXPECT_FALSE(form.WarningPanel->isHidden());
    form.ChooseOperation(TMassOperationsForm::DeleteShapePage);
    EXPECT_TRUE(form.ExecuteButton->isHidden());
    // The button appears only once a style is checked, so an operation without a style cannot be
    // started.
    StyleItem(form.DeleteStyleList, "Граница")->setCheckState(0, Qt::Checked);
    EXPECT_FALSE(form.ExecuteButton->isHidden());
    std::string asked, caption;
    bool noFocused = false;
    // The handler has to be set up before ExecuteClick, which does not return while the modal form
    // is open. It copies the texts out because the form is gone when the checks run.
    WhenFormModal<TStrongWarningForm>([&](TStrongWarningForm& warning) {
        asked = warning.WarningLabel->text().toStdString();
        caption = warning.windowTitle().toStdString();
        // The focus is read before the click. With "Нет" focused, pressing Enter by habit does not
        // start the operation.
        noFocused = warning.NoButton->hasFocus();
        warning.NoButton->click();
    });
    form.ExecuteClick();
    EXPECT_EQ(caption, "Удаление контуров");
    EXPECT_EQ(asked, "В Н И М А Н И Е ! Массовая операция будет выполнена над 501 объектами слоя! Вы уверены?");
    EXPECT_TRUE(noFocused);
    // Nothing ran: the page, the objects and the undo list are as they were.
    EXPECT_EQ(form.Page(), TMassOperationsForm::DeleteShapePage);
    // The strong question has its own form, so the ordinary prompter has seen nothing.
    EXPECT_TRUE(prompter_.prompter->asked.empty());
    EXPECT_EQ(LayerObjects(layer_).size(), 3u);
    EXPECT_EQ(Db().UndoManager().GetCount(), 0);
}

// The three objects cover the possible uses of "Граница": alone, together with "Дорога", and not
// at all. Both operations count the first two and skip the third.
TEST_F(MassOperationsServerTest, DeletingTheOnlyStyleDeletesAndReplacingByItselfCountsEveryUser) {
    const std::string onlyBorder = MakeSquare(border_, 0);
    const std::string both = MakeObject(layer_, {{border_, {{2, 0}, {3, 0}, {3, 1}}}, {road_, {{2, 2}, {3, 2}, {3, 3}}}});
    const std::string onlyRoad = MakeSquare(road_, 4);
    OpenView(layer_);
    Select({onlyBorder, both, onlyRoad});
    TMassOperationsForm form;
    form.Bind(view_, &selection_);

    // Replacing "Граница" by itself: both objects that use it count.
    form.ChooseScope(2);
    form.ChooseOperation(TMassOperationsForm::ChangeStylePage);
    StyleItem(form.ChangeStyleList, "Граница")->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(form.ExecuteButton->isHidden()); // no target yet
    // The second condition for running is now met: a source style is checked and a target is
    // chosen. The target may be the source itself.
    form.TargetStyleBox->setCurrentIndex(form.TargetStyleBox->findText(QString::fromStdString("Граница")));
    EXPECT_FALSE(form.ExecuteButton->isHidden());
    form.ExecuteClick();
    EXPECT_EQ(form.LastCount(), 2);
    EXPECT_EQ(form.Page(), TMassOperationsForm::SourceScopePage);
    // A finished run returns to the first page and clears the scope, so the second operation below
    // starts by choosing it again.
    EXPECT_EQ(form.Scope(), 0);
    // The shapes are as they were: the commit leaves no undo step.
    EXPECT_EQ(Db().UndoManager().GetCount(), 0);

    // Deleting the shapes of "Граница": the object that had only them goes.
    form.ChooseScope(2);
    form.ChooseOperation(TMassOperationsForm::DeleteShapePage);
    StyleItem(form.DeleteStyleList, "Граница")->setCheckState(0, Qt::Checked);
    form.ExecuteClick();
    EXPECT_EQ(form.LastCount(), 2);
    // The object with both styles loses one shape and stays, while the one that had only "Граница"
    // is removed. Two of three objects remain.
    EXPECT_EQ(LayerObjects(layer_).size(), 2u);
    EXPECT_FALSE(Db().MapObjects().ObjectExists(onlyBorder));
    EXPECT_EQ(StyleNamesOf(both), std::vector<std::string>{"Дорога"});
    EXPECT_EQ(StyleNamesOf(onlyRoad), std::vector<std::string>{"Дорога"});
    // The single undo step comes from the deletion, as the replacement before it changed no shape.
    EXPECT_EQ(Db().UndoManager().GetCount(), 1);
    EXPECT_EQ(Db().UndoManager().GetLastCaption(), "Массовое удаление форм");
    EXPECT_EQ(Reports(), (std::vector<std::string>{"Процесс завершен. Изменено 2 объектов.",
                                                   "Процесс завершен. Изменено 2 объектов."}));
}

// The empty target ID is refused by Prepare, before any object is touched.
TEST_F(MassOperationsServerTest, ReplacementWithoutTargetIsRefused) {
    TChangeStyleOperation operation;
    EXPECT_EQ(MessageOf<Exception>([&] { operation.Prepare(Source(false), "Массовая замена стиля", "", {border_->ID()}); }),
              "Не выделен стиль замены");
}

// A portion is committed once it has more than 1000 changes, so after 1001 and 2002 objects. An
// error later on costs only the changes since the last commit.
TEST_F(MassOperationsServerTest, PortionsOfMoreThan1000CommitOneUndoStepEach) {
    const std::vector<std::string> ids = MakeArcObjects(Db(), layer_, border_, 2500);
    // A selection with an unknown object at index 2100: "Нет" there ends the
    // run and rolls back only the third portion.
    std::vector<std::string> withBad(ids.begin(), ids.begin() + 2100);
    withBad.push_back("0009FFFFFFFF");
    withBad.insert(withBad.end(), ids.begin() + 2100, ids.end());
    Select(withBad);
    // The question about the unknown object is answered "Нет", which ends the run with an
    // exception.
    prompter_.prompter->answers = {IDNO};
    {
        // The inner block destroys the operation before IsMassOperation is checked, so the
        // database must have left that mode although the run failed.
        TChangeStyleOperation operation;
        operation.Prepare(Source(true), "Массовая замена стиля", road_->ID(), {border_->ID()});
        EXPECT_ANY_THROW(operation.Execute());
        // The count includes the 98 objects changed after the second commit and then rolled back,
        // so it is greater than the 2002 that were kept.
        EXPECT_EQ(operation.ChangedCount(), 2100);
    }
    EXPECT_FALSE(Db().IsMassOperation());
    ASSERT_EQ(prompter_.prompter->asked.size(), 1u);
    EXPECT_EQ(prompter_.prompter->asked[0].caption, "Массовые операции");
    EXPECT_EQ(prompter_.prompter->asked[0].flags, MB_YESNO | MB_ICONERROR);
    EXPECT_TRUE(prompter_.prompter->asked[0].text.ends_with("\r\nПродолжить выполнение?"));
    EXPECT_EQ(Db().UndoManager().GetCount(), 2);
    // The cache is dropped so that the styles are read from the database and show what was really
    // committed.
    Db().MapObjects().DropCache();
    // Index 2001 is the 2002nd object and the last one committed. Index 2002 was the first of the
    // portion rolled back, so it still has its old style.
    EXPECT_EQ(StyleNamesOf(ids[2001]), std::vector<std::string>{"Дорога"});
    EXPECT_EQ(StyleNamesOf(ids[2002]), std::vector<std::string>{"Граница"});
    EXPECT_EQ(StyleNamesOf(ids[2099]), std::vector<std::string>{"Граница"});

    // Every object of the layer: 2500 changed, commits after the 1001st, the
    // 2002nd and at the end.
    host_ = {};
    TChangeStyleOperation operation;
    // Both styles are given as sources because the first run left 2002 objects with "Дорога" and
    // 498 with "Граница". Together they make all 2500 change.
    operation.Prepare(Source(false), "Массовая замена стиля", label_->ID(), {border_->ID(), road_->ID()});
    operation.Execute();
    EXPECT_EQ(operation.ChangedCount(), 2500);
    EXPECT_EQ(Db().UndoManager().GetCount(), 2 + 3);
    EXPECT_EQ(Db().UndoManager().GetLastCaption(), "Массовая замена стиля");
    EXPECT_EQ(host_.Steps, 2500);
    // The host gets a step for every object but a text only for every hundredth, starting with the
    // first: 1, 101 and so on up to 2401, which makes 25.
    ASSERT_EQ(host_.Texts.size(), 25u);
    EXPECT_EQ(host_.Texts[0], "1 / 2500");
    EXPECT_EQ(host_.Texts[24], "2401 / 2500");
    EXPECT_TRUE(host_.Ended);
    Db().MapObjects().DropCache();
    EXPECT_EQ(StyleNamesOf(ids[0]), std::vector<std::string>{"Подпись"});
    EXPECT_EQ(StyleNamesOf(ids[2499]), std::vector<std::string>{"Подпись"});
}

// The refusal comes from Prepare, so an operation without rights never starts. Replacing needs the
// rights on the source style just as deleting does, and each operation has its own message.
TEST_F(MassOperationsServerTest, MissingStyleRightsRefuseTheRun) {
    PetrovRights(border_->ID(), 0, 128 | zeaoStyleDeleteShape);
    TSemTablesSession petrov;
    OpenPetrov(petrov);
    TMassOperationSource source = Source(false, PetrovLayer(petrov));
    // Layer and database must come from the same session, so the administrator's database in the
    // source is replaced along with the layer.
    source.Database = &petrov.Db;
    TChangeStyleOperation change;
    EXPECT_EQ(MessageOf<Exception>([&] { change.Prepare(source, "Массовая замена стиля", road_->ID(), {border_->ID()}); }),
              "Ошибка замены стиля контуров: у Вас не прав на выполнение этой операции.");
    TDeleteShapeOperation remove;
    EXPECT_EQ(MessageOf<Exception>([&] { remove.Prepare(source, "Массовое удаление форм", "", {border_->ID()}); }),
              "Ошибка удаления контуров: у Вас не прав на выполнение этой операции.");
}

// ---- setters

struct TRecordedUpdate {
    // One call of UpdateObject: the object and the tables its attribute changes were for.
    std::string ID;
    std::vector<std::string> Tables;
};

// Stands in for the operation's transaction and notes the updates without passing them on, so
// nothing reaches the database through it.
class TRecordingTransaction final : public TNullDataTransaction {
public:
    std::vector<TRecordedUpdate> Updates;
    void UpdateObject(const std::string& id, const TShapeList*, const TSemDataChangeRequestList* sem,
                      const TStringList*, uint8_t) override {
        TRecordedUpdate update{id, {}};
        // The request list may be null when an update has no attribute changes; the table list
        // then stays empty. The names keep the order of the requests.
        for (int i = 0; sem && i < sem->Count(); ++i) update.Tables.push_back(sem->GetItem(i)->Table->Name);
        Updates.push_back(update);
    }
};

// Adds two tables of one row per object to the layer. Tests set up setters for their fields, run
// them through an operation and read the stored values back.
class MassSetFieldsServerTest : public MassOperationsServerTest {
protected:
    // The order of creation matters to the tests: "Измерения" comes first in the wizard's tree and
    // in the groups. Its fields follow the order given here, with NOMER third after ID is left
    // out.
    MassSetFieldsServerTest() {
        MakeSemTablesTable(s_.Client(), "IZMERENIYA",
                           {{"ID", "String", 12}, {"PLOSHAD", "Float"}, {"PERIMETR", "Float"}, {"NOMER", "Integer"}});
        measures_ = Db().CreateSemTable(layer_->ID(), "Измерения", "IZMERENIYA", SemLinkOneToOne);
        MakeSemTablesTable(s_.Client(), "PRIMECHANIYA", {{"ID", "String", 12}, {"TEKST", "String", 40}});
        notes_ = Db().CreateSemTable(layer_->ID(), "Примечания", "PRIMECHANIYA", SemLinkOneToOne);
    }

    // Reads the field from the table itself through the client, so a check sees what the operation
    // stored.
    Variant Value(TSemTable* table, const std::string& field, const std::string& id) {
        return s_.Client().GetObjectFieldValue(table->TableName, field, "", id);
    }

    // The field's type is taken from the table, so the setter knows what its value has to be
    // converted to.
    std::unique_ptr<TSetField> Setter(int32_t kind, TSemTable* table, const std::string& field) {
        return CreateSetField(kind, table, field, field, table->GetFieldInfo(field).FieldType);
    }

    TSemTable* measures_ = nullptr;
    TSemTable* notes_ = nullptr;
};

TEST_F(MassSetFieldsServerTest, NullFillCountsEveryObject) {
    TSemDataChangeRequestList sem;
    // One request list serves for both objects, so they start with the same text. Without a value
    // to begin with, the nulls at the end would prove nothing.
    sem.AddUpdate(notes_, "", {"TEKST"}, {Variant("было")}, {notes_->GetFieldInfo("TEKST").FieldType});
    const std::string a = MakeObject(layer_, {{border_, {{0, 0}, {1, 0}, {1, 1}}}}, &sem);
    const std::string b = MakeObject(layer_, {{border_, {{2, 0}, {3, 0}, {3, 1}}}}, &sem);
    ASSERT_EQ(Value(notes_, "TEKST", a).AsString(), "было");
    const std::unique_ptr<TSetField> empty = Setter(sfkEmpty, notes_, "TEKST");
    EXPECT_EQ(empty->Description, "Выделенное поле будет заполнено пустыми значениями");
    TMassSemOperation operation;
    // The operation is given plain pointers. The test owns the setters and must keep them alive
    // until Execute has finished.
    operation.Prepare(Source(false), "Изменение семантики объектов", {empty.get()});
    operation.Execute();
    EXPECT_EQ(operation.ChangedCount(), 2);
    EXPECT_TRUE(Value(notes_, "TEKST", a).IsNull());
    EXPECT_TRUE(Value(notes_, "TEKST", b).IsNull());
    EXPECT_EQ(Db().UndoManager().GetLastCaption(), "Изменение семантики объектов");
}

// The setter accepts the text without complaint; the conversion fails only when a row is written.
// The error therefore comes up for each object, and "Да" skips that object without counting it.
TEST_F(MassSetFieldsServerTest, IntegerFromTextThatIsNoNumberAsksForEachObject) {
    MakeSquare(border_, 0);
    MakeSquare(border_, 2);
    auto setter = Setter(sfkValue, measures_, "NOMER");
    // The cast holds because a setter of kind sfkValue is a TSetFieldValue. The second argument is
    // the text shown in the description.
    static_cast<TSetFieldValue&>(*setter).SetValue(Variant("много"), "много");
    EXPECT_EQ(setter->Description, "Выделенное поле будет заполнено значением: 'много'");
    // Two objects mean two questions, and each of them uses up one answer.
    prompter_.prompter->answers = {IDYES, IDYES};
    TMassSemOperation operation;
    operation.Prepare(Source(false), "Изменение семантики объектов", {setter.get()});
    operation.Execute();
    EXPECT_EQ(operation.ChangedCount(), 0);
    ASSERT_EQ(prompter_.prompter->asked.size(), 2u);
    for (const PromptRecord& record : prompter_.prompter->asked) {
        EXPECT_TRUE(record.text.ends_with("\r\nПродолжить выполнение?")) << record.text;
        EXPECT_EQ(record.caption, "Массовые операции");
    }
}

// Only shapes whose style defines geometry are measured; the label square alone would add 10000 to
// the area. An exact half is rounded to the even neighbour.
TEST_F(MassSetFieldsServerTest, AreaAndPerimeterOfGeometryStylesRoundedHalfToEven) {
    // A half circle of radius 1 (its arc and the diameter) with a large
    // square of a style that does not define geometry; a 1 x 0.25 rectangle.
    const std::string arc = MakeObject(
        layer_, {{border_, {{0, 0}, {2, 0}}, 1.0}, {label_, {{-50, -50}, {50, -50}, {50, 50}, {-50, 50}}}});
    const std::string rect = MakeObject(layer_, {{road_, {{10, 0}, {11, 0}, {11, 0.25}, {10, 0.25}}}});
    struct TCase {
        int32_t Kind;
        int32_t Decimals;
        std::string Field;
        double Arc;
        double Rect;
    };
    // The half circle has area π/2, about 1.5708, and perimeter π + 2, about 5.1416. The rectangle
    // has area 0.25 and perimeter 2.5, both exact in binary, so they really fall on the half when
    // rounded to one and to no decimals.
    const TCase cases[] = {
        {sfkSquare, 2, "PLOSHAD", 1.57, 0.25},
        {sfkSquare, 1, "PLOSHAD", 1.6, 0.2},     // 0.25 to the even 0.2
        {sfkPerimeter, 3, "PERIMETR", 5.142, 2.5},
        {sfkPerimeter, 0, "PERIMETR", 5, 2},     // 2.5 to the even 2
    };
    for (const TCase& c : cases) {
        auto setter = Setter(c.Kind, measures_, c.Field);
        auto& floatSetter = static_cast<TSetFloatValue&>(*setter);
        // A new setter starts with four decimals. This is checked before the case sets its own
        // number.
        EXPECT_EQ(floatSetter.Decimals, 4);
        floatSetter.SetDecimals(c.Decimals);
        TMassSemOperation operation;
        operation.Prepare(Source(false), "Изменение семантики объектов", {setter.get()});
        operation.Execute();
        // Both objects are written in every run, and a later case overwrites the field of an
        // earlier one, so the values are read at once.
        EXPECT_DOUBLE_EQ(Value(measures_, c.Field, arc).AsDouble(), c.Arc) << c.Field << " " << c.Decimals;
        EXPECT_DOUBLE_EQ(Value(measures_, c.Field, rect).AsDouble(), c.Rect) << c.Field << " " << c.Decimals;
    }
    EXPECT_EQ(Setter(sfkSquare, measures_, "PLOSHAD")->Description,
              "Выделенное поле будет заполнено площадью объекта, с точностью до 4 знака(ов) после запятой");
    EXPECT_DOUBLE_EQ(RoundHalfEven(std::numbers::pi / 2, 2), 1.57);
}

// Setters are grouped by table so that an object is updated once, whatever the number of fields.
// Otherwise one object would need several updates within the same run.
TEST_F(MassSetFieldsServerTest, AnObjectWithTwoTablesGetsOneUpdate) {
    const std::string id = MakeSquare(border_, 0);
    Select({id});
    auto first = Setter(sfkEmpty, measures_, "NOMER");
    auto second = Setter(sfkEmpty, notes_, "TEKST");
    auto third = Setter(sfkSquare, measures_, "PLOSHAD");
    TMassSemOperation operation;
    // The setter for the notes stands between the two for the measures on purpose: NOMER and
    // PLOSHAD must still end up in one group, in the order given.
    operation.Prepare(Source(true), "Изменение семантики объектов", {first.get(), second.get(), third.get()});
    ASSERT_EQ(operation.Groups().size(), 2u);
    EXPECT_EQ(operation.Groups()[0].FieldNames, (TStringDynArray{"NOMER", "PLOSHAD"}));
    const ComPtr<TRecordingTransaction> recorder(new TRecordingTransaction);
    // The recorder replaces the transaction after Prepare and before Execute. The test holds its
    // own reference, so the records can still be read after the run.
    operation.SetTransaction(recorder);
    operation.Execute();
    ASSERT_EQ(recorder->Updates.size(), 1u);
    EXPECT_EQ(recorder->Updates[0].ID, id);
    EXPECT_EQ(recorder->Updates[0].Tables, (std::vector<std::string>{"Измерения", "Примечания"}));
}

// The rights on the classes below the area are granted broadly, while the entry on the one table
// denies. The denial must win for that table and leave the other one editable.
TEST_F(MassSetFieldsServerTest, WithoutTheRightOnATableItsKindStays) {
    PetrovRights(measures_->ID(), 0, 32);
    for (const char* classID : {"PROJECT", "VECTMAP", "LAYER", "STYLE", "SEMTABLE"})
        PetrovRights(area_->ID(), 0x7FFF, 0, classID);
    // The entries are written before he logs on, so his session starts out with them.
    TSemTablesSession petrov;
    OpenPetrov(petrov);
    TProjectView view;
    view.SetDatabase(&petrov.Db);
    view.SetProjectID(project_->ID());
    // The form works on the active layer of the view it is bound to, so the view is built on his
    // database and not on the fixture's.
    view.SetActiveLayerView(view.FindLayerView(layer_->ID()));
    TMassOperationsForm form;
    form.Bind(view, &selection_);
    form.ChooseScope(1);
    form.ChooseOperation(TMassOperationsForm::SemDataPage);
    QTreeWidgetItem* nomer = form.FieldsTree->topLevelItem(0)->child(2);
    form.FieldsTree->setCurrentItem(nomer);
    // Selecting the row is an attempt to change the kind. Without the right, the setter stays as
    // it was, the list goes back to the old row and a single message explains why.
    form.KindList->setCurrentRow(sfkEmpty);
    EXPECT_EQ(form.SetterOf(nomer)->Kind, sfkUnchanged);
    EXPECT_EQ(form.KindList->currentRow(), sfkUnchanged);
    ASSERT_EQ(prompter_.prompter->asked.size(), 1u);
    EXPECT_EQ(prompter_.prompter->asked[0].text,
              "У Вас нет прав на изменение семантических данных таблицы \"Измерения\"");
    // The other table may be filled.
    QTreeWidgetItem* text = form.FieldsTree->topLevelItem(1)->child(0);
    form.FieldsTree->setCurrentItem(text);
    // No further question is expected here: the right is judged per table, not for the whole page.
    form.KindList->setCurrentRow(sfkEmpty);
    EXPECT_EQ(form.SetterOf(text)->Kind, sfkEmpty);
}

// The user picks a text from the book, but the key behind it is stored. 'Сенокос' appears in the
// description, and 2 is what the field receives.
TEST_F(MassSetFieldsServerTest, AReferenceBookFieldTakesItsValueFromTheBook) {
    MakeSemTablesTable(s_.Client(), "VIDY", {{"CODE", "Integer"}, {"NAME", "String", 40}});
    InsertSemTablesRows(s_.Client(), "VIDY", {"CODE", "NAME"},
                        {{Variant(1), Variant("Пашня")}, {Variant(2), Variant("Сенокос")}, {Variant(3), Variant("Лес")}});
    TRefBook* book = Db().CreateRefBook("Виды", "VIDY", false);
    TFieldInfo& nomer = measures_->GetFieldInfo("NOMER");
    nomer.RefBookID = book->ID();
    nomer.KeyField = "CODE";
    nomer.DisplayFields = {"NAME"};
    // The link to the book is complete and saved before the setter is made, as Configure decides
    // by it which form to show.
    measures_->Save();
    const std::string id = MakeSquare(border_, 0);
    auto setter = Setter(sfkValue, measures_, "NOMER");
    // The handler is set up before Configure opens the form. One press of Down in the filter leads
    // to 'Сенокос', the second row inserted.
    WhenFormModal<TRefBookValueForm>([](TRefBookValueForm& form) {
        QTest::keyClick(form.Filter, Qt::Key_Down);
        QTest::mouseClick(form.Ok, Qt::LeftButton);
    });
    ASSERT_TRUE(setter->Configure());
    EXPECT_EQ(setter->Description, "Выделенное поле будет заполнено значением: 'Сенокос'");
    TMassSemOperation operation;
    operation.Prepare(Source(false), "Изменение семантики объектов", {setter.get()});
    operation.Execute();
    EXPECT_EQ(Value(measures_, "NOMER", id).AsInteger(), 2);
}

// Answers the input box from a list and records the prompts.
class TInputBoxServices final : public TUIServices {
public:
    // Each call of InputBox takes the first entry: whether the box is confirmed, and the text
    // typed. With no entry left the box counts as cancelled.
    std::vector<std::pair<bool, std::string>> Answers;
    std::vector<std::string> Asked;
    bool InputBox(HWND, const std::string& prompt, const std::string& caption, std::string& value) override {
        Asked.push_back(caption + "|" + prompt + "|" + value);
        if (Answers.empty()) return false;
        // The entry is copied, not referenced, because the erase below would leave a reference
        // pointing at something else.
        const auto [ok, text] = Answers.front();
        Answers.erase(Answers.begin());
        // A cancelled box leaves the caller's value as it was.
        if (ok) value = text;
        return ok;
    }
};

TEST_F(MassSetFieldsServerTest, WizardPageChoosesKindsAndTheirSettings) {
    MakeSquare(border_, 0);
    OpenView(layer_);
    // The test keeps its own pointer to the services, so answers can be added and prompts read
    // while the form uses them.
    const auto services = std::make_shared<TInputBoxServices>();
    const auto previous = SetUIServices(services);
    TMassOperationsForm form;
    form.Bind(view_, &selection_);
    form.ChooseScope(1);
    form.ChooseOperation(TMassOperationsForm::SemDataPage);
    ASSERT_EQ(form.FieldsTree->topLevelItemCount(), 2);
    QTreeWidgetItem* tableNode = form.FieldsTree->topLevelItem(0);
    EXPECT_EQ(tableNode->text(0).toStdString(), "Измерения");
    ASSERT_EQ(tableNode->childCount(), 3); // ID is left out
    // A table node has no field to fill, so the page shows its hint and nothing can be run yet.
    form.FieldsTree->setCurrentItem(tableNode);
    EXPECT_FALSE(form.NoFieldPanel->isHidden());
    EXPECT_TRUE(form.ExecuteButton->isHidden());
    QTreeWidgetItem* nomer = tableNode->child(2);
    form.FieldsTree->setCurrentItem(nomer);
    EXPECT_TRUE(form.NoFieldPanel->isHidden());
    EXPECT_EQ(form.DescriptionLabel->text().toStdString(), "Значение выделенного поля не будет изменяться");

    // "Заданное значение..." cancelled: the choice stays.
    services->Answers = {{false, ""}, {true, "7"}};
    form.KindList->setCurrentRow(sfkValue);
    EXPECT_EQ(form.SetterOf(nomer)->Kind, sfkUnchanged);
    EXPECT_EQ(form.KindList->currentRow(), sfkUnchanged);
    // The second prompt again starts with an empty value, so the cancelled try has left nothing
    // behind.
    form.ChooseKind(sfkValue);
    EXPECT_EQ(services->Asked, (std::vector<std::string>{"Заполнение значением|Введите значение:|",
                                                         "Заполнение значением|Введите значение:|"}));
    EXPECT_EQ(form.SetterOf(nomer)->Kind, sfkValue);
    EXPECT_EQ(form.DescriptionLabel->text().toStdString(), "Выделенное поле будет заполнено значением: '7'");
    EXPECT_FALSE(form.ExecuteButton->isHidden());

    // The area's precision through its dialog.
    QTreeWidgetItem* area = tableNode->child(0);
    form.FieldsTree->setCurrentItem(area);
    form.ChooseKind(sfkSquare);
    EXPECT_TRUE(form.SettingsButton->isEnabled());
    std::vector<std::string> entries;
    int preselected = -1;
    // The position in the list equals the number of decimals, from 0 to 8. The default 4 is
    // therefore preselected, and choosing index 1 gives one decimal.
    WhenFormModal<TFloatPrecisionForm>([&](TFloatPrecisionForm& dialog) {
        for (int i = 0; i < dialog.DecimalsBox->count(); ++i) entries.push_back(dialog.DecimalsBox->itemText(i).toStdString());
        preselected = dialog.DecimalsBox->currentIndex();
        dialog.DecimalsBox->setCurrentIndex(1);
        dialog.OkButton->click();
    });
    form.ConfigureSetter();
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[0], "0.");
    EXPECT_EQ(entries[8], "0.00000000");
    EXPECT_EQ(preselected, 4);
    EXPECT_EQ(static_cast<TSetFloatValue*>(form.SetterOf(area))->Decimals, 1);
    EXPECT_EQ(form.DescriptionLabel->text().toStdString(),
              "Выделенное поле будет заполнено площадью объекта, с точностью до 1 знака(ов) после запятой");

    // The run: every object counts, the report always shows.
    WhenFormModal<TStrongWarningForm>([](TStrongWarningForm& warning) { warning.YesButton->click(); });
    form.ExecuteClick();
    // Two setters work on the one object, yet it counts once.
    EXPECT_EQ(form.LastCount(), 1);
    ASSERT_FALSE(prompter_.prompter->asked.empty());
    EXPECT_EQ(prompter_.prompter->asked.back().text, "Процесс завершен. Изменено 1 объектов.");
    const std::string id = LayerObjects(layer_).at(0);
    // The text typed into the box arrives as a number because the field is an integer.
    EXPECT_EQ(Value(measures_, "NOMER", id).AsInteger(), 7);
    EXPECT_DOUBLE_EQ(Value(measures_, "PLOSHAD", id).AsDouble(), 1.0);
    // The services are global, so the previous ones are put back before the next test.
    SetUIServices(previous);
}

} // namespace
} // namespace korvo::test
