// The database explorer: enabling of its commands by the focused item's kind,
// the matching of table names for reference books, the scale texts of the
// pages, and the window against the built KorvoServer (creation commands
// with their defaults, the area page's checks, notifications from a second
// client).
//
// With KORVO_TEST_KEEP_DB set the creation test leaves "Новая территория"
// with its project, maps, layer, style and table.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "baseui/Prompter.h"
#include "explorer/AddRefBook.h"
#include "explorer/BrowsedDbItems.h"
#include "explorer/BrowsedDbPages.h"
#include "explorer/DbBrowsers.h"
#include "explorer/ExploreDb.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/RefBooks.h"
#include "model/SemTables.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "remote/DbClients.h"
#include "support/CutTexts.h"
#include "support/ExplorerServerRig.h"
#include "support/KorvoServerSessions.h"
#include "support/ModalForms.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSemTables.h"

namespace korvo::test {
namespace {

using C = TExplorerCommand;

// Checks the explorer in two layers. The plain functions for command states, table names and scale
// texts are called directly with tables of cases. The fixture then runs the real window against a
// server: a test creates objects through the browser or the database, looks them up again by the
// focused item's ID and compares their fields, the status path, the menus and the messages the
// prompter recorded. Changes that arrive as notifications are waited for with Pump, and deferred
// deletion of the window is carried out by hand, because no event loop runs between the steps.
struct TEnablingCase {
    int Code;
    std::vector<C> Enabled;
};

TEST(ExplorerEnablingTest, CreationCommandsFollowTheKindCode) {
    // The full set of commands under test. Each case names the ones it enables and the rest of
    // this list must be disabled, so a layer, for example, has to refuse the three painter
    // commands. A command left out of this list is not checked at all.
    const std::vector<C> creation = {C::NewProject, C::NewRasterMap, C::NewVectMap, C::NewLayer, C::NewTable,
                                     C::NewStyle, C::NewStdPainter, C::NewSymbolPainter, C::NewTextPainter};
    const std::vector<TEnablingCase> cases = {
        {ExplorerKindNone, {}},
        {ExplorerKindRefBook, {}},
        {ExplorerKindArea, {C::NewProject, C::NewRasterMap, C::NewVectMap}},
        {ExplorerKindRasterMap, {C::NewProject, C::NewRasterMap, C::NewVectMap}},
        {ExplorerKindVectMap, {C::NewProject, C::NewRasterMap, C::NewVectMap, C::NewLayer}},
        {ExplorerKindLayer, {C::NewProject, C::NewRasterMap, C::NewVectMap, C::NewLayer, C::NewTable, C::NewStyle}},
        {ExplorerKindStyle, creation},
    };
    for (const TEnablingCase& c : cases) {
        TExplorerFocus focus;
        focus.Focused = true;
        focus.KindCode = c.Code;
        const TExplorerCommandStates states = ExplorerCommandStates(focus);
        for (C command : creation) {
            const bool expected = std::find(c.Enabled.begin(), c.Enabled.end(), command) != c.Enabled.end();
            EXPECT_EQ(ExplorerCommandEnabled(states, command), expected)
                << "code " << c.Code << " command " << static_cast<int>(command);
        }
    }
    // A default focus stands for nothing focused, and then every command is off, whatever its
    // group.
    const TExplorerCommandStates none = ExplorerCommandStates(TExplorerFocus{});
    for (bool state : none) EXPECT_FALSE(state);
}

TEST(ExplorerEnablingTest, IncludeAndExcludeFollowTheProjectViewsMaps) {
    for (const int code : {ExplorerKindVectMap, ExplorerKindRasterMap, ExplorerKindLayer}) {
        for (const bool active : {false, true}) {
            for (const bool shown : {false, true}) {
                // Filled by position, so the order of the fields in TExplorerFocus matters here;
                // the last two are the ones the loops vary.
                const TExplorerFocus focus{true, code, true, active, shown};
                const TExplorerCommandStates states = ExplorerCommandStates(focus);
                // A layer is never included or excluded, and a map only while active is true. With
                // active and shown both true a map offers ExcludeMap and not IncludeMap. Delete
                // stays enabled in all twelve combinations.
                const bool map = code != ExplorerKindLayer && active;
                EXPECT_EQ(ExplorerCommandEnabled(states, C::IncludeMap), map && !shown);
                EXPECT_EQ(ExplorerCommandEnabled(states, C::ExcludeMap), map && shown);
                EXPECT_TRUE(ExplorerCommandEnabled(states, C::Delete));
            }
        }
    }
}

TEST(ExplorerRefBookTablesTest, NamesMatchByBaseWhenOneHasNoExtension) {
    struct TCase {
        const char* A;
        const char* B;
        bool Match;
    };
    // Case is ignored, also in Cyrillic. If one name has no extension the bases are compared, so
    // "A" matches "a.DB"; if both have one the extensions count too, so "a.db" and "a.px" differ.
    // In "a.b" the ".b" is already an extension, which is why it does not match "a.b.db".
    const TCase cases[] = {
        {"A", "a.DB", true},      {"a.db", "A.DB", true},    {"a.db", "a.px", false},
        {"a", "b", false},        {"a.b.db", "A.B", false},  {"a.b", "A.B.db", false},   {"Виды", "виды.db", true},
        {"a.db", "ab.db", false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(RefBookTableNamesMatch(c.A, c.B), c.Match) << c.A << " / " << c.B;
        // The same pair the other way round, since matching must not depend on which name comes
        // first.
        EXPECT_EQ(RefBookTableNamesMatch(c.B, c.A), c.Match) << c.B << " / " << c.A;
    }
}

TEST(ExplorerRefBookTablesTest, FreeTablesLeaveOutEveryUsedOneSorted) {
    // "used.DB" drops out because "USED" matches it by base name. "a" and "A" are the same table
    // and the first one stays. Sorting ignores case: by character codes "B" would come before "a".
    EXPECT_EQ(FreeRefBookTables({"c.db", "B", "a", "A", "used.DB"}, {"USED"}),
              (std::vector<std::string>{"a", "B", "c.db"}));
    EXPECT_TRUE(FreeRefBookTables({"a.db", "b"}, {"A", "b.db"}).empty());
}

TEST(ExplorerPageTextsTest, NumbersAndDenominators) {
    // Comma and point are both taken as the decimal sign, whatever the system's locale would
    // prefer.
    EXPECT_EQ(ExplorerTextToFloat("1,5"), 1.5);
    EXPECT_EQ(ExplorerTextToFloat("1.5"), 1.5);
    EXPECT_DOUBLE_EQ(ExplorerDenominatorToScale("25000"), 1.0 / 25000);
    EXPECT_EQ(ExplorerScaleToDenominator(1.0 / 25000), "25000");
    // Zero is a value of its own in both directions: the denominator "0" gives scale 0 and scale 0
    // gives "0", with no division. Text that is not a number throws instead of turning into zero.
    EXPECT_EQ(ExplorerDenominatorToScale("0"), 0.0);
    EXPECT_EQ(ExplorerScaleToDenominator(0), "0");
    EXPECT_THROW(ExplorerDenominatorToScale("abc"), Exception);
}

class ExplorerServerTest : public TExplorerServerRig<TShownBoxesPrompter> {
protected:
    ExplorerServerTest() {
        // Questions are answered with yes unless a test sets another answer. The database is
        // opened before the view is attached to it.
        prompter_->Answer = IDYES;
        Open(db_);
        view_.SetDatabase(&db_);
    }
    // Creation commands focus what they made, so this ID leads a test to the new object. With
    // nothing focused it is an empty string.
    std::string FocusedID() {
        TBrowsedObject* const item = form_->Browser().Current();
        return item ? item->GetID() : std::string();
    }
    bool Enabled(const char* action) { return form_->Action(action)->isEnabled(); }
};

TEST_F(ExplorerServerTest, CreationCommandsMakeTheirObjectsWithDefaultsAndFocusThem) {
    form_ = ShowExploreDbForm(&view_, "");
    // A second call gives back the window already open instead of making another.
    ASSERT_EQ(ShowExploreDbForm(&view_, ""), form_);
    TGisDbBrowser& browser = form_->Browser();
    EXPECT_FALSE(Enabled("NewProjectAction"));
    EXPECT_FALSE(Enabled("DeleteAction"));

    browser.NewArea();
    auto* area = dynamic_cast<TArea*>(db_.GetProvider(sokAreas).FindObject(FocusedID()));
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->Name, "Новая территория");
    EXPECT_EQ(area->Bounds.X2, 1000);
    EXPECT_EQ(area->Bounds.Y2, 1000);
    EXPECT_EQ(form_->StatusPath->text().toStdString(), "Новая территория");
    EXPECT_TRUE(Enabled("NewProjectAction"));
    EXPECT_FALSE(Enabled("NewLayerAction"));

    browser.NewProject();
    EXPECT_NE(db_.GetProvider(sokProjects).FindObject(FocusedID()), nullptr);
    // Creating the project moved the focus to it. The area is focused again so that the map is
    // created from the area; the same is done before the vector map and later for the layer.
    browser.SelectObject(area->ID());
    browser.NewRasterMap();
    auto* raster = dynamic_cast<TRasterMap*>(db_.GetProvider(sokMaps).FindObject(FocusedID()));
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->Name, "Новая карта");
    EXPECT_EQ(raster->CellSizeX, 500);
    EXPECT_EQ(raster->CellSizeY, 500);
    EXPECT_EQ(raster->CellDivX, 1);
    EXPECT_EQ(raster->CellNumStepY, 1);
    EXPECT_EQ(raster->XDir, 2);
    EXPECT_EQ(raster->YDir, 1);
    EXPECT_FALSE(Enabled("NewLayerAction"));
    browser.SelectObject(area->ID());
    browser.NewVectMap();
    auto* vect = dynamic_cast<TVectMap*>(db_.GetProvider(sokMaps).FindObject(FocusedID()));
    ASSERT_NE(vect, nullptr);
    EXPECT_TRUE(Enabled("NewLayerAction"));
    EXPECT_FALSE(Enabled("NewStyleAction"));
    browser.NewLayer();
    auto* layer = dynamic_cast<TLayer*>(db_.GetProvider(sokLayers).FindObject(FocusedID()));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Name, "Новый слой");
    EXPECT_TRUE(Enabled("NewStyleAction"));
    EXPECT_FALSE(Enabled("NewStdPainterAction"));
    // A new layer with a layer focused goes into its map.
    browser.NewLayer();
    EXPECT_EQ(static_cast<TLayer*>(db_.GetProvider(sokLayers).FindObject(FocusedID()))->MapID, vect->ID());
    // The extra layer has served its purpose. Going back to the first one makes the style and the
    // table belong to the layer whose path is checked at the end.
    db_.GetProvider(sokLayers).FindObject(FocusedID())->Delete();
    browser.SelectObject(layer->ID());
    browser.NewStyle();
    auto* style = dynamic_cast<TStyle*>(db_.GetProvider(sokStyles).FindObject(FocusedID()));
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->Name, "Новый стиль");
    EXPECT_TRUE(Enabled("NewStdPainterAction"));
    browser.NewStdPainter();
    // A painter is addressed through its style: the style's ID with the painter's index in
    // brackets, here "[0]" for the first one.
    EXPECT_EQ(FocusedID(), style->ID() + "[0]");
    EXPECT_EQ(ExplorerKindCode(browser.Current()), ExplorerKindPainter);
    browser.SelectObject(layer->ID());
    browser.NewTable();
    auto* table = dynamic_cast<TSemTable*>(db_.GetProvider(sokSemTables).FindObject(FocusedID()));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Name, "Новая таблица");
    EXPECT_EQ(table->LinkType, 0);
    EXPECT_EQ(browser.GetFocusedPath(), "Новая территория / Новая карта / Новый слой / Новая таблица");

    // Reopened while minimised, the window is restored in place.
    form_->showMinimized();
    // Taken while the window is minimised, when normalGeometry still gives the restored place.
    // Showing it again has to bring back the same rectangle and also focus the object whose ID was
    // passed.
    const QRect bounds = form_->normalGeometry();
    EXPECT_EQ(ShowExploreDbForm(&view_, area->ID()), form_);
    EXPECT_FALSE(form_->isMinimized());
    EXPECT_EQ(form_->normalGeometry(), bounds);
    EXPECT_EQ(FocusedID(), area->ID());
}

