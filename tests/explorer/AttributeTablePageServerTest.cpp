// The attribute-table structure page against the built KorvoServer: the
// table's item in the explorer's tree, a new table's key fields and made
// name, the link kind, the field rules, the restructuring seen by a second
// client, the reference-book and index dialogs, and the refusals.
//
// With KORVO_TEST_KEEP_DB set the test MadeOnThePageOneToMany leaves the
// one-to-many table "Паспорт" made on the page.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "baseui/Prompter.h"
#include "explorer/BrowsedDbItems.h"
#include "explorer/BrowsedSemTables.h"
#include "explorer/DbBrowsers.h"
#include "explorer/EditFieldInfo.h"
#include "explorer/ExploreDb.h"
#include "explorer/SemDataTableViews.h"
#include "explorer/TableIndexEdits.h"
#include "model/Areas.h"
#include "model/DbTableInfos.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/RefBooks.h"
#include "model/SemTables.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "remote/AccessProvider.h"
#include "support/ExplorerServerRig.h"
#include "support/KorvoServerSessions.h"
#include "support/ModalForms.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSemTables.h"

namespace korvo::test {
namespace {

// A browser without a tree, for a second user's page.
class TSemPageTestBrowser final : public TTreelessBrowser {
public:
    using TTreelessBrowser::TTreelessBrowser;
    // Clears the page when the item being removed is the one on show; removing another item leaves
    // the current page alone. A browser without a tree has no node to take away, so this is the
    // whole of its work.
    void RemoveObject(TBrowsedObject* obj) override {
        if (obj == Current()) Clear();
    }
};

// Answers UTF-8 text, so the result can be compared directly with the Cyrillic literals of the
// tests.
std::string SemPageEditText(const QLineEdit* edit) {
    return edit->text().toStdString();
}

// The column names of a relational table, in order.
std::vector<std::string> SemPageColumnNames(TSemDataClient& client, const std::string& table) {
    // The definition is asked from the attribute-data client and not from the page. A comparison
    // with it therefore checks the table as stored, while FieldNames checks the structure being
    // edited on the page.
    std::vector<std::string> names;
    for (const TSemFieldDef& field : client.GetTableDef(table).Fields)
        names.push_back(field.Name);
    return names;
}

// Starts each test with one area, one vector map and the layer "Скважины", which has no style or
// attribute table yet. The layer's name matters: the page makes a new relational table's name from
// it. Tests drive the frame's controls, apply through the browser, then compare the page, the
// stored object, the relational table and the messages collected by the prompter.
class AttributeTablePageServerTest : public TExplorerServerRig<TShownBoxesPrompter> {
protected:
    // The order follows the dependencies: the database is opened first, then the area, the map and
    // the layer are made, each from its parent's ID. The view receives the database last, when the
    // objects the explorer will show exist.
    AttributeTablePageServerTest() {
        Open(db_);
        area_ = db_.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
        map_ = db_.CreateVectMap(area_->ID(), "Карта", 0, 0);
        layer_ = db_.CreateLayer(map_->ID(), "Скважины", 0, 0);
        view_.SetDatabase(&db_);
    }
    // Dereferences form_, so a test must first have opened the explorer, through OpenPage,
    // NewTablePage or ShowExploreDbForm itself.
    TGisDbBrowser& Browser() { return form_->Browser(); }
    // Opens the explorer on the object and answers its page.
    TBrowsedSemTableProperties& OpenPage(const std::string& id) {
        form_ = ShowExploreDbForm(&view_, id);
        auto* page = dynamic_cast<TBrowsedSemTableProperties*>(Browser().CurrentPage());
        // A gtest ASSERT can stand only in a function returning void. This one answers a
        // reference, so a wrong page ends the test by an exception instead.
        if (!page) throw Exception("no attribute-table page");
        return *page;
    }
    // A new table made by the explorer's command on the layer, with its page.
    TBrowsedSemTableProperties& NewTablePage() {
        // The command acts on the browser's current item, so the explorer is opened on the layer
        // first; afterwards the new table is current and its page is the one answered.
        form_ = ShowExploreDbForm(&view_, layer_->ID());
        Browser().NewTable();
        auto* page = dynamic_cast<TBrowsedSemTableProperties*>(Browser().CurrentPage());
        if (!page) throw Exception("no attribute-table page");
        return *page;
    }
    // The stored object behind the browser's current item; null when the item is not a stored one
    // or is of another kind than an attribute table.
    TSemTable* CurrentTable() {
        auto* item = dynamic_cast<TBrowsedStoredObject*>(Browser().Current());
        return item ? dynamic_cast<TSemTable*>(item->Stored()) : nullptr;
    }
    // Reads the rows as the user sees them. Column 0 holds the caption, 1 the type's caption, 2
    // the size and 3 the reference book's name.
    static std::vector<std::string> FieldCaptions(const TBrowsedSemTableFrame& frame, int column = 0) {
        std::vector<std::string> texts;
        for (int i = 0; i < frame.FieldList->topLevelItemCount(); ++i)
            texts.push_back(frame.FieldList->topLevelItem(i)->text(column).toStdString());
        return texts;
    }
    // Reads the column names from the edited structure. They differ from the captions in the list:
    // a first added field is named "F1" but shown as "Поле1".
    static std::vector<std::string> FieldNames(const TBrowsedSemTableFrame& frame) {
        std::vector<std::string> names;
        const TDbFieldList& fields = frame.Structure().Fields();
        for (int i = 0; i < fields.Count(); ++i)
            names.push_back(fields.GetItem(i)->Name());
        return names;
    }
    // Makes the field current, which fills the field box. Rows count the key fields too: row 0 is
    // ID, and with a one-to-many link row 1 is SIMID, so the data fields start at row 1 or row 2.
    static void SelectField(TBrowsedSemTableFrame& frame, int row) {
        frame.FieldList->setCurrentItem(frame.FieldList->topLevelItem(row));
    }
    // Takes the type's internal name, not the caption in the list: "Float" selects the entry shown
    // as "Вещественное число".
    static void SelectType(TBrowsedSemTableFrame& frame, const char* name) {
        SelectComboObject(*frame.FieldType, TSemFieldType::FindByName(name));
    }
    // Adds a field and names it.
    static TDbFieldInfo& AddNamedField(TBrowsedSemTableFrame& frame, const char* name, const char* type,
                                       int size = -1) {
        // The click makes the new field current, and the edits below rely on that because they go
        // through the field box. The field stays current on return, so a caller can go on to set
        // its caption.
        frame.AddField->click();
        TDbFieldInfo* field = frame.CurrentField();
        EXPECT_NE(field, nullptr);
        frame.FieldName->setText(QString::fromUtf8(name));
        SelectType(frame, type);
        // The size comes after the type, because choosing a type resets it: String gives 20 and
        // Integer gives 0. In the other order a size of 40 would be lost. The default of -1 keeps
        // what the type gave.
        if (size >= 0) frame.FieldSize->setText(QString::number(size));
        return *field;
    }

