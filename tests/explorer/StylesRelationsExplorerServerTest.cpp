// The explorer's style page, painter items and the relations page of a layer
// against the built KorvoServer: the flag word and the creation rules of the
// style page, the painter requests (rights, lock, save, move, delete), the
// rebuilt painter items, a style deleted with its shapes, and the relations
// of a layer seen from both sides, added, edited and applied, with a second
// client watching.
//
// With KORVO_TEST_KEEP_DB set the style page test leaves the style "Оси" of
// the layer "Дороги" saved from the page (flags 41, options 02 01 01 00 64
// 00 03 00), and one relation of "Дороги" to "Мосты" added on the relations
// page ("Перемещать объект" for "Дороги", "Запретить перемещение" for "Мосты").
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "baseui/Prompter.h"
#include "explorer/AddRelations.h"
#include "explorer/BrowsedDbItems.h"
#include "explorer/BrowsedRelations.h"
#include "explorer/BrowsedStyles.h"
#include "explorer/DbBrowsers.h"
#include "explorer/ExploreDb.h"
#include "model/Areas.h"
#include "model/DataTransactions.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Shapes.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "platform/Streams.h"
#include "remote/AccessProvider.h"
#include "remote/DbClients.h"
#include "support/ExplorerServerRig.h"
#include "support/KorvoServerSessions.h"
#include "support/ModalForms.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {
namespace {

// Every message box shown, answered from Answers (Yes when they ran out).
class TStylesRelationsPrompter final : public TPrompter {
public:
    std::vector<std::string> Shown;
    std::vector<int> Answers;
    int MessageBox(const std::string& text, const std::string&, uint32_t) override {
        Shown.push_back(text);
        if (Answers.empty()) return IDYES;
        // Answers are used up front to back, one per box, and an answer left over would reach the
        // next box, so a test sets the list right before the step that asks.
        const int answer = Answers.front();
        Answers.erase(Answers.begin());
        return answer;
    }
};

// The text of e, or "" when run raised nothing.
template <class Run> std::string RaisedText(Run&& run) {
    // Only Exception is caught; another exception type escapes and fails the test. An Exception
    // with an empty message would look the same as no exception.
    try {
        run();
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

// A painter of no kind the explorer knows.
class TStrangePainter final : public TPainter {
public:
    // The overrides below draw nothing and report no hits, because this painter is made only to be
    // handed to CreatePainterItem, which has to refuse it by its class.
    TStrangePainter() : TPainter(99) {}
    void Paint(const TContour&, TSemAccess*, TPaintParams&) override {}
    void CollectColors(TPalColors&) override {}
    bool GetBounds(const TContour&, TSemAccess*, Geomet::TDRect&) override { return false; }
    bool HitTest(const TContour&, TSemAccess*, intptr_t, TPaintParams&, const TPoint&) override { return false; }
    bool PickNearest(const TContour&, TSemAccess*, TPainterHit&, TPaintParams&, const TPoint&) override {
        return false;
    }
    bool IntersectsRect(const TContour&, TSemAccess*, const Geomet::TDRect&) override { return false; }
    void GetPaperOutline(const TContour&, TSemAccess*, bool& filled, TContour&, TPaintParams&) override {
        filled = false;
    }
    void GetPaintExtent(TPaintParams&, Geomet::TDRect& rect) override { rect = Geomet::TDRect{}; }
    bool AcceptTextVisitor(TPainterTextVisitor&) override { return false; }
};

// The record is written by the program's own writer, so a comparison covers the stored byte layout
// as well as the field values. The view is copied into a string before the stream goes, with zero
// bytes kept.
std::string ShapeOptionsBytes(const TShapeOptions& options) {
    TMemoryStream stream;
    WriteShapeOptionsRecord(stream, options);
    return std::string(stream.View());
}

// Each test starts with one map holding "Дороги" and "Мосты", in that order, and a saved style of
// "Дороги" with one standard painter. Tests rely on these positions: painter 0 is the standard
// one, and "Мосты" is the second layer in the trees.
class StylesRelationsExplorerServerTest : public TExplorerServerRig<TStylesRelationsPrompter> {
protected:
    StylesRelationsExplorerServerTest() {
        Open(db_);
        view_.SetDatabase(&db_);
        // Area, map, layers and style are created in this order because each takes the ID of the
        // one before it as its parent.
        area_ = db_.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
        map_ = db_.CreateVectMap(area_->ID(), "Карта", 0, 1e9);
        roads_ = db_.CreateLayer(map_->ID(), "Дороги", 0, 1e9);
        bridges_ = db_.CreateLayer(map_->ID(), "Мосты", 0, 1e9);
        style_ = db_.CreateStyle(roads_->ID(), "Оси", zestDefineGeometry, TShapeOptions{});
        style_->Painters().Add(CreateDefaultStdPainter().Get());
        style_->Save();
        // The client is attached after the first Save, so saves_ counts only saves made by the
        // test itself. The lambda captures this, so the client must not outlive the fixture.
        savedNotify_ = std::make_unique<TStoredObjectNotifyClient>([this](TStoredObject*, int32_t code, bool) {
            if (code == socSaved) ++saves_;
        });
        style_->NotifyList().AddClient(savedNotify_.get());
    }
    ~StylesRelationsExplorerServerTest() override {
        // The form shows items of the rig's database and view, so it is deleted here, before the
        // base class tears those down. Deleting a null pointer does nothing.
        delete ExploreDbForm();
        savedNotify_.reset();
    }
    // A second client: the user "Петров" with the default rights.
    void OpenSecond(TGisDatabase& db) {
        // The user is made once per test and the ID remembered, so a further call opens another
        // session for the same user and does not create a second one.
        if (secondUserID_.empty()) secondUserID_ = MakeTestUser(db_.DbClient(), "Петров");
        Open(db, "Петров");
    }
    TGisDbBrowser& Browse(const std::string& id) {
        // CurrentPage and StyleItem go through form_, so a test calls Browse before either of
        // them.
        form_ = ShowExploreDbForm(&view_, id);
        return form_->Browser();
    }
    template <class Page> Page& CurrentPage() {
        // A wrong page type raises here and ends the test with a readable message; otherwise the
        // caller would work on a null reference.
        auto* const page = dynamic_cast<Page*>(form_->Browser().CurrentPage());
        if (!page) throw Exception("the focused item shows another page");
        return *page;
    }
    TBrowsedStyle& StyleItem() {
        // The item is looked up on every call. Saving the style rebuilds its painter items, so
        // tests fetch them again through this method after a save and do not keep old pointers.
        auto* const item = dynamic_cast<TBrowsedStyle*>(form_->Browser().FindObject(style_->ID()));
        if (!item) throw Exception("no style item");
        return *item;
    }
    // "Мосты" ticked in the add dialog with the two reaction list indexes.
    static void AddBridges(TBrowsedLayerRelationsFrame& frame, int thisIndex, int otherIndex) {
        // The handler has to be registered before AddClick, because AddClick shows the form
        // modally and returns only once it is closed, which the click on OK does. Child 1 of the
        // only map node is "Мосты".
        WhenFormModal<TAddRelationsForm>([thisIndex, otherIndex](TAddRelationsForm& form) {
            form.LayerTree->topLevelItem(0)->child(1)->setCheckState(0, Qt::Checked);
            form.Reaction1->setCurrentIndex(thisIndex);
            form.Reaction2->setCurrentIndex(otherIndex);
            form.OK->click();
        });
        frame.AddClick();
    }
    // Counts the relations the first client's provider holds. A relation added on the page but not
    // applied yet is not among them.
    int Relations() { return db_.GetProvider(sokRelations).GetCount(); }
    TRelation* RelationAt(int index) { return static_cast<TRelation*>(db_.GetProvider(sokRelations).Item(index)); }

    // These are plain pointers to objects created through db_. A test that deletes one of them
    // copies its ID first and works with the ID from then on.
    TArea* area_ = nullptr;
    TVectMap* map_ = nullptr;
    TLayer* roads_ = nullptr;
    TLayer* bridges_ = nullptr;
    TStyle* style_ = nullptr;
    std::unique_ptr<TStoredObjectNotifyClient> savedNotify_;
    int saves_ = 0;
    std::string secondUserID_;
};

// ---- the style page

TEST_F(StylesRelationsExplorerServerTest, StylePageLoadsAndSavesTheFlagWordAndTheCreationRules) {
    // 0x100 is a bit the page has no control for; it is set to show what saving does to it. The
    // paint order and the contour flag are ones the page does show.
    style_->Flags = 0x100 | zestPaintOrderAfterMap | zestDisableContourCreation;
    // The fields run in the order of the saved record: first-segment kind, closing kind, right
    // angles, right-angle closing, maximum and minimum points. Here that gives arc, arc, off, on,
    // 0 and 1.
    style_->ShapeOptions = TShapeOptions{2, 2, 0, 1, 0, 1};
    Browse(style_->ID());
    auto& page = CurrentPage<TBrowsedStyleProperties>();
    EXPECT_EQ(page.Frame().PaintOrderIndex(), 2);
    EXPECT_TRUE(page.Frame().PaintOrder->button(2)->isChecked());
    // The box is ticked while zestDisableContourCreation is set, so a later click on it clears
    // that bit.
    EXPECT_TRUE(page.Frame().AddShape->isChecked());
    EXPECT_FALSE(page.Frame().DefineGeometry->isChecked());
    EXPECT_TRUE(page.Frame().ArcTo->isChecked());
    EXPECT_TRUE(page.Frame().CloseByArc->isChecked());
    EXPECT_TRUE(page.Frame().OrthoClosing->isChecked());
    // A maximum of 0 and a minimum of 1 load unticked with empty boxes.
    EXPECT_FALSE(page.Frame().MaxCheck->isChecked());
    EXPECT_FALSE(page.Frame().MinCheck->isChecked());
    EXPECT_TRUE(page.Frame().Max->text().isEmpty());
    EXPECT_TRUE(page.Frame().Min->text().isEmpty());
    EXPECT_FALSE(page.Frame().Min->isEnabled());

    // Switching tabs never marks the page modified.
    page.Frame().Pages->setCurrentIndex(1);
    page.Frame().Pages->setCurrentIndex(0);
    EXPECT_FALSE(page.Modified());

    // Ticking and unticking the limits stores their no-limit values.
    page.Frame().MaxCheck->click();
    EXPECT_EQ(page.Frame().Max->text().toStdString(), "1");
    EXPECT_TRUE(page.Modified());
    EXPECT_EQ(style_->GetLockType(), StoredObjectLockedHere);
    page.Frame().MinCheck->click();
    EXPECT_EQ(page.Frame().Min->text().toStdString(), "2");
    // After unticking, the minimum's box shows 1, whereas a freshly loaded minimum of 1 shows an
    // empty box. Both stand for no limit, and applying stores 0 and 1.
    page.Frame().MaxCheck->click();
    page.Frame().MinCheck->click();
    EXPECT_EQ(page.Frame().Min->text().toStdString(), "1");
    ASSERT_TRUE(form_->Browser().ApplyProperties());
    EXPECT_EQ(style_->ShapeOptions.MaxPoints, 0);
    EXPECT_EQ(style_->ShapeOptions.MinPoints, 1);
    // The whole flag word is rewritten: bit 8 went.
    EXPECT_EQ(style_->Flags, zestDisableContourCreation | zestPaintOrderAfterMap);
    EXPECT_EQ(style_->GetLockType(), StoredObjectNotLocked);

    // The loading table of the limits.
    struct TLimitCase {
        // A maximum is ticked when it is not 0, a minimum when it is not 1. In the last case a
        // minimum of 0 is therefore ticked, yet its text stays empty.
        uint16_t Max, Min;
        bool MaxTicked;
        const char* MaxText;
        bool MinTicked;
        const char* MinText;
    };
    const TLimitCase cases[] = {
        {0, 1, false, "", false, ""}, {100, 3, true, "100", true, "3"}, {5, 0, true, "5", true, ""}};
    for (const TLimitCase& c : cases) {
        style_->ShapeOptions.MaxPoints = c.Max;
        style_->ShapeOptions.MinPoints = c.Min;
        // The limits are set on the style object directly and never saved. Cancelling makes the
        // page read the object again, which is a way to test loading without a round trip to the
        // server.
        form_->Browser().CancelProperties();
        EXPECT_EQ(page.Frame().MaxCheck->isChecked(), c.MaxTicked) << c.Max;
        EXPECT_EQ(page.Frame().Max->text().toStdString(), c.MaxText) << c.Max;
        EXPECT_EQ(page.Frame().MinCheck->isChecked(), c.MinTicked) << c.Min;
        EXPECT_EQ(page.Frame().Min->text().toStdString(), c.MinText) << c.Min;
        EXPECT_EQ(page.Frame().Max->isEnabled(), c.MaxTicked);
        EXPECT_FALSE(page.Modified());
    }
    // Load brings back the saved values in place of the table's last case, and the cancel then
    // refreshes the page from them. The clicks that follow toggle boxes, so their result depends
    // on this starting state.
    style_->Load();
    form_->Browser().CancelProperties();

    // The state the database keeps: geometry, out of the style-change menu,
    // after the map's objects, arcs first, closed by a line, right angles, 3..100 points.
    page.Frame().DefineGeometry->click();
    page.Frame().AddShape->click();
    page.Frame().ChangeStyle->click();
    page.Frame().PaintOrder->button(2)->click();
    page.Frame().Pages->setCurrentIndex(1);
    page.Frame().ArcTo->click();
    page.Frame().CloseByLine->click();
    page.Frame().Ortho->click();
    page.Frame().OrthoClosing->click();
    page.Frame().MaxCheck->click();
    // The text is set after the tick, because ticking writes its own starting value into the box
    // and would overwrite an earlier one.
    page.Frame().Max->setText("100");
    page.Frame().MinCheck->click();
    page.Frame().Min->setText("3");
    ASSERT_TRUE(form_->Browser().ApplyProperties());
    // 41 is 32 + 8 + 1: one bit each for geometry, the style-change menu and drawing after the
    // map's objects. The click on AddShape cleared the contour bit that Load had restored.
    EXPECT_EQ(style_->Flags, 41);
    // Four one-byte choices are followed by two 16-bit numbers, low byte first: 64 00 is 100 and
    // 03 00 is 3. The length 8 is passed because the literal contains zero bytes, which would
    // otherwise end the string early.
    EXPECT_EQ(ShapeOptionsBytes(style_->ShapeOptions), std::string("\x02\x01\x01\x00\x64\x00\x03\x00", 8));

    // A second client reads the same.
    TGisDatabase other;
    // This database is opened after the save, so it reads the stored style and does not depend on
    // a change notification.
    OpenSecond(other);
    auto* const seen = static_cast<TStyle*>(other.GetProvider(sokStyles).FindObject(style_->ID()));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->Flags, 41);
    EXPECT_EQ(ShapeOptionsBytes(seen->ShapeOptions), ShapeOptionsBytes(style_->ShapeOptions));

    // And the relation the database keeps: "Дороги" moves its object, "Мосты" refuses.
    form_->Browser().SelectObject(roads_->ID() + "#relations");
    // List index 1 means moving the object and index 2 prohibiting the move, as
    // ReactionListIndexesAndImages spells out.
    AddBridges(*CurrentPage<TBrowsedLayerRelationsProperties>().RelationsFrame(), 1, 2);
    ASSERT_TRUE(form_->Browser().ApplyProperties());
    ASSERT_EQ(Relations(), 1);
    EXPECT_EQ(RelationAt(0)->Reaction1, zetrMoveObject);
    EXPECT_EQ(RelationAt(0)->Reaction2, zetrProhibitMoving);
}

// ---- the painter items

TEST_F(StylesRelationsExplorerServerTest, PainterItemsFollowTheStyleAndAskItForEverything) {
    const ComPtr<TTextPainter> text = CreateDefaultTextPainter();
    text->SetComment("Подпись");
    // The caption shows the scale denominators, so 1/1000 and 1/5000 give "[1000-5000]". A painter
    // without limits shows "[0-0]", and the space before the comment stays even when the comment
    // is empty.
    text->SetVisibleMin(1.0 / 1000);
    text->SetVisibleMax(1.0 / 5000);
    style_->Painters().Add(text.Get());
    style_->Save();
    TGisDbBrowser& browser = Browse(PainterItemID(style_->ID(), 1));
    TBrowsedStyle& styleItem = StyleItem();
    ASSERT_EQ(styleItem.PainterItems().size(), 2u);
    // These raw pointers hold only until the items are rebuilt. They are last used for the move
    // down below, which does the rebuild.
    TBrowsedPainter* const first = styleItem.PainterItems()[0].Get();
    TBrowsedPainter* const second = styleItem.PainterItems()[1].Get();
    EXPECT_EQ(first->GetImageIndex(), ExplorerIconStdPainter);
    EXPECT_EQ(second->GetImageIndex(), ExplorerIconTextPainter);
    EXPECT_EQ(first->GetCaption(), "[0-0] ");
    EXPECT_EQ(second->GetCaption(), "[1000-5000] Подпись");
    EXPECT_EQ(browser.Current(), second);

    // The first painter up: nothing saved, the browser asked for position -1.
    const int saves = saves_;
    // Moving the top painter up still answers True. The style is left alone and only the selection
    // request goes out, for position 0 - 1 = -1, which no item has.
    EXPECT_TRUE(first->Request(PainterMoveUp));
    EXPECT_EQ(saves_, saves);
    EXPECT_EQ(browser.PendingID(), PainterItemID(style_->ID(), -1));

    // Down: the style is saved, the items are rebuilt and a second client sees the move.
    TGisDatabase other;
    OpenSecond(other);
    // The style is fetched before the move, so the check below proves that an already loaded
    // object is updated by the notification.
    auto* const seen = static_cast<TStyle*>(other.GetProvider(sokStyles).FindObject(style_->ID()));
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(first->Request(PainterMoveDown));
    EXPECT_EQ(saves_, saves + 1);
    // The selection follows the moved painter: it was at 0 and is now at 1, while the text painter
    // took its place at 0.
    EXPECT_EQ(browser.Current()->GetID(), PainterItemID(style_->ID(), 1));
    EXPECT_NE(dynamic_cast<TTextPainter*>(style_->Painters().GetPainter(0)), nullptr);
    EXPECT_EQ(StyleItem().PainterItems()[0]->GetImageIndex(), ExplorerIconTextPainter);
    // The change reaches the second client asynchronously, so Pump repeats the check while it
    // handles incoming messages.
    EXPECT_TRUE(Pump(other, [&] { return dynamic_cast<TTextPainter*>(seen->Painters().GetPainter(0)) != nullptr; }));

    // Applying a painter page locks at the first edit, saves the style and rebuilds the items.
    browser.SelectObject(PainterItemID(style_->ID(), 0));
    auto& page = CurrentPage<TBrowsedPainterProperties>();
    // Kept for comparison only. Applying replaces the item, so this pointer must not be
    // dereferenced afterwards.
    TBrowsedObject* const before = browser.Current();
    page.BeginEdit();
    EXPECT_TRUE(page.Modified());
    EXPECT_TRUE(page.Editing());
    EXPECT_EQ(style_->GetLockType(), StoredObjectLockedHere);
    // No value was changed after BeginEdit, yet applying saves the style once more and releases
    // the lock.
    ASSERT_TRUE(browser.ApplyProperties());
    EXPECT_EQ(saves_, saves + 2);
    EXPECT_FALSE(page.Modified());
    EXPECT_FALSE(page.Editing());
    EXPECT_EQ(style_->GetLockType(), StoredObjectNotLocked);
    EXPECT_NE(browser.Current(), before);
    EXPECT_EQ(browser.Current(), StyleItem().PainterItems()[0].Get());
    // The page object outlives the rebuild and is bound to the new item, so its reference stays
    // usable.
    EXPECT_EQ(page.Browsed(), browser.Current());

    // Deleting a painter saves the style; the last one is refused.
    StyleItem().PainterItems()[1]->Delete();
    EXPECT_EQ(style_->Painters().Count(), 1);
    ASSERT_EQ(StyleItem().PainterItems().size(), 1u);
    EXPECT_EQ(RaisedText([&] { StyleItem().PainterItems()[0]->Delete(); }), StyleLastPainterText);
    EXPECT_EQ(style_->Painters().Count(), 1);
    // Three saves since the baseline: the move down, the applied page and the one deletion that
    // went through. The refused deletion adds none.
    EXPECT_EQ(saves_, saves + 3);
}

TEST_F(StylesRelationsExplorerServerTest, PainterRequestsNeedTheStylesRights) {
    style_->Painters().Add(CreateDefaultSymbolPainter().Get());
    style_->Save();
    const std::string userID = MakeTestUser(db_.DbClient(), "Петров");
    // View is granted, change and delete are withheld. This is written before "Петров" opens the
    // database, so the session starts with these rights.
    WriteRights(userID, style_->ID(), StoredObjectViewRight, StoredObjectChangeRight | StoredObjectDeleteRight);
    TGisDatabase petrov;
    Open(petrov, "Петров");
    TTreelessBrowser browser(&petrov.NameSpace());
    auto* const style = petrov.GetProvider(sokStyles).FindObject(style_->ID());
    ASSERT_NE(style, nullptr);
    const ComPtr<TBrowsedStyle> item(new TBrowsedStyle(&browser, style));
    TRefObjectList children(false);
    // GetChildren builds the painter items; PainterItems is read only after it.
    item->GetChildren(children);
    ASSERT_EQ(children.Count(), 2);
    EXPECT_EQ(item->PainterItems()[1]->GetImageIndex(), ExplorerIconSymbolPainter);
    // Deleting a painter is refused with the change text too: it alters the style and so needs the
    // style's change right, not its delete right.
    for (const int operation : {PainterBeginEdit, PainterDelete, PainterMoveUp, PainterMoveDown})
        EXPECT_EQ(RaisedText([&] { item->PainterItems()[1]->Request(operation); }), StyleNoChangeRightText)
            << operation;
    EXPECT_EQ(static_cast<TStyle*>(style)->Painters().Count(), 2);
    // Viewing is allowed: the painter's own page.
    EXPECT_TRUE(item->PainterItems()[0]->Request(PainterMayView));
    browser.SetCurrent(item->PainterItems()[0].Get());
    auto* const page = dynamic_cast<TBrowsedPainterProperties*>(browser.CurrentPage());
    ASSERT_NE(page, nullptr);
    // The refusal comes before anything is touched: the page stays unmodified and the style is not
    // left locked.
    EXPECT_EQ(RaisedText([&] { page->BeginEdit(); }), StyleNoChangeRightText);
    EXPECT_FALSE(page->Modified());
    EXPECT_FALSE(page->Editing());
    EXPECT_EQ(style->GetLockType(), StoredObjectNotLocked);
    // Deleting the style needs the delete right.
    EXPECT_EQ(RaisedText([&] { item->Delete(); }), StoredObjectNoDeleteRightText);
    // The current item is one of the painter items replaced further down, so the browser lets go
    // of it first.
    browser.Clear();

    // A painter of an unknown class gets no item.
    const ComPtr<TPainter> strange(new TStrangePainter);
    EXPECT_EQ(RaisedText([&] { item->CreatePainterItem(strange.Get(), 2); }), StyleUnknownPainterText);
    EXPECT_EQ(item->PainterItems().size(), 2u);

    // An item whose style item is gone answers every request with False.
    const ComPtr<TBrowsedPainter> orphan = item->PainterItems()[0];
    children.Clear();
    item->GetChildren(children);
    EXPECT_FALSE(orphan->Request(PainterMayView));
    EXPECT_EQ(orphan->GetPropertiesClass(), PropertiesClassOf<TBrowsedNoRightsProperties>());
}

TEST_F(StylesRelationsExplorerServerTest, DeletingAStyleWithShapesAsksAndYesRemovesThemTogether) {
    auto shapes = std::make_unique<TShapeList>(&db_.GetProvider(sokStyles));
    auto shape = std::make_unique<TShape>(&db_.GetProvider(sokStyles));
    shape->Contour().AddRect({1, 1, 2, 2}, true);
    // The link from shape to style is what matters here: it is why deleting the style has to take
    // the object with it.
    shape->SetStyle(style_);
    shapes->Add(std::move(shape));
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
    std::string objectID;
    t->CreateObject(roads_, "", shapes.get(), nullptr, nullptr, objectID);
    t->Commit();
    // Copied because style_ must not be used once the style is deleted.
    const std::string styleID = style_->ID();
    TGisDatabase other;
    OpenSecond(other);
    // The second client has to know the object beforehand, or its absence at the end would prove
    // nothing.
    ASSERT_TRUE(other.MapObjects().ObjectExists(objectID));

    Browse(styleID);
    // Answering No must leave both the style and its object in place. The 1 in the message is the
    // number of objects that would go, here the single one created above.
    prompter_->Answers = {IDNO};
    StyleItem().Delete();
    ASSERT_EQ(prompter_->Shown.size(), 1u);
    EXPECT_EQ(prompter_->Shown[0], "ВНИМАНИЕ! В результате удаления стиля будет удалено 1 объектов. Продолжить удаление ?");
    EXPECT_NE(db_.GetProvider(sokStyles).FindObject(styleID), nullptr);
    EXPECT_TRUE(db_.MapObjects().ObjectExists(objectID));

    prompter_->Answers = {IDYES};
    StyleItem().Delete();
    EXPECT_EQ(db_.GetProvider(sokStyles).FindObject(styleID), nullptr);
    EXPECT_EQ(form_->Browser().FindObject(styleID), nullptr);
    EXPECT_TRUE(Pump(other, [&] { return other.GetProvider(sokStyles).FindObject(styleID) == nullptr; }));
    // Pump waits for the style only, and the object is checked straight after it without waiting.
    // This holds only if both deletions reach the second client together.
    EXPECT_FALSE(other.MapObjects().ObjectExists(objectID));
}

// ---- the relations page

TEST_F(StylesRelationsExplorerServerTest, ReactionListIndexesAndImages) {
    // Index 2 takes code 0 and also unknown codes such as 7, and in the other direction an index
    // outside 0..1 gives code 0. A code of 7 therefore does not survive the round trip: 7 becomes
    // index 2, which becomes 0.
    const std::pair<uint8_t, int> codes[] = {{1, 0}, {2, 1}, {0, 2}, {7, 2}};
    for (const auto& [code, index] : codes) EXPECT_EQ(RelationReactionToIndex(code), index) << int(code);
    const std::pair<int, uint8_t> indexes[] = {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {-1, 0}};
    for (const auto& [index, code] : indexes) EXPECT_EQ(RelationIndexToReaction(index), code) << index;
    // The image is 3 times this layer's reaction index plus the other layer's. Moving the object
    // is index 1 and prohibiting is 2, so 3 * 1 + 2 = 5; the second pair gives 3 * 2 + 0 = 6.
    EXPECT_EQ(RelationImageIndex({"", zetrMoveObject, zetrProhibitMoving}), 5);
    EXPECT_EQ(RelationImageIndex({"", zetrProhibitMoving, zetrMoveVertices}), 6);
}

TEST_F(StylesRelationsExplorerServerTest, RelationsAreAddedOnAPageAndSeenFromBothLayers) {
    TGisDbBrowser& browser = Browse(roads_->ID() + "#relations");
    auto& page = CurrentPage<TBrowsedLayerRelationsProperties>();
    TBrowsedLayerRelationsFrame& frame = *page.RelationsFrame();
    EXPECT_EQ(frame.TreeView->topLevelItemCount(), 0);

    WhenFormModal<TAddRelationsForm>([](TAddRelationsForm& form) {
        ASSERT_EQ(form.LayerTree->topLevelItemCount(), 1);
        QTreeWidgetItem* const mapNode = form.LayerTree->topLevelItem(0);
        EXPECT_EQ(mapNode->text(0).toStdString(), "Карта");
        // The map has two layers and both are listed, so the layer whose page is open is offered
        // as well.
        ASSERT_EQ(mapNode->childCount(), 2);
        EXPECT_EQ(form.Reaction1->currentIndex(), 0);
        EXPECT_EQ(mapNode->child(1)->text(0).toStdString(), "Мосты");
        mapNode->child(1)->setCheckState(0, Qt::Checked);
        form.Reaction1->setCurrentIndex(1);
        form.Reaction2->setCurrentIndex(2);
        form.OK->click();
    });
    frame.AddClick();
    EXPECT_TRUE(page.Modified());
    // Until the page is applied, the new relation lives only in the frame's Infos; the provider
    // still has none.
    EXPECT_EQ(Relations(), 0);
    ASSERT_EQ(frame.Infos.size(), 1u);
    ASSERT_TRUE(browser.ApplyProperties());
    EXPECT_FALSE(page.Modified());
    ASSERT_EQ(Relations(), 1);
    TRelation* const relation = RelationAt(0);
    EXPECT_EQ(relation->LayerID1, roads_->ID());
    EXPECT_EQ(relation->LayerID2, bridges_->ID());
    EXPECT_EQ(relation->Reaction1, zetrMoveObject);
    EXPECT_EQ(relation->Reaction2, zetrProhibitMoving);

    // Seen from "Мосты" with the reactions swapped.
    browser.SelectObject(bridges_->ID() + "#relations");
    // Both layers use the same page object, which is why page and frame stay valid as the test
    // switches between them.
    ASSERT_EQ(&CurrentPage<TBrowsedLayerRelationsProperties>(), &page);
    ASSERT_EQ(frame.Infos.size(), 1u);
    EXPECT_EQ(frame.Infos[0]->OtherLayerID, roads_->ID());
    EXPECT_EQ(frame.Infos[0]->ThisReaction, zetrProhibitMoving);
    EXPECT_EQ(frame.Infos[0]->OtherReaction, zetrMoveObject);
    ASSERT_EQ(frame.TreeView->topLevelItemCount(), 1);
    QTreeWidgetItem* const mapNode = frame.TreeView->topLevelItem(0);
    EXPECT_EQ(mapNode->text(0).toStdString(), "Карта");
    EXPECT_TRUE(mapNode->isExpanded());
    ASSERT_EQ(mapNode->childCount(), 1);
    EXPECT_EQ(mapNode->child(0)->text(0).toStdString(), "Дороги");
    // The image index is kept one role above Qt::UserRole. Prohibiting on this side is index 2 and
    // moving the object on the other is 1, so it is 7.
    EXPECT_EQ(mapNode->child(0)->data(0, Qt::UserRole + 1).toInt(), 3 * 2 + 1);

    // Editing the relation on this side.
    frame.TreeView->setCurrentItem(mapNode->child(0));
    WhenFormModal<TEditRelationForm>([](TEditRelationForm& form) {
        // The form shows the reactions from the side of the open layer: Reaction1 is that of
        // "Мосты", although the stored relation keeps it as Reaction2.
        EXPECT_EQ(form.Reaction1->currentIndex(), 2);
        EXPECT_EQ(form.Reaction2->currentIndex(), 1);
        form.Reaction1->setCurrentIndex(0);
        form.OK->click();
    });
    frame.EditClick();
    EXPECT_EQ(frame.TreeView->topLevelItem(0)->child(0)->data(0, Qt::UserRole + 1).toInt(), 3 * 0 + 1);
    ASSERT_TRUE(browser.ApplyProperties());
    // "Мосты" is LayerID2 of the relation, so its edit lands in Reaction2 and the reaction of
    // "Дороги" stays as it was. The relation is not turned round to suit the page it was edited
    // on.
    EXPECT_EQ(relation->Reaction2, zetrMoveVertices);
    EXPECT_EQ(relation->Reaction1, zetrMoveObject);

    // Adding "Мосты" again on the page of "Дороги" updates the one relation.
    browser.SelectObject(roads_->ID() + "#relations");
    // The pair is already related, so the add replaces both reactions in the existing entry. A
    // second relation between the same two layers would show up in the counts below.
    AddBridges(frame, 2, 2);
    ASSERT_EQ(frame.Infos.size(), 1u);
    ASSERT_TRUE(browser.ApplyProperties());
    ASSERT_EQ(Relations(), 1);
    EXPECT_EQ(RelationAt(0), relation);
    EXPECT_EQ(relation->Reaction1, zetrProhibitMoving);
    EXPECT_EQ(relation->Reaction2, zetrProhibitMoving);

    // Applying without a change saves the relation again and creates or deletes none.
    std::vector<int32_t> codes;
    TStoredObjectNotifyClient watch([&](TStoredObject*, int32_t code, bool) { codes.push_back(code); });
    // The client listens on the whole relations provider and is removed right after the apply, so
    // the deletion further down is not recorded.
    db_.GetProvider(sokRelations).NotifyList().AddClient(&watch);
    page.Cancel();
    ASSERT_TRUE(browser.ApplyProperties());
    db_.GetProvider(sokRelations).NotifyList().RemoveClient(&watch);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), socAppended), 0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), socDeleted), 0);
    EXPECT_GE(std::count(codes.begin(), codes.end(), socSaved), 1);

    // Removing it on the page and applying deletes it; a second client sees it go.
    TGisDatabase other;
    OpenSecond(other);
    // The ID is copied while the relation still exists; after the apply the pointer is no longer
    // usable.
    const std::string relationID = relation->ID();
    ASSERT_NE(other.GetProvider(sokRelations).FindObject(relationID), nullptr);
    frame.TreeView->setCurrentItem(frame.TreeView->topLevelItem(0)->child(0));
    frame.RemoveClick();
    // The map node goes with its last layer, while the stored relation remains until the page is
    // applied.
    EXPECT_EQ(frame.TreeView->topLevelItemCount(), 0);
    EXPECT_EQ(Relations(), 1);
    ASSERT_TRUE(browser.ApplyProperties());
    EXPECT_EQ(Relations(), 0);
    EXPECT_TRUE(Pump(other, [&] { return other.GetProvider(sokRelations).FindObject(relationID) == nullptr; }));

}

