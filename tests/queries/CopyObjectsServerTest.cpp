// Copying objects into another layer against the built KorvoServer: the
// pairs made by name, the wizard's copy pages and their order, the copy of
// shapes and attribute rows, both deletion rules and a missing new ID.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>

#include "model/SemDataChangeRequests.h"
#include "queries/MassOperationsForms.h"
#include "queries/MassOperationsTestSupport.h"
#include "support/MessageOf.h"

namespace korvo::test {
namespace {

// Sets up a source layer with three objects and several possible target layers, then copies
// objects either through the wizard form or with TCopyObjectsOperation alone. Pair lists are built
// from both layers first: styles are matched by name and fields by table and caption. Prepare
// takes these lists together with a deletion rule, and Execute makes the copies and removes source
// objects as the rule allows. The results are read back from the server with LayerObjects,
// CopyNamed and Values.
class CopyObjectsServerTest : public TMassOperationsFixture {
protected:
    CopyObjectsServerTest() {
        TSemDataClient& client = s_.Client();
        // The source layer's tables.
        MakeSemTablesTable(client, "SVOISTVA", {{"ID", "String", 12}, {"NAME", "String", 40}, {"KOD", "Integer"}});
        props_ = Db().CreateSemTable(layer_->ID(), "Свойства", "SVOISTVA", SemLinkOneToOne);
        // The caption is what pairs this field with the target's NAIM; KOD gets no caption and
        // pairs under its own name.
        props_->GetFieldInfo("NAME").Caption = "Наименование";
        props_->Save();
        MakeSemTablesTable(client, "ZAMETKI", {{"ID", "String", 12}, {"SIMID", "String", 12}, {"TXT", "String", 40}},
                           SemLinkOneToMany);
        notes_ = Db().CreateSemTable(layer_->ID(), "Заметки", "ZAMETKI", SemLinkOneToMany);
        // The target layer: styles named in other case, a table paired by
        // display name, one by field name and two without sources.
        target_ = Db().CreateLayer(map_->ID(), "Цель", 0, 1e9);
        // The target names differ from the source names in case alone, and nothing corresponds to
        // "Подпись", so shapes of that style have nowhere to go.
        MakeStyle(target_, "граница", zestDefineGeometry);
        MakeStyle(target_, "ДОРОГА", zestDefineGeometry);
        MakeSemTablesTable(client, "SVOISTVA2", {{"ID", "String", 12}, {"NAIM", "String", 40}, {"KOD", "Integer"}});
        TSemTable* props2 = Db().CreateSemTable(target_->ID(), "Свойства", "SVOISTVA2", SemLinkOneToOne);
        // Same caption as NAME in the source table, so the two fields pair although their names
        // differ.
        props2->GetFieldInfo("NAIM").Caption = "Наименование";
        props2->Save();
        MakeSemTablesTable(client, "PUSTAYA", {{"ID", "String", 12}, {"X", "Integer"}});
        Db().CreateSemTable(target_->ID(), "Пустая", "PUSTAYA", SemLinkOneToOne);
        MakeSemTablesTable(client, "ZAMETKI2", {{"ID", "String", 12}, {"SIMID", "String", 12}, {"TXT", "String", 40}},
                           SemLinkOneToMany);
        Db().CreateSemTable(target_->ID(), "Заметки", "ZAMETKI2", SemLinkOneToMany);
        MakeSemTablesTable(client, "ZHURNAL", {{"ID", "String", 12}, {"SIMID", "String", 12}, {"Y", "Integer"}},
                           SemLinkOneToMany);
        Db().CreateSemTable(target_->ID(), "Журнал", "ZHURNAL", SemLinkOneToMany);
        // A layer with one style and no tables, one without styles, one outside the project.
        other_ = Db().CreateLayer(map_->ID(), "Другой", 0, 1e9);
        // Matches one of the three source styles, which leaves a single style pair and no field
        // pairs for this target.
        MakeStyle(other_, "Граница", zestDefineGeometry);
        Db().CreateLayer(map_->ID(), "Голый", 0, 1e9);
        // This map is in the same area but is never added to the project, so its layer tests the
        // project filter of the target tree.
        TVectMap* outside = Db().CreateVectMap(area_->ID(), "Вторая карта", 0, 1e9);
        MakeStyle(Db().CreateLayer(outside->ID(), "Внешний", 0, 1e9), "Граница", zestDefineGeometry);

        // o1: a "Граница" shape, its properties and two notes; o2: "Граница"
        // and "Подпись" shapes and properties; o3: a "Подпись" shape.
        o1_ = MakeObject(layer_, {{border_, {{0, 0}, {1, 0}, {1, 1}}}}, &Rows("Первый", 1, {"a", "b"}).List);
        o2_ = MakeObject(layer_, {{border_, {{2, 0}, {3, 0}, {3, 1}}}, {label_, {{2, 2}, {3, 2}, {3, 3}}}},
                         &Rows("Второй", 2, {}).List);
        // Made without attribute rows, and its sole style has no partner in the target, so nothing
        // of it can be copied.
        o3_ = MakeObject(layer_, {{label_, {{4, 0}, {5, 0}, {5, 1}}}});
    }