    TArea* area_ = nullptr;
    TVectMap* map_ = nullptr;
    TLayer* layer_ = nullptr;
};

// Checks the place of a new table among the layer's children, then the page of a table that
// already exists. The two cases differ in the modified state: the new table's page has something
// to create, the existing one's has nothing to apply.
TEST_F(AttributeTablePageServerTest, TableItemSitsBetweenStylesAndRelationsAndShowsItsPage) {
    db_.CreateStyle(layer_->ID(), "Стиль", zestDefineGeometry, {});
    // The relational table is made before the object that names it, so the page opened later finds
    // it and reads its structure instead of making up a new one.
    MakeSemTablesTable(db_.SemDataClient(), "STARAYA", {{"ID", "String", 12}});
    TSemTable* old = db_.CreateSemTable(layer_->ID(), "Старая", "STARAYA", SemLinkOneToOne);
    form_ = ShowExploreDbForm(&view_, layer_->ID());
    Browser().NewTable();
    auto* item = dynamic_cast<TBrowsedSemTable*>(Browser().Current());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetImageIndex(), 5);
    TBrowsingTreeView* tree = Browser().Tree();
    PVirtualNode layerNode = Browser().GetObjectNode(Browser().FindObject(layer_->ID()));
    std::vector<std::string> children;
    for (int i = 0; i < tree->ChildCount(layerNode); ++i)
        children.push_back(tree->Text(tree->Child(layerNode, i)));
    // Styles come first, then the attribute tables with the new one after the old, and the
    // relations last.
    EXPECT_EQ(children, (std::vector<std::string>{"Стиль", "Старая", "Новая таблица", "Отношения"}));
    // An existing table opens unmodified with its structure.
    // (Selecting another item by program does not apply a modified page.)
    Browser().CancelProperties();
    TBrowsedSemTableProperties& page = OpenPage(old->ID());
    EXPECT_EQ(Browser().Current()->GetID(), old->ID());
    EXPECT_EQ(FieldNames(*page.SemFrame()), std::vector<std::string>{"ID"});
    // Loading the structure must not count as editing it. Were it counted, the page would open
    // modified and offer to apply changes nobody made.
    EXPECT_EQ(page.SemFrame()->Structure().GetModifications(), 0);
    EXPECT_TRUE(page.TableExists);
    EXPECT_FALSE(page.Modified());
    EXPECT_EQ(SemPageEditText(page.SemFrame()->TableName), "STARAYA");
    EXPECT_TRUE(page.DbFrame()->ApplyChangesButton->isHidden());
}

// Creating the relational table needs only the right to change the object; altering it once it
// exists needs the structure right. The user here has the first and is denied the second, so the
// same page first succeeds and then refuses.
TEST_F(AttributeTablePageServerTest, NewTableOpensModifiedAndIsCreatedWithoutTheStructureRight) {
    TSemTable* table = db_.CreateSemTable(layer_->ID(), "Новая таблица", "", SemLinkOneToOne);
    const std::string userID = MakeTestUser(db_.DbClient(), "Петров");
    // The third argument lists the rights given, the fourth those denied.
    WriteRights(userID, table->ID(), StoredObjectViewRight | StoredObjectChangeRight, SemTableStructureRight);
    TGisDatabase petrov;
    Open(petrov, "Петров");
    TSemPageTestBrowser browser(&petrov.NameSpace());
    // The same attribute table as the second user's database holds it, an object apart from
    // "table" in db_. The checks below look at both, to see that the apply reaches the user's own
    // session and the administrator's.
    TSemTable* own =
        static_cast<TSemTableProvider&>(petrov.GetProvider(sokSemTables)).GetSemTable(table->ID());
    const ComPtr<TBrowsedSemTable> item(new TBrowsedSemTable(&browser, own));
    browser.SetCurrent(item.Get());
    auto* page = dynamic_cast<TBrowsedSemTableProperties*>(browser.CurrentPage());
    ASSERT_NE(page, nullptr);
    TBrowsedSemTableFrame& frame = *page->SemFrame();
    // The object has no table name yet, so there is no relational table. The page proposes a
    // structure and a name and counts as modified from the start, yet opening it takes no lock.
    EXPECT_FALSE(page->TableExists);
    EXPECT_TRUE(page->Modified());
    EXPECT_FALSE(page->LockHeld());
    EXPECT_FALSE(page->DbFrame()->ApplyChangesButton->isHidden());
    // The name is made from the layer's name, not from the object's own "Новая таблица".
    EXPECT_EQ(SemPageEditText(frame.TableName), "Скважины");
    EXPECT_EQ(FieldNames(frame), std::vector<std::string>{"ID"});
    EXPECT_EQ(FieldCaptions(frame), std::vector<std::string>{"ID"});
    ASSERT_EQ(frame.IndexList->topLevelItemCount(), 1);
    EXPECT_EQ(frame.IndexList->topLevelItem(0)->text(0).toStdString(), "ID");
    EXPECT_TRUE(frame.LinkOneToOne->isChecked());

    ASSERT_TRUE(browser.ApplyProperties()) << (prompter_->Shown.empty() ? "" : prompter_->Shown.back());
    EXPECT_TRUE(prompter_->Shown.empty());
    EXPECT_EQ(own->TableName, "Скважины");
    // TableExists is awaited and not read at once: Pump runs the user's session until the page has
    // learnt of the created table, and answers false if that does not happen.
    ASSERT_TRUE(Pump(petrov, [&] { return page->TableExists; }));
    EXPECT_TRUE(db_.SemDataClient().TableExists("Скважины"));
    EXPECT_EQ(SemPageColumnNames(db_.SemDataClient(), "Скважины"), std::vector<std::string>{"ID"});
    // The administrator's copy of the object learns the new name through its own session, which
    // has to be pumped separately.
    ASSERT_TRUE(Pump(db_, [&] { return table->TableName == "Скважины"; }));
    EXPECT_FALSE(page->Modified());
    EXPECT_TRUE(page->TableExists);

    // Now that it exists, a change of its structure needs the right.
    frame.AddField->click();
    // The field can be added on the page without the right; the refusal comes on applying. The
    // page then stays modified, so the user's edit is kept, and the relational table still has its
    // one column.
    EXPECT_TRUE(page->Modified());
    EXPECT_FALSE(browser.ApplyProperties());
    ASSERT_FALSE(prompter_->Shown.empty());
    EXPECT_EQ(prompter_->Shown.back(), SemTableNoStructureRightText);
    EXPECT_TRUE(page->Modified());
    EXPECT_EQ(SemPageColumnNames(db_.SemDataClient(), "Скважины"), std::vector<std::string>{"ID"});
    // Discards the refused edit first, then takes the item off the browser before the page, the
    // item and the user's database go out of scope.
    browser.CancelProperties();
    browser.SetCurrent(nullptr);
}

// Without the change right a refusal comes at the edit itself, not on applying as with the
// structure right. Each kind of edit must show one message and leave the structure, the controls
// and the modified state as they were.
TEST_F(AttributeTablePageServerTest, AnEditWithoutTheChangeRightIsRefusedBeforeTheStructureChanges) {
    // KOD is there to be renamed: the key field in row 0 cannot be edited by any user, so it would
    // not show a refusal caused by rights.
    MakeSemTablesTable(db_.SemDataClient(), "STARAYA", {{"ID", "String", 12}, {"KOD", "Integer"}});
    TSemTable* table = db_.CreateSemTable(layer_->ID(), "Старая", "STARAYA", SemLinkOneToOne);
    WriteRights(MakeTestUser(db_.DbClient(), "Иванов"), table->ID(), StoredObjectViewRight,
                StoredObjectChangeRight);
    TGisDatabase ivanov;
    Open(ivanov, "Иванов");
    TSemPageTestBrowser browser(&ivanov.NameSpace());
    const ComPtr<TBrowsedSemTable> item(new TBrowsedSemTable(
        &browser,
        static_cast<TSemTableProvider&>(ivanov.GetProvider(sokSemTables)).GetSemTable(table->ID())));
    browser.SetCurrent(item.Get());
    auto* page = dynamic_cast<TBrowsedSemTableProperties*>(browser.CurrentPage());
    ASSERT_NE(page, nullptr);
    TBrowsedSemTableFrame& frame = *page->SemFrame();
    // One edit for each way into the page: the field list, the field box, the link kind and the
    // table's name. Each has its own control whose shown value must be put back after the refusal.
    const std::vector<std::function<void()>> edits = {
        [&] { frame.AddField->click(); },
        [&] {
            SelectField(frame, 1);
            frame.FieldName->setText("KOD2");
        },
        [&] { frame.LinkOneToMany->click(); },
        [&] { frame.TableName->setText("NOVAYA"); },
    };
    for (size_t i = 0; i < edits.size(); ++i) {
        // Cleared for every edit, so the comparison below demands exactly one message from this
        // edit. The index printed on failure tells which edit it was.
        prompter_->Shown.clear();
        edits[i]();
        EXPECT_EQ(prompter_->Shown, std::vector<std::string>{StoredObjectNoChangeRightText}) << i;
        EXPECT_FALSE(page->Modified()) << i;
        EXPECT_EQ(FieldNames(frame), (std::vector<std::string>{"ID", "KOD"})) << i;
        EXPECT_EQ(frame.Structure().GetModifications(), 0) << i;
        EXPECT_EQ(SemPageEditText(frame.TableName), "STARAYA") << i;
        EXPECT_TRUE(frame.LinkOneToOne->isChecked()) << i;
    }
    browser.SetCurrent(nullptr);
}

// The link kind is already set on the object when its page opens, so both key fields must come
// from the proposed structure without a click on the link buttons.
TEST_F(AttributeTablePageServerTest, NewOneToManyTableOpensWithBothKeyFields) {
    TSemTable* table = db_.CreateSemTable(layer_->ID(), "Обследования", "", SemLinkOneToMany);
    // A name of the layer's is taken by another attribute table: the next one is made.
    db_.CreateSemTable(layer_->ID(), "Занята", "Скважины", SemLinkOneToOne);
    TBrowsedSemTableProperties& page = OpenPage(table->ID());
    TBrowsedSemTableFrame& frame = *page.SemFrame();
    EXPECT_TRUE(page.Modified());
    EXPECT_TRUE(frame.LinkOneToMany->isChecked());
    EXPECT_EQ(frame.KeyFieldCount(), 2);
    EXPECT_EQ(FieldNames(frame), (std::vector<std::string>{"ID", "SIMID"}));
    EXPECT_EQ(frame.Structure().Indexes().GetItem(0)->Fields(), "ID;SIMID");
    // "Скважины" is held by the object "Занята" although no relational table of that name was
    // made: a name in another object's description is enough to take it. Adding 1 gives the first
    // free name.
    EXPECT_EQ(SemPageEditText(frame.TableName), "Скважины1");
    ASSERT_TRUE(Browser().ApplyProperties()) << (prompter_->Shown.empty() ? "" : prompter_->Shown.back());
    EXPECT_EQ(SemPageColumnNames(db_.SemDataClient(), "Скважины1"),
              (std::vector<std::string>{"ID", "SIMID"}));
}

// The link kind decides the key: ID alone for one-to-one, ID and SIMID for one-to-many. The field
// list, the primary index at position 0 and the index list have to change together in both
// directions.
TEST_F(AttributeTablePageServerTest, LinkKindAddsAndRemovesSimidAndThePrimaryIndexFollows) {
    TBrowsedSemTableFrame& frame = *NewTablePage().SemFrame();
    EXPECT_EQ(frame.KeyFieldCount(), 1);
    frame.LinkOneToMany->click();
    EXPECT_EQ(FieldNames(frame), (std::vector<std::string>{"ID", "SIMID"}));
    EXPECT_EQ(FieldCaptions(frame), (std::vector<std::string>{"ID", "SIMID"}));
    EXPECT_EQ(frame.Structure().Indexes().GetItem(0)->Fields(), "ID;SIMID");
    EXPECT_EQ(frame.IndexList->topLevelItem(0)->text(0).toStdString(), "ID;SIMID");
    EXPECT_EQ(frame.KeyFieldCount(), 2);
    // A data field cannot move above SIMID.
    frame.AddField->click();
    // The added field stands in row 2, directly below the two key fields, which have to stay
    // first.
    EXPECT_FALSE(frame.MoveUpButton->isEnabled());
    // SIMID leaves the field box with the structure.
    SelectField(frame, 1);
    // SIMID is the current field when the switch removes it, so the frame must let go of it;
    // otherwise the field box would go on editing a field that has left the structure.
    frame.LinkOneToOne->click();
    EXPECT_EQ(frame.CurrentField(), nullptr);
    // The data field keeps the name it got when two fields, ID and SIMID, stood before it:
    // removing SIMID does not renumber it to F1.
    EXPECT_EQ(FieldNames(frame), (std::vector<std::string>{"ID", "F2"}));
    EXPECT_EQ(frame.Structure().Indexes().GetItem(0)->Fields(), "ID");
    EXPECT_EQ(frame.IndexList->topLevelItem(0)->text(0).toStdString(), "ID");
}

// Walks one page through the rules of the field box in sequence; later steps depend on the order
// and names left by earlier ones. After the move the fields are ID, F2, F1, and the index part at
// the end still counts on that.
TEST_F(AttributeTablePageServerTest, FieldRulesForKeysMovesTypesSizesAndCaptions) {
    TBrowsedSemTableProperties& page = NewTablePage();
    TBrowsedSemTableFrame& frame = *page.SemFrame();
    SelectField(frame, 0);
    ASSERT_EQ(frame.CurrentField(), frame.Structure().Fields().GetItem(0));
    // The controls are widgets and a menu action, whose nearest common base is QObject. Both kinds
    // have the Qt property "enabled", so it is read by name.
    for (QObject* control :
         {static_cast<QObject*>(frame.FieldName), static_cast<QObject*>(frame.FieldType),
          static_cast<QObject*>(frame.FieldSize), static_cast<QObject*>(frame.DeleteField),
          static_cast<QObject*>(frame.MenuFieldDelete), static_cast<QObject*>(frame.MoveUpButton),
          static_cast<QObject*>(frame.MoveDownButton)})
        EXPECT_FALSE(control->property("enabled").toBool()) << control->metaObject()->className();
    // Called directly, past the disabled controls: the methods themselves must refuse to delete or
    // move a key field.
    frame.DeleteFieldClick();
    frame.MoveField(+1);
    EXPECT_EQ(FieldNames(frame), std::vector<std::string>{"ID"});

    frame.AddField->click();
    // The twelve types a user may choose, by caption.
    std::vector<std::string> types;
    for (int i = 0; i < frame.FieldType->count(); ++i)
        types.push_back(frame.FieldType->itemText(i).toStdString());
    EXPECT_EQ(types, (std::vector<std::string>{"Логическое", "Целое число", "Целое число (64 бита)",
                                               "Вещественное число", "Денежная единица", "Дата/время", "Дата",
                                               "Время", "Строка", "Текст", "Рисунок (BLOB)",
                                               "Документ OLE (BLOB)"}));
    frame.AddField->click();
    EXPECT_EQ(FieldNames(frame), (std::vector<std::string>{"ID", "F1", "F2"}));
    EXPECT_EQ(FieldCaptions(frame), (std::vector<std::string>{"ID", "Поле1", "Поле2"}));
    EXPECT_EQ(FieldCaptions(frame, 1), (std::vector<std::string>{"Строка", "Строка", "Строка"}));
    // The key field has size 12; a new String field starts with 20.
    EXPECT_EQ(FieldCaptions(frame, 2), (std::vector<std::string>{"12", "20", "20"}));
    SelectField(frame, 1);
    // F1 is the first data field: above it is the key, so it can only go down. F2, the last one,
    // can only go up.
    EXPECT_FALSE(frame.MoveUpButton->isEnabled());
    EXPECT_TRUE(frame.MoveDownButton->isEnabled());
    frame.MoveField(-1);
    EXPECT_EQ(FieldNames(frame), (std::vector<std::string>{"ID", "F1", "F2"}));
    SelectField(frame, 2);
    EXPECT_TRUE(frame.MoveUpButton->isEnabled());
    EXPECT_FALSE(frame.MoveDownButton->isEnabled());
    frame.MoveUpButton->click();
    EXPECT_EQ(FieldNames(frame), (std::vector<std::string>{"ID", "F2", "F1"}));
    // The selection follows the moved field to row 1, so a further click would act on the same
    // field and not on the one that took its old row.
    EXPECT_EQ(frame.FieldList->selectedItems().front(), frame.FieldList->topLevelItem(1));
    EXPECT_FALSE(frame.MoveUpButton->isEnabled());

    // String 35 -> Integer -> String.
    TDbFieldInfo& field = *frame.CurrentField();
    EXPECT_EQ(field.Name(), "F2");
    frame.FieldSize->setText("35");
    // The size reaches the structure as it is typed, without applying the page.
    EXPECT_EQ(field.Size(), 35);
    SelectType(frame, "Integer");
    EXPECT_EQ(field.FieldType(), TSemFieldType::FindByName("Integer"));
    // Integer has no size of its own: the field's size becomes 0, and the box is shown empty and
    // disabled instead of showing that 0.
    EXPECT_EQ(field.Size(), 0);
    EXPECT_EQ(SemPageEditText(frame.FieldSize), "");
    EXPECT_FALSE(frame.FieldSize->isEnabled());
    SelectType(frame, "String");
    // Going back to String gives the default 20; the earlier 35 is not remembered.
    EXPECT_EQ(field.Size(), 20);
    EXPECT_EQ(SemPageEditText(frame.FieldSize), "20");
    EXPECT_TRUE(frame.FieldSize->isEnabled());
    frame.FieldSize->setText("abc");
    // Text that is not a number counts as size 0.
    EXPECT_EQ(field.Size(), 0);

    // Captions: the default counts up past one that is taken.
    frame.FieldCaption->setText("Поле3");
    EXPECT_EQ(frame.FieldList->topLevelItem(1)->text(0).toStdString(), "Поле3");
    // Three fields are present, so the name becomes F3 and the caption would be "Поле3". F2 has
    // just taken that caption, so the count goes on to "Поле4". Name and caption are thus numbered
    // separately.
    frame.AddField->click();
    EXPECT_EQ(frame.CurrentField()->Name(), "F3");
    EXPECT_EQ(frame.FieldList->topLevelItem(3)->text(0).toStdString(), "Поле4");
    EXPECT_EQ(SemPageEditText(frame.FieldCaption), "Поле4");

    // A data field is deleted; its index entry stays for the model to judge.
    frame.DeleteField->click();
    EXPECT_EQ(FieldNames(frame), (std::vector<std::string>{"ID", "F2", "F1"}));
    EXPECT_EQ(frame.CurrentField(), nullptr);
    EXPECT_FALSE(frame.FieldName->isEnabled());

    // Indexes: the primary one cannot be edited; a new one takes the current field.
    frame.IndexList->setCurrentItem(frame.IndexList->topLevelItem(0));
    // The primary index follows the key fields, so it can be neither edited nor deleted by hand.
    EXPECT_FALSE(frame.EditIndexFields->isEnabled());
    EXPECT_FALSE(frame.DeleteIndex->isEnabled());
    // Row 2 is F1 after the earlier move, which is why the new index below reads "F1".
    SelectField(frame, 2);
    frame.AddIndex->click();
    ASSERT_EQ(frame.IndexList->topLevelItemCount(), 2);
    EXPECT_EQ(SemPageEditText(frame.IndexFields), "F1");
    EXPECT_TRUE(frame.EditIndexFields->isEnabled());
    frame.DeleteIndex->click();
    EXPECT_EQ(frame.IndexList->topLevelItemCount(), 1);
}

// The type list is filled when a field is chosen, after the page was first
// shown: every type's caption still fits the list's text field whole.
TEST_F(AttributeTablePageServerTest, TheFieldTypeListShowsEveryTypeWhole) {
    TBrowsedSemTableFrame& frame = *NewTablePage().SemFrame();
    // Lets the page be laid out while no field is chosen. The type list gets its entries only
    // after the click below, so a width fixed at the first layout would be too small for them.
    QCoreApplication::processEvents();
    frame.AddField->click();
    QCoreApplication::processEvents();
    QComboBox& list = *frame.FieldType;
    ASSERT_GT(list.count(), 0);
    QStyleOptionComboBox option;
    option.initFrom(&list);
    // The width of the text part alone, without the frame and the arrow. The style works it out
    // from the option, which initFrom filled from the live widget, so the room is that of the list
    // as laid out.
    const int room =
        list.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &list).width();
    const QFontMetrics metrics(list.font());
    for (int i = 0; i < list.count(); ++i)
        EXPECT_GE(room, metrics.horizontalAdvance(list.itemText(i))) << list.itemText(i).toStdString();
}