TEST_F(StylesRelationsExplorerServerTest, ARelationToAMissingLayerIsListedUnderNoMap) {
    const TRelationInfoList none;
    TRelationInfoList infos;
    infos.push_back(std::make_unique<TRelationInfo>(TRelationInfo{"NETSLOYA0001", zetrMoveVertices, zetrMoveObject}));
    // The function is called directly because the add dialog offers only existing layers. The list
    // it gets is the complete wanted state of the layer: entries are added or updated, and
    // relations absent from it are deleted.
    ApplyLayerRelations(db_.GetProvider(sokRelations), db_.DbClient(), roads_->ID(), infos);
    ASSERT_EQ(Relations(), 1);
    Browse(roads_->ID() + "#relations");
    TBrowsedLayerRelationsFrame& frame = *CurrentPage<TBrowsedLayerRelationsProperties>().RelationsFrame();
    ASSERT_EQ(frame.TreeView->topLevelItemCount(), 1);
    EXPECT_EQ(frame.TreeView->topLevelItem(0)->text(0).toStdString(), RelationsNoMapText);
    ASSERT_EQ(frame.TreeView->topLevelItem(0)->childCount(), 1);
    // With no layer to take a name from, the row shows the bare ID.
    EXPECT_EQ(frame.TreeView->topLevelItem(0)->child(0)->text(0).toStdString(), "NETSLOYA0001");

    // Without a server ID no relation is appended; what was saved before stays.
    infos[0]->ThisReaction = zetrProhibitMoving;
    infos.push_back(std::make_unique<TRelationInfo>(TRelationInfo{bridges_->ID(), zetrMoveVertices, zetrMoveVertices}));
    TDbClient disconnected;
    disconnected.Disconnected = true;
    EXPECT_EQ(RaisedText([&] {
                  ApplyLayerRelations(db_.GetProvider(sokRelations), disconnected, roads_->ID(), infos);
              }),
              RelationNoIDText);
    ASSERT_EQ(Relations(), 1);
    EXPECT_EQ(RelationAt(0)->Reaction1, zetrProhibitMoving);
    // An empty list removes every relation of the layer.
    ApplyLayerRelations(db_.GetProvider(sokRelations), db_.DbClient(), roads_->ID(), none);
    EXPECT_EQ(Relations(), 0);
}