    struct TRows {
        TSemDataChangeRequestList List;
    };
    // Builds the inserts for one object: one row of properties and one row for each note, so an
    // empty notes list adds none.
    TRows& Rows(const std::string& name, int kod, const std::vector<std::string>& notes) {
        // Replacing rows_ destroys the list of the previous call, and pointers to that list die
        // with it.
        rows_ = std::make_unique<TRows>();
        // The types come from the field descriptions in the same order as the names and values;
        // the three lists must stay parallel.
        rows_->List.AddInsert(props_, "", {"NAME", "KOD"}, {Variant(name), Variant(kod)},
                              {props_->GetFieldInfo("NAME").FieldType, props_->GetFieldInfo("KOD").FieldType});
        for (const std::string& note : notes)
            rows_->List.AddInsert(notes_, "", {"TXT"}, {Variant(note)}, {notes_->GetFieldInfo("TXT").FieldType});
        return *rows_;
    }

    // oneToMany has to fit the table: false for the property tables, true for the notes and the
    // journal.
    TVariantDynArray Values(const std::string& id, const std::string& table, bool oneToMany, const std::string& field) {
        return s_.Client().GetObjectFieldValues(id, table, oneToMany, field);
    }

    // The copy in the target layer whose "NAIM" is name.
    std::string CopyNamed(const std::string& name) {
        // A copy gets a new ID, so it has to be found by its content. An empty result means that
        // no copy carries the name.
        for (const std::string& id : LayerObjects(target_)) {
            const TVariantDynArray names = Values(id, "SVOISTVA2", false, "NAIM");
            // A table without a value for the object may give no row or a null, so both are ruled
            // out before the text is read.
            if (names.size() == 1 && !names[0].IsNull() && names[0].AsString() == name) return id;
        }
        return {};
    }

