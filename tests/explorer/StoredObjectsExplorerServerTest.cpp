// Explorer items of stored objects against the built KorvoServer with two
// clients: the page protocol (rights, the server lock, loading, apply, the
// no-rights page), notifications reaching the items, and copy and paste of
// stored objects through the clipboard (the paste table, both formats, the
// refusals, an area with its sub-objects, a layer with styles and a table,
// painters, the stream version, bad blocks).
//
// With KORVO_TEST_KEEP_DB set the database of the layer test stays: the layer
// "Копируемый слой" with its styles and table, and its pasted copy.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "base/ZeSysUtilsStreams.h"
#include "baseui/MenuUtils.h"
#include "baseui/Prompter.h"
#include "explorer/BrowsedStoredObjects.h"
#include "explorer/StoredObjectSysInfos.h"
#include "explorer/SysObjectsClipboards.h"
#include "geometry/Geomet.h"
#include "model/Areas.h"
#include "model/DbTableInfos.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/Projects.h"
#include "model/RefBooks.h"
#include "model/SemTables.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "platform/Clipboard.h"
#include "platform/Streams.h"
#include "remote/AccessProvider.h"
#include "render/ClipboardUtils.h"
#include "support/ExplorerServerRig.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"
#include "support/ModalForms.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSemTables.h"

namespace korvo::test {
namespace {

// A browser without a tree: it records what the items ask of it.
class TExplorerTestBrowser final : public TTreelessBrowser {
public:
    using TTreelessBrowser::TTreelessBrowser;

    // The identifiers in the order of the calls. A successful paste selects what it made, so the
    // tests read the new object's identifier from the last entry.
    std::vector<std::string> Selected;
    // Kept for comparing addresses only; the item itself is held by the test that made it.
    std::vector<TBrowsedObject*> Removed;
    int Updates = 0;