TEST_F(StylesRelationsExplorerServerTest, WithoutTheRelationsRightTheCommandsRaiseAndChangeNothing) {
    TRelationInfoList infos;
    infos.push_back(std::make_unique<TRelationInfo>(TRelationInfo{bridges_->ID(), zetrMoveVertices, zetrMoveObject}));
    ApplyLayerRelations(db_.GetProvider(sokRelations), db_.DbClient(), roads_->ID(), infos);
    const std::string userID = MakeTestUser(db_.DbClient(), "Петров");
    // The layer's change right is granted and only the relations right withheld, which shows that
    // the general right is not enough.
    WriteRights(userID, roads_->ID(), StoredObjectViewRight | StoredObjectChangeRight, LayerRelationsRight);
    TGisDatabase petrov;
    Open(petrov, "Петров");
    TTreelessBrowser browser(&petrov.NameSpace());
    TStoredObject* const layer = petrov.GetProvider(sokLayers).FindObject(roads_->ID());
    ASSERT_NE(layer, nullptr);
    const ComPtr<TBrowsedLayerRelations> item(new TBrowsedLayerRelations(&browser, layer));
    browser.SetCurrent(item.Get());
    auto* const page = dynamic_cast<TBrowsedLayerRelationsProperties*>(browser.CurrentPage());
    ASSERT_NE(page, nullptr);
    TBrowsedLayerRelationsFrame& frame = *page->RelationsFrame();
    ASSERT_EQ(frame.Infos.size(), 1u);
    // A row is selected so that Edit and Remove have something to act on, and the refusal can come
    // only from the missing right.
    frame.TreeView->setCurrentItem(frame.TreeView->topLevelItem(0)->child(0));
    const std::string refusal = "У Вас нет прав изменять топологические отношения слоя 'Дороги'";
    EXPECT_EQ(RaisedText([&] { frame.AddClick(); }), refusal);
    EXPECT_EQ(RaisedText([&] { frame.EditClick(); }), refusal);
    EXPECT_EQ(RaisedText([&] { frame.RemoveClick(); }), refusal);
    EXPECT_EQ(frame.Infos.size(), 1u);
    EXPECT_EQ(frame.TreeView->topLevelItem(0)->childCount(), 1);
    EXPECT_FALSE(page->Modified());
    browser.Clear();
}

TEST_F(StylesRelationsExplorerServerTest, AddRelationsRefusesAMissingMap) {
    TAddRelationsForm form;
    // The ID is changed on the object in memory and never saved. Init first looks for the layer's
    // map and then for the map's area, so the map has to be put back before the second case can
    // get as far as the area.
    roads_->MapID = "NETKARTY0001";
    const std::string text = RaisedText([&] { form.Init(*roads_); });
    // Only part of the message is compared, so the text around it may differ.
    EXPECT_NE(text.find("Не найдена карта [NETKARTY0001]"), std::string::npos) << text;
    roads_->MapID = map_->ID();
    map_->AreaID = "NETTERR00001";
    const std::string area = RaisedText([&] { form.Init(*roads_); });
    EXPECT_NE(area.find("Не найдена территория [NETTERR00001]"), std::string::npos) << area;
    map_->AreaID = area_->ID();
}

} // namespace
} // namespace korvo::test