// A rename of the focused item, or of an item above it, shows in the status
// bar's path at once.
TEST_F(ExplorerServerTest, TheStatusBarPathFollowsARename) {
    form_ = ShowExploreDbForm(&view_, "");
    TGisDbBrowser& browser = form_->Browser();
    browser.NewArea();
    auto* area = dynamic_cast<TArea*>(db_.GetProvider(sokAreas).FindObject(FocusedID()));
    ASSERT_NE(area, nullptr);
    browser.NewVectMap();
    auto* map = dynamic_cast<TVectMap*>(db_.GetProvider(sokMaps).FindObject(FocusedID()));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(form_->StatusPath->text().toStdString(), "Новая территория / Новая карта");
    map->Name = "Карта";
    map->Save();
    // Save sends the new name through the database, and the path changes when the notification is
    // handled. Pump keeps handling them until the condition holds, so comparing right after Save
    // could still see the old text.
    EXPECT_TRUE(Pump(db_, [&] { return form_->StatusPath->text().toStdString() == "Новая территория / Карта"; }))
        << form_->StatusPath->text().toStdString();
    // Here the renamed object is the parent of the focused item, so the whole path has to be built
    // again and not just its last part.
    area->Name = "Участок";
    area->Save();
    EXPECT_TRUE(Pump(db_, [&] { return form_->StatusPath->text().toStdString() == "Участок / Карта"; }))
        << form_->StatusPath->text().toStdString();
}