    // The current item is cleared before the removal is recorded, so a test that sees an entry in
    // Removed can also rely on Current() being null if that item was current.
    void RemoveObject(TBrowsedObject* obj) override {
        if (obj == Current()) Clear();
        Removed.push_back(obj);
    }
    void UpdateObject(TBrowsedObject*) override { ++Updates; }
    void SelectObject(const std::string& id) override { Selected.push_back(id); }
};

// The name of an area in one edit.
class TAreaNameTestPage final : public TStoredObjectProperties {
public:
    // Called from this constructor because virtual calls made here reach the overrides below,
    // which they would not from a base constructor. The initializer of Edit has already run by
    // now, so it can't wipe the pointer that CreateFrame stores.
    TAreaNameTestPage() { InitFrame(); }
    QLineEdit* Edit = nullptr;

protected:
    QWidget* CreateFrame() override {
        Edit = new QLineEdit;
        // textChanged fires for setText as well as for typing. That lets the tests edit with
        // setText, but it also means that loading and reverting the text come through
        // ControlChanged, and neither may leave the page modified.
        QObject::connect(Edit, &QLineEdit::textChanged, [this] { ControlChanged(); });
        return Edit;
    }
    void LoadFromObject() override {
        // The cast is unchecked: the page works for areas only. TExplorerTestItem offers this page
        // for whatever object it wraps, so only items of areas may be made current in these tests.
        Edit->setText(QString::fromStdString(static_cast<TArea*>(Stored())->Name));
    }
    bool SaveToObject() override {
        static_cast<TArea*>(Stored())->Name = Edit->text().toStdString();
        return true;
    }
};

// An item over a stored object of whatever kind, with the clipboard kind and the painter index
// given by the test. This way one style can stand for itself or for one of its painters, and one
// layer for itself or for its relations.
class TExplorerTestItem final : public TBrowsedStoredObject {
public:
    TExplorerTestItem(TObjectBrowser* browser, TStoredObject* stored,
                      TSysObjectKind kind = TSysObjectKind::None, int painter = -1)
        : TBrowsedStoredObject(browser, stored), kind_(kind), painter_(painter) {}
    const TBrowsedPropertiesClass* GetStoredPropertiesClass() override {
        return PropertiesClassOf<TAreaNameTestPage>();
    }
    TSysObjectKind GetClipboardKind() override {
        // None means that the base class decides the kind from the stored object; another value
        // overrides it.
        return kind_ != TSysObjectKind::None ? kind_ : TBrowsedStoredObject::GetClipboardKind();
    }
    int GetPainterIndex() override { return painter_; }

private:
    TSysObjectKind kind_;
    int painter_;
};

// "" when the paste went through, else its message.
std::string PasteOutcome(TBrowsedObject& item) {
    // Only Exception counts as a refusal. Another type of exception passes through and fails the
    // calling test instead of being compared as a message.
    try {
        PasteFromClipboard(item);
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

// The bytes of a style as its stream and its values.
std::string StyleBytes(TStyle& style) {
    TMemoryStream stream;
    // The painters' values are saved before either write, so the two styles being compared are
    // both in the same state. This call is also why the style can't be taken as const.
    style.SavePainterValues();
    style.SaveToStream(stream);
    style.PainterValues().SaveToStream(stream);
    return std::string(stream.View());
}

class StoredObjectsExplorerServerTest : public TExplorerServerRig<TShownBoxesPrompter> {
protected:
    // The clipboard is shared by the tests and outlives the fixture, so a block left by an earlier
    // test could otherwise be pasted by this one.
    StoredObjectsExplorerServerTest() { WinClipboard().Clear(); }
    // In calls such as CopyToClipboard(*Item(layer_), true) the returned pointer is a temporary
    // that lives to the end of the full expression, so the item stays alive for the whole call.
    // Keep the result in a variable if the item is needed longer.
    ComPtr<TExplorerTestItem> Item(TStoredObject* stored, TSysObjectKind kind = TSysObjectKind::None,
                                   int painter = -1) {
        return ComPtr<TExplorerTestItem>(new TExplorerTestItem(&browser_, stored, kind, painter));
    }
    // Gives null both when the identifier is unknown and when the object is of another type. Each
    // client has its own instances, so an object seen in one database has to be looked up by its
    // identifier before it is used with another.
    template <class T> T* Find(TGisDatabase& db, TStoredObjectKind kind, const std::string& id) {
        return dynamic_cast<T*>(db.GetProvider(kind).FindObject(id));
    }
    // One area with a vector map, a raster map, a project over both, a layer
    // with a style of one painter and an attribute table, and a reference book.
    void MakeTree() {
        // Parents are created before their children, as each call below takes the identifier of
        // the object it goes under.
        Open(db_);
        area_ = db_.CreateArea("Участок", {0, 0, 100, 100}, 3, 2.5);
        vect_ = db_.CreateVectMap(area_->ID(), "Карта", 0, 1);
        raster_ = db_.CreateRasterMap(area_->ID(), "Растр", 0, 1, {1, 2}, {10, 20}, TPoint{2, 2},
                                      TPoint{1, 1}, TPoint{0, 0}, 1, 0, 0xFF);
        project_ = db_.CreateProject(area_->ID(), "Проект");
        project_->AddMap(vect_->ID());
        project_->AddMap(raster_->ID());
        layer_ = db_.CreateLayer(vect_->ID(), "Слой", 0, 1);
        style_ = db_.CreateStyle(layer_->ID(), "Стиль", zestDefineGeometry, {});
        style_->Painters().Add(CreateDefaultStdPainter().Get());
        // The painter is added to the object in memory first; saving afterwards puts it into the
        // stored style, where other clients can find it.
        style_->Save();
        // The data table is made before the attribute table that refers to it by name. The
        // reference book below follows the same order with VIDY.
        MakeSemTablesTable(db_.SemDataClient(), "SVOISTVA", {{"ID", "String", 12}, {"KOD", "Integer"}});
        table_ = db_.CreateSemTable(layer_->ID(), "Свойства", "SVOISTVA", SemLinkOneToOne);
        MakeSemTablesTable(db_.SemDataClient(), "VIDY", {{"CODE", "Integer"}});
        book_ = db_.CreateRefBook("Виды", "VIDY", true);
    }
    // Counts over the whole database, not under one parent, so the tests compare the number before
    // and after.
    int Count(TStoredObjectKind kind) { return db_.GetProvider(kind).GetCount(); }

    // db_ is inherited, so it is constructed before this member and destroyed after it, and the
    // reference to its name space stays valid. The database need not be open yet.
    TExplorerTestBrowser browser_{&db_.NameSpace()};
    // These pointers don't own their objects. They stay null until MakeTree runs, so a test that
    // builds its own objects must not use them.
    TArea* area_ = nullptr;
    TVectMap* vect_ = nullptr;
    TRasterMap* raster_ = nullptr;
    TProject* project_ = nullptr;
    TLayer* layer_ = nullptr;
    TStyle* style_ = nullptr;
    TSemTable* table_ = nullptr;
    TRefBook* book_ = nullptr;
};

// ---- the page protocol

TEST_F(StoredObjectsExplorerServerTest, PageRefusesEditsWithoutChangeRightAndLoadingNeverMarksModified) {
    MakeTree();
    const std::string userID = MakeTestUser(db_.DbClient(), "Петров");
    // The third argument holds the rights given and the fourth the rights refused: this user may
    // view the area but not change it. The rights are written before the second client opens, so
    // it starts with them.
    WriteRights(userID, area_->ID(), StoredObjectViewRight, StoredObjectChangeRight);
    TGisDatabase petrov;
    Open(petrov, "Петров");
    TExplorerTestBrowser browser(&petrov.NameSpace());
    const ComPtr<TExplorerTestItem> item(
        new TExplorerTestItem(&browser, Find<TArea>(petrov, sokAreas, area_->ID())));
    browser.SetCurrent(item.Get());
    auto* page = dynamic_cast<TAreaNameTestPage*>(browser.CurrentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Edit->text().toStdString(), "Участок");
    EXPECT_FALSE(page->Modified());

    page->Edit->setText("Другое имя");
    // Putting the old text back fires textChanged a second time, so a single entry also shows that
    // the revert isn't taken for another edit.
    EXPECT_EQ(prompter_->Shown, std::vector<std::string>{StoredObjectNoChangeRightText});
    EXPECT_EQ(page->Edit->text().toStdString(), "Участок");
    EXPECT_FALSE(page->Modified());
    EXPECT_FALSE(page->LockHeld());
    // Asked through the first client: a refused edit must leave no lock on the server either.
    EXPECT_EQ(area_->GetLockType(), StoredObjectNotLocked);
    // Takes the page down while the item, the browser and the second database are all still alive.
    // The locals are destroyed in reverse order, the item before its browser and the database
    // last.
    browser.SetCurrent(nullptr);
}

TEST_F(StoredObjectsExplorerServerTest, LockHeldByOtherClientRefusesAndReverts) {
    MakeTree();
    MakeTestUser(db_.DbClient(), "Иванов");
    // Every right through the administrators' group is not needed: the area's rights suffice.
    TGisDatabase ivanov;
    Open(ivanov, "Иванов");
    // This client has to be open before its UserID can be read, so the rights are written after
    // opening. The mask sets the low 28 bits, and nothing is refused.
    WriteRights(ivanov.AccessProvider().UserID(), area_->ID(), 0x0FFFFFFF, 0);
    // Anything cached since opening predates the rights just written. Without this the edit could
    // be refused for want of rights and the test would not get as far as the lock.
    ivanov.AccessProvider().ClearCache();
    // Taken through the first client, so for Иванов the lock belongs to someone else.
    area_->Lock();
    TExplorerTestBrowser browser(&ivanov.NameSpace());
    const ComPtr<TExplorerTestItem> item(
        new TExplorerTestItem(&browser, Find<TArea>(ivanov, sokAreas, area_->ID())));
    browser.SetCurrent(item.Get());
    auto* page = dynamic_cast<TAreaNameTestPage*>(browser.CurrentPage());
    ASSERT_NE(page, nullptr);
    page->Edit->setText("Чужое");
    ASSERT_EQ(prompter_->Shown.size(), 1u);
    EXPECT_EQ(page->Edit->text().toStdString(), "Участок");
    EXPECT_FALSE(page->Modified());
    EXPECT_FALSE(page->LockHeld());
    area_->Unlock();

    // Once free, the first edit takes the lock and apply gives it back.
    page->Edit->setText("Своё");
    EXPECT_TRUE(page->Modified());
    EXPECT_TRUE(page->LockHeld());
    // The same lock seen from the other side: the page's client holds it, so the first client sees
    // it as another's.
    EXPECT_EQ(area_->GetLockType(), StoredObjectLockedByOther);
    // A further edit while the lock is held must go through quietly; the check for a single box at
    // the end covers this edit too.
    page->Edit->setText("Своё имя");
    EXPECT_TRUE(page->Apply());
    EXPECT_FALSE(page->Modified());
    EXPECT_FALSE(page->LockHeld());
    EXPECT_EQ(area_->GetLockType(), StoredObjectNotLocked);
    // The first client's copy of the area changes only when the notification has been handled, so
    // the test pumps until the name arrives instead of reading it at once.
    ASSERT_TRUE(Pump(db_, [&] { return area_->Name == "Своё имя"; }));
    EXPECT_EQ(prompter_->Shown.size(), 1u);
    browser.SetCurrent(nullptr);
}

TEST_F(StoredObjectsExplorerServerTest, OtherClientsSaveRedrawsAndReloadsAndDeletionRemovesTheNode) {
    MakeTree();
    WriteRights(MakeTestUser(db_.DbClient(), "Сидоров"), area_->ID(), StoredObjectViewRight, 0);
    TGisDatabase second;
    Open(second, "Сидоров");
    TExplorerTestBrowser browser(&second.NameSpace());
    const ComPtr<TExplorerTestItem> item(
        new TExplorerTestItem(&browser, Find<TArea>(second, sokAreas, area_->ID())));
    browser.SetCurrent(item.Get());
    auto* page = dynamic_cast<TAreaNameTestPage*>(browser.CurrentPage());
    ASSERT_NE(page, nullptr);
    area_->Name = "Переименован";
    area_->Save();
    // Waits for the text on the page, not for the area's name, so it covers the whole way from the
    // notification through the item to the reload.
    ASSERT_TRUE(Pump(second, [&] { return page->Edit->text().toStdString() == "Переименован"; }));
    // At least one, as the number of redraws for one save isn't fixed by this test.
    EXPECT_GE(browser.Updates, 1);
    EXPECT_FALSE(page->Modified());
    EXPECT_EQ(item->GetCaption(), "Переименован");

    area_->Delete();
    // The condition looks at the browser, so the wait ends only after the item has asked for its
    // removal. The item outlives that request because the test still holds a reference.
    ASSERT_TRUE(Pump(second, [&] { return !browser.Removed.empty(); }));
    EXPECT_EQ(browser.Removed.front(), item.Get());
    // RemoveObject has already cleared the current item, so unlike the tests above this one needs
    // no SetCurrent(nullptr) at the end.
    EXPECT_EQ(browser.Current(), nullptr);
}

TEST_F(StoredObjectsExplorerServerTest, RevokedViewRightShowsTheNoRightsPageAtTheNextFocus) {
    MakeTree();
    const std::string userID = MakeTestUser(db_.DbClient(), "Петров");
    WriteRights(userID, area_->ID(), StoredObjectViewRight, 0);
    TGisDatabase petrov;
    Open(petrov, "Петров");
    TExplorerTestBrowser browser(&petrov.NameSpace());
    TArea* area = Find<TArea>(petrov, sokAreas, area_->ID());
    const ComPtr<TExplorerTestItem> item(new TExplorerTestItem(&browser, area));
    browser.SetCurrent(item.Get());
    EXPECT_NE(dynamic_cast<TAreaNameTestPage*>(browser.CurrentPage()), nullptr);
    // The focus is taken away before the right is revoked, so that the later SetCurrent has to
    // choose the page anew.
    browser.SetCurrent(nullptr);

    // The arguments are now the other way round: nothing given, the view right refused.
    WriteRights(userID, area_->ID(), 0, StoredObjectViewRight);
    // Waits until the second client itself knows of the change; focusing the item earlier could
    // still show the ordinary page.
    ASSERT_TRUE(Pump(petrov, [&] { return !area->GetAccessControl().HasRights(StoredObjectViewRight); }));
    browser.SetCurrent(item.Get());
    EXPECT_NE(dynamic_cast<TBrowsedNoRightsProperties*>(browser.CurrentPage()), nullptr);
    // With no current page the cast gets a null pointer and gives null, so the assertion below
    // reports it instead of the test crashing.
    auto* frame = dynamic_cast<TBrowsedNoRightsFrame*>(
        browser.CurrentPage() ? static_cast<TPropertiesFrame*>(browser.CurrentPage())->Frame() : nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->Text->text().toStdString(), BrowsedNoRightsText);

    // Deleting and administering need their rights too.
    EXPECT_EQ(MessageOf<Exception>([&] { item->Delete(); }), StoredObjectNoDeleteRightText);
    EXPECT_EQ(MessageOf<Exception>([&] { item->EditRights(); }), StoredObjectNoAdminRightText);
    browser.SetCurrent(nullptr);
}

TEST_F(StoredObjectsExplorerServerTest, ContextMenuEntriesInOrderAndRightsWindowCalled) {
    MakeTree();
    const ComPtr<TExplorerTestItem> item = Item(layer_);
    TContextMenu menu;
    item->FillContextMenu(menu);
    std::vector<std::string> captions;
    for (int i = 0; i < menu.Count(); ++i)
        captions.push_back(menu.GetItem(i)->Caption());
    // The whole list is compared, so a missing, extra or moved entry fails the test. The separator
    // counts as an item with the caption "-".
    EXPECT_EQ(captions,
              (std::vector<std::string>{"Удалить", "Копировать", "Копировать с вложенными объектами",
                                        "Вставить", "-", "Права доступа...", "Системная информация..."}));
    std::string seen;
    // The editor is shared by the whole program. The lambda refers to the local variable seen, so
    // the previous editor must be put back before this test returns.
    const TObjectRightsEditor previous =
        SetObjectRightsEditor([&](TGisAccessProvider&, const std::string& id,
                                  const std::string& accessClass) { seen = id + " " + accessClass; });
    item->EditRights();
    SetObjectRightsEditor(previous);
    EXPECT_EQ(seen, layer_->ID() + " LAYER");
}

TEST_F(StoredObjectsExplorerServerTest, SystemInformationShowsTheServersGlobalIdentifier) {
    MakeTree();
    std::string prefix;
    int32_t number = 0;
    db_.DbClient().LocalIDToGlobalID(layer_->ID(), prefix, number);
    std::string local, global;
    // Set up before ShowSysInfo, which returns only once the dialog is closed; the click on
    // CloseButton is what lets it go on. The texts are copied out because the form may not be used
    // after that.
    WhenFormModal<TStoredObjectSysInfosForm>([&](TStoredObjectSysInfosForm& form) {
        local = form.LocalID->text().toStdString();
        global = form.GlobalID->text().toStdString();
        form.CloseButton->click();
    });
    Item(layer_)->ShowSysInfo();
    EXPECT_EQ(local, layer_->ID());
    // The last argument asks for the decimal form, the one in which the dialog opens.
    EXPECT_EQ(global, FormatStoredObjectGlobalID(prefix, number, false));
}

// ---- copy and paste

TEST_F(StoredObjectsExplorerServerTest, LayerWithStylesAndTablePastedOnAnotherVectorMap) {
    Open(db_);
    TArea* area = db_.CreateArea("Территория", {0, 0, 1000, 1000}, 0, 0);
    TVectMap* source = db_.CreateVectMap(area->ID(), "Исходная карта", 0, 0);
    // A second map in the same area, so the copy's MapID shows whether it went to the paste target
    // or back to the source's own map.
    TVectMap* target = db_.CreateVectMap(area->ID(), "Другая карта", 0, 0);
    TLayer* layer = db_.CreateLayer(source->ID(), "Копируемый слой", 1.0 / 500, 1.0 / 5000);
    TStyle* lines = db_.CreateStyle(layer->ID(), "Линии", zestDefineGeometry, {});
    lines->Painters().Add(CreateDefaultStdPainter().Get());
    lines->Save();
    TStyle* sign = db_.CreateStyle(layer->ID(), "Знак", zestDefineGeometry, {});
    const ComPtr<TSymbolPainter> symbol = CreateDefaultSymbolPainter();
    // Set to differ from the default, which is false, so a value lost on the way would show in the
    // copy.
    symbol->FixedSize = true;
    sign->Painters().Add(symbol.Get());
    sign->Save();
    MakeSemTablesTable(db_.SemDataClient(), "SVOISTVA_SLOYA",
                       {{"ID", "String", 12}, {"KOD", "Integer"}, {"NAZV", "String", 40}});
    db_.CreateSemTable(layer->ID(), "Свойства слоя", "SVOISTVA_SLOYA", SemLinkOneToOne);

    // The second argument asks for the sub-objects too: here two styles and one attribute table.
    CopyToClipboard(*Item(layer), true);
    PasteFromClipboard(*Item(target));
    ASSERT_EQ(browser_.Selected.size(), 1u);
    TLayer* copy = Find<TLayer>(db_, sokLayers, browser_.Selected[0]);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->ID(), layer->ID());
    EXPECT_EQ(copy->MapID, target->ID());
    EXPECT_EQ(copy->Name, "Копируемый слой");
    // Exact comparison is right even for 1.0 / 500, since the block carries the scales as doubles
    // and no text conversion rounds them.
    EXPECT_EQ(copy->VisibleMin, layer->VisibleMin);
    EXPECT_EQ(copy->VisibleMax, layer->VisibleMax);
    ASSERT_EQ(copy->Styles().Count(), 2);
    for (int i = 0; i < 2; ++i) {
        // The styles are paired by index, so the paste must also keep their order.
        auto* const original = static_cast<TStyle*>(layer->Styles().Get(i));
        auto* const pasted = static_cast<TStyle*>(copy->Styles().Get(i));
        EXPECT_EQ(pasted->Name, original->Name);
        EXPECT_EQ(StyleBytes(*pasted), StyleBytes(*original)) << original->Name;
    }
    // The symbol painter's value came through the value table.
    TStyle* signCopy = nullptr;
    for (int i = 0; i < copy->Styles().Count(); ++i)
        if (static_cast<TStyle*>(copy->Styles().Get(i))->Name == "Знак")
            signCopy = static_cast<TStyle*>(copy->Styles().Get(i));
    ASSERT_NE(signCopy, nullptr);
    ASSERT_EQ(signCopy->Painters().Count(), 1);
    auto* const symbolCopy = dynamic_cast<TSymbolPainter*>(signCopy->Painters().GetPainter(0));
    ASSERT_NE(symbolCopy, nullptr);
    EXPECT_TRUE(symbolCopy->FixedSize);

    ASSERT_EQ(copy->SemTables().Count(), 1);
    auto* const table = static_cast<TSemTable*>(copy->SemTables().Get(0));
    EXPECT_EQ(table->Name, "Свойства слоя");
    EXPECT_EQ(table->LinkType, SemLinkOneToOne);
    // Source and copy live in the same database, where the name SVOISTVA_SLOYA is already taken,
    // so the pasted table needs a data table of its own under a new name.
    EXPECT_NE(table->TableName, "SVOISTVA_SLOYA");
    const TSemTableDef made = db_.SemDataClient().GetTableDef(table->TableName);
    const TSemTableDef original = db_.SemDataClient().GetTableDef("SVOISTVA_SLOYA");
    ASSERT_EQ(made.Fields.size(), original.Fields.size());
    // Checks that the new data table has the same structure, field by field and in order: NAZV,
    // for example, must again be a String of size 40.
    for (size_t i = 0; i < made.Fields.size(); ++i) {
        EXPECT_EQ(made.Fields[i].Name, original.Fields[i].Name);
        EXPECT_EQ(made.Fields[i].FieldType, original.Fields[i].FieldType);
        EXPECT_EQ(made.Fields[i].Size, original.Fields[i].Size);
    }
}

TEST_F(StoredObjectsExplorerServerTest, LayerCopiedWithoutSubObjectsComesAlone) {
    MakeTree();
    TVectMap* target = db_.CreateVectMap(area_->ID(), "Другая карта", 0, 0);
    CopyToClipboard(*Item(layer_), false);
    PasteFromClipboard(*Item(target));
    TLayer* bare = Find<TLayer>(db_, sokLayers, browser_.Selected.back());
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->MapID, target->ID());
    EXPECT_EQ(bare->Name, "Слой");
    EXPECT_EQ(bare->VisibleMax, layer_->VisibleMax);
    // The source layer has one style and one table, so the zeros here come from the copy mode and
    // not from an empty source.
    EXPECT_EQ(bare->Styles().Count(), 0);
    EXPECT_EQ(bare->SemTables().Count(), 0);
}

// A layer with one style of a symbol painter whose FixedSize is set: the
// block is built by hand around the style's own stream; our writer produces
// it and our reader pastes it.
TEST_F(StoredObjectsExplorerServerTest, GoldenBlockOfLayerWithOneStyle) {
    MakeTree();
    TLayer* layer = db_.CreateLayer(vect_->ID(), "Слой", 0.002, 0.0002);
    TStyle* sign = db_.CreateStyle(layer->ID(), "Знак", zestDefineGeometry, {});
    const ComPtr<TSymbolPainter> symbol = CreateDefaultSymbolPainter();
    symbol->FixedSize = true;
    sign->Painters().Add(symbol.Get());
    sign->Save();
    TMemoryStream styleData;
    sign->SaveToStream(styleData);

    TMemoryStream golden;
    const auto bytes = [&](std::initializer_list<uint8_t> list) {
        for (const uint8_t b : list)
            StreamWriteByte(golden, b);
    };
    // A string is its length in bytes as an integer, then the bytes in code page 1251 without a
    // terminator. "Слой" thus takes 4 + 4 bytes, where UTF-8 would need 8 for the letters alone.
    const auto str1251 = [&](const std::string& text) {
        StreamWriteInteger(golden, static_cast<int32_t>(text.size()));
        golden.WriteBuffer(text);
    };
    // The block opens with its stream version in two bytes; after it comes the kind of the record
    // in one byte, 6 for a layer.
    StreamWriteSmallInt(golden, 284);
    bytes({6});
    str1251("\xD1\xEB\xEE\xE9"); // "Слой"
    StreamWriteDouble(golden, 0.002);
    StreamWriteDouble(golden, 0.0002);
    // The number of styles that follow. Each starts with its own kind byte, 8, and its name; the
    // number of tables comes after the last style.
    StreamWriteInteger(golden, 1);
    bytes({8});
    str1251("\xC7\xED\xE0\xEA"); // "Знак"
    golden.WriteBuffer(std::string(styleData.View()));
    StreamWriteInteger(golden, 0); // no tables
    // The value table starts here. The fixed parts before it take 44 bytes: 2 + 1 for the head, 8
    // for the name, 16 for the scales, 4 for the style count, 1 + 8 for the style's head and 4 for
    // the table count. The style's own stream comes on top.
    const auto offset = static_cast<int32_t>(golden.Size());
    StreamWriteInteger(golden, 0x0FFFFFFF);
    // Root: one list of two records: the layer's nothing, the style's values
    // (painters' list, painter 0's list, position 0 the Boolean True).
    bytes({1, 34, 2, 0, 34, 1, 34, 1, 34, 1, 11, 0xFF, 0xFF, 32, 32, 32, 32, 32});
    // The block ends with the offset of the value table and a repeat of the mark, so a reader can
    // find the table from the last eight bytes without walking the records.
    StreamWriteInteger(golden, offset);
    StreamWriteInteger(golden, 0x0FFFFFFF);

    CopyToClipboard(*Item(layer), true);
    const TSysObjectClipboardFormats formats = RegisterSysObjectClipboardFormats();
    TMemoryStream written;
    WinClipboard().GetStream(formats.WithSubObjects, written);
    // This half tests the writer byte for byte; the paste below tests the reader on the block
    // built by hand, so the two can't agree on a shared mistake.
    EXPECT_EQ(written.View(), golden.View());

    WinClipboard().PutStream(formats.WithSubObjects, golden, true);
    PasteFromClipboard(*Item(vect_));
    TLayer* copy = Find<TLayer>(db_, sokLayers, browser_.Selected.back());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Name, "Слой");
    ASSERT_EQ(copy->Styles().Count(), 1);
    auto* const style = static_cast<TStyle*>(copy->Styles().Get(0));
    EXPECT_EQ(style->Name, "Знак");
    ASSERT_EQ(style->Painters().Count(), 1);
    auto* const painter = dynamic_cast<TSymbolPainter*>(style->Painters().GetPainter(0));
    ASSERT_NE(painter, nullptr);
    EXPECT_TRUE(painter->FixedSize);