    // Searches the whole tree for an exact text and takes the first hit; null stands for an absent
    // node, which the project filter test relies on.
    static QTreeWidgetItem* Node(QTreeWidget* tree, const std::string& text) {
        const auto found = tree->findItems(QString::fromStdString(text), Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }

    // Reads just the number of rows asked for; a grid with more rows would go unnoticed, so the
    // tests check the row or pair count separately.
    std::vector<std::string> Column(const TConvertGrid& grid, int rows, int column) {
        std::vector<std::string> texts;
        for (int r = 0; r < rows; ++r) texts.push_back(grid.CellText(r, column));
        return texts;
    }

    TSemTable* props_ = nullptr;
    TSemTable* notes_ = nullptr;
    TLayer* target_ = nullptr;
    TLayer* other_ = nullptr;
    std::string o1_, o2_, o3_;
    // Owns the list last handed out by Rows.
    std::unique_ptr<TRows> rows_;
};

TEST_F(CopyObjectsServerTest, WizardPairsByNameAndCopiesDeletingWhenAllShapesCopied) {
    OpenView(layer_);
    Select({o1_, o2_, o3_});
    TMassOperationsForm form;
    form.Bind(view_, &selection_);
    form.ChooseScope(2);
    form.ChooseOperation(TMassOperationsForm::CopyObjectsTargetLayerPage);
    EXPECT_EQ(form.PageCaption->text().toStdString(), "Копирование объектов -  целевой слой");
    EXPECT_EQ(form.ExecuteButton->text().toStdString(), "Далее >");
    // A target must be current in the tree before the wizard lets the user go on to the styles.
    form.CopyToLayers->setCurrentItem(Node(form.CopyToLayers, "Цель"));
    EXPECT_TRUE(form.ExecuteButton->isEnabled());
    form.ExecuteClick();
    ASSERT_EQ(form.Page(), TMassOperationsForm::CopyObjectsStylesSettingsPage);

    // Column 0 lists the source styles and column 1 the target style chosen for each.
    EXPECT_EQ(Column(*form.ConvertStylesGrid, 3, 0), (std::vector<std::string>{"Граница", "Дорога", "Подпись"}));
    EXPECT_EQ(Column(*form.ConvertStylesGrid, 3, 1),
              (std::vector<std::string>{"граница", "ДОРОГА", "< не копировать >"}));
    EXPECT_EQ(form.ConvertStylesGrid->rowCount(), 3);
    ASSERT_EQ(form.ConvertFields().Count(), 5);
    // Here the rows belong to the target: each of its data fields is listed with the source field
    // that fills it. The ID and SIMID columns are not offered. That gives one field each for the
    // journal, the notes and the empty table, and two for the properties: five.
    EXPECT_EQ(Column(*form.ConvertFieldsGrid, 5, 0),
              (std::vector<std::string>{"Журнал.Y", "Заметки.TXT", "Пустая.X", "Свойства.Наименование",
                                        "Свойства.KOD"}));
    EXPECT_EQ(Column(*form.ConvertFieldsGrid, 5, 1),
              (std::vector<std::string>{"< не заполнять >", "Заметки.TXT", "< не заполнять >",
                                        "Свойства.Наименование", "Свойства.KOD"}));
    form.ExecuteClick();
    EXPECT_EQ(form.Page(), TMassOperationsForm::CopyObjectsSemDataSettingsPage);
    form.ExecuteClick();
    EXPECT_EQ(form.Page(), TMassOperationsForm::CopyObjectsDeletionSettingsPage);
    // The last page changes the button from "Далее >" to "Выполнить", so the next click runs the
    // copy.
    EXPECT_EQ(form.ExecuteButton->text().toStdString(), "Выполнить");
    EXPECT_TRUE(form.CopyDeleteSrc[0]->isChecked());
    // Switches from the preselected rule to the one that deletes a source object only when all its
    // shapes were copied.
    form.CopyDeleteSrc[1]->setChecked(true);
    form.ExecuteClick();

    // o1_ and o2_ count as copied; o3_ has no shape with a target style.
    EXPECT_EQ(form.LastCount(), 2);
    ASSERT_FALSE(prompter_.prompter->asked.empty());
    EXPECT_EQ(prompter_.prompter->asked.back().text, "Процесс завершен. Скопировано 2 объектов.");
    EXPECT_EQ(Db().UndoManager().GetLastCaption(), "Массовое копирование объектов");
    // o1 lost nothing: copied and deleted; o2 lost its "Подпись" shape:
    // copied and kept; o3 lost every shape: neither copied nor deleted.
    EXPECT_EQ(LayerObjects(layer_), (std::vector<std::string>{o2_, o3_}));
    ASSERT_EQ(LayerObjects(target_).size(), 2u);
    const std::string first = CopyNamed("Первый"), second = CopyNamed("Второй");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(StyleNamesOf(first), std::vector<std::string>{"граница"});
    // One style, not two: the "Подпись" shape of o2_ was left behind.
    EXPECT_EQ(StyleNamesOf(second), std::vector<std::string>{"граница"});
    EXPECT_EQ(Values(first, "SVOISTVA2", false, "KOD"), TVariantDynArray{Variant(1)});
    const TVariantDynArray notes = Values(first, "ZAMETKI2", true, "TXT");
    ASSERT_EQ(notes.size(), 2u);
    // Joining the texts checks both notes and their order in one comparison.
    EXPECT_EQ(notes[0].AsString() + notes[1].AsString(), "ab");
    EXPECT_TRUE(Values(second, "ZAMETKI2", true, "TXT").empty());
    // Target tables without sources: one row of nulls (1:1), no rows (1:n).
    for (const std::string& id : {first, second}) {
        const TVariantDynArray empty = Values(id, "PUSTAYA", false, "X");
        ASSERT_EQ(empty.size(), 1u);
        EXPECT_TRUE(empty[0].IsNull());
        EXPECT_TRUE(Values(id, "ZHURNAL", true, "Y").empty());
    }
}

TEST_F(CopyObjectsServerTest, DeletingWhenAnyShapeCopiedAndAMissingNewID) {
    // The same pair lists as in the wizard, built without a form. The target styles must be ready
    // before the style pairs, and the source fields before the field pairs.
    TDstStyleInfoList targets;
    targets.Build(*target_);
    TConvertStyleList styles;
    styles.Build(*layer_, targets);
    TSrcFieldInfoList sources;
    sources.Build(*layer_);
    TConvertFieldList fields;
    fields.Build(*target_, sources);
    // One of the two shapes of o2_ can be copied and none of o3_, which separates the two objects
    // under the rule used below.
    Select({o2_, o3_});
    {
        TCopyObjectsOperation operation;
        operation.Prepare(Source(true), "Массовое копирование объектов", *target_, styles, fields, cdsAnyShapeCopied);
        // One assignment for each of the four target tables, including those without sources. Item
        // 3 is the properties table, whose fields carry their real names rather than captions.
        ASSERT_EQ(operation.Assign().Count(), 4);
        EXPECT_EQ(operation.Assign().Item(3).FieldNames, (TStringDynArray{"NAIM", "KOD"}));
        operation.Execute();
        EXPECT_EQ(operation.ChangedCount(), 1);
    }
    // Under this rule one copied shape is enough to delete o2_, although its other shape is lost.
    // o3_ had none copied and stays.
    EXPECT_EQ(LayerObjects(layer_), (std::vector<std::string>{o1_, o3_}));
    EXPECT_EQ(LayerObjects(target_).size(), 1u);

    // No ID for the new object: that object stops with the error.
    selection_.Clear(0);
    Select({o1_});
    // Answers the question whether to continue after the failed object.
    prompter_.prompter->answers = {IDYES};
    TCopyObjectsOperation operation;
    operation.Prepare(Source(true), "Массовое копирование объектов", *target_, styles, fields, cdsAllShapesCopied);
    // Replaced between Prepare and Execute, so the operation is fully set up and fails just when
    // it needs an ID.
    operation.GenerateID = [] { return std::string(); };
    operation.Execute();
    EXPECT_EQ(operation.ChangedCount(), 0);
    ASSERT_EQ(prompter_.prompter->asked.size(), 1u);
    EXPECT_EQ(prompter_.prompter->asked[0].text,
              std::string(CopyNoNewIDText) + "\r\nПродолжить выполнение?");
    // Still the single copy from the first run.
    EXPECT_EQ(LayerObjects(target_).size(), 1u);
    // o1_ would qualify for deletion, but without a copy it must stay, next to o3_.
    EXPECT_EQ(LayerObjects(layer_).size(), 2u);
}

TEST_F(CopyObjectsServerTest, TargetChoicePairsKeptOrRebuiltAndPageOrder) {
    OpenView(layer_);
    TMassOperationsForm form;
    form.Bind(view_, &selection_);
    // With nothing selected, this scope cannot be chosen.
    EXPECT_FALSE(form.SelectedObjectsButton->isEnabled());
    form.ChooseScope(1);
    form.ChooseOperation(TMassOperationsForm::CopyObjectsTargetLayerPage);
    EXPECT_EQ(Node(form.CopyToLayers, "Внешний"), nullptr);
    form.OnlyProjectLayersCheck->setChecked(false);
    EXPECT_NE(Node(form.CopyToLayers, "Внешний"), nullptr);
    form.OnlyProjectLayersCheck->setChecked(true);

    struct TRefusal {
        const char* Node;
        const char* Message;
    };
    // A map node, the source layer itself and a layer without styles: for each the click throws,
    // and the wizard must stay on the target page.
    for (const TRefusal& r : {TRefusal{"Карта", "Не выбран слой назначения"},
                              TRefusal{"Слой", "Слой назначения не должен совпадать с активным слоем"},
                              TRefusal{"Голый", "Слой назначения не содержит ни одного стиля"}}) {
        form.CopyToLayers->setCurrentItem(Node(form.CopyToLayers, r.Node));
        EXPECT_EQ(MessageOf<Exception>([&] { form.ExecuteClick(); }), r.Message);
        EXPECT_EQ(form.Page(), TMassOperationsForm::CopyObjectsTargetLayerPage);
    }
    form.CopyToLayers->setCurrentItem(Node(form.CopyToLayers, "Цель"));
    form.ExecuteClick();

    // Edits through the pick lists, by mouse and by key.
    std::vector<QStringList> offered;
    std::vector<int> preselected;
    // Scripted choices, one for each opening of a pick list: entry 0 for the style, then entry 1
    // for the field.
    std::vector<int> picks = {0, 1};
    // Stands in for the popup list. index comes in as the preselected entry and goes out as the
    // choice, and true accepts it. picks must hold an entry for every opening, since front() on an
    // empty vector is undefined.
    form.PickList = [&](const TRect&, const QStringList& items, int& index) {
        offered.push_back(items);
        preselected.push_back(index);
        index = picks.front();
        picks.erase(picks.begin());
        return true;
    };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TConvertGrid* styles = form.ConvertStylesGrid;
    // visualItemRect gives viewport coordinates, so the click has to be sent to the viewport and
    // not to the grid.
    QTest::mouseClick(styles->viewport(), Qt::LeftButton, {}, styles->visualItemRect(styles->item(1, 1)).center());
    EXPECT_EQ(styles->CellText(1, 1), "< не копировать >");
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0], (QStringList{"< не копировать >", "граница", "ДОРОГА"}));
    // "ДОРОГА", the current pair of the second row, stands at index 2 of the offered list; the
    // scripted choice 0 then removes the pair.
    EXPECT_EQ(preselected[0], 2);
    form.ExecuteClick();
    TConvertGrid* fields = form.ConvertFieldsGrid;
    fields->setFocus();
    // Row 0 is Журнал.Y, which has no source yet, so the list opens at 0; choice 1 fills it from
    // the notes.
    fields->setCurrentCell(0, 1);
    QTest::keyClick(fields, Qt::Key_Return);
    EXPECT_EQ(fields->CellText(0, 1), "Заметки.TXT");
    ASSERT_EQ(offered.size(), 2u);
    // The list offers text fields for an integer target as well, so the choice is not narrowed by
    // field type.
    EXPECT_EQ(offered[1], (QStringList{"< не заполнять >", "Заметки.TXT", "Свойства.Наименование", "Свойства.KOD"}));
    EXPECT_EQ(preselected[1], 0);