// The hint over the empty tree is wrapped to the tree's width, also when the
// window is made narrower.
TEST_F(ExplorerServerTest, TheEmptyTreeHintShowsWhole) {
    form_ = ShowExploreDbForm(&view_, "");
    // The same window is first wide and then narrow, so the second pass checks that the hint is
    // wrapped again on a resize. The events are processed in between to let the new layout take
    // effect.
    for (const int width : {700, 420}) {
        form_->resize(width, 400);
        QCoreApplication::processEvents();
        ASSERT_TRUE(form_->EmptyHint->isVisible());
        EXPECT_EQ(test::CutTexts(*form_->Tree), std::vector<std::string>{}) << width;
    }
}

// The captions of menu's shown entries, separators as "-".
std::vector<std::string> ShownMenuTexts(const QMenu& menu) {
    std::vector<std::string> texts;
    for (const QAction* action : menu.actions())
        if (action->isVisible()) texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return texts;
}

TEST_F(ExplorerServerTest, AnEmptyDatabaseShowsTheHintAndTheContextMenuOffersTheToolbarsCommands) {
    form_ = ShowExploreDbForm(&view_, "");
    ASSERT_EQ(form_->Tree->ChildCount(nullptr), 0);
    EXPECT_TRUE(form_->EmptyHint->isVisible());
    EXPECT_EQ(form_->EmptyHint->text().toStdString(), ExplorerEmptyTreeHint);

    // The top level offers what it can create.
    emit form_->ContextMenu->aboutToShow();
    EXPECT_EQ(ShownMenuTexts(*form_->ContextMenu),
              (std::vector<std::string>{"Создать территорию", "Добавить справочник..."}));
    form_->Action("NewAreaAction")->trigger();
    ASSERT_EQ(form_->Tree->ChildCount(nullptr), 1);
    EXPECT_FALSE(form_->EmptyHint->isVisible());

    // An area offers every toolbar command it allows itself.
    emit form_->ContextMenu->aboutToShow();
    const std::vector<std::string> areaMenu = ShownMenuTexts(*form_->ContextMenu);
    ASSERT_FALSE(areaMenu.empty());
    // The item's own entries carry the & of a keyboard mnemonic and the toolbar's texts do not.
    // That tells them apart: a count of 0 for the text without & means the toolbar's twin was not
    // added beside the item's own entry.
    EXPECT_EQ(areaMenu.front(), "Создать &векторную карту");
    EXPECT_EQ(std::count(areaMenu.begin(), areaMenu.end(), "Удалить"), 1);
    EXPECT_EQ(std::count(areaMenu.begin(), areaMenu.end(), "Создать проект"), 0);

    // A vector map: its own entries, then the toolbar's creation commands it
    // allows that it does not offer already, once however often it is shown.
    form_->Browser().NewVectMap();
    emit form_->ContextMenu->aboutToShow();
    emit form_->ContextMenu->aboutToShow();
    const std::vector<std::string> mapMenu = ShownMenuTexts(*form_->ContextMenu);
    ASSERT_FALSE(mapMenu.empty());
    EXPECT_EQ(mapMenu.front(), "Создать &слой");
    // The toolbar's commands come last, after a separator. If the second aboutToShow had added
    // them again, these four entries would not follow the item's own ones just once.
    const std::vector<std::string> added(mapMenu.end() - 4, mapMenu.end());
    EXPECT_EQ(added, (std::vector<std::string>{"-", "Создать проект", "Создать растровую карту",
                                               "Создать векторную карту"}));
    EXPECT_EQ(std::count(mapMenu.begin(), mapMenu.end(), "Создать слой"), 0);
}