// The field list's columns take their longest texts, a type chosen later too.
TEST_F(AttributeTablePageServerTest, TheFieldListShowsEveryTypeWhole) {
    TBrowsedSemTableFrame& frame = *NewTablePage().SemFrame();
    QCoreApplication::processEvents();
    // Added after the first layout, so the columns have to widen for texts that came later.
    // "Float" has a long caption and "Memo" a short one, and the column must keep room for the
    // longer.
    AddNamedField(frame, "AREA", "Float");
    AddNamedField(frame, "NOTE", "Memo");
    QCoreApplication::processEvents();
    QTreeWidget& list = *frame.FieldList;
    const QFontMetrics metrics(list.font());
    // The last column is left out; a tree view stretches it over the remaining width by default,
    // so its width says nothing about its texts.
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        for (int column = 0; column + 1 < list.columnCount(); ++column) {
            const QString text = list.topLevelItem(row)->text(column);
            EXPECT_GE(list.columnWidth(column), metrics.horizontalAdvance(text)) << text.toStdString();
        }
    // Makes sure the long type caption really was in the list, so that the width checks above did
    // not pass on short texts only.
    EXPECT_EQ(FieldCaptions(frame, 1)[1], "Вещественное число");
}

// A rename, a deletion and an addition go through in one apply. The renamed column must keep its
// values, which would be lost if the change were carried out as a deletion and a new column.
TEST_F(AttributeTablePageServerTest, RestructuringKeepsRenamedValuesDropsDeletedAndAddsEmpty) {
    MakeSemTablesTable(db_.SemDataClient(), "SKVAZHINY",
                       {{"ID", "String", 12}, {"GLUB", "Integer"}, {"NOTE", "String", 20}});
    // Both rows have a value in NOTE; that is the 2 in the question asked before the field is
    // deleted.
    InsertSemTablesRows(
        db_.SemDataClient(), "SKVAZHINY", {"ID", "GLUB", "NOTE"},
        {{Variant("o1"), Variant(10), Variant("a")}, {Variant("o2"), Variant(20), Variant("b")}});
    TSemTable* table = db_.CreateSemTable(layer_->ID(), "Свойства", "SKVAZHINY", SemLinkOneToOne);
    GrantTableViewRight(db_.DbClient(), MakeTestUser(db_.DbClient(), "Сидоров"));
    TSemTablesSession second;
    // Opened before the table is restructured, so that this session can hear the change of
    // definition and not merely read the result.
    second.Open(*info_, "Сидоров");

    TBrowsedSemTableProperties& page = OpenPage(table->ID());
    TBrowsedSemTableFrame& frame = *page.SemFrame();
    ASSERT_EQ(FieldNames(frame), (std::vector<std::string>{"ID", "GLUB", "NOTE"}));
    SelectField(frame, 1);
    // Renaming changes the column name only. The caption stays "GLUB", in the list now and in the
    // saved description afterwards.
    frame.FieldName->setText("DEPTH");
    EXPECT_EQ(frame.FieldList->topLevelItem(1)->text(0).toStdString(), "GLUB");
    SelectField(frame, 2);
    frame.DeleteField->click();
    // Two fields are left after the deletion, so the new one gets the caption "Поле2", which the
    // saved description is checked for below.
    AddNamedField(frame, "DATA", "Date");
    EXPECT_TRUE(page.Modified());
    // An edit of a table that exists holds the object's lock until the apply succeeds; the end of
    // the test checks that it is released.
    EXPECT_TRUE(page.LockHeld());
    // The deleted field holds values: asked first, naming the table and how many go; «Нет» keeps all.
    const std::string question = Format(SemTableDeleteFieldsFormat, {"Свойства", "«NOTE» — значений: 2"});
    prompter_->Answer = IDNO;
    // The refusal must leave both the relational table and the page's edits alone: the second
    // apply below carries out the same changes without their being entered again.
    EXPECT_FALSE(Browser().ApplyProperties());
    ASSERT_EQ(prompter_->Shown, std::vector<std::string>{question});
    EXPECT_EQ(SemPageColumnNames(second.Client(), "SKVAZHINY"), (std::vector<std::string>{"ID", "GLUB", "NOTE"}));
    prompter_->Answer = IDYES;
    ASSERT_TRUE(Browser().ApplyProperties()) << (prompter_->Shown.empty() ? "" : prompter_->Shown.back());
    // The count covers both applies: the question is put again the second time, and no other
    // message joins it.
    EXPECT_EQ(prompter_->Shown.size(), 2u);

    ASSERT_TRUE(Pump(second.Db, [&] { return second.Heard(SemTableChangeDefinition, "SKVAZHINY") > 0; }));
    EXPECT_EQ(SemPageColumnNames(second.Client(), "SKVAZHINY"),
              (std::vector<std::string>{"ID", "DEPTH", "DATA"}));
    const TVariantTable rows = second.Client().SelectAllRows("SKVAZHINY", {"ID", "DEPTH", "DATA"}, false);
    ASSERT_EQ(rows.size(), 2u);
    for (const TVariantDynArray& row : rows) {
        // The rows are told apart by ID, as their order is not relied on. Here o1 must still have
        // 10 and o2 20, now under the name DEPTH, while the added column is empty in both.
        EXPECT_EQ(row[1].AsInteger(), row[0].AsString() == "o1" ? 10 : 20);
        EXPECT_TRUE(row[2].IsNull());
    }
    // The descriptions were saved with the object.
    EXPECT_EQ(table->GetFieldDisplayName("DEPTH"), "GLUB");
    EXPECT_EQ(table->GetFieldDisplayName("DATA"), "Поле2");
    EXPECT_FALSE(page.LockHeld());
}