    // A value table whose tail mark is gone: the style comes without values.
    std::string broken(golden.View());
    // Zeroing one byte is enough to spoil the closing 0x0FFFFFFF. The records in front of the
    // table stay whole, so the layer itself must still be pasted.
    broken.back() = 0;
    TMemoryStream brokenStream;
    brokenStream.WriteBuffer(broken);
    WinClipboard().PutStream(formats.WithSubObjects, brokenStream, true);
    PasteFromClipboard(*Item(vect_));
    TLayer* bare = Find<TLayer>(db_, sokLayers, browser_.Selected.back());
    ASSERT_NE(bare, nullptr);
    ASSERT_EQ(bare->Styles().Count(), 1);
    auto* const bareStyle = static_cast<TStyle*>(bare->Styles().Get(0));
    // The painter comes from the style's own stream and is therefore still there. Only its value
    // is missing, so FixedSize falls back to false.
    ASSERT_EQ(bareStyle->Painters().Count(), 1);
    EXPECT_FALSE(static_cast<TSymbolPainter*>(bareStyle->Painters().GetPainter(0))->FixedSize);
}

// What a paste of each kind gives on each kind of item: "" creates, else the message.
TEST_F(StoredObjectsExplorerServerTest, PasteTableOfRecordKindsAndContextItems) {
    MakeTree();
    struct TSource {
        const char* Name;
        ComPtr<TExplorerTestItem> Item;
    };
    // The vectors hold references, so the same items serve through all the pastes below.
    const std::vector<TSource> sources = {
        {"area", Item(area_)},     {"project", Item(project_)},
        {"raster", Item(raster_)}, {"vect", Item(vect_)},
        {"layer", Item(layer_)},   {"table", Item(table_)},
        {"style", Item(style_)},   {"painter", Item(style_, TSysObjectKind::Painter, 0)},
    };
    const std::vector<TSource> contexts = {
        {"area", Item(area_)},     {"project", Item(project_)},
        {"raster", Item(raster_)}, {"vect", Item(vect_)},
        {"layer", Item(layer_)},   {"table", Item(table_)},
        {"style", Item(style_)},   {"painter", Item(style_, TSysObjectKind::Painter, 0)},
        {"book", Item(book_)},     {"relations", Item(layer_, TSysObjectKind::Relations)},
    };
    // The messages name the object that has to be selected for each kind of record.
    const std::string area = "", proj = "Для вставки проекта необходимо выделить территорию",
                      rast = "Для вставки растровой карты необходимо выделить территорию",
                      vect = "Для вставки векторной карты необходимо выделить территорию",
                      lay = "Для вставки слоя необходимо выделить векторную карту",
                      tab = "Для вставки таблицы необходимо выделить слой",
                      sty = "Для вставки стиля необходимо выделить слой",
                      pnt = "Для вставки метода отображения необходимо выделить стиль";
    // Rows: sources; columns: contexts.
    const std::vector<std::vector<std::string>> expected = {
        {"", "", "", "", "", "", "", "", "", ""},      {"", "", proj, "", "", "", "", "", proj, ""},
        {"", "", rast, "", "", "", "", "", rast, ""},  {"", "", vect, "", "", "", "", "", vect, ""},
        {lay, lay, lay, "", "", "", "", "", lay, ""},  {tab, tab, tab, tab, "", "", "", "", tab, ""},
        {sty, sty, sty, sty, "", "", "", "", sty, ""}, {pnt, pnt, pnt, pnt, pnt, pnt, "", "", pnt, pnt},
    };
    // For example, the layer is row 4: on the raster map, column 2, it is refused, while on the
    // vector map, column 3, it is created. On a style, column 6, it is created too, because the
    // item lies under a vector map.
    for (size_t s = 0; s < sources.size(); ++s) {
        // One copy serves all ten pastes of the row, so a paste must leave the clipboard as it
        // was.
        CopyToClipboard(*sources[s].Item, false);
        for (size_t c = 0; c < contexts.size(); ++c) {
            const size_t selected = browser_.Selected.size();
            const std::string message = PasteOutcome(*contexts[c].Item);
            EXPECT_EQ(message, expected[s][c]) << sources[s].Name << " on " << contexts[c].Name;
            // A paste that went through selects exactly one object, and a refused one must select
            // nothing.
            EXPECT_EQ(browser_.Selected.size(), selected + (message.empty() ? 1 : 0));
        }
    }
    // A painter pasted on a painter item joins that painter's style.
    EXPECT_EQ(style_->Painters().Count(), 3);
    // A painter has no identifier of its own, so it is selected by its style's identifier and its
    // index from zero: the third painter is [2].
    EXPECT_EQ(browser_.Selected.back(), style_->ID() + "[2]");
    // The refusals arrive as exceptions only; the paste itself shows no boxes.
    EXPECT_TRUE(prompter_->Shown.empty());
}

TEST_F(StoredObjectsExplorerServerTest, PastingWithoutRightsGivesTheRightsMessagesAndCreatesNothing) {
    MakeTree();
    // Rights to see everything, nothing to create.
    MakeTestUser(db_.DbClient(), "Петров");
    TGisDatabase petrov;
    Open(petrov, "Петров");
    TExplorerTestBrowser browser(&petrov.NameSpace());
    // The deepest item of the tree: the table test above shows that every kind of record finds its
    // place from a painter item. What is refused here is therefore refused for want of rights, not
    // for a wrong selection.
    const ComPtr<TExplorerTestItem> painterItem(new TExplorerTestItem(
        &browser, Find<TStyle>(petrov, sokStyles, style_->ID()), TSysObjectKind::Painter, 0));
    struct TCase {
        ComPtr<TExplorerTestItem> Source;
        std::string Message;
    };
    // The sources belong to the first client, so copying succeeds and only the paste runs under
    // Петров's rights.
    const std::vector<TCase> cases = {
        {Item(area_), "У Вас нет прав создавать территории"},
        {Item(project_), "У Вас нет прав создавать проекты в текущей территории"},
        {Item(raster_), "У Вас нет прав создавать растровые карты в текущей территории"},
        {Item(vect_), "У Вас нет прав создавать векторные карты в текущей территории"},
        {Item(layer_), "У Вас нет прав создавать слои в текущей векторной карте"},
        {Item(table_), "У Вас нет прав создавать таблицы в текущем слое"},
        {Item(style_), "У Вас нет прав создавать стили в текущем слое"},
        {Item(style_, TSysObjectKind::Painter, 0), "У Вас нет прав изменять текущий стиль"},
    };
    const int areas = petrov.GetProvider(sokAreas).GetCount();
    for (const TCase& c : cases) {
        CopyToClipboard(*c.Source, false);
        EXPECT_EQ(MessageOf<Exception>([&] { PasteFromClipboard(*painterItem); }), c.Message);
    }
    EXPECT_TRUE(browser.Selected.empty());
    EXPECT_EQ(petrov.GetProvider(sokAreas).GetCount(), areas);
    // Still the one painter from MakeTree: the refused paste must not have touched the style, even
    // in memory.
    EXPECT_EQ(style_->Painters().Count(), 1);
}

TEST_F(StoredObjectsExplorerServerTest, BothFormatsOfferedPastesThePlainOne) {
    MakeTree();
    TMemoryStream plain, nested;
    // Copy the layer without and with sub-objects, keeping both blocks.
    CopyToClipboard(*Item(layer_), false);
    const TSysObjectClipboardFormats formats = RegisterSysObjectClipboardFormats();
    WinClipboard().GetStream(formats.Plain, plain);
    CopyToClipboard(*Item(layer_), true);
    WinClipboard().GetStream(formats.WithSubObjects, nested);
    {
        // Keeps the clipboard open over both writes so that they make up one content; the end of
        // the block closes it before the paste.
        TClipboardOpening opening(WinClipboard());
        WinClipboard().PutStream(formats.WithSubObjects, nested, true);
        // The first write passes true and this one false, so the block with sub-objects stays on
        // the clipboard beside the plain one.
        WinClipboard().PutStream(formats.Plain, plain, false);
    }
    PasteFromClipboard(*Item(vect_));
    TLayer* copy = Find<TLayer>(db_, sokLayers, browser_.Selected.back());
    ASSERT_NE(copy, nullptr);
    // The source layer has a style and a table, so their absence shows which of the two blocks was
    // read.
    EXPECT_EQ(copy->Styles().Count(), 0);
    EXPECT_EQ(copy->SemTables().Count(), 0);
}

TEST_F(StoredObjectsExplorerServerTest, ReferenceBooksAndRelationsAreNotCopied) {
    MakeTree();
    // Put there first to show that a refused copy leaves the clipboard's former content in place.
    WinClipboard().SetText("прежнее");
    EXPECT_EQ(MessageOf<Exception>([&] { CopyToClipboard(*Item(book_), false); }),
              "Копирование справочников не реализовано");
    EXPECT_EQ(MessageOf<Exception>([&] { CopyToClipboard(*Item(layer_, TSysObjectKind::Relations), false); }),
              "Копирование топологических отношений не реализовано");
    EXPECT_EQ(WinClipboard().GetText(), "прежнее");
    // The clipboard now holds plain text and no block of stored objects, which gives the message
    // for missing data.
    EXPECT_EQ(MessageOf<Exception>([&] { PasteFromClipboard(*Item(layer_)); }), kSysObjectPasteNoData);
}

TEST_F(StoredObjectsExplorerServerTest, AreaWithSubObjectsPastedIntoTheSameDatabase) {
    MakeTree();
    const int areas = Count(sokAreas), maps = Count(sokMaps), projects = Count(sokProjects);
    CopyToClipboard(*Item(area_), true);
    // An area needs no parent, so it can be pasted even on a layer item.
    PasteFromClipboard(*Item(layer_));
    ASSERT_EQ(browser_.Selected.size(), 1u);
    TArea* copy = Find<TArea>(db_, sokAreas, browser_.Selected[0]);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Count(sokAreas), areas + 1);
    // Vector and raster maps are counted by the same provider, hence two.
    EXPECT_EQ(Count(sokMaps), maps + 2);
    EXPECT_EQ(Count(sokProjects), projects + 1);
    EXPECT_EQ(copy->Name, "Участок");
    // These values repeat the arguments of CreateArea in MakeTree: the bounds up to 100, then 3
    // and 2.5.
    EXPECT_EQ(copy->Bounds.X2, 100);
    EXPECT_EQ(copy->IntValue, 3);
    EXPECT_EQ(copy->DoubleValue, 2.5);
    ASSERT_EQ(copy->Maps().Count(), 2);
    ASSERT_EQ(copy->Projects().Count(), 1);
    // The project listed the old area's maps: it comes out empty.
    EXPECT_EQ(static_cast<TProject*>(copy->Projects().Get(0))->Contents().Count(), 0);
    const TRasterMap* rasterCopy = nullptr;
    const TVectMap* vectCopy = nullptr;
    // The maps are told apart by type, so the test doesn't depend on their order in the copied
    // area.
    for (int i = 0; i < copy->Maps().Count(); ++i) {
        if (!rasterCopy) rasterCopy = dynamic_cast<TRasterMap*>(copy->Maps().Get(i));
        if (!vectCopy) vectCopy = dynamic_cast<TVectMap*>(copy->Maps().Get(i));
    }
    ASSERT_NE(rasterCopy, nullptr);
    ASSERT_NE(vectCopy, nullptr);
    EXPECT_EQ(rasterCopy->CellSizeY, 20);
    EXPECT_EQ(rasterCopy->CellDivX, 2);
    EXPECT_EQ(rasterCopy->XDir, 1);
    EXPECT_EQ(rasterCopy->Color, 0xFF);
    // The vector map came with its layer, style and table.
    ASSERT_EQ(vectCopy->Layers().Count(), 1);
    auto* const layerCopy = static_cast<TLayer*>(vectCopy->Layers().Get(0));
    EXPECT_EQ(layerCopy->Styles().Count(), 1);
    EXPECT_EQ(layerCopy->SemTables().Count(), 1);
}