TEST_F(ExplorerServerTest, TheWindowKeepsItsPlaceWhenTheMainWindowFreesIt) {
    // The place is kept with the open project.
    TArea* const area = db_.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
    // The project is set before the window is first shown, so its place is stored with that
    // project and found again when the window is made anew.
    view_.SetProjectID(db_.CreateProject(area->ID(), "Проект")->ID());
    form_ = ShowExploreDbForm(&view_, "");
    const QRect placed(100, 80, 640, 420);
    form_->setGeometry(placed);
    FreeExploreDbForm();
    EXPECT_EQ(ExploreDbForm(), nullptr);
    // The old pointer is dead once FreeExploreDbForm has run, so form_ is assigned again before it
    // is used.
    form_ = ShowExploreDbForm(&view_, "");
    EXPECT_EQ(form_->geometry(), placed);
}

// Without a project (a new database) the place and size are kept for the
// user, and a project without a place of its own opens the window there.
TEST_F(ExplorerServerTest, TheWindowKeepsItsPlaceWithoutAProject) {
    form_ = ShowExploreDbForm(&view_, "");
    const QRect placed(60, 40, 620, 440);
    form_->setGeometry(placed);
    form_->close();
    // Closing only schedules the deletion, and a deferred delete waits for an event loop that does
    // not run here. Sending the posted event by hand completes it, and the next call then makes a
    // new window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(ExploreDbForm(), nullptr);
    form_ = ShowExploreDbForm(&view_, "");
    EXPECT_EQ(form_->geometry(), placed);
    FreeExploreDbForm();
    TArea* const area = db_.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
    // The new project has no place of its own yet, so the window falls back to the one kept for
    // the user.
    view_.SetProjectID(db_.CreateProject(area->ID(), "Проект")->ID());
    form_ = ShowExploreDbForm(&view_, "");
    EXPECT_EQ(form_->geometry(), placed);
}