// Builds a table wholly through the page and then compares three places: the relational
// definition, the object as a second client loads it, and the field descriptions stored with that
// object.
TEST_F(AttributeTablePageServerTest, MadeOnThePageOneToMany) {
    TBrowsedSemTableProperties& page = NewTablePage();
    TBrowsedSemTableFrame& frame = *page.SemFrame();
    TSemTable* table = CurrentTable();
    ASSERT_NE(table, nullptr);
    // Sets the object's name, not the relational table's, which is still made from the layer: the
    // result is "Паспорт" stored in the table "Скважины".
    frame.Caption->setText("Паспорт");
    frame.LinkOneToMany->click();
    AddNamedField(frame, "DATA_OBSL", "Date");
    AddNamedField(frame, "PRIM", "String", 40);
    // PRIM was added last and is still the current field, so the caption goes to it.
    frame.FieldCaption->setText("Примечание");
    ASSERT_TRUE(Browser().ApplyProperties()) << (prompter_->Shown.empty() ? "" : prompter_->Shown.back());

    const TSemTableDef def = db_.SemDataClient().GetTableDef("Скважины");
    ASSERT_EQ(def.Fields.size(), 4u);
    // The SQLite driver keeps dates as TIMESTAMP columns, read back as DateTime;
    // the field's description keeps Date.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ID", "String"}, {"SIMID", "String"}, {"DATA_OBSL", "DateTime"}, {"PRIM", "String"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(def.Fields[i].Name, expected[i].first);
        ASSERT_NE(def.Fields[i].FieldType, nullptr);
        EXPECT_EQ(def.Fields[i].FieldType->Name, expected[i].second);
    }
    EXPECT_EQ(def.Fields[3].Size, 40);

    // A second client reads the object as saved.
    MakeTestUser(db_.DbClient(), "Сидоров");
    // Opened after the apply, so what it sees was loaded from the server and not passed on by a
    // change message.
    TSemTablesSession second;
    second.Open(*info_, "Сидоров");
    TSemTable* seen = second.Table(table->ID());
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->Name, "Паспорт");
    EXPECT_EQ(seen->TableName, "Скважины");
    EXPECT_EQ(seen->LinkType, SemLinkOneToMany);
    EXPECT_EQ(seen->GetFieldDisplayName("PRIM"), "Примечание");
    ASSERT_NE(seen->FindFieldInfo("DATA_OBSL"), nullptr);
    EXPECT_EQ(seen->FindFieldInfo("DATA_OBSL")->FieldType, TSemFieldType::FindByName("Date"));
    // The key fields ID and SIMID have descriptions too, beside the two data fields.
    EXPECT_EQ(seen->GetFieldInfos().GetCount(), 4);
}