// An area record headed 270, the version seen while it is created, and the
// version afterwards, also after a failure.
TEST_F(StoredObjectsExplorerServerTest, PasteRunsUnderTheBlocksStreamVersion) {
    MakeTree();
    TMemoryStream block;
    // Built by hand because a copy would write the current version. After the version come the
    // kind byte 1 for an area, the name, four doubles for the bounds, and the integer and double
    // values.
    StreamWriteSmallInt(block, 270);
    StreamWriteByte(block, 1);
    WriteSysObjectStr(block, "Старая");
    for (int i = 0; i < 4; ++i)
        StreamWriteDouble(block, i);
    StreamWriteInteger(block, 0);
    StreamWriteDouble(block, 0);
    const TSysObjectClipboardFormats formats = RegisterSysObjectClipboardFormats();
    WinClipboard().PutStream(formats.Plain, block, true);

    std::vector<uint16_t> seen;
    // The version is a global value, so it is read inside the notification, at the moment the new
    // area is appended; after the paste it has already been put back.
    TStoredObjectNotifyClient watch([&](TStoredObject*, int32_t code, bool) {
        if (code == socAppended) seen.push_back(Geomet::StreamVersion);
    });
    db_.GetProvider(sokAreas).NotifyList().AddClient(&watch);
    PasteFromClipboard(*Item(book_));
    // Exactly one entry: one area was appended, and the version in force at that moment was the
    // block's.
    EXPECT_EQ(seen, std::vector<uint16_t>{270});
    EXPECT_EQ(Geomet::StreamVersion, Geomet::kCurrentStreamVersion);

    // A layer record: no vector map under a reference book.
    block.Clear();
    StreamWriteSmallInt(block, 270);
    StreamWriteByte(block, 6);
    WriteSysObjectStr(block, "Слой");
    StreamWriteDouble(block, 0);
    StreamWriteDouble(block, 0);
    WinClipboard().PutStream(formats.Plain, block, true);
    EXPECT_EQ(MessageOf<Exception>([&] { PasteFromClipboard(*Item(book_)); }),
              "Для вставки слоя необходимо выделить векторную карту");
    // The refusal leaves the paste by an exception, and the version must be restored on that way
    // out too.
    EXPECT_EQ(Geomet::StreamVersion, Geomet::kCurrentStreamVersion);
}