TEST_F(ExplorerServerTest, ClosingAppliesAModifiedPageAndAFailingApplyKeepsTheWindowOpen) {
    TArea* const area = db_.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
    form_ = ShowExploreDbForm(&view_, area->ID());
    auto* page = dynamic_cast<TBrowsedAreaProperties*>(form_->Browser().CurrentPage());
    ASSERT_NE(page, nullptr);
    // Y1 is 0, so -5 fails the check that Y2 is greater. close() applies the page first and gives
    // up when that fails: the window stays, and so does the text, ready to be corrected.
    page->Frame().BoundsY2->setText("-5");
    EXPECT_FALSE(form_->close());
    EXPECT_EQ(ExploreDbForm(), form_);
    EXPECT_EQ(prompter_->Shown.back(), "Ошибка границ территории: значение Y2 должно быть больше Y1");
    EXPECT_EQ(page->Frame().BoundsY2->text().toStdString(), "-5");
    page->Frame().BoundsY2->setText("50");
    // Both edits are applied by the close itself, with no call to ApplyProperties. The page goes
    // away with the window, so what follows looks at the area and no longer at the page.
    page->Frame().AreaName->setText("Поле");
    EXPECT_TRUE(form_->close());
    EXPECT_EQ(area->Name, "Поле");
    EXPECT_EQ(area->Bounds.Y2, 50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ExploreDbForm(), nullptr);
}