// Follows one field's link to a reference book through its states: cancelled, chosen, reopened and
// unticked. The field stays a plain String of 20 until a choice is confirmed, and then takes the
// type of the book's key.
TEST_F(AttributeTablePageServerTest, RefBookDialogCancelUnticksAndAChoiceTakesTheKeyType) {
    MakeSemTablesTable(db_.SemDataClient(), "VIDY", {{"CODE", "Integer"}, {"NAME", "String", 30}});
    TRefBook* book = db_.CreateRefBook("Виды", "VIDY", true);
    TBrowsedSemTableFrame& frame = *NewTablePage().SemFrame();
    frame.AddField->click();
    TDbFieldInfo& field = *frame.CurrentField();
    EXPECT_FALSE(frame.SelectRefBook->isEnabled());

    // The handler is set before the box is ticked, because ticking opens the dialog modally and
    // returns only when it has been closed.
    WhenFormModal<TFieldInfoForm>([](TFieldInfoForm& form) {
        EXPECT_EQ(form.RefBook(), nullptr);
        EXPECT_FALSE(form.OK->isEnabled());
        EXPECT_FALSE(form.KeyFields->isEnabled());
        form.Cancel->click();
    });
    frame.UseRefBook->setChecked(true);
    // By now the dialog has been cancelled, so the tick is taken back and neither the link nor the
    // field's type has changed.
    EXPECT_FALSE(frame.UseRefBook->isChecked());
    EXPECT_FALSE(frame.GetFieldExtra(field).HasRefBook);
    EXPECT_TRUE(frame.GetFieldExtra(field).RefBookID.empty());
    EXPECT_EQ(field.FieldType(), TSemFieldType::FindByName("String"));
    EXPECT_EQ(field.Size(), 20);

    WhenFormModal<TFieldInfoForm>([book](TFieldInfoForm& form) {
        SelectComboObject(*form.RefBooks, book);
        EXPECT_EQ(form.RefBook(), book);
        EXPECT_EQ(form.AllFields(), (std::vector<std::string>{"CODE", "NAME"}));
        // A book alone is not enough: OK waits for a key field as well.
        EXPECT_FALSE(form.OK->isEnabled());
        // The key is matched without regard to case and answered as the table spells it.
        form.SetKeyField("code");
        EXPECT_EQ(form.GetKeyField(), "CODE");
        EXPECT_TRUE(form.OK->isEnabled());
        // Item 1 is NAME. Once moved to the display fields it leaves only CODE available.
        form.AvailableFields->item(1)->setSelected(true);
        form.Add->click();
        EXPECT_EQ(form.GetDisplayFields(), TStringDynArray{"NAME"});
        EXPECT_EQ(form.AvailableFields->count(), 1);
        form.OK->click();
    });
    frame.UseRefBook->setChecked(true);
    EXPECT_TRUE(frame.UseRefBook->isChecked());
    const TSemFieldInfo& extra = frame.GetFieldExtra(field);
    EXPECT_TRUE(extra.HasRefBook);
    EXPECT_EQ(extra.RefBookID, book->ID());
    EXPECT_EQ(extra.KeyField, "CODE");
    EXPECT_EQ(extra.DisplayFields, TStringDynArray{"NAME"});
    // The field must be able to hold the book's keys, so it takes CODE's type Integer, whose size
    // is 0. The type box is disabled while the link stands, so that the two cannot drift apart.
    EXPECT_EQ(field.FieldType(), TSemFieldType::FindByName("Integer"));
    EXPECT_EQ(field.Size(), 0);
    EXPECT_EQ(frame.FieldList->topLevelItem(1)->text(3).toStdString(), "Виды");
    EXPECT_FALSE(frame.FieldType->isEnabled());
    EXPECT_TRUE(frame.SelectRefBook->isEnabled());

    // The dialog opens on the link; a display field the table lost is kept.
    frame.GetFieldExtra(field).DisplayFields = {"NAME", "GONE"};
    WhenFormModal<TFieldInfoForm>([book](TFieldInfoForm& form) {
        EXPECT_EQ(form.RefBook(), book);
        EXPECT_EQ(form.GetKeyField(), "CODE");
        EXPECT_EQ(form.GetDisplayFields(), (TStringDynArray{"NAME", "GONE"}));
        // Only CODE is left to choose: NAME is already a display field, and GONE is kept among the
        // chosen ones without being offered.
        EXPECT_EQ(form.AvailableFields->count(), 1);
        // Moving back puts a field at its table position.
        form.SelectedFields->item(0)->setSelected(true);
        form.RemoveClick();
        EXPECT_EQ(form.AvailableFields->item(1)->text().toStdString(), "NAME");
        form.Cancel->click();
    });
    frame.SelectRefBook->click();
    // The dialog works on its own lists, so moving NAME back and then cancelling changes nothing
    // in the field.
    EXPECT_EQ(frame.GetFieldExtra(field).DisplayFields, (TStringDynArray{"NAME", "GONE"}));

    // Unticking keeps the link's identifiers.
    frame.UseRefBook->setChecked(false);
    EXPECT_FALSE(frame.GetFieldExtra(field).HasRefBook);
    EXPECT_EQ(frame.GetFieldExtra(field).RefBookID, book->ID());
    EXPECT_TRUE(frame.FieldType->isEnabled());
}