TEST_F(StoredObjectsExplorerServerTest, BrokenBlocksAreRefusedBeforeAnythingIsCreated) {
    MakeTree();
    CopyToClipboard(*Item(area_), true);
    const TSysObjectClipboardFormats formats = RegisterSysObjectClipboardFormats();
    TMemoryStream whole;
    WinClipboard().GetStream(formats.WithSubObjects, whole);
    const int areas = Count(sokAreas), maps = Count(sokMaps), layers = Count(sokLayers);
    // Cut inside the records (before the value table), and a header above the program's version.
    whole.SetPosition(whole.Size() - 8);
    const int64_t tableAt = StreamReadInteger(whole);
    // Cutting at 3 leaves only the version and the kind byte. Cutting at 40 falls inside the
    // fourth bound: the name ends at byte 14 and the bounds at 46. The other two cut the records
    // in the middle and three bytes before their end.
    for (const int64_t cut : {int64_t{3}, int64_t{40}, tableAt / 2, tableAt - 3}) {
        TMemoryStream part;
        part.WriteBuffer(std::string(whole.View().substr(0, static_cast<size_t>(cut))));
        WinClipboard().PutStream(formats.WithSubObjects, part, true);
        EXPECT_EQ(MessageOf<Exception>([&] { PasteFromClipboard(*Item(layer_)); }), kSysObjectPasteNoData)
            << cut;
    }
    TMemoryStream newer;
    // One above the current version, so the header alone is reason enough to refuse the block.
    StreamWriteSmallInt(newer, static_cast<int16_t>(Geomet::kCurrentStreamVersion + 1));
    StreamWriteByte(newer, 1);
    WinClipboard().PutStream(formats.Plain, newer, true);
    EXPECT_EQ(MessageOf<Exception>([&] { PasteFromClipboard(*Item(layer_)); }), kSysObjectPasteNoData);
    // Counted after all five refusals, so an object left behind by any of them would show here.
    EXPECT_EQ(Count(sokAreas), areas);
    EXPECT_EQ(Count(sokMaps), maps);
    EXPECT_EQ(Count(sokLayers), layers);
    EXPECT_TRUE(browser_.Selected.empty());
}

} // namespace
} // namespace korvo::test