TEST_F(ExplorerServerTest, ClearingALayerAsksTwiceAndNoDeletesNothing) {
    TArea* const area = db_.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
    TVectMap* const map = db_.CreateVectMap(area->ID(), "Карта", 0, 0);
    TLayer* const layer = db_.CreateLayer(map->ID(), "Слой", 0, 0);
    form_ = ShowExploreDbForm(&view_, layer->ID());
    auto* item = dynamic_cast<TBrowsedLayer*>(form_->Browser().Current());
    ASSERT_NE(item, nullptr);
    prompter_->Answer = IDNO;
    // A no to the first question ends the matter, so the second is not asked. With yes both appear
    // in order. Shown keeps adding up, which is why it is emptied between the two runs.
    item->ClearLayer();
    EXPECT_EQ(prompter_->Shown, std::vector<std::string>{LayerClearQuestion1});
    prompter_->Answer = IDYES;
    prompter_->Shown.clear();
    item->ClearLayer();
    EXPECT_EQ(prompter_->Shown, (std::vector<std::string>{LayerClearQuestion1, LayerClearQuestion2}));
}

TEST_F(ExplorerServerTest, AreaPageChecksItsValuesInOrder) {
    TArea* const area = db_.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
    form_ = ShowExploreDbForm(&view_, area->ID());
    auto* page = dynamic_cast<TBrowsedAreaProperties*>(form_->Browser().CurrentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Frame().AreaName->text().toStdString(), "Участок");
    // X2 equal to X1 is refused as well: the message asks for a greater value, and 0 is not
    // greater than 0.
    page->Frame().BoundsX2->setText("0");
    EXPECT_TRUE(page->Modified());
    EXPECT_FALSE(form_->Browser().ApplyProperties());
    EXPECT_EQ(prompter_->Shown.back(), "Ошибка границ территории: значение X2 должно быть больше X1");
    page->Frame().BoundsX2->setText("1,5");
    // Blanks alone count as no name, because the name is trimmed before it is checked. For the
    // same reason " Поле " is stored without its blanks. Until the final apply succeeds neither
    // the corrected X2 nor the name is taken as stored.
    page->Frame().AreaName->setText("  ");
    EXPECT_FALSE(form_->Browser().ApplyProperties());
    EXPECT_EQ(prompter_->Shown.back(), "Не задано имя территории");
    page->Frame().AreaName->setText(" Поле ");
    ASSERT_TRUE(form_->Browser().ApplyProperties());
    EXPECT_EQ(area->Name, "Поле");
    EXPECT_EQ(area->Bounds.X2, 1.5);
}