// The book's table can change while the dialog is open. The key is therefore looked up again when
// the choice is taken over, and if it is not found the user is told and the field keeps its type
// and size.
TEST_F(AttributeTablePageServerTest, AKeyFieldGoneFromTheBookIsReported) {
    MakeSemTablesTable(db_.SemDataClient(), "VIDY", {{"CODE", "Integer"}, {"NAME", "String", 30}});
    TRefBook* book = db_.CreateRefBook("Виды", "VIDY", true);
    TBrowsedSemTableFrame& frame = *NewTablePage().SemFrame();
    frame.AddField->click();
    TDbFieldInfo& field = *frame.CurrentField();
    TSemDataClient& client = db_.SemDataClient();
    WhenFormModal<TFieldInfoForm>([book, &client](TFieldInfoForm& form) {
        SelectComboObject(*form.RefBooks, book);
        form.SetKeyField("CODE");
        // Meanwhile the key column is renamed.
        TSemTableDefUpdate update;
        update.Init("VIDY", "VIDY", "", "", SemLinkOneToOne, SemLinkOneToOne);
        // CODE becomes KOD, while NAME is listed under the same name to stay as it is. The dialog
        // still holds "CODE", and its OK remains available.
        update.FieldUpdates = {{"CODE", "KOD", TSemFieldType::FindByName("Integer"), 0, 0, false},
                               {"NAME", "NAME", TSemFieldType::FindByName("String"), 30, 0, false}};
        client.UpdateTableDef(update, 0);
        form.OK->click();
    });
    frame.UseRefBook->setChecked(true);
    ASSERT_FALSE(prompter_->Shown.empty());
    EXPECT_EQ(prompter_->Shown.back(), Format(SemTableNoKeyFieldFormat, {"CODE"}));
    EXPECT_EQ(field.FieldType(), TSemFieldType::FindByName("String"));
    EXPECT_EQ(field.Size(), 20);
}