    // Back to the target page and the same layer again: the edits stay.
    form.GoBack();
    form.GoBack();
    EXPECT_EQ(form.Page(), TMassOperationsForm::CopyObjectsTargetLayerPage);
    EXPECT_EQ(form.CopyToLayers->currentItem()->text(0).toStdString(), "Цель");
    form.ExecuteClick();
    EXPECT_EQ(form.ConvertStylesGrid->CellText(1, 1), "< не копировать >");
    EXPECT_EQ(form.ConvertFieldsGrid->CellText(0, 1), "Заметки.TXT");

    // Another layer rebuilds the pairs; without field pairs the data page is skipped.
    form.GoBack();
    form.CopyToLayers->setCurrentItem(Node(form.CopyToLayers, "Другой"));
    form.ExecuteClick();
    EXPECT_EQ(form.CopyTarget(), other_);
    // "Другой" has a partner for "Граница" alone; the edits made for the previous target are gone.
    EXPECT_EQ(Column(*form.ConvertStylesGrid, 3, 1),
              (std::vector<std::string>{"Граница", "< не копировать >", "< не копировать >"}));
    // This target has no tables, hence no fields to fill.
    EXPECT_EQ(form.ConvertFields().Count(), 0);
    EXPECT_FALSE(form.ExecuteButton->isHidden());
    form.ExecuteClick();
    EXPECT_EQ(form.Page(), TMassOperationsForm::CopyObjectsDeletionSettingsPage);
    // Going back skips the data page too.
    form.GoBack();
    EXPECT_EQ(form.Page(), TMassOperationsForm::CopyObjectsStylesSettingsPage);
    // Without any style target "Далее >" hides.
    picks = {0};
    form.ChooseStyle(0);
    EXPECT_TRUE(form.ExecuteButton->isHidden());
    form.hide();
}

} // namespace
} // namespace korvo::test