TEST_F(ExplorerServerTest, AnAreaOfTheSecondClientIsAppendedLast) {
    db_.CreateArea("Б", {0, 0, 1, 1}, 0, 0);
    form_ = ShowExploreDbForm(&view_, "");
    // An administrator: the server enforces the right to create areas.
    MakeTestUser(db_.DbClient(), "Петров", {"000000000004"});
    TGisDatabase other;
    // The second client uses the same connection data but logs on under its own name, which has to
    // be set before it is activated.
    other.SetDbInfo(info_.Get());
    other.SetLogonName("Петров");
    other.SetActive(true);
    TArea* const first = other.CreateArea("А", {0, 0, 1, 1}, 0, 0);
    ASSERT_TRUE(Pump(db_, [&] { return form_->Browser().FindObject(first->ID()) != nullptr; }));
    const TGisDbBrowser& browser = form_->Browser();
    // By name the new area would come before the existing one, so being last shows that it was
    // appended and not sorted in. IDs are compared because each database keeps its own object for
    // the same area.
    EXPECT_EQ(browser.Object(browser.ObjectCount() - 1)->GetID(), first->ID());
}

TEST_F(ExplorerServerTest, AddRefBookOffersOnlyUnusedTablesAndChecksTheChoice) {
    MakeSemTablesTable(db_.SemDataClient(), "VIDY", {{"CODE", "Integer"}});
    {
        TAddRefBookForm form;
        form.Init(db_);
        EXPECT_EQ(form.FreeTables(), std::vector<std::string>{"VIDY"});
        EXPECT_TRUE(form.AddExisting->isEnabled());
        // Creating a new table is the preset choice, even when free tables exist.
        EXPECT_TRUE(form.CreateNew->isChecked());
    }
    // Has to be set up before NewRefBook, which opens the dialog modally and does not return until
    // it is closed. The callback then plays the user: two refused attempts that leave the form
    // open, and a valid choice that closes it.
    WhenFormModal<TAddRefBookForm>([this](TAddRefBookForm& form) {
        form.AddExisting->setChecked(true);
        form.OK->click();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(prompter_->Shown.back(), AddRefBookNoTableText);
        form.RefBookNameEdit->setText("NETU");
        form.OK->click();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(prompter_->Shown.back(), AddRefBookNoSuchTableText);
        form.TableList->setCurrentRow(0);
        // setCurrentRow selects the row but does not emit itemClicked, and it is the click that
        // copies the table's name into the edit.
        emit form.TableList->itemClicked(form.TableList->item(0));
        EXPECT_EQ(form.RefBookNameEdit->text().toStdString(), "VIDY");
        form.OK->click();
    });
    form_ = ShowExploreDbForm(&view_, "");
    form_->Browser().NewRefBook();
    auto* book = dynamic_cast<TRefBook*>(db_.GetProvider(sokRefBooks).FindObject(FocusedID()));
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->Name, "Новый справочник");
    EXPECT_EQ(book->TableName, "VIDY");
    EXPECT_EQ(ExplorerKindCode(form_->Browser().Current()), ExplorerKindRefBook);
    EXPECT_FALSE(Enabled("NewProjectAction"));

    TAddRefBookForm form;
    form.Init(db_);
    // The only table now belongs to the new book, so nothing is left to offer and the choice of an
    // existing table is disabled.
    EXPECT_TRUE(form.FreeTables().empty());
    EXPECT_FALSE(form.AddExisting->isEnabled());
}