// Works on a structure in memory and the dialog alone, so it needs no server and no explorer page.
TEST(TableIndexEditTest, DropsMissingFieldsOffersNoMemoAndPutsFieldsBackInOrder) {
    TDbTableInfo structure;
    structure.AddField("ID", TSemFieldType::FindByName("String"), -1, true, 0, 12);
    structure.AddField("A", TSemFieldType::FindByName("String"), -1, false, 0, 20);
    structure.AddField("M", TSemFieldType::FindByName("Memo"), -1, false, 0, 0);
    structure.AddField("B", TSemFieldType::FindByName("Integer"), -1, false, 0, 0);
    // The text mixes case, stray spaces and an unknown name on purpose. The dialog trims the
    // names, matches them without case and drops GONE, while keeping the index's own order: B,
    // then ID.
    TDbIndexInfo& index = structure.AddIndex("b; GONE ;id", false, -1, false);
    TTableIndexEdit dialog;
    dialog.Init(structure, index);
    const auto texts = [](QTreeWidget* list) {
        std::vector<std::string> result;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            result.push_back(list->topLevelItem(i)->text(0).toStdString());
        return result;
    };
    // B and ID are already in the index and M is a Memo, which is not offered for indexing, so A
    // alone remains.
    EXPECT_EQ(texts(dialog.TableFields), std::vector<std::string>{"A"});
    EXPECT_EQ(texts(dialog.IndexFields), (std::vector<std::string>{"B", "ID"}));
    EXPECT_EQ(dialog.IndexFieldsText(), "B;ID");
    EXPECT_TRUE(dialog.OkButton->isEnabled());

    // "ID" goes back before "A", "B" after it.
    dialog.IndexFields->setCurrentItem(dialog.IndexFields->topLevelItem(1));
    dialog.ActionExclude->trigger();
    // A field taken out returns to its place in the table's structure, not to the end of the list.
    EXPECT_EQ(texts(dialog.TableFields), (std::vector<std::string>{"ID", "A"}));
    // The selection passes to the remaining row, so the second trigger below takes out B without a
    // new choice.
    EXPECT_EQ(dialog.IndexFields->currentItem(), dialog.IndexFields->topLevelItem(0));
    dialog.ActionExclude->trigger();
    EXPECT_EQ(texts(dialog.TableFields), (std::vector<std::string>{"ID", "A", "B"}));
    EXPECT_TRUE(texts(dialog.IndexFields).empty());
    // An index without fields cannot be confirmed, and there is nothing left to exclude.
    EXPECT_FALSE(dialog.OkButton->isEnabled());
    EXPECT_FALSE(dialog.ActionExclude->isEnabled());

    // The list reads ID, A, B, so row 1 is A; after it has moved, row 0 is ID. The index keeps the
    // order in which fields were included, hence "A;ID" and not the table's order.
    dialog.TableFields->setCurrentItem(dialog.TableFields->topLevelItem(1));
    dialog.ActionInclude->trigger();
    dialog.TableFields->setCurrentItem(dialog.TableFields->topLevelItem(0));
    dialog.ActionInclude->trigger();
    EXPECT_EQ(texts(dialog.IndexFields), (std::vector<std::string>{"A", "ID"}));
    EXPECT_TRUE(dialog.OkButton->isEnabled());
    dialog.Store(index);
    EXPECT_EQ(index.Fields(), "A;ID");
}

// Checks the way back from the dialog: its choice must reach the index in the structure, the text
// box and the index list alike.
TEST_F(AttributeTablePageServerTest, IndexDialogFromThePageStoresItsChoice) {
    TBrowsedSemTableFrame& frame = *NewTablePage().SemFrame();
    frame.AddField->click();
    frame.AddIndex->click();
    TDbIndexInfo* index = frame.CurrentIndex();
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->Fields(), "F1");
    WhenFormModal<TTableIndexEdit>([](TTableIndexEdit& dialog) {
        // F1 is in the index already, so ID is the one field left to include; it is appended,
        // giving "F1;ID".
        ASSERT_EQ(dialog.TableFields->topLevelItemCount(), 1);
        dialog.TableFields->setCurrentItem(dialog.TableFields->topLevelItem(0));
        dialog.ActionInclude->trigger();
        dialog.OkButton->click();
    });
    frame.EditIndexFields->click();
    EXPECT_EQ(index->Fields(), "F1;ID");
    EXPECT_EQ(SemPageEditText(frame.IndexFields), "F1;ID");
    EXPECT_EQ(frame.IndexList->topLevelItem(1)->text(0).toStdString(), "F1;ID");
}

// Goes through the refusals one after another on a single page, undoing each cause before the
// next, and ends with a successful apply to show that no refusal leaves the page unusable.
TEST_F(AttributeTablePageServerTest, RefusalsOfNamesAndStructures) {
    MakeSemTablesTable(db_.SemDataClient(), "DRUGAYA", {{"ID", "String", 12}});
    db_.CreateSemTable(layer_->ID(), "Другая", "DRUGAYA", SemLinkOneToOne);
    TBrowsedSemTableProperties& page = NewTablePage();
    TBrowsedSemTableFrame& frame = *page.SemFrame();
    TSemTable* table = CurrentTable();
    ASSERT_NE(table, nullptr);

    frame.TableName->setText("DRUGAYA");
    // A taken name is reported while it is being typed, in the panel and without a message box.
    // The panel's text starts with a line break before the message.
    EXPECT_FALSE(frame.ValidationPanel->isHidden());
    EXPECT_EQ(frame.ValidationLabel->text().toStdString(), std::string("\r\n") + SemTableNameExistsText);
    // The apply compares without case.
    frame.TableName->setText("drugaya");
    // The prompter's message is a different text from the panel's: the panel warns during typing,
    // the apply refuses.
    EXPECT_FALSE(Browser().ApplyProperties());
    ASSERT_FALSE(prompter_->Shown.empty());
    EXPECT_EQ(prompter_->Shown.back(), SemTableNameTakenText);
    EXPECT_TRUE(page.Modified());
    frame.TableName->setText("Скважины");
    EXPECT_TRUE(frame.ValidationPanel->isHidden());

    // The model's checks, in turn; the page stays modified and nothing is made.
    const auto refused = [&](const std::string& message) {
        // Applies and expects failure with this message last. The relational table must not exist
        // afterwards, since the checks are made before anything is created.
        EXPECT_FALSE(Browser().ApplyProperties());
        ASSERT_FALSE(prompter_->Shown.empty());
        EXPECT_EQ(prompter_->Shown.back(), message);
        EXPECT_TRUE(page.Modified());
        EXPECT_FALSE(db_.SemDataClient().TableExists("Скважины"));
    };
    frame.TableName->setText("");
    refused(DbTableNoNameText);
    frame.TableName->setText("Скважины");
    frame.AddField->click();
    frame.FieldName->setText("");
    refused(DbTableNoFieldNameText);
    // The field is chosen again before each correction, so the edit reaches row 1 whatever the
    // refused apply left current.
    SelectField(frame, 1);
    frame.FieldName->setText("ID");
    refused(std::string(DbTableSameFieldNamesText) + "ID");
    SelectField(frame, 1);
    frame.FieldName->setText("F1");
    // Without a current field the new index gets no fields, which is the state to be refused. The
    // index has no name either, so the message is formatted with an empty one.
    frame.SetCurrentField(nullptr);
    frame.AddIndex->click();
    refused(Format(DbTableNoIndexFieldsFormat, {"", "Скважины"}));
    frame.IndexList->setCurrentItem(frame.IndexList->topLevelItem(1));
    // Row 1 is the index just added; without it the structure is valid again and the next refusal
    // can come from the table's name alone.
    frame.DeleteIndex->click();

    // A name the attribute-data server refuses: its text, nothing written.
    prompter_->Shown.clear();
    frame.TableName->setText("SKV\"AZH");
    EXPECT_FALSE(Browser().ApplyProperties());
    // Counted from the clearing above: one message, from the server. Its wording is not compared,
    // only that it is not empty.
    ASSERT_EQ(prompter_->Shown.size(), 1u);
    EXPECT_FALSE(prompter_->Shown.back().empty());
    EXPECT_TRUE(page.Modified());
    // The object must not keep the refused name: it has either no table name still or the one
    // proposed before.
    EXPECT_TRUE(table->TableName.empty() || table->TableName == "Скважины") << table->TableName;
    for (const std::string& name : db_.SemDataClient().GetTableNames(false))
        EXPECT_EQ(name.find("SKV"), std::string::npos);

    frame.TableName->setText("Скважины");
    // The same page now applies. The table has ID and F1, the field that was renamed back after
    // the duplicate name was refused.
    ASSERT_TRUE(Browser().ApplyProperties()) << prompter_->Shown.back();
    EXPECT_EQ(SemPageColumnNames(db_.SemDataClient(), "Скважины"), (std::vector<std::string>{"ID", "F1"}));
}

} // namespace
} // namespace korvo::test