TEST_F(ExplorerServerTest, PagesPublishMapImageChangesOnlyForDrawing) {
    TArea* const area = db_.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
    TVectMap* const map = db_.CreateVectMap(area->ID(), "Карта", 0, 0);
    TLayer* const layer = db_.CreateLayer(map->ID(), "Слой", 0, 0);
    TRasterMap* const raster = db_.CreateRasterMap(area->ID(), "Растр", 0, 0, {0, 0}, {10, 10}, TPoint{1, 1},
                                                   TPoint{1, 1}, TPoint{0, 0}, 2, 1, 0);
    std::vector<std::pair<int32_t, std::string>> published;
    // Keeps the kind and ID of notifications with code 0, so that the tests below can compare
    // exactly what a page published.
    TMapImageNotifyClient listen([&](int32_t code, int32_t kind, const Geomet::TDRect&, const std::string& id) {
        if (code == 0) published.emplace_back(kind, id);
    });
    db_.DbClient().MapImageNotifyList.AddClient(&listen);
    form_ = ShowExploreDbForm(&view_, map->ID());
    TGisDbBrowser& browser = form_->Browser();

    auto* mapPage = dynamic_cast<TBrowsedVectMapProperties*>(browser.CurrentPage());
    ASSERT_NE(mapPage, nullptr);
    mapPage->NameEdit->setText("Другая карта");
    ASSERT_TRUE(browser.ApplyProperties());
    EXPECT_EQ(map->Name, "Другая карта");
    // A name does not affect the drawing, so renaming a map tells the image listeners nothing.
    EXPECT_TRUE(published.empty());
    mapPage->VisibleMin->setText("abc");
    EXPECT_FALSE(browser.ApplyProperties());
    // Drops the text that could not be converted, so that the move to the layer does not meet the
    // same failed page again.
    browser.CancelProperties();

    browser.SelectObject(layer->ID());
    auto* layerPage = dynamic_cast<TBrowsedLayerProperties*>(browser.CurrentPage());
    ASSERT_NE(layerPage, nullptr);
    layerPage->VisibleMax->setText("25000");
    ASSERT_TRUE(browser.ApplyProperties());
    // The page shows the denominator and the object stores the scale: "25000" becomes 1/25000 and
    // is shown as "25000" again. A visibility limit affects drawing, so one change of kind 1 goes
    // out for the layer.
    EXPECT_DOUBLE_EQ(layer->VisibleMax, 1.0 / 25000);
    EXPECT_EQ(layerPage->VisibleMax->text().toStdString(), "25000");
    EXPECT_EQ(published, (std::vector<std::pair<int32_t, std::string>>{{1, layer->ID()}}));

    published.clear();
    browser.SelectObject(raster->ID());
    auto* rasterPage = dynamic_cast<TBrowsedRasterMapProperties*>(browser.CurrentPage());
    ASSERT_NE(rasterPage, nullptr);
    rasterPage->Frame().Color = 0x123456;
    // The colour is set directly in the frame, past the controls that would report a change.
    // BeginEdit marks the page as modified, so that ApplyProperties has something to apply.
    rasterPage->BeginEdit();
    ASSERT_TRUE(browser.ApplyProperties());
    EXPECT_EQ(raster->Color, 0x123456);
    EXPECT_EQ(published.size(), 1u);
    published.clear();
    rasterPage->Frame().VisibleMin->setText("1000");
    ASSERT_TRUE(browser.ApplyProperties());
    // Changing the visibility limit publishes the raster twice, the colour alone did so once. The
    // list is emptied in between to keep the two counts apart.
    EXPECT_EQ(published, (std::vector<std::pair<int32_t, std::string>>{{0, raster->ID()}, {0, raster->ID()}}));

    const std::pair<const char*, const char*> refusals[] = {
        {"0", "Количество подпланшетов по X должно быть в пределах 1...10000."},
        {"10001", "Количество подпланшетов по X должно быть в пределах 1...10000."},
    };
    for (const auto& [text, message] : refusals) {
        rasterPage->Frame().DivX->setText(text);
        EXPECT_FALSE(browser.ApplyProperties());
        EXPECT_EQ(prompter_->Shown.back(), message);
    }
    // 10000 is the upper limit and still allowed, as 0 and 10001 just outside the range are not.
    // It is not stored at once, because the zero size makes this apply fail; after the size is
    // corrected one apply writes both values.
    rasterPage->Frame().DivX->setText("10000");
    rasterPage->Frame().SizeY->setText("0");
    EXPECT_FALSE(browser.ApplyProperties());
    EXPECT_EQ(prompter_->Shown.back(), "Размер планшета по Y должен быть больше нуля.");
    rasterPage->Frame().SizeY->setText("5");
    ASSERT_TRUE(browser.ApplyProperties());
    EXPECT_EQ(raster->CellDivX, 10000);
    EXPECT_EQ(raster->CellSizeY, 5);
}

} // namespace
} // namespace korvo::test
